/*
 * Checks the text helpers with tables, with loops over every byte value and, for base64 and
 * base32, with Python as a second opinion. Tests of number parsers preset the output to a marker
 * and expect it to survive a refusal, so a caller's old value is kept on failure. Strict parsers
 * refuse blanks, trailing characters and inner NUL bytes, while ParseHex and the atoi functions
 * stop quietly at the first character they cannot use. The "s" suffix on literals matters, because
 * it keeps NUL bytes that a plain C string would end at.
 */
#include <util/strencodings.h>

#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {
// Gives the expected value for the decoder forms that return a byte vector instead of a string.
std::vector<unsigned char> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
} // namespace

TEST(SanitizeStringTest, KeepsOnlyTheRulesCharacters)
{
    EXPECT_EQ(SanitizeString("a\nb<c>", SANITIZE_PLAIN), "abc");
    EXPECT_EQ(SanitizeString("Zelno:1.0 (x@y, z/w?)", SANITIZE_PLAIN), "Zelno:1.0 (x@y, z/w?)");
    // This rule keeps the blank but drops the slash, the brackets and the colon, which the plain
    // rule lets through.
    EXPECT_EQ(SanitizeString("a/b c(d):e", SANITIZE_AGENT_COMMENT), "ab cde");
    // Dots pass but slashes and blanks do not, so "file/../x" shrinks to "file..x" and no path
    // separator remains.
    EXPECT_EQ(SanitizeString("my file/../x_y-1.dat", SANITIZE_FILE_NAME), "myfile..x_y-1.dat");
    EXPECT_EQ(SanitizeString("/wallet/w%20a?x=[1]&y=~", SANITIZE_URL), "/wallet/w%20a?x=[1]&y=~");
    // NUL, control bytes and bytes of 0x80 and above are dropped, never replaced.
    EXPECT_EQ(SanitizeString("a\0b\x7f" "c\xc3\xa9\x80" "d"s, SANITIZE_PLAIN), "abcd");
    EXPECT_EQ(SanitizeString("", SANITIZE_URL), "");
}

TEST(CaseTest, OnlyAsciiLettersChange)
{
    // "@" and "[" are the neighbours of A to Z, as the backtick and "{" are of a to z, so a range
    // that is off by one would show. The last two bytes are an accented letter in UTF-8 and stay
    // as they are.
    EXPECT_EQ(ToLower("AbC-Z@[\xc3\x89"), "abc-z@[\xc3\x89");
    EXPECT_EQ(ToUpper("abc-z`{\xc3\xa9"), "ABC-Z`{\xc3\xa9");
    EXPECT_EQ(Capitalize("zelno"), "Zelno");
    // Only the first character is looked at; if it is no letter, the text comes back unchanged.
    EXPECT_EQ(Capitalize("1abc"), "1abc");
    EXPECT_EQ(Capitalize(""), "");
}

TEST(HexTest, DigitsAndPredicates)
{
    int digits = 0;
    // The counter is an int so that the loop can reach 255 and end. From 128 on the cast gives a
    // negative value where char is signed, and the helpers must cope with that.
    for (int c = 0; c < 256; ++c) {
        // Kept signed, because a negative result marks a character that is no hex digit.
        const signed char v = HexDigit(static_cast<char>(c));
        if (v >= 0) ++digits;
        const bool expected_digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        EXPECT_EQ(v >= 0, expected_digit) << c;
        EXPECT_EQ(IsDigit(static_cast<char>(c)), c >= '0' && c <= '9') << c;
        // Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
        EXPECT_EQ(IsSpace(static_cast<char>(c)), c == ' ' || (c >= 9 && c <= 13)) << c;
    }
    // Ten digits and six letters in two cases make 22.
    EXPECT_EQ(digits, 22);
    EXPECT_EQ(HexDigit('F'), 15);
    EXPECT_EQ(HexDigit('a'), 10);

    struct Case { std::string text; bool hex, number; };
    // IsHex wants a non-empty text of whole pairs, so "abc" fails. IsHexNumber accepts an odd
    // length and one leading "0x" in lower case, but at least one digit has to follow.
    const Case cases[] = {
        {"", false, false}, {"abc", false, true}, {"0A0b", true, true}, {"0x", false, false},
        {"0x0", false, true}, {"0X1", false, false}, {"ff", true, true}, {"0xff", false, true},
        {"g0", false, false}, {"00 ", false, false}, {"0xx1", false, false}, {"00\0a"s, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsHex(c.text), c.hex) << c.text;
        EXPECT_EQ(IsHexNumber(c.text), c.number) << c.text;
    }
}

