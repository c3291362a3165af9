#ifndef ZELNO_BENCH_MLDSA_BUILD_H
#define ZELNO_BENCH_MLDSA_BUILD_H

#include <crypto/keccak.h>
#include <crypto/pq/mldsa/cpu_path.h>

#include <benchmark/benchmark.h>

#include <string>

namespace bench {

// ML-DSA on its portable arithmetic (argument 0, the floor) or on the path the
// process started on (argument 1: the widest the processor has, or ZELNO_CPU's);
// the scope puts back the start-up path, so that benchmarks run after it measure
// what the node runs. The label names the path, and the one-state Keccak's BMI.
struct UseMLDSABuild {
    UseMLDSABuild(benchmark::State& state, bool vector)
    {
        std::string error;
        const pq::mldsa::CpuPath path = vector ? pq::mldsa::StartPath(error) : pq::mldsa::CpuPath::PORTABLE;
        pq::mldsa::SelectPath(path);
        state.SetLabel(std::string(pq::mldsa::PathName(path)) + (keccak_build::HasBmi() ? ",bmi" : ""));
    }
    ~UseMLDSABuild() { pq::mldsa::SelectStartPath(); }
};

} // namespace bench

#endif // ZELNO_BENCH_MLDSA_BUILD_H
