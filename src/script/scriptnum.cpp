/*
 * Converts between the byte strings of the script stack and a 64-bit integer, and does checked
 * arithmetic on that integer. The byte constructor vets length and form before it decodes, the
 * operators assert that a result fits before they compute it, and serialize writes the shortest
 * form, which passes the constructor's minimality check.
 */
#include <script/scriptnum.h>

#include <cassert>
#include <limits>

CScriptNum::CScriptNum(const std::vector<unsigned char>& vch, bool require_minimal, size_t max_size)
{
    assert(max_size <= 8);
    if (vch.size() > max_size) throw scriptnum_error("script number overflow");
    if (require_minimal && !vch.empty() && (vch.back() & 0x7f) == 0) {
        // A last byte without magnitude bits only carries the sign for a byte
        // before it whose top bit is taken.
        if (vch.size() == 1 || (vch[vch.size() - 2] & 0x80) == 0) {
            throw scriptnum_error("non-minimally encoded script number");
        }
    }
    if (vch.empty()) {
        m_value = 0;
        return;
    }
    uint64_t magnitude = 0;
    for (size_t i = 0; i < vch.size(); ++i) magnitude |= static_cast<uint64_t>(vch[i]) << (8 * i);
    // The sign is the top bit of the last byte given, wherever that falls: {0x81} gives -1, and
    // {0x80} gives 0 when minimality is not required.
    const uint64_t sign_bit = uint64_t{0x80} << (8 * (vch.size() - 1));
    if (magnitude & sign_bit) {
        m_value = -static_cast<int64_t>(magnitude & ~sign_bit);
    } else {
        m_value = static_cast<int64_t>(magnitude);
    }
}

CScriptNum& CScriptNum::operator+=(int64_t rhs)
{
    // The limit is shifted by rhs instead of testing the sum, because signed overflow in the test
    // itself would be undefined.
    assert(rhs == 0 || (rhs > 0 && m_value <= std::numeric_limits<int64_t>::max() - rhs) ||
           (rhs < 0 && m_value >= std::numeric_limits<int64_t>::min() - rhs));
    m_value += rhs;
    return *this;
}

CScriptNum& CScriptNum::operator-=(int64_t rhs)
{
    assert(rhs == 0 || (rhs > 0 && m_value >= std::numeric_limits<int64_t>::min() + rhs) ||
           (rhs < 0 && m_value <= std::numeric_limits<int64_t>::max() + rhs));
    m_value -= rhs;
    return *this;
}

CScriptNum CScriptNum::operator-() const
{
    assert(m_value != std::numeric_limits<int64_t>::min());
    return CScriptNum(-m_value);
}

int CScriptNum::getint() const
{
    if (m_value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (m_value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(m_value);
}

std::vector<unsigned char> CScriptNum::serialize(int64_t value)
{
    std::vector<unsigned char> result;
    if (value == 0) return result;
    const bool negative = value < 0;
    // Two's complement negation in unsigned arithmetic also covers the smallest value.
    uint64_t magnitude = negative ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    while (magnitude) {
        result.push_back(static_cast<unsigned char>(magnitude & 0xff));
        magnitude >>= 8;
    }
    if (result.back() & 0x80) {
        // The top bit is taken by the magnitude, so the sign needs its own byte: 128 becomes 0x80
        // 0x00 and -128 becomes 0x80 0x80, while -127 fits in 0xff.
        result.push_back(negative ? 0x80 : 0x00);
    } else if (negative) {
        result.back() |= 0x80;
    }
    return result;
}
