#include <crypto/pq/mldsa/cpu_path.h>
#include <crypto/sha256.h>

#include "child_job.h"
#include "cpu_rows.h"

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
    // The path the ML-DSA arithmetic and the Keccak states run on; a ZELNO_CPU this
    // processor cannot honour is refused rather than measured as another path.
    std::string path_error;
    const pq::mldsa::CpuPath path = pq::mldsa::StartPath(path_error);
    if (!path_error.empty()) {
        std::fprintf(stderr, "zelno-bench: %s\n", path_error.c_str());
        return 1;
    }
    benchmark::AddCustomContext("mldsa_path", pq::mldsa::PathName(path));
    bench::ReportSkippedRows();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
