/*
 * Times the fee estimator in three ways: taking in a block of tracked transactions, answering an
 * estimate directly, and answering one through the RPC table. Transactions enter an estimator as
 * mempool entries through processTransaction and are confirmed through processBlock, and the
 * heights given to the two must agree. The estimate benchmarks fill their estimator with
 * LoadHistory before their loops, so that only the queries are timed.
 */
#include <policy/fees.h>

#include <node/context.h>
#include <primitives/transaction.h>
#include <rpc/mining.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <txmempool.h>
#include <univalue.h>

#include <test/lib/mempool_entry.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace {

using test::ConfirmedOutpoint;
using test::MempoolEntryBuilder;
using test::SpendingTx;

constexpr uint32_t BLOCK_TXS = 2000;

/** BLOCK_TXS distinct transactions of 61 virtual bytes. */
std::vector<CTransactionRef> BlockTransactions()
{
    std::vector<CTransactionRef> txs;
    for (uint32_t i = 0; i < BLOCK_TXS; ++i) txs.push_back(MakeTransactionRef(SpendingTx({ConfirmedOutpoint(i)})));
    return txs;
}

/** Fees of 100 to 100,099 zelnits: on 61 bytes, rates over some 140 buckets. */
CAmount FeeOf(uint32_t i) { return 100 + (i * 7919) % 100000; }

} // namespace

// A block confirming 2,000 tracked transactions: the decay of every average
// plus 2,000 confirmations. Tracking them beforehand is not timed.
static void FeeEstimatorProcessBlock(benchmark::State& state)
{
    // Built once and used in every iteration: a confirmed transaction is no longer tracked, so the
    // same ids can be tracked again.
    const std::vector<CTransactionRef> txs = BlockTransactions();
    CBlockPolicyEstimator est("/nonexistent/fee_estimates.dat");
    unsigned int height = 1;
    std::vector<const CTxMemPoolEntry*> none;
    // Sets the estimator's best height. It tracks only transactions that entered at that height,
    // so an empty block goes in before the first of them.
    est.processBlock(height, none);
    for (auto _ : state) {
        state.PauseTiming();
        // A deque keeps its elements in place as it grows, so the pointers collected in block stay
        // valid; a growing vector would move them.
        std::deque<CTxMemPoolEntry> entries;
        std::vector<const CTxMemPoolEntry*> block;
        for (uint32_t i = 0; i < BLOCK_TXS; ++i) {
            block.push_back(&entries.emplace_back(MempoolEntryBuilder().Fee(FeeOf(i)).Height(height).FromTx(txs[i])));
            est.processTransaction(*block.back(), true);
        }
        state.ResumeTiming();
        // The height must rise with each block, as the estimator ignores one that is not above its
        // best. Here each transaction confirms one block after it entered.
        est.processBlock(++height, block);
    }
    state.SetItemsProcessed(state.iterations() * BLOCK_TXS);
}
BENCHMARK(FeeEstimatorProcessBlock)->Unit(benchmark::kMicrosecond);

namespace {

/** A history of 500 blocks of 200 transactions each, mined after delays that
 *  shrink as the fee rate grows. */
void LoadHistory(CBlockPolicyEstimator& est)
{
    constexpr uint32_t PER_BLOCK = 200;
    std::vector<const CTxMemPoolEntry*> none;
    unsigned int height = 2000;
    est.processBlock(height, none);
    std::deque<CTxMemPoolEntry> entries;
    // Transactions waiting to be mined, keyed by the height of the block that will hold them. The
    // pointers lead into entries, which keeps them all until the function returns.
    std::multimap<unsigned int, const CTxMemPoolEntry*> due;
    uint32_t n = 0;
    for (int b = 0; b < 500; ++b) {
        for (uint32_t i = 0; i < PER_BLOCK; ++i, ++n) {
            // n runs on across blocks to 99,999, and 7919 shares no factor with 100,000, so each
            // fee from 100 to 100,099 occurs exactly once.
            const CAmount fee = FeeOf(n);
            const CTxMemPoolEntry& e = entries.emplace_back(
                MempoolEntryBuilder().Fee(fee).Height(height).FromTx(SpendingTx({ConfirmedOutpoint(n)}, 1, n)));
            est.processTransaction(e, true);
            // Integer division sets the wait: a fee of 100 gives 40000 / 1100 = 36, mined 37
            // blocks after entry, while a fee above 39,000 gives 0 and is mined in the next block.
            due.emplace(height + 1 + static_cast<unsigned int>(40000 / (fee + 1000)), &e);
        }
        // Raised before the lookup: each key is at least one above the entry height, so none is
        // passed over.
        ++height;
        std::vector<const CTxMemPoolEntry*> block;
        const auto [first, last] = due.equal_range(height);
        for (auto it = first; it != last; ++it) block.push_back(it->second);
        due.erase(first, last);
        est.processBlock(height, block);
    }
}

} // namespace

// Smart estimates over the loaded history.
static void FeeEstimatorEstimateSmartFee(benchmark::State& state)
{
    CBlockPolicyEstimator est("/nonexistent/fee_estimates.dat");
    LoadHistory(est);

    const int target = static_cast<int>(state.range(0));
    const bool conservative = state.range(1) != 0;
    for (auto _ : state) {
        FeeCalculation calc;
        benchmark::DoNotOptimize(est.estimateSmartFee(target, &calc, conservative));
    }
}
BENCHMARK(FeeEstimatorEstimateSmartFee)
    ->ArgNames({"target", "conservative"})
    ->Args({2, 0})
    ->Args({6, 0})
    ->Args({6, 1})
    ->Args({144, 0})
    ->Args({144, 1})
    ->Unit(benchmark::kMicrosecond);

// estimatesmartfee through the mining command table over the loaded history:
// the argument checks, the estimate and the reply object.
static void EstimateSmartFeeCall(benchmark::State& state)
{
    node::NodeContext node;
    node.fee_estimator = std::make_unique<CBlockPolicyEstimator>("/nonexistent/fee_estimates.dat");
    LoadHistory(*node.fee_estimator);
    CRPCTable table;
    RegisterMiningRPCCommands(table);
    // The table refuses calls during warm-up, and ending warm-up twice would fail an assertion, so
    // it is ended only if still on.
    if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
    JSONRPCRequest request;
    request.method = "estimatesmartfee";
    request.params = UniValue(UniValue::VARR);
    request.params.push_back(static_cast<int>(state.range(0)));
    // The same mode as the conservative:0 runs above, so the difference in time is the cost of the
    // call around the estimate.
    request.params.push_back("economical");
    request.context = &node;
    for (auto _ : state) {
        const UniValue reply = table.execute(request);
        // A reply without a rate is the failure path, which must not be timed as an estimate.
        if (!reply.exists("feerate")) return state.SkipWithError("no estimate");
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(EstimateSmartFeeCall)->ArgName("target")->Arg(2)->Arg(6)->Arg(144)->Unit(benchmark::kMicrosecond);
