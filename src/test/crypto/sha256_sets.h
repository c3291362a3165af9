#ifndef ZELNO_TEST_CRYPTO_SHA256_SETS_H
#define ZELNO_TEST_CRYPTO_SHA256_SETS_H

// The SHA-256 transform sets, for tests that run once per set.

#include <crypto/sha256.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

inline const char* SHA256SetName(SHA256Implementation impl)
{
    switch (impl) {
    case SHA256Implementation::STANDARD: return "standard";
    case SHA256Implementation::SSE4: return "sse4";
    case SHA256Implementation::SSE4_AVX2: return "sse4_avx2";
    case SHA256Implementation::SHANI: return "shani";
    }
    return "?";
}

// Test names and messages show the set, not its bytes.
inline void PrintTo(SHA256Implementation impl, std::ostream* os) { *os << SHA256SetName(impl); }

/** Every set, for INSTANTIATE_TEST_SUITE_P with SHA256SetParamName. */
#define ALL_SHA256_SETS                                                                                        \
    ::testing::Values(SHA256Implementation::STANDARD, SHA256Implementation::SSE4, SHA256Implementation::SSE4_AVX2, \
                      SHA256Implementation::SHANI)

/** One line on which sets this processor runs and which it lacks, for a test run to
 *  print: every set is compiled in. */
inline std::string SHA256SetsRunLine()
{
    std::string run, compiled, lacked;
    for (auto impl : {SHA256Implementation::STANDARD, SHA256Implementation::SSE4, SHA256Implementation::SSE4_AVX2,
                      SHA256Implementation::SHANI}) {
        const std::string name = SHA256SetName(impl);
        compiled += (compiled.empty() ? "" : ", ") + name;
        std::string& list = SHA256ImplementationSupported(impl) ? run : lacked;
        list += (list.empty() ? "" : ", ") + name;
    }
    std::string line = "sha256 transform sets run here: " + run + " (compiled in: " + compiled + ")";
    if (!lacked.empty()) line += "; compiled in but not run here: " + lacked + " (this processor lacks them)";
    return line;
}

inline std::string SHA256SetParamName(const ::testing::TestParamInfo<SHA256Implementation>& info)
{
    return SHA256SetName(info.param);
}

#endif // ZELNO_TEST_CRYPTO_SHA256_SETS_H
