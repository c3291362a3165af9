#include <crypto/keccak.h>
#include <crypto/keccak4x.h>
#include <crypto/pq/mldsa/poly.h>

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

// Four states at once: argument 0 permutes them one after the other, 1 with AVX2.
static void KeccakPermutation4x(benchmark::State& state)
{
    const bool avx2 = state.range(0);
    if (avx2 && !pq::mldsa::HasAvx2()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    state.SetLabel(avx2 ? "avx2" : "portable");
    KeccakState4x st{};
    for (auto _ : state) {
        if (avx2) {
            keccak4x::Avx2(st);
        } else {
            keccak4x::Portable(st, 4);
        }
        benchmark::DoNotOptimize(st);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4 * 200);
}
BENCHMARK(KeccakPermutation4x)->Arg(0)->Arg(1);
