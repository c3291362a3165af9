#ifndef ZELNO_CRYPTO_PQ_MLDSA_POLY_H
#define ZELNO_CRYPTO_PQ_MLDSA_POLY_H

#include <crypto/pq/mldsa/params.h>

#include <array>
#include <cstdint>

// Arithmetic in Z_q[X]/(X^256 + 1) for ML-DSA, and the rounding functions of
// FIPS 204 (Power2Round, Decompose, MakeHint, UseHint). Everything that may see
// secret values runs in constant time: no branch or memory index depends on a
// coefficient.
namespace pq::mldsa {

/** Aligned to a cache line: no vector load of a build's registers straddles two. */
struct alignas(64) Poly {
    int32_t c[N];
};
using PolyVecL = std::array<Poly, L>;
using PolyVecK = std::array<Poly, K>;
using Matrix = std::array<PolyVecL, K>; //!< A in the NTT domain, row by row

// The inline helpers have internal linkage: the AVX2 build includes this header,
// and no caller may be handed a copy of them compiled with its instructions.
namespace {

/** The representative of a mod q in [0, q), for any int32 a below 2^31 - 2^22. */
inline int32_t Freeze(int32_t a)
{
    a -= ((a + (1 << 22)) >> 23) * Q; // now |a| <= 6283008
    return a + ((a >> 31) & Q);
}

/** The representative of a mod q in (-(q-1)/2, (q-1)/2] (the "mod+-" of FIPS 204). */
inline int32_t Centered(int32_t a)
{
    a = Freeze(a);
    return a - (((((Q - 1) / 2) - a) >> 31) & Q);
}

/** Decompose (FIPS 204 Algorithm 36) of r in [0, q): r = r1 * 2*gamma2 + r0. */
inline void Decompose(int32_t& r1, int32_t& r0, int32_t r)
{
    int32_t hi = int32_t(uint32_t(r) / uint32_t(2 * GAMMA2));
    int32_t lo = r - hi * 2 * GAMMA2;
    const int32_t up = (GAMMA2 - lo) >> 31; // -1 when lo > gamma2
    hi -= up;
    lo -= up & (2 * GAMMA2);
    const int32_t wrap = (15 - hi) >> 31; // -1 when r - r0 = q - 1
    r1 = hi & ~wrap;
    r0 = lo + wrap;
}

} // namespace

/** Forward NTT in place. Input coefficients |a| < q; output |a| < 9q, in bit-reversed order. */
void NTT(Poly& a);
/** Inverse NTT in place, times 2^32: undoes NTT after a Montgomery product.
 *  Input |a| < q; output |a| < 3q/4. */
void InvNTT(Poly& a);
/** r = a * b * 2^-32 coefficient-wise (NTT domain); |a|,|b| < 9q; output |r| < q. */
void PointwiseMontgomery(Poly& r, const Poly& a, const Poly& b);
/** r = sum_j a[j] * b[j] * 2^-32 coefficient-wise: one row of A (|a| < q) times a
 *  vector (|b| < 9q), minus sub1 * sub2 * 2^-32 when sub is given (|sub| < 9q);
 *  output |r| < q. */
void RowTimesVector(Poly& r, const PolyVecL& a, const PolyVecL& b, const Poly* sub1 = nullptr, const Poly* sub2 = nullptr);

/** r = a + b and r = a - b coefficient-wise (int32 arithmetic; r may alias a or b). */
void AddPoly(Poly& r, const Poly& a, const Poly& b);
void SubPoly(Poly& r, const Poly& a, const Poly& b);
/** Multiplies every coefficient by 2^D (t1 * 2^d of verification; |a| < 2^18). */
void ShiftLeftD(Poly& a);

/** Applies Freeze to every coefficient. */
void FreezePoly(Poly& a);
/** Applies Centered to every coefficient. */
void CenterPoly(Poly& a);

/** Power2Round on a frozen polynomial: t1 = the top bits, t0 = the low D bits in (-2^12, 2^12].
 *  t1 may be t. */
void Power2Round(Poly& t1, Poly& t0, const Poly& t);

/** Infinity norm of a centered polynomial is below bound (constant time). */
bool NormBelow(const Poly& a, int32_t bound);

/** HighBits of every coefficient of a frozen polynomial. */
void HighBits(Poly& r1, const Poly& r);
/** Writes HighBits and LowBits of every coefficient of a frozen polynomial. */
void DecomposePoly(Poly& r1, Poly& r0, const Poly& r);

/** Signing's passes over a freshly inverted polynomial, each one pass for the
 *  functions above it stands for: r = Freeze(r) with r1 = HighBits(r); r = Centered(a + b),
 *  true when its norm is below bound; r = Freeze(a - b), true when the norm of
 *  LowBits(r) is below bound. */
void FreezeHighBits(Poly& r, Poly& r1);
bool CenteredSumBelow(Poly& r, const Poly& a, const Poly& b, int32_t bound);
bool FrozenDifferenceLowBitsBelow(Poly& r, const Poly& a, const Poly& b, int32_t bound);
/** The same three after InvNTT: of r in place, or of b into r, with b left holding
 *  unspecified values (the AVX2 build runs them in the transform's last pass; the
 *  centered sum there takes |a| < q / 2, as a mask is); and
 *  so key generation's and verification's passes after theirs: InvNTT(a), plus s,
 *  frozen, Power2Round into t1 and t0; InvNTT(a) frozen, UseHint with h into r1. t1
 *  and r1 may be a. */
void InvNTTPower2Round(Poly& t1, Poly& t0, Poly& a, const Poly& s);
void InvNTTUseHint(Poly& r1, Poly& a, const Poly& h);
void InvNTTFreezeHighBits(Poly& r, Poly& r1);
bool InvNTTCenteredSumBelow(Poly& r, const Poly& a, Poly& b, int32_t bound);
bool InvNTTFrozenDifferenceLowBitsBelow(Poly& r, const Poly& a, Poly& b, int32_t bound);
/** Signing's last pass, after InvNTT of b (c*t0): b is centered, and true returned
 *  when its norm is below bound; h = MakeHint(h, Freeze(r + b), r) for a frozen r, its
 *  ones added to hints. b is left holding unspecified values. */
bool InvNTTHintBelow(Poly& h, int& hints, const Poly& r, Poly& b, int32_t bound);

/** h = 1 where HighBits(r) != HighBits(s) (both frozen); returns the number of ones.
 *  This is MakeHint(s - r, r) of FIPS 204 with s = r + z. */
int MakeHint(Poly& h, const Poly& r, const Poly& s);
/** UseHint (FIPS 204 Algorithm 40) on a frozen polynomial and hints of 0 and 1;
 *  public data only. r1 may be r. */
void UseHint(Poly& r1, const Poly& r, const Poly& h);

// Each function above comes in two builds, portable and for processors with AVX2
// (callable only when HasAvx2()), which give the same results for every input
// (tests compare them); the NTT and the NTT-domain products come in a third, for
// processors that also have AVX-512F and VL (callable only when HasAvx512()). The
// functions above run the path of cpu_path.h, so the choice shows only in the speed.
bool HasAvx2();
bool HasAvx512();

#define MLDSA_DECLARE_BUILD                                                                              \
    void NTT(Poly& a);                                                                                   \
    void InvNTT(Poly& a);                                                                                \
    void PointwiseMontgomery(Poly& r, const Poly& a, const Poly& b);                                     \
    void RowTimesVector(Poly& r, const PolyVecL& a, const PolyVecL& b, const Poly* sub1, const Poly* sub2); \
    void AddPoly(Poly& r, const Poly& a, const Poly& b);                                                 \
    void SubPoly(Poly& r, const Poly& a, const Poly& b);                                                 \
    void ShiftLeftD(Poly& a);                                                                            \
    void FreezePoly(Poly& a);                                                                            \
    void CenterPoly(Poly& a);                                                                            \
    void Power2Round(Poly& t1, Poly& t0, const Poly& t);                                                 \
    bool NormBelow(const Poly& a, int32_t bound);                                                        \
    void HighBits(Poly& r1, const Poly& r);                                                              \
    void DecomposePoly(Poly& r1, Poly& r0, const Poly& r);                                               \
    void FreezeHighBits(Poly& r, Poly& r1);                                                              \
    bool CenteredSumBelow(Poly& r, const Poly& a, const Poly& b, int32_t bound);                         \
    bool FrozenDifferenceLowBitsBelow(Poly& r, const Poly& a, const Poly& b, int32_t bound);             \
    void InvNTTPower2Round(Poly& t1, Poly& t0, Poly& a, const Poly& s);                                  \
    void InvNTTUseHint(Poly& r1, Poly& a, const Poly& h);                                                \
    void InvNTTFreezeHighBits(Poly& r, Poly& r1);                                                        \
    bool InvNTTCenteredSumBelow(Poly& r, const Poly& a, Poly& b, int32_t bound);                         \
    bool InvNTTFrozenDifferenceLowBitsBelow(Poly& r, const Poly& a, Poly& b, int32_t bound);             \
    bool InvNTTHintBelow(Poly& h, int& hints, const Poly& r, Poly& b, int32_t bound);                    \
    int MakeHint(Poly& h, const Poly& r, const Poly& s);                                                 \
    void UseHint(Poly& r1, const Poly& r, const Poly& h);
namespace portable {
MLDSA_DECLARE_BUILD
} // namespace portable
namespace avx2 {
MLDSA_DECLARE_BUILD
} // namespace avx2
#undef MLDSA_DECLARE_BUILD
namespace avx512 {
void NTT(Poly& a);
void InvNTT(Poly& a);
void PointwiseMontgomery(Poly& r, const Poly& a, const Poly& b);
void RowTimesVector(Poly& r, const PolyVecL& a, const PolyVecL& b, const Poly* sub1, const Poly* sub2);
} // namespace avx512

} // namespace pq::mldsa

#endif // ZELNO_CRYPTO_PQ_MLDSA_POLY_H
