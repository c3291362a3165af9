#include <crypto/pq/mldsa/poly.h>
#include <crypto/pq/mldsa/sample.h>
#include <test/crypto/mldsa_paths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
    if (test::mldsa::Runs(CpuPath::AVX2)) builds.push_back({"avx2", avx2::FreezeHighBits, avx2::CenteredSumBelow, avx2::FrozenDifferenceLowBitsBelow});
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

namespace {
// A challenge times a small secret, as signing multiplies them: the NTT-domain
// product, and what it inverts to (small values, |x| < q).
void ChallengeTimesSecret(std::mt19937& rng, int32_t eta, Poly& product, Poly& inverted)
{
    unsigned char ctilde[CTILDE_BYTES];
    for (auto& byte : ctilde) byte = uint8_t(rng());
    Poly c, s = RandomPoly(rng, -eta, eta);
    SampleInBall(c, ctilde, false);
    portable::NTT(c);
    portable::NTT(s);
    portable::PointwiseMontgomery(product, c, s);
    inverted = product;
    portable::InvNTT(inverted);
}

/** Round r of 4 * N puts coefficient r / 4 on the bound (crossing it) or one inside,
 *  positive or negative: every index, each way. */
struct NearBound {
    int at;
    bool crosses;
    int32_t sign;
    explicit NearBound(int round) : at(round / 4), crosses(round % 2 == 0), sign(round % 4 < 2 ? 1 : -1) {}
    int32_t Value(int32_t bound) const { return sign * (crosses ? bound : bound - 1); }
};
} // namespace

