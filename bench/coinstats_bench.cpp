#include <chain.h>
#include <coins.h>
#include <node/coinstats.h>
#include <script/script.h>

#include <test/lib/block_tree.h>
#include <test/lib/coins_view.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t COINS = 1'000'000;

/** A million witness key-hash coins, three per transaction, in key order. */
const test::CursorCoinsView& MillionCoins()
{
    static const test::CursorCoinsView view = [] {
        test::CursorCoinsView v;
        v.entries.reserve(COINS);
        for (uint32_t i = 0; i < COINS; ++i) {
            uint256 txid;
            for (int b = 0; b < 4; ++b) txid.begin()[31 - b] = static_cast<unsigned char>((i / 3) >> (8 * b));
            CScript script;
            script << OP_0 << std::vector<unsigned char>(20, static_cast<unsigned char>(i));
            v.entries.emplace_back(COutPoint(txid, i % 3), Coin(CTxOut(1000 + i, script), 800'000 + static_cast<int>(i / 3000), i % 3 == 0));
        }
        v.SortByKey();
        return v;
    }();
    return view;
}

void UTXOStats(benchmark::State& state, CoinStatsHashKind kind)
{
    const test::CursorCoinsView& view = MillionCoins();
    test::BlockTree tree;
    const CBlockIndex* tip = tree.Extend(nullptr, 1);
    for (auto _ : state) {
        CCoinsStats stats(kind);
        if (!GetUTXOStats(view, BlockIndexLookup(), stats, [] {}, tip)) state.SkipWithError("walk failed");
        benchmark::DoNotOptimize(stats.set_hash);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * COINS);
}

} // namespace

/** The legacy serialized digest over a million coins. */
static void UTXOStatsSerialized(benchmark::State& state) { UTXOStats(state, CoinStatsHashKind::KIND_SERIALIZED); }
BENCHMARK(UTXOStatsSerialized)->Unit(benchmark::kMillisecond);

/** The MuHash digest over a million coins: one ChaCha20 block run and a 3072-bit
 *  multiplication per coin. */
static void UTXOStatsMuHash(benchmark::State& state) { UTXOStats(state, CoinStatsHashKind::KIND_MUHASH); }
BENCHMARK(UTXOStatsMuHash)->Unit(benchmark::kMillisecond);

/** The walk alone, without a digest. */
static void UTXOStatsNoDigest(benchmark::State& state) { UTXOStats(state, CoinStatsHashKind::KIND_NONE); }
BENCHMARK(UTXOStatsNoDigest)->Unit(benchmark::kMillisecond);
