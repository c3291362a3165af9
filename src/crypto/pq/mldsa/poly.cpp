#include <crypto/pq/mldsa/poly.h>

namespace pq::mldsa {
namespace {

constexpr int64_t PowMod(int64_t b, int64_t e)
{
    int64_t r = 1;
    b %= Q;
    for (; e; e >>= 1, b = b * b % Q) {
        if (e & 1) r = r * b % Q;
    }
    return r;
}

constexpr int32_t MontgomeryForm(int64_t a) // a * 2^32 mod q, centered
{
    int64_t m = (a % Q + Q) % Q * (PowMod(2, 32)) % Q;
    return int32_t(m > Q / 2 ? m - Q : m);
}

// zetas[m] = zeta^BitRev8(m) with zeta = 1753, the 512th root of unity of FIPS 204,
// in Montgomery form so that one Montgomery reduction applies it.
constexpr std::array<int32_t, N> MakeZetas()
{
    std::array<int32_t, N> z{};
    for (int m = 0; m < N; ++m) {
        int rev = 0;
        for (int b = 0; b < 8; ++b) rev |= ((m >> b) & 1) << (7 - b);
        z[m] = MontgomeryForm(PowMod(1753, rev));
    }
    return z;
}
constexpr std::array<int32_t, N> ZETAS = MakeZetas();
static_assert(PowMod(1753, 256) == Q - 1, "1753 must be a primitive 512th root of unity");

// 256^-1, times 2^32 twice: once for the Montgomery reduction that applies it and
// once to cancel the 2^-32 of the pointwise Montgomery product before it.
constexpr int32_t INV_NTT_SCALE = int32_t(PowMod(256, Q - 2) * PowMod(2, 64) % Q);

} // namespace

void NTT(Poly& p)
{
    int32_t* a = p.c;
    int m = 0;
    for (int len = 128; len > 0; len >>= 1) {
        for (int start = 0; start < N; start += 2 * len) {
            const int64_t zeta = ZETAS[++m];
            for (int j = start; j < start + len; ++j) {
                const int32_t t = MontgomeryReduce(zeta * a[j + len]);
                a[j + len] = a[j] - t;
                a[j] = a[j] + t;
            }
        }
    }
}

void InvNTT(Poly& p)
{
    // Inputs below q in size grow to at most 256(q - 1) < 2^31 in a[0]; no overflow.
    int32_t* a = p.c;
    int m = N;
    for (int len = 1; len < N; len <<= 1) {
        for (int start = 0; start < N; start += 2 * len) {
            const int64_t zeta = -ZETAS[--m];
            for (int j = start; j < start + len; ++j) {
                const int32_t t = a[j];
                a[j] = t + a[j + len];
                a[j + len] = MontgomeryReduce(zeta * (t - a[j + len]));
            }
        }
    }
    for (int j = 0; j < N; ++j) a[j] = MontgomeryReduce(int64_t(INV_NTT_SCALE) * a[j]);
}

void PointwiseMontgomery(Poly& r, const Poly& a, const Poly& b)
{
    for (int i = 0; i < N; ++i) r.c[i] = MontgomeryReduce(int64_t(a.c[i]) * b.c[i]);
}

void RowTimesVector(Poly& r, const PolyVecL& a, const PolyVecL& b, const Poly* sub1, const Poly* sub2)
{
    // L + 1 products below 9q^2 each stay far below 2^31 * q: one reduction suffices.
    for (int i = 0; i < N; ++i) {
        int64_t acc = 0;
        for (int j = 0; j < L; ++j) acc += int64_t(a[j].c[i]) * b[j].c[i];
        if (sub1) acc -= int64_t(sub1->c[i]) * sub2->c[i];
        r.c[i] = MontgomeryReduce(acc);
    }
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
        const int32_t r = t.c[i];
        // r0 = r mod+- 2^13 in (-2^12, 2^12]
        const int32_t hi = (r + (1 << (D - 1)) - 1) >> D;
        t1.c[i] = hi;
        t0.c[i] = r - (hi << D);
    }
}

bool NormBelow(const Poly& a, int32_t bound)
{
    int32_t bad = 0;
    for (int i = 0; i < N; ++i) {
        const int32_t x = a.c[i];
        const int32_t abs = x - ((x >> 31) & (2 * x)); // |x| without a branch
        bad |= (bound - 1 - abs) >> 31;                 // -1 when |x| >= bound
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
        if (h.c[i]) hi = lo > 0 ? (hi + 1) % M : (hi - 1 + M) % M;
        r1.c[i] = hi;
    }
}

} // namespace pq::mldsa
