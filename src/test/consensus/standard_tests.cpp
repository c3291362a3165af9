// Output templates, destinations and their scripts.
#include <script/standard.h>
#include <test/lib/python_oracle.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Solutions = std::vector<std::vector<unsigned char>>;

// Takes the bytes as they are, without any push encoding, so truncated pushes and other malformed
// scripts can be written down. The named vector makes both iterators come from the same buffer.
CScript FromHex(const std::string& hex)
{
    const std::vector<unsigned char> bytes = ParseHex(hex);
    return CScript(bytes.begin(), bytes.end());
}

std::string Rep(const std::string& byte_hex, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) out += byte_hex;
    return out;
}

// Keys only need the right length for their first byte; none is on the curve.
const std::string KEY_A = "02" + Rep("11", 32);
const std::string KEY_B = "03" + Rep("22", 32);
const std::string KEY_C = "02" + Rep("33", 32);
// The header 04 calls for 65 bytes, hence the push opcode 41 in the scripts below; the headers 02
// and 03 go with 33 bytes and opcode 21.
const std::string KEY_U = "04" + Rep("44", 64);
const std::string H20 = Rep("ab", 20);
const std::string H32 = Rep("cd", 32);

std::vector<std::string> HexSolutions(const Solutions& solutions)
{
    std::vector<std::string> out;
    for (const auto& s : solutions) out.push_back(HexStr(s));
    return out;
}

// The solutions are the template's variable parts in script order. A multisig gives m, the keys
// and n, both numbers as one byte; an unknown witness program gives its version as one byte and
// then the program, so 60 (OP_16) becomes 10. Versions 2 and 3 have their own types at 32 bytes,
// while the same versions with 20 or 40 bytes count as unknown.
TEST(Solver, ClassifiesEveryTemplate)
{
    const struct {
        std::string script;
        TxoutType type;
        std::vector<std::string> solutions;
    } cases[] = {
        {"a914" + H20 + "87", TxoutType::SCRIPTHASH, {H20}},
        {"76a914" + H20 + "88ac", TxoutType::PUBKEYHASH, {H20}},
        {"21" + KEY_A + "ac", TxoutType::PUBKEY, {KEY_A}},
        {"41" + KEY_U + "ac", TxoutType::PUBKEY, {KEY_U}},
        {"41" + ("06" + Rep("44", 64)) + "ac", TxoutType::PUBKEY, {"06" + Rep("44", 64)}},
        {"51" "21" + KEY_A + "21" + KEY_B + "52ae", TxoutType::MULTISIG, {"01", KEY_A, KEY_B, "02"}},
        {"51" "41" + KEY_U + "51ae", TxoutType::MULTISIG, {"01", KEY_U, "01"}},
        {"0014" + H20, TxoutType::WITNESS_V0_KEYHASH, {H20}},
        {"0020" + H32, TxoutType::WITNESS_V0_SCRIPTHASH, {H32}},
        {"5120" + H32, TxoutType::WITNESS_V1_TAPROOT, {H32}},
        {"5220" + H32, TxoutType::WITNESS_V2_MLDSA, {H32}},
        {"5320" + H32, TxoutType::WITNESS_V3_SLHDSA, {H32}},
        {"5102abcd", TxoutType::WITNESS_UNKNOWN, {"01", "abcd"}},
        {"5214" + H20, TxoutType::WITNESS_UNKNOWN, {"02", H20}},
        {"5328" + Rep("ef", 40), TxoutType::WITNESS_UNKNOWN, {"03", Rep("ef", 40)}},
        {"5420" + H32, TxoutType::WITNESS_UNKNOWN, {"04", H32}},
        {"6020" + H32, TxoutType::WITNESS_UNKNOWN, {"10", H32}},
        {"6a", TxoutType::NULL_DATA, {}},
        {"6a04deadbeef", TxoutType::NULL_DATA, {}},
        {"6a4c50" + Rep("00", 80) + "51", TxoutType::NULL_DATA, {}},
        // No size limit at this level: relay policy has its own.
        {"6a4d1027" + Rep("00", 10000), TxoutType::NULL_DATA, {}},
    };
    for (const auto& c : cases) {
        Solutions solutions{{0x99}}; // stale content must go
        EXPECT_EQ(Solver(FromHex(c.script), solutions), c.type) << c.script;
        EXPECT_EQ(HexSolutions(solutions), c.solutions) << c.script;
    }
}

