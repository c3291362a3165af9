// The compact stored form of amounts, scripts and coins.
#include <coins.h>
#include <compressor.h>
#include <consensus/amount.h>
#include <streams.h>
#include <test/consensus/ecc_fixture.h>
#include <test/lib/python_oracle.h>
#include <test/lib/stream_failure.h>
#include <util/strencodings.h>
#include <version.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using CompressorTest = test::EccTest;

std::string CoinHex(const Coin& coin)
{
    CDataStream ss(SER_STORAGE, CLIENT_VERSION);
    ss << coin;
    return HexStr(Span<const unsigned char>(reinterpret_cast<const unsigned char*>(ss.data()), ss.size()));
}

Coin CoinFromHex(const std::string& hex)
{
    const std::vector<unsigned char> bytes = ParseHex(hex);
    CDataStream ss(bytes, SER_STORAGE, CLIENT_VERSION);
    Coin coin;
    ss >> coin;
    EXPECT_TRUE(ss.empty());
    return coin;
}

CScript ScriptFromHex(const std::string& hex)
{
    const std::vector<unsigned char> bytes = ParseHex(hex);
    return CScript(bytes.begin(), bytes.end());
}

// The uncompressed generator point (y even) and its negation (y odd).
const std::string G_X = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const std::string G_Y = "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
const std::string NEG_G_Y = "b7c52588d95c3b9aa25b0403f1eef75702e84bb7597aabe663b82f6f04ef2777";

} // namespace

