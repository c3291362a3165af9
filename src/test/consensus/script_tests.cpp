// Script building, walking and the structural tests.
#include <script/script.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Takes the bytes verbatim and adds no push encoding, so a test can build a malformed script: "4c"
// becomes a lone OP_PUSHDATA1 with no length byte after it.
CScript FromHex(const std::string& hex)
{
    const std::vector<unsigned char> bytes = ParseHex(hex);
    return CScript(bytes.begin(), bytes.end());
}

std::string Hex(const CScript& script) { return HexStr(script); }

// The fill value does not matter to the tests below, which look at the length prefix, the total
// size or the number of keys.
std::vector<unsigned char> Bytes(size_t n, unsigned char fill = 0xab) { return std::vector<unsigned char>(n, fill); }

// The push form changes at 76, 256 and 65536 bytes, and the cases sit on both sides of each step.
// Lengths after the opcode are little-endian: 256 gives 4d 00 01 and 65536 gives 4e 00 00 01 00.
TEST(ScriptBuild, DataPushUsesShortestLengthForm)
{
    const struct {
        size_t size;
        std::string prefix;
    } cases[] = {
        {0, "00"},       {1, "01"},         {75, "4b"},         {76, "4c4c"},           {255, "4cff"},
        {256, "4d0001"}, {65535, "4dffff"}, {65536, "4e00000100"},
    };
    for (const auto& c : cases) {
        CScript script;
        script << Bytes(c.size);
        const std::string hex = Hex(script);
        EXPECT_EQ(hex.substr(0, c.prefix.size()), c.prefix) << c.size;
        // Two hex digits of prefix make one byte, so a 256-byte push must be 3 + 256 = 259 bytes
        // long.
        EXPECT_EQ(script.size(), c.prefix.size() / 2 + c.size) << c.size;
    }
    // One-byte values stay data pushes.
    CScript one;
    // The vector overload must not turn the byte 5 into the one-byte opcode OP_5 (0x55), as an
    // integer push would.
    one << std::vector<unsigned char>{0x05};
    EXPECT_EQ(Hex(one), "0105");
}

// Zero, -1 and 1 to 16 have opcodes of their own; other numbers are pushed as little-endian
// magnitude with the sign in the top bit of the last byte. 127 fits in 7f, but 128 would read as
// negative in one byte, so it takes 80 00, and -128 takes 80 80. INT64_MIN needs a ninth byte for
// the same reason.
TEST(ScriptBuild, IntegerPush)
{
    const struct {
        int64_t n;
        std::string hex;
    } cases[] = {
        {0, "00"},         {-1, "4f"},         {1, "51"},         {16, "60"},
        {17, "0111"},      {-2, "0182"},       {127, "017f"},     {128, "028000"},
        {-128, "028080"},  {256, "020001"},    {-255, "02ff80"},  {2147483648LL, "050000008000"},
        {INT64_MIN, "09000000000000008080"},   {INT64_MAX, "08ffffffffffffff7f"},
    };
    for (const auto& c : cases) {
        CScript script;
        script << c.n;
        EXPECT_EQ(Hex(script), c.hex) << c.n;
    }
}

TEST(ScriptBuild, OpcodeAppendRefusesValuesOutsideAByte)
{
    CScript script;
    script << OP_DUP << OP_HASH160;
    EXPECT_EQ(Hex(script), "76a9");
    EXPECT_THROW(script << static_cast<opcodetype>(0x100), std::runtime_error);
    EXPECT_THROW(script << static_cast<opcodetype>(-1), std::runtime_error);
    // The two refused appends must leave the script as it was, with no partial byte.
    EXPECT_EQ(Hex(script), "76a9");
}

