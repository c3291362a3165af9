#include <crypto/sha256.h>

#include <benchmark/benchmark.h>

#include <string>

// The transforms are chosen once, before any benchmark runs, as node start-up
// does: what a benchmark measures must not depend on which ones ran before it.
int main(int argc, char** argv)
{
    benchmark::AddCustomContext("sha256", SHA256AutoDetect());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