TEST(AmountCompression, Examples)
{
    const std::pair<uint64_t, uint64_t> examples[] = {
        {0, 0}, {1, 1}, {9, 81}, {10, 2}, {50, 42}, {100, 3}, {546, 4911}, {12'345, 111'101}, {30'000, 25},
        {100'000'000, 9}, {5'000'000'000, 50}, {1'000'000'000, 10}, {10'000'000'000, 100},
        {static_cast<uint64_t>(MAX_MONEY), 21'000'000'000},
        // The largest amounts without a trailing zero take codes outside the plain
        // range, which would not fit 64 bits.
        {2'049'638'230'412'172'401, 18'446'744'073'709'551'601ULL},
        {2'049'638'230'412'172'411, 10'496'382'304'121'724'110ULL},
        {static_cast<uint64_t>(MAX_MONEY) - 1, 10'999'999'999'999'999'990ULL},
    };
    for (const auto& [amount, code] : examples) {
        EXPECT_EQ(CompressAmount(amount), code) << amount;
        EXPECT_EQ(DecompressAmount(code), amount) << code;
    }
}

// Every amount below ten million, and around each digit-times-power-of-ten up to the
// whole money supply, round-trips; the codes of the boundary amounts match an
// independent model of the format written in Python.
TEST(AmountCompression, RoundTripMatchesPythonModel)
{
    for (uint64_t n = 0; n < 10'000'000; ++n) {
        if (DecompressAmount(CompressAmount(n)) != n) {
            FAIL() << n;
        }
    }
    // The last amount with a 64-bit plain code and its neighbours.
    std::set<uint64_t> amounts{2'049'638'230'412'172'400, 2'049'638'230'412'172'401, 2'049'638'230'412'172'402,
                               2'049'638'230'412'172'409, 2'049'638'230'412'172'411};
    for (uint64_t n = static_cast<uint64_t>(MAX_MONEY) - 2000; n <= static_cast<uint64_t>(MAX_MONEY); ++n) amounts.insert(n);
    for (uint64_t p = 1; p <= static_cast<uint64_t>(MAX_MONEY); p *= 10) {
        for (uint64_t d = 1; d <= 99; ++d) {
            for (int delta = -1; delta <= 1; ++delta) {
                const uint64_t n = d * p + delta;
                if (n <= static_cast<uint64_t>(MAX_MONEY)) amounts.insert(n);
            }
        }
    }
    uint64_t x = 0x243F6A8885A308D3ULL;
    for (int i = 0; i < 2000; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        amounts.insert((x >> 1) % (static_cast<uint64_t>(MAX_MONEY) + 1));
    }
    std::vector<std::string> lines;
    for (uint64_t n : amounts) lines.push_back(std::to_string(n));
    const std::vector<std::string> codes = test::RunPython(R"(
import sys
MAX_MONEY = 21 * 10**17
def compress(n):
    code = plain_code(n)
    if code >= 2**64 and n <= MAX_MONEY:
        # No room in 64 bits: a multiple of ten that no valid amount uses.
        return 10 * (n - 10**18)
    return code
def plain_code(n):
    if n == 0:
        return 0
    e = 0
    while n % 10 == 0 and e < 9:
        n //= 10
        e += 1
    if e < 9:
        d = n % 10
        return 1 + ((n // 10) * 9 + d - 1) * 10 + e
    return 1 + (n - 1) * 10 + 9
def decompress(c):
    if c == 0:
        return 0
    if c % 10 == 0 and c // 10 > 10**18:
        return c // 10 + 10**18
    c -= 1
    e = c % 10
    c //= 10
    n = c + 1 if e == 9 else (c // 9) * 10 + c % 9 + 1
    return n * 10 ** e
for line in sys.stdin:
    n = int(line)
    assert decompress(compress(n)) == n
    assert compress(n) < 2**64
    # Multiples of ten below the large-amount codes stand for multiples of 10^9.
    if compress(n) % 10 == 0:
        assert n % 10**9 == 0 or compress(n) // 10 > MAX_MONEY // 10**9
    print(compress(n))
)",
                                                           lines);
    ASSERT_EQ(codes.size(), lines.size());
    size_t i = 0;
    for (uint64_t n : amounts) {
        EXPECT_EQ(std::to_string(CompressAmount(n)), codes[i++]) << n;
        EXPECT_EQ(DecompressAmount(CompressAmount(n)), n);
    }
}

TEST_F(CompressorTest, SpecialScriptsAndRawScripts)
{
    const std::string h20 = "0102030405060708090a0b0c0d0e0f1011121314";
    struct Case {
        std::string script;
        std::string compressed; // "" when stored raw
    };
    const Case cases[] = {
        {"76a914" + h20 + "88ac", "00" + h20},
        {"a914" + h20 + "87", "01" + h20},
        {"2102" + G_X + "ac", "02" + G_X},
        {"2103" + G_X + "ac", "03" + G_X},
        {"4104" + G_X + G_Y + "ac", "04" + G_X},
        {"4104" + G_X + NEG_G_Y + "ac", "05" + G_X},
        // Off the curve (x = 0): stored raw.
        {"4104" + std::string(64, '0') + G_Y + "ac", ""},
        // Near misses of the shapes.
        {"76a914" + h20 + "88ad", ""},
        {"76a915" + h20 + "0088ac", ""},
        {"a914" + h20 + "88", ""},
        {"2104" + G_X + "ac", ""},
        {"2102" + G_X + "ad", ""},
        {"4106" + G_X + G_Y + "ac", ""},
        // Witness programs, the post-quantum ones included, and null data.
        {"0014" + h20, ""},
        {"0020" + G_X, ""},
        {"5120" + G_X, ""},
        {"5220" + G_X, ""},
        {"5320" + G_X, ""},
        {"6a0401020304", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const CScript script = ScriptFromHex(c.script);
        CompressedScript out;
        out.push_back(0xee); // left alone when the script has no special form
        const bool special = CompressScript(script, out);
        EXPECT_EQ(special, !c.compressed.empty()) << c.script;
        if (special) {
            EXPECT_EQ(HexStr(Span<const unsigned char>(out.data(), out.size())), c.compressed) << c.script;
            CScript rebuilt;
            CompressedScript payload(out.begin() + 1, out.end());
            EXPECT_EQ(payload.size(), GetSpecialScriptSize(out[0]));
            ASSERT_TRUE(DecompressScript(rebuilt, out[0], payload));
            EXPECT_EQ(HexStr(Span<const unsigned char>(rebuilt.data(), rebuilt.size())), c.script);
        } else {
            EXPECT_EQ(out.size(), 1u);
        }
        // Through a coin record either way.
        const Coin coin(CTxOut(12'345, script), 7, false);
        EXPECT_EQ(CoinFromHex(CoinHex(coin)), coin) << c.script;
    }
    for (unsigned int code = 6; code < 300; code += 97) EXPECT_EQ(GetSpecialScriptSize(code), 0u);
    CScript untouched = ScriptFromHex("51");
    EXPECT_FALSE(DecompressScript(untouched, 6, CompressedScript(32, 0x01)));
    EXPECT_FALSE(DecompressScript(untouched, 4, CompressedScript(32, 0x00)));
    EXPECT_EQ(HexStr(Span<const unsigned char>(untouched.data(), untouched.size())), "51");
}

TEST_F(CompressorTest, CoinRecordExamples)
{
    const std::string h20(40, 'a');
    // A coinbase output of 50 ZLN to a key hash at height 1.
    const Coin p2pkh(CTxOut(50 * COIN, ScriptFromHex("76a914" + h20 + "88ac")), 1, true);
    EXPECT_EQ(CoinHex(p2pkh), "033200" + h20);
    // 1 ZLN to a witness version 2 program at height 1000: stored raw, 38 bytes.
    const std::string program(64, 'b');
    const Coin pq(CTxOut(COIN, ScriptFromHex("5220" + program)), 1000, false);
    EXPECT_EQ(CoinHex(pq), "8e50092852" "20" + program);
    EXPECT_EQ(CoinFromHex("8e50092852" "20" + program), pq);

    // Height and coinbase flag at both ends of the code.
    const Coin low(CTxOut(0, ScriptFromHex("51")), 0, false);
    EXPECT_EQ(CoinHex(low), "0000" "0751");
    const Coin high(CTxOut(1, ScriptFromHex("51")), 0x7FFFFFFF, true);
    EXPECT_EQ(CoinHex(high).substr(0, 10), "8efefefe7f");
    const Coin back = CoinFromHex(CoinHex(high));
    EXPECT_EQ(back.nHeight, 0x7FFFFFFFu);
    EXPECT_TRUE(back.IsCoinBase());
}

TEST_F(CompressorTest, OversizedRawScriptIsSkipped)
{
    // Raw length 10,001 (VARINT of 10,007 = 0xcd 0x17), then the bytes and a marker.
    CDataStream ss(SER_STORAGE, CLIENT_VERSION);
    ss << VARINT(uint32_t{4}) << VARINT(uint64_t{1}) << VARINT(uint32_t{MAX_SCRIPT_SIZE + 1 + 6});
    EXPECT_EQ(HexStr(Span<const unsigned char>(reinterpret_cast<const unsigned char*>(ss.data()) + 2, 2)), "cd17");
    ss << Span<const unsigned char>(std::vector<unsigned char>(MAX_SCRIPT_SIZE + 1, 0x51));
    ss << uint8_t{0x99};
    Coin coin;
    ss >> coin;
    EXPECT_EQ(HexStr(Span<const unsigned char>(coin.out.scriptPubKey.data(), coin.out.scriptPubKey.size())), "6a");
    EXPECT_TRUE(coin.out.scriptPubKey.IsUnspendable());
    EXPECT_EQ(coin.nHeight, 2u);
    ASSERT_EQ(ss.size(), 1u);
    EXPECT_EQ(static_cast<unsigned char>(ss.data()[0]), 0x99);

    // A raw length of exactly MAX_SCRIPT_SIZE is kept.
    const std::vector<unsigned char> bytes(MAX_SCRIPT_SIZE, 0x51);
    const Coin largest(CTxOut(1, CScript(bytes.begin(), bytes.end())), 3, false);
    EXPECT_EQ(CoinFromHex(CoinHex(largest)), largest);
}

// A record whose compressed public key does not rebuild must not read as a coin
// with an empty script, which anyone could spend.
TEST_F(CompressorTest, UndecompressibleKeyFailsTheRead)
{
    for (const std::string& code : {std::string("04"), std::string("05")}) {
        const std::vector<unsigned char> bytes = ParseHex("0201" + code + std::string(64, '0'));
        CDataStream ss(bytes, SER_STORAGE, CLIENT_VERSION);
        Coin coin;
        EXPECT_EQ(test::FailureOf([&] { ss >> coin; }), "Compressed script does not decompress");
        // The same payload under a compressed-key code is just a script.
        const std::vector<unsigned char> ok = ParseHex("020102" + std::string(64, '0'));
        CDataStream ss2(ok, SER_STORAGE, CLIENT_VERSION);
        ss2 >> coin;
        EXPECT_EQ(coin.out.scriptPubKey.size(), 35u);
    }
}

TEST_F(CompressorTest, TruncatedRecordsFail)
{
    const Coin coin(CTxOut(546, ScriptFromHex("76a914" + std::string(40, 'c') + "88ac")), 100, false);
    const std::string full = CoinHex(coin);
    for (size_t len = 0; len < full.size(); len += 2) {
        const std::vector<unsigned char> bytes = ParseHex(full.substr(0, len));
        CDataStream ss(bytes, SER_STORAGE, CLIENT_VERSION);
        Coin out;
        EXPECT_EQ(test::FailureOf([&] { ss >> out; }), "CDataStream::read(): end of data") << len;
    }
    // A raw script that is cut short, a skipped script past the end, an overflowing
    // VARINT and a skip length that is negative as a 32-bit number.
    const std::pair<std::string, std::string> bad[] = {
        {"000a0851", "CDataStream::read(): end of data"},
        {"0001cd1751", "CDataStream::ignore(): end of data"},
        {"8efefefefe00", "ReadVarInt(): size too large"},
        {"00018efefefe7f", "CDataStream::ignore(): nSize negative"},
    };
    for (const auto& [hex, what] : bad) {
        const std::vector<unsigned char> bytes = ParseHex(hex);
        CDataStream ss(bytes, SER_STORAGE, CLIENT_VERSION);
        Coin out;
        EXPECT_EQ(test::FailureOf([&] { ss >> out; }), what) << hex;
    }
}
