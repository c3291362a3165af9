// The coefficient-wise ML-DSA arithmetic (sums, reductions, rounding, hints, norm
// checks) over eight coefficients per 256-bit register, step for step the same
// integer operations as the portable build in poly.cpp. Built with -mavx -mavx2;
// called only when the processor and system support AVX2.

#include <crypto/pq/mldsa/poly.h>
#include <crypto/pq/mldsa/rounding_avx2.h>

#include <immintrin.h>

namespace pq::mldsa {
namespace avx2 {

// Each pass loads eight coefficients, puts them through the lane helpers of rounding_avx2.h and
// stores them before the next eight, so an output may alias an input. Sums, differences and shifts
// are left unreduced. The norm checks gather one maximum per lane and test it only after the last
// block, so they have no early exit.
void AddPoly(Poly& r, const Poly& a, const Poly& b)
{
    for (int i = 0; i < N; i += 8) Store(r.c + i, _mm256_add_epi32(Load(a.c + i), Load(b.c + i)));
}

void SubPoly(Poly& r, const Poly& a, const Poly& b)
{
    for (int i = 0; i < N; i += 8) Store(r.c + i, _mm256_sub_epi32(Load(a.c + i), Load(b.c + i)));
}

// No reduction follows, so coefficients must stay below 2^(31 - D) in magnitude.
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

// Ties round down: with D = 13, 4096 gives t1 = 0, t0 = 4096, and 4097 gives 1 and -4095.
void Power2Round(Poly& t1, Poly& t0, const Poly& t)
{
    for (int i = 0; i < N; i += 8) {
        V hi, lo;
        Power2RoundV(hi, lo, Load(t.c + i));
        Store(t1.c + i, hi);
        Store(t0.c + i, lo);
    }
}

// Expects centered coefficients: q - 1 counts as q - 1, not as 1.
bool NormBelow(const Poly& a, int32_t bound)
{
    V largest = _mm256_setzero_si256();
    for (int i = 0; i < N; i += 8) largest = MaxMagnitudeV(largest, Load(a.c + i));
    return AllBelow(largest, bound);
}

void FreezeHighBits(Poly& r, Poly& r1)
{
    for (int i = 0; i < N; i += 8) {
        // HighBitsV needs input in [0, q), hence the freeze first.
        const V f = FreezeV(Load(r.c + i));
        Store(r.c + i, f);
        Store(r1.c + i, HighBitsV(f));
    }
}

// r is written in full even when the result is false.
bool CenteredSumBelow(Poly& r, const Poly& a, const Poly& b, int32_t bound)
{
    V largest = _mm256_setzero_si256();
    for (int i = 0; i < N; i += 8) {
        const V c = CenteredV(_mm256_add_epi32(Load(a.c + i), Load(b.c + i)));
        Store(r.c + i, c);
        largest = MaxMagnitudeV(largest, c);
    }
    return AllBelow(largest, bound);
}

bool FrozenDifferenceLowBitsBelow(Poly& r, const Poly& a, const Poly& b, int32_t bound)
{
    V largest = _mm256_setzero_si256();
    for (int i = 0; i < N; i += 8) {
        const V f = FreezeV(_mm256_sub_epi32(Load(a.c + i), Load(b.c + i)));
        Store(r.c + i, f);
        // The unwrapped 16 matters: f = q - 1 gives low bits -1, where a wrapped 0 would leave q -
        // 1.
        largest = MaxMagnitudeV(largest, LowBitsV(f, UnwrappedHighBitsV(f)));
    }
    return AllBelow(largest, bound);
}

void HighBits(Poly& r1, const Poly& r)
{
    for (int i = 0; i < N; i += 8) Store(r1.c + i, HighBitsV(Load(r.c + i)));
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
        const V hint = HintV(Load(r.c + i), Load(s.c + i));
        Store(h.c + i, hint);
        // Hints are 0 or 1, so a lane counts at most N / 8.
        count = _mm256_add_epi32(count, hint);
    }
    return SumLanes(count);
}

// Wraps modulo 16: r = 0 with a hint has low part 0, steps by -1 and gives 15.
void UseHint(Poly& r1, const Poly& r, const Poly& h)
{
    for (int i = 0; i < N; i += 8) Store(r1.c + i, UseHintV(Load(r.c + i), Load(h.c + i)));
}

} // namespace avx2
} // namespace pq::mldsa
