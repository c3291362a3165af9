/*
 * Pins down how fixed-size 160- and 256-bit values map to text, to an order and to serialized
 * bytes. Hex text shows the highest-index byte first, while comparison and serialization work from
 * byte 0 up, so the numerically larger value can sort first. The tests build values from vectors
 * or hex text with known bytes and check each form against them.
 */
#include <uint256.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {
/** A minimal stream with the read/write contract the blobs serialize through. */
struct ByteStream {
    std::string bytes;
    size_t pos = 0;
    void write(const char* p, size_t n) { bytes.append(p, n); }
    // ASSERT_LE returns from this void function on a short read, so p and pos stay untouched and
    // the test is marked failed.
    void read(char* p, size_t n)
    {
        ASSERT_LE(pos + n, bytes.size());
        bytes.copy(p, n, pos);
        pos += n;
    }
};

// Yields 1, 2, ..., n: no two bytes are alike for the sizes used here, so a reordering or shift is
// visible.
std::vector<unsigned char> Counting(size_t n)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i + 1);
    return v;
}
} // namespace

TEST(Uint256Test, HexFormIsByteReversed)
{
    const uint256 a(Counting(32));
    // Byte 31 holds 32 = 0x20 and is printed first; byte 0 holds 1 and comes last as 01.
    EXPECT_EQ(a.GetHex(), "201f1e1d1c1b1a191817161514131211100f0e0d0c0b0a090807060504030201");
    EXPECT_EQ(a.ToString(), a.GetHex());
    EXPECT_EQ(HexStr(a).substr(0, 6), "010203"); // the bytes in stored order
    EXPECT_EQ(uint256S(a.GetHex()), a);
    EXPECT_EQ(uint256::ONE.GetHex(), std::string(63, '0').append("1"));
    EXPECT_EQ(uint256::ONE.data()[0], 1);
    EXPECT_EQ(uint256::ZERO.GetHex(), std::string(64, '0'));
    EXPECT_TRUE(uint256::ZERO.IsNull());
    EXPECT_FALSE(uint256::ONE.IsNull());

    const uint160 b(Counting(20));
    EXPECT_EQ(b.GetHex(), "14131211100f0e0d0c0b0a090807060504030201");
    EXPECT_EQ(uint160().GetHex(), std::string(40, '0'));
    EXPECT_EQ(uint256::size(), 32u);
    EXPECT_EQ(uint160::size(), 20u);
}

TEST(Uint256Test, SetHexTakesWhatItCan)
{
    struct Case { std::string text; std::string hex; };
    const std::string z62(62, '0');
    const Case cases[] = {
        {"  0x1A", z62 + "1a"},
        {"0X1a", z62 + "1a"},
        {"\t\n1a", z62 + "1a"},
        {"12 34", z62 + "12"}, // stops at the blank
        {"1ag", z62 + "1a"},
        {"xyz", std::string(64, '0')},
        {"0x", std::string(64, '0')},
        {"", std::string(64, '0')},
        {"abc", std::string(61, '0') + "abc"}, // byte 0 = 0xbc, byte 1 = 0x0a
        {"0x0x12", std::string(64, '0')},
        {"f" + std::string(63, '0').append("1"), std::string(63, '0').append("1")}, // 65 digits lose the first
        {std::string(64, 'F'), std::string(64, 'f')},
    };
    for (const auto& c : cases) {
        uint256 v = uint256::ONE; // SetHex clears first
        v.SetHex(c.text);
        EXPECT_EQ(v.GetHex(), c.hex) << c.text;
        EXPECT_EQ(uint256S(c.text.c_str()), v) << c.text;
    }
    uint256 odd;
    odd.SetHex("abc");
    // Digits fill from the right, two per byte: c and b are the low and high halves of byte 0, and
    // a is left alone in byte 1.
    EXPECT_EQ(odd.data()[0], 0xbc);
    EXPECT_EQ(odd.data()[1], 0x0a);
    uint160 small;
    small.SetHex(std::string(48, '9'));
    EXPECT_EQ(small.GetHex(), std::string(40, '9'));
}

TEST(Uint256Test, OrderIsStoredByteOrder)
{
    std::vector<unsigned char> lo(32, 0), hi(32, 0);
    lo[0] = 1;
    lo[31] = 0xff; // numerically larger, but byte 0 decides
    hi[0] = 2;
    const uint256 a(lo), b(hi);
    EXPECT_LT(a, b);
    EXPECT_GT(b, a);
    EXPECT_NE(a, b);
    EXPECT_LT(a.Compare(b), 0);
    EXPECT_EQ(a, uint256(lo));
    EXPECT_LE(a, uint256(lo));
    // Inserted out of order; iteration gives zero, a, b because their first bytes are 0, 1 and 2.
    std::map<uint256, int> m{{b, 2}, {a, 1}, {uint256::ZERO, 0}};
    EXPECT_EQ(m.begin()->second, 0);
    EXPECT_EQ(std::next(m.begin())->second, 1);

    uint256 c = a;
    c.SetNull();
    EXPECT_TRUE(c.IsNull());
    EXPECT_EQ(c, uint256::ZERO);
}

TEST(Uint256Test, SerializesAsRawBytes)
{
    const uint256 a(Counting(32));
    const uint160 b(Counting(20));
    ByteStream s;
    a.Serialize(s);
    b.Serialize(s);
    // 32 + 20 bytes: no length prefix or padding, so b starts at index 32 and must be read back
    // after a.
    ASSERT_EQ(s.bytes.size(), 52u);
    EXPECT_EQ(s.bytes[0], 1);
    EXPECT_EQ(s.bytes[31], 32);
    EXPECT_EQ(s.bytes[32], 1);
    uint256 a2;
    uint160 b2;
    a2.Unserialize(s);
    b2.Unserialize(s);
    EXPECT_EQ(a2, a);
    EXPECT_EQ(b2, b);
}

TEST(Uint256DeathTest, WrongVectorSizeIsAnAssertion)
{
    // One vector is a byte short, the other 12 bytes too long; the size must match exactly.
    EXPECT_DEATH(uint256(std::vector<unsigned char>(31)), "vch.size\\(\\) == sizeof\\(m_data\\)");
    EXPECT_DEATH(uint160(std::vector<unsigned char>(32)), "vch.size\\(\\) == sizeof\\(m_data\\)");
}