TEST(HexTest, ParseHexStopsSilently)
{
    // The bytes are what was decoded before parsing stopped. It does not resume: "12zz34" gives 12
    // alone, and the "x" of "0x12" breaks the very first pair.
    struct Case { std::string text; std::vector<unsigned char> bytes; };
    const Case cases[] = {
        {"", {}},
        {"00ab", {0x00, 0xab}},
        {"DEADbeef", {0xde, 0xad, 0xbe, 0xef}},
        {" 12 34 5", {0x12, 0x34}},       // blanks between pairs; a lone last digit is dropped
        {"\t\n12\r\v\f34", {0x12, 0x34}}, // every blank counts
        {"1 2", {}},                      // never inside a pair
        {"12zz34", {0x12}},
        {"0x12", {}},
        {"12\0" "34"s, {0x12}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseHex(c.text), c.bytes) << c.text;
    // The string form and the C string form must agree.
    EXPECT_EQ(ParseHex(" 12 34 5"), ParseHex(std::string(" 12 34 5").c_str()));
}

TEST(HexTest, HexStrRoundTrip)
{
    EXPECT_EQ(HexStr(std::vector<unsigned char>{0x00, 0xAB}), "00ab");
    EXPECT_EQ(HexStr(Span<const unsigned char>()), "");
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
    const std::string text = HexStr(all);
    // Two characters for each of 256 bytes; position 504 starts the last four of them.
    ASSERT_EQ(text.size(), 512u);
    EXPECT_EQ(text.substr(0, 8), "00010203");
    EXPECT_EQ(text.substr(504), "fcfdfeff");
    EXPECT_TRUE(IsHex(text));
    EXPECT_EQ(ParseHex(text), all);
    EXPECT_EQ(ParseHex(ToUpper(text)), all);
}

TEST(BaseEncodingTest, Rfc4648Vectors)
{
    // RFC 4648 section 10.
    const std::string inputs[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
    const std::string base64[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
    const std::string base32[] = {"", "my======", "mzxq====", "mzxw6===", "mzxw6yq=", "mzxw6ytb", "mzxw6ytboi======"};
    for (size_t i = 0; i < std::size(inputs); ++i) {
        EXPECT_EQ(EncodeBase64(inputs[i]), base64[i]);
        EXPECT_EQ(EncodeBase64(MakeUCharSpan(inputs[i])), base64[i]);
        EXPECT_EQ(EncodeBase32(inputs[i]), base32[i]);
        // Without padding the text ends at the first "=". Where there is none, find returns npos
        // and substr keeps the whole text.
        EXPECT_EQ(EncodeBase32(inputs[i], false), base32[i].substr(0, base32[i].find('=')));
        // Starts as true, so the check below passes only if the decoder really clears the flag.
        bool invalid = true;
        EXPECT_EQ(DecodeBase64(base64[i], &invalid), inputs[i]);
        EXPECT_FALSE(invalid) << base64[i];
        invalid = true;
        EXPECT_EQ(DecodeBase32(base32[i], &invalid), inputs[i]);
        EXPECT_FALSE(invalid) << base32[i];
        invalid = true;
        // The encoder writes lower case, but the decoder takes either case.
        EXPECT_EQ(DecodeBase32(ToUpper(base32[i]), &invalid), inputs[i]);
        EXPECT_FALSE(invalid) << base32[i];
        EXPECT_EQ(DecodeBase64(base64[i].c_str(), nullptr), Bytes(inputs[i]));
    }
}

TEST(BaseEncodingTest, InvalidTexts)
{
    struct Case { std::string text; std::string decoded; };
    // A refused text still yields the bytes decoded so far. "Zm9=" carries 18 bits: "f", "o" and
    // the leftover bits 01. The proper "Zm8=" leaves 00, and that is the only accepted spelling of
    // "fo".
    const Case base64[] = {
        {"Zg", "f"},         // fill is required
        {"Zh==", "f"},       // non-zero leftover bits
        {"Z===", ""},        // a single leftover character
        {"Zg==Zg==", "f"},   // data after the fill
        {"====", ""},        // only fill
        {"Zm9v====", "foo"}, // four "=" are one too many
        {"Zm9=", "fo"},
        {"Zm8", "fo"},
        {"Zm8==", "fo"},
        {"Zm-v", "f"},       // no URL-safe alphabet
        {"Zm_v", "f"},
        {" Zm9v", ""},       // no blanks
        {"Zm9v ", "foo"},
        {"Zg=\0="s, ""},     // an inner NUL through the string form
    };
    // Here the flag starts as false, so the decoder has to raise it.
    for (const auto& c : base64) {
        bool invalid = false;
        EXPECT_EQ(DecodeBase64(c.text, &invalid), c.decoded) << c.text;
        EXPECT_TRUE(invalid) << c.text;
    }
    // Each character carries 5 bits. "mz" is 01100 11001, the byte 0x66 ("f") with 01 left over,
    // while "my" leaves 00. One, three or six characters before the fill never occur in a proper
    // encoding, since they leave 5 or more bits unused.
    const Case base32[] = {
        {"my", "f"},
        {"mz======", "f"},       // non-zero leftover bits
        {"m=======", ""},        // one character: 5 bits
        {"mzx=====", "f"},       // three characters: 15 bits, 7 left over
        {"mzxw6y==", "foo"},     // six characters: 30 bits, 6 left over
        {"========", ""},
        {"mzxw6ytb========", "fooba"},
        {"my=====", "f"},
        {"my======my======", "f"},
        {"m1======", ""},        // 0, 1, 8, 9 are outside the alphabet
        {"my====\0="s, ""},
    };
    for (const auto& c : base32) {
        bool invalid = false;
        EXPECT_EQ(DecodeBase32(c.text, &invalid), c.decoded) << c.text;
        EXPECT_TRUE(invalid) << c.text;
    }
    // The empty text is valid and decodes to nothing; the flag may be omitted.
    bool invalid = true;
    EXPECT_TRUE(DecodeBase64("", &invalid).empty());
    EXPECT_FALSE(invalid);
    EXPECT_EQ(DecodeBase64(std::string("Zg==")), "f");
    EXPECT_EQ(DecodeBase64("Zg=="), Bytes("f")); // a literal takes the byte-vector form
    EXPECT_EQ(DecodeBase32("MY======"), DecodeBase32("my======"));
    // A 52-character name made whole with "====", as unpadded callers do.
    const std::string name = EncodeBase32(std::string(32, '\x5a'), false);
    // 32 bytes are 256 bits, and 256 / 5 rounded up is 52. Four "=" bring that to 56, a multiple
    // of the group size 8.
    ASSERT_EQ(name.size(), 52u);
    invalid = true;
    EXPECT_EQ(DecodeBase32(name + "====", &invalid), std::string(32, '\x5a'));
    EXPECT_FALSE(invalid);
}

// Python's base64 module decides which texts are canonical encodings (decode, then
// re-encode to the same text), what random bytes encode to, and which bytes the
// alphabet prefix of an invalid text yields.
TEST(BaseEncodingTest, AgreesWithPython)
{
    // The fixed seed makes the random texts the same on each run, so a failure can be repeated.
    std::mt19937 rng(20240607);
    std::vector<std::string> blobs, texts64, texts32;
    for (int i = 0; i < 300; ++i) {
        // Lengths from 0 to 40 cover every remainder of the 3-byte and 5-byte groups, the empty
        // input included.
        std::string b(rng() % 41, '\0');
        for (char& c : b) c = static_cast<char>(rng());
        blobs.push_back(b);
    }
    // Mixes letters of the alphabet with characters outside it. The "=" is repeated to make it
    // likely: 5 of these 19 characters.
    const std::string chars64 = "AZgaz09+/Q=====-_ #";
    const std::string chars32 = "MYmyaz27AZ=====018_ ";
    for (int i = 0; i < 3000; ++i) {
        // Up to 12 and 18 characters, which gives both whole and broken groups.
        std::string t64(rng() % 13, ' '), t32(rng() % 19, ' ');
        for (char& c : t64) c = chars64[rng() % chars64.size()];
        for (char& c : t32) c = chars32[rng() % chars32.size()];
        // Make well-formed texts common, so both outcomes are well covered.
        if (i % 3 == 0) t64 = EncodeBase64(blobs[i % blobs.size()]);
        if (i % 3 == 0) t32 = ToUpper(EncodeBase32(blobs[i % blobs.size()]));
        texts64.push_back(t64);
        texts32.push_back(t32);
    }

    // Hex fields keep the texts on one line each; "-" stands for the empty text.
    auto field = [](const std::string& s) { return s.empty() ? std::string("-") : HexStr(MakeUCharSpan(s)); };
    test::TempDir dir;
    {
        // The block closes the file, so everything is on disk before Python opens it. The order of
        // blobs, base64 texts and base32 texts is also the order of the answers.
        std::ofstream in(dir.path() / "in.txt");
        for (const auto& b : blobs) in << "B " << field(b) << "\n";
        for (const auto& t : texts64) in << "S " << field(t) << "\n";
        for (const auto& t : texts32) in << "T " << field(t) << "\n";
    }
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before it is run. For a "B" line it prints both encodings. For "S" and "T" it prints whether
    // the text is canonical and the hex of the bytes its leading alphabet characters give; "T"
    // texts are put in upper case first.
    std::ofstream(dir.path() / "oracle.py") << R"(
import base64, binascii, sys
A64 = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
A32 = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567")
def prefix_bytes(t, alphabet, group, dec):
    n = 0
    while n < len(t) and t[n] in alphabet:
        n += 1
    p = t[:n]
    whole = len(p) // group * group
    rest = p[whole:]
    out = dec(p[:whole]) if whole else b""
    # The bytes a partial group completes, with its leftover bits ignored.
    for k in range(len(rest), 0, -1):
        try:
            return out + dec(rest[:k] + b"=" * (group - k))
        except binascii.Error:
            continue
    return out
for line in open(sys.argv[1]):
    kind, h = line.split()
    v = bytes.fromhex(h) if h != "-" else b""
    if kind == "B":
        print(base64.b64encode(v).decode() or "-", base64.b32encode(v).decode().lower() or "-")
        continue
    if kind == "S":
        dec = lambda s: base64.b64decode(s, validate=True)
        enc, alphabet, group = base64.b64encode, A64, 4
    else:
        v = v.upper()
        dec = lambda s: base64.b32decode(s)
        enc, alphabet, group = base64.b32encode, A32, 8
    try:
        ok = enc(dec(v)) == v
    except (binascii.Error, ValueError):
        ok = False
    print(int(ok), prefix_bytes(v, alphabet, group, dec).hex() or "-")
)";
    int status = -1;
    // Sends Python's error output into the same text, so the assertion below can show why the
    // script failed.
    const std::string out = test::RunCommand(test::Python3() + " " + (dir.path() / "oracle.py").string() + " " +
                                                 (dir.path() / "in.txt").string() + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream lines(out);
    for (const auto& b : blobs) {
        std::string b64, b32;
        lines >> b64 >> b32;
        // Turns the "-" that stands for an empty encoding back into an empty text.
        if (b.empty()) b64 = b32 = "";
        EXPECT_EQ(EncodeBase64(b), b64);
        EXPECT_EQ(EncodeBase32(b), b32);
        bool invalid = true;
        EXPECT_EQ(DecodeBase64(b64, &invalid), b);
        EXPECT_FALSE(invalid);
    }
    // Takes the next two words of the output on each call, so calls must come in the order in
    // which the texts were written.
    auto check = [&](const std::string& text, bool base64) {
        int valid;
        std::string prefix_hex;
        lines >> valid >> prefix_hex;
        if (prefix_hex == "-") prefix_hex.clear();
        bool invalid = false;
        const std::string decoded = base64 ? DecodeBase64(text, &invalid) : DecodeBase32(text, &invalid);
        EXPECT_EQ(!invalid, valid == 1) << (base64 ? "base64 " : "base32 ") << text;
        // Compared for refused texts as well, since the decoders return the bytes found up to the
        // fault.
        EXPECT_EQ(HexStr(MakeUCharSpan(decoded)), prefix_hex) << text;
    };
    for (const auto& t : texts64) check(t, true);
    for (const auto& t : texts32) check(t, false);
    // Still good only if no answer was missing. The line feed after the last word keeps the stream
    // from touching its end.
    EXPECT_TRUE(lines.good());
}

TEST(ParseIntegerTest, StrictRules)
{
    struct Case { std::string text; bool ok; int64_t value; };
    // A sign and leading zeros are fine, but at least one digit is needed and nothing may surround
    // the number. The values one past each end of the range are refused, not clamped.
    const Case int32_cases[] = {
        {"0", true, 0}, {"+5", true, 5}, {"-5", true, -5}, {"007", true, 7}, {"-0", true, 0},
        {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483648LL},
        {"2147483648", false, 0}, {"-2147483649", false, 0}, {"", false, 0}, {"-", false, 0}, {"+", false, 0},
        {" 5", false, 0}, {"5 ", false, 0}, {"\t5", false, 0}, {"5\n", false, 0}, {"5 5", false, 0},
        {"0x10", false, 0}, {"5a", false, 0}, {"+-5", false, 0}, {"--5", false, 0}, {"1e3", false, 0},
        {"1.0", false, 0}, {"5\0"s, false, 0}, {"99999999999999999999999", false, 0},
    };
    for (const auto& c : int32_cases) {
        // 42 is the marker: a refused text must leave it in place.
        int32_t out = 42;
        EXPECT_EQ(ParseInt32(c.text, &out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : 42) << c.text;
        // A null output is allowed and turns the call into a pure check.
        EXPECT_EQ(ParseInt32(c.text, nullptr), c.ok) << c.text;
    }

    int64_t i64;
    EXPECT_TRUE(ParseInt64("9223372036854775807", &i64));
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(ParseInt64("-9223372036854775808", &i64));
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
    // One beyond either limit must fail; wrapping round would give a value of the opposite sign.
    EXPECT_FALSE(ParseInt64("9223372036854775808", &i64));
    EXPECT_FALSE(ParseInt64("-9223372036854775809", &i64));

    uint32_t u32;
    EXPECT_TRUE(ParseUInt32("4294967295", &u32));
    EXPECT_EQ(u32, 4294967295u);
    EXPECT_TRUE(ParseUInt32("+0", &u32));
    EXPECT_EQ(u32, 0u);
    EXPECT_FALSE(ParseUInt32("4294967296", &u32));
    // The unsigned parsers accept a plus sign but no minus sign, not even for zero.
    EXPECT_FALSE(ParseUInt32("-0", &u32));
    EXPECT_FALSE(ParseUInt32("-1", &u32));

    uint64_t u64;
    EXPECT_TRUE(ParseUInt64("18446744073709551615", &u64));
    EXPECT_EQ(u64, std::numeric_limits<uint64_t>::max());
    EXPECT_FALSE(ParseUInt64("18446744073709551616", &u64));
    EXPECT_FALSE(ParseUInt64("-0", &u64));

    uint8_t u8 = 7;
    EXPECT_TRUE(ParseUInt8("255", &u8));
    EXPECT_EQ(u8, 255);
    // Reset to 7, so the refused "256" can be seen to leave the old value.
    u8 = 7;
    EXPECT_FALSE(ParseUInt8("256", &u8));
    EXPECT_EQ(u8, 7);
    EXPECT_FALSE(ParseUInt8("-1", &u8));
    uint16_t u16 = 7;
    EXPECT_TRUE(ParseUInt16("+65535", &u16));
    EXPECT_EQ(u16, 65535);
    EXPECT_FALSE(ParseUInt16("65536", &u16));
    // Still the value of the last success, not 0, which 65536 would become if cut to 16 bits.
    EXPECT_EQ(u16, 65535);
}

TEST(ParseIntegerTest, PortsAreDigitsFromOneTo65535)
{
    // Any number of leading zeros is accepted, but no sign, and 0 is not a port. 85536 is 65536 +
    // 20000, so a parser that cut the result to 16 bits would wrongly return 20000.
    const std::vector<std::pair<std::string, std::optional<uint16_t>>> cases{
        {"1", 1}, {"18444", 18444}, {"65535", 65535}, {"018444", 18444}, {"0000000000000000000000018444", 18444},
        {"0", std::nullopt}, {"00", std::nullopt}, {"65536", std::nullopt}, {"85536", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"", std::nullopt}, {"18444x", std::nullopt},
        {"+18444", std::nullopt}, {"-1", std::nullopt}, {"18444.5", std::nullopt}, {" 18444", std::nullopt},
        {"18444 ", std::nullopt}, {"1e4", std::nullopt}, {"0x10", std::nullopt}, {std::string("1\0", 2), std::nullopt},
    };
    for (const auto& [text, port] : cases) EXPECT_EQ(ParsePort(text), port) << text;
}

TEST(ParseIntegerTest, LenientAtoi)
{
    // Skips leading blanks, takes an optional sign and digits, and ignores the rest. Without a
    // digit the result is 0.
    EXPECT_EQ(atoi64("  12abc"), 12);
    EXPECT_EQ(atoi64("abc"), 0);
    EXPECT_EQ(atoi64(""), 0);
    EXPECT_EQ(atoi64("-"), 0);
    EXPECT_EQ(atoi64("\t-42 7"), -42);
    // Reading stops at the "x", so only the 0 before it counts.
    EXPECT_EQ(atoi64("+0x10"), 0);
    // Values out of range stop at the nearest limit, so this form cannot tell too large a number
    // from the limit itself.
    EXPECT_EQ(atoi64("99999999999999999999"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(atoi64("9223372036854775807"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(atoi64("9223372036854775808"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(atoi64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(atoi64("-99999999999999999999"), std::numeric_limits<int64_t>::min());
    // The suffix makes these std::string arguments, which the C library's atoi does not take.
    EXPECT_EQ(atoi("1"s), 1);
    EXPECT_EQ(atoi(" -7x"s), -7);
    EXPECT_EQ(atoi("0"s), 0);
    // 3000000000 fits 64 bits but not a 32-bit int; it is clamped and does not turn negative.
    EXPECT_EQ(atoi("3000000000"s), std::numeric_limits<int>::max());
    EXPECT_EQ(atoi("-3000000000"s), std::numeric_limits<int>::min());
}

TEST(ParseIntegerTest, ToStringIsPlainDecimal)
{
    EXPECT_EQ(ToString(int64_t{0}), "0");
    // The minimum has no positive counterpart in int64_t, so code that first negated the value
    // would overflow.
    EXPECT_EQ(ToString(int64_t{-1234567}), "-1234567");
    EXPECT_EQ(ToString(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(ToString(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(ToString(65535), "65535");
    // Round trips through the strict parser at the type limits.
    for (int64_t v : {std::numeric_limits<int64_t>::min(), int64_t{-1}, int64_t{0}, std::numeric_limits<int64_t>::max()}) {
        int64_t back;
        EXPECT_TRUE(ParseInt64(ToString(v), &back));
        EXPECT_EQ(back, v);
    }
}

TEST(ParseFixedPointTest, EightDecimals)
{
    struct Case { std::string text; bool ok; int64_t value; };
    // Results count units of the eighth decimal, so "1" is 100000000 and "0.5e1", which is 5, is
    // 500000000. More than eight decimals are fine as long as the extra ones are zeros. By default
    // the magnitude has to stay below 10^18, which 9999999999.99999999 just does. Leading zeros, a
    // bare point and an exponent without digits are refused.
    const Case cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"1", true, 100000000},
        {"0.00000001", true, 1},
        {"-0.00000001", true, -1},
        {"1e-8", true, 1},
        {"1E2", true, 10000000000},
        {"0.5e1", true, 500000000},
        {"50e-1", true, 500000000},
        {"1.0e+3", true, 100000000000},
        {"0.123456780", true, 12345678},
        {"0.12345678000000000000000", true, 12345678},
        {"1.10000000000000000000000e0", true, 110000000},
        {"100000000000000000000000e-20", true, 100000000000}, // trailing zeros cost no headroom
        {"9999999999.99999999", true, 999999999999999999},
        {"-9999999999.99999999", true, -999999999999999999},
        {"999999999999999999e-8", true, 999999999999999999},
        {"0.000000001", false, 0}, // a digit below the eighth decimal
        {"1e-9", false, 0},
        {"10000000000", false, 0}, // 10^18 units
        {"-10000000000", false, 0},
        {"1e10", false, 0},
        {"9999999999.999999999", false, 0},
        {"1234567890123456789", false, 0},
        {"1e99999999999999999999", false, 0},
        {"0e9", false, 0}, // the leading zero counts as a pending zero, so the scale reaches 18
        {"01", false, 0},
        {"00", false, 0},
        {".5", false, 0},
        {"5.", false, 0},
        {"+1", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"1e-", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"--1", false, 0},
        {"1.2.3", false, 0},
        {"0x10", false, 0},
        {"1,5", false, 0},
        {"1\0"s, false, 0},
    };
    for (const auto& c : cases) {
        // As with the integers, the marker must survive a refusal, and a null output only checks
        // the text.
        int64_t out = 42;
        EXPECT_EQ(ParseFixedPoint(c.text, 8, &out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : 42) << c.text;
        EXPECT_EQ(ParseFixedPoint(c.text, 8, nullptr), c.ok) << c.text;
    }
    int64_t out;
    // The scale follows the second argument: with one decimal 1.5 is 15, and the second decimal of
    // 1.55 has no place.
    EXPECT_TRUE(ParseFixedPoint("1.5", 1, &out));
    EXPECT_EQ(out, 15);
    EXPECT_FALSE(ParseFixedPoint("1.55", 1, &out));
    EXPECT_TRUE(ParseFixedPoint("12", 0, &out));
    EXPECT_EQ(out, 12);
}

TEST(ParseFixedPointTest, WiderUpperBound)
{
    // 9 * 10^18, a little under the largest int64_t, which is about 9.22 * 10^18.
    constexpr int64_t LIMIT{9'000'000'000'000'000'000};
    int64_t out;
    // This is 10^18 units, one more than the default bound lets through.
    EXPECT_FALSE(ParseFixedPoint("10000000000", 8, &out));
    EXPECT_TRUE(ParseFixedPoint("21000000000.00000001", 8, &out, LIMIT));
    EXPECT_EQ(out, 2'100'000'000'000'000'001);
    // The wider bound is inclusive: 9 * 10^10 at eight decimals is exactly the limit, and one unit
    // more is refused below.
    EXPECT_TRUE(ParseFixedPoint("-9e10", 8, &out, LIMIT));
    EXPECT_EQ(out, -9'000'000'000'000'000'000);
    EXPECT_FALSE(ParseFixedPoint("90000000000.00000001", 8, &out, LIMIT));
    // Even a zero is held to the limit on its scale. Counted as in the table above, 0e17 reaches
    // 18, which the default bound turned down and this one accepts, while 0e19 reaches 20.
    EXPECT_FALSE(ParseFixedPoint("0e19", 0, &out, LIMIT));
    EXPECT_TRUE(ParseFixedPoint("0e17", 0, &out, LIMIT));
}

TEST(ParseDoubleTest, StrictDecimalText)
{
    struct Case { std::string text; bool ok; double value; };
    // Signs and a bare leading point are allowed, unlike in ParseFixedPoint. Hex, "inf" and "nan"
    // are refused, as is 1e400, which is too large for a double.
    const Case cases[] = {
        {"0", true, 0.0}, {"1", true, 1.0}, {"-1.5", true, -1.5}, {"+2", true, 2.0}, {".5", true, 0.5},
        {"1e3", true, 1000.0}, {"1.25E-2", true, 0.0125}, {"", false, 0}, {" 1", false, 0}, {"1 ", false, 0},
        {"0x10", false, 0}, {"1.5x", false, 0}, {"abc", false, 0}, {"1\0"s, false, 0}, {"1 2", false, 0},
        {"1e", false, 0}, {"inf", false, 0}, {"nan", false, 0}, {"1e400", false, 0}, {"-", false, 0},
    };
    for (const auto& c : cases) {
        double out = 42.0;
        EXPECT_EQ(ParseDouble(c.text, &out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : 42.0) << c.text;
    }
}

TEST(FormatParagraphTest, WrapsAtSpaces)
{
    struct Case { std::string text; size_t width, indent; std::string wrapped; };
    // The indent counts towards the width of a continuation line. In "a b c d e f" with width 3,
    // the first line holds "a b", but " c d" would need 4 columns, so each later line holds one
    // letter.
    const Case cases[] = {
        {"", 79, 0, ""},
        {"aaa bbb ccc", 7, 2, "aaa bbb\n  ccc"},
        {"aaa bbb ccc", 11, 2, "aaa bbb ccc"},
        {"aaa bbb ccc", 3, 0, "aaa\nbbb\nccc"},
        {"aaaaaaaaaa b", 4, 0, "aaaaaaaaaa\nb"},          // a long word is written whole
        {"x aaaaaaaaaa b", 4, 0, "x\naaaaaaaaaa\nb"},
        {"aaaaaaaaaa", 4, 2, "aaaaaaaaaa"},
        {"aa bb\ncc dd ee", 5, 2, "aa bb\ncc dd\n  ee"},    // a line feed starts a line without indent
        {"aaa bbbbbbbbb\nccc", 5, 1, "aaa\n bbbbbbbbb\nccc"},
        {"a b c d e f", 3, 1, "a b\n c\n d\n e\n f"},
        {"trailing\n", 79, 0, "trailing\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatParagraph(c.text, c.width, c.indent), c.wrapped) << c.text << " / " << c.width;
    }
    // The option help layout: 72 columns with continuation lines indented by 7.
    const std::string help = FormatParagraph(std::string(30, 'x') + " " + std::string(30, 'y') + " " + std::string(30, 'z'), 72, 7);
    // Two words and a blank take 61 columns. The third would bring that to 92, past 72, so it
    // moves to an indented line.
    EXPECT_EQ(help, std::string(30, 'x') + " " + std::string(30, 'y') + "\n       " + std::string(30, 'z'));
}

TEST(SplitHostPortTest, HostsAndPorts)
{
    struct Case { std::string in; std::string host; uint16_t port; };
    const uint16_t kDefault = 1234;
    // A port is split off only when the text after the last colon parses as one and the colon is
    // not ambiguous: it is the only colon, or the host is in brackets. Otherwise the host is the
    // whole input, as in "host:65536" and "::1:8080". Port 0 and a plus sign are accepted here,
    // though ParsePort refuses both.
    const Case cases[] = {
        {"", "", kDefault},
        {"host", "host", kDefault},
        {"host:80", "host", 80},
        {"host:+80", "host", 80},
        {"host:0", "host", 0},
        {":19333", "", 19333},
        {"host:", "host:", kDefault},
        {"host:65536", "host:65536", kDefault},
        {"host:-1", "host:-1", kDefault},
        {"host: 80", "host: 80", kDefault},
        {"node:abc", "node:abc", kDefault},
        {"1.2.3.4:65535", "1.2.3.4", 65535},
        {"::1", "::1", kDefault},
        {"[::1]", "::1", kDefault},
        {"[::1]:8080", "::1", 8080},
        {"[::1]:x", "[::1]:x", kDefault},
        {"::1:8080", "::1:8080", kDefault},
        {"[]:80", "", 80},
        {"[a]b:80", "[a]b", 80}, // the only colon separates a port
    };
    for (const auto& c : cases) {
        // The caller presets the port, since it keeps that value when the text has none. The host
        // must be overwritten in every case, even with an empty text, and "stale" would reveal if
        // it were not.
        uint16_t port = kDefault;
        std::string host = "stale";
        SplitHostPort(c.in, port, host);
        EXPECT_EQ(host, c.host) << c.in;
        EXPECT_EQ(port, c.port) << c.in;
    }
}
