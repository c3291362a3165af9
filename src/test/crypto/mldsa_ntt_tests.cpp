#include <crypto/pq/mldsa/ntt_impl.h>
#include <crypto/pq/mldsa/poly.h>
#include <test/crypto/mldsa_paths.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

using namespace pq::mldsa;

namespace {

struct Build {
    const char* name;
    void (*ntt)(Poly&);
    void (*invntt)(Poly&);
    void (*pointwise)(Poly&, const Poly&, const Poly&);
    void (*row)(Poly&, const PolyVecL&, const PolyVecL&, const Poly*, const Poly*);
};

std::vector<Build> Builds()
{
    std::vector<Build> builds{{"portable", portable::NTT, portable::InvNTT, portable::PointwiseMontgomery, portable::RowTimesVector}};
    if (test::mldsa::Runs(CpuPath::AVX2)) builds.push_back({"avx2", avx2::NTT, avx2::InvNTT, avx2::PointwiseMontgomery, avx2::RowTimesVector});
    return builds;
}

Poly RandomPoly(std::mt19937& rng)
{
    std::uniform_int_distribution<int32_t> coeff(-(Q - 1), Q - 1);
    Poly p;
    for (auto& c : p.c) c = coeff(rng);
    return p;
}

// The oracle: schoolbook multiplication in Z_q[X]/(X^256 + 1), in [0, q).
Poly Schoolbook(const Poly& a, const Poly& b)
{
    int64_t acc[N] = {};
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) {
            const int64_t p = int64_t(a.c[i]) * b.c[j] % Q;
            if (i + j < N) {
                acc[i + j] += p;
            } else {
                acc[i + j - N] -= p; // X^256 = -1
            }
        }
    }
    Poly r;
    for (int i = 0; i < N; ++i) r.c[i] = int32_t(((acc[i] % Q) + Q) % Q);
    return r;
}

// By reference: GCC notes every by-value pass of the 64-byte aligned type.
Poly Frozen(const Poly& a)
{
    Poly p = a;
    FreezePoly(p);
    return p;
}

} // namespace

TEST(MLDSANtt, ProductsMatchSchoolbookInEveryBuild)
{
    std::mt19937 rng(2024);
    for (const Build& build : Builds()) {
        for (int round = 0; round < 4; ++round) {
            const Poly a = RandomPoly(rng), b = RandomPoly(rng);
            Poly ah = a, bh = b, c;
            build.ntt(ah);
            build.ntt(bh);
            build.pointwise(c, ah, bh);
            build.invntt(c);
            for (int32_t x : c.c) ASSERT_LT(x < 0 ? -x : x, Q) << build.name;
            EXPECT_EQ(0, std::memcmp(Frozen(c).c, Schoolbook(a, b).c, sizeof(c.c))) << build.name;
        }
    }
}

TEST(MLDSANtt, RowTimesVectorIsASumOfProducts)
{
    std::mt19937 rng(7);
    for (const Build& build : Builds()) {
        PolyVecL a, b, ah, bh;
        for (int j = 0; j < L; ++j) {
            a[j] = RandomPoly(rng);
            b[j] = RandomPoly(rng);
            ah[j] = a[j];
            bh[j] = b[j];
            build.ntt(ah[j]);
            FreezePoly(ah[j]); // a row of A, as expanded
            build.ntt(bh[j]);
        }
        Poly s1 = RandomPoly(rng), s2 = RandomPoly(rng);
        Poly s1h = s1, s2h = s2;
        build.ntt(s1h);
        build.ntt(s2h);
        Poly r;
        build.row(r, ah, bh, &s1h, &s2h);
        build.invntt(r);
        Poly expected = Schoolbook(s1, s2);
        for (auto& x : expected.c) x = -x;
        for (int j = 0; j < L; ++j) {
            const Poly p = Schoolbook(a[j], b[j]);
            for (int i = 0; i < N; ++i) expected.c[i] += p.c[i];
        }
        FreezePoly(expected);
        EXPECT_EQ(0, std::memcmp(Frozen(r).c, expected.c, sizeof(r.c))) << build.name;
    }
}

TEST(MLDSANtt, BuildsAgreeBitForBit)
{
    SKIP_UNLESS_PATH_RUNS(CpuPath::AVX2);
    std::mt19937 rng(99);
    for (int round = 0; round < 8; ++round) {
        Poly a = RandomPoly(rng), b = a;
        portable::NTT(a);
        avx2::NTT(b);
        EXPECT_EQ(0, std::memcmp(a.c, b.c, sizeof(a.c)));
        a = RandomPoly(rng);
        b = a;
        portable::InvNTT(a);
        avx2::InvNTT(b);
        EXPECT_EQ(0, std::memcmp(a.c, b.c, sizeof(a.c)));
    }
}

