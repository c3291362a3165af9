#ifndef ZELNO_ARITH_UINT256_H
#define ZELNO_ARITH_UINT256_H

#include <compare>
#include <cstdint>
#include <stdexcept>
#include <string>

class uint256;

/** Raised by the integer types on division by zero ("Division by zero"). */
class uint_error : public std::runtime_error
{
public:
    explicit uint_error(const std::string& str) : std::runtime_error(str) {}
};

/** Unsigned integer of BITS bits as BITS / 32 32-bit words, least significant first.
 *  All arithmetic wraps modulo 2^BITS; bits carried or shifted out of the top are
 *  lost. Plain value type with no allocation. */
template <unsigned int BITS>
class base_uint
{
    static_assert(BITS % 32 == 0, "whole 32-bit words");

protected:
    static constexpr int WIDTH = BITS / 32;
    uint32_t pn[WIDTH];

public:
    constexpr base_uint() : pn{} {}
    constexpr base_uint(uint64_t b) : pn{static_cast<uint32_t>(b), static_cast<uint32_t>(b >> 32)} {}
    /** The value of hex text, by uint256's SetHex rules. */
    explicit base_uint(const std::string& str) { SetHex(str); }

    base_uint operator~() const;
    base_uint operator-() const;

    base_uint& operator^=(const base_uint& b);
    base_uint& operator&=(const base_uint& b);
    base_uint& operator|=(const base_uint& b);
    base_uint& operator^=(uint64_t b) { return *this ^= base_uint(b); }
    base_uint& operator|=(uint64_t b) { return *this |= base_uint(b); }
    /** Shifts by any count; 256 or more (for 256 bits) gives zero. */
    base_uint& operator<<=(unsigned int shift);
    base_uint& operator>>=(unsigned int shift);
    base_uint& operator+=(const base_uint& b);
    base_uint& operator-=(const base_uint& b);
    base_uint& operator+=(uint64_t b) { return *this += base_uint(b); }
    base_uint& operator-=(uint64_t b) { return *this -= base_uint(b); }
    base_uint& operator*=(uint32_t b32);
    base_uint& operator*=(const base_uint& b);
    /** Quotient only. Throws uint_error on zero, leaving the value unchanged. */
    base_uint& operator/=(uint32_t b32);
    /** Quotient only. Throws uint_error on zero, leaving the value zero. */
    base_uint& operator/=(const base_uint& b);
    base_uint& operator++();
    base_uint operator++(int);
    base_uint& operator--();
    base_uint operator--(int);

    /** -1, 0 or 1, comparing as unsigned numbers. */
    int CompareTo(const base_uint& b) const;
    bool EqualTo(uint64_t b) const;

    friend base_uint operator+(const base_uint& a, const base_uint& b) { return base_uint(a) += b; }
    friend base_uint operator-(const base_uint& a, const base_uint& b) { return base_uint(a) -= b; }
    friend base_uint operator*(const base_uint& a, const base_uint& b) { return base_uint(a) *= b; }
    friend base_uint operator/(const base_uint& a, const base_uint& b) { return base_uint(a) /= b; }
    friend base_uint operator*(const base_uint& a, uint32_t b) { return base_uint(a) *= b; }
    friend base_uint operator/(const base_uint& a, uint32_t b) { return base_uint(a) /= b; }
    friend base_uint operator|(const base_uint& a, const base_uint& b) { return base_uint(a) |= b; }
    friend base_uint operator&(const base_uint& a, const base_uint& b) { return base_uint(a) &= b; }
    friend base_uint operator^(const base_uint& a, const base_uint& b) { return base_uint(a) ^= b; }
    friend base_uint operator>>(const base_uint& a, int shift) { return base_uint(a) >>= shift; }
    friend base_uint operator<<(const base_uint& a, int shift) { return base_uint(a) <<= shift; }
    friend bool operator==(const base_uint& a, const base_uint& b) { return a.CompareTo(b) == 0; }
    friend std::strong_ordering operator<=>(const base_uint& a, const base_uint& b) { return a.CompareTo(b) <=> 0; }
    friend bool operator==(const base_uint& a, uint64_t b) { return a.EqualTo(b); }

    /** 64 lower-case hex digits (for 256 bits), most significant first. */
    std::string GetHex() const;
    std::string ToString() const;
    /** Reads hex text by uint256's SetHex rules (leading blanks and "0x" skipped, the
     *  rest after the digits ignored). Never fails. */
    void SetHex(const char* psz);
    void SetHex(const std::string& str) { SetHex(str.c_str()); }

    static constexpr unsigned int size() { return sizeof(pn); }
    /** One more than the index of the highest set bit; 0 for zero. */
    unsigned int bits() const;
    uint64_t GetLow64() const { return pn[0] | static_cast<uint64_t>(pn[1]) << 32; }
    /** An approximation of the value, accumulated from the lowest word up. */
    double getdouble() const;

    /** A lower bound of the n-th root, for 1 < n < 64 (asserted). It is the exact
     *  floor for values below 2^(n x (64 / n)); above that only its top 64 / n bits are
     *  significant and the bits below them are zero. The value itself is unchanged. */
    base_uint ApproxNthRoot(int n) const;
};

/** The 256-bit integer of proof-of-work targets and chain work, with the compact
 *  32-bit target form ("nBits") of block headers. */
class arith_uint256 : public base_uint<256>
{
public:
    constexpr arith_uint256() = default;
    constexpr arith_uint256(const base_uint<256>& b) : base_uint<256>(b) {}
    constexpr arith_uint256(uint64_t b) : base_uint<256>(b) {}
    explicit arith_uint256(const std::string& str) : base_uint<256>(str) {}

    /** Sets the value from a compact form: the top byte is a size in bytes, bit
     *  0x00800000 a sign, the low 23 bits the mantissa. The value is set in every case;
     *  *pfNegative (when given) tells whether a non-zero mantissa carried the sign bit,
     *  *pfOverflow whether a non-zero value did not fit in 256 bits. */
    arith_uint256& SetCompact(uint32_t nCompact, bool* pfNegative = nullptr, bool* pfOverflow = nullptr);
    /** The shortest compact form of the value, with the sign bit when fNegative and
     *  the mantissa is non-zero. Zero encodes as 0. GetCompact(SetCompact(c)) is c
     *  for every c that GetCompact produces. */
    uint32_t GetCompact(bool fNegative = false) const;

    friend uint256 ArithToUint256(const arith_uint256&);
    friend arith_uint256 UintToArith256(const uint256&);
};

/** The integer as 32 bytes, least significant first (word i in bytes 4i to 4i+3), so
 *  both forms show the same hex text. */
uint256 ArithToUint256(const arith_uint256& a);
arith_uint256 UintToArith256(const uint256& a);

#endif // ZELNO_ARITH_UINT256_H
