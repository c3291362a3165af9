// Script numbers and the stack-element encoding rules.
#include <script/encoding_checks.h>
#include <script/scriptnum.h>
#include <test/consensus/ecc_fixture.h>
#include <test/lib/paths.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> H(const std::string& hex) { return ParseHex(hex); }

// Gives the exception's text, or an empty string when the bytes are accepted. Other exception
// types are not caught, so they fail the calling test.
std::string ScriptNumError(const std::string& hex, bool minimal, size_t max_size)
{
    try {
        CScriptNum n(H(hex), minimal, max_size);
    } catch (const scriptnum_error& e) {
        return e.what();
    }
    return "";
}

TEST(ScriptNum, SerializeGivesMinimalForm)
{
    // The encoding is the magnitude in little-endian order with the sign in the top bit of the
    // last byte. When the magnitude already uses that bit, a byte is added for the sign: 127 is
    // 7f, but 128 is 8000 and -128 is 8080. The smallest int64_t has magnitude 2^63, which fills
    // eight bytes, so it needs a ninth.
    const struct {
        int64_t value;
        std::string hex;
    } cases[] = {
        {0, ""},          {1, "01"},          {-1, "81"},           {127, "7f"},           {128, "8000"},
        {-128, "8080"},   {255, "ff00"},      {256, "0001"},        {-2147483647, "ffffffff"},
        {2147483648LL, "0000008000"},         {std::numeric_limits<int64_t>::min(), "000000000000008080"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexStr(CScriptNum::serialize(c.value)), c.hex) << c.value;
        EXPECT_EQ(HexStr(CScriptNum(c.value).getvch()), c.hex) << c.value;
    }
}

TEST(ScriptNum, ReadingChecksSizeThenMinimality)
{
    // A last byte of 00 or 80 carries nothing but the sign, and is minimal only if the byte before
    // it has its top bit set. So ff80 is accepted as -255, while 0580 is refused because 85 says
    // the same. Five zero bytes break both rules under a limit of 4, and the overflow text shows
    // that size is checked first.
    const struct {
        std::string hex;
        bool minimal;
        size_t max_size;
        std::string error; // empty: accepted
        int64_t value;
    } cases[] = {
        {"00", true, 4, "non-minimally encoded script number", 0},
        {"80", true, 4, "non-minimally encoded script number", 0},
        {"0100", true, 4, "non-minimally encoded script number", 0},
        {"0580", true, 4, "non-minimally encoded script number", 0},
        {"0080", true, 4, "non-minimally encoded script number", 0},
        {"7f", true, 4, "", 127},
        {"8000", true, 4, "", 128},
        {"8080", true, 4, "", -128},
        {"ff80", true, 4, "", -255},
        {"", true, 4, "", 0},
        {"0000", false, 4, "", 0},
        {"0080", false, 4, "", 0},
        {"0100", false, 4, "", 1},
        {"0000000000", true, 4, "script number overflow", 0},
        {"0000000000", false, 4, "script number overflow", 0},
        {"0000008000", true, 5, "", 2147483648LL},
        {"ffffffff80", true, 5, "", -4294967295LL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScriptNumError(c.hex, c.minimal, c.max_size), c.error) << c.hex;
        // Refused rows make the constructor throw, so the value is read for accepted rows alone.
        if (c.error.empty()) {
            EXPECT_EQ(CScriptNum(H(c.hex), c.minimal, c.max_size).GetInt64(), c.value) << c.hex;
        }
    }
}

TEST(ScriptNum, RoundTripOfRandomValues)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // Values of every byte length up to 8 bytes.
        const int64_t v = static_cast<int64_t>(rng()) >> (rng() % 64);
        const std::vector<unsigned char> bytes = CScriptNum::serialize(v);
        // The smallest int64_t is the one value that needs nine bytes, more than the limit of 8
        // used in the next line.
        if (bytes.size() > 8) continue;
        EXPECT_EQ(CScriptNum(bytes, /*require_minimal=*/true, 8).GetInt64(), v);
    }
}

