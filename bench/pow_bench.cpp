#include <pow.h>

#include <arith_uint256.h>
#include <chain.h>
#include <chainparamsbase.h>
#include <primitives/block.h>

#include <test/lib/block_tree.h>
#include <test/lib/network_params.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// Difficulty for the next block and proof-of-work checks, with the main
// network's parameters.

namespace {

const Consensus::Params& MainConsensus()
{
    static const Consensus::Params params = test::NetworkConsensus(CBaseChainParams::MAIN);
    return params;
}

/** The main network's chain up to some blocks past the RandomX height, both
 *  algorithms taking turns from there, every block on schedule. */
struct MixedChain {
    test::BlockTree tree{MainConsensus().nRandomXHeight};
    CBlockIndex* tip{nullptr};

    MixedChain()
    {
        const Consensus::Params& params = MainConsensus();
        for (int h = 0; h < params.nRandomXHeight + 40; ++h) {
            const bool randomx = h >= params.nRandomXHeight && h % 2;
            const int32_t version = randomx ? 0x20000400 : 0x20000200;
            const uint32_t bits = GetNextWorkRequired(tip, nullptr, params, randomx ? ALGO_RANDOMX : ALGO_SHA256D);
            tip = tree.Add(tip, 1'782'770'400u + 600u * static_cast<uint32_t>(h), version, bits);
        }
    }
};

} // namespace

// The per-algorithm rule: the latest block of the algorithm, a 20-block walk
// back and two median times.
static void NextWorkRequiredPerAlgorithm(benchmark::State& state)
{
    static const MixedChain chain;
    const Consensus::Params& params = MainConsensus();
    int algo = ALGO_SHA256D;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetNextWorkRequired(chain.tip, nullptr, params, algo));
        algo ^= 1;
    }
}
BENCHMARK(NextWorkRequiredPerAlgorithm);

// The work of a block from the RandomX height on: both algorithms' next targets.
static void BlockProofPerAlgorithm(benchmark::State& state)
{
    static const MixedChain chain;
    const Consensus::Params& params = MainConsensus();
    for (auto _ : state) benchmark::DoNotOptimize(GetBlockProof(*chain.tip, params));
}
BENCHMARK(BlockProofPerAlgorithm);

static void CheckProofOfWorkSha256d(benchmark::State& state)
{
    const Consensus::Params& params = MainConsensus();
    CBlockHeader header;
    header.nVersion = 0x20000200;
    header.nTime = 1'782'770'400;
    header.nBits = 0x1e0fffff;
    for (auto _ : state) {
        ++header.nNonce;
        benchmark::DoNotOptimize(CheckProofOfWork(header.GetHash(), header.nBits, params));
    }
}
BENCHMARK(CheckProofOfWorkSha256d);

// A RandomX header check once the thread's hasher for the seed exists.
static void CheckProofOfWorkRandomXWarm(benchmark::State& state)
{
    const Consensus::Params& params = MainConsensus();
    const uint256 seed = params.hashGenesisBlock;
    CBlockHeader header;
    header.nVersion = 0x20000400;
    header.hashPrevBlock = seed;
    header.nTime = 1'782'770'400;
    header.nBits = 0x1e0fffff;
    uint256 hash;
    if (!header.GetRandomXPoWHash(seed, hash)) {
        state.SkipWithError("no RandomX hasher");
        return;
    }
    for (auto _ : state) {
        ++header.nNonce;
        header.GetRandomXPoWHash(seed, hash);
        benchmark::DoNotOptimize(CheckProofOfWork(hash, header.nBits, params));
    }
}
BENCHMARK(CheckProofOfWorkRandomXWarm)->Unit(benchmark::kMicrosecond);
