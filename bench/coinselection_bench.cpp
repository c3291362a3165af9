// Coin selection over a wallet of 10,000 coins of mixed sizes and input types:
// branch and bound looking for a changeless match, and the knapsack solver.

#include <consensus/amount.h>
#include <wallet/coinselection.h>

#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <vector>

using namespace wallet;

namespace {

/** 10,000 one-coin groups at 20 zelnits per vbyte, values spread over five orders
 *  of magnitude as a long-used wallet holds them. */
std::vector<OutputGroup> RealisticPool()
{
    std::mt19937_64 rng(42);
    CoinSelectionParams params;
    params.m_effective_fee_rate = CFeeRate(20'000);
    params.m_long_term_fee_rate = CFeeRate(10'000);
    const int sizes[] = {68, 91, 148, 1358, 2015};
    std::vector<OutputGroup> pool;
    for (uint32_t i = 0; i < 10'000; ++i) {
        const CAmount scale = CAmount{1'000} << (rng() % 18); // 1,000 to 131 million zelnits
        const CAmount value = scale + static_cast<CAmount>(rng() % scale);
        OutputGroup group(params);
        CMutableTransaction tx;
        tx.nLockTime = i;
        tx.vout.emplace_back(value, CScript());
        group.Insert(CInputCoin(MakeTransactionRef(std::move(tx)), 0, sizes[rng() % 5]), 6, false, 0, 0, true);
        if (!group.m_outputs.empty()) pool.push_back(group);
    }
    return pool;
}

void CoinSelectionBnB(benchmark::State& state)
{
    const std::vector<OutputGroup> pool = RealisticPool();
    // A payment of about 3 ZLN with a cost of change of 3,000 zelnits.
    const CAmount target = 3 * COIN + 12'345;
    size_t found = 0;
    for (auto _ : state) {
        std::vector<OutputGroup> groups = pool;
        std::set<CInputCoin> chosen;
        CAmount value = 0;
        found += SelectCoinsBnB(groups, target, 3'000, chosen, value);
        benchmark::DoNotOptimize(value);
    }
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(CoinSelectionBnB)->Unit(benchmark::kMillisecond);

void CoinSelectionKnapsack(benchmark::State& state)
{
    const std::vector<OutputGroup> pool = RealisticPool();
    const CAmount target = 3 * COIN + 12'345;
    for (auto _ : state) {
        std::vector<OutputGroup> groups = pool;
        std::set<CInputCoin> chosen;
        CAmount value = 0;
        if (!KnapsackSolver(target, groups, chosen, value)) state.SkipWithError("knapsack failed");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(CoinSelectionKnapsack)->Unit(benchmark::kMillisecond);

} // namespace