// A script has to match a template completely, and a failed match must leave no partial result,
// such as keys already read from a multisig that turns out to have the wrong count.
TEST(Solver, NonStandardShapes)
{
    const std::string cases[] = {
        "",
        "0015" + Rep("ab", 21),                  // version 0 of a third length: not unknown, not multisig
        "001f" + Rep("ab", 31),
        "5101ab",                                // program too short for a witness program
        "5129" + Rep("ab", 41),                  // program too long
        "4f20" + H32,                            // OP_1NEGATE is no version
        "524c20" + H32,                          // the program must be a direct push
        "a914" + H20 + "88",                     // P2SH with the wrong last opcode
        "a94c14" + H20 + "87",                   // P2SH hash through OP_PUSHDATA1
        "76a914" + H20 + "88ad",                 // P2PKH with OP_CHECKSIGVERIFY
        "6a61",                                  // OP_RETURN followed by OP_NOP
        "6a4c",                                  // truncated push after OP_RETURN
        "21" "05" + Rep("11", 32) + "ac",        // 33-byte push of a key with a bad first byte
        "41" "02" + Rep("11", 64) + "ac",        // 65 bytes behind a compressed-key header
        "21" + KEY_A + "ad",
        "52" "21" + KEY_A + "51ae",              // m > n
        "51" "21" + KEY_A + "52ae",              // n differs from the key count
        "00" "21" + KEY_A + "51ae",              // m = 0
        "51" "21" + KEY_A + "51" "61ae",         // an opcode between n and OP_CHECKMULTISIG
        "51" "21" + KEY_A + "51",                // no OP_CHECKMULTISIG
        "51" "21" + KEY_A + "0101ae",            // n as a non-minimal one-byte push
        "51" "21" "05" + Rep("11", 32) + "51ae", // a push that is no key ends the key list
        "51" "4c",                               // truncated
    };
    for (const auto& hex : cases) {
        Solutions solutions{{0x99}};
        EXPECT_EQ(Solver(FromHex(hex), solutions), TxoutType::NONSTANDARD) << hex;
        EXPECT_TRUE(solutions.empty()) << hex;
    }
}

// OP_16 is the highest number opcode, so 17 is written as the one-byte push 01 11. The result has
// 19 entries: m, the 17 keys and n.
TEST(Solver, MultisigCountsAbove16AreOneBytePushes)
{
    std::string keys17;
    for (int i = 0; i < 17; ++i) keys17 += "21" + KEY_A;
    Solutions solutions;
    EXPECT_EQ(Solver(FromHex("0111" + keys17 + "0111ae"), solutions), TxoutType::MULTISIG);
    ASSERT_EQ(solutions.size(), 19u);
    EXPECT_EQ(HexStr(solutions.front()), "11");
    EXPECT_EQ(HexStr(solutions.back()), "11");
    // Here m is an opcode and n a push, so the two forms may be mixed in one script. The solutions
    // of the earlier call are replaced, not extended.
    EXPECT_EQ(Solver(FromHex("51" + keys17 + "0111ae"), solutions), TxoutType::MULTISIG);
    EXPECT_EQ(HexStr(solutions.front()), "01");

    // 21 keys is one more than any count may state.
    std::string keys21 = keys17;
    for (int i = 0; i < 4; ++i) keys21 += "21" + KEY_A;
    EXPECT_EQ(Solver(FromHex("51" + keys21 + "0115ae"), solutions), TxoutType::NONSTANDARD);
}

