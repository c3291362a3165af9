#include <crypto/muhash.h>

#include <crypto/chacha20.h>
#include <crypto/common.h>
#include <crypto/sha256.h>

#include <cassert>
#include <cstring>
#include <initializer_list>

namespace {

using limb_t = uint64_t;
using double_limb_t = unsigned __int128;
constexpr int LIMBS = Num3072::LIMBS;
constexpr int LIMB_SIZE = Num3072::LIMB_SIZE;
/** 2^3072 - p: the value 2^3072 folds to modulo p. */
constexpr limb_t MAX_PRIME_DIFF = 1103717;

// A 192-bit accumulator (c0, c1, c2), least significant first.

/** (c0, c1, c2) += a * b */
inline void muladd3(limb_t& c0, limb_t& c1, limb_t& c2, limb_t a, limb_t b)
{
    const double_limb_t t = double_limb_t{a} * b;
    limb_t th = limb_t(t >> LIMB_SIZE);
    const limb_t tl = limb_t(t);
    c0 += tl;
    th += (c0 < tl);
    c1 += th;
    c2 += (c1 < th);
}

/** (c0, c1, c2) += 2 * a * b */
inline void muldbladd3(limb_t& c0, limb_t& c1, limb_t& c2, limb_t a, limb_t b)
{
    const double_limb_t t = double_limb_t{a} * b;
    limb_t th = limb_t(t >> LIMB_SIZE);
    limb_t tl = limb_t(t);
    c2 += th >> (LIMB_SIZE - 1);
    th = (th << 1) | (tl >> (LIMB_SIZE - 1));
    tl <<= 1;
    c0 += tl;
    th += (c0 < tl);
    c1 += th;
    c2 += (c1 < th);
}

/** (c0, c1, c2) += n * (d0, d1, d2), for a small n. */
inline void mulnadd3(limb_t& c0, limb_t& c1, limb_t& c2, limb_t d0, limb_t d1, limb_t d2, limb_t n)
{
    double_limb_t t = double_limb_t{d0} * n + c0;
    c0 = limb_t(t);
    t >>= LIMB_SIZE;
    t += double_limb_t{d1} * n + c1;
    c1 = limb_t(t);
    t >>= LIMB_SIZE;
    c2 = limb_t(t) + d2 * n + c2;
}

/** Takes the low limb out of the accumulator and shifts it down. */
inline void extract3(limb_t& c0, limb_t& c1, limb_t& c2, limb_t& n)
{
    n = c0;
    c0 = c1;
    c1 = c2;
    c2 = 0;
}

/** (c0, c1) *= n */
inline void muln2(limb_t& c0, limb_t& c1, limb_t n)
{
    double_limb_t t = double_limb_t{c0} * n;
    c0 = limb_t(t);
    t >>= LIMB_SIZE;
    t += double_limb_t{c1} * n;
    c1 = limb_t(t);
}

/** (c0, c1) += a, then the low limb goes to n and the accumulator shifts down. */
inline void addnextract2(limb_t& c0, limb_t& c1, limb_t a, limb_t& n)
{
    c0 += a;
    c1 += (c0 < a);
    n = c0;
    c0 = c1;
    c1 = 0;
}

/** The second folding pass: the carry (c0, c1) out of limb 47 stands for
 *  (c0, c1) * 2^3072, that is (c0, c1) * 1103717 modulo p; add it to tmp's limbs
 *  and store the result in out. Reduces once when out is overflowing and once
 *  more when the pass carried out of the top limb. */
void FoldCarry(Num3072& out, const limb_t (&tmp)[LIMBS], limb_t c0, limb_t c1)
{
    muln2(c0, c1, MAX_PRIME_DIFF);
    for (int j = 0; j < LIMBS; ++j) addnextract2(c0, c1, tmp[j], out.limbs[j]);
    assert(c1 == 0);
    assert(c0 == 0 || c0 == 1);
    if (out.IsOverflow()) out.FullReduce();
    if (c0) out.FullReduce();
}

} // namespace

Num3072::Num3072(const unsigned char (&data)[BYTE_SIZE])
{
    for (int i = 0; i < LIMBS; ++i) limbs[i] = ReadLE64(data + 8 * i);
}

void Num3072::ToBytes(unsigned char (&out)[BYTE_SIZE]) const
{
    for (int i = 0; i < LIMBS; ++i) WriteLE64(out + 8 * i, limbs[i]);
}

void Num3072::SetToOne()
{
    limbs[0] = 1;
    for (int i = 1; i < LIMBS; ++i) limbs[i] = 0;
}

bool Num3072::IsOverflow() const
{
    if (limbs[0] <= ~limb_t{0} - MAX_PRIME_DIFF) return false;
    for (int i = 1; i < LIMBS; ++i) {
        if (limbs[i] != ~limb_t{0}) return false;
    }
    return true;
}

void Num3072::FullReduce()
{
    limb_t c0 = MAX_PRIME_DIFF;
    limb_t c1 = 0;
    for (int i = 0; i < LIMBS; ++i) addnextract2(c0, c1, limbs[i], limbs[i]);
}

