#include <crypto/pq/mldsa/poly.h>
#include <test/crypto/mldsa_paths.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

// The AVX-512 build of the NTT and the NTT-domain products against the portable
// one, bit for bit over the whole input ranges their contracts allow.
using namespace pq::mldsa;

namespace {
Poly RandomPoly(std::mt19937& rng, int32_t bound)
{
    std::uniform_int_distribution<int32_t> coeff(-(bound - 1), bound - 1);
    Poly p;
    for (auto& c : p.c) c = coeff(rng);
    return p;
}

bool Same(const Poly& a, const Poly& b) { return std::memcmp(a.c, b.c, sizeof(a.c)) == 0; }
} // namespace

TEST(MLDSAAvx512, NttBuildAgreesBitForBit)
{
    SKIP_UNLESS_PATH_RUNS(CpuPath::AVX512);
    std::mt19937 rng(512);
    for (int round = 0; round < 16; ++round) {
        // The extremes first, then random coefficients below q.
        Poly a = round == 0 ? Poly{} : RandomPoly(rng, Q);
        if (round == 1) {
            for (int i = 0; i < N; ++i) a.c[i] = i % 2 ? Q - 1 : -(Q - 1);
        }
        Poly p = a, v = a;
        portable::NTT(p);
        avx512::NTT(v);
        ASSERT_TRUE(Same(p, v)) << "NTT round " << round;
        p = a;
        v = a;
        portable::InvNTT(p);
        avx512::InvNTT(v);
        ASSERT_TRUE(Same(p, v)) << "InvNTT round " << round;

        // Products of NTT outputs (|x| < 9q), alone and summed over a row.
        const Poly b = RandomPoly(rng, 9 * Q), c = RandomPoly(rng, 9 * Q);
        portable::PointwiseMontgomery(p, b, c);
        avx512::PointwiseMontgomery(v, b, c);
        ASSERT_TRUE(Same(p, v)) << "pointwise round " << round;
        PolyVecL row, vec;
        for (auto& x : row) x = RandomPoly(rng, 9 * Q);
        for (auto& x : vec) x = RandomPoly(rng, 9 * Q);
        portable::RowTimesVector(p, row, vec, nullptr, nullptr);
        avx512::RowTimesVector(v, row, vec, nullptr, nullptr);
        ASSERT_TRUE(Same(p, v)) << "row round " << round;
        portable::RowTimesVector(p, row, vec, &b, &c);
        avx512::RowTimesVector(v, row, vec, &b, &c);
        ASSERT_TRUE(Same(p, v)) << "row minus product round " << round;
    }
}
