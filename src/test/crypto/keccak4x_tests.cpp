#include <crypto/keccak.h>
#include <crypto/keccak4x.h>
#include <crypto/pq/mldsa/poly.h>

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
                for (int i = 0; i < 25; ++i) st[i] = in.lanes[i][j];
                if (j < states) KeccakF(st);
                for (int i = 0; i < 25; ++i) ASSERT_EQ(out.lanes[i][j], st[i]) << "states " << states << " state " << j << " lane " << i;
            }
        }
        if (pq::mldsa::HasAvx2()) {
            KeccakState4x portable = in, avx2 = in;
            keccak4x::Portable(portable, 4);
            keccak4x::Avx2(avx2);
            EXPECT_EQ(0, std::memcmp(portable.lanes, avx2.lanes, sizeof(avx2.lanes)));
        }
        if (keccak4x::HasAvx512()) {
            KeccakState4x portable = in, avx512 = in;
            keccak4x::Portable(portable, 4);
            keccak4x::Avx512(avx512);
            EXPECT_EQ(0, std::memcmp(portable.lanes, avx512.lanes, sizeof(avx512.lanes)));
        }
    }
}