TEST(ScriptNum, ClampedIntAndArithmetic)
{
    // These are the nearest values outside a 32-bit int: 2147483648 is clamped to 2147483647, and
    // -2147483649 to -2147483648.
    EXPECT_EQ(CScriptNum(H("0000008000"), true, 5).getint(), std::numeric_limits<int>::max());
    EXPECT_EQ(CScriptNum(H("0100008080"), true, 5).getint(), std::numeric_limits<int>::min());
    EXPECT_EQ(CScriptNum(-5).getint(), -5);

    CScriptNum n(10);
    n += 5;
    n -= CScriptNum(20);
    // 10 + 5 - 20 = -5; the steps mix plain integer and CScriptNum operands on purpose of covering
    // both overloads.
    EXPECT_EQ(n, -5);
    EXPECT_EQ(-n, CScriptNum(5));
    EXPECT_TRUE(n < 0);
    EXPECT_TRUE(CScriptNum(3) + CScriptNum(4) == 7);
    EXPECT_TRUE(CScriptNum(3) - 4 <= -1);
    // Neither this sum nor the negation below has a result that fits in int64_t. Both must end the
    // process instead of wrapping, and the death test keeps that in a child.
    EXPECT_DEATH(CScriptNum(std::numeric_limits<int64_t>::max()) += 1, "");
    EXPECT_DEATH(-CScriptNum(std::numeric_limits<int64_t>::min()), "");
}

TEST(ScriptEncoding, CastToBool)
{
    // False is zero of any listed length, including negative zero, where 80 is the last byte.
    for (const char* hex : {"", "00", "0000", "80", "000080"}) EXPECT_FALSE(CastToBool(H(hex))) << hex;
    // An 80 counts as a sign only in last place: in 008000 and 8000 another byte follows it, so
    // the value is not zero.
    for (const char* hex : {"008000", "01", "0001", "8000", "81"}) EXPECT_TRUE(CastToBool(H(hex))) << hex;
}

TEST(ScriptEncoding, MinimalPush)
{
    const auto data = [](size_t n, unsigned char b = 0xaa) { return std::vector<unsigned char>(n, b); };
    // Opcodes 1 to 75 push that many bytes, so the length serves as the opcode.
    const auto direct = [](size_t n) { return static_cast<opcodetype>(n); };
    EXPECT_TRUE(CheckMinimalPush({}, OP_0));
    // An empty element has its own opcode, OP_0, so a push with a length byte is longer than
    // needed.
    EXPECT_FALSE(CheckMinimalPush({}, OP_PUSHDATA1));
    EXPECT_TRUE(CheckMinimalPush({0x00}, direct(1)));
    // Single bytes 1 to 16 and 81 (minus one) have opcodes of their own, so pushing them as data
    // is not minimal. The byte 00 differs from the empty element and 0x11 is 17, so these two need
    // a real push.
    EXPECT_FALSE(CheckMinimalPush({0x10}, direct(1)));
    EXPECT_FALSE(CheckMinimalPush({0x01}, direct(1)));
    EXPECT_FALSE(CheckMinimalPush({0x81}, direct(1)));
    EXPECT_TRUE(CheckMinimalPush({0x11}, direct(1)));
    // From here the sizes sit on both sides of each limit: direct pushes reach 75 bytes, PUSHDATA1
    // reaches 255 and PUSHDATA2 reaches 65535.
    EXPECT_TRUE(CheckMinimalPush(data(75), direct(75)));
    EXPECT_FALSE(CheckMinimalPush(data(75), OP_PUSHDATA1));
    EXPECT_FALSE(CheckMinimalPush(data(2), direct(3)));
    EXPECT_TRUE(CheckMinimalPush(data(76), OP_PUSHDATA1));
    EXPECT_FALSE(CheckMinimalPush(data(76), OP_PUSHDATA2));
    EXPECT_TRUE(CheckMinimalPush(data(255), OP_PUSHDATA1));
    EXPECT_FALSE(CheckMinimalPush(data(256), OP_PUSHDATA1));
    EXPECT_TRUE(CheckMinimalPush(data(256), OP_PUSHDATA2));
    EXPECT_FALSE(CheckMinimalPush(data(65535), OP_PUSHDATA4));
    EXPECT_TRUE(CheckMinimalPush(data(65536), OP_PUSHDATA4));
    // Above 65535 bytes there is no shorter form to demand, so the check passes even for an opcode
    // whose one length byte could not state this size.
    EXPECT_TRUE(CheckMinimalPush(data(65536), OP_PUSHDATA1));
}

