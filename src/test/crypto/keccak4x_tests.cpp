/*
 * Random four-state inputs go through the portable permutation, and each state is compared with
 * KeccakF run on it alone. The portable result then serves as the reference for the AVX2 and
 * AVX-512 builds. The generators have fixed seeds, so a failure repeats with the same input.
 */
#include <crypto/keccak.h>
#include <crypto/keccak4x.h>
#include <test/crypto/mldsa_paths.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {
KeccakState4x RandomStates(std::mt19937_64& rng)
{
    KeccakState4x s;
    for (auto& lane : s.lanes) {
        for (auto& word : lane) word = rng();
    }
    return s;
}
} // namespace

// The four-state permutations against the one-state KeccakF (itself checked
// against the standard's digests in keccak_tests.cpp).
TEST(Keccak4x, EveryStateIsPermutedAsAlone)
{
    std::mt19937_64 rng(404);
    for (int round = 0; round < 4; ++round) {
        const KeccakState4x in = RandomStates(rng);
        for (int states = 1; states <= 4; ++states) {
            KeccakState4x out = in;
            keccak4x::Portable(out, states);
            for (int j = 0; j < 4; ++j) {
                uint64_t st[25];
                // Word j of every lane belongs to state j, so one state is gathered across the 25
                // lanes.
                for (int i = 0; i < 25; ++i) st[i] = in.lanes[i][j];
                // States from the count on must come out untouched: with states = 2, states 2 and
                // 3 are compared with their input.
                if (j < states) KeccakF(st);
                for (int i = 0; i < 25; ++i) ASSERT_EQ(out.lanes[i][j], st[i]) << "states " << states << " state " << j << " lane " << i;
            }
        }
    }
}

// Each vector build against the portable one, where this process runs its path.
class Keccak4xBuild : public ::testing::TestWithParam<pq::mldsa::CpuPath>
{
};

TEST_P(Keccak4xBuild, PermutesAsThePortableBuild)
{
    SKIP_UNLESS_PATH_RUNS(GetParam());
    // The fallback to Avx512 holds only while the suite is instantiated with these two paths.
    const auto permute = GetParam() == pq::mldsa::CpuPath::AVX2 ? keccak4x::Avx2 : keccak4x::Avx512;
    std::mt19937_64 rng(404);
    for (int round = 0; round < 4; ++round) {
        const KeccakState4x in = RandomStates(rng);
        KeccakState4x portable = in, vector = in;
        // The vector builds take no count and permute all four states, hence 4 here.
        keccak4x::Portable(portable, 4);
        permute(vector);
        EXPECT_EQ(0, std::memcmp(portable.lanes, vector.lanes, sizeof(vector.lanes))) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Keccak4xBuild, ::testing::Values(pq::mldsa::CpuPath::AVX2, pq::mldsa::CpuPath::AVX512),
                         test::mldsa::PathParamName<::testing::TestParamInfo<pq::mldsa::CpuPath>>);
