#include <crypto/pq/mldsa/cpu_path.h>
#include <test/crypto/mldsa_paths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The path ZELNO_CPU asks for: any path up to the processor's widest, nothing wider
// and no other name; and the process starts on it.
using namespace pq::mldsa;

TEST(MLDSACpuPath, TheVariableNamesAPathNoWiderThanTheProcessors)
{
    constexpr CpuPath P = CpuPath::PORTABLE, A2 = CpuPath::AVX2, A5 = CpuPath::AVX512;
    struct Row {
        const char* value;
        CpuPath widest, path;
        const char* error; // a part of the refusal, or nullptr when accepted
    };
    const Row rows[] = {
        {nullptr, A5, A5, nullptr},
        {"", A2, A2, nullptr},
        {nullptr, P, P, nullptr},
        {"portable", A5, P, nullptr},
        {"avx2", A5, A2, nullptr},
        {"avx512", A5, A5, nullptr},
        {"portable", P, P, nullptr},
        {"avx2", A2, A2, nullptr},
        {"avx512", A2, A2, "ZELNO_CPU=avx512 asks for instructions this processor lacks; it runs portable, avx2"},
        {"avx512", P, P, "ZELNO_CPU=avx512 asks for instructions this processor lacks; it runs portable"},
        {"avx2", P, P, "ZELNO_CPU=avx2 asks for instructions this processor lacks; it runs portable"},
        {"avx", A5, A5, "ZELNO_CPU=avx names no path; it takes portable, avx2, avx512 (this processor runs portable, avx2, avx512)"},
        {"AVX2", A2, A2, "ZELNO_CPU=AVX2 names no path"},
        {"avx2 ", A5, A5, "ZELNO_CPU=(a value) names no path"},
        {"avx2\nError: forged", A5, A5, "ZELNO_CPU=(a value) names no path"},
        {"widest", A2, A2, "ZELNO_CPU=widest names no path"},
    };
    for (const Row& row : rows) {
        const std::string shown = row.value ? row.value : "(unset)";
        std::string error = "left over";
        EXPECT_EQ(ChoosePath(row.value, row.widest, error), row.path) << shown;
        if (row.error) {
            EXPECT_NE(error.find(row.error), std::string::npos) << shown << ": " << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << shown;
        } else {
            EXPECT_EQ(error, "") << shown;
        }
    }
}

TEST(MLDSACpuPath, TheProcessStartsOnTheVariablesPath)
{
    std::string error, expected_error;
    const CpuPath start = StartPath(error);
    EXPECT_EQ(start, ChoosePath(std::getenv("ZELNO_CPU"), WidestPath(), expected_error));
    EXPECT_EQ(error, expected_error);
    EXPECT_EQ(SelectedPath(), start);
    // Every path the processor has can be taken, and the start-up one put back.
    for (CpuPath path : test::mldsa::SupportedPaths()) {
        EXPECT_TRUE(SelectPath(path)) << PathName(path);
        EXPECT_EQ(SelectedPath(), path);
    }
    SelectStartPath();
    EXPECT_EQ(SelectedPath(), start);
}

// What a test run prints about the paths, and the reasons its skips give: a path the
// processor lacks, or one a narrower ZELNO_CPU leaves out, is named with what it needs.
TEST(MLDSACpuPath, TheLineNamesEveryPathCompiledInAndWhyOneIsNotRun)
{
    constexpr CpuPath P = CpuPath::PORTABLE, A2 = CpuPath::AVX2, A5 = CpuPath::AVX512;
    const std::string compiled = " (compiled in: portable, avx2, avx512)";
    const std::string avx512_absent = "avx512 (no AVX-512F and VL on this processor)";
    struct Row {
        CpuPath widest, start;
        std::string line;
    };
    const Row rows[] = {
        {A5, A5, "crypto paths run here: portable, avx2, avx512" + compiled},
        {A2, A2, "crypto paths run here: portable, avx2" + compiled + "; compiled in but not run here: " + avx512_absent},
        {P, P, "crypto paths run here: portable" + compiled + "; compiled in but not run here: avx2 (no AVX2 on this processor), " + avx512_absent},
        {A5, A2, "crypto paths run here: portable, avx2" + compiled +
                     "; compiled in but not run here: avx512 (no AVX-512F and VL in this run: ZELNO_CPU=avx2 leaves it out)"},
        {A2, P, "crypto paths run here: portable" + compiled +
                    "; compiled in but not run here: avx2 (no AVX2 in this run: ZELNO_CPU=portable leaves it out), " + avx512_absent},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(test::mldsa::PathsRunLine(row.widest, row.start), row.line);
        EXPECT_EQ(test::mldsa::WhyNotRun(P, row.widest, row.start), "");
    }
    // This process's skips agree with its line.
    std::string error;
    const std::string line = test::mldsa::PathsRunLine(WidestPath(), StartPath(error));
    for (CpuPath path : test::mldsa::ALL_PATHS) {
        const std::string why = test::mldsa::WhyNotRun(path);
        EXPECT_EQ(test::mldsa::Runs(path), why.empty());
        if (!why.empty()) {
            EXPECT_NE(line.find(std::string(PathName(path)) + " (" + why + ")"), std::string::npos) << line;
        }
    }
}
