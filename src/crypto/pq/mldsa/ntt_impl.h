#ifndef ZELNO_CRYPTO_PQ_MLDSA_NTT_IMPL_H
#define ZELNO_CRYPTO_PQ_MLDSA_NTT_IMPL_H

#include <crypto/pq/mldsa/poly.h>

#include <algorithm>
#include <array>
#include <cstdint>

// The number-theoretic transform and the NTT-domain products of ML-DSA, written
// once over a lane type and compiled into a portable build (poly.cpp, one
// coefficient per lane) and an AVX2 build (poly_avx2.cpp, eight). Everything here
// has internal linkage: each build gets its own copy, and no caller elsewhere can
// be handed one compiled with wider instructions. Internal to the ML-DSA arithmetic.

#define MLDSA_INLINE inline __attribute__((always_inline))

namespace pq::mldsa {
namespace {

constexpr uint32_t QINV = 58728449; // q^-1 mod 2^32
static_assert(uint32_t(Q) * QINV == 1);

MLDSA_INLINE int32_t MulHi(int32_t a, int32_t b) { return int32_t((int64_t(a) * b) >> 32); }

/** A representative of a * b * 2^-32 mod q in (-q, q), for |a * b| < 2^31 * q, given
 *  bqinv = b * q^-1 mod 2^32. Montgomery reduction in 32-bit halves: the low words of
 *  a * b and t * q agree, so the difference of the high words is exact. */
MLDSA_INLINE int32_t MontgomeryMul(int32_t a, int32_t b, int32_t bqinv)
{
    const int32_t t = int32_t(uint32_t(a) * uint32_t(bqinv));
    return MulHi(a, b) - MulHi(t, Q);
}

MLDSA_INLINE int32_t MontgomeryMul(int32_t a, int32_t b) { return MontgomeryMul(a, b, int32_t(uint32_t(b) * QINV)); }

/** A representative of a * b mod q in (-q/2, 3q/2), for |a| < 2^31, given bshoup =
 *  floor(b * 2^32 / q) for a centered b (Shoup's multiplication): the quotient
 *  estimate floor(a * bshoup / 2^32) is at most one below a * b / q, rounded either
 *  way, so that r = a * b - quotient * q, exact in 32-bit arithmetic, is in
 *  (-q |a| / 2^32, q + q |a| / 2^32). Four multiplies a lane where MontgomeryMul
 *  takes five; the inverse NTT's levels before the last use it. */
MLDSA_INLINE int32_t ShoupMultiply(int32_t a, int32_t b, int32_t bshoup)
{
    const int32_t quotient = MulHi(a, bshoup);
    return int32_t(uint32_t(a) * uint32_t(b) - uint32_t(quotient) * uint32_t(Q));
}

/** A representative of a mod q with |r| <= 6283008, for |a| < 2^31 - 2^22. */
MLDSA_INLINE int32_t Reduce32(int32_t a) { return a - ((a + (1 << 22)) >> 23) * Q; }

constexpr int64_t PowMod(int64_t b, int64_t e)
{
    int64_t r = 1;
    b %= Q;
    for (; e; e >>= 1, b = b * b % Q) {
        if (e & 1) r = r * b % Q;
    }
    return r;
}

// zetas[m] = zeta^BitRev8(m) with zeta = 1753, the 512th root of unity of FIPS 204,
// times 2^32 (Montgomery form) and centered, so one Montgomery reduction applies it.
constexpr std::array<int32_t, N> MakeZetas()
{
    std::array<int32_t, N> z{};
    for (int m = 0; m < N; ++m) {
        int rev = 0;
        for (int b = 0; b < 8; ++b) rev |= ((m >> b) & 1) << (7 - b);
        const int64_t v = PowMod(1753, rev) * PowMod(2, 32) % Q;
        z[m] = int32_t(v > Q / 2 ? v - Q : v);
    }
    return z;
}
constexpr std::array<int32_t, N> ZETAS = MakeZetas();
constexpr std::array<int32_t, N> MakeZetasQinv()
{
    std::array<int32_t, N> z{};
    for (int m = 0; m < N; ++m) z[m] = int32_t(uint32_t(ZETAS[m]) * QINV);
    return z;
}
constexpr std::array<int32_t, N> ZETAS_QINV = MakeZetasQinv();
static_assert(PowMod(1753, 256) == Q - 1, "1753 must be a primitive 512th root of unity");

// The same zetas without the Montgomery factor, centered, and their companions
// floor(zeta * 2^32 / q) for ShoupMultiply.
constexpr std::array<int32_t, N> MakePlainZetas()
{
    std::array<int32_t, N> z{};
    for (int m = 0; m < N; ++m) {
        const int64_t v = (int64_t(ZETAS[m]) + Q) % Q * PowMod(PowMod(2, 32), Q - 2) % Q;
        z[m] = int32_t(v > Q / 2 ? v - Q : v);
    }
    return z;
}
constexpr std::array<int32_t, N> ZETAS_PLAIN = MakePlainZetas();
constexpr int32_t ShoupOf(int32_t b)
{
    const int64_t v = int64_t(b) * (int64_t(1) << 32);
    const int64_t quotient = v / Q; // rounded towards zero
    return int32_t(quotient * Q > v ? quotient - 1 : quotient);
}
constexpr std::array<int32_t, N> MakeZetasShoup()
{
    std::array<int32_t, N> z{};
    for (int m = 0; m < N; ++m) z[m] = ShoupOf(ZETAS_PLAIN[m]);
    return z;
}
constexpr std::array<int32_t, N> ZETAS_SHOUP = MakeZetasShoup();
static_assert(ZETAS_PLAIN[1] == int32_t(PowMod(1753, 128) > Q / 2 ? PowMod(1753, 128) - Q : PowMod(1753, 128)));

// 256^-1, times 2^32 twice: once for the Montgomery reduction that applies it and
// once to cancel the 2^-32 of the pointwise Montgomery product before it.
constexpr int32_t INV_NTT_SCALE = int32_t(PowMod(256, Q - 2) * PowMod(2, 64) % Q);
/** zetas[1] times the scale, times 2^-32, centered: one Montgomery product by it is
 *  the two by zetas[1] and by INV_NTT_SCALE, mod q. */
constexpr int32_t MakeZeta1Scaled()
{
    const int64_t v = (ZETAS[1] + Q) % Q * INV_NTT_SCALE % Q * PowMod(PowMod(2, 32), Q - 2) % Q;
    return int32_t(v > Q / 2 ? v - Q : v);
}
constexpr int32_t ZETA1_SCALED = MakeZeta1Scaled();

/** Lanes of one coefficient each: the portable build. A build for wider registers
 *  supplies the same members over W coefficients at a time. */
struct ScalarLanes {
    using T = int32_t;
    static constexpr int W = 1;
    static MLDSA_INLINE T Load(const int32_t* p) { return *p; }
    static MLDSA_INLINE void Store(int32_t* p, T v) { *p = v; }
    static MLDSA_INLINE T Set(int32_t x) { return x; }
    static MLDSA_INLINE T Add(T a, T b) { return a + b; }
    static MLDSA_INLINE T Sub(T a, T b) { return a - b; }
    static MLDSA_INLINE T MontMul(T a, T b, T bqinv) { return MontgomeryMul(a, b, bqinv); }
    static MLDSA_INLINE T MontMul(T a, T b) { return MontgomeryMul(a, b); }
    static MLDSA_INLINE T ShoupMul(T a, T b, T bshoup) { return ShoupMultiply(a, b, bshoup); }
    static MLDSA_INLINE T Reduce(T a) { return Reduce32(a); }
    /** Exact 64-bit products, summed before one Montgomery reduction. */
    using Wide = int64_t;
    static MLDSA_INLINE Wide MulWide(T a, T b) { return int64_t(a) * b; }
    static MLDSA_INLINE Wide AddWide(Wide x, Wide y) { return x + y; }
    static MLDSA_INLINE Wide SubWide(Wide x, Wide y) { return x - y; }
    /** x * 2^-32 mod q, in (-q, q) for |x| < 2^31 * q: as MontgomeryMul, with t from
     *  the low word of x. */
    static MLDSA_INLINE T MontReduce(Wide x)
    {
        const int32_t t = int32_t(uint32_t(x) * QINV);
        return int32_t((x - int64_t(t) * Q) >> 32);
    }
};

template <typename V, int LEN>
MLDSA_INLINE void NttLevel(int32_t* a)
{
    if constexpr (LEN < V::W) {
        NttLevel<ScalarLanes, LEN>(a);
    } else {
        constexpr int FIRST = N / (2 * LEN); // index of this level's first zeta
        for (int g = 0; g < N / (2 * LEN); ++g) {
            const auto zeta = V::Set(ZETAS[FIRST + g]), zqinv = V::Set(ZETAS_QINV[FIRST + g]);
            int32_t* lo = a + 2 * LEN * g;
            int32_t* hi = lo + LEN;
            for (int j = 0; j < LEN; j += V::W) {
                const auto t = V::MontMul(V::Load(hi + j), zeta, zqinv);
                const auto x = V::Load(lo + j);
                V::Store(hi + j, V::Sub(x, t));
                V::Store(lo + j, V::Add(x, t));
            }
        }
    }
}

template <typename V, int LEN>
MLDSA_INLINE void InvNttLevel(int32_t* a)
{
    if constexpr (LEN < V::W) {
        InvNttLevel<ScalarLanes, LEN>(a);
    } else {
        constexpr int FIRST = N / LEN - 1; // the zetas of the forward level, last first
        for (int g = 0; g < N / (2 * LEN); ++g) {
            // Multiplying by -zeta: the difference is taken the other way round.
            const auto zeta = V::Set(ZETAS_PLAIN[FIRST - g]), zshoup = V::Set(ZETAS_SHOUP[FIRST - g]);
            int32_t* lo = a + 2 * LEN * g;
            int32_t* hi = lo + LEN;
            for (int j = 0; j < LEN; j += V::W) {
                const auto x = V::Load(lo + j), y = V::Load(hi + j);
                V::Store(lo + j, V::Add(x, y));
                V::Store(hi + j, V::ShoupMul(V::Sub(y, x), zeta, zshoup));
            }
        }
    }
}

/** Forward NTT in place. Input |a| < q; output |a| < 9q, in bit-reversed order. */
template <typename V>
MLDSA_INLINE void NttImpl(int32_t* a)
{
    if constexpr (requires { V::NttPasses(a); }) {
        V::NttPasses(a); // the same butterflies, several levels per pass over memory
        return;
    }
    NttLevel<V, 128>(a); NttLevel<V, 64>(a); NttLevel<V, 32>(a); NttLevel<V, 16>(a);
    if constexpr (requires { V::NttLevels8To1(a); }) {
        V::NttLevels8To1(a); // the same butterflies, with the lanes shuffled in registers
    } else {
        NttLevel<V, 8>(a); NttLevel<V, 4>(a); NttLevel<V, 2>(a); NttLevel<V, 1>(a);
    }
}

/** Inverse NTT in place, times 2^32. Input |a| < q; output |a| < 3q/4. The levels
 *  before the last multiply by ShoupMultiply, whose results stay below 3q/2 in
 *  magnitude for what they get here: after level 2^k every value is below 2^(k+1) q
 *  (a sum of two below 2^k q, or a product), so the last level's sums stay below
 *  256 q < 2^31, and its Montgomery products by the scale and by ZETA1_SCALED below
 *  256 q |factor| / 2^32 + q / 2 + 2 < 3q/4. */
constexpr int64_t Magnitude(int64_t x) { return x < 0 ? -x : x; }
static_assert(256 * int64_t(Q) * std::max(Magnitude(INV_NTT_SCALE), Magnitude(ZETA1_SCALED)) <
                  (int64_t(1) << 32) * (Q / 4 - 2),
              "the inverse's last products must stay below 3q/4");
template <typename V>
MLDSA_INLINE void InvNttImpl(int32_t* a)
{
    if constexpr (requires { V::InvNttPasses(a); }) {
        V::InvNttPasses(a);
        return;
    }
    if constexpr (requires { V::InvNttLevels1To8(a); }) {
        V::InvNttLevels1To8(a);
    } else {
        InvNttLevel<V, 1>(a); InvNttLevel<V, 2>(a); InvNttLevel<V, 4>(a); InvNttLevel<V, 8>(a);
    }
    InvNttLevel<V, 16>(a); InvNttLevel<V, 32>(a); InvNttLevel<V, 64>(a);
    // The last level and the scaling in one pass, the difference's zeta and scale
    // as one factor.
    const auto scale = V::Set(INV_NTT_SCALE), scale_qinv = V::Set(int32_t(uint32_t(INV_NTT_SCALE) * QINV));
    const auto zeta = V::Set(ZETA1_SCALED), zqinv = V::Set(int32_t(uint32_t(ZETA1_SCALED) * QINV));
    for (int j = 0; j < N / 2; j += V::W) {
        const auto x = V::Load(a + j), y = V::Load(a + N / 2 + j);
        V::Store(a + j, V::MontMul(V::Add(x, y), scale, scale_qinv));
        V::Store(a + N / 2 + j, V::MontMul(V::Sub(y, x), zeta, zqinv));
    }
}

template <typename V>
MLDSA_INLINE void PointwiseImpl(int32_t* r, const int32_t* a, const int32_t* b)
{
    // The exact product reduced: MontgomeryMul's result, without b * q^-1 first. A
    // build may widen a product reduced alone otherwise than the sums of a row.
    const auto wide = [](auto x, auto y) __attribute__((always_inline)) {
        if constexpr (requires { V::MulWideAlone(x, y); }) {
            return V::MulWideAlone(x, y);
        } else {
            return V::MulWide(x, y);
        }
    };
    int i = 0;
    if constexpr (requires { V::MulWideAt(a, b); }) {
        // Every register but the last, which would read past the arrays.
#pragma GCC unroll 8
        for (; i < N - V::W; i += V::W) V::Store(r + i, V::MontReduce(V::MulWideAt(a + i, b + i)));
    }
#pragma GCC unroll 8
    for (; i < N; i += V::W) V::Store(r + i, V::MontReduce(wide(V::Load(a + i), V::Load(b + i))));
}

/** r = sum_j a[j] * b[j] (minus s1 * s2 when SUB), times 2^-32, for |a| < q and
 *  |b|, |s1|, |s2| < 9q: the exact products summed in 64 bits, then one Montgomery
 *  reduction; the sum is below (5 * 9 + 81) q^2 < 2^31 q / 2, so |r| < 3q / 4. */
template <typename V, bool SUB>
MLDSA_INLINE void RowTimesVectorImpl(int32_t* r, const PolyVecL& a, const PolyVecL& b, const int32_t* s1, const int32_t* s2)
{
#pragma GCC unroll 2
    for (int i = 0; i < N; i += V::W) {
        auto acc = V::MulWide(V::Load(a[0].c + i), V::Load(b[0].c + i));
#pragma GCC unroll 8
        for (int j = 1; j < L; ++j) acc = V::AddWide(acc, V::MulWide(V::Load(a[j].c + i), V::Load(b[j].c + i)));
        if constexpr (SUB) acc = V::SubWide(acc, V::MulWide(V::Load(s1 + i), V::Load(s2 + i)));
        V::Store(r + i, V::MontReduce(acc));
    }
}

/** The entry points of one build over lanes V, in namespace NS. */
#define MLDSA_DEFINE_NTT_BUILD(NS, V)                                                                    \
    namespace NS {                                                                                       \
    void NTT(Poly& a) { NttImpl<V>(a.c); }                                                               \
    void InvNTT(Poly& a) { InvNttImpl<V>(a.c); }                                                         \
    void PointwiseMontgomery(Poly& r, const Poly& a, const Poly& b) { PointwiseImpl<V>(r.c, a.c, b.c); } \
    void RowTimesVector(Poly& r, const PolyVecL& a, const PolyVecL& b, const Poly* sub1, const Poly* sub2) \
    {                                                                                                    \
        if (sub1) {                                                                                      \
            RowTimesVectorImpl<V, true>(r.c, a, b, sub1->c, sub2->c);                                    \
        } else {                                                                                         \
            RowTimesVectorImpl<V, false>(r.c, a, b, nullptr, nullptr);                                   \
        }                                                                                                \
    }                                                                                                    \
    }

} // namespace
} // namespace pq::mldsa

#endif // ZELNO_CRYPTO_PQ_MLDSA_NTT_IMPL_H
