#ifndef ZELNO_SCRIPT_SCRIPTNUM_H
#define ZELNO_SCRIPT_SCRIPTNUM_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

/** Thrown by CScriptNum's byte-string constructor, with "script number overflow"
 *  or "non-minimally encoded script number". */
class scriptnum_error : public std::runtime_error
{
public:
    explicit scriptnum_error(const std::string& what) : std::runtime_error(what) {}
};

/** The longest number the interpreter reads as an arithmetic operand. */
static constexpr size_t MAX_SCRIPT_NUM_SIZE = 4;

/** An integer on the script stack.
 *
 *  Byte form: the magnitude little-endian, the sign in the top bit of the last
 *  byte, zero as the empty string. The minimal form has no superfluous last byte:
 *  a last byte of 0x00 or 0x80 is allowed only when the byte before it has its top
 *  bit set. The value is held in 64 bits, so sums of 4-byte operands never
 *  overflow. */
class CScriptNum
{
public:
    explicit CScriptNum(int64_t n) : m_value(n) {}

    /** Reads a stack element. Longer than max_size bytes (max_size at most 8):
     *  "script number overflow"; with require_minimal, a form that is not minimal:
     *  "non-minimally encoded script number". */
    CScriptNum(const std::vector<unsigned char>& vch, bool require_minimal, size_t max_size = MAX_SCRIPT_NUM_SIZE);

    friend bool operator==(const CScriptNum& a, const CScriptNum& b) { return a.m_value == b.m_value; }
    friend auto operator<=>(const CScriptNum& a, const CScriptNum& b) { return a.m_value <=> b.m_value; }
    friend bool operator==(const CScriptNum& a, int64_t b) { return a.m_value == b; }
    friend auto operator<=>(const CScriptNum& a, int64_t b) { return a.m_value <=> b; }

    // A result outside the 64-bit range is an internal error (assertion); operands
    // read from scripts are at most 5 bytes, so it never happens.
    CScriptNum operator+(int64_t rhs) const { return CScriptNum(*this) += rhs; }
    CScriptNum operator-(int64_t rhs) const { return CScriptNum(*this) -= rhs; }
    CScriptNum operator+(const CScriptNum& rhs) const { return *this + rhs.m_value; }
    CScriptNum operator-(const CScriptNum& rhs) const { return *this - rhs.m_value; }
    CScriptNum& operator+=(int64_t rhs);
    CScriptNum& operator-=(int64_t rhs);
    CScriptNum& operator+=(const CScriptNum& rhs) { return *this += rhs.m_value; }
    CScriptNum& operator-=(const CScriptNum& rhs) { return *this -= rhs.m_value; }
    CScriptNum operator-() const;

    /** The value clamped to the 32-bit range (stack depths, multisig counts). */
    int getint() const;
    int64_t GetInt64() const { return m_value; }

    /** The minimal byte form of this number. */
    std::vector<unsigned char> getvch() const { return serialize(m_value); }

    /** The minimal byte form of value; the smallest 64-bit value takes nine bytes. */
    static std::vector<unsigned char> serialize(int64_t value);

private:
    int64_t m_value;
};

#endif // ZELNO_SCRIPT_SCRIPTNUM_H
