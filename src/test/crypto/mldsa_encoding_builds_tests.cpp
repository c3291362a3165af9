#include <crypto/pq/mldsa/encoding.h>
#include <crypto/pq/mldsa/poly.h>
#include <test/crypto/mldsa_paths.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// The AVX2 build of the per-attempt encodings against the portable one, on random
// input and on the extremes of every coefficient.
using namespace pq::mldsa;

TEST(MLDSAEncodingBuilds, UnpackZAgreesOnEveryBitPattern)
{
    SKIP_UNLESS_PATH_RUNS(CpuPath::AVX2);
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
    SKIP_UNLESS_PATH_RUNS(CpuPath::AVX2);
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

// The secret key's packing: both builds write the same bytes, exactly their own,
// both read them back as they were written, and so does the whole key, for random coefficients and for every
// coefficient at either end of its range.
TEST(MLDSAEncodingBuilds, SecretKeyPackingAgreesAndReadsBack)
{
    SKIP_UNLESS_PATH_RUNS(CpuPath::AVX2);
    std::mt19937 rng(4032);
    constexpr int32_t T0_LO = -(1 << (D - 1)) + 1, T0_HI = 1 << (D - 1);
    // Each case: how coefficient i of case n is chosen within [lo, hi].
    const auto pick = [&](int n, int i, int32_t lo, int32_t hi) {
        switch (n) {
        case 0: return lo;
        case 1: return hi;
        case 2: return i % 2 ? hi : lo;
        case 3: return i % 3 == 0 ? lo : i % 3 == 1 ? hi : 0;
        default: return lo + int32_t(rng() % uint32_t(hi - lo + 1));
        }
    };
    constexpr size_t GUARD = 32;
    for (int n = 0; n < 40; ++n) {
        PolyVecL s1;
        PolyVecK s2, t0;
        for (auto& p : s1) for (int i = 0; i < N; ++i) p.c[i] = pick(n, i, -ETA, ETA);
        for (auto& p : s2) for (int i = 0; i < N; ++i) p.c[i] = pick(n, i + 1, -ETA, ETA);
        for (auto& p : t0) for (int i = 0; i < N; ++i) p.c[i] = pick(n, i, T0_LO, T0_HI);
        for (const Poly& p : s1) {
            std::vector<unsigned char> a(POLY_ETA_BYTES + GUARD, 0xA5), b(a);
            portable::PackEta(a.data(), p);
            avx2::PackEta(b.data(), p);
            ASSERT_EQ(a, b) << "eta, case " << n; // the guard bytes too: nothing past the output
        }
        for (const Poly& p : t0) {
            std::vector<unsigned char> a(POLY_T0_BYTES + GUARD, 0xA5), b(a);
            portable::PackT0(a.data(), p);
            avx2::PackT0(b.data(), p);
            ASSERT_EQ(a, b) << "t0, case " << n;
        }
        // Unpacking the bytes just written, from buffers of exactly their size.
        for (const Poly& p : s2) {
            std::vector<unsigned char> bytes(POLY_ETA_BYTES);
            portable::PackEta(bytes.data(), p);
            Poly u, v;
            portable::UnpackEta(u, bytes.data());
            avx2::UnpackEta(v, bytes.data());
            ASSERT_EQ(0, std::memcmp(u.c, p.c, sizeof(u.c))) << "eta, case " << n;
            ASSERT_EQ(0, std::memcmp(v.c, p.c, sizeof(v.c))) << "eta, case " << n;
        }
        for (const Poly& p : t0) {
            std::vector<unsigned char> bytes(POLY_T0_BYTES);
            portable::PackT0(bytes.data(), p);
            Poly u, v;
            portable::UnpackT0(u, bytes.data());
            avx2::UnpackT0(v, bytes.data());
            ASSERT_EQ(0, std::memcmp(u.c, p.c, sizeof(u.c))) << "t0, case " << n;
            ASSERT_EQ(0, std::memcmp(v.c, p.c, sizeof(v.c))) << "t0, case " << n;
        }
        const unsigned char seeds[2 * SEED_BYTES + TR_BYTES] = {};
        std::vector<unsigned char> sk(SECRET_KEY_BYTES);
        EncodeSecretKey(sk.data(), seeds, seeds + SEED_BYTES, seeds + 2 * SEED_BYTES, s1, s2, t0);
        PolyVecL s1_back;
        PolyVecK s2_back, t0_back;
        DecodeSecretKey(s1_back, s2_back, t0_back, sk.data());
        EXPECT_EQ(0, std::memcmp(&s1, &s1_back, sizeof(s1))) << "case " << n;
        EXPECT_EQ(0, std::memcmp(&s2, &s2_back, sizeof(s2))) << "case " << n;
        EXPECT_EQ(0, std::memcmp(&t0, &t0_back, sizeof(t0))) << "case " << n;
    }
}

// The public key's t1: both builds write the same bytes, exactly their own, and read
// them back, for random values and for every value at either end, from a buffer of
// exactly their size; values out of range are cut to their low 10 bits alike.
TEST(MLDSAEncodingBuilds, PublicKeyPackingAgreesAndReadsBack)
{
    SKIP_UNLESS_PATH_RUNS(CpuPath::AVX2);
    std::mt19937 rng(1952);
    static const int32_t OUT_OF_RANGE[] = {1024, 1025, 2047, 1 << 20, -1, -1024, INT32_MAX, INT32_MIN};
    for (int n = 0; n < 21; ++n) {
        Poly t1;
        for (int i = 0; i < N; ++i) {
            t1.c[i] = n == 0 ? 0 : n == 1 ? 1023 : n == 2 ? (i % 2 ? 1023 : 0) : n == 20 ? OUT_OF_RANGE[(i + i / 8) % 8] : int32_t(rng() % 1024);
        }
        std::vector<unsigned char> a(POLY_T1_BYTES + 32, 0xA5), b(a);
        portable::PackT1(a.data(), t1);
        avx2::PackT1(b.data(), t1);
        ASSERT_EQ(a, b) << "case " << n; // the guard bytes too: nothing past the output
        if (n == 20) continue; // no read-back of values the encoding cannot hold
        std::vector<unsigned char> bytes(a.begin(), a.begin() + POLY_T1_BYTES);
        Poly u, v;
        portable::UnpackT1(u, bytes.data());
        avx2::UnpackT1(v, bytes.data());
        ASSERT_EQ(0, std::memcmp(u.c, t1.c, sizeof(u.c))) << "case " << n;
        ASSERT_EQ(0, std::memcmp(v.c, t1.c, sizeof(v.c))) << "case " << n;
    }
}

// The signature's z: both builds write the same bytes, exactly their own, for
// random values and for every value at either end of (-gamma1, gamma1).
TEST(MLDSAEncodingBuilds, SignatureZPackingAgreesAndReadsBack)
{
    SKIP_UNLESS_PATH_RUNS(CpuPath::AVX2);
    std::mt19937 rng(3309);
    constexpr int32_t LO = -GAMMA1 + 1, HI = GAMMA1 - 1;
    for (int n = 0; n < 20; ++n) {
        Poly z;
        for (int i = 0; i < N; ++i) {
            z.c[i] = n == 0 ? LO : n == 1 ? HI : n == 2 ? (i % 2 ? HI : LO) : LO + int32_t(rng() % uint32_t(HI - LO + 1));
        }
        std::vector<unsigned char> a(POLY_Z_BYTES + 32, 0xA5), b(a);
        portable::PackZ(a.data(), z);
        avx2::PackZ(b.data(), z);
        ASSERT_EQ(a, b) << "case " << n; // the guard bytes too: nothing past the output
        Poly back;
        portable::UnpackZ(back, a.data());
        ASSERT_EQ(0, std::memcmp(back.c, z.c, sizeof(z.c))) << "case " << n;
    }
}
