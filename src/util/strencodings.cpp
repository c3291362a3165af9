#include <util/strencodings.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <string_view>

namespace {

constexpr std::string_view CHARS_ALPHA_NUM = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Letters and digits come first in every set; the rest is the rule's punctuation.
constexpr std::string_view SAFE_CHARS[] = {
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;-_/:?@()",
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;-_?@",
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_",
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!*'();:@&=+$,/?#[]-_.~%",
};
static_assert([] {
    for (std::string_view safe : SAFE_CHARS) {
        if (safe.substr(0, CHARS_ALPHA_NUM.size()) != CHARS_ALPHA_NUM) return false;
    }
    return true;
}());

constexpr char hexmap[] = "0123456789abcdef";
constexpr std::string_view BASE64_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view BASE32_ALPHABET = "abcdefghijklmnopqrstuvwxyz234567";

/** byte -> digit value, -1 for bytes outside the alphabet (NUL included). */
using DecodeTable = std::array<int8_t, 256>;

constexpr DecodeTable MakeTable(std::string_view alphabet, bool either_case)
{
    DecodeTable t{};
    for (auto& e : t) e = -1;
    for (size_t i = 0; i < alphabet.size(); ++i) {
        const char c = alphabet[i];
        t[static_cast<unsigned char>(c)] = static_cast<int8_t>(i);
        if (either_case && c >= 'a' && c <= 'z') t[static_cast<unsigned char>(c - 'a' + 'A')] = static_cast<int8_t>(i);
    }
    return t;
}

constexpr DecodeTable p_util_hexdigit = MakeTable("0123456789abcdef", true);
constexpr DecodeTable decode64_table = MakeTable(BASE64_ALPHABET, false);
constexpr DecodeTable decode32_table = MakeTable(BASE32_ALPHABET, true);

/** Regroups bytes, most significant bit first, into groups of `bits`; a last partial
 *  group is filled with zero bits; "=" then fills the text to a multiple of `group`. */
std::string EncodeGroups(Span<const unsigned char> bytes, std::string_view alphabet, int bits, size_t group, bool pad)
{
    std::string out;
    out.reserve((bytes.size() * 8 + bits - 1) / bits + group);
    const uint32_t mask = (1u << bits) - 1;
    uint32_t acc = 0;
    int nbits = 0;
    for (unsigned char b : bytes) {
        acc = (acc << 8) | b;
        nbits += 8;
        while (nbits >= bits) {
            nbits -= bits;
            out += alphabet[(acc >> nbits) & mask];
        }
        acc &= (1u << nbits) - 1;
    }
    if (nbits > 0) out += alphabet[(acc << (bits - nbits)) & mask];
    if (pad) {
        while (out.size() % group != 0) out += '=';
    }
    return out;
}

bool ContainsNul(const std::string& text) { return std::strlen(text.c_str()) != text.size(); }

/** Decoder shared by Base64 and Base32; see the header for what counts as valid. */
std::vector<unsigned char> DecodeGroups(const char* p, const DecodeTable& table, int bits, size_t group, bool* invalid)
{
    std::vector<unsigned char> out;
    uint32_t acc = 0;
    int nbits = 0;
    size_t nchars = 0;
    for (int v; (v = table[static_cast<unsigned char>(*p)]) >= 0; ++p, ++nchars) {
        acc = (acc << bits) | static_cast<uint32_t>(v);
        nbits += bits;
        if (nbits >= 8) {
            nbits -= 8;
            out.push_back(static_cast<unsigned char>(acc >> nbits));
        }
        acc &= (1u << nbits) - 1;
    }
    // A leftover of a whole character, or non-zero leftover bits, is not a canonical encoding.
    bool valid = nbits < bits && acc == 0;
    size_t npad = 0;
    for (; *p == '='; ++p) ++npad;
    valid = valid && *p == '\0' && (nchars + npad) % group == 0 && npad < group;
    if (invalid) *invalid = !valid;
    return out;
}

/** The string forms of the decoders: a NUL byte would end the text early, so it makes
 *  the whole text invalid. */
std::string DecodeText(const std::string& text, const DecodeTable& table, int bits, size_t group, bool* invalid)
{
    if (ContainsNul(text)) {
        if (invalid) *invalid = true;
        return {};
    }
    const std::vector<unsigned char> bytes = DecodeGroups(text.c_str(), table, bits, group, invalid);
    return {bytes.begin(), bytes.end()};
}

/** The common gate of the strict number parsers. */
bool ParsePrechecks(const std::string& text)
{
    if (text.empty()) return false;
    if (IsSpace(text.front()) || IsSpace(text.back())) return false;
    return !ContainsNul(text);
}

template <typename T>
bool ParseIntegral(const std::string& text, T* out)
{
    static_assert(std::is_integral_v<T> && sizeof(T) <= 8);
    if (!ParsePrechecks(text)) return false;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (negative && std::is_unsigned_v<T>) return false;
    if (i == text.size()) return false;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) return false;
        const unsigned d = static_cast<unsigned>(text[i] - '0');
        if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
        magnitude = magnitude * 10 + d;
    }
    const uint64_t max = static_cast<uint64_t>(std::numeric_limits<T>::max());
    T value;
    if constexpr (std::is_signed_v<T>) {
        if (negative) {
            // The most negative value has no positive counterpart in T.
            if (magnitude > max + 1) return false;
            value = magnitude == max + 1 ? std::numeric_limits<T>::min() : static_cast<T>(-static_cast<T>(magnitude));
            if (out) *out = value;
            return true;
        }
    }
    if (magnitude > max) return false;
    value = static_cast<T>(magnitude);
    if (out) *out = value;
    return true;
}

char ToLowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ToUpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

std::string SanitizeString(const std::string& text, int rule)
{
    assert(rule >= SANITIZE_PLAIN && rule <= SANITIZE_URL);
    const std::string_view safe = SAFE_CHARS[rule];
    std::string out;
    for (char c : text) {
        if (safe.find(c) != std::string_view::npos) out += c;
    }
    return out;
}

signed char HexDigit(char c) { return p_util_hexdigit[static_cast<unsigned char>(c)]; }

bool IsHex(const std::string& text)
{
    if (text.empty() || text.size() % 2 != 0) return false;
    for (char c : text) {
        if (HexDigit(c) < 0) return false;
    }
    return true;
}

bool IsHexNumber(const std::string& text)
{
    size_t start = 0;
    if (text.size() > 2 && text[0] == '0' && text[1] == 'x') start = 2;
    if (start == text.size()) return false;
    for (size_t i = start; i < text.size(); ++i) {
        if (HexDigit(text[i]) < 0) return false;
    }
    return true;
}

std::vector<unsigned char> ParseHex(const char* text)
{
    std::vector<unsigned char> out;
    while (true) {
        while (IsSpace(*text)) ++text;
        const signed char high = HexDigit(*text);
        if (high < 0) break;
        ++text;
        const signed char low = HexDigit(*text);
        if (low < 0) break;
        ++text;
        out.push_back(static_cast<unsigned char>((high << 4) | low));
    }
    return out;
}

std::vector<unsigned char> ParseHex(const std::string& text) { return ParseHex(text.c_str()); }

std::string HexStr(Span<const unsigned char> bytes)
{
    std::string out(bytes.size() * 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = hexmap[bytes[i] >> 4];
        out[2 * i + 1] = hexmap[bytes[i] & 15];
    }
    return out;
}

std::string EncodeBase64(Span<const unsigned char> bytes) { return EncodeGroups(bytes, BASE64_ALPHABET, 6, 4, true); }
std::string EncodeBase64(const std::string& bytes) { return EncodeBase64(MakeUCharSpan(bytes)); }