// The product of two polynomials in every build, at the ends of its input range
// (|a|, |b| < 9q) and around zero, in place or not: each coefficient equal to the
// portable build's. The inputs end where their allocations end, so a build that
// read past them is caught by the address sanitizer.
TEST(MLDSANtt, PointwiseProductsAgreeBitForBit)
{
    std::mt19937 rng(65);
    const int32_t top = 9 * Q - 1;
    const auto pick = [&](int n, int i) {
        const int32_t choices[6] = {top, -top, i % 2 ? top : -top, i % 3 - 1, i == N - 1 ? top : 1,
                                    int32_t(rng() % (2 * uint32_t(top) + 1)) - top};
        return choices[n];
    };
    for (const Build& build : Builds()) {
        for (int na = 0; na < 6; ++na) {
            for (int nb = 0; nb < 6; ++nb) {
                const auto a = std::make_unique<Poly>(), b = std::make_unique<Poly>();
                for (int i = 0; i < N; ++i) {
                    a->c[i] = pick(na, i);
                    b->c[i] = pick(nb, i);
                }
                Poly expected, r;
                portable::PointwiseMontgomery(expected, *a, *b);
                build.pointwise(r, *a, *b);
                EXPECT_EQ(0, std::memcmp(r.c, expected.c, sizeof(r.c))) << build.name << " " << na << " " << nb;
                for (int i = 0; i < N; ++i) {
                    const int64_t product = int64_t(a->c[i]) * b->c[i] % Q;
                    ASSERT_LT(r.c[i] < 0 ? -r.c[i] : r.c[i], Q) << build.name << " at " << i;
                    ASSERT_EQ(((int64_t(r.c[i]) << 32) - product) % Q, 0) << build.name << " at " << i;
                }
                const Poly a_before = *a;
                build.pointwise(*a, *a, *b);
                EXPECT_EQ(0, std::memcmp(a->c, expected.c, sizeof(r.c))) << build.name << " in place " << na << " " << nb;
                build.pointwise(*b, a_before, *b);
                EXPECT_EQ(0, std::memcmp(b->c, expected.c, sizeof(r.c))) << build.name << " in place " << na << " " << nb;
            }
        }
    }
}

// The inverse at the ends of its input range, where its sums grow most: the output
// stays below 3q/4 and the forward transform takes it back to the input times 2^32.
TEST(MLDSANtt, InverseAtTheExtremesIsUndoneByTheForward)
{
    std::mt19937 rng(1753);
    for (const Build& build : Builds()) {
        for (int n = 0; n < 6; ++n) {
            Poly b;
            for (int i = 0; i < N; ++i) {
                const int32_t choices[6] = {Q - 1, -(Q - 1), i % 2 ? Q - 1 : -(Q - 1), i < N / 2 ? Q - 1 : -(Q - 1), 0,
                                            int32_t(rng() % (2 * Q - 1)) - (Q - 1)};
                b.c[i] = choices[n];
            }
            Poly r = b;
            build.invntt(r);
            for (int32_t x : r.c) ASSERT_LT(x < 0 ? -x : x, 3 * Q / 4) << build.name << " case " << n;
            build.ntt(r);
            for (int i = 0; i < N; ++i) {
                const int64_t expected = ((int64_t(b.c[i]) % Q + Q) % Q << 32) % Q;
                ASSERT_EQ(((int64_t(r.c[i]) % Q) + Q) % Q, expected) << build.name << " case " << n << " at " << i;
            }
        }
    }
}

// Shoup's multiplication of the inverse by every zeta, at the ends of the range it is
// given (its sums reach 256 q in magnitude) and around zero: the result is a * zeta
// mod q within the bounds its header states, which a companion one off makes fail.
TEST(MLDSANtt, ShoupProductsStayWithinTheirBounds)
{
    std::mt19937 rng(8380417);
    std::vector<int32_t> inputs{0, 1, -1, Q - 1, -(Q - 1), Q, -Q, 2 * Q - 1, -(2 * Q - 1), 128 * Q, -128 * Q, 256 * Q - 1,
                                -(256 * Q - 1), INT32_MAX, INT32_MIN + 1};
    for (int i = 0; i < 64; ++i) inputs.push_back(int32_t(rng()));
    for (int m = 0; m < N; ++m) {
        const int32_t zeta = ZETAS_PLAIN[m];
        // The companion is floor(zeta * 2^32 / q): zeta * 2^32 - companion * q in [0, q).
        const int64_t rest = int64_t(zeta) * (int64_t(1) << 32) - int64_t(ZETAS_SHOUP[m]) * Q;
        ASSERT_TRUE(rest >= 0 && rest < Q) << m;
        for (int32_t a : inputs) {
            const int64_t r = ShoupMultiply(a, zeta, ZETAS_SHOUP[m]);
            ASSERT_EQ(((r - int64_t(a) * zeta) % Q + Q) % Q, 0) << m << " " << a;
            // Within (-q |a| / 2^32, q + q |a| / 2^32).
            const int64_t slack = (int64_t(Q) * (a < 0 ? -int64_t(a) : int64_t(a)) >> 32) + 1;
            ASSERT_GT(r, -slack) << m << " " << a;
            ASSERT_LT(r, Q + slack) << m << " " << a;
        }
    }
}
