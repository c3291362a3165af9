#include <chainparamsbase.h>
#include <consensus/block_check.h>
#include <consensus/params.h>
#include <consensus/validation.h>
#include <primitives/block.h>

#include "block_data.h"

#include <test/lib/network_params.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

/** The context-free rules over a block of 2,000 transactions, merkle root
 *  included (the header's proof of work is not part of it). */
static void CheckBlock2000(benchmark::State& state)
{
    const Consensus::Params params = test::NetworkConsensus(CBaseChainParams::MAIN);
    const CBlock block = BenchBlock(2000);
    for (auto _ : state) {
        BlockValidationState validation;
        if (!CheckBlock(block, validation, params, false, true)) std::abort();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * block.vTransactions.size());
}
BENCHMARK(CheckBlock2000)->Unit(benchmark::kMillisecond);
