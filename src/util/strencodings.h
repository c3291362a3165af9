#ifndef ZELNO_UTIL_STRENCODINGS_H
#define ZELNO_UTIL_STRENCODINGS_H

#include <span.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// Strict, locale-independent text codecs. Every function is a pure function of its
// arguments and may run on any thread. Bad input never throws: parsers return false,
// decoders report through their `invalid` flag, and the lenient readers (ParseHex,
// atoi, atoi64) take what they can.
//
// A "blank" is one of space, tab, line feed, vertical tab, form feed, carriage return.

/** The character sets of SanitizeString; each allows letters, digits and its punctuation. */
enum SanitizeRule {
    SANITIZE_PLAIN = 0,         // " .,;-_/:?@()": peer texts, commands, method names in logs
    SANITIZE_AGENT_COMMENT = 1, // " .,;-_?@": user-agent comments
    SANITIZE_FILE_NAME = 2,     // ".-_"
    SANITIZE_URL = 3,           // "!*'();:@&=+$,/?#[]-_.~%"
};

/** A copy of text keeping, in order, only the bytes allowed by rule (one of the four
 *  SanitizeRule values); every other byte is dropped, not replaced. */
std::string SanitizeString(const std::string& text, int rule = SANITIZE_PLAIN);

/** The value 0-15 of a hex digit of either case, or -1 for any other byte. */
signed char HexDigit(char c);

/** True for '0' to '9' only, whatever the locale. */
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/** True for the six blanks listed above, whatever the locale. */
constexpr bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/** Non-empty, of even length, and only hex digits of either case. */
bool IsHex(const std::string& text);

/** After an optional leading "0x" (removed only when the text is longer than two
 *  bytes), at least one byte remains and every remaining byte is a hex digit. */
bool IsHexNumber(const std::string& text);

/** Reads pairs of hex digits, skipping blanks between (never inside) pairs, and stops
 *  silently at the first byte that does not continue a pair; a lone last digit is
 *  dropped. Never fails. */
std::vector<unsigned char> ParseHex(const char* text);
std::vector<unsigned char> ParseHex(const std::string& text);

/** Two lower-case hex digits per byte, high nibble first; empty for an empty span. */
std::string HexStr(Span<const unsigned char> bytes);

/** Standard-alphabet Base64, padded with "=" to a multiple of four characters. */
std::string EncodeBase64(Span<const unsigned char> bytes);
std::string EncodeBase64(const std::string& bytes);

/** Decodes standard Base64 (no URL-safe alphabet). The text is valid when it is the
 *  canonical padded form: alphabet characters, then only "=" filling the length to a
 *  multiple of four (at most three of them), with no non-zero bits left over. The
 *  bytes decoded before the first non-alphabet character are returned even when the
 *  text is invalid. *invalid (when given) is set to whether the text was invalid.
 *  The string form treats a text holding a NUL byte as invalid and returns "". */
std::vector<unsigned char> DecodeBase64(const char* text, bool* invalid = nullptr);
std::string DecodeBase64(const std::string& text, bool* invalid = nullptr);

/** Lower-case RFC 4648 Base32; with pad the text is filled with "=" to a multiple of
 *  eight characters, without it no "=" is written. */
std::string EncodeBase32(Span<const unsigned char> bytes, bool pad = true);
std::string EncodeBase32(const std::string& bytes, bool pad = true);

/** Decodes Base32 of either case by the rules of DecodeBase64, with groups of eight
 *  and at most seven "=". The fill is required: unpadded names must be padded first. */
std::vector<unsigned char> DecodeBase32(const char* text, bool* invalid = nullptr);
std::string DecodeBase32(const std::string& text, bool* invalid = nullptr);

/** Strict decimal integers: an optional sign ("+", or "-" for the signed kinds) and
 *  digits (leading zeros allowed), nothing else, no blank at either end, no NUL, and a
 *  value inside the target type. *out (when given) is written only on success. */
bool ParseInt32(const std::string& text, int32_t* out);
bool ParseInt64(const std::string& text, int64_t* out);
bool ParseUInt8(const std::string& text, uint8_t* out);
bool ParseUInt16(const std::string& text, uint16_t* out);
bool ParseUInt32(const std::string& text, uint32_t* out);
bool ParseUInt64(const std::string& text, uint64_t* out);

/** The one rule of every option that names a port by itself (-port, -rpcport):
 *  decimal digits only, leading zeros allowed ("018443" is 18443), a value from 1 to
 *  65535. Anything else is no port ("18443x", "+18443", "18443.5", "85536", "0"), so
 *  no value is read as another port than the one it spells. */
std::optional<uint16_t> ParsePort(const std::string& text);

/** Lenient: leading blanks, an optional sign, then digits up to the first non-digit;
 *  0 without digits; values beyond the type saturate to its nearest limit. Pass a
 *  std::string: a bare character pointer selects the C library's atoi instead. */
int64_t atoi64(const std::string& text);
int atoi(const std::string& text);

/** The decimal text of an integer, "-" before negatives, no grouping, any locale. */
template <typename T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
std::string ToString(const T& value)
{
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof(buf), value);
    return std::string(buf, result.ptr);
}

/** Exact decimal text to an integer in units of 10^-decimals: an optional "-", "0" or
 *  a digit 1-9 followed by digits, an optional "." with at least one digit, an optional
 *  exponent ("e" or "E", optional sign, digits); no blanks. Fails on any other text, on
 *  non-zero digits below 10^-decimals, and on magnitudes above upper_bound units
 *  (10^18 - 1 unless given; at most INT64_MAX / 10 * 10 + 9 makes sense).
 *  *out (when given) is written only on success. */
bool ParseFixedPoint(const std::string& text, int decimals, int64_t* out,
                     int64_t upper_bound = 999'999'999'999'999'999);

/** Strict decimal floating-point text in the classic locale, consuming the whole
 *  text; no blank at either end, no NUL, no "0x" form. */
bool ParseDouble(const std::string& text, double* out);

/** Copies in which only the ASCII letters change case; other bytes are unchanged. */
std::string ToLower(const std::string& text);
std::string ToUpper(const std::string& text);
/** The text with its first byte upper-cased when it is 'a' to 'z'. */
std::string Capitalize(std::string text);

/** Wraps text at width columns, breaking at spaces (a word longer than a line is
 *  written whole); lines continued after a break are indented by indent spaces, while
 *  a line feed in the text starts a fresh line without indent. */
std::string FormatParagraph(const std::string& text, size_t width = 79, size_t indent = 0);

/** Splits "host:port", "[host]:port", "[host]", ":port" or a bare host. host is always
 *  assigned; port only when a valid port (0 to 65535) follows the separating colon.
 *  A text with several colons and no brackets (a bare IPv6 address) stays whole. */
void SplitHostPort(std::string in, uint16_t& port, std::string& host);

#endif // ZELNO_UTIL_STRENCODINGS_H
