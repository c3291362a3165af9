/*
 * Times Solver and ExtractDestination on one script per row. The benchmark's range argument picks
 * the script in Typical, which builds it before the timed loop starts.
 */
#include <script/standard.h>

#include <benchmark/benchmark.h>

#include <vector>

// Template matching as relay policy and the wallet run it on every output.

namespace {

CScript Typical(int which)
{
    const std::vector<unsigned char> h20(20, 0xab), h32(32, 0xcd), key(33, 0x02);
    switch (which) {
    case 0: return GetScriptForDestination(PKHash(uint160(h20)));
    case 1: return GetScriptForDestination(ScriptHash(uint160(h20)));
    case 2: return GetScriptForDestination(WitnessV0KeyHash(uint160(h20)));
    case 3: return GetScriptForDestination(WitnessV1Taproot(XOnlyPubKey(h32)));
    case 4: return GetScriptForDestination(WitnessV2MLDSA(uint256(h32)));
    // A bare 2-of-3 multisig that repeats one key; any number outside 0 to 4 lands here.
    default: return GetScriptForMultisig(2, std::vector<CPubKey>(3, CPubKey(key)));
    }
}

void SolverTypical(benchmark::State& state)
{
    const CScript script = Typical(static_cast<int>(state.range(0)));
    std::vector<std::vector<unsigned char>> solutions;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Solver(script, solutions));
        benchmark::DoNotOptimize(solutions.data());
    }
    // One more call outside the loop names the row by script type instead of a bare index.
    state.SetLabel(GetTxnOutputType(Solver(script, solutions)));
}

void ExtractDestinationTypical(benchmark::State& state)
{
    const CScript script = Typical(static_cast<int>(state.range(0)));
    CTxDestination dest;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ExtractDestination(script, dest));
    }
}

} // namespace

BENCHMARK(SolverTypical)->DenseRange(0, 5);
// Stops at 4 because the multisig of case 5 has several keys and no single destination.
BENCHMARK(ExtractDestinationTypical)->DenseRange(0, 4);
