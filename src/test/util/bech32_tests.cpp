#include <bech32.h>
#include <test/lib/python_oracle.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bech32::Encoding;

std::string Lower(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The published valid strings of the two checksum standards.
TEST(Bech32, PublishedValidStrings)
{
    const std::vector<std::pair<std::string, Encoding>> cases = {
        {"A12UEL5L", Encoding::BECH32},
        {"a12uel5l", Encoding::BECH32},
        {"an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs", Encoding::BECH32},
        {"abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw", Encoding::BECH32},
        {"11" + std::string(82, 'q') + "c8247j", Encoding::BECH32},
        {"split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w", Encoding::BECH32},
        {"?1ezyfcl", Encoding::BECH32},
        {"A1LQFN3A", Encoding::BECH32M},
        {"a1lqfn3a", Encoding::BECH32M},
        {"an83characterlonghumanreadablepartthatcontainsthetheexcludedcharactersbioandnumber11sg7hg6", Encoding::BECH32M},
        {"abcdef1l7aum6echk45nj3s0wdvt2fg8x9yrzpqzd3ryx", Encoding::BECH32M},
        {"11" + std::string(83, 'l') + "udsr8", Encoding::BECH32M},
        {"split1checkupstagehandshakeupstreamerranterredcaperredlc445v", Encoding::BECH32M},
        {"?1v759aa", Encoding::BECH32M},
    };
    for (const auto& [text, encoding] : cases) {
        const auto dec = bech32::Decode(text);
        EXPECT_EQ(dec.encoding, encoding) << text;
        if (dec.encoding != encoding) continue;
        EXPECT_EQ(bech32::Encode(encoding, dec.hrp, dec.data), Lower(text));
        // One changed character must be caught.
        std::string damaged = text;
        const size_t pos = damaged.rfind('1') + 1;
        damaged[pos] = damaged[pos] == 'q' || damaged[pos] == 'Q' ? 'p' : 'q';
        if (text != Lower(text)) damaged = Lower(damaged);
        EXPECT_EQ(bech32::Decode(damaged).encoding, Encoding::INVALID) << damaged;
    }
}

TEST(Bech32, PublishedInvalidStrings)
{
    const std::vector<std::string> cases = {
        " 1nwldj5", "\x7f" "1axkwrx", "\x80" "1eym55h",
        "an84characterslonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1569pvx",
        "pzry9x0s0muk", "1pzry9x0s0muk", "x1b4n0q5v", "li1dgmt3", "de1lg7wt\xff", "A1G7SGD8", "10a06t8", "1qzzfhee",
        " 1xj0phk", "\x7f" "1g6xzxy", "\x80" "1vctc34",
        "an84characterslonghumanreadablepartthatcontainsthetheexcludedcharactersbioandnumber11d6pts4",
        "qyrz8wqd2c9m", "1qyrz8wqd2c9m", "y1b0jsk6g", "lt1igcx5c0", "in1muywd", "mm1crxm3i", "au1s5cgom",
        "M1VUXWEZ", "16plkw9", "1p2gdwpf",
    };
    for (const auto& text : cases) {
        const auto dec = bech32::Decode(text);
        EXPECT_EQ(dec.encoding, Encoding::INVALID) << text;
        EXPECT_TRUE(dec.hrp.empty());
        EXPECT_TRUE(dec.data.empty());
    }
}

TEST(Bech32, LimitsCaseAndSeparator)
{
    // 90 characters decode, 91 do not.
    const std::string hrp = "a";
    const std::string ninety = bech32::Encode(Encoding::BECH32M, hrp, std::vector<uint8_t>(82, 3));
    ASSERT_EQ(ninety.size(), 90u);
    EXPECT_EQ(bech32::Decode(ninety).encoding, Encoding::BECH32M);
    EXPECT_EQ(bech32::Decode(bech32::Encode(Encoding::BECH32M, hrp, std::vector<uint8_t>(83, 3))).encoding,
              Encoding::INVALID);

    const std::string text = bech32::Encode(Encoding::BECH32, "h1x", {1, 2, 3});
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto dec = bech32::Decode(upper);
    EXPECT_EQ(dec.encoding, Encoding::BECH32);
    EXPECT_EQ(dec.hrp, "h1x") << "an earlier '1' belongs to the human-readable part";
    EXPECT_EQ(dec.data, (std::vector<uint8_t>{1, 2, 3}));
    std::string mixed = text;
    mixed[0] = 'H';
    EXPECT_EQ(bech32::Decode(mixed).encoding, Encoding::INVALID);

    const std::string empty = bech32::Encode(Encoding::BECH32, "e", {});
    EXPECT_EQ(bech32::Decode(empty).encoding, Encoding::BECH32);
    EXPECT_TRUE(bech32::Decode(empty).data.empty());
    EXPECT_EQ(bech32::Decode(empty.substr(0, empty.size() - 1)).encoding, Encoding::INVALID);

    const std::string a = bech32::Encode(Encoding::BECH32, "zln", {0, 5, 9});
    const std::string b = bech32::Encode(Encoding::BECH32M, "zln", {0, 5, 9});
    EXPECT_EQ(a.substr(0, a.size() - 6), b.substr(0, b.size() - 6));
    EXPECT_NE(a, b);
}

// A Python model of the checksum, written from the polynomial, checks random texts.
TEST(Bech32, MatchesPythonModel)
{
    std::vector<std::string> input;
    for (uint32_t i = 0; i < 40; ++i) {
        const auto bytes = test::TestBytes(1 + i % 50, i + 11);
        std::vector<uint8_t> values;
        for (auto b : bytes) values.push_back(b & 31);
        const std::string hrp = "h" + std::to_string(i);
        const Encoding enc = i % 2 ? Encoding::BECH32M : Encoding::BECH32;
        input.push_back(std::to_string(i % 2) + " " + hrp + " " + HexStr(values) + " " +
                        bech32::Encode(enc, hrp, values));
    }
    const auto out = test::RunPython(
        "import sys\n"
        "CH = 'qpzry9x8gf2tvdw0s3jn54khce6mua7l'\n"
        "def polymod(v):\n"
        "    g = [0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3]\n"
        "    c = 1\n"
        "    for x in v:\n"
        "        b = c >> 25\n"
        "        c = (c & 0x1ffffff) << 5 ^ x\n"
        "        for i in range(5):\n"
        "            c ^= g[i] if (b >> i) & 1 else 0\n"
        "    return c\n"
        "def expand(h):\n"
        "    return [ord(x) >> 5 for x in h] + [0] + [ord(x) & 31 for x in h]\n"
        "for line in sys.stdin:\n"
        "    m, hrp, hexv, text = line.split()\n"
        "    k = 0x2bc830a3 if m == '1' else 1\n"
        "    v = list(bytes.fromhex(hexv))\n"
        "    mod = polymod(expand(hrp) + v + [0] * 6) ^ k\n"
        "    cs = [(mod >> 5 * (5 - i)) & 31 for i in range(6)]\n"
        "    mine = hrp + '1' + ''.join(CH[x] for x in v + cs)\n"
        "    print('ok' if mine == text and polymod(expand(hrp) + v + cs) == k else 'bad ' + mine)\n",
        input);
    ASSERT_EQ(out.size(), input.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], "ok") << input[i];
}

} // namespace
