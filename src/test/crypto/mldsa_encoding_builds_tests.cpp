#include <crypto/pq/mldsa/encoding.h>
#include <crypto/pq/mldsa/poly.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

// The AVX2 build of the per-attempt encodings against the portable one, on random
// input and on the extremes of every coefficient.
using namespace pq::mldsa;

TEST(MLDSAEncodingBuilds, UnpackZAgreesOnEveryBitPattern)
{
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(2024);
    std::vector<std::vector<unsigned char>> inputs{std::vector<unsigned char>(POLY_Z_BYTES, 0x00),
                                                   std::vector<unsigned char>(POLY_Z_BYTES, 0xFF)};
    for (int n = 0; n < 50; ++n) {
        std::vector<unsigned char> in(POLY_Z_BYTES);
        for (auto& b : in) b = uint8_t(rng());
        inputs.push_back(in);
    }
    for (const auto& in : inputs) {
        // Exactly POLY_Z_BYTES on the heap, so reading past them would show under a sanitizer.
        const std::vector<unsigned char> exact(in);
        Poly p, v;
        portable::UnpackZ(p, exact.data());
        avx2::UnpackZ(v, exact.data());
        ASSERT_EQ(0, std::memcmp(p.c, v.c, sizeof(p.c)));
    }
}

TEST(MLDSAEncodingBuilds, EncodeW1Agrees)
{
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(1204);
    for (int n = 0; n < 50; ++n) {
        PolyVecK w1;
        for (auto& p : w1) {
            for (auto& c : p.c) c = n == 0 ? 15 : n == 1 ? 0 : int32_t(rng() % 16);
        }
        unsigned char a[K * POLY_W1_BYTES], b[K * POLY_W1_BYTES];
        portable::EncodeW1(a, w1);
        avx2::EncodeW1(b, w1);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "case " << n;
    }
}
