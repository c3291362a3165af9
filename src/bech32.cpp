/*
 * Builds and checks strings of a prefix, the separator '1', 5-bit symbols and a checksum. Both
 * directions expand the prefix, append the data and compute the same polynomial remainder. The
 * encoder folds the variant's constant into the checksum, and the decoder learns the variant by
 * comparing the remainder with both constants.
 */
#include <bech32.h>

#include <array>
#include <cassert>

namespace bech32 {
namespace {

const char* const CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Covers ASCII only, so a byte must be known to be below 128 before the lookup; Decode's range
// check sees to that.
const std::array<int8_t, 128> CHARSET_REV = [] {
    std::array<int8_t, 128> rev{};
    rev.fill(-1);
    for (int i = 0; i < 32; ++i) {
        const char c = CHARSET[i];
        rev[static_cast<unsigned char>(c)] = static_cast<int8_t>(i);
        if (c >= 'a' && c <= 'z') rev[static_cast<unsigned char>(c - 'a' + 'A')] = static_cast<int8_t>(i);
    }
    return rev;
}();

constexpr uint32_t BECH32M_CONST = 0x2bc830a3;
constexpr size_t MAX_LENGTH = 90;
constexpr size_t CHECKSUM_SIZE = 6;

uint32_t EncodingConstant(Encoding encoding)
{
    assert(encoding == Encoding::BECH32 || encoding == Encoding::BECH32M);
    return encoding == Encoding::BECH32 ? 1 : BECH32M_CONST;
}

// Remainder of a polynomial over 5-bit values. c packs six coefficients into 30 bits; a step
// shifts out the top one, takes in v_i and XORs one constant per set bit of what fell out.
uint32_t PolyMod(const std::vector<uint8_t>& v)
{
    uint32_t c = 1;
    for (const uint8_t v_i : v) {
        const uint8_t c0 = c >> 25;
        c = ((c & 0x1ffffff) << 5) ^ v_i;
        if (c0 & 1) c ^= 0x3b6a57b2;
        if (c0 & 2) c ^= 0x26508e6d;
        if (c0 & 4) c ^= 0x1ea119fa;
        if (c0 & 8) c ^= 0x3d4233dd;
        if (c0 & 16) c ^= 0x2a1462b3;
    }
    return c;
}

// High three bits of each character, a zero, then the low five bits: "a" (0x61) becomes 3, 0, 1.
std::vector<uint8_t> ExpandHRP(const std::string& hrp)
{
    std::vector<uint8_t> ret;
    ret.reserve(hrp.size() + 90);
    ret.resize(hrp.size() * 2 + 1);
    for (size_t i = 0; i < hrp.size(); ++i) {
        const unsigned char c = hrp[i];
        ret[i] = c >> 5;
        ret[i + hrp.size() + 1] = c & 0x1f;
    }
    ret[hrp.size()] = 0;
    return ret;
}

} // namespace

std::string Encode(Encoding encoding, const std::string& hrp, const std::vector<uint8_t>& values)
{
    // Decode lowers the prefix before the checksum, so a checksum made over capitals would not
    // verify.
    for (const char c : hrp) assert(c < 'A' || c > 'Z');
    const uint32_t constant = EncodingConstant(encoding);
    std::vector<uint8_t> enc = ExpandHRP(hrp);
    enc.insert(enc.end(), values.begin(), values.end());
    // Six zeros hold the checksum's place; XORing the constant into the remainder makes the
    // finished string leave exactly that constant.
    enc.resize(enc.size() + CHECKSUM_SIZE);
    const uint32_t mod = PolyMod(enc) ^ constant;
    std::string ret = hrp + '1';
    ret.reserve(ret.size() + values.size() + CHECKSUM_SIZE);
    for (const uint8_t v : values) ret += CHARSET[v];
    for (size_t i = 0; i < CHECKSUM_SIZE; ++i) ret += CHARSET[(mod >> (5 * (5 - i))) & 31];
    return ret;
}

DecodeResult Decode(const std::string& str)
{
    bool lower = false, upper = false;
    for (const char ch : str) {
        const unsigned char c = ch;
        if (c < 33 || c > 126) return {};
        if (c >= 'a' && c <= 'z') lower = true;
        if (c >= 'A' && c <= 'Z') upper = true;
    }
    if (lower && upper) return {};
    // The last '1' is the separator: the data alphabet has no '1', but a prefix may contain one.
    const size_t pos = str.rfind('1');
    // With pos 2 the string needs at least 9 characters. This also guarantees the six values cut
    // off at the end exist.
    if (str.size() > MAX_LENGTH || pos == std::string::npos || pos == 0 || pos + CHECKSUM_SIZE + 1 > str.size()) {
        return {};
    }
    std::vector<uint8_t> values(str.size() - 1 - pos);
    for (size_t i = 0; i < values.size(); ++i) {
        const int8_t rev = CHARSET_REV[static_cast<unsigned char>(str[i + pos + 1])];
        if (rev == -1) return {};
        values[i] = static_cast<uint8_t>(rev);
    }
    std::string hrp;
    hrp.reserve(pos);
    for (size_t i = 0; i < pos; ++i) {
        const char c = str[i];
        hrp += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::vector<uint8_t> enc = ExpandHRP(hrp);
    enc.insert(enc.end(), values.begin(), values.end());
    const uint32_t check = PolyMod(enc);
    Encoding result;
    if (check == 1) {
        result = Encoding::BECH32;
    } else if (check == BECH32M_CONST) {
        result = Encoding::BECH32M;
    } else {
        return {};
    }
    values.resize(values.size() - CHECKSUM_SIZE);
    return {result, std::move(hrp), std::move(values)};
}

} // namespace bech32
