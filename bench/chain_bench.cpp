#include <chain.h>

#include <test/lib/block_tree.h>

#include <benchmark/benchmark.h>

#include <random>
#include <utility>
#include <vector>

namespace {

constexpr int CHAIN_LENGTH = 100000;

/** One 100,000-block chain with a 20-block side branch off height 99,900, shared
 *  by the benchmarks below. */
struct LongChain {
    test::BlockTree tree;
    std::vector<CBlockIndex*> blocks;
    CBlockIndex* side_tip;
    CChain chain;

    LongChain()
    {
        CBlockIndex* tip = nullptr;
        for (int i = 0; i < CHAIN_LENGTH; ++i) blocks.push_back(tip = tree.Extend(tip, 1));
        side_tip = tree.Extend(blocks[99900], 20);
        chain.SetTip(tip);
    }
};

LongChain& TheChain()
{
    static LongChain chain;
    return chain;
}

} // namespace

// GetAncestor from random blocks to random lower heights: the skip-list walk.
static void ChainGetAncestor(benchmark::State& state)
{
    LongChain& c = TheChain();
    std::mt19937 rng(1);
    std::vector<std::pair<const CBlockIndex*, int>> queries;
    for (int i = 0; i < 1024; ++i) {
        const CBlockIndex* from = c.blocks[std::uniform_int_distribution<int>(0, CHAIN_LENGTH - 1)(rng)];
        queries.emplace_back(from, std::uniform_int_distribution<int>(0, from->nHeight)(rng));
    }
    size_t i = 0;
    for (auto _ : state) {
        const auto& [from, height] = queries[i++ % queries.size()];
        benchmark::DoNotOptimize(from->GetAncestor(height));
    }
}
BENCHMARK(ChainGetAncestor);

// The locator of the tip: direct lookups in the chain's array.
static void ChainGetLocatorOfTip(benchmark::State& state)
{
    LongChain& c = TheChain();
    for (auto _ : state) benchmark::DoNotOptimize(c.chain.GetLocator());
}
BENCHMARK(ChainGetLocatorOfTip);

// The locator of a block off the chain: the skip list instead of the array.
static void ChainGetLocatorOffChain(benchmark::State& state)
{
    LongChain& c = TheChain();
    for (auto _ : state) benchmark::DoNotOptimize(c.chain.GetLocator(c.side_tip));
}
BENCHMARK(ChainGetLocatorOffChain);
