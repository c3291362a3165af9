#include <checkqueue.h>
#include <coins.h>
#include <consensus/block_check.h>
#include <consensus/validation.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <validation.h>

#include <test/lib_node/chain_builder.h>

#include "ecc_setup.h"
#include "genesis_chainstate.h"
#include "storage_env.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// Connecting a block full of witness key-hash spends, its scripts verified on the
// connecting thread alone or with workers beside it; and what a transaction the
// script execution cache knows costs instead.

namespace {

constexpr int TRANSACTIONS = 1000;
constexpr int INPUTS_PER_TRANSACTION = 2;

/** A regtest chain state whose coins tip holds the coins the block spends, and the
 *  block on the genesis block. Built once: signing takes a while. */
class SpendingBlock
{
public:
    SpendingBlock()
    {
        EnsureECC();
        InitScriptExecutionCache();
        LOCK(cs_main);
        m_chain.emplace(64 << 20);
        const CChainParams& params = Params();
        const CBlockIndex* genesis = m_chain->genesis;
        CCoinsViewCache& tip = m_chain->chainstate->CoinsTip();

        const test::TestKeys keys;
        std::vector<CTransactionRef> txs;
        for (int t = 0; t < TRANSACTIONS; ++t) {
            std::vector<test::Spendable> coins;
            for (int i = 0; i < INPUTS_PER_TRANSACTION; ++i) {
                uint256 txid;
                txid.begin()[0] = static_cast<unsigned char>(i);
                txid.begin()[1] = static_cast<unsigned char>(t);
                txid.begin()[2] = static_cast<unsigned char>(t >> 8);
                coins.push_back({COutPoint(txid, 0), CTxOut(COIN, keys.ScriptFor(test::SpendKind::P2WPKH)),
                                 test::SpendKind::P2WPKH});
                tip.AddCoin(coins.back().outpoint, Coin(coins.back().txout, 0, false), false);
            }
            CMutableTransaction tx = test::MakeSpend(coins, {CTxOut(COIN, keys.ScriptFor(test::SpendKind::ANYONE_CAN_SPEND))});
            keys.Sign(tx, coins);
            txs.push_back(MakeTransactionRef(std::move(tx)));
        }
        m_block = test::MakeBlock(genesis, txs, CScript() << OP_1, 0, ALGO_SHA256D, genesis->nTime + 60,
                                  params.GetConsensus());
        m_index = m_chain->chainman->m_blockman.AddToBlockIndex(m_block, params.GetConsensus());
        m_index->nFile = 0; // its undo data goes to the first undo file
    }

    /** Connects the block on a throw-away child of the coins tip. */
    bool Connect() { return m_chain->Connect(m_block, m_index); }

    const CBlock& Block() const { return m_block; }
    CCoinsViewCache& Coins() { return m_chain->chainstate->CoinsTip(); }

private:
    std::optional<bench::GenesisChainstate> m_chain;
    CBlock m_block;
    CBlockIndex* m_index{nullptr};
};

SpendingBlock& Setup()
{
    static bench::StorageEnv env;
    static SpendingBlock block;
    return block;
}

/** Seconds per connection of the block with its scripts on the connecting
 *  thread alone: the median of a few connections, measured once, the base of
 *  the scaling ratio. */
double OneThreadSeconds(SpendingBlock& block)
{
    static const double seconds = [&] {
        std::vector<double> runs;
        for (int k = 0; k < 9; ++k) {
            const auto start = std::chrono::steady_clock::now();
            block.Connect();
            runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(runs.begin(), runs.end());
        return runs[runs.size() / 2];
    }();
    return seconds;
}

} // namespace

// The argument is the number of threads verifying: the connecting thread plus
// workers. "scaling" is the rate against the one-thread rate times the threads:
// 1 is perfect, and it cannot be reached past the cores that are free.
static void ConnectBlockWitnessKeyHashSpends(benchmark::State& state)
{
    SpendingBlock& block = Setup();
    const int threads = static_cast<int>(state.range(0));
    const double one_thread = threads > 1 ? OneThreadSeconds(block) : 0;
    StartScriptCheckWorkerThreads(threads - 1);
    g_parallel_script_checks = threads > 1;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!block.Connect()) state.SkipWithError("the block did not connect");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_parallel_script_checks = false;
    StopScriptCheckWorkerThreads();
    state.SetItemsProcessed(state.iterations() * TRANSACTIONS * INPUTS_PER_TRANSACTION);
    if (threads > 1 && state.iterations() > 0) {
        state.counters["scaling"] = one_thread * static_cast<double>(state.iterations()) / (seconds * threads);
    }
}
BENCHMARK(ConnectBlockWitnessKeyHashSpends)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A transaction already verified under the block's flags: one salted SHA-256 and
// the cache's probes, no script run.
static void ScriptExecutionCacheHit(benchmark::State& state)
{
    SpendingBlock& block = Setup();
    const CTransaction& tx = *block.Block().vTransactions[1];
    const unsigned int flags = SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS;
    LOCK(cs_main);
    {
        PrecomputedTransactionData txdata;
        TxValidationState tx_state;
        if (!CheckInputScripts(tx, tx_state, block.Coins(), flags, false, /*cacheFullScriptStore=*/true, txdata)) {
            state.SkipWithError("the transaction did not verify");
        }
    }
    for (auto _ : state) {
        PrecomputedTransactionData txdata;
        TxValidationState tx_state;
        benchmark::DoNotOptimize(CheckInputScripts(tx, tx_state, block.Coins(), flags, false, false, txdata));
    }
}
BENCHMARK(ScriptExecutionCacheHit);
