/*
 * Exercises 256-bit unsigned arithmetic in two ways: fixed cases with their results written out,
 * and seeded random values judged by a property or by an independent computation. Samples supplies
 * the random operands for both the compact round trip and the Python comparison. That comparison
 * computes results in C++, writes them to a temporary file and has a script redo them with
 * unbounded integers; the script's output must then match exactly. The tests share no mutable
 * state, so they can run in any order.
 */
#include <arith_uint256.h>
#include <uint256.h>

#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {
// All 256 bits set, that is 2^256 - 1, the value at which addition wraps.
const arith_uint256 MAX = ~arith_uint256();

arith_uint256 Hex(const std::string& s) { return arith_uint256(s); }

/** Random values of every bit length, plus the usual troublemakers. */
std::vector<arith_uint256> Samples(std::mt19937_64& rng, int n)
{
    std::vector<arith_uint256> v{arith_uint256(0), arith_uint256(1), arith_uint256(2), MAX, MAX >> 1, arith_uint256(1) << 255,
                                 arith_uint256(0xffffffffULL), arith_uint256(0x100000000ULL), arith_uint256(~0ULL)};
    // The nine fixed values come first and are kept even when n is below 9; the loop just tops the
    // list up to n.
    while (static_cast<int>(v.size()) < n) {
        arith_uint256 x;
        // The first pass shifts a zero, and the three later ones push that first draw up into the
        // top 64 bits.
        for (int i = 0; i < 4; ++i) x = (x << 64) | arith_uint256(rng());
        // A shift of 0 to 256 spreads the bit lengths. A shift of 256 leaves zero, so callers must
        // cope with zeros beyond the fixed one.
        v.push_back(x >> (rng() % 257));
    }
    return v;
}
} // namespace

TEST(ArithUint256Test, HexMatchesBlobForm)
{
    // All 32 bytes differ, so a swapped byte or word shows up in the comparisons below.
    const arith_uint256 a = Hex("0x0123456789abcdef00112233445566778899aabbccddeeff0f1e2d3c4b5a6978");
    EXPECT_EQ(a.GetHex(), "0123456789abcdef00112233445566778899aabbccddeeff0f1e2d3c4b5a6978");
    EXPECT_EQ(a.ToString(), a.GetHex());
    const uint256 b = ArithToUint256(a);
    EXPECT_EQ(b.GetHex(), a.GetHex());
    EXPECT_EQ(b.data()[0], 0x78); // least significant byte first
    EXPECT_EQ(b.data()[31], 0x01);
    EXPECT_EQ(UintToArith256(b), a);
    EXPECT_EQ(UintToArith256(uint256::ONE), arith_uint256(1));
    EXPECT_EQ(arith_uint256(0x1234).GetHex(), std::string(60, '0').append("1234"));
    EXPECT_EQ(a.GetLow64(), 0x0f1e2d3c4b5a6978ULL);
    EXPECT_EQ(a.size(), 32u);
}

TEST(ArithUint256Test, ComparisonsAndBits)
{
    const arith_uint256 big = arith_uint256(1) << 200;
    // The low 64 bits of big are zero while the other operand has them all set, so the order has
    // to be decided from the high end.
    EXPECT_EQ(big.CompareTo(arith_uint256(~0ULL)), 1);
    EXPECT_EQ(arith_uint256(5).CompareTo(arith_uint256(7)), -1);
    EXPECT_EQ(MAX.CompareTo(MAX), 0);
    EXPECT_LT(arith_uint256(~0ULL), big);
    EXPECT_GE(MAX, big);
    EXPECT_TRUE(arith_uint256(0x123456789ULL).EqualTo(0x123456789ULL));
    // The low 64 bits do equal 5; bit 200 alone makes the values differ, so the upper part must be
    // looked at too.
    EXPECT_FALSE((big + 5).EqualTo(5));
    EXPECT_TRUE(arith_uint256(7) == 7);
    EXPECT_TRUE(arith_uint256(7) != 8);

    EXPECT_EQ(arith_uint256(0).bits(), 0u);
    EXPECT_EQ(arith_uint256(1).bits(), 1u);
    // bits() is the position of the highest set bit plus one. Bit 31 gives 32 and bit 32 gives 33,
    // one on each side of a 32-bit boundary.
    EXPECT_EQ(arith_uint256(0x80000000ULL).bits(), 32u);
    EXPECT_EQ(arith_uint256(0x100000000ULL).bits(), 33u);
    EXPECT_EQ((arith_uint256(1) << 255).bits(), 256u);
    EXPECT_EQ(MAX.bits(), 256u);
}

