#include <rpc/mining/commands.h>

#include <chain.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <primitives/block.h>
#include <univalue.h>

#include <test/lib/block_tree.h>

#include <benchmark/benchmark.h>

#include <cstdint>

// The hash-rate estimate of the mining status commands over a long chain whose
// blocks alternate between the two algorithms after the first thousand.

namespace {

constexpr int CHAIN_LENGTH = 20'000;
constexpr int RANDOMX_HEIGHT = 1'000;

struct MixedChain {
    test::BlockTree tree{RANDOMX_HEIGHT};
    CChain chain;

    MixedChain()
    {
        CBlockIndex* tip = nullptr;
        for (int h = 0; h < CHAIN_LENGTH; ++h) {
            const bool randomx = h >= RANDOMX_HEIGHT && h % 3 == 0;
            tip = tree.Add(tip, 1'782'770'400u + 120u * static_cast<uint32_t>(h), randomx ? 0x20000400 : 0x20000200,
                           0x1e0fffff);
        }
        chain.SetTip(tip);
    }
};

void NetworkHashPS(benchmark::State& state, int lookup, int algo)
{
    SelectParams(CBaseChainParams::REGTEST);
    static const MixedChain mixed;
    for (auto _ : state) {
        UniValue rate = GetNetworkHashPS(lookup, -1, mixed.chain, algo);
        benchmark::DoNotOptimize(rate);
    }
}

} // namespace

static void NetworkHashPSDefaultWindowSha256d(benchmark::State& state) { NetworkHashPS(state, 120, ALGO_SHA256D); }
static void NetworkHashPSDefaultWindowRandomX(benchmark::State& state) { NetworkHashPS(state, 120, ALGO_RANDOMX); }
// A lookup longer than the chain walks every block of the algorithm.
static void NetworkHashPSWholeChainRandomX(benchmark::State& state) { NetworkHashPS(state, CHAIN_LENGTH, ALGO_RANDOMX); }

BENCHMARK(NetworkHashPSDefaultWindowSha256d)->Unit(benchmark::kMicrosecond);
BENCHMARK(NetworkHashPSDefaultWindowRandomX)->Unit(benchmark::kMicrosecond);
BENCHMARK(NetworkHashPSWholeChainRandomX)->Unit(benchmark::kMicrosecond);
