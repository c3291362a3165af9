#include <blockfilter.h>
#include <chain.h>
#include <consensus/amount.h>
#include <consensus/block_check.h>
#include <index/blockfilterindex.h>
#include <index/txindex.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <random.h>
#include <scheduler.h>
#include <script/sigcache.h>
#include <txdb.h>
#include <util/args.h>
#include <validation.h>
#include <validationinterface.h>

#include <test/lib_node/chain_builder.h>

#include "ecc_setup.h"
#include "storage_env.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// The optional indexes catching up over a stored chain of 2,000 blocks of five
// transactions each (blocks/s), a filter range lookup of 1,000 blocks (ms), and
// compact filters of 10,000 elements: building one, and matching 1,000 queries
// against it (µs).

namespace {

constexpr int BLOCKS = 2000;
constexpr int TXS_PER_BLOCK = 5;
constexpr size_t CACHE = 8 << 20;

/** A node on disk whose active chain holds the 2,000 blocks, built once; every
 *  output is anyone-can-spend, so building needs no signing. */
class StoredChain
{
public:
    StoredChain()
    {
        // Indexes listen to validation events, which need their queue.
        m_scheduler.m_thread = std::thread([this] { m_scheduler.serviceQueue(); });
        GetMainSignals().RegisterBackgroundSignalScheduler(m_scheduler);
        EnsureECC();
        InitSignatureCache();
        InitScriptExecutionCache();
        fs::create_directories(gArgs.GetDataDir());
        pblocktree = std::make_unique<CBlockTreeDB>(2 << 20, /*fMemory=*/false, /*fWipe=*/true);
        m_chainman = std::make_unique<ChainstateManager>();
        const test::TestKeys keys;
        const CScript script = keys.ScriptFor(test::SpendKind::ANYONE_CAN_SPEND);
        std::vector<test::Spendable> coins;
        {
            LOCK(cs_main);
            {
                LOCK(node::cs_LastBlockFile);
                node::vinfoBlockFile.assign(1, CBlockFileInfo());
                node::nLastBlockFile = 0;
            }
            CChainState& cs = m_chainman->InitializeChainstate(nullptr, nullptr);
            cs.InitCoinsDB(8 << 20, /*in_memory=*/false, /*should_wipe=*/true);
            cs.InitCoinsCache(64 << 20);
        }
        m_ok = m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(Params().GenesisBlock()), true, nullptr);
        {
            LOCK(cs_main);
            CCoinsViewCache& tip = m_chainman->ActiveChainstate().CoinsTip();
            for (int i = 0; i < BLOCKS * TXS_PER_BLOCK; ++i) {
                uint256 txid;
                for (int b = 0; b < 4; ++b) txid.begin()[b] = static_cast<unsigned char>(i >> (8 * b));
                txid.begin()[31] = 0x1d;
                coins.push_back({COutPoint(txid, 0), CTxOut(COIN, script), test::SpendKind::ANYONE_CAN_SPEND});
                tip.AddCoin(coins.back().outpoint, Coin(coins.back().txout, 0, false), false);
            }
        }
        const Consensus::Params& params = Params().GetConsensus();
        size_t next = 0;
        for (int h = 1; m_ok && h <= BLOCKS; ++h) {
            std::vector<CTransactionRef> txs;
            for (int t = 0; t < TXS_PER_BLOCK; ++t) {
                // Distinct output scripts, so every filter holds a dozen elements.
                const CScript out = CScript() << OP_1 << std::vector<unsigned char>{static_cast<unsigned char>(t), static_cast<unsigned char>(h), static_cast<unsigned char>(h >> 8)} << OP_DROP;
                txs.push_back(MakeTransactionRef(test::MakeSpend({coins[next++]}, {CTxOut(COIN / 2, out), CTxOut(COIN / 3, script)})));
            }
            const CBlockIndex* prev = WITH_LOCK(cs_main, return m_chainman->ActiveChainstate().m_chain.Tip());
            CBlock block = test::MakeBlock(prev, txs, script, GetBlockSubsidy(h, params), ALGO_SHA256D, prev->nTime + 60, params);
            m_ok = m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(std::move(block)), true, nullptr);
        }
        m_chainman->ActiveChainstate().ForceFlushStateToDisk();
        m_ok = m_ok && WITH_LOCK(cs_main, return m_chainman->ActiveChainstate().m_chain.Height()) == BLOCKS;
    }

    ~StoredChain()
    {
        m_chainman.reset();
        pblocktree.reset();
        m_scheduler.stop();
        GetMainSignals().UnregisterBackgroundSignalScheduler();
    }

    bool ok() const { return m_ok; }
    CChainState& Chainstate() { return m_chainman->ActiveChainstate(); }
    const CBlockIndex* At(int height) { return WITH_LOCK(cs_main, return m_chainman->ActiveChainstate().m_chain[height]); }

