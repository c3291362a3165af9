/*
 * Tests a compact bit program that maps address bits to AS numbers, at three levels: decoding
 * single numbers, running whole programs with Interpret, and judging with SanityCheckASMap whether
 * a program is well formed. Programs come either from literal file bytes or from the test encoder,
 * and one test compares the two bit for bit so that the encoder can be relied on elsewhere.
 * Branches are nested by building the inner programs first. Where a map is interpreted, the sanity
 * check is applied to it beforehand.
 */
#include <util/asmap.h>

#include <test/lib/asmap_program.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A map file's bits: bytes in file order, each least significant bit first.
std::vector<bool> FromBytes(const std::vector<uint8_t>& bytes)
{
    std::vector<bool> bits;
    for (uint8_t byte : bytes) {
        // The byte 0x0B, for instance, becomes 1 1 0 1 0 0 0 0.
        for (int i = 0; i < 8; ++i) bits.push_back((byte >> i) & 1);
    }
    return bits;
}

using Program = test::AsmapProgram;

std::vector<bool> FromText(const std::string& text) { return Program().Raw(text).bits; }

// An address of `n` bits starting with the bits of `prefix` (text of 0 and 1), rest `fill`.
std::vector<bool> Address(const std::string& prefix, size_t n = 128, bool fill = false)
{
    std::vector<bool> bits = FromText(prefix);
    // Bits added after the prefix take the value of fill. An n shorter than the prefix would cut
    // it, so callers pass at least its length.
    bits.resize(n, fill);
    return bits;
}

// Two levels of branches, SET_DEFAULT, an 8-bit MATCH followed by a short one, and AS
// numbers at the class boundaries. Longest path: 1 + 8 + 2 = 11 input bits.
//   bit 0 = 0: bits 1-8 must be 10110011 and bits 9-10 01, giving 32768, else 100
//   bit 0 = 1: bit 1 = 0 gives 32769; bit 1 = 1: bit 2 must be 0, giving 33521664, else 100
Program SampleTree()
{
    // Branch takes finished programs, so the innermost ones are filled in first. An input bit of 0
    // runs the first argument and 1 the second.
    Program zero, one, one_zero, one_one;
    zero.Match("10110011").Match("01").Return(32768);
    one_zero.Return(32769);
    one_one.Match("0").Return(33521664);
    one.Branch(one_zero, one_one);
    Program tree;
    tree.Default(100).Branch(zero, one);
    return tree;
}

} // namespace

TEST(AsmapTest, DecodeBitsAtClassBoundaries)
{
    struct Case {
        const std::vector<uint8_t>* sizes;
        uint8_t minval;
        const char* bits;
        uint32_t value;
    };
    // A number is a class prefix followed by that class's bits: each leading 1 skips a class and
    // adds its size to the minimum, and a 0 stops. ASN 32768 is the last of the 15-bit class (1 +
    // 32767), and "10" plus sixteen zeros starts the next at 32769. The last class has no stopping
    // 0, so "111" as a type skips two one-value classes and adds its single bit: 2 + 1 = 3.
    const Case cases[] = {
        {&TYPE_BIT_SIZES, 0, "0", 0},
        {&TYPE_BIT_SIZES, 0, "10", 1},
        {&TYPE_BIT_SIZES, 0, "110", 2},
        {&TYPE_BIT_SIZES, 0, "111", 3},
        {&ASN_BIT_SIZES, 1, "0000000000000000", 1},
        {&ASN_BIT_SIZES, 1, "0111111111111111", 32768},
        {&ASN_BIT_SIZES, 1, "100000000000000000", 32769},
        {&ASN_BIT_SIZES, 1, "111111111000000000000000000000000", 33521664 - (1u << 24) + 1},
        {&ASN_BIT_SIZES, 1, "111111111111111111111111111111111", 33521664},
        {&MATCH_BIT_SIZES, 2, "00", 2},
        {&MATCH_BIT_SIZES, 2, "01", 3},
        {&MATCH_BIT_SIZES, 2, "1000", 4},
        {&MATCH_BIT_SIZES, 2, "111111111111111", 511},
        {&JUMP_BIT_SIZES, 17, "000000", 17},
        {&JUMP_BIT_SIZES, 17, "011111", 48},
        {&JUMP_BIT_SIZES, 17, "10000000", 49},
        {&JUMP_BIT_SIZES, 17, "1111111111111111111111111111111111111111111111111111111", 2147483632},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const std::vector<bool> bits = FromText(c.bits);
        // With a trailing bit that must stay unread.
        std::vector<bool> longer = bits;
        longer.push_back(true);
        auto pos = longer.cbegin();
        EXPECT_EQ(DecodeBits(pos, longer.cend(), c.minval, *c.sizes), c.value);
        // The position must stop right behind the number, because the next field of a program
        // starts there.
        EXPECT_EQ(pos - longer.cbegin(), static_cast<std::ptrdiff_t>(bits.size()));
        // Every cut inside the number is detected.
        for (size_t len = 0; len < bits.size(); ++len) {
            const std::vector<bool> cut(bits.begin(), bits.begin() + len);
            auto p = cut.cbegin();
            EXPECT_EQ(DecodeBits(p, cut.cend(), c.minval, *c.sizes), DECODE_INVALID) << len;
        }
    }
    const std::vector<bool> some = FromText("0101");
    auto pos = some.cbegin();
    // With no classes at all there is nothing to decode, even though input bits remain.
    EXPECT_EQ(DecodeBits(pos, some.cend(), 0, {}), DECODE_INVALID);
}

