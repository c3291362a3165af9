#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <consensus/amount.h>
#include <consensus/block_check.h>
#include <consensus/validation.h>
#include <node/blockstorage.h>
#include <node/node_storage_hooks.h>
#include <pow.h>
#include <primitives/block.h>
#include <script/script.h>
#include <sync.h>
#include <txdb.h>
#include <validation.h>
#include <validation/randomx_work.h>

#include <test/lib_node/chain_builder.h>

#include "genesis_chainstate.h"
#include "randomx_regtest.h"
#include "storage_env.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

// The chain-state half of -reindex-chainstate on a regtest chain of 192 blocks
// (three 64-block RandomX epochs), in blocks/s: every block read back from the
// block files and connected, with the node's own RandomX checks at both steps.
// Three chains: double SHA-256 only; every other block RandomX with the record
// of its checked work in the block-tree database, as a node that checked it once
// finds after a restart; and the same without records (a data directory from
// before they were kept), which hashes every RandomX block and fills each
// epoch's seed cache on the connecting thread.

namespace {

constexpr int BLOCKS = 192;

/** Storage whose stored RandomX blocks get the node's check (record or hash). */
struct NodeChecksEnv : bench::RandomXFromHeightOne, bench::StorageEnv {
    bool CheckContextualRandomXProofOfWork(const CBlockHeader& header, BlockValidationState& state,
                                           const Consensus::Params& params, const CBlockIndex* pindexPrev) override
    {
        return node::NodeStorageHooks().CheckContextualRandomXProofOfWork(header, state, params, pindexPrev);
    }
};

struct Mined {
    CBlock block;
    uint256 pow_hash; // RandomX blocks only
};

/** Coinbase-only blocks on genesis paying to script (a chain of its own per
 *  script), RandomX at odd heights when mixed. */
std::vector<Mined> MineChain(bool mixed, const CScript& script)
{
    std::vector<Mined> chain;
    ChainstateManager builder;
    LOCK(cs_main);
    const Consensus::Params& params = Params().GetConsensus();
    const CBlockIndex* prev = builder.m_blockman.AddToBlockIndex(Params().GenesisBlock(), params);
    for (int h = 1; h <= BLOCKS; ++h) {
        const int algo = mixed && h % 2 ? ALGO_RANDOMX : ALGO_SHA256D;
        // The RandomX hash the nonce's grinding found, not hashed again.
        Mined m;
        uint256 pow_hash;
        m.block = test::MakeBlock(prev, {}, script, GetBlockSubsidy(h, params), algo, prev->nTime + 60, params, &pow_hash);
        if (algo == ALGO_RANDOMX) m.pow_hash = pow_hash;
        prev = builder.m_blockman.AddToBlockIndex(m.block, params);
        chain.push_back(std::move(m));
    }
    return chain;
}

void ReindexChainstate(benchmark::State& state, bool mixed, bool records, unsigned char tag)
{
    NodeChecksEnv env;
    if (!env.ok()) return state.SkipWithError("cannot create a temporary directory");
    pblocktree = std::make_unique<CBlockTreeDB>(1 << 20, /*fMemory=*/true, /*fWipe=*/true);
    const std::vector<Mined> chain = MineChain(mixed, CScript() << std::vector<unsigned char>{tag});
    if (chain.size() != static_cast<size_t>(BLOCKS)) return state.SkipWithError("the chain was not mined");
    const Consensus::Params& params = Params().GetConsensus();
    {
        bench::GenesisChainstate node(16 << 20);
        std::vector<CBlockIndex*> entries;
        for (const Mined& m : chain) {
            CBlockIndex* entry = bench::StoreBlock(*node.chainman, m.block);
            if (records && !m.pow_hash.IsNull()) WriteRandomXWork(entry->GetBlockHash(), entry->pprev, params, m.pow_hash);
            entries.push_back(entry);
        }
        for (auto _ : state) {
            LOCK(cs_main);
            for (CBlockIndex* entry : entries) {
                CBlock block;
                BlockValidationState result;
                if (!node::ReadBlockFromDisk(block, entry, params) ||
                    !node.chainstate->ConnectBlock(block, result, entry, node.chainstate->CoinsTip())) {
                    state.SkipWithError("a block was refused");
                    break;
                }
                node.chainstate->m_chain.SetTip(entry);
            }
        }
    }
    bench::ForgetBlockFiles();
    pblocktree.reset();
    state.counters["blocks/s"] = benchmark::Counter(BLOCKS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

static void ReindexChainstateSha256d(benchmark::State& state) { ReindexChainstate(state, false, false, 1); }
static void ReindexChainstateMixedRecorded(benchmark::State& state) { ReindexChainstate(state, true, true, 2); }
static void ReindexChainstateMixedUnrecorded(benchmark::State& state) { ReindexChainstate(state, true, false, 3); }
// One pass each: a second would find what the first one recorded.
BENCHMARK(ReindexChainstateSha256d)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReindexChainstateMixedRecorded)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReindexChainstateMixedUnrecorded)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
