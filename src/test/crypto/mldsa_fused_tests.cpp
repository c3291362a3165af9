#include <crypto/pq/mldsa/poly.h>
#include <crypto/pq/mldsa/sample.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

// Signing's one-pass functions against the passes they stand for, in every build,
// with norms on both sides of the bound.
using namespace pq::mldsa;

namespace {
Poly RandomPoly(std::mt19937& rng, int32_t lo, int32_t hi)
{
    std::uniform_int_distribution<int32_t> coeff(lo, hi);
    Poly p;
    for (auto& c : p.c) c = coeff(rng);
    return p;
}

bool Same(const Poly& a, const Poly& b) { return std::memcmp(a.c, b.c, sizeof(a.c)) == 0; }

struct Fused {
    const char* name;
    void (*freeze_high_bits)(Poly&, Poly&);
    bool (*centered_sum_below)(Poly&, const Poly&, const Poly&, int32_t);
    bool (*frozen_difference_low_bits_below)(Poly&, const Poly&, const Poly&, int32_t);
};

std::vector<Fused> Builds()
{
    std::vector<Fused> builds{{"portable", portable::FreezeHighBits, portable::CenteredSumBelow, portable::FrozenDifferenceLowBitsBelow}};
    if (HasAvx2()) builds.push_back({"avx2", avx2::FreezeHighBits, avx2::CenteredSumBelow, avx2::FrozenDifferenceLowBitsBelow});
    return builds;
}
} // namespace

TEST(MLDSAFused, OnePassMatchesTheSeparatePasses)
{
    std::mt19937 rng(77);
    for (const Fused& build : Builds()) {
        for (int round = 0; round < 64; ++round) {
            // Inverse-NTT outputs (|x| < q) and the operands signing adds to them.
            const Poly inverted = RandomPoly(rng, -(Q - 1), Q - 1);
            const Poly mask = RandomPoly(rng, -GAMMA1 + 1, GAMMA1);
            const Poly small = RandomPoly(rng, -(2 * BETA), 2 * BETA);

            Poly r = inverted, r1, f = inverted, f1;
            build.freeze_high_bits(r, r1);
            portable::FreezePoly(f);
            portable::HighBits(f1, f);
            ASSERT_TRUE(Same(r, f) && Same(r1, f1)) << build.name;

            // Sums of a mask and a small product, whose norm crosses gamma1 - beta
            // in some rounds and not in others; and a bound no sum reaches.
            for (int32_t bound : {GAMMA1 - BETA, GAMMA1 + 2 * BETA + 1}) {
                Poly z, expected;
                const bool below = build.centered_sum_below(z, mask, small, bound);
                portable::AddPoly(expected, mask, small);
                portable::CenterPoly(expected);
                ASSERT_TRUE(Same(z, expected)) << build.name;
                ASSERT_EQ(below, portable::NormBelow(expected, bound)) << build.name << " bound " << bound;
            }

            for (int32_t bound : {GAMMA2 - BETA, GAMMA2 + 1, 1}) {
                Poly d, expected, hi, lo;
                const bool below = build.frozen_difference_low_bits_below(d, inverted, small, bound);
                portable::SubPoly(expected, inverted, small);
                portable::FreezePoly(expected);
                portable::DecomposePoly(hi, lo, expected);
                ASSERT_TRUE(Same(d, expected)) << build.name;
                ASSERT_EQ(below, portable::NormBelow(lo, bound)) << build.name << " bound " << bound;
            }
        }
    }
}

