// The coefficient-wise ML-DSA arithmetic (sums, reductions, rounding, hints, norm
// checks) over eight coefficients per 256-bit register, step for step the same
// integer operations as the portable build in poly.cpp. Built with -mavx -mavx2;
// called only when the processor and system support AVX2.

#include <crypto/pq/mldsa/poly.h>

#include <immintrin.h>

#define MLDSA_INLINE inline __attribute__((always_inline))

namespace pq::mldsa {
namespace {

using V = __m256i;

MLDSA_INLINE V Load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
MLDSA_INLINE void Store(int32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
MLDSA_INLINE V Set(int32_t x) { return _mm256_set1_epi32(x); }

/** Freeze of poly.h, lane by lane. */
MLDSA_INLINE V FreezeV(V a)
{
    const V t = _mm256_srai_epi32(_mm256_add_epi32(a, Set(1 << 22)), 23);
    a = _mm256_sub_epi32(a, _mm256_mullo_epi32(t, Set(Q)));
    return _mm256_add_epi32(a, _mm256_and_si256(_mm256_srai_epi32(a, 31), Set(Q)));
}

/** Centered of poly.h, lane by lane. */
MLDSA_INLINE V CenteredV(V a)
{
    const V f = FreezeV(a);
    const V high = _mm256_srai_epi32(_mm256_sub_epi32(Set((Q - 1) / 2), f), 31);
    return _mm256_sub_epi32(f, _mm256_and_si256(high, Set(Q)));
}

/** Negative lanes where |x| >= bound (for x > -2^31). */
MLDSA_INLINE V NotBelowV(V x, int32_t bound) { return _mm256_sub_epi32(Set(bound - 1), _mm256_abs_epi32(x)); }

/** Whether no lane of a NotBelowV accumulation is negative. */
MLDSA_INLINE bool NoneSet(V bad) { return _mm256_movemask_ps(_mm256_castsi256_ps(bad)) == 0; }

/** Decompose of poly.h, lane by lane. The quotient r / (2 gamma2) for r < 2^23 is
 *  ((r >> 9) + 1) * 1025 >> 20, since 2 gamma2 = 512 * 1023 (checked for every r by the tests). */
MLDSA_INLINE void DecomposeV(V& r1, V& r0, V r)
{
    static_assert(2 * GAMMA2 == 512 * 1023);
    V hi = _mm256_add_epi32(_mm256_srai_epi32(r, 9), Set(1));
    hi = _mm256_srai_epi32(_mm256_mullo_epi32(hi, Set(1025)), 20);
    V lo = _mm256_sub_epi32(r, _mm256_mullo_epi32(hi, Set(2 * GAMMA2)));
    const V up = _mm256_srai_epi32(_mm256_sub_epi32(Set(GAMMA2), lo), 31);
    hi = _mm256_sub_epi32(hi, up);
    lo = _mm256_sub_epi32(lo, _mm256_and_si256(up, Set(2 * GAMMA2)));
    const V wrap = _mm256_srai_epi32(_mm256_sub_epi32(Set(15), hi), 31);
    r1 = _mm256_andnot_si256(wrap, hi);
    r0 = _mm256_add_epi32(lo, wrap);
}

} // namespace

namespace avx2 {

void AddPoly(Poly& r, const Poly& a, const Poly& b)
{
    for (int i = 0; i < N; i += 8) Store(r.c + i, _mm256_add_epi32(Load(a.c + i), Load(b.c + i)));
}

void SubPoly(Poly& r, const Poly& a, const Poly& b)
{
    for (int i = 0; i < N; i += 8) Store(r.c + i, _mm256_sub_epi32(Load(a.c + i), Load(b.c + i)));
}

void ShiftLeftD(Poly& a)
{
    for (int i = 0; i < N; i += 8) Store(a.c + i, _mm256_slli_epi32(Load(a.c + i), D));
}

void FreezePoly(Poly& a)
{
    for (int i = 0; i < N; i += 8) Store(a.c + i, FreezeV(Load(a.c + i)));
}

void CenterPoly(Poly& a)
{
    for (int i = 0; i < N; i += 8) Store(a.c + i, CenteredV(Load(a.c + i)));
}

void Power2Round(Poly& t1, Poly& t0, const Poly& t)
{
    for (int i = 0; i < N; i += 8) {
        const V r = Load(t.c + i);
        const V hi = _mm256_srai_epi32(_mm256_add_epi32(r, Set((1 << (D - 1)) - 1)), D);
        Store(t1.c + i, hi);
        Store(t0.c + i, _mm256_sub_epi32(r, _mm256_slli_epi32(hi, D)));
    }
}

bool NormBelow(const Poly& a, int32_t bound)
{
    V bad = _mm256_setzero_si256();
    for (int i = 0; i < N; i += 8) bad = _mm256_or_si256(bad, NotBelowV(Load(a.c + i), bound));
    return NoneSet(bad);
}

void FreezeHighBits(Poly& r, Poly& r1)
{
    for (int i = 0; i < N; i += 8) {
        const V f = FreezeV(Load(r.c + i));
        V hi, lo;
        DecomposeV(hi, lo, f);
        Store(r.c + i, f);
        Store(r1.c + i, hi);
    }
}

bool CenteredSumBelow(Poly& r, const Poly& a, const Poly& b, int32_t bound)
{
    V bad = _mm256_setzero_si256();
    for (int i = 0; i < N; i += 8) {
        const V c = CenteredV(_mm256_add_epi32(Load(a.c + i), Load(b.c + i)));
        Store(r.c + i, c);
        bad = _mm256_or_si256(bad, NotBelowV(c, bound));
    }
    return NoneSet(bad);
}

bool FrozenDifferenceLowBitsBelow(Poly& r, const Poly& a, const Poly& b, int32_t bound)
{
    V bad = _mm256_setzero_si256();
    for (int i = 0; i < N; i += 8) {
        const V f = FreezeV(_mm256_sub_epi32(Load(a.c + i), Load(b.c + i)));
        V hi, lo;
        DecomposeV(hi, lo, f);
        Store(r.c + i, f);
        bad = _mm256_or_si256(bad, NotBelowV(lo, bound));
    }
    return NoneSet(bad);
}

void HighBits(Poly& r1, const Poly& r)
{
    for (int i = 0; i < N; i += 8) {
        V hi, lo;
        DecomposeV(hi, lo, Load(r.c + i));
        Store(r1.c + i, hi);
    }
}

void DecomposePoly(Poly& r1, Poly& r0, const Poly& r)
{
    for (int i = 0; i < N; i += 8) {
        V hi, lo;
        DecomposeV(hi, lo, Load(r.c + i));
        Store(r1.c + i, hi);
        Store(r0.c + i, lo);
    }
}

int MakeHint(Poly& h, const Poly& r, const Poly& s)
{
    V count = _mm256_setzero_si256();
    for (int i = 0; i < N; i += 8) {
        V r1, s1, lo;
        DecomposeV(r1, lo, Load(r.c + i));
        DecomposeV(s1, lo, Load(s.c + i));
        const V hint = _mm256_andnot_si256(_mm256_cmpeq_epi32(r1, s1), Set(1));
        Store(h.c + i, hint);
        count = _mm256_add_epi32(count, hint);
    }
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(count), _mm256_extracti128_si256(count, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return _mm_cvtsi128_si32(sum);
}

void UseHint(Poly& r1, const Poly& r, const Poly& h)
{
    // With (q - 1) / (2 gamma2) = 16 high values, the step to the next or the previous
    // one is a sum modulo 16: +1 where the low part is positive, -1 elsewhere.
    static_assert((Q - 1) / (2 * GAMMA2) == 16);
    for (int i = 0; i < N; i += 8) {
        V hi, lo;
        DecomposeV(hi, lo, Load(r.c + i));
        const V step = _mm256_or_si256(_mm256_cmpgt_epi32(Set(1), lo), Set(1)); // -1 where lo <= 0, else +1
        const V no_hint = _mm256_cmpeq_epi32(Load(h.c + i), _mm256_setzero_si256());
        hi = _mm256_add_epi32(hi, _mm256_andnot_si256(no_hint, step));
        Store(r1.c + i, _mm256_and_si256(hi, Set(15)));
    }
}

} // namespace avx2
} // namespace pq::mldsa
