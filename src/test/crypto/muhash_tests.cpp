#include <crypto/muhash.h>
#include <test/crypto/oracle.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using test::Hex;

namespace {

Num3072 FromBytes(const std::vector<unsigned char>& v)
{
    unsigned char b[Num3072::BYTE_SIZE] = {0};
    std::memcpy(b, v.data(), std::min(v.size(), sizeof(b)));
    return Num3072(b);
}

std::string ToHex(const Num3072& n)
{
    unsigned char b[Num3072::BYTE_SIZE];
    n.ToBytes(b);
    return Hex(b, sizeof(b));
}

/** 384 little-endian bytes of 2^3072 - 1 - k. */
std::vector<unsigned char> AllOnesMinus(uint64_t k)
{
    std::vector<unsigned char> v(Num3072::BYTE_SIZE, 0xff);
    for (int i = 0; i < 8; ++i) v[i] = (unsigned char)((~k) >> (8 * i));
    return v;
}

/** 384 little-endian bytes of a small value. */
std::vector<unsigned char> Small(uint64_t x)
{
    std::vector<unsigned char> v(Num3072::BYTE_SIZE, 0);
    for (int i = 0; i < 8; ++i) v[i] = (unsigned char)(x >> (8 * i));
    return v;
}

// p = 2^3072 - 1103717, so p + k = 2^3072 - 1 - (1103716 - k).
std::vector<unsigned char> PrimePlus(uint64_t k) { return AllOnesMinus(1103716 - k); }

} // namespace

TEST(Num3072Test, ArithmeticMatchesPythonBigIntegers)
{
    std::vector<std::pair<std::vector<unsigned char>, std::vector<unsigned char>>> cases = {
        {Small(1), Small(1)},
        {Small(0), test::TestBytes(384, 1)},
        {Small(7), Small(1103716)},
        {PrimePlus(5), Small(1)},                 // overflowing, divided by 1
        {PrimePlus(0), test::TestBytes(384, 2)},  // p itself, i.e. 0
        {AllOnesMinus(0), AllOnesMinus(0)},       // the largest value, squared
        {AllOnesMinus(0), PrimePlus(1103715)},    // both above p
        {PrimePlus(-1), PrimePlus(-1)},           // p - 1, squared
        {test::TestBytes(384, 3), AllOnesMinus(0)},
        {Small(2), PrimePlus(3)},
    };
    for (uint32_t seed = 10; seed < 40; ++seed) cases.emplace_back(test::TestBytes(384, seed), test::TestBytes(384, seed + 100));

    std::vector<std::string> lines;
    for (const auto& [a, b] : cases) lines.push_back(Hex(a) + " " + Hex(b));
    const auto expected = test::RunPython(
        "import sys\n"
        "P = 2**3072 - 1103717\n"
        "def le(x): return (x % P).to_bytes(384, 'little').hex()\n"
        "for line in sys.stdin:\n"
        "    a, b = (int.from_bytes(bytes.fromhex(h), 'little') for h in line.split())\n"
        "    inv = le(pow(a, -1, P)) if a % P else 'none'\n"
        "    div = le(a * pow(b, -1, P)) if b % P else 'none'\n"
        "    print(le(a * b), le(a * a), inv, div)\n",
        lines);
    ASSERT_EQ(expected.size(), cases.size());
    const std::string p_hex = Hex(PrimePlus(0));

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        std::istringstream ss(expected[i]);
        std::string mul, sq, inv, div;
        ss >> mul >> sq >> inv >> div;
        const Num3072 a = FromBytes(cases[i].first), b = FromBytes(cases[i].second);

        // Multiply and Square may leave a non-canonical value; reducing it must give the residue.
        auto canonical = [](Num3072 n) {
            if (n.IsOverflow()) n.FullReduce();
            return ToHex(n);
        };
        Num3072 m = a;
        m.Multiply(b);
        EXPECT_EQ(canonical(m), mul);
        Num3072 s = a, s2 = a;
        s.Square();
        s2.Multiply(a);
        EXPECT_EQ(ToHex(s), ToHex(s2)); // the same limbs as Multiply by itself
        EXPECT_EQ(canonical(s), sq);
        if (inv != "none") {
            EXPECT_EQ(canonical(a.GetInverse()), inv);
        }
        if (div != "none") {
            Num3072 d = a;
            d.Divide(b);
            EXPECT_EQ(ToHex(d), div); // Divide leaves the canonical residue
        }
    }
}

TEST(Num3072Test, OverflowAndReduction)
{
    EXPECT_FALSE(FromBytes(PrimePlus(-1)).IsOverflow());
    EXPECT_TRUE(FromBytes(PrimePlus(0)).IsOverflow());
    EXPECT_TRUE(FromBytes(AllOnesMinus(0)).IsOverflow());

    Num3072 n = FromBytes(PrimePlus(5));
    n.FullReduce();
    EXPECT_EQ(ToHex(n), Hex(Small(5)));

    Num3072 d = FromBytes(PrimePlus(5));
    d.Divide(FromBytes(Small(1)));
    EXPECT_EQ(ToHex(d), Hex(Small(5)));

    Num3072 one;
    EXPECT_EQ(ToHex(one.GetInverse()), Hex(Small(1)));
}