private:
    CScheduler m_scheduler;
    std::unique_ptr<ChainstateManager> m_chainman;
    bool m_ok{false};
};

StoredChain& TheChain()
{
    static bench::StorageEnv env;
    static StoredChain chain;
    return chain;
}

/** Starts index (built wiped), waits for its sync thread to reach the tip. */
bool CatchUp(BaseIndex& index, CChainState& chainstate)
{
    if (!index.Start(chainstate)) return false;
    while (!index.GetSummary().synced) std::this_thread::sleep_for(std::chrono::microseconds(200));
    index.Stop();
    return index.GetSummary().best_block_height == BLOCKS;
}

void TxIndexCatchUp(benchmark::State& state)
{
    StoredChain& chain = TheChain();
    if (!chain.ok()) return state.SkipWithError("the chain was not built");
    for (auto _ : state) {
        TxIndex index(CACHE, /*f_memory=*/false, /*f_wipe=*/true);
        if (!CatchUp(index, chain.Chainstate())) return state.SkipWithError("the index did not catch up");
    }
    state.counters["blocks/s"] = benchmark::Counter(double(BLOCKS) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(TxIndexCatchUp)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BlockFilterIndexCatchUp(benchmark::State& state)
{
    StoredChain& chain = TheChain();
    if (!chain.ok()) return state.SkipWithError("the chain was not built");
    for (auto _ : state) {
        BlockFilterIndex index(BlockFilterType::BASIC, CACHE, /*f_memory=*/false, /*f_wipe=*/true);
        if (!CatchUp(index, chain.Chainstate())) return state.SkipWithError("the index did not catch up");
    }
    state.counters["blocks/s"] = benchmark::Counter(double(BLOCKS) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BlockFilterIndexCatchUp)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void LookupFilterRange1000(benchmark::State& state)
{
    StoredChain& chain = TheChain();
    if (!chain.ok()) return state.SkipWithError("the chain was not built");
    BlockFilterIndex index(BlockFilterType::BASIC, CACHE, /*f_memory=*/false, /*f_wipe=*/true);
    if (!CatchUp(index, chain.Chainstate())) return state.SkipWithError("the index did not catch up");
    const CBlockIndex* stop = chain.At(BLOCKS);
    std::vector<BlockFilter> filters;
    for (auto _ : state) {
        if (!index.LookupFilterRange(BLOCKS - 999, stop, filters)) return state.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(filters.data());
    }
}
BENCHMARK(LookupFilterRange1000)->Unit(benchmark::kMillisecond);

GCSFilter::ElementSet RandomElements(size_t n, FastRandomContext& rng)
{
    GCSFilter::ElementSet elements;
    while (elements.size() < n) elements.insert(rng.randbytes(32));
    return elements;
}

const GCSFilter::Params PARAMS{0x0123456789abcdef, 0xfedcba9876543210, BASIC_FILTER_P, BASIC_FILTER_M};

void GCSFilterBuild10k(benchmark::State& state)
{
    FastRandomContext rng(/*deterministic=*/true);
    const GCSFilter::ElementSet elements = RandomElements(10000, rng);
    for (auto _ : state) {
        const GCSFilter filter(PARAMS, elements);
        benchmark::DoNotOptimize(filter.GetEncoded().data());
    }
}
BENCHMARK(GCSFilterBuild10k)->Unit(benchmark::kMicrosecond);

void GCSFilterMatchAny1kOf10k(benchmark::State& state)
{
    FastRandomContext rng(/*deterministic=*/true);
    const GCSFilter filter(PARAMS, RandomElements(10000, rng));
    const GCSFilter::ElementSet queries = RandomElements(1000, rng);
    for (auto _ : state) benchmark::DoNotOptimize(filter.MatchAny(queries));
}
BENCHMARK(GCSFilterMatchAny1kOf10k)->Unit(benchmark::kMicrosecond);

} // namespace
