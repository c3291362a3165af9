#include <consensus/merkle.h>
#include <primitives/block.h>
#include <streams.h>
#include <version.h>

#include "block_data.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

/** The benchmark block of n transactions, encoded with witness data. */
std::vector<unsigned char> BlockOf(int n)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << BenchBlock(n);
    return std::vector<unsigned char>(ss.begin(), ss.end());
}

} // namespace

/** Reading a block of 2,000 transactions, which computes every txid and wtxid. */
static void DeserializeBlock2000(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = BlockOf(2000);
    for (auto _ : state) {
        CDataStream ss(bytes, SER_NETWORK, PROTOCOL_VERSION);
        CBlock block;
        ss >> block;
        benchmark::DoNotOptimize(block.vTransactions.back()->GetWitnessHash());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(DeserializeBlock2000)->Unit(benchmark::kMillisecond);

/** Reading the same block and computing its header hash and both merkle roots. */
static void DeserializeAndHashBlock2000(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = BlockOf(2000);
    for (auto _ : state) {
        CDataStream ss(bytes, SER_NETWORK, PROTOCOL_VERSION);
        CBlock block;
        ss >> block;
        bool mutated;
        benchmark::DoNotOptimize(block.GetHash());
        benchmark::DoNotOptimize(BlockMerkleRoot(block, &mutated));
        benchmark::DoNotOptimize(BlockWitnessMerkleRoot(block, &mutated));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(DeserializeAndHashBlock2000)->Unit(benchmark::kMillisecond);

/** The merkle root of 4,000 txids, with the mutation check. */
static void MerkleRoot4000(benchmark::State& state)
{
    std::vector<uint256> leaves(4000);
    for (size_t i = 0; i < leaves.size(); ++i) {
        leaves[i].begin()[0] = static_cast<unsigned char>(i);
        leaves[i].begin()[1] = static_cast<unsigned char>(i >> 8);
    }
    for (auto _ : state) {
        bool mutated = false;
        benchmark::DoNotOptimize(ComputeMerkleRoot(leaves, &mutated));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * leaves.size());
}
BENCHMARK(MerkleRoot4000);