// A count is 1 to 16 as an opcode or 17 to 20 as a direct one-byte push, with one accepted form
// per number. So 02 as a push is refused, 81 is -1 because the top bit is the sign, 1100 is 17
// with a superfluous zero byte, and five bytes exceed the usual four of a script number.
TEST(Solver, GetMultisigKeyCount)
{
    const struct {
        opcodetype opcode;
        std::string data;
        bool ok;
        int count;
    } cases[] = {
        {OP_1, "", true, 1},
        {OP_16, "", true, 16},
        {static_cast<opcodetype>(0x01), "11", true, 17},
        {static_cast<opcodetype>(0x01), "14", true, 20},
        {static_cast<opcodetype>(0x01), "15", false, 0},
        {static_cast<opcodetype>(0x01), "02", false, 0},   // should have been OP_2
        {static_cast<opcodetype>(0x01), "81", false, 0},   // -1
        {static_cast<opcodetype>(0x02), "1100", false, 0}, // number not minimal
        {OP_PUSHDATA1, "11", false, 0},                    // push not minimal
        {static_cast<opcodetype>(0x05), "0000000001", false, 0},
        {OP_0, "", false, 0},
        {OP_1NEGATE, "", false, 0},
        {OP_CHECKMULTISIG, "", false, 0},
    };
    for (const auto& c : cases) {
        // No valid count is -7, so finding it again after a refusal shows that the output argument
        // was left alone.
        int count = -7;
        EXPECT_EQ(GetMultisigKeyCount(c.opcode, ParseHex(c.data), count), c.ok) << c.opcode << " " << c.data;
        EXPECT_EQ(count, c.ok ? c.count : -7) << c.opcode << " " << c.data;
    }
}

TEST(Solver, TypeNames)
{
    // Listed in the numeric order of TxoutType, since the loop casts the index to the enum. An
    // enumerator that is inserted or moved needs the same change here.
    const std::vector<std::string> names = {
        "nonstandard",           "pubkey",             "pubkeyhash",        "scripthash",
        "multisig",              "nulldata",           "witness_v0_scripthash", "witness_v0_keyhash",
        "witness_v1_taproot",    "witness_v2_mldsa",   "witness_v3_slhdsa", "witness_unknown",
    };
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(GetTxnOutputType(static_cast<TxoutType>(i)), names[i]);
    }
}

// The program has to fit into w.program; the longest one used here has 40 bytes. Bytes past length
// are not written.
WitnessUnknown Unknown(unsigned int version, const std::string& program_hex)
{
    const std::vector<unsigned char> program = ParseHex(program_hex);
    WitnessUnknown w;
    w.version = version;
    w.length = program.size();
    std::copy(program.begin(), program.end(), w.program);
    return w;
}