TEST(ScriptEncoding, StrictDerSignatureShapes)
{
    // 0x30 len 0x02 lenR R 0x02 lenS S hashtype, with one-byte R and S.
    const struct {
        // The total length leaves out the first two bytes and the hash type: the first row has 9
        // bytes, and 9 - 3 = 6. R and S are signed, so a top bit set means negative and needs a
        // leading zero, while a zero before a byte below 80 is superfluous.
        std::string hex;
        bool valid;
    } cases[] = {
        {"3006020101020101" "01", true},
        {"30060201010201" "01", false},           // 8 bytes
        {"3007020101020101" "01", false},         // total length off by one
        {"3005020101020101" "01", false},
        {"3106020101020101" "01", false},         // not a sequence
        {"3006030101020101" "01", false},         // R not an integer
        {"3006020101030101" "01", false},         // S not an integer
        {"3006020001020201" "01", false},         // zero-length R
        {"3006020201010200" "01", false},         // zero-length S
        {"3006020181020101" "01", false},         // negative R
        {"3006020101020181" "01", false},         // negative S
        {"300702027f01020101" "01", true},
        {"30070202007f020101" "01", false},       // superfluous zero in R
        {"3007020200800201" "0101", true},        // needed zero in R
        {"30070201010202007f" "01", false},       // superfluous zero in S
        {"3007020101020200ff" "01", true},
        {"3006020501020101" "01", false},         // lenR runs past the end
    };
    // In the last row lenR is 5, which puts the length of S at index 5 + 5 = 10, beyond the nine
    // bytes present.
    for (const auto& c : cases) EXPECT_EQ(IsValidSignatureEncoding(H(c.hex)), c.valid) << c.hex;

    // The longest valid form has 73 bytes: 6 of structure, two numbers of 33 bytes and the hash
    // type. This is one more.
    std::vector<unsigned char> too_long(74, 0x01);
    EXPECT_FALSE(IsValidSignatureEncoding(too_long));
}

TEST(ScriptEncoding, DerSignaturesFromOpenssl)
{
    // openssl writes ECDSA signatures in DER; each one with a hash-type byte must
    // pass, and breaking its structure must fail.
    test::TempDir dir;
    // One key signs the messages 1 to 24, and each signature is printed as one line of hex. The
    // exit status covers key generation but not a failed signature inside the loop, which would
    // leave an empty line for the size check below to catch.
    const std::string cmd = "cd '" + dir.path().string() + "' && openssl ecparam -name secp256k1 -genkey -noout -out key.pem"
                            " && for i in $(seq 1 24); do echo $i > m; openssl dgst -sha256 -sign key.pem m | od -An -v -tx1 | tr -d ' \\n'; echo; done";
    int status = -1;
    std::istringstream out(test::RunCommand(cmd, &status));
    ASSERT_EQ(status, 0);
    int seen = 0;
    for (std::string line; std::getline(out, line);) {
        std::vector<unsigned char> sig = H(line);
        // Eight bytes is the smallest DER signature, with one-byte R and S. It also keeps the
        // index writes below in range.
        ASSERT_GE(sig.size(), 8U) << line;
        sig.push_back(0x01);
        EXPECT_TRUE(IsValidSignatureEncoding(sig)) << line;
        std::vector<unsigned char> longer = sig;
        // The extra byte goes in front of the hash type, so the signature grows while its stated
        // total stays the same.
        longer.insert(longer.end() - 1, 0x00);
        EXPECT_FALSE(IsValidSignatureEncoding(longer)) << line;
        std::vector<unsigned char> wrong_total = sig;
        wrong_total[1]++;
        EXPECT_FALSE(IsValidSignatureEncoding(wrong_total)) << line;
        std::vector<unsigned char> padded_r = sig;
        // The total and the length of R are both raised to match the added byte, so the lengths
        // still agree and the fault left is the needless zero. DER already gives R a zero where
        // its top bit needs one, so a further zero is superfluous.
        padded_r[1]++;
        padded_r[3]++;
        padded_r.insert(padded_r.begin() + 4, 0x00);
        EXPECT_FALSE(IsValidSignatureEncoding(padded_r)) << line;
        ++seen;
    }
    // Catches a run in which the command printed fewer lines than expected.
    EXPECT_EQ(seen, 24);
}

