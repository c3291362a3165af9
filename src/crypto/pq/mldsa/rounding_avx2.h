#ifndef ZELNO_CRYPTO_PQ_MLDSA_ROUNDING_AVX2_H
#define ZELNO_CRYPTO_PQ_MLDSA_ROUNDING_AVX2_H

// The coefficient-wise steps of the AVX2 arithmetic on one register of eight
// coefficients, shared by the passes of rounding_avx2.cpp and the inverse NTT that
// ends in them (poly_avx2.cpp). Internal linkage; only for files built with AVX2.

#include <crypto/pq/mldsa/poly.h>

#include <immintrin.h>

#ifndef MLDSA_INLINE
#define MLDSA_INLINE inline __attribute__((always_inline))
#endif

namespace pq::mldsa {
namespace {

using V = __m256i;

MLDSA_INLINE V Load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
MLDSA_INLINE void Store(int32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
MLDSA_INLINE V Set(int32_t x) { return _mm256_set1_epi32(x); }

/** x * c lane by lane in one multiply: the constant hidden from the compiler, which
 *  would otherwise make the product of shifts and sums, more instructions than the
 *  multiply where these passes are short of execution units rather than of time. */
MLDSA_INLINE V MulBy(V x, int32_t c)
{
    V k = Set(c);
    asm("" : "+x"(k));
    return _mm256_mullo_epi32(x, k);
}

/** Freeze of poly.h, lane by lane. */
MLDSA_INLINE V FreezeV(V a)
{
    const V t = _mm256_srai_epi32(_mm256_add_epi32(a, Set(1 << 22)), 23);
    a = _mm256_sub_epi32(a, MulBy(t, Q));
    return _mm256_add_epi32(a, _mm256_and_si256(_mm256_srai_epi32(a, 31), Set(Q)));
}

/** Centered of poly.h, lane by lane. */
MLDSA_INLINE V CenteredV(V a)
{
    const V f = FreezeV(a);
    const V high = _mm256_srai_epi32(_mm256_sub_epi32(Set((Q - 1) / 2), f), 31);
    return _mm256_sub_epi32(f, _mm256_and_si256(high, Set(Q)));
}

/** Centered for |a| < 3q / 2, lane by lane: q taken from the lanes above (q - 1) / 2
 *  and added to those below -(q - 1) / 2. */
MLDSA_INLINE V CenteredNearV(V a)
{
    a = _mm256_sub_epi32(a, _mm256_and_si256(_mm256_cmpgt_epi32(a, Set((Q - 1) / 2)), Set(Q)));
    return _mm256_add_epi32(a, _mm256_and_si256(_mm256_cmpgt_epi32(Set(-(Q - 1) / 2), a), Set(Q)));
}

/** The largest |x| of each lane so far, with acc, unsigned (|-2^31| is 2^31): one
 *  instruction an accumulation besides the absolute value. */
MLDSA_INLINE V MaxMagnitudeV(V acc, V x) { return _mm256_max_epu32(acc, _mm256_abs_epi32(x)); }

/** Whether every lane of a MaxMagnitudeV accumulation (from zero) is below bound > 0. */
MLDSA_INLINE bool AllBelow(V acc, int32_t bound)
{
    const V limit = Set(bound - 1);
    return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_max_epu32(acc, limit), limit))) == 0xFF;
}

/** The sum of the eight lanes. */
MLDSA_INLINE int SumLanes(V v)
{
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return _mm_cvtsi128_si32(sum);
}

/** floor((r + gamma2 - 1) / (2 gamma2)) for r in [0, q), lane by lane: HighBits of
 *  poly.h before 16 (r - r0 = q - 1) wraps to 0. The quotient x / (2 gamma2) for
 *  x < 2^24 is ((x >> 9) + 1) * 1025 >> 20, since 2 gamma2 = 512 * 1023 and 1023 *
 *  1025 = 2^20 - 1 (checked for every r by the tests). */