// Takes a destination to its script, through Solver and back. The unknown programs of versions 1
// to 3 keep their generic type because of their length: they have 2, 20 and 40 bytes, where the
// named types need 32.
TEST(Destination, ScriptsAndRoundTrip)
{
    const uint160 h20(ParseHex(H20));
    const uint256 h32(ParseHex(H32));
    const struct {
        CTxDestination dest;
        std::string script;
        TxoutType type;
    } cases[] = {
        {PKHash(h20), "76a914" + H20 + "88ac", TxoutType::PUBKEYHASH},
        {ScriptHash(h20), "a914" + H20 + "87", TxoutType::SCRIPTHASH},
        {WitnessV0ScriptHash(h32), "0020" + H32, TxoutType::WITNESS_V0_SCRIPTHASH},
        {WitnessV0KeyHash(h20), "0014" + H20, TxoutType::WITNESS_V0_KEYHASH},
        {WitnessV1Taproot(XOnlyPubKey(ParseHex(H32))), "5120" + H32, TxoutType::WITNESS_V1_TAPROOT},
        {WitnessV2MLDSA(h32), "5220" + H32, TxoutType::WITNESS_V2_MLDSA},
        {WitnessV3SLHDSA(h32), "5320" + H32, TxoutType::WITNESS_V3_SLHDSA},
        {Unknown(1, "abcd"), "5102abcd", TxoutType::WITNESS_UNKNOWN},
        {Unknown(2, H20), "5214" + H20, TxoutType::WITNESS_UNKNOWN},
        {Unknown(3, Rep("ef", 40)), "5328" + Rep("ef", 40), TxoutType::WITNESS_UNKNOWN},
        {Unknown(16, H32), "6020" + H32, TxoutType::WITNESS_UNKNOWN},
    };
    for (const auto& c : cases) {
        const CScript script = GetScriptForDestination(c.dest);
        EXPECT_EQ(HexStr(script), c.script);
        Solutions solutions;
        EXPECT_EQ(Solver(script, solutions), c.type) << c.script;
        CTxDestination back;
        ASSERT_TRUE(ExtractDestination(script, back)) << c.script;
        EXPECT_EQ(back, c.dest) << c.script;
        EXPECT_EQ(back.index(), c.dest.index()) << c.script;
        EXPECT_TRUE(IsValidDestination(back));
    }

    EXPECT_TRUE(GetScriptForDestination(CNoDestination()).empty());
    EXPECT_FALSE(IsValidDestination(CNoDestination()));
    EXPECT_FALSE(IsValidDestination(CTxDestination()));
}

TEST(Destination, UnknownWitnessOfARecognisedShapeComesBackAsItsOwnType)
{
    const struct {
        unsigned int version;
        std::string program;
        // Position in the CTxDestination variant: 3 is the version 0 script hash, 4 the version 0
        // key hash, and 5 to 7 are versions 1 to 3 with 32 bytes. A new alternative placed before
        // them would shift these numbers.
        size_t index;
    } cases[] = {
        {0, H20, 4}, {0, H32, 3}, {1, H32, 5}, {2, H32, 6}, {3, H32, 7},
    };
    for (const auto& c : cases) {
        const CScript script = GetScriptForDestination(Unknown(c.version, c.program));
        CTxDestination back;
        ASSERT_TRUE(ExtractDestination(script, back)) << c.version;
        EXPECT_EQ(back.index(), c.index) << c.version;
        EXPECT_EQ(GetScriptForDestination(back), script) << c.version;
    }
}

TEST(Destination, ExtractFromKeysAndMultisig)
{
    const CScript multisig = FromHex("52" "21" + KEY_A + "21" + KEY_B + "41" + KEY_U + "53ae");
    // Filled in advance so that the comparison below can tell an untouched argument from one that
    // was reset. A multisig has no single destination, so the extraction has to fail.
    CTxDestination dest = ScriptHash(uint160(ParseHex(H20)));
    const CTxDestination before = dest;
    EXPECT_FALSE(ExtractDestination(multisig, dest));
    EXPECT_EQ(dest, before);

    TxoutType type;
    std::vector<CTxDestination> dests{CNoDestination()};
    int required = 0;
    ASSERT_TRUE(ExtractDestinations(multisig, type, dests, required));
    EXPECT_EQ(type, TxoutType::MULTISIG);
    EXPECT_EQ(required, 2);
    const std::vector<CTxDestination> expected = {PKHash(CPubKey(ParseHex(KEY_A))), PKHash(CPubKey(ParseHex(KEY_B))),
                                                  PKHash(CPubKey(ParseHex(KEY_U)))};
    EXPECT_EQ(dests, expected);

    // A pay-to-key output pays to the key's P2PKH destination, the 65-byte key as is.
    ASSERT_TRUE(ExtractDestination(FromHex("41" + KEY_U + "ac"), dest));
    EXPECT_EQ(dest, CTxDestination(PKHash(CPubKey(ParseHex(KEY_U)))));

    // Starts from a wrong value, so the 1 checked below must have been written by the call.
    required = 9;
    ASSERT_TRUE(ExtractDestinations(FromHex("0014" + H20), type, dests, required));
    EXPECT_EQ(type, TxoutType::WITNESS_V0_KEYHASH);
    EXPECT_EQ(required, 1);
    ASSERT_EQ(dests.size(), 1u);

    // On failure dests is emptied but required keeps its old value, so the result has to be
    // checked before required is read. The explicit vector type is needed because the braces mix a
    // literal with a std::string.
    for (const std::string& hex : std::vector<std::string>{"6a04deadbeef", "0015" + Rep("ab", 21)}) {
        required = 9;
        dests = {CNoDestination()};
        EXPECT_FALSE(ExtractDestinations(FromHex(hex), type, dests, required)) << hex;
        EXPECT_TRUE(dests.empty());
        EXPECT_EQ(required, 9);
        EXPECT_FALSE(ExtractDestination(FromHex(hex), dest));
    }
    // The type is written even when the call fails; this is the class of the last script in the
    // loop, the version 0 program of 21 bytes.
    EXPECT_EQ(type, TxoutType::NONSTANDARD);
}

