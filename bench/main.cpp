#include <crypto/pq/mldsa/poly.h>
#include <crypto/sha256.h>

#include "child_job.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <unistd.h>

// The transforms are chosen once, before any benchmark runs, as node start-up
// does: what a benchmark measures must not depend on which ones ran before it.
int main(int argc, char** argv)
{
    const std::string sha256 = SHA256AutoDetect();
    int exit_code = 0;
    if (bench::RunChildJobIfAsked(argc, argv, exit_code)) {
        // A child ends as a forked one did, without the process's destructors:
        // the node it ran has been shut down, and nothing else needs tearing down.
        std::fflush(nullptr);
        ::_exit(exit_code);
    }
    benchmark::AddCustomContext("sha256", sha256);
    // The instruction sets the post-quantum arithmetic and the Keccak states run on.
    benchmark::AddCustomContext("pq_instruction_sets", pq::mldsa::HasAvx512() ? "avx2,avx512f,avx512vl"
                                               : pq::mldsa::HasAvx2()  ? "avx2"
                                                                       : "portable");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
