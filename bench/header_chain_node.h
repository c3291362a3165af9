/*
 * Builds, without block files or validation, a node context that looks synced to code asking about
 * heights, hashes and block data. The constructor does all the work, and its order matters:
 * network, then chain state, then linked headers, then the tip and the chain interface over them.
 */
#ifndef ZELNO_BENCH_HEADER_CHAIN_NODE_H
#define ZELNO_BENCH_HEADER_CHAIN_NODE_H

#include <chain.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <interfaces/chain.h>
#include <node/context.h>
#include <primitives/block.h>
#include <sync.h>
#include <txmempool.h>
#include <validation.h>

#include <memory>

namespace bench {

/** A node context whose active chain is a header chain of `length` blocks, each
 *  marked as having its data, and an empty mempool. */
struct HeaderChainNode {
    node::NodeContext node;
    std::unique_ptr<interfaces::Chain> chain;
    CBlockIndex* tip{nullptr};

    explicit HeaderChainNode(int length)
    {
        SelectParams(CBaseChainParams::REGTEST);
        node.chainman = std::make_unique<ChainstateManager>();
        node.mempool = std::make_unique<CTxMemPool>(nullptr, 0);
        LOCK(cs_main);
        CChainState& chainstate = node.chainman->InitializeChainstate(node.mempool.get(), nullptr);
        const Consensus::Params& params = Params().GetConsensus();
        // The genesis header is the first one added, so a length of 10 gives heights 0 to 9.
        CBlockHeader header = Params().GenesisBlock();
        for (int i = 0; i < length; ++i) {
            tip = node.chainman->m_blockman.AddToBlockIndex(header, params);
            tip->nStatus |= BLOCK_HAVE_DATA;
            tip->nTx = 1;
            // The next header needs this hash, so each is indexed before its successor is formed.
            header.hashPrevBlock = tip->GetBlockHash();
            header.nTime += 60;
            header.nNonce = static_cast<uint32_t>(i + 1);
        }
        chainstate.m_chain.SetTip(tip);
        chain = interfaces::MakeChain(node);
    }
};

} // namespace bench

#endif // ZELNO_BENCH_HEADER_CHAIN_NODE_H