TEST(Destination, HashesMatchHashlib)
{
    const CScript script = FromHex("51" "21" + KEY_A + "51ae");
    const std::string g = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
    // The same x coordinate as in g, with header 04 and the y coordinate added. Hashes are taken
    // over the serialised key, so the 33-byte and 65-byte forms give different key hashes.
    const std::string g_full = "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
                               "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
    const std::vector<std::string> expected = test::RunPython(R"(
import hashlib, sys
for line in sys.stdin:
    data = bytes.fromhex(line.strip())
    sha = hashlib.sha256(data).digest()
    print(hashlib.new('ripemd160', sha).hexdigest(), sha.hex())
)", {g, g_full, HexStr(script)});
    ASSERT_EQ(expected.size(), 3u);

    // A line of output has 40 hex digits for the 20-byte hash, a space, and the SHA-256 from
    // offset 41. The witness script hash is that single SHA-256; the other hashes compared here
    // use the first part.
    auto hash160_of = [&](size_t i) { return expected[i].substr(0, 40); };
    const CPubKey key(ParseHex(g)), key_full(ParseHex(g_full));
    EXPECT_EQ(HexStr(PKHash(key)), hash160_of(0));
    EXPECT_EQ(HexStr(WitnessV0KeyHash(key)), hash160_of(0));
    EXPECT_EQ(HexStr(ToKeyID(PKHash(key))), hash160_of(0));
    EXPECT_EQ(HexStr(PKHash(key_full)), hash160_of(1));
    EXPECT_EQ(HexStr(WitnessV0KeyHash(key_full)), hash160_of(1)); // compression is not checked
    EXPECT_EQ(HexStr(ScriptHash(script)), hash160_of(2));
    EXPECT_EQ(HexStr(CScriptID(script)), hash160_of(2));
    EXPECT_EQ(HexStr(WitnessV0ScriptHash(script)), expected[2].substr(41));

    // The conversions between the 20-byte types keep the bytes.
    EXPECT_EQ(ScriptHash(CScriptID(script)), ScriptHash(script));
    EXPECT_EQ(CScriptID(ScriptHash(script)), CScriptID(script));
    EXPECT_EQ(WitnessV0KeyHash(PKHash(key)), WitnessV0KeyHash(key));
    EXPECT_EQ(PKHash(key.GetID()), PKHash(key));
    EXPECT_EQ(ToKeyID(WitnessV0KeyHash(key)), key.GetID());
}