TEST(ScriptEncoding, PublicKeyTypes)
{
    const std::vector<unsigned char> compressed = [] { std::vector<unsigned char> k(33, 0x11); k[0] = 0x02; return k; }();
    const std::vector<unsigned char> uncompressed = [] { std::vector<unsigned char> k(65, 0x11); k[0] = 0x04; return k; }();
    // In the next two keys prefix and length disagree: 04 belongs to 65 bytes and 02 to 33. The
    // hybrid key has a fitting length but a prefix that the strict rule refuses.
    std::vector<unsigned char> short_04(33, 0x11);
    short_04[0] = 0x04;
    std::vector<unsigned char> long_02(65, 0x11);
    long_02[0] = 0x02;
    std::vector<unsigned char> hybrid(65, 0x11);
    hybrid[0] = 0x06;

    const auto check = [](const std::vector<unsigned char>& key, unsigned int flags, SigVersion sv) {
        // Starting from SCRIPT_ERR_OK means a refusal that sets no error also comes back as OK,
        // and so fails the comparison with the expected error.
        ScriptError err = SCRIPT_ERR_OK;
        return CheckPubKeyEncoding(key, flags, sv, &err) ? SCRIPT_ERR_OK : err;
    };
    EXPECT_EQ(check(compressed, SCRIPT_VERIFY_STRICTENC, SigVersion::BASE), SCRIPT_ERR_OK);
    EXPECT_EQ(check(uncompressed, SCRIPT_VERIFY_STRICTENC, SigVersion::BASE), SCRIPT_ERR_OK);
    for (const auto& bad : {short_04, long_02, hybrid, std::vector<unsigned char>{}, std::vector<unsigned char>(32, 2)}) {
        EXPECT_EQ(check(bad, SCRIPT_VERIFY_STRICTENC, SigVersion::BASE), SCRIPT_ERR_PUBKEYTYPE);
        // Without flags the same malformed keys pass, so the rule applies only on request.
        EXPECT_EQ(check(bad, 0, SigVersion::BASE), SCRIPT_ERR_OK);
    }
    // The compressed-key flag has no effect on a BASE script; the same key and flag fail for
    // WITNESS_V0 in the next check.
    EXPECT_EQ(check(uncompressed, SCRIPT_VERIFY_WITNESS_PUBKEYTYPE, SigVersion::BASE), SCRIPT_ERR_OK);
    EXPECT_EQ(check(uncompressed, SCRIPT_VERIFY_WITNESS_PUBKEYTYPE, SigVersion::WITNESS_V0), SCRIPT_ERR_WITNESS_PUBKEYTYPE);
    EXPECT_EQ(check(compressed, SCRIPT_VERIFY_WITNESS_PUBKEYTYPE, SigVersion::WITNESS_V0), SCRIPT_ERR_OK);
    EXPECT_EQ(check(uncompressed, SCRIPT_VERIFY_STRICTENC | SCRIPT_VERIFY_WITNESS_PUBKEYTYPE, SigVersion::WITNESS_V0),
              SCRIPT_ERR_WITNESS_PUBKEYTYPE);
    // A hybrid key breaks both rules, and the error shows that the strict encoding rule is tested
    // first.
    EXPECT_EQ(check(hybrid, SCRIPT_VERIFY_STRICTENC | SCRIPT_VERIFY_WITNESS_PUBKEYTYPE, SigVersion::WITNESS_V0),
              SCRIPT_ERR_PUBKEYTYPE);
    // The error slot is optional.
    EXPECT_FALSE(CheckPubKeyEncoding(hybrid, SCRIPT_VERIFY_STRICTENC, SigVersion::BASE, nullptr));
}