TEST(ArithUint256Test, ShiftsAndWrapping)
{
    const arith_uint256 one(1);
    // 31, 32 and 33 sit around a 32-bit boundary, where bits must carry over correctly; 0 must
    // change nothing and 255 reaches the top bit.
    for (unsigned s : {0u, 1u, 31u, 32u, 33u, 100u, 255u}) {
        EXPECT_EQ((one << s).bits(), s + 1) << s;
        EXPECT_EQ((one << s) >> s, one) << s;
    }
    // Counts of 256 and more must clear the value, not be reduced modulo the width. 4000000000
    // also exceeds the range of a signed 32-bit int.
    for (unsigned s : {256u, 257u, 1000u, 4000000000u}) {
        arith_uint256 x = MAX;
        x <<= s;
        EXPECT_EQ(x, 0) << s;
        x = MAX;
        x >>= s;
        EXPECT_EQ(x, 0) << s;
    }
    EXPECT_EQ(MAX + 1, 0);
    EXPECT_EQ(arith_uint256(0) - 1, MAX);
    EXPECT_EQ(-arith_uint256(1), MAX);
    arith_uint256 x = MAX;
    EXPECT_EQ(++x, 0);
    // Postfix returns the old value, 0, and then wraps x to MAX, which the next line sees.
    EXPECT_EQ(x--, 0);
    EXPECT_EQ(x, MAX);
    EXPECT_EQ(~MAX, 0);
    EXPECT_EQ(MAX ^ MAX, 0);
    EXPECT_EQ((MAX & arith_uint256(0xf0)) | arith_uint256(0x0f), 0xff);
}

TEST(ArithUint256Test, DivisionByZeroThrows)
{
    arith_uint256 a(12345);
    EXPECT_THROW(a /= 0u, uint_error);
    EXPECT_EQ(a, 12345); // the 32-bit form leaves the dividend alone
    // A try block instead of EXPECT_THROW, because the message is checked as well. FAIL() is
    // reached only if nothing was thrown.
    try {
        a /= arith_uint256(0);
        FAIL() << "no exception";
    } catch (const uint_error& e) {
        EXPECT_STREQ(e.what(), "Division by zero");
    }
    EXPECT_EQ(a, 0); // the 256-bit form clears it first
    try {
        (void)(arith_uint256(1) / 0u);
        FAIL() << "no exception";
    } catch (const uint_error& e) {
        EXPECT_STREQ(e.what(), "Division by zero");
    }

    EXPECT_EQ(arith_uint256(5) / arith_uint256(7), 0);
    EXPECT_EQ(MAX / arith_uint256(1), MAX);
    EXPECT_EQ(MAX / MAX, 1);
    arith_uint256 self(1000);
    const arith_uint256& same = self; // the divisor is the quotient's own object
    // Since the dividend is cleared before dividing, the divisor must have been copied by then;
    // otherwise this would divide by zero instead of giving 1000 / 1000 = 1.
    self /= same;
    EXPECT_EQ(self, 1);
}

// Python's integers are the oracle for the arithmetic on random values.
TEST(ArithUint256Test, ArithmeticAgreesWithPython)
{
    std::mt19937_64 rng(42);
    const auto values = Samples(rng, 240);
    std::ostringstream in;
    int lines = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const arith_uint256& a = values[i];
        // 7 has no common factor with 240, so each value serves as b exactly once. Index i never
        // meets itself, as 6i + 3 is odd and cannot be a multiple of 240. The first pair is 0 with
        // MAX.
        const arith_uint256& b = values[(i * 7 + 3) % values.size()];
        const uint32_t w = static_cast<uint32_t>(rng() >> (rng() % 32));
        // Up to 299, so some shifts go past the full width and must give zero on both sides.
        const unsigned s = static_cast<unsigned>(rng() % 300);
        // The script splits a line into exactly four fields, so operations with one operand still
        // pass "0" for y.
        auto emit = [&](const char* op, const arith_uint256& x, const std::string& y, const std::string& r) {
            in << op << " " << x.GetHex() << " " << y << " " << r << "\n";
            ++lines;
        };
        emit("add", a, b.GetHex(), (a + b).GetHex());
        emit("sub", a, b.GetHex(), (a - b).GetHex());
        emit("mul", a, b.GetHex(), (a * b).GetHex());
        emit("mul32", a, std::to_string(w), (a * w).GetHex());
        // Zero divisors are left out because both sides would raise an error; the zero among the
        // samples makes this case certain.
        if (b != 0) emit("div", a, b.GetHex(), (a / b).GetHex());
        if (w != 0) emit("div32", a, std::to_string(w), (a / w).GetHex());
        emit("shl", a, std::to_string(s), (a << s).GetHex());
        emit("shr", a, std::to_string(s), (a >> s).GetHex());
        emit("bits", a, "0", std::to_string(a.bits()));
        emit("cmp", a, b.GetHex(), std::to_string(a.CompareTo(b)));
        std::ostringstream d;
        // 17 significant digits are enough to restore a double exactly, so printing adds no error
        // to the script's 1e-15 comparison.
        d.precision(17);
        d << a.getdouble();
        emit("double", a, "0", d.str());
        // For these degrees 64 / n is 32, 21, 9 and 1, the number of significant root bits the
        // script asks for. With n = 2, roots of values below 2^64 must be exact.
        for (int n : {2, 3, 7, 63}) emit("root", a, std::to_string(n), a.ApproxNthRoot(n).GetHex());
    }
    test::TempDir dir;
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(dir.path() / "in.txt") << in.str();
    // Results are reduced modulo 2^256. Python's % is never negative for a positive modulus, so 0
    // - 1 becomes 2^256 - 1, just like the unsigned wrap. A mismatch is printed but does not
    // change the exit status.
    std::ofstream(dir.path() / "oracle.py") << R"(