// The inverse NTT and the pass after it in one: in every build, the same as the
// portable transform followed by the portable pass, on products of the sizes signing
// inverts and with bounds on both sides.
TEST(MLDSAFused, InverseWithThePassAfterItMatchesTheTwo)
{
    struct InvFused {
        const char* name;
        void (*freeze_high_bits)(Poly&, Poly&);
        bool (*centered_sum_below)(Poly&, const Poly&, Poly&, int32_t);
        bool (*frozen_difference_low_bits_below)(Poly&, const Poly&, Poly&, int32_t);
    };
    std::vector<InvFused> builds{{"portable", portable::InvNTTFreezeHighBits, portable::InvNTTCenteredSumBelow,
                                  portable::InvNTTFrozenDifferenceLowBitsBelow},
                                 {"selected", InvNTTFreezeHighBits, InvNTTCenteredSumBelow, InvNTTFrozenDifferenceLowBitsBelow}};
    if (HasAvx2()) {
        builds.push_back({"avx2", avx2::InvNTTFreezeHighBits, avx2::InvNTTCenteredSumBelow, avx2::InvNTTFrozenDifferenceLowBitsBelow});
    }
    std::mt19937 rng(2204);
    for (const InvFused& build : builds) {
        for (int round = 0; round < 32; ++round) {
            const Poly product = RandomPoly(rng, -(Q - 1), Q - 1);
            const Poly frozen = RandomPoly(rng, 0, Q - 1);
            Poly inverted = product;
            portable::InvNTT(inverted);

            Poly r = product, r1, f = inverted, f1;
            build.freeze_high_bits(r, r1);
            portable::FreezeHighBits(f, f1);
            ASSERT_TRUE(Same(r, f) && Same(r1, f1)) << build.name;

            for (int32_t bound : {GAMMA2 - BETA, GAMMA2 + 1, 1}) {
                Poly b = product, d, expected;
                const bool below = build.frozen_difference_low_bits_below(d, frozen, b, bound);
                const bool expected_below = portable::FrozenDifferenceLowBitsBelow(expected, frozen, inverted, bound);
                ASSERT_TRUE(Same(d, expected)) << build.name;
                ASSERT_EQ(below, expected_below) << build.name << " bound " << bound;
            }
        }

        // z = y + c*s1 as signing makes it: the product of a challenge and a secret
        // inverts to small values, so the sum crosses gamma1 - beta only where the mask
        // puts it. Each round one coefficient, every index over the rounds, lands on
        // the bound or just inside it, with a few others just inside.
        for (int round = 0; round < 4 * N; ++round) {
            const int at = round / 4;
            const bool crosses = round % 2 == 0;
            const int32_t sign = round % 4 < 2 ? 1 : -1;
            unsigned char ctilde[CTILDE_BYTES];
            for (auto& byte : ctilde) byte = uint8_t(rng());
            Poly c, s = RandomPoly(rng, -ETA, ETA), product;
            SampleInBall(c, ctilde, false);
            portable::NTT(c);
            portable::NTT(s);
            portable::PointwiseMontgomery(product, c, s);
            Poly cs = product;
            portable::InvNTT(cs);
            portable::CenterPoly(cs);

            const int32_t bound = GAMMA1 - BETA;
            Poly mask = RandomPoly(rng, -(bound - BETA - 1), bound - BETA - 1);
            const auto place = [&](int i, int32_t sum) { mask.c[i] = sum - cs.c[i]; };
            for (int k = 0; k < 3; ++k) place(int(rng() % N), (rng() % 2 ? 1 : -1) * (bound - 1));
            place(at, sign * (crosses ? bound : bound - 1));

            for (int32_t limit : {bound, Q}) {
                Poly b = product, z, expected;
                const bool below = build.centered_sum_below(z, mask, b, limit);
                portable::AddPoly(expected, mask, cs);
                portable::CenterPoly(expected);
                ASSERT_TRUE(Same(z, expected)) << build.name << " index " << at;
                ASSERT_EQ(below, portable::NormBelow(expected, limit)) << build.name << " index " << at << " bound " << limit;
                ASSERT_EQ(below, limit == Q || !crosses) << build.name << " index " << at << " bound " << limit;
            }
        }
    }
}

// Key generation's and verification's inverse NTT with the passes after it, in every
// build, against the portable transform and passes one after the other.
TEST(MLDSAFused, KeyGenerationAndVerificationPassesMatchTheSeparateOnes)
{
    struct Build {
        const char* name;
        void (*power2round)(Poly&, Poly&, Poly&, const Poly&);
        void (*use_hint)(Poly&, Poly&, const Poly&);
    };
    std::vector<Build> builds{{"portable", portable::InvNTTPower2Round, portable::InvNTTUseHint},
                              {"selected", InvNTTPower2Round, InvNTTUseHint}};
    if (HasAvx2()) builds.push_back({"avx2", avx2::InvNTTPower2Round, avx2::InvNTTUseHint});
    std::mt19937 rng(1606);
    for (const Build& build : builds) {
        for (int round = 0; round < 32; ++round) {
            const Poly product = RandomPoly(rng, -(Q - 1), Q - 1);
            const Poly s2 = RandomPoly(rng, -ETA, ETA);
            const Poly hints = RandomPoly(rng, 0, 1);
            Poly inverted = product;
            portable::InvNTT(inverted);

            Poly t = product, t0, expected = inverted, expected0;
            build.power2round(t, t0, t, s2); // t1 in place, as key generation has it
            portable::AddPoly(expected, expected, s2);
            portable::FreezePoly(expected);
            portable::Power2Round(expected, expected0, expected);
            ASSERT_TRUE(Same(t, expected) && Same(t0, expected0)) << build.name;

            Poly w = product, w1;
            build.use_hint(w1, w, hints);
            Poly frozen = inverted, expected1;
            portable::FreezePoly(frozen);
            portable::UseHint(expected1, frozen, hints);
            ASSERT_TRUE(Same(w1, expected1)) << build.name;
        }
    }
}
