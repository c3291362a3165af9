#include <coins.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr size_t COINS = 1'000'000;

/** A million distinct outpoints (about 3,300 blocks' worth of outputs). */
const std::vector<COutPoint>& Outpoints()
{
    static const std::vector<COutPoint> outpoints = [] {
        std::vector<COutPoint> v;
        v.reserve(COINS);
        for (uint32_t i = 0; i < COINS; ++i) {
            uint256 txid;
            for (int b = 0; b < 4; ++b) txid.begin()[b] = static_cast<unsigned char>((i / 3) >> (8 * b));
            txid.begin()[31] = 0x5a;
            v.emplace_back(txid, i % 3);
        }
        return v;
    }();
    return outpoints;
}

/** A witness key-hash output: the commonest kind, stored inline. */
Coin TypicalCoin(uint32_t i)
{
    CScript script;
    script << OP_0 << std::vector<unsigned char>(20, static_cast<unsigned char>(i));
    return Coin(CTxOut(1000 + i, script), 800'000 + static_cast<int>(i / 3000), false);
}

void FillCache(CCoinsViewCache& cache)
{
    const std::vector<COutPoint>& outpoints = Outpoints();
    for (uint32_t i = 0; i < COINS; ++i) cache.AddCoin(outpoints[i], TypicalCoin(i), false);
}

} // namespace

/** Adding a million new coins to an empty cache (block connection's AddCoins). */
static void CoinsCacheAddCoin(benchmark::State& state)
{
    CCoinsView empty;
    for (auto _ : state) {
        auto cache = std::make_unique<CCoinsViewCache>(&empty);
        FillCache(*cache);
        benchmark::DoNotOptimize(cache->DynamicMemoryUsage());
        state.PauseTiming(); // freeing the cache is not part of adding
        cache.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * COINS);
}
BENCHMARK(CoinsCacheAddCoin)->Unit(benchmark::kMillisecond);

/** Spending a million coins that a child cache first fetches from its parent, as
 *  a block's inputs are spent from the tip cache. */
static void CoinsCacheSpendCoin(benchmark::State& state)
{
    CCoinsView empty;
    CCoinsViewCache parent(&empty);
    FillCache(parent);
    const std::vector<COutPoint>& outpoints = Outpoints();
    for (auto _ : state) {
        auto child = std::make_unique<CCoinsViewCache>(&parent);
        Coin undo;
        for (const COutPoint& outpoint : outpoints) {
            if (!child->SpendCoin(outpoint, &undo)) state.SkipWithError("coin missing");
        }
        benchmark::DoNotOptimize(undo);
        state.PauseTiming();
        child.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * COINS);
}
BENCHMARK(CoinsCacheSpendCoin)->Unit(benchmark::kMillisecond);

/** Flushing a child cache of a million new coins into its parent cache. */
static void CoinsCacheBatchWrite(benchmark::State& state)
{
    CCoinsView empty;
    for (auto _ : state) {
        state.PauseTiming();
        auto parent = std::make_unique<CCoinsViewCache>(&empty);
        auto child = std::make_unique<CCoinsViewCache>(parent.get());
        FillCache(*child);
        state.ResumeTiming();
        if (!child->Flush()) state.SkipWithError("flush failed");
        benchmark::DoNotOptimize(parent->GetCacheSize());
        state.PauseTiming();
        child.reset();
        parent.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * COINS);
}
BENCHMARK(CoinsCacheBatchWrite)->Unit(benchmark::kMillisecond);
