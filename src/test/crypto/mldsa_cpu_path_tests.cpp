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