TEST(Destination, OrderIsIndexThenValue)
{
    const uint160 low(ParseHex(Rep("00", 19) + "01")), high(ParseHex(Rep("ff", 20)));
    EXPECT_LT(CTxDestination(CNoDestination()), CTxDestination(PKHash(high)));
    // The variant index is compared before the content, so the key hash of all ff bytes still
    // sorts below the script hash that ends in 01.
    EXPECT_LT(CTxDestination(PKHash(high)), CTxDestination(ScriptHash(low)));
    EXPECT_LT(CTxDestination(PKHash(low)), CTxDestination(PKHash(high)));
    EXPECT_NE(CTxDestination(PKHash(low)), CTxDestination(WitnessV0KeyHash(low)));
    EXPECT_EQ(CTxDestination(CNoDestination()), CTxDestination());

    // WitnessUnknown: version, then length, then only the used program bytes.
    WitnessUnknown a = Unknown(1, "abcd"), b = Unknown(1, "abcd");
    // Byte 5 lies past the length of 2, so it must not take part in the comparison.
    b.program[5] = 0x77;
    EXPECT_EQ(a, b);
    EXPECT_LT(Unknown(1, "ffff"), Unknown(2, "0000"));
    // Two bytes sort before three although ffff looks larger than 000000. With equal lengths, as
    // in the next line, the first differing byte decides: 00 against 01.
    EXPECT_LT(Unknown(1, "ffff"), Unknown(1, "000000"));
    EXPECT_LT(Unknown(1, "0001"), Unknown(1, "0100"));
}

TEST(Destination, RawKeyAndMultisigScripts)
{
    const std::vector<CPubKey> keys = {CPubKey(ParseHex(KEY_A)), CPubKey(ParseHex(KEY_B)), CPubKey(ParseHex(KEY_C))};
    // The keys stay in the order given; sorting them by their bytes would put KEY_C, which starts
    // with 02, before KEY_B, which starts with 03.
    EXPECT_EQ(HexStr(GetScriptForMultisig(2, keys)), "52" "21" + KEY_A + "21" + KEY_B + "21" + KEY_C + "53ae");
    EXPECT_EQ(HexStr(GetScriptForRawPubKey(keys[0])), "21" + KEY_A + "ac");
    EXPECT_EQ(HexStr(GetScriptForRawPubKey(CPubKey())), "00ac");

    const std::vector<CPubKey> keys17(17, keys[0]);
    const CScript big = GetScriptForMultisig(17, keys17);
    // Four hex digits are the first two bytes, 01 11, and the last six are 01 11 ae. The builder
    // thus writes 17 in the form that Solver accepts.
    EXPECT_EQ(HexStr(big).substr(0, 4), "0111");
    EXPECT_EQ(HexStr(big).substr(HexStr(big).size() - 6), "0111ae");
    Solutions solutions;
    EXPECT_EQ(Solver(big, solutions), TxoutType::MULTISIG);
}

// The refusal goes by the version and not by the length: versions 2 and 3 are also turned down
// with programs of 20 and 40 bytes, which Solver classes as unknown.
TEST(Destination, PostQuantumProgramsAreNeverWrappedInP2SH)
{
    const std::string wrapped_forms[] = {"5220" + H32, "5320" + H32, "5214" + H20, "5328" + Rep("ef", 40)};
    for (const auto& hex : wrapped_forms) {
        const CScript program = FromHex(hex);
        EXPECT_FALSE(IsP2SHWrappable(program)) << hex;
        // The node's own forms of these programs are the bare witness outputs.
        CTxDestination dest;
        ASSERT_TRUE(ExtractDestination(program, dest));
        EXPECT_FALSE(std::holds_alternative<ScriptHash>(dest));
        EXPECT_EQ(GetScriptForDestination(dest), program);
    }
    // Version 4 is just as unknown to Solver and may still be wrapped. So may scripts that are no
    // witness programs, among them the empty script and a lone OP_RETURN.
    const std::string wrappable[] = {"0014" + H20, "0020" + H32, "5120" + H32, "5420" + H32, "51" "21" + KEY_A + "51ae",
                                     "", "6a"};
    for (const auto& hex : wrappable) EXPECT_TRUE(IsP2SHWrappable(FromHex(hex))) << hex;
}

} // namespace
