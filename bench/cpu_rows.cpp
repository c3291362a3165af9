#include "cpu_rows.h"

#include <test/crypto/mldsa_paths.h>

#include <utility>
#include <vector>

namespace bench {
namespace {
// Filled while benchmarks register, before main: a function's static, so that it
// exists whichever unit registers first.
std::vector<std::pair<std::string, std::string>>& Skipped()
{
    static std::vector<std::pair<std::string, std::string>> rows;
    return rows;
}
} // namespace

void SkipRow(const std::string& row, const std::string& why) { Skipped().emplace_back(row, why); }

void ArgPerPath(benchmark::internal::Benchmark* b, const std::string& name)
{
    for (pq::mldsa::CpuPath path : test::mldsa::ALL_PATHS) {
        const std::string why = test::mldsa::WhyNotRun(path);
        if (why.empty()) {
            b->Arg(int(path));
        } else {
            SkipRow(name + "/" + std::to_string(int(path)), why);
        }
    }
}

void ReportSkippedRows()
{
    for (const auto& [row, why] : Skipped()) benchmark::AddCustomContext("skipped " + row, why);
}

} // namespace bench
