/*
 * Converts bytes to base58 text and back by long multiplication over a digit array, most
 * significant digit first, with carries running from its end. The checked variants wrap the plain
 * ones: encoding appends four hash bytes to a copy of the payload and then converts, decoding
 * converts first and then compares and strips them. Both public decoders turn away a string with
 * an embedded NUL before the shared raw decoder, which walks a C string and would stop there.
 */
#include <base58.h>

#include <hash.h>
#include <uint256.h>

#include <array>
#include <cassert>
#include <cstring>
#include <limits>

namespace {

const char* const ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Digit value of each byte, -1 outside the alphabet.
const std::array<signed char, 256> MAP_BASE58 = [] {
    std::array<signed char, 256> map{};
    map.fill(-1);
    for (int i = 0; i < 58; ++i) map[static_cast<unsigned char>(ALPHABET[i])] = static_cast<signed char>(i);
    return map;
}();

// Locale-independent on purpose: these six bytes and no others.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

bool IsBase58Character(char c) { return MAP_BASE58[static_cast<unsigned char>(c)] != -1; }

namespace {

bool DecodeBase58Raw(const char* psz, std::vector<unsigned char>& vch, int max_ret_len)
{
    while (*psz && IsSpace(*psz)) ++psz;
    // Leading '1's are digits of value zero and would vanish in the number, so they are counted
    // apart: "11" gives two zero bytes.
    int zeroes = 0;
    while (*psz == '1') {
        ++zeroes;
        if (zeroes > max_ret_len) return false;
        ++psz;
    }
    // 0.733 is just above log(58)/log(256), so the buffer cannot run out: 10 characters get 7 + 1
    // bytes.
    const size_t size = std::strlen(psz) * 733 / 1000 + 1;
    std::vector<unsigned char> b256(size);
    int length = 0;
    while (*psz && !IsSpace(*psz)) {
        int carry = MAP_BASE58[static_cast<unsigned char>(*psz)];
        if (carry == -1) return false;
        int i = 0;
        // Multiplies the number so far by 58 and adds the new digit. For "5R" the digits are 4 and
        // 24: 4 * 58 + 24 = 256, stored as bytes 01 00, and length grows to 2.
        for (auto it = b256.rbegin(); (carry != 0 || i < length) && it != b256.rend(); ++it, ++i) {
            carry += 58 * (*it);
            *it = static_cast<unsigned char>(carry % 256);
            carry /= 256;
        }
        assert(carry == 0);
        length = i;
        if (length + zeroes > max_ret_len) return false;
        ++psz;
    }
    while (IsSpace(*psz)) ++psz;
    if (*psz != 0) return false;
    std::vector<unsigned char> out(zeroes, 0x00);
    out.insert(out.end(), b256.end() - length, b256.end());
    vch = std::move(out);
    return true;
}

bool HasNul(const std::string& str) { return std::strlen(str.c_str()) != str.size(); }

} // namespace

std::string EncodeBase58(Span<const unsigned char> input)
{
    size_t zeroes = 0;
    while (zeroes < input.size() && input[zeroes] == 0) ++zeroes;
    const size_t rest = input.size() - zeroes;
    // 1.38 is just above log(256)/log(58), so 10 bytes get 13 + 1 digits.
    const size_t size = rest * 138 / 100 + 1;
    std::vector<unsigned char> b58(size);
    size_t length = 0;
    for (size_t k = zeroes; k < input.size(); ++k) {
        int carry = input[k];
        size_t i = 0;
        for (auto it = b58.rbegin(); (carry != 0 || i < length) && it != b58.rend(); ++it, ++i) {
            carry += 256 * (*it);
            *it = static_cast<unsigned char>(carry % 58);
            carry /= 58;
        }
        assert(carry == 0);
        length = i;
    }
    auto it = b58.begin() + (size - length);
    while (it != b58.end() && *it == 0) ++it;
    std::string str;
    str.reserve(zeroes + (b58.end() - it));
    str.assign(zeroes, '1');
    while (it != b58.end()) str += ALPHABET[*(it++)];
    return str;
}

bool DecodeBase58(const std::string& str, std::vector<unsigned char>& vch, int max_ret_len)
{
    if (HasNul(str)) return false;
    return DecodeBase58Raw(str.c_str(), vch, max_ret_len);
}

std::string EncodeBase58Check(Span<const unsigned char> input)
{
    std::vector<unsigned char> vch(input.begin(), input.end());
    const uint256 hash = Hash(vch);
    vch.insert(vch.end(), hash.begin(), hash.begin() + 4);
    return EncodeBase58(vch);
}

bool DecodeBase58Check(const std::string& str, std::vector<unsigned char>& vch, int max_ret_len)
{
    if (HasNul(str)) return false;
    // Makes room for the checksum; the clamp avoids signed overflow near the top of int.
    const int limit = max_ret_len > std::numeric_limits<int>::max() - 4 ? std::numeric_limits<int>::max() : max_ret_len + 4;
    // The size test keeps the subtractions of 4 below from wrapping around.
    if (!DecodeBase58Raw(str.c_str(), vch, limit) || vch.size() < 4) {
        vch.clear();
        return false;
    }
    const uint256 hash = Hash(Span<const unsigned char>(vch.data(), vch.size() - 4));
    if (std::memcmp(hash.begin(), vch.data() + vch.size() - 4, 4) != 0) {
        vch.clear();
        return false;
    }
    vch.resize(vch.size() - 4);
    return true;
}
