#ifndef ZELNO_TEST_CRYPTO_MLDSA_PATHS_H
#define ZELNO_TEST_CRYPTO_MLDSA_PATHS_H

#include <crypto/pq/mldsa/cpu_path.h>

#include <ostream>
#include <string>
#include <vector>

// The ML-DSA paths a test or benchmark process runs. A ZELNO_CPU narrower than the
// processor stands in for a processor without the wider paths: their tests skip
// and their benchmark rows are left out, as they would be there.
namespace test::mldsa {

inline constexpr pq::mldsa::CpuPath ALL_PATHS[] = {pq::mldsa::CpuPath::PORTABLE, pq::mldsa::CpuPath::AVX2,
                                                   pq::mldsa::CpuPath::AVX512};

/** The instructions a path needs beyond the portable one's, as skips name them. */
inline const char* PathInstructions(pq::mldsa::CpuPath path)
{
    switch (path) {
    case pq::mldsa::CpuPath::PORTABLE: return "";
    case pq::mldsa::CpuPath::AVX2: return "AVX2";
    case pq::mldsa::CpuPath::AVX512: return "AVX-512F and VL";
    }
    return "?";
}

/** Why a process on a processor whose widest path is widest, started on start, does
 *  not run path, naming the instructions missing; empty when it runs it. */
inline std::string WhyNotRun(pq::mldsa::CpuPath path, pq::mldsa::CpuPath widest, pq::mldsa::CpuPath start)
{
    if (path > widest) return std::string("no ") + PathInstructions(path) + " on this processor";
    if (path > start) {
        return std::string("no ") + PathInstructions(path) + " in this run: ZELNO_CPU=" + pq::mldsa::PathName(start) +
               " leaves it out";
    }
    return "";
}

/** WhyNotRun for this process: its processor and its ZELNO_CPU. */
inline std::string WhyNotRun(pq::mldsa::CpuPath path)
{
    std::string error;
    return WhyNotRun(path, pq::mldsa::WidestPath(), pq::mldsa::StartPath(error));
}

/** Whether this process runs path. */
inline bool Runs(pq::mldsa::CpuPath path) { return WhyNotRun(path).empty(); }

/** Names a path-parameterised test after its path. */
template <typename ParamInfo>
std::string PathParamName(const ParamInfo& info)
{
    return pq::mldsa::PathName(info.param);
}

/** Every ML-DSA path this process runs, narrowest first. */
inline std::vector<pq::mldsa::CpuPath> SupportedPaths()
{
    std::vector<pq::mldsa::CpuPath> paths;
    for (auto path : ALL_PATHS) {
        if (Runs(path)) paths.push_back(path);
    }
    return paths;
}

/** One line on which paths a process (as for WhyNotRun) runs, which are compiled in,
 *  and why any of those is not run, for a test run to print. */
inline std::string PathsRunLine(pq::mldsa::CpuPath widest, pq::mldsa::CpuPath start)
{
    std::string run, compiled, not_run;
    for (auto path : ALL_PATHS) {
        const std::string name = pq::mldsa::PathName(path);
        compiled += (compiled.empty() ? "" : ", ") + name;
        const std::string why = WhyNotRun(path, widest, start);
        if (why.empty()) {
            run += (run.empty() ? "" : ", ") + name;
        } else {
            not_run += (not_run.empty() ? "" : ", ") + name + " (" + why + ")";
        }
    }
    std::string line = "crypto paths run here: " + run + " (compiled in: " + compiled + ")";
    if (!not_run.empty()) line += "; compiled in but not run here: " + not_run;
    return line;
}

/** Runs the ML-DSA functions on one path while it lives, then the start-up one again. */
class ScopedPath
{
public:
    explicit ScopedPath(pq::mldsa::CpuPath path) : m_selected(pq::mldsa::SelectPath(path)) {}
    ~ScopedPath() { pq::mldsa::SelectStartPath(); }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;
    bool Selected() const { return m_selected; }

private:
    bool m_selected;
};

} // namespace test::mldsa

namespace pq::mldsa {
// Test names and messages show the path, not its bytes.
inline void PrintTo(CpuPath path, std::ostream* os) { *os << PathName(path); }
} // namespace pq::mldsa

/** Skips the test, saying why, when this process does not run the path. */
#define SKIP_UNLESS_PATH_RUNS(path)                                                           \
    if (const std::string why_not_run = test::mldsa::WhyNotRun(path); !why_not_run.empty()) \
    GTEST_SKIP() << why_not_run

#endif // ZELNO_TEST_CRYPTO_MLDSA_PATHS_H
