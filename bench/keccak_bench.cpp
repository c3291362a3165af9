#include <crypto/keccak.h>
#include <crypto/keccak4x.h>
#include <crypto/pq/mldsa/cpu_path.h>

#include "cpu_rows.h"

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
// 2 with AVX-512VL; a row whose path this process does not run is skipped.
static void KeccakPermutation4x(benchmark::State& state)
{
    const auto path = pq::mldsa::CpuPath(state.range(0));
    state.SetLabel(pq::mldsa::PathName(path));
    KeccakState4x st{};
    for (auto _ : state) {
        if (path == pq::mldsa::CpuPath::AVX512) {
            keccak4x::Avx512(st);
        } else if (path == pq::mldsa::CpuPath::AVX2) {
            keccak4x::Avx2(st);
        } else {
            keccak4x::Portable(st, 4);
        }
        benchmark::DoNotOptimize(st);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4 * 200);
}
static const bool g_registered_4x = [] {
    bench::ArgPerPath(benchmark::RegisterBenchmark("KeccakPermutation4x", KeccakPermutation4x), "KeccakPermutation4x");
    return true;
}();
