#ifndef ZELNO_BENCH_GENESIS_CHAINSTATE_H
#define ZELNO_BENCH_GENESIS_CHAINSTATE_H

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <consensus/validation.h>
#include <node/blockstorage.h>
#include <validation.h>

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

} // namespace bench

#endif // ZELNO_BENCH_GENESIS_CHAINSTATE_H
