/*
 * Implements fixed-width unsigned arithmetic on 32-bit words, plus the conversions between such a
 * number, its compact target form and a 32-byte blob. Words run from least to most significant, so
 * carries move upwards through the array while comparison and division start at the top.
 * Multi-word steps use 64-bit intermediates, whose upper half is the carry or remainder for the
 * next word. Several operators build on others: subtraction adds a negation, and long division
 * relies on shifts, comparison and subtraction.
 */
#include <arith_uint256.h>

#include <crypto/common.h>
#include <uint256.h>

#include <cassert>

template <unsigned int BITS>
base_uint<BITS> base_uint<BITS>::operator~() const
{
    base_uint ret;
    for (int i = 0; i < WIDTH; i++) ret.pn[i] = ~pn[i];
    return ret;
}

template <unsigned int BITS>
base_uint<BITS> base_uint<BITS>::operator-() const
{
    // Two's complement negation. For zero the complement is all ones and the increment wraps back
    // to zero.
    base_uint ret = ~*this;
    ++ret;
    return ret;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator^=(const base_uint& b)
{
    for (int i = 0; i < WIDTH; i++) pn[i] ^= b.pn[i];
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator&=(const base_uint& b)
{
    for (int i = 0; i < WIDTH; i++) pn[i] &= b.pn[i];
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator|=(const base_uint& b)
{
    for (int i = 0; i < WIDTH; i++) pn[i] |= b.pn[i];
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator<<=(unsigned int shift)
{
    // The words are rebuilt from this copy, because a result word can take bits from two source
    // words.
    const base_uint a(*this);
    for (int i = 0; i < WIDTH; i++) pn[i] = 0;
    if (shift >= BITS) return *this;
    const int k = static_cast<int>(shift / 32);
    shift %= 32;
    for (int i = 0; i + k < WIDTH; i++) {
        // A shift of 40 gives k = 1 and 8 remaining bits: the low 24 bits of word 0 go to word 1
        // and its top 8 to word 2. The test for zero avoids shifting a 32-bit word by 32, which is
        // undefined.
        if (shift != 0 && i + k + 1 < WIDTH) pn[i + k + 1] |= a.pn[i] >> (32 - shift);
        pn[i + k] |= a.pn[i] << shift;
    }
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator>>=(unsigned int shift)
{
    const base_uint a(*this);
    for (int i = 0; i < WIDTH; i++) pn[i] = 0;
    if (shift >= BITS) return *this;
    const int k = static_cast<int>(shift / 32);
    shift %= 32;
    for (int i = k; i < WIDTH; i++) {
        // Mirror of the left shift: the low bits of each word drop into the top of the word below,
        // and those of word k are lost.
        if (shift != 0 && i - k - 1 >= 0) pn[i - k - 1] |= a.pn[i] << (32 - shift);
        pn[i - k] |= a.pn[i] >> shift;
    }
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator+=(const base_uint& b)
{
    uint64_t carry = 0;
    for (int i = 0; i < WIDTH; i++) {
        const uint64_t n = carry + pn[i] + b.pn[i];
        pn[i] = static_cast<uint32_t>(n);
        carry = n >> 32;
    }
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator-=(const base_uint& b)
{
    // Works modulo 2^BITS, so 0 - 1 gives all ones. The negation is a temporary, which keeps x -=
    // x correct.
    return *this += -b;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator*=(uint32_t b32)
{
    uint64_t carry = 0;
    for (int i = 0; i < WIDTH; i++) {
        const uint64_t n = carry + static_cast<uint64_t>(b32) * pn[i];
        pn[i] = static_cast<uint32_t>(n);
        carry = n >> 32;
    }
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator*=(const base_uint& b)
{
    // Schoolbook product, forming only the partial products that land below 2^BITS.
    base_uint a;
    // The product collects in a separate value because pn, and b when it is the same object, are
    // still being read.
    for (int j = 0; j < WIDTH; j++) {
        uint64_t carry = 0;
        for (int i = 0; i + j < WIDTH; i++) {
            // Cannot overflow: (2^32 - 1)^2 + 2 x (2^32 - 1) is exactly 2^64 - 1.
            const uint64_t n = carry + a.pn[i + j] + static_cast<uint64_t>(pn[j]) * b.pn[i];
            a.pn[i + j] = static_cast<uint32_t>(n);
            carry = n >> 32;
        }
    }
    *this = a;
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator/=(uint32_t b32)
{
    if (b32 == 0) throw uint_error("Division by zero");
    uint64_t remainder = 0;
    for (int i = WIDTH - 1; i >= 0; i--) {
        // The remainder is below b32, so each quotient digit fits in 32 bits. For 2^32 / 3 the
        // upper word leaves remainder 1 and the lower digit becomes 1431655765.
        const uint64_t t = (remainder << 32) | pn[i];
        pn[i] = static_cast<uint32_t>(t / b32);
        remainder = t % b32;
    }
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator/=(const base_uint& b)
{
    base_uint div = b;     // copies first: b may be *this
    base_uint num = *this; // becomes the remainder
    *this = 0;
    const int num_bits = static_cast<int>(num.bits());
    const int div_bits = static_cast<int>(div.bits());
    if (div_bits == 0) throw uint_error("Division by zero");
    if (div_bits > num_bits) return *this;
    // Binary long division. For 100 / 7 the shift starts at 4: 112 is too big, then 56, 28 and 14
    // are subtracted, setting bits 3, 2 and 1 for a quotient of 14 and leaving 2.
    int shift = num_bits - div_bits;
    div <<= shift; // aligns the divisor's top bit with the dividend's
    for (; shift >= 0; shift--) {
        if (num >= div) {
            num -= div;
            pn[shift / 32] |= 1u << (shift & 31);
        }
        div >>= 1;
    }
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator++()
{
    // Goes on to the next word only while the current one wrapped to zero, that is, while there is
    // a carry.
    for (int i = 0; i < WIDTH && ++pn[i] == 0; i++) {}
    return *this;
}

template <unsigned int BITS>
base_uint<BITS> base_uint<BITS>::operator++(int)
{
    const base_uint ret = *this;
    ++(*this);
    return ret;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator--()
{
    // The old value is tested: a word that was 0 becomes all ones and borrows from the next.
    for (int i = 0; i < WIDTH && pn[i]-- == 0; i++) {}
    return *this;
}

template <unsigned int BITS>
base_uint<BITS> base_uint<BITS>::operator--(int)
{
    const base_uint ret = *this;
    --(*this);
    return ret;
}

template <unsigned int BITS>
int base_uint<BITS>::CompareTo(const base_uint& b) const
{
    for (int i = WIDTH - 1; i >= 0; i--) {
        if (pn[i] < b.pn[i]) return -1;
        if (pn[i] > b.pn[i]) return 1;
    }
    return 0;
}

template <unsigned int BITS>
bool base_uint<BITS>::EqualTo(uint64_t b) const
{
    // A 64-bit number fills words 0 and 1 only, so a set bit in a higher word rules out equality.
    for (int i = WIDTH - 1; i >= 2; i--) {
        if (pn[i]) return false;
    }
    return pn[1] == static_cast<uint32_t>(b >> 32) && pn[0] == static_cast<uint32_t>(b);
}

template <unsigned int BITS>
double base_uint<BITS>::getdouble() const
{
    double ret = 0.0;
    double fact = 1.0;
    for (int i = 0; i < WIDTH; i++) {
        ret += fact * pn[i];
        fact *= 4294967296.0;
    }
    return ret;
}

template <unsigned int BITS>
std::string base_uint<BITS>::GetHex() const
{
    base_blob<BITS> b;
    // Fixing the byte order here makes the text the same on little-endian and big-endian hosts.
    for (int i = 0; i < WIDTH; i++) WriteLE32(b.data() + 4 * i, pn[i]);
    return b.GetHex();
}

template <unsigned int BITS>
std::string base_uint<BITS>::ToString() const
{
    return GetHex();
}

template <unsigned int BITS>
void base_uint<BITS>::SetHex(const char* psz)
{
    base_blob<BITS> b;
    b.SetHex(psz);
    for (int i = 0; i < WIDTH; i++) pn[i] = ReadLE32(b.data() + 4 * i);
}

template <unsigned int BITS>
unsigned int base_uint<BITS>::bits() const
{
    for (int pos = WIDTH - 1; pos >= 0; pos--) {
        // The test also guards __builtin_clz, whose result is undefined for 0.
        if (pn[pos]) return 32 * pos + (32 - __builtin_clz(pn[pos]));
    }
    return 0;
}

template <unsigned int BITS>
base_uint<BITS> base_uint<BITS>::ApproxNthRoot(int n) const
{
    assert(1 < n && n < 64);
    // Keep the top 64 / n x n bits (all of them for small values), take the exact
    // root of those in 64-bit arithmetic, then scale it back.
    const int root_bits = 64 / n;
    // Chosen so that at most n x root_bits bits remain after the shift. For the square root of
    // 2^64, s is 1, x is 2^62, its root 2^31, and scaling back gives 2^32.
    int s = (static_cast<int>(bits()) - 1) / n - root_bits + 1;
    if (s < 0) s = 0;
    const uint64_t x = (*this >> (n * s)).GetLow64();
    uint64_t root = 0;
    // Tries the root's bits from the top, keeping each one whose n-th power still fits within x.
    for (int b = root_bits - 1; b >= 0; b--) {
        const uint64_t candidate = root | (uint64_t{1} << b);
        uint64_t p = 1;
        for (int i = 0; i < n; i++) p *= candidate; // < 2^(n x root_bits) <= 2^64
        if (p <= x) root = candidate;
    }
    return base_uint(root) << s;
}

// The template bodies live in this source file, so a width used elsewhere needs its own
// instantiation here.
template class base_uint<256>;

arith_uint256& arith_uint256::SetCompact(uint32_t nCompact, bool* pfNegative, bool* pfOverflow)
{
    const int nSize = static_cast<int>(nCompact >> 24);
    uint32_t nWord = nCompact & 0x007fffff;
    if (nSize <= 3) {
        // Small sizes drop low mantissa bytes: 0x01123456 gives 0x12. Larger ones shift up:
        // 0x04123456 gives 0x12345600.
        nWord >>= 8 * (3 - nSize);
        *this = nWord;
    } else {
        *this = nWord;
        *this <<= 8 * (nSize - 3);
    }
    // Uses the mantissa after the shift, so 0x01803456, whose remaining byte is 0, is not
    // negative.
    if (pfNegative) *pfNegative = nWord != 0 && (nCompact & 0x00800000) != 0;
    // A size of 34 shifts by 31 bytes and leaves room for a one-byte mantissa; 33 leaves room for
    // two bytes and 32 for three.
    if (pfOverflow) {
        *pfOverflow = nWord != 0 && (nSize > 34 || (nWord > 0xff && nSize > 33) || (nWord > 0xffff && nSize > 32));
    }
    return *this;
}

uint32_t arith_uint256::GetCompact(bool fNegative) const
{
    int nSize = static_cast<int>((bits() + 7) / 8);
    uint32_t nCompact = 0;
    if (nSize <= 3) {
        nCompact = static_cast<uint32_t>(GetLow64() << 8 * (3 - nSize));
    } else {
        // Keeps the top three bytes and cuts off the rest, so the compact form may stand for a
        // smaller value.
        nCompact = static_cast<uint32_t>((*this >> 8 * (nSize - 3)).GetLow64());
    }
    // The mantissa must never look negative: move its top byte into the size.
    if (nCompact & 0x00800000) {
        // The value 0x80 first gives mantissa 0x800000 with size 1; it becomes 0x008000 with size
        // 2, encoded as 0x02008000.
        nCompact >>= 8;
        nSize++;
    }
    assert((nCompact & ~0x007fffff) == 0);
    assert(nSize < 256);
    nCompact |= static_cast<uint32_t>(nSize) << 24;
    if (fNegative && (nCompact & 0x007fffff) != 0) nCompact |= 0x00800000;
    return nCompact;
}

uint256 ArithToUint256(const arith_uint256& a)
{
    uint256 b;
    for (int i = 0; i < a.WIDTH; i++) WriteLE32(b.data() + 4 * i, a.pn[i]);
    return b;
}

arith_uint256 UintToArith256(const uint256& a)
{
    arith_uint256 b;
    for (int i = 0; i < b.WIDTH; i++) b.pn[i] = ReadLE32(a.data() + 4 * i);
    return b;
}