import sys
M = 1 << 256
def iroot(v, n):
    lo, hi = 0, 1 << (v.bit_length() // n + 1)
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if mid ** n <= v: lo = mid
        else: hi = mid - 1
    return lo
count = 0
for line in open(sys.argv[1]):
    op, a, b, r = line.split()
    a = int(a, 16)
    if op == "double":
        ok = abs(float(r) - a) <= a * 1e-15
    elif op == "bits":
        ok = int(r) == a.bit_length()
    elif op == "cmp":
        b = int(b, 16)
        ok = int(r) == (a > b) - (a < b)
    elif op == "root":
        n, r = int(b), int(r, 16)
        R = iroot(a, n)
        k = 64 // n
        # Exact below 2^(n*k); above it a lower bound with k significant bits.
        ok = r <= R and (r == R if a < (1 << (n * k)) else (R - r) << (k - 1) <= R)
    else:
        r = int(r, 16)
        y = int(b, 16) if op in ("add", "sub", "mul", "div") else int(b)
        ops = {"add": lambda: a + y, "sub": lambda: a - y, "mul": lambda: a * y, "mul32": lambda: a * y,
               "div": lambda: a // y, "div32": lambda: a // y, "shl": lambda: a << y, "shr": lambda: a >> y}
        want = ops[op]() % M
        ok = r == want
    if not ok: print("MISMATCH", line.strip())
    count += 1
print("checked", count)
)";
    int status = -1;
    const std::string out = test::RunCommand(test::Python3() + " " + (dir.path() / "oracle.py").string() + " " +
                                                 (dir.path() / "in.txt").string() + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    // Exact equality does two jobs: a MISMATCH line breaks it, and so does a count that differs
    // from the lines written.
    EXPECT_EQ(out, "checked " + std::to_string(lines) + "\n");
}

TEST(ArithUint256Test, SetCompact)
{
    // The top byte of compact is a size in bytes, bit 0x00800000 the sign and the low 23 bits the
    // mantissa; the value is mantissa * 256^(size - 3). For 0x05009234 that is 0x9234 shifted left
    // by 16 bits, 0x92340000. For 0x01fedcba, 0x7edcba loses its low 16 bits and leaves 0x7e.
    struct Case { uint32_t compact; std::string value; bool negative, overflow; };
    const Case cases[] = {
        {0x00000000, "0", false, false},
        {0x01123456, "12", false, false},
        {0x02123456, "1234", false, false},
        {0x03123456, "123456", false, false},
        {0x04123456, "12345600", false, false},
        {0x04923456, "12345600", true, false},
        {0x01fedcba, "7e", true, false},
        {0x00923456, "0", false, false}, // mantissa shifted away: never negative
        {0x01803456, "0", false, false},
        {0x03800056, "56", true, false}, // the sign bit is a flag, not a value bit
        {0x04800000, "0", false, false},
        {0x05009234, "92340000", false, false},
        {0x20123456, "1234560000000000000000000000000000000000000000000000000000000000", false, false},
        {0xff123456, "0", false, true},
        {0x21010000, "0", false, true},
        {0x22000100, "0", false, true},
        {0x23000001, "0", false, true},
    };
    for (const auto& c : cases) {
        // Both flags start out as the opposite of what is expected, so a flag that SetCompact
        // fails to write is caught.
        bool negative = !c.negative, overflow = !c.overflow;
        arith_uint256 v;
        v.SetCompact(c.compact, &negative, &overflow);
        EXPECT_EQ(v, Hex(c.value)) << std::hex << c.compact;
        EXPECT_EQ(negative, c.negative) << std::hex << c.compact;
        EXPECT_EQ(overflow, c.overflow) << std::hex << c.compact;
    }
    // Size 34 is not an overflow in itself: mantissa 1 moves up by 8 * 31 = 248 bits and still
    // fits, whereas 0x100 in the table above would reach 2^256.
    EXPECT_EQ(arith_uint256().SetCompact(0x22000001), arith_uint256(1) << 248);
    EXPECT_EQ(arith_uint256().SetCompact(0x21008000), arith_uint256(0x80) << 248);
    arith_uint256 v;
    v.SetCompact(0x04923456, nullptr, nullptr); // the flags are optional
    EXPECT_EQ(v, 0x12345600);
}

TEST(ArithUint256Test, GetCompact)
{
    struct Case { arith_uint256 value; bool negative; uint32_t compact; };
    // MAX has 32 bytes, but its top three, 0xffffff, would set the sign bit. The mantissa
    // therefore drops to 0x00ffff and the size rises to 33, giving 0x2100ffff. Zero never carries
    // a sign.
    const Case cases[] = {
        {arith_uint256(0), false, 0},
        {arith_uint256(0), true, 0},
        {arith_uint256(0x12), false, 0x01120000},
        {arith_uint256(0x80), false, 0x02008000}, // the size grows so the mantissa stays positive
        {arith_uint256(0x1234), false, 0x02123400},
        {arith_uint256(0x12345600), false, 0x04123456},
        {arith_uint256(0x12345600), true, 0x04923456},
        {arith_uint256(0x123456789aULL), false, 0x05123456},
        {MAX, false, 0x2100ffff},
        {arith_uint256(1) << 255, false, 0x21008000},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.GetCompact(c.negative), c.compact) << c.value.GetHex();

    // Decoding keeps the bytes the size byte says the mantissa covers, and re-encoding
    // is the identity.
    std::mt19937_64 rng(9);
    for (const arith_uint256& x : Samples(rng, 400)) {
        const uint32_t c = x.GetCompact();
        bool negative, overflow;
        arith_uint256 back;
        back.SetCompact(c, &negative, &overflow);
        EXPECT_FALSE(negative);
        EXPECT_FALSE(overflow);
        EXPECT_LE(back, x);
        const int size = static_cast<int>(c >> 24);
        // A size above 3 means the lower size - 3 bytes were cut off. For MAX that is 8 * 30 = 240
        // bits, so back is 0xffff << 240, rounded down and never above x.
        const unsigned dropped = size > 3 ? 8 * (size - 3) : 0;
        EXPECT_EQ(back, (x >> dropped) << dropped) << x.GetHex();
        EXPECT_EQ(back.GetCompact(), c);
        EXPECT_EQ(back.GetCompact(true), (c & 0x007fffff) != 0 ? (c | 0x00800000) : c);
    }
}

TEST(ArithUint256Test, ApproxNthRoot)
{
    // Roots round down: 31 * 31 = 961 fits in 1000, 32 * 32 = 1024 does not.
    EXPECT_EQ(arith_uint256(1000).ApproxNthRoot(2), 31);
    EXPECT_EQ(arith_uint256(0).ApproxNthRoot(2), 0);
    EXPECT_EQ(arith_uint256(1).ApproxNthRoot(63), 1);
    EXPECT_EQ(arith_uint256(27).ApproxNthRoot(3), 3);
    EXPECT_EQ(arith_uint256(26).ApproxNthRoot(3), 2);
    // The true root is 2^128 - 1; just its top 32 bits are kept and the lower 96 are zero.
    EXPECT_EQ(MAX.ApproxNthRoot(2), arith_uint256(0xffffffffULL) << 96);
    const arith_uint256 a = Hex("1234");
    const arith_uint256 before = a;
    (void)a.ApproxNthRoot(5);
    EXPECT_EQ(a, before);
}

TEST(ArithUint256DeathTest, RootDegreeIsAnAssertion)
{
    // The statement runs in a child process, whose error output must contain the assertion text. 1
    // and 64 are the nearest degrees outside the accepted range of 2 to 63.
    EXPECT_DEATH(arith_uint256(9).ApproxNthRoot(1), "1 < n && n < 64");
    EXPECT_DEATH(arith_uint256(9).ApproxNthRoot(64), "1 < n && n < 64");
}

TEST(ArithUint256Test, GetDouble)
{
    EXPECT_EQ(arith_uint256(0).getdouble(), 0.0);
    // 2^48 - 1 fits the 53-bit significand of a double, so equality is exact. MAX does not fit,
    // hence the relative tolerance below.
    EXPECT_EQ(arith_uint256(0xffffffffffffULL).getdouble(), 281474976710655.0);
    EXPECT_NEAR(MAX.getdouble() / 1.157920892373162e77, 1.0, 1e-15);
    EXPECT_EQ((arith_uint256(1) << 200).getdouble(), std::ldexp(1.0, 200));
}