MLDSA_INLINE V UnwrappedHighBitsV(V r)
{
    static_assert(2 * GAMMA2 == 512 * 1023 && (Q - 1) / (2 * GAMMA2) == 16);
    const V x = _mm256_srai_epi32(_mm256_add_epi32(r, Set(GAMMA2 - 1 + 512)), 9);
    return _mm256_srai_epi32(MulBy(x, 1025), 20);
}

/** HighBits of poly.h for r in [0, q), lane by lane. */
MLDSA_INLINE V HighBitsV(V r) { return _mm256_and_si256(UnwrappedHighBitsV(r), Set(15)); }

/** LowBits of poly.h for r in [0, q) from its unwrapped high bits: r - hi * 2 gamma2,
 *  one less where hi wraps (hi = 16). Both at once as r - floor(hi * q / 16): q is
 *  16 * 2 gamma2 + 1, and hi / 16 is below 1 but for hi = 16. */
MLDSA_INLINE V LowBitsV(V r, V unwrapped)
{
    static_assert(Q == 16 * 2 * GAMMA2 + 1);
    return _mm256_sub_epi32(r, _mm256_srli_epi32(MulBy(unwrapped, Q), 4));
}

/** 1 where the high bits of r and s (both in [0, q)) differ, 0 elsewhere: MakeHint's.
 *  The unwrapped high bits differ mod 16 exactly where the high bits differ. */
MLDSA_INLINE V HintV(V r, V s)
{
    const V difference = _mm256_and_si256(_mm256_sub_epi32(UnwrappedHighBitsV(r), UnwrappedHighBitsV(s)), Set(15));
    return _mm256_min_epu32(difference, Set(1));
}

/** Decompose of poly.h for r in [0, q), lane by lane. */
MLDSA_INLINE void DecomposeV(V& r1, V& r0, V r)
{
    const V unwrapped = UnwrappedHighBitsV(r);
    r1 = _mm256_and_si256(unwrapped, Set(15));
    r0 = LowBitsV(r, unwrapped);
}

/** Freeze for |a| < q (an inverse NTT's output): of a and a + q, the one in [0, q)
 *  is the smaller unsigned. */
MLDSA_INLINE V FreezeSmallV(V a) { return _mm256_min_epu32(a, _mm256_add_epi32(a, Set(Q))); }

/** Freeze for a in (-q, 2q): of a - q, a and a + q, the one in [0, q) is the
 *  smallest unsigned. */
MLDSA_INLINE V FreezeDoubleV(V a) { return _mm256_min_epu32(FreezeSmallV(a), _mm256_sub_epi32(a, Set(Q))); }

/** Power2Round of poly.h, lane by lane. */
MLDSA_INLINE void Power2RoundV(V& t1, V& t0, V r)
{
    t1 = _mm256_srai_epi32(_mm256_add_epi32(r, Set((1 << (D - 1)) - 1)), D);
    t0 = _mm256_sub_epi32(r, _mm256_slli_epi32(t1, D));
}

/** UseHint of poly.h, lane by lane: with (q - 1) / (2 gamma2) = 16 high values, the
 *  step to the next or the previous one is a sum modulo 16, +1 where the low part is
 *  positive, -1 elsewhere. */
MLDSA_INLINE V UseHintV(V r, V h)
{
    static_assert((Q - 1) / (2 * GAMMA2) == 16);
    V hi, lo;
    DecomposeV(hi, lo, r);
    const V step = _mm256_or_si256(_mm256_cmpgt_epi32(Set(1), lo), Set(1)); // -1 where lo <= 0, else +1
    const V no_hint = _mm256_cmpeq_epi32(h, _mm256_setzero_si256());
    hi = _mm256_add_epi32(hi, _mm256_andnot_si256(no_hint, step));
    return _mm256_and_si256(hi, Set(15));
}

} // namespace

} // namespace pq::mldsa

#endif // ZELNO_CRYPTO_PQ_MLDSA_ROUNDING_AVX2_H
