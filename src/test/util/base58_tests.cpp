#include <base58.h>
#include <test/lib/python_oracle.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Debian's python3-base58 encodes each payload plainly and with its checksum.
TEST(Base58, MatchesPythonBase58OnRandomPayloads)
{
    std::vector<std::string> input;
    std::vector<Bytes> payloads;
    for (uint32_t i = 0; i < 60; ++i) {
        Bytes p = test::TestBytes(i % 40, i + 7);
        if (i % 3 == 0 && !p.empty()) p[0] = 0;  // leading zeros count separately
        if (i % 9 == 0 && p.size() > 1) p[1] = 0;
        payloads.push_back(p);
        input.push_back(p.empty() ? "-" : HexStr(p));
    }
    const auto out = test::RunPython(
        "import sys, base58\n"
        "for line in sys.stdin:\n"
        "    b = b'' if line.strip() == '-' else bytes.fromhex(line.strip())\n"
        "    print(base58.b58encode(b).decode(), base58.b58encode_check(b).decode())\n",
        input);
    ASSERT_EQ(out.size(), payloads.size());
    for (size_t i = 0; i < payloads.size(); ++i) {
        const std::string expected = EncodeBase58(payloads[i]) + " " + EncodeBase58Check(payloads[i]);
        EXPECT_EQ(out[i], expected) << HexStr(payloads[i]);
        Bytes back;
        ASSERT_TRUE(DecodeBase58(EncodeBase58(payloads[i]), back, 100));
        EXPECT_EQ(back, payloads[i]);
        ASSERT_TRUE(DecodeBase58Check(EncodeBase58Check(payloads[i]), back, 100));
        EXPECT_EQ(back, payloads[i]);
    }
}

TEST(Base58, SmallValuesAndZeros)
{
    EXPECT_EQ(EncodeBase58(Bytes{}), "");
    EXPECT_EQ(EncodeBase58(Bytes{0x01}), "2");
    EXPECT_EQ(EncodeBase58(Bytes{0x39}), "z");
    EXPECT_EQ(EncodeBase58(Bytes{0x3A}), "21");
    EXPECT_EQ(EncodeBase58(Bytes(5, 0)), "11111");
    Bytes out{9};
    ASSERT_TRUE(DecodeBase58("", out, 10));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(DecodeBase58("1111", out, 10));
    EXPECT_EQ(out, Bytes(4, 0));
}

TEST(Base58, WhitespaceNulAlphabetAndLimits)
{
    struct Case {
        std::string text;
        int limit;
        bool ok;
    };
    const std::vector<Case> cases = {
        {" \t\n\v\f\r2 \r\n", 10, true}, {"2 2", 10, false},           {"0", 10, false},
        {"O", 10, false},                {"I", 10, false},             {"l", 10, false},
        {"+", 10, false},                {"/", 10, false},             {"2\x80", 10, false},
        {std::string("2\0" "2", 3), 10, false},                        {std::string(21, '1'), 21, true},
        {std::string(22, '1'), 21, false},
        // 22 bytes of 0xff
        {EncodeBase58(Bytes(22, 0xff)), 21, false},                    {EncodeBase58(Bytes(21, 0xff)), 21, true},
    };
    for (const auto& c : cases) {
        Bytes out{0xAA};
        EXPECT_EQ(DecodeBase58(c.text, out, c.limit), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(out, Bytes{0xAA}) << "a failed decode leaves the output alone";
        }
    }
}

TEST(Base58, CheckFormRefusesDamageAndShortTexts)
{
    const Bytes payload = test::TestBytes(21, 3);
    std::string text = EncodeBase58Check(payload);
    Bytes out;
    ASSERT_TRUE(DecodeBase58Check(text, out, 21));
    EXPECT_EQ(out, payload);
    EXPECT_FALSE(DecodeBase58Check(text, out, 20)) << "limit counts the payload only";
    EXPECT_TRUE(out.empty());

    text.back() = text.back() == 'z' ? 'y' : 'z';
    out = {1, 2};
    EXPECT_FALSE(DecodeBase58Check(text, out, 21));
    EXPECT_TRUE(out.empty());

    out = {1, 2};
    EXPECT_FALSE(DecodeBase58Check(EncodeBase58(Bytes{1, 2, 3}), out, 21));
    EXPECT_TRUE(out.empty());

    out = {1, 2};
    EXPECT_FALSE(DecodeBase58Check(EncodeBase58Check(payload) + std::string(1, '\0'), out, 21));
    EXPECT_EQ(out, (Bytes{1, 2})) << "a NUL leaves the output alone";

    // The largest limit must not overflow when the checksum is added.
    ASSERT_TRUE(DecodeBase58Check(EncodeBase58Check(payload), out, 2147483647));
    EXPECT_EQ(out, payload);
}

} // namespace