std::vector<unsigned char> DecodeBase64(const char* text, bool* invalid) { return DecodeGroups(text, decode64_table, 6, 4, invalid); }

std::string DecodeBase64(const std::string& text, bool* invalid) { return DecodeText(text, decode64_table, 6, 4, invalid); }

std::string EncodeBase32(Span<const unsigned char> bytes, bool pad) { return EncodeGroups(bytes, BASE32_ALPHABET, 5, 8, pad); }
std::string EncodeBase32(const std::string& bytes, bool pad) { return EncodeBase32(MakeUCharSpan(bytes), pad); }

std::vector<unsigned char> DecodeBase32(const char* text, bool* invalid) { return DecodeGroups(text, decode32_table, 5, 8, invalid); }

std::string DecodeBase32(const std::string& text, bool* invalid) { return DecodeText(text, decode32_table, 5, 8, invalid); }

bool ParseInt32(const std::string& text, int32_t* out) { return ParseIntegral<int32_t>(text, out); }
bool ParseInt64(const std::string& text, int64_t* out) { return ParseIntegral<int64_t>(text, out); }
bool ParseUInt32(const std::string& text, uint32_t* out) { return ParseIntegral<uint32_t>(text, out); }
bool ParseUInt64(const std::string& text, uint64_t* out) { return ParseIntegral<uint64_t>(text, out); }

bool ParseUInt8(const std::string& text, uint8_t* out)
{
    uint32_t v;
    if (!ParseUInt32(text, &v) || v > std::numeric_limits<uint8_t>::max()) return false;
    if (out) *out = static_cast<uint8_t>(v);
    return true;
}

bool ParseUInt16(const std::string& text, uint16_t* out)
{
    uint32_t v;
    if (!ParseUInt32(text, &v) || v > std::numeric_limits<uint16_t>::max()) return false;
    if (out) *out = static_cast<uint16_t>(v);
    return true;
}

std::optional<uint16_t> ParsePort(const std::string& text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
    uint16_t port{0};
    if (!ParseUInt16(text, &port) || port == 0) return std::nullopt;
    return port;
}

int64_t atoi64(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate the magnitude, capped just past the largest one that fits.
    constexpr uint64_t CAP = uint64_t{1} << 63;
    uint64_t magnitude = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        const unsigned d = static_cast<unsigned>(text[i] - '0');
        magnitude = magnitude > (CAP - d) / 10 ? CAP : magnitude * 10 + d;
    }
    if (negative) return magnitude == CAP ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    return magnitude >= CAP ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(magnitude);
}