void Num3072::Multiply(const Num3072& a)
{
    limb_t c0 = 0, c1 = 0, c2 = 0;
    limb_t tmp[LIMBS];

    // Columns 0..46: the low column j plus 1103717 times the high column j + 48.
    for (int j = 0; j < LIMBS - 1; ++j) {
        limb_t d0 = 0, d1 = 0, d2 = 0;
        for (int i = j + 1; i < LIMBS; ++i) muladd3(d0, d1, d2, limbs[i], a.limbs[LIMBS + j - i]);
        mulnadd3(c0, c1, c2, d0, d1, d2, MAX_PRIME_DIFF);
        for (int i = 0; i <= j; ++i) muladd3(c0, c1, c2, limbs[i], a.limbs[j - i]);
        extract3(c0, c1, c2, tmp[j]);
    }
    // Column 47 has no high column (a product has 95 columns).
    for (int i = 0; i < LIMBS; ++i) muladd3(c0, c1, c2, limbs[i], a.limbs[LIMBS - 1 - i]);
    extract3(c0, c1, c2, tmp[LIMBS - 1]);

    FoldCarry(*this, tmp, c0, c1);
}

void Num3072::Square()
{
    limb_t c0 = 0, c1 = 0, c2 = 0;
    limb_t tmp[LIMBS];

    // As Multiply, each cross product computed once and doubled.
    for (int j = 0; j < LIMBS - 1; ++j) {
        limb_t d0 = 0, d1 = 0, d2 = 0;
        const int high = LIMBS + j; // column index of the high part
        for (int i = j + 1; i < LIMBS + j - i; ++i) muldbladd3(d0, d1, d2, limbs[i], limbs[high - i]);
        if (high % 2 == 0) muladd3(d0, d1, d2, limbs[high / 2], limbs[high / 2]);
        mulnadd3(c0, c1, c2, d0, d1, d2, MAX_PRIME_DIFF);
        for (int i = 0; i < j - i; ++i) muldbladd3(c0, c1, c2, limbs[i], limbs[j - i]);
        if (j % 2 == 0) muladd3(c0, c1, c2, limbs[j / 2], limbs[j / 2]);
        extract3(c0, c1, c2, tmp[j]);
    }
    for (int i = 0; i < LIMBS - 1 - i; ++i) muldbladd3(c0, c1, c2, limbs[i], limbs[LIMBS - 1 - i]);
    extract3(c0, c1, c2, tmp[LIMBS - 1]);

    FoldCarry(*this, tmp, c0, c1);
}

Num3072 Num3072::GetInverse() const
{
    // p - 2 = 2^3072 - 1103719: 3051 one bits, then the 21 bits 011110010100010011001.
    // x[i] = this^(2^(2^i) - 1), each from the one before.
    Num3072 x[12];
    x[0] = *this;
    for (int i = 1; i < 12; ++i) {
        x[i] = x[i - 1];
        for (int j = 0; j < (1 << (i - 1)); ++j) x[i].Square();
        x[i].Multiply(x[i - 1]);
    }

    // 3051 ones = 2048 + 512 + 256 + 128 + 64 + 32 + 8 + 2 + 1.
    Num3072 y = x[11];
    for (int i : {9, 8, 7, 6, 5, 3, 1, 0}) {
        for (int j = 0; j < (1 << i); ++j) y.Square();
        y.Multiply(x[i]);
    }

    // The low 21 bits in windows: 0 1111 | 001 | 01 | 0001 | 0011 | 001.
    const struct {
        int squarings;
        int factor; // index into x: x[0] = this, x[1] = this^3, x[2] = this^15
    } windows[] = {{5, 2}, {3, 0}, {2, 0}, {4, 0}, {4, 1}, {3, 0}};
    for (const auto& w : windows) {
        for (int j = 0; j < w.squarings; ++j) y.Square();
        y.Multiply(x[w.factor]);
    }
    return y;
}

void Num3072::Divide(const Num3072& a)
{
    if (IsOverflow()) FullReduce();

    Num3072 inv;
    if (a.IsOverflow()) {
        Num3072 b = a;
        b.FullReduce();
        inv = b.GetInverse();
    } else {
        inv = a.GetInverse();
    }

    Multiply(inv);
    if (IsOverflow()) FullReduce();
}

Num3072 MuHash3072::ToNum3072(Span<const unsigned char> in)
{
    unsigned char key[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(in.data(), in.size()).Finalize(key);
    unsigned char bytes[Num3072::BYTE_SIZE];
    ChaCha20(key, sizeof(key)).Keystream(bytes, sizeof(bytes));
    return Num3072(bytes);
}

MuHash3072::MuHash3072(Span<const unsigned char> in) : m_numerator(ToNum3072(in)) {}

MuHash3072& MuHash3072::Insert(Span<const unsigned char> in)
{
    m_numerator.Multiply(ToNum3072(in));
    return *this;
}

MuHash3072& MuHash3072::Remove(Span<const unsigned char> in)
{
    m_denominator.Multiply(ToNum3072(in));
    return *this;
}

MuHash3072& MuHash3072::operator*=(const MuHash3072& mul)
{
    m_numerator.Multiply(mul.m_numerator);
    m_denominator.Multiply(mul.m_denominator);
    return *this;
}

MuHash3072& MuHash3072::operator/=(const MuHash3072& div)
{
    m_numerator.Multiply(div.m_denominator);
    m_denominator.Multiply(div.m_numerator);
    return *this;
}

void MuHash3072::Finalize(uint256& out)
{
    m_numerator.Divide(m_denominator);
    m_denominator.SetToOne();

    unsigned char bytes[Num3072::BYTE_SIZE];
    m_numerator.ToBytes(bytes);
    CSHA256().Write(bytes, sizeof(bytes)).Finalize(out.data());
}