TEST(AsmapTest, SampleFiles)
{
    // 00 00 00: RETURN_ASN 1 and 7 padding bits.
    const auto one = FromBytes({0x00, 0x00, 0x00});
    EXPECT_TRUE(SanityCheckASMap(one, 128));
    EXPECT_EQ(Interpret(one, Address("")), 1u);
    EXPECT_EQ(Interpret(one, Address("", 128, true)), 1u);
    // RETURN_ASN 1 takes 17 bits, so a fourth byte leaves 32 - 17 = 15. Padding may fill up the
    // last byte but not add a whole one.
    EXPECT_FALSE(SanityCheckASMap(FromBytes({0x00, 0x00, 0x00, 0x00}), 128)); // 15 padding bits

    // 13 00 20: MATCH of the bit 1, RETURN_ASN 2, 2 padding bits.
    const auto match = FromBytes({0x13, 0x00, 0x20});
    // In file order the bits start 110 for MATCH, then 01 for the number 3, binary 11: a leading
    // marker 1 followed by the bit to match. One input bit is consumed, so a length of 1 passes
    // and 0 does not.
    EXPECT_TRUE(SanityCheckASMap(match, 128));
    EXPECT_TRUE(SanityCheckASMap(match, 1));
    EXPECT_FALSE(SanityCheckASMap(match, 0));
    EXPECT_EQ(Interpret(match, Address("1")), 2u);
    // A failed match gives the default, which is 0 as long as no SET_DEFAULT has run.
    EXPECT_EQ(Interpret(match, Address("0", 128, true)), 0u);

    // 07 00 0B 00 00 04 00 18: SET_DEFAULT 7, JUMP 17, RETURN_ASN 3, RETURN_ASN 4.
    const auto jump = FromBytes({0x07, 0x00, 0x0B, 0x00, 0x00, 0x04, 0x00, 0x18});
    // The distance 17 is the length of RETURN_ASN 3, counted from the end of the JUMP. An input
    // bit of 1 skips it and lands on RETURN_ASN 4; a 0 falls through to 3.
    EXPECT_TRUE(SanityCheckASMap(jump, 128));
    EXPECT_EQ(Interpret(jump, Address("1")), 4u);
    EXPECT_EQ(Interpret(jump, Address("0", 128, true)), 3u);

    // The test encoder writes the same bits.
    EXPECT_EQ(Program().Return(1).Pad().bits, one);
    EXPECT_EQ(Program().Match("1").Return(2).Pad().bits, match);
    EXPECT_EQ(Program().Default(7).Branch(Program().Return(3), Program().Return(4)).Pad().bits, jump);
}

TEST(AsmapTest, TreeMapsAddressesToTheirAS)
{
    const std::vector<bool> tree = SampleTree().Pad().bits;
    // ASSERT stops the test here, so Interpret below runs only on a map that passed the check.
    ASSERT_TRUE(SanityCheckASMap(tree, 128));
    ASSERT_TRUE(SanityCheckASMap(tree, 11));
    EXPECT_FALSE(SanityCheckASMap(tree, 10));
    const struct {
        const char* prefix;
        uint32_t asn;
    } cases[] = {
        {"01011001101", 32768},
        {"01011001100", 100},  // short match fails
        {"00011001101", 100},  // 8-bit match fails in its first bit
        {"01011001001", 100},  // and in its last
        {"10", 32769},
        {"110", 33521664},
        {"111", 100},
    };
    for (const auto& c : cases) {
        // Filling with zeros, filling with ones and ending at 11 bits must agree, since bits
        // behind the deciding prefix have no influence. For 01011001101, the 0 falls through,
        // 10110011 and 01 both match, and the result is 32768.
        EXPECT_EQ(Interpret(tree, Address(c.prefix)), c.asn) << c.prefix;
        EXPECT_EQ(Interpret(tree, Address(c.prefix, 128, true)), c.asn) << c.prefix;
        EXPECT_EQ(Interpret(tree, Address(c.prefix, 11)), c.asn) << c.prefix;
    }
}

