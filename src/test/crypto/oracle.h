/*
 * Turns bytes into lower-case hex and back, so the hash tests can compare digests as text and hand
 * messages to Python as lines of hex.
 */
#ifndef ZELNO_TEST_CRYPTO_ORACLE_H
#define ZELNO_TEST_CRYPTO_ORACLE_H

// Hex helpers for the crypto tests, which link no text codecs, and the shared
// Python oracle.

#include <test/lib/python_oracle.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test {

inline std::string Hex(const unsigned char* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

template <typename V>
std::string Hex(const V& v) { return Hex(reinterpret_cast<const unsigned char*>(v.data()), v.size()); }

inline std::vector<unsigned char> Unhex(std::string_view hex)
{
    std::vector<unsigned char> out;
    // Setting bit 0x20 folds A-F onto a-f, so "4A" gives 4 << 4 | 10 = 0x4a. Characters are not
    // checked, so the caller must pass hex digits.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    // The bound i + 1 keeps the pair inside the view, so a last unpaired digit is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back((unsigned char)(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

inline std::vector<unsigned char> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

} // namespace test

#endif // ZELNO_TEST_CRYPTO_ORACLE_H
