/*
 * Times the coin statistics index over a chain built for the purpose. The benchmark itself only
 * passes its iteration count to a named child job and replays the seconds that come back as manual
 * times. The job sets up the process-wide block storage and signals, connects the wide blocks
 * through ProcessNewBlock, then lets a freshly wiped index catch up once per iteration. A failure
 * anywhere in the job's chain or index steps comes back as an empty vector, which the benchmark
 * recognises by its size.
 */
#include <chain.h>
#include <consensus/amount.h>
#include <consensus/block_check.h>
#include <index/coinstatsindex.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <scheduler.h>
#include <script/sigcache.h>
#include <txdb.h>
#include <util/args.h>
#include <validation.h>
#include <validationinterface.h>

#include <test/lib_node/chain_builder.h>

#include "child_job.h"
#include "ecc_setup.h"
#include "storage_env.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The coin statistics index writing blocks that each spend 2,000 outputs and create
// 2,000 (µs per block), timed as the index catches up over 40 such blocks, so the
// database's opening is spread over them.
//
// The node's block storage is process-wide and other benchmarks keep theirs set
// up, so the chain is built, indexed and torn down in a child process.

namespace {

constexpr int WIDE_BLOCKS = 40;
constexpr int OUTPUTS = 2000;

/** Child job: builds the wide chain and times args[0] index catch-ups over it,
 *  in seconds per block. */
std::vector<double> IndexWideBlocksJob(const std::vector<std::string>& args)
{
    if (args.size() != 1) return {};
    const int iterations = std::stoi(args[0]);
    std::vector<double> per_block;
    bool ok = true;
    {
        bench::StorageEnv env;
        CScheduler scheduler;
        scheduler.m_thread = std::thread([&] { scheduler.serviceQueue(); });
        GetMainSignals().RegisterBackgroundSignalScheduler(scheduler);
        EnsureECC();
        InitSignatureCache();
        InitScriptExecutionCache();
        fs::create_directories(gArgs.GetDataDir());
        pblocktree = std::make_unique<CBlockTreeDB>(2 << 20, /*fMemory=*/false, /*fWipe=*/true);
        auto chainman = std::make_unique<ChainstateManager>();
        {
            LOCK(cs_main);
            {
                LOCK(node::cs_LastBlockFile);
                // The block file bookkeeping is global: it starts as one empty entry, file 0,
                // which nLastBlockFile must index.
                node::vinfoBlockFile.assign(1, CBlockFileInfo());
                node::nLastBlockFile = 0;
            }
            CChainState& cs = chainman->InitializeChainstate(nullptr, nullptr);
            cs.InitCoinsDB(8 << 20, /*in_memory=*/true, /*should_wipe=*/true);
            cs.InitCoinsCache(64 << 20);
        }
        // The genesis block has to be connected first, because the loop below dereferences the tip
        // to get the previous block's time.
        ok = chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(Params().GenesisBlock()), true, nullptr);

        const test::TestKeys keys;
        const CScript script = keys.ScriptFor(test::SpendKind::ANYONE_CAN_SPEND);
        std::vector<test::Spendable> coins;
        {
            LOCK(cs_main);
            CCoinsViewCache& tip = chainman->ActiveChainstate().CoinsTip();
            for (uint32_t i = 0; i < OUTPUTS; ++i) {
                uint256 txid;
                // All starting coins share this made-up txid and differ only in output index. They
                // go straight into the coins tip as non-coinbase coins, so the first wide block
                // can spend them without waiting for maturity.
                txid.begin()[0] = 0xc5;
                coins.push_back({COutPoint(txid, i), CTxOut(COIN, script), test::SpendKind::ANYONE_CAN_SPEND});
                tip.AddCoin(coins.back().outpoint, Coin(coins.back().txout, 0, false), false);
            }
        }
        const Consensus::Params& params = Params().GetConsensus();
        // Outputs lose one unit per block, so inputs cover them: block 1 spends COIN and pays COIN
        // - 1, block 2 spends COIN - 1 and pays COIN - 2, leaving a fee of 2,000 units each time.
        for (int h = 1; ok && h <= WIDE_BLOCKS; ++h) {
            // One transaction spends the last 2,000 outputs into 2,000 new ones.
            const CTransactionRef tx =
                MakeTransactionRef(test::MakeSpend(coins, std::vector<CTxOut>(OUTPUTS, CTxOut(COIN - h, script))));
            // Replaced in place, so that the next block spends exactly what this transaction
            // creates.
            for (uint32_t i = 0; i < OUTPUTS; ++i) coins[i] = test::OutputOf(*tx, i, test::SpendKind::ANYONE_CAN_SPEND);
            const CBlockIndex* prev = WITH_LOCK(cs_main, return chainman->ActiveChainstate().m_chain.Tip());
            CBlock block = test::MakeBlock(prev, {tx}, script, GetBlockSubsidy(h, params), ALGO_SHA256D,
                                           prev->nTime + 60, params);
            ok = chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(std::move(block)), true, nullptr);
        }
        // ProcessNewBlock can return true for a block that did not become the tip, so the height
        // is checked too. Genesis is height 0.
        ok = ok && WITH_LOCK(cs_main, return chainman->ActiveChainstate().m_chain.Height()) == WIDE_BLOCKS;

        for (int i = 0; ok && i < iterations; ++i) {
            // Wiped each time; otherwise a second iteration would find the blocks already indexed
            // and time nothing.
            CoinStatsIndex index(0, /*f_memory=*/false, /*f_wipe=*/true);
            const auto start = std::chrono::steady_clock::now();
            if (!index.Start(chainman->ActiveChainstate())) {
                ok = false;
                break;
            }
            while (!index.GetSummary().synced) std::this_thread::sleep_for(std::chrono::microseconds(100));
            // Read before Stop(), so shutting down is not timed. The 100 µs polling sleep can add
            // about 100 / 40 = 2.5 µs per block.
            const auto elapsed = std::chrono::steady_clock::now() - start;
            index.Stop();
            ok = index.GetSummary().best_block_height == WIDE_BLOCKS;
            per_block.push_back(std::chrono::duration<double>(elapsed).count() / WIDE_BLOCKS);
        }
        // The chain state is released before the block tree database, and the global signals let
        // go of the scheduler before this scope destroys it.
        chainman.reset();
        pblocktree.reset();
        scheduler.stop();
        GetMainSignals().UnregisterBackgroundSignalScheduler();
    }
    if (!ok) return {};
    return per_block;
}

// Registration is a side effect of initialising this constant; the name must match the one given
// to RunChildJob.
[[maybe_unused]] const bool g_job_registered = bench::RegisterChildJob("coinstats-index-wide-blocks", IndexWideBlocksJob);

void CoinStatsIndexWriteWideBlock(benchmark::State& state)
{
    const std::vector<double> per_block =
        bench::RunChildJob("coinstats-index-wide-blocks", {std::to_string(state.max_iterations)});
    // Also keeps the loop below from reading past the end of per_block.
    if (per_block.size() != static_cast<std::size_t>(state.max_iterations)) {
        return state.SkipWithError("the chain or the index failed");
    }
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(per_block[i++]);
}
// The fixed count tells the child job in advance how many times to measure.
BENCHMARK(CoinStatsIndexWriteWideBlock)->Unit(benchmark::kMicrosecond)->Iterations(5)->UseManualTime();

} // namespace