TEST(AsmapTest, SanityCheckRejectsMalformedMaps)
{
    // Left unpadded on purpose: with Pad(), a cut that removed nothing but padding would still be
    // a valid program.
    const Program tree = SampleTree();
    // Every cut of the program fails, whether it ends inside an instruction or between two.
    for (size_t len = 0; len < tree.bits.size(); ++len) {
        EXPECT_FALSE(SanityCheckASMap(std::vector<bool>(tree.bits.begin(), tree.bits.begin() + len), 128)) << len;
    }

    // Each of these takes 17 bits, 1 for the type and 16 for the number; the jump distances in the
    // table below are built on that.
    const Program ret5 = Program().Return(5);
    const Program ret6 = Program().Return(6);
    struct Case {
        const char* what;
        Program program;
        // Signed, so that a negative input length can be passed as well.
        int bits;
        bool ok;
    };
    // After a JUMP, ret5 covers offsets 0 to 16 and ret6 17 to 33. Thus 17 would be the right
    // distance, 18 lands inside ret6, 34 is the end and 35 lies beyond it. SET_DEFAULT takes 19
    // bits, so 17 falls inside it. An 8-bit MATCH takes 18, so there the target is a proper
    // boundary, but the code before it runs on into it instead of returning. Each JUMP uses one
    // input bit, so two nested ones need a length of 2.
    const Case cases[] = {
        {"empty program", Program(), 128, false},
        {"cut-off instruction", Program().Raw("11"), 128, false},
        {"no final RETURN_ASN", Program().Default(5), 128, false},
        {"padding of 7 zero bits", Program().Return(5).Raw("0000000"), 128, true},
        {"padding of 8 zero bits", Program().Return(5).Raw("00000000"), 128, false},
        {"padding bit of 1", Program().Return(5).Raw("01"), 128, false},
        {"jump past the end", Program().Jump(35).Append(ret5).Append(ret6), 128, false},
        {"jump to the end", Program().Jump(34).Append(ret5).Append(ret6), 128, false},
        {"jump into the target instruction", Program().Jump(18).Append(ret5).Append(ret6), 128, false},
        {"jump into a skipped instruction", Program().Jump(17).Default(9).Append(ret5).Append(ret6), 128, false},
        {"fall-through into the jump target", Program().Jump(18).Match("11110000").Append(ret5).Append(ret6), 128, false},
        {"nested jump past the outer target", Program().Jump(17).Jump(17).Append(ret5).Append(ret6).Append(ret5), 128, false},
        {"jump with no input bit", Program().Branch(ret5, ret6), 0, false},
        {"jump with one input bit", Program().Branch(ret5, ret6), 1, true},
        {"nested jumps", Program().Branch(Program().Branch(ret5, ret6), ret5), 2, true},
        {"nested jumps, one input bit", Program().Branch(Program().Branch(ret5, ret6), ret5), 1, false},
        {"match longer than the input", Program().Match("1011").Append(ret5), 3, false},
        {"match as long as the input", Program().Match("1011").Append(ret5), 4, true},
        {"negative input length", Program().Match("1").Append(ret5), -1, false},
        {"SET_DEFAULT before RETURN_ASN", Program().Default(7).Append(ret5), 128, false},
        {"two SET_DEFAULT in a row", Program().Default(7).Default(8).Match("1").Append(ret5), 128, false},
        {"SET_DEFAULT, MATCH, SET_DEFAULT", Program().Default(7).Match("1").Default(8).Match("1").Append(ret5), 128, true},
        {"two short MATCHes in a row", Program().Match("1").Match("0").Append(ret5), 128, false},
        {"8-bit MATCH, then a short one", Program().Match("11110000").Match("0").Append(ret5), 128, true},
        {"two 8-bit MATCHes", Program().Match("11110000").Match("00001111").Append(ret5), 128, true},
        {"short MATCH, then an 8-bit one", Program().Match("1").Match("00001111").Append(ret5), 128, true},
        {"short MATCHes split by a jump", Program().Match("1").Branch(Program().Match("0").Append(ret5), ret6), 128, true},
    };
    for (const Case& c : cases) {
        // The accepted programs are mostly unpadded: padding is allowed, not required.
        EXPECT_EQ(SanityCheckASMap(c.program.bits, c.bits), c.ok) << c.what;
    }
}