int atoi(const std::string& text)
{
    const int64_t v = atoi64(text);
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

bool ParseFixedPoint(const std::string& text, int decimals, int64_t* out, int64_t upper_bound)
{
    const int64_t UPPER_BOUND = upper_bound;
    const int64_t MUL_LIMIT = UPPER_BOUND / 10; // largest value that may be multiplied by 10
    int64_t bound_digits = 0;
    for (int64_t b = UPPER_BOUND; b > 0; b /= 10) ++bound_digits;

    int64_t mantissa = 0;
    int64_t pending_zeros = 0; // zero digits not yet multiplied into the mantissa
    int64_t fraction_digits = 0;
    int64_t exponent = 0;
    // Zeros are held back so that trailing zeros cost no headroom; they are multiplied
    // in only when a non-zero digit follows them.
    auto take_digit = [&](char c) {
        if (c == '0') {
            ++pending_zeros;
            return true;
        }
        for (int64_t i = 0; i <= pending_zeros; ++i) {
            if (mantissa > MUL_LIMIT) return false;
            mantissa *= 10;
        }
        mantissa += c - '0';
        pending_zeros = 0;
        return true;
    };

    const size_t end = text.size();
    size_t p = 0;
    const bool negative = p < end && text[p] == '-';
    if (negative) ++p;
    if (p < end && text[p] == '0') {
        take_digit(text[p++]);
    } else if (p < end && text[p] >= '1' && text[p] <= '9') {
        for (; p < end && IsDigit(text[p]); ++p) {
            if (!take_digit(text[p])) return false;
        }
    } else {
        return false;
    }
    if (p < end && text[p] == '.') {
        ++p;
        if (p == end || !IsDigit(text[p])) return false;
        for (; p < end && IsDigit(text[p]); ++p, ++fraction_digits) {
            if (!take_digit(text[p])) return false;
        }
    }
    if (p < end && (text[p] == 'e' || text[p] == 'E')) {
        ++p;
        bool exponent_negative = false;
        if (p < end && (text[p] == '+' || text[p] == '-')) exponent_negative = text[p++] == '-';
        if (p == end || !IsDigit(text[p])) return false;
        for (; p < end && IsDigit(text[p]); ++p) {
            if (exponent > MUL_LIMIT) return false;
            exponent = exponent * 10 + (text[p] - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }
    if (p != end) return false;

    // The power of ten that turns the mantissa into units of 10^-decimals.
    const int64_t scale = exponent - fraction_digits + pending_zeros + decimals;
    if (scale < 0 || scale >= bound_digits) return false;
    if (negative) mantissa = -mantissa;
    for (int64_t i = 0; i < scale; ++i) {
        if (mantissa > MUL_LIMIT || mantissa < -MUL_LIMIT) return false;
        mantissa *= 10;
    }
    if (mantissa > UPPER_BOUND || mantissa < -UPPER_BOUND) return false;
    if (out) *out = mantissa;
    return true;
}

bool ParseDouble(const std::string& text, double* out)
{
    if (!ParsePrechecks(text)) return false;
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') return false;
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    double value;
    stream >> value;
    if (stream.fail() || !stream.eof()) return false;
    if (out) *out = value;
    return true;
}

std::string ToLower(const std::string& text)
{
    std::string out = text;
    for (char& c : out) c = ToLowerChar(c);
    return out;
}

std::string ToUpper(const std::string& text)
{
    std::string out = text;
    for (char& c : out) c = ToUpperChar(c);
    return out;
}

std::string Capitalize(std::string text)
{
    if (!text.empty()) text[0] = ToUpperChar(text[0]);
    return text;
}

std::string FormatParagraph(const std::string& text, size_t width, size_t indent)
{
    std::string out;
    size_t p = 0;
    size_t column = 0; // indent columns already written on the current line
    while (p < text.size()) {
        const size_t room = width > column ? width - column : 0;
        size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        if (e - p <= room) {
            out.append(text, p, e + 1 - p); // through the line feed, when there is one
            p = e + 1;
            column = 0;
            continue;
        }
        size_t b = text.find_last_of(" \n", p + room);
        if (b == std::string::npos || b < p) {
            // A word longer than the line: break after it.
            b = text.find_first_of(" \n", p);
            if (b == std::string::npos) {
                out.append(text, p, std::string::npos);
                break;
            }
        }
        out.append(text, p, b - p);
        out += '\n';
        if (text[b] == '\n') {
            column = 0;
        } else if (indent != 0) {
            out.append(indent, ' ');
            column = indent;
        }
        p = b + 1;
    }
    return out;
}

void SplitHostPort(std::string in, uint16_t& port, std::string& host)
{
    const size_t colon = in.find_last_of(':');
    if (colon != std::string::npos) {
        const bool bracketed = colon > 0 && in[0] == '[' && in[colon - 1] == ']';
        const bool only_colon = colon == 0 || in.find_last_of(':', colon - 1) == std::string::npos;
        uint16_t n;
        if ((colon == 0 || bracketed || only_colon) && ParseUInt16(in.substr(colon + 1), &n)) {
            in.resize(colon);
            port = n;
        }
    }
    if (in.size() >= 2 && in.front() == '[' && in.back() == ']') {
        host = in.substr(1, in.size() - 2);
    } else {
        host = in;
    }
}
