/*
 * Adds, reduces, rounds and checks ML-DSA polynomials one coefficient at a time, built on Freeze,
 * Centered and Decompose. Decompose needs input in [0, q), so the passes that call it either
 * freeze the coefficient first or rely on a frozen polynomial from the caller. The norm checks
 * share NotBelow, whose masks they OR together over the whole polynomial.
 */
#include <crypto/pq/mldsa/poly.h>

#include <crypto/pq/mldsa/ntt_impl.h>

namespace pq::mldsa {

MLDSA_DEFINE_NTT_BUILD(portable, ScalarLanes)

namespace portable {

void AddPoly(Poly& r, const Poly& a, const Poly& b)
{
    for (int i = 0; i < N; ++i) r.c[i] = a.c[i] + b.c[i];
}

void SubPoly(Poly& r, const Poly& a, const Poly& b)
{
    for (int i = 0; i < N; ++i) r.c[i] = a.c[i] - b.c[i];
}

void ShiftLeftD(Poly& a)
{
    for (int i = 0; i < N; ++i) a.c[i] <<= D;
}

void FreezePoly(Poly& a)
{
    for (int i = 0; i < N; ++i) a.c[i] = Freeze(a.c[i]);
}

void CenterPoly(Poly& a)
{
    for (int i = 0; i < N; ++i) a.c[i] = Centered(a.c[i]);
}

void Power2Round(Poly& t1, Poly& t0, const Poly& t)
{
    for (int i = 0; i < N; ++i) {
        // Read into a local because t1 may be t, and t1 is stored before t0 is computed.
        const int32_t r = t.c[i];
        // r0 = r mod+- 2^13 in (-2^12, 2^12]
        const int32_t hi = (r + (1 << (D - 1)) - 1) >> D;
        // r = 4096 gives hi = 0 and t0 = 4096; r = 4097 gives hi = 1 and t0 = -4095.
        t1.c[i] = hi;
        t0.c[i] = r - (hi << D);
    }
}

namespace {
/** -1 when |x| >= bound, else 0, without a branch. */
inline int32_t NotBelow(int32_t x, int32_t bound)
{
    const int32_t abs = x - ((x >> 31) & (2 * x));
    // With bound 5, abs 4 gives 0 >> 31 = 0 and abs 5 gives -1 >> 31 = -1.
    return (bound - 1 - abs) >> 31;
}
} // namespace

bool NormBelow(const Poly& a, int32_t bound)
{
    int32_t bad = 0;
    // No early exit: the time must not tell which coefficient failed.
    for (int i = 0; i < N; ++i) bad |= NotBelow(a.c[i], bound);
    return bad == 0;
}

void FreezeHighBits(Poly& r, Poly& r1)
{
    int32_t lo;
    for (int i = 0; i < N; ++i) {
        r.c[i] = Freeze(r.c[i]);
        Decompose(r1.c[i], lo, r.c[i]);
    }
}

bool CenteredSumBelow(Poly& r, const Poly& a, const Poly& b, int32_t bound)
{
    int32_t bad = 0;
    for (int i = 0; i < N; ++i) {
        r.c[i] = Centered(a.c[i] + b.c[i]);
        bad |= NotBelow(r.c[i], bound);
    }
    return bad == 0;
}

bool FrozenDifferenceLowBitsBelow(Poly& r, const Poly& a, const Poly& b, int32_t bound)
{
    int32_t bad = 0;
    for (int i = 0; i < N; ++i) {
        int32_t hi, lo;
        // The difference of two frozen values can be negative, which Decompose does not accept.
        r.c[i] = Freeze(a.c[i] - b.c[i]);
        Decompose(hi, lo, r.c[i]);
        bad |= NotBelow(lo, bound);
    }
    return bad == 0;
}

void HighBits(Poly& r1, const Poly& r)
{
    int32_t lo;
    for (int i = 0; i < N; ++i) Decompose(r1.c[i], lo, r.c[i]);
}

void DecomposePoly(Poly& r1, Poly& r0, const Poly& r)
{
    for (int i = 0; i < N; ++i) Decompose(r1.c[i], r0.c[i], r.c[i]);
}

int MakeHint(Poly& h, const Poly& r, const Poly& s)
{
    int count = 0;
    for (int i = 0; i < N; ++i) {
        int32_t r1, s1, lo;
        Decompose(r1, lo, r.c[i]);
        Decompose(s1, lo, s.c[i]);
        const uint32_t diff = uint32_t(r1 ^ s1);
        // For nonzero diff, diff or its negation has the top bit set, so the shift yields 1; zero
        // stays 0.
        h.c[i] = int32_t((diff | (0u - diff)) >> 31);
        count += h.c[i];
    }
    return count;
}

void UseHint(Poly& r1, const Poly& r, const Poly& h)
{
    constexpr int32_t M = (Q - 1) / (2 * GAMMA2);
    for (int i = 0; i < N; ++i) {
        int32_t hi, lo;
        Decompose(hi, lo, r.c[i]);
        // M is 16, so hi wraps from 15 up to 0 and from 0 down to 15; adding M keeps the dividend
        // from going negative.
        if (h.c[i]) hi = lo > 0 ? (hi + 1) % M : (hi - 1 + M) % M;
        r1.c[i] = hi;
    }
}

} // namespace portable
} // namespace pq::mldsa
