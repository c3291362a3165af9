#include <crypto/keccak.h>

#include <benchmark/benchmark.h>

static void KeccakPermutation(benchmark::State& state)
{
    uint64_t st[25] = {};
    for (auto _ : state) {
        KeccakF(st);
        benchmark::DoNotOptimize(st);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 200);
}
BENCHMARK(KeccakPermutation);