// The inverse NTT and the pass after it in one: on every path, the same as the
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
                                  portable::InvNTTFrozenDifferenceLowBitsBelow}};
    for (CpuPath path : test::mldsa::SupportedPaths()) {
        builds.push_back({PathName(path), InvNTTFreezeHighBits, InvNTTCenteredSumBelow, InvNTTFrozenDifferenceLowBitsBelow});
    }
    std::mt19937 rng(2204);
    for (size_t b = 0; b < builds.size(); ++b) {
        const InvFused& build = builds[b];
        // Entry b > 0 is the selected functions on the b - 1th path.
        test::mldsa::ScopedPath scope(b == 0 ? CpuPath::PORTABLE : test::mldsa::SupportedPaths()[b - 1]);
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
            const NearBound near(round);
            const int at = near.at;
            const bool crosses = near.crosses;
            Poly product, cs;
            ChallengeTimesSecret(rng, ETA, product, cs);
            portable::CenterPoly(cs);

            const int32_t bound = GAMMA1 - BETA;
            Poly mask = RandomPoly(rng, -(bound - BETA - 1), bound - BETA - 1);
            const auto place = [&](int i, int32_t sum) { mask.c[i] = sum - cs.c[i]; };
            for (int k = 0; k < 3; ++k) place(int(rng() % N), (rng() % 2 ? 1 : -1) * (bound - 1));
            place(at, near.Value(bound));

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

        // Sums at the edges of the centered range, +-(q - 1) / 2 and one past: the
        // product is chosen to invert to the wanted values (x * 2^-32 transformed
        // inverts to x), whichever representative below q the transform gives.
        int64_t inverse_2_32 = 1;
        for (int64_t base = (int64_t(1) << 32) % Q, e = Q - 2; e; e >>= 1, base = base * base % Q) {
            if (e & 1) inverse_2_32 = inverse_2_32 * base % Q;
        }
        for (int round = 0; round < 8; ++round) {
            const Poly mask = RandomPoly(rng, -GAMMA1 + 1, GAMMA1);
            Poly product;
            for (int i = 0; i < N; ++i) {
                const int32_t edge = (i % 2 ? 1 : -1) * ((Q - 1) / 2) + int32_t(i / 2 % 3) - 1;
                product.c[i] = int32_t(((int64_t(edge) - mask.c[i]) % Q + Q) % Q * inverse_2_32 % Q);
            }
            portable::NTT(product);
            Poly inverted = product, b = product, z, expected;
            portable::InvNTT(inverted);
            const bool below = build.centered_sum_below(z, mask, b, Q);
            portable::AddPoly(expected, mask, inverted);
            portable::CenterPoly(expected);
            ASSERT_TRUE(Same(z, expected)) << build.name << " round " << round;
            ASSERT_TRUE(below) << build.name;
            for (int i = 0; i < N; ++i) ASSERT_LE(std::abs(z.c[i]), (Q - 1) / 2) << build.name << " " << i;
        }

        // w - c*s2 as signing makes it, the same way: the frozen w is chosen so that
        // the low bits of the difference are what the round needs, in (-bound, bound)
        // with high bits 1 to 14, and one coefficient, every index over the rounds,
        // on the bound or just inside it, with a few others just inside.
        for (int round = 0; round < 4 * N; ++round) {
            const NearBound near(round);
            const int at = near.at;
            const bool crosses = near.crosses;
            Poly product, cs2;
            ChallengeTimesSecret(rng, ETA, product, cs2);

            const int32_t bound = GAMMA2 - BETA;
            int32_t low[N];
            for (auto& l : low) l = int32_t(rng() % (2 * bound - 1)) - (bound - 1);
            for (int k = 0; k < 3; ++k) low[rng() % N] = (rng() % 2 ? 1 : -1) * (bound - 1);
            low[at] = near.Value(bound);
            Poly w;
            for (int i = 0; i < N; ++i) {
                const int32_t difference = int32_t(1 + rng() % 14) * 2 * GAMMA2 + low[i];
                w.c[i] = (difference + cs2.c[i] + Q) % Q;
            }

            for (int32_t limit : {bound, GAMMA2 + 1}) {
                Poly b = product, d, expected, hi, lo;
                const bool below = build.frozen_difference_low_bits_below(d, w, b, limit);
                portable::SubPoly(expected, w, cs2);
                portable::FreezePoly(expected);
                portable::DecomposePoly(hi, lo, expected);
                ASSERT_TRUE(Same(d, expected)) << build.name << " index " << at;
                ASSERT_EQ(0, std::memcmp(lo.c, low, sizeof(low))) << build.name << " index " << at;
                ASSERT_EQ(below, portable::NormBelow(lo, limit)) << build.name << " index " << at << " bound " << limit;
                ASSERT_EQ(below, limit != bound || !crosses) << build.name << " index " << at << " bound " << limit;
            }
        }
    }
}