TEST(ScriptWalk, GetOpReadsPushesAndRefusesTruncatedOnes)
{
    const struct {
        std::string hex;
        bool ok;
        opcodetype op;
        std::string data;
    } cases[] = {
        {"", false, OP_INVALIDOPCODE, ""},
        {"00", true, OP_0, ""},
        {"4c", false, OP_INVALIDOPCODE, ""},
        {"4d01", false, OP_INVALIDOPCODE, ""},
        {"4e010000", false, OP_INVALIDOPCODE, ""},
        {"02aa", false, OP_INVALIDOPCODE, ""},
        {"02aabb", true, static_cast<opcodetype>(2), "aabb"},
        {"4c02aabb", true, OP_PUSHDATA1, "aabb"},
        {"4d0200aabb", true, OP_PUSHDATA2, "aabb"},
        {"4e02000000aabb", true, OP_PUSHDATA4, "aabb"},
        {"4effffffffaa", false, OP_INVALIDOPCODE, ""},
        {"ac", true, OP_CHECKSIG, ""},
        {"ff", true, OP_INVALIDOPCODE, ""},
    };
    for (const auto& c : cases) {
        const CScript script = FromHex(c.hex);
        CScript::const_iterator pc = script.begin();
        // op and data start with values no failing case expects, so a failed read must itself set
        // OP_INVALIDOPCODE and clear the data. The byte ff reads successfully as that same opcode,
        // so the return value alone tells the two apart.
        opcodetype op = OP_NOP;
        std::vector<unsigned char> data{1, 2, 3};
        EXPECT_EQ(script.GetOp(pc, op, data), c.ok) << c.hex;
        EXPECT_EQ(op, c.op) << c.hex;
        EXPECT_EQ(HexStr(data), c.data) << c.hex;
        if (c.ok) {
            EXPECT_EQ(pc, script.end()) << c.hex;
        }
    }
}

// A program is a version opcode, then one direct push of 2 to 40 bytes that fills the rest of the
// script, 4 to 42 bytes in all. The version is 0 for 00 and otherwise the opcode less 0x50, so 60
// gives 16.
TEST(ScriptStructure, WitnessProgramDetection)
{
    const std::string h20(40, 'a'), h32(64, 'b'), h40(80, 'c');
    const struct {
        std::string hex;
        int version; // -1: not a program
        size_t program_size;
    } cases[] = {
        {"0014" + h20, 0, 20},
        {"5102abcd", 1, 2},
        {"5220" + h32, 2, 32},
        {"5320" + h32, 3, 32},
        {"6028" + h40, 16, 40},
        {"0020" + h32, 0, 32},
        {"510100", -1, 0},              // 3 bytes
        {"0029" + h40 + "cc", -1, 0},   // 43 bytes
        {"0015" + h20, -1, 0},          // length byte does not match
        {"4f14" + h20, -1, 0},          // OP_1NEGATE is no version
        {"5014" + h20, -1, 0},          // nor OP_RESERVED
        {"614c" + h20, -1, 0},
    };
    for (const auto& c : cases) {
        // These starting values show that a refused script leaves both outputs untouched.
        int version = 99;
        std::vector<unsigned char> program{7};
        const bool is_program = FromHex(c.hex).IsWitnessProgram(version, program);
        EXPECT_EQ(is_program, c.version >= 0) << c.hex;
        if (c.version >= 0) {
            EXPECT_EQ(version, c.version) << c.hex;
            EXPECT_EQ(program.size(), c.program_size) << c.hex;
        } else {
            EXPECT_EQ(version, 99) << c.hex;
            EXPECT_EQ(program, std::vector<unsigned char>{7}) << c.hex;
        }
    }
}

TEST(ScriptStructure, ScriptHashForms)
{
    const std::string h20(40, '1'), h32(64, '2');
    EXPECT_TRUE(FromHex("a914" + h20 + "87").IsPayToScriptHash());
    // The same hash pushed through OP_PUSHDATA1 is refused: the form is an exact byte pattern, not
    // a matter of what the script would do.
    EXPECT_FALSE(FromHex("a94c14" + h20 + "87").IsPayToScriptHash());
    EXPECT_FALSE(FromHex("a914" + h20 + "88").IsPayToScriptHash());
    EXPECT_FALSE(FromHex("a914" + h20 + "8700").IsPayToScriptHash());
    EXPECT_TRUE(FromHex("0020" + h32).IsPayToWitnessScriptHash());
    EXPECT_FALSE(FromHex("0014" + h20).IsPayToWitnessScriptHash());
    EXPECT_FALSE(FromHex("5120" + h32).IsPayToWitnessScriptHash());
}

TEST(ScriptStructure, PushOnlyAndValidOps)
{
    EXPECT_TRUE(FromHex("").IsPushOnly());
    // OP_RESERVED (50) counts as a push here, along with OP_1NEGATE and the small integers.
    EXPECT_TRUE(FromHex("004f50516002aabb").IsPushOnly());
    EXPECT_FALSE(FromHex("61").IsPushOnly());
    EXPECT_FALSE(FromHex("02aa").IsPushOnly());
    const CScript script = FromHex("7651");
    EXPECT_FALSE(script.IsPushOnly());
    // Starting one byte in skips OP_DUP and leaves just OP_1.
    EXPECT_TRUE(script.IsPushOnly(script.begin() + 1));

    CScript max_push;
    max_push << Bytes(MAX_SCRIPT_ELEMENT_SIZE);
    EXPECT_TRUE(max_push.HasValidOps());
    CScript over_push;
    over_push << Bytes(MAX_SCRIPT_ELEMENT_SIZE + 1);
    EXPECT_FALSE(over_push.HasValidOps());
    EXPECT_TRUE(FromHex("b9").HasValidOps());
    EXPECT_FALSE(FromHex("ba").HasValidOps());
    EXPECT_FALSE(FromHex("4c").HasValidOps());
}

