/*
 * Times output descriptors in three ways: expanding a ranged key from its root, expanding it from
 * a filled cache, and parsing a large multisig with its checksum. The two expansion benchmarks
 * share a descriptor and a position count, so their rates compare directly and show what the cache
 * saves.
 */
#include "ecc_setup.h"

#include <chainparams.h>
#include <key.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <script/signingprovider.h>
#include <util/strencodings.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const std::string XPUB =
    "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg7usUDFdp6W1EGMcet8";

constexpr int POSITIONS = 1000;

// Returns null if parsing fails and drops the error text, so callers must check. The provider
// filled here is the one to pass to Expand.
std::unique_ptr<Descriptor> RangedWpkh(FlatSigningProvider& keys)
{
    std::string error;
    // Both steps are unhardened, which is what lets an extended public key derive them without a
    // private key.
    return Parse("wpkh(" + XPUB + "/0/*)", keys, error);
}

} // namespace

// A wallet filling its key pool: each position derives from the root.
static void DescriptorExpand1000Positions(benchmark::State& state)
{
    EnsureECC();
    SelectParams("main");
    FlatSigningProvider keys;
    const auto desc = RangedWpkh(keys);
    if (!desc) return state.SkipWithError("parse failed");
    for (auto _ : state) {
        for (int pos = 0; pos < POSITIONS; ++pos) {
            std::vector<CScript> scripts;
            FlatSigningProvider out;
            if (!desc->Expand(pos, keys, scripts, out)) return state.SkipWithError("expansion failed");
            benchmark::DoNotOptimize(scripts);
        }
    }
    // A rate counter divides by elapsed time: 50 iterations in 2 seconds give 50 × 1000 / 2 =
    // 25,000 positions/s.
    state.counters["positions/s"] = benchmark::Counter(double(POSITIONS) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(DescriptorExpand1000Positions)->Unit(benchmark::kMillisecond);

// The same from the cache of the parent key: one public derivation per position.
static void DescriptorExpandFromCache1000Positions(benchmark::State& state)
{
    EnsureECC();
    SelectParams("main");
    FlatSigningProvider keys;
    const auto desc = RangedWpkh(keys);
    if (!desc) return state.SkipWithError("parse failed");
    DescriptorCache cache;
    std::vector<CScript> first;
    FlatSigningProvider first_out;
    // One untimed expansion fills the cache. ExpandFromCache gets no key provider and depends on
    // what is stored here.
    if (!desc->Expand(0, keys, first, first_out, &cache)) return state.SkipWithError("expansion failed");
    for (auto _ : state) {
        for (int pos = 0; pos < POSITIONS; ++pos) {
            std::vector<CScript> scripts;
            FlatSigningProvider out;
            if (!desc->ExpandFromCache(pos, cache, scripts, out)) return state.SkipWithError("expansion failed");
            benchmark::DoNotOptimize(scripts);
        }
    }
    state.counters["positions/s"] = benchmark::Counter(double(POSITIONS) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(DescriptorExpandFromCache1000Positions)->Unit(benchmark::kMillisecond);

static void DescriptorParseSortedMulti20InWsh(benchmark::State& state)
{
    EnsureECC();
    SelectParams("main");
    // Twenty compressed keys take 20 × 34 = 680 bytes of script, over the 520 that P2SH allows,
    // hence wsh.
    std::string text = "wsh(sortedmulti(2";
    for (int i = 1; i <= 20; ++i) {
        CKey key;
        // Starts from i = 1 because an all-zero secret is not a valid key; each i gives a
        // different one.
        const std::vector<unsigned char> secret(32, static_cast<unsigned char>(i));
        key.Set(secret.begin(), secret.end(), true);
        const CPubKey pub = key.GetPubKey();
        text += "," + HexStr(Span<const unsigned char>(pub.data(), pub.size()));
    }
    text += "))";
    // Computed over the complete text before "#" is appended; the parse below demands it.
    text += "#" + GetDescriptorChecksum(text);
    for (auto _ : state) {
        FlatSigningProvider keys;
        std::string error;
        auto desc = Parse(text, keys, error, /*require_checksum=*/true);
        if (!desc) return state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(desc);
    }
}
BENCHMARK(DescriptorParseSortedMulti20InWsh)->Unit(benchmark::kMicrosecond);