TEST(ScriptEncoding, VerifyFlagWords)
{
    uint32_t standard = 0;
    // Bits 0 to 20 give 0x1FFFFF; clearing SCRIPT_VERIFY_SIGPUSHONLY, bit 5 or 0x20, leaves
    // 0x1FFFDF. The PQR flag then adds bit 21, 0x200000.
    for (int bit = 0; bit <= 20; ++bit) standard |= 1U << bit;
    standard &= ~static_cast<uint32_t>(SCRIPT_VERIFY_SIGPUSHONLY);
    EXPECT_EQ(standard, 0x1FFFDFU);
    EXPECT_EQ(standard | SCRIPT_VERIFY_PQR, 0x3FFFDFU);
    EXPECT_EQ(SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_PUBKEYTYPE, 1U << 20);
}

// The low-S test reads signatures with the curve library.
using ScriptSignatureEncoding = test::EccTest;

TEST_F(ScriptSignatureEncoding, FlagsSelectTheRules)
{
    // R = 1, S = 1, then the hash type.
    const auto sig = [](unsigned char hash_type) {
        std::vector<unsigned char> out = H("3006020101020101");
        out.push_back(hash_type);
        return out;
    };
    // This S ends in a1 and the next one in a0, before the final hash type byte. The second is
    // exactly half the group order and still counts as low; one more is high.
    const std::vector<unsigned char> high_s =
        H("302502010102207fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a101");
    const std::vector<unsigned char> half_order =
        H("302502010102207fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a001");
    const std::vector<unsigned char> not_der = H("aabbcc01");
    const struct {
        // An empty signature passes under all three flags together. For the hash type, bit 80 is
        // masked off and the rest must be 1 to 3, so 83 passes while 80 and 84 leave 0 and 4 and
        // fail. The low-S flag needs a readable signature, so it reports bad DER as well.
        std::vector<unsigned char> sig;
        unsigned int flags;
        ScriptError expected;
    } cases[] = {
        {{}, SCRIPT_VERIFY_STRICTENC | SCRIPT_VERIFY_LOW_S | SCRIPT_VERIFY_DERSIG, SCRIPT_ERR_OK},
        {not_der, 0, SCRIPT_ERR_OK},
        {not_der, SCRIPT_VERIFY_DERSIG, SCRIPT_ERR_SIG_DER},
        {not_der, SCRIPT_VERIFY_LOW_S, SCRIPT_ERR_SIG_DER},
        {H("aabbcc00"), SCRIPT_VERIFY_STRICTENC, SCRIPT_ERR_SIG_DER}, // DER comes first
        {sig(0x01), SCRIPT_VERIFY_STRICTENC, SCRIPT_ERR_OK},
        {sig(0x83), SCRIPT_VERIFY_STRICTENC, SCRIPT_ERR_OK},
        {sig(0x00), SCRIPT_VERIFY_STRICTENC, SCRIPT_ERR_SIG_HASHTYPE},
        {sig(0x04), SCRIPT_VERIFY_STRICTENC, SCRIPT_ERR_SIG_HASHTYPE},
        {sig(0x80), SCRIPT_VERIFY_STRICTENC, SCRIPT_ERR_SIG_HASHTYPE},
        {sig(0x84), SCRIPT_VERIFY_STRICTENC, SCRIPT_ERR_SIG_HASHTYPE},
        {sig(0x84), SCRIPT_VERIFY_DERSIG | SCRIPT_VERIFY_LOW_S, SCRIPT_ERR_OK},
        {high_s, SCRIPT_VERIFY_DERSIG, SCRIPT_ERR_OK},
        {high_s, SCRIPT_VERIFY_LOW_S, SCRIPT_ERR_SIG_HIGH_S},
        {half_order, SCRIPT_VERIFY_LOW_S, SCRIPT_ERR_OK},
    };
    for (const auto& c : cases) {
        // Reset for each row, so an error from an earlier row cannot leak into a later comparison.
        ScriptError err = SCRIPT_ERR_OK;
        EXPECT_EQ(CheckSignatureEncoding(c.sig, c.flags, &err), c.expected == SCRIPT_ERR_OK) << HexStr(c.sig);
        EXPECT_EQ(err, c.expected) << HexStr(c.sig);
    }
    EXPECT_FALSE(CheckSignatureEncoding(not_der, SCRIPT_VERIFY_DERSIG, nullptr));
}

} // namespace
