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

// Four states at once: argument 0 permutes them one after the other, 1 with AVX2,
// 2 with AVX-512VL.
static void KeccakPermutation4x(benchmark::State& state)
{
    const int build = int(state.range(0));
    if ((build >= 1 && !pq::mldsa::HasAvx2()) || (build == 2 && !keccak4x::HasAvx512())) {
        state.SkipWithError(build == 1 ? "no AVX2 on this processor" : "no AVX-512VL on this processor");
        return;
    }
    state.SetLabel(build == 0 ? "portable" : build == 1 ? "avx2" : "avx512");
    KeccakState4x st{};
    for (auto _ : state) {
        if (build == 2) {
            keccak4x::Avx512(st);
        } else if (build == 1) {
            keccak4x::Avx2(st);
        } else {
            keccak4x::Portable(st, 4);
        }
        benchmark::DoNotOptimize(st);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4 * 200);
}
BENCHMARK(KeccakPermutation4x)->Arg(0)->Arg(1)->Arg(2);