// Key generation's and verification's inverse NTT with the passes after it, on every
// path, against the portable transform and passes one after the other.
TEST(MLDSAFused, KeyGenerationAndVerificationPassesMatchTheSeparateOnes)
{
    struct Build {
        const char* name;
        void (*power2round)(Poly&, Poly&, Poly&, const Poly&);
        void (*use_hint)(Poly&, Poly&, const Poly&);
    };
    std::vector<Build> builds{{"portable", portable::InvNTTPower2Round, portable::InvNTTUseHint}};
    for (CpuPath path : test::mldsa::SupportedPaths()) builds.push_back({PathName(path), InvNTTPower2Round, InvNTTUseHint});
    std::mt19937 rng(1606);
    for (size_t b = 0; b < builds.size(); ++b) {
        const Build& build = builds[b];
        test::mldsa::ScopedPath scope(b == 0 ? CpuPath::PORTABLE : test::mldsa::SupportedPaths()[b - 1]);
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

// Signing's last pass, the hints of c*t0, on every path against the portable
// transform and passes one after the other: r beside the edges of the high bits
// (and where they wrap below q - 1) or anywhere, and bounds on both sides of the
// norm. The count is added to what the caller holds.
TEST(MLDSAFused, HintPassMatchesTheSeparateOnes)
{
    const std::vector<CpuPath> paths = test::mldsa::SupportedPaths();
    std::mt19937 rng(3141);
    for (size_t p = 0; p <= paths.size(); ++p) {
        // Entry 0 is the portable build's own function, the others the selected one on each path.
        test::mldsa::ScopedPath scope(p == 0 ? CpuPath::PORTABLE : paths[p - 1]);
        const auto hint_below = p == 0 ? portable::InvNTTHintBelow : InvNTTHintBelow;
        const char* name = p == 0 ? "portable" : PathName(paths[p - 1]);
        for (int round = 0; round < 64; ++round) {
            Poly product, ct0;
            ChallengeTimesSecret(rng, 1 << (D - 1), product, ct0);
            portable::CenterPoly(ct0);
            Poly r;
            for (int i = 0; i < N; ++i) {
                const int32_t near = int32_t(rng() % 40001) - 20000;
                // Anywhere; beside an edge of the high bits; where they wrap; beside 0
                // and q - 1, where r + c*t0 leaves [0, q).
                int32_t v = int32_t(rng() % Q);
                if (i % 4 == 1) v = (2 * int32_t(rng() % 16) + 1) * GAMMA2 + near;
                if (i % 4 == 2) v = Q - 1 - GAMMA2 + near;
                if (i % 4 == 3) v = near;
                r.c[i] = (v % Q + Q) % Q;
            }
            int32_t largest = 0;
            for (int32_t x : ct0.c) largest = std::max(largest, std::abs(x));
            for (int32_t bound : {GAMMA2, largest, largest + 1}) {
                Poly b = product, h, sum, expected;
                int hints = 7;
                const bool below = hint_below(h, hints, r, b, bound);
                portable::AddPoly(sum, r, ct0);
                portable::FreezePoly(sum);
                const int expected_hints = 7 + portable::MakeHint(expected, sum, r);
                ASSERT_TRUE(Same(h, expected)) << name << " round " << round;
                ASSERT_EQ(hints, expected_hints) << name << " round " << round;
                ASSERT_EQ(below, portable::NormBelow(ct0, bound)) << name << " bound " << bound;
                ASSERT_EQ(below, bound != largest) << name << " bound " << bound;
            }
        }
        // Products that invert to the edges of the centered range, +-(q - 1) / 2 and
        // one past (x * 2^-32 transformed inverts to x), where centering decides.
        int64_t inverse_2_32 = 1;
        for (int64_t base = (int64_t(1) << 32) % Q, e = Q - 2; e; e >>= 1, base = base * base % Q) {
            if (e & 1) inverse_2_32 = inverse_2_32 * base % Q;
        }
        for (int round = 0; round < 8; ++round) {
            Poly product, r = RandomPoly(rng, 0, Q - 1);
            for (int i = 0; i < N; ++i) {
                const int32_t edge = (i % 2 ? 1 : -1) * ((Q - 1) / 2) + int32_t(i / 2 % 3) - 1;
                product.c[i] = int32_t((int64_t(edge) % Q + Q) % Q * inverse_2_32 % Q);
            }
            portable::NTT(product);
            for (int32_t bound : {GAMMA2, Q}) {
                Poly b = product, inverted = product, h, expected;
                int hints = 0;
                const bool below = hint_below(h, hints, r, b, bound);
                portable::InvNTT(inverted);
                portable::CenterPoly(inverted);
                const bool expected_below = portable::NormBelow(inverted, bound);
                portable::AddPoly(inverted, r, inverted);
                portable::FreezePoly(inverted);
                const int expected_hints = portable::MakeHint(expected, inverted, r);
                ASSERT_TRUE(Same(h, expected)) << name << " edges " << round;
                ASSERT_EQ(hints, expected_hints) << name << " edges " << round;
                ASSERT_EQ(below, expected_below) << name << " edges bound " << bound;
                ASSERT_EQ(below, bound == Q) << name << " edges bound " << bound;
            }
        }
    }
}