// The accurate count takes the key number from an OP_1 to OP_16 right before the multisig opcode
// and falls back to 20; the legacy count uses 20 regardless. In 0102ae the 2 is pushed as data, so
// it gives 20 both ways. In ac02aaac the second ac lies inside a push and is not counted.
TEST(ScriptStructure, SigOpCounts)
{
    const struct {
        std::string hex;
        unsigned int accurate;
        unsigned int legacy;
    } cases[] = {
        {"52ae", 2, 20},      {"ae", 20, 20},        {"60af", 16, 20},     {"acad", 2, 2},
        {"0102ae", 20, 20},   {"ac4c", 1, 1},        {"ac02aaac", 1, 1},   {"00ae", 20, 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromHex(c.hex).GetSigOpCount(true), c.accurate) << c.hex;
        EXPECT_EQ(FromHex(c.hex).GetSigOpCount(false), c.legacy) << c.hex;
    }

    // P2SH: the redeem script pushed last decides.
    const CScript p2sh = FromHex("a914" + std::string(40, '0') + "87");
    CScript redeem;
    redeem << OP_2 << Bytes(33) << Bytes(33) << Bytes(33) << OP_3 << OP_CHECKMULTISIG;
    CScript script_sig;
    script_sig << OP_0 << Bytes(72) << std::vector<unsigned char>(redeem.begin(), redeem.end());
    // The count is the three keys, not the two required signatures. The zero hash in p2sh is not
    // compared with the redeem script.
    EXPECT_EQ(p2sh.GetSigOpCount(script_sig), 3U);
    EXPECT_EQ(p2sh.GetSigOpCount(FromHex("0051")), 0U);    // last item pushes no data
    EXPECT_EQ(p2sh.GetSigOpCount(FromHex("01ac61")), 0U);  // not push-only
    EXPECT_EQ(p2sh.GetSigOpCount(FromHex("02ac")), 0U);    // truncated
    // This script is not P2SH, so script_sig has no influence and its own OP_2 gives the count.
    EXPECT_EQ(FromHex("52ae").GetSigOpCount(script_sig), 2U);
}

TEST(ScriptStructure, TapscriptSuccessOpcodes)
{
    int count = 0;
    for (int op = 0; op <= 0xff; ++op) count += IsOpSuccess(static_cast<opcodetype>(op));
    // The ranges add up as 1 (50) + 1 (62) + 4 (7e-81) + 4 (83-86) + 2 (89-8a) + 2 (8d-8e) + 5
    // (95-99) + 68 (bb-fe) = 87.
    EXPECT_EQ(count, 87);
    for (int op : {0x50, 0x62, 0x7e, 0x81, 0x83, 0x86, 0x89, 0x8a, 0x8d, 0x8e, 0x95, 0x99, 0xbb, 0xfe}) {
        EXPECT_TRUE(IsOpSuccess(static_cast<opcodetype>(op))) << op;
    }
    // These are neighbours just outside those ranges, which catch a bound that is off by one.
    for (int op : {0x4f, 0x51, 0x61, 0x7d, 0x82, 0x87, 0x88, 0x8b, 0x8c, 0x8f, 0x94, 0x9a, 0xba, 0xff}) {
        EXPECT_FALSE(IsOpSuccess(static_cast<opcodetype>(op))) << op;
    }
}

TEST(ScriptWitness, TextForm)
{
    CScriptWitness witness;
    EXPECT_EQ(witness.ToString(), "CScriptWitness()");
    witness.stack = {{0x01}, {}};
    // An empty item prints as nothing but keeps its separator, so it still shows in the text.
    EXPECT_EQ(witness.ToString(), "CScriptWitness(01, )");
    witness.stack = {{0xde, 0xad}, {0xbe, 0xef}};
    EXPECT_EQ(witness.ToString(), "CScriptWitness(dead, beef)");
}

} // namespace
