#ifndef ZELNO_TEST_FUZZ_NODE_STACK_H
#define ZELNO_TEST_FUZZ_NODE_STACK_H

// The node context of the RPC and REST targets: a regtest chain state and
// mempool over in-memory databases holding the genesis block, three blocks on it
// and a rival of the third (block files in DataDir()), and the validation queue
// serviced by a thread of its own, as in the node, so that nothing that waits
// for the queue waits for ever. Made once per process, after SetUpNode.

#include <chain.h>
#include <chainparams.h>
#include <consensus/block_check.h>
#include <consensus/validation.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <primitives/block.h>
#include <scheduler.h>
#include <script/script.h>
#include <sync.h>
#include <txdb.h>
#include <txmempool.h>
#include <validation.h>
#include <validationinterface.h>

#include <test/fuzz/node_setup.h>
#include <test/lib_node/chain_builder.h>

#include <cassert>
#include <memory>
#include <thread>
#include <vector>

namespace fuzz_node {

struct ChainStack {
    CScheduler scheduler;
    node::NodeContext node;
    /** The genesis block, the three blocks on it and the rival of the third. */
    std::vector<const CBlockIndex*> blocks;
    /** The third block: the tip. */
    CBlockIndex* tip{nullptr};

    ChainStack()
    {
        scheduler.m_thread = std::thread([this] { scheduler.serviceQueue(); });
        GetMainSignals().RegisterBackgroundSignalScheduler(scheduler);
        pblocktree = std::make_unique<CBlockTreeDB>(1 << 16, /*fMemory=*/true, /*fWipe=*/true);
        node.mempool = std::make_unique<CTxMemPool>(nullptr, 0);
        node.chainman = std::make_unique<ChainstateManager>();
        {
            LOCK(cs_main);
            CChainState& chainstate = node.chainman->InitializeChainstate(node.mempool.get(), nullptr);
            chainstate.InitCoinsDB(1 << 16, /*in_memory=*/true, /*should_wipe=*/true);
            chainstate.InitCoinsCache(1 << 20);
            assert(chainstate.LoadGenesisBlock());
        }
        {
            // Activation takes cs_main itself, after the chain-update lock.
            BlockValidationState state;
            node.chainman->ActiveChainstate().ActivateBestChain(state);
        }
        ChainstateManager& chainman = *node.chainman;
        const Consensus::Params& params = Params().GetConsensus();
        const auto add = [&](const CBlockIndex* prev, const CScript& script) {
            const auto block = std::make_shared<const CBlock>(test::MakeBlock(
                prev, {}, script, GetBlockSubsidy(prev->nHeight + 1, params), ALGO_SHA256D, prev->nTime + 60, params));
            bool new_block = false;
            assert(chainman.ProcessNewBlock(Params(), block, /*force_processing=*/true, &new_block));
            LOCK(cs_main);
            return chainman.m_blockman.LookupBlockIndex(block->GetHash());
        };
        const CBlockIndex* genesis = WITH_LOCK(cs_main, return chainman.ActiveChainstate().m_chain.Tip(););
        const CBlockIndex* first = add(genesis, CScript() << OP_1);
        const CBlockIndex* second = add(first, CScript() << OP_1);
        tip = add(second, CScript() << OP_1);
        const CBlockIndex* rival = add(second, CScript() << OP_2);
        assert(WITH_LOCK(cs_main, return chainman.ActiveChainstate().m_chain.Tip();) == tip);
        blocks = {genesis, first, second, tip, rival};
    }

    ~ChainStack()
    {
        scheduler.stop();
        GetMainSignals().FlushBackgroundCallbacks();
        GetMainSignals().UnregisterBackgroundSignalScheduler();
    }
};

} // namespace fuzz_node

#endif // ZELNO_TEST_FUZZ_NODE_STACK_H
