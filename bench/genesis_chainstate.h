#ifndef ZELNO_BENCH_GENESIS_CHAINSTATE_H
#define ZELNO_BENCH_GENESIS_CHAINSTATE_H

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <consensus/validation.h>
#include <node/blockstorage.h>
#include <pow.h>
#include <primitives/block.h>
#include <uint256.h>
#include <validation.h>

#include "block_data.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace bench {

/** A chain state over in-memory coins whose tip is the genesis block of the selected
 *  network, with a fresh block-file table. */
struct GenesisChainstate {
    std::unique_ptr<ChainstateManager> chainman;
    CChainState* chainstate{nullptr};
    CBlockIndex* genesis{nullptr};

    explicit GenesisChainstate(size_t coins_cache_bytes)
    {
        LOCK(cs_main);
        {
            LOCK(node::cs_LastBlockFile);
            node::vinfoBlockFile.assign(1, CBlockFileInfo());
        }
        chainman = std::make_unique<ChainstateManager>();
        chainstate = &chainman->InitializeChainstate(nullptr, nullptr);
        chainstate->InitCoinsDB(1 << 20, /*in_memory=*/true, /*should_wipe=*/false);
        chainstate->InitCoinsCache(coins_cache_bytes);

        const CChainParams& params = Params();
        genesis = chainman->m_blockman.AddToBlockIndex(params.GenesisBlock(), params.GetConsensus());
        chainstate->m_chain.SetTip(genesis);
        chainstate->CoinsTip().SetBestBlock(genesis->GetBlockHash());
    }

    /** Connects a block on a throw-away child of the coins tip. */
    bool Connect(const CBlock& block, CBlockIndex* index)
    {
        LOCK(cs_main);
        CCoinsViewCache view(&chainstate->CoinsTip());
        BlockValidationState state;
        return chainstate->ConnectBlock(block, state, index, view);
    }
};

/** A block of BenchBlock(n) transactions whose proof of work passes at regtest's
 *  easiest target. */
inline CBlock MinedBenchBlock(int n, const uint256& prev = {})
{
    CBlock block = BenchBlock(n);
    block.hashPrevBlock = prev;
    block.nBits = 0x207fffff;
    while (!CheckProofOfWork(block.GetHash(), block.nBits, Params().GetConsensus())) ++block.nNonce;
    return block;
}

/** Writes block to the block files (flushed) and adds its entry, holding its data,
 *  to chainman's block index. */
inline CBlockIndex* StoreBlock(ChainstateManager& chainman, const CBlock& block)
{
    CBlockIndex* index;
    {
        LOCK(cs_main);
        CChain empty;
        FlatFilePos pos;
        {
            LOCK(node::cs_LastBlockFile);
            pos = node::SaveBlockToDisk(block, 1, empty, Params(), nullptr);
        }
        index = chainman.m_blockman.AddToBlockIndex(block, Params().GetConsensus());
        index->nFile = pos.nFile;
        index->nDataPos = pos.nPos;
        index->nTx = block.vTransactions.size();
        index->nStatus |= BLOCK_HAVE_DATA;
    }
    node::FlushBlockFile(false, false);
    return index;
}

/** Forgets the block-file table StoreBlock filled. */
inline void ForgetBlockFiles()
{
    LOCK(node::cs_LastBlockFile);
    node::vinfoBlockFile.clear();
    node::setDirtyFileInfo.clear();
}

} // namespace bench

#endif // ZELNO_BENCH_GENESIS_CHAINSTATE_H
