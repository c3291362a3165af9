/*
 * Checks the conversions between consensus objects and their text or JSON forms: amounts, scripts,
 * transactions, blocks, hashes and signature hash types. Output is compared with literal texts or,
 * for amounts, with what Python prints. Parsing is checked on good and bad input, and several
 * tests go both ways, so that what is written can be read back. The fixture selects the regtest
 * parameters before each test, as address text depends on the chosen chain.
 */
#include <core_io.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <key_io.h>
#include <pubkey.h>
#include <rpc/check.h>
#include <script/standard.h>
#include <streams.h>
#include <util/strencodings.h>
#include <version.h>

#include <test/lib/python_oracle.h>

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The compressed secp256k1 generator point and its double: valid public keys whose values are
// fixed, so the expected texts do not change between runs.
const CPubKey KEY_G{ParseHex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798")};
const CPubKey KEY_2G{ParseHex("02c6047f9441ed7d6d3045406e95c07cd85c778e4b8cef3ca7abac09b95c709ee5")};
// A strict DER signature (r = s = 1) followed by a hash-type byte.
const std::string DER_SIG = "3006020101020101";

// Takes the hex as the raw bytes of the script, with no push added and no check, so that broken
// scripts can be built too.
CScript Bytes(const std::string& hex)
{
    const auto b = ParseHex(hex);
    return CScript(b.begin(), b.end());
}

class CoreIoTest : public ::testing::Test
{
protected:
    void SetUp() override { SelectParams(CBaseChainParams::REGTEST); }
};

TEST_F(CoreIoTest, AmountsAreExactDecimalsAsPythonWritesThem)
{
    // Besides the edges of the money range, the list holds both ends of the 64-bit range. The
    // lowest value has no positive counterpart, so code that simply negates it would overflow.
    std::vector<CAmount> amounts{0, 1, -1, -150'000'000, MAX_MONEY, MAX_MONEY + 1, std::numeric_limits<CAmount>::min(),
                                 std::numeric_limits<CAmount>::max(), COIN, 99'999'999};
    // The fixed seed gives the same fifty values on each run, so a failure can be repeated. The
    // cast to a signed type produces negative amounts as well.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 50; ++i) amounts.push_back(static_cast<CAmount>(rng()));
    std::vector<std::string> input;
    for (CAmount a : amounts) input.push_back(std::to_string(a));
    // Python divides in decimal with 40 digits, more than the 19 a 64-bit integer can have, so
    // nothing is rounded. The 'f' format keeps small amounts such as 0.00000001 from being printed
    // with an exponent.
    const auto expected = test::RunPython(
        "import sys, decimal\n"
        "decimal.getcontext().prec = 40\n"
        "for line in sys.stdin:\n"
        "    print(format((decimal.Decimal(int(line)) / 100000000).quantize(decimal.Decimal('0.00000001')), 'f'))\n",
        input);
    ASSERT_EQ(expected.size(), amounts.size());
    for (size_t i = 0; i < amounts.size(); ++i) {
        // The amount is a JSON number, but its digits are kept as text, so the comparison is exact
        // and no floating-point value comes in between.
        const UniValue v = ValueFromAmount(amounts[i]);
        EXPECT_TRUE(v.isNum());
        EXPECT_EQ(v.getValStr(), expected[i]) << amounts[i];
        EXPECT_EQ(v.write(), expected[i]);
    }
    EXPECT_EQ(ValueFromAmount(std::numeric_limits<CAmount>::min()).getValStr(), "-92233720368.54775808");
}

TEST_F(CoreIoTest, AssemblyText)
{
    // Eight bytes of signature and one of hash type make nine, which is why the scripts below push
    // it with the length byte 09.
    const std::string sig_all = DER_SIG + "01";
    // Pushes of up to four bytes print as script numbers, little-endian with the sign in the top
    // bit of the last byte: 81 is -1, 80 is a negative zero shown as 0, and ffffffff is
    // -2147483647. Longer pushes print as hex. A signature is split into its body and a bracketed
    // hash type just when decoding is asked for, the type is defined and the script can be spent.
    const struct {
        std::string script_hex;
        bool decode;
        std::string asm_text;
    } cases[] = {
        {"", true, ""},
        {"0181", false, "-1"},
        {"0180", false, "0"},
        {"04ffffffff", false, "-2147483647"},
        {"00", false, "0"},
        {"4f5160", false, "-1 1 16"},
        {"09" + sig_all, true, DER_SIG + "[ALL]"},
        {"09" + sig_all, false, sig_all},
        {"6a09" + sig_all, true, "OP_RETURN " + sig_all},        // unspendable: no decoding
        {"09" + DER_SIG + "04", true, DER_SIG + "04"},            // undefined hash type
        {"09" + DER_SIG + "81", true, DER_SIG + "[ALL|ANYONECANPAY]"},
        {"7651" + std::string("02ab"), false, "OP_DUP 1 [error]"}, // truncated push
        {"4c", false, "[error]"},
        {"ba", false, "OP_CHECKSIGADD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScriptToAsmStr(Bytes(c.script_hex), c.decode), c.asm_text) << c.script_hex;
    }
}

TEST_F(CoreIoTest, FormatScriptForms)
{
    const std::string hash(40, 'a');
    // A push is written as two words, its length byte and then its data, so the text states
    // exactly how the bytes were encoded.
    EXPECT_EQ(FormatScript(Bytes("76a914" + hash + "88ac")), "DUP HASH160 0x14 0x" + hash + " EQUALVERIFY CHECKSIG");
    EXPECT_EQ(FormatScript(Bytes("004f5160")), "0 -1 1 16");
    EXPECT_EQ(FormatScript(Bytes("50")), "0x50");
    // The long push form is kept as it stands, although two bytes would fit a direct push.
    // Shortening it would change the script when the text is parsed again.
    EXPECT_EQ(FormatScript(Bytes("4c02abcd")), "0x4c02 0xabcd");
    // The push announces five bytes and just one follows. Everything from the broken operation on
    // becomes a single hex word, so no byte is lost.
    EXPECT_EQ(FormatScript(Bytes("76" "4c05ab")), "DUP 0x4c05ab");
    EXPECT_EQ(FormatScript(CScript()), "");
}

TEST_F(CoreIoTest, ParseScriptTable)
{
    // Numbers from -1 to 16 become single opcodes and others the shortest push: 16 is 60, but 17
    // is 0111. 4294967295 takes five bytes because the top bit of ffffffff would be read as a
    // minus sign. Hex words go in raw, quoted text is pushed, and names are case-sensitive with an
    // optional OP_ prefix. CHECKLOCKTIMEVERIFY is known, while its older name NOP2 is not.
    const struct {
        std::string text;
        std::string hex; // empty with an error set: throws
        std::string error;
    } cases[] = {
        {"", "", ""},
        {" \t\n ", "", ""},
        {"1 2 ADD", "515293", ""},
        {"OP_DUP OP_HASH160", "76a9", ""},
        {"DUP HASH160", "76a9", ""},
        {"4294967295", "05ffffffff00", ""},
        {"-4294967295", "05ffffffff80", ""},
        {"-0", "00", ""},
        {"17", "0111", ""},
        {"-17", "0191", ""},
        {"-1 0 16", "4f0060", ""},
        {"0x51", "51", ""},
        {"'abc'", "03616263", ""},
        {"''", "00", ""},
        {"RESERVED OP_RESERVED", "5050", ""},
        {"CHECKLOCKTIMEVERIFY OP_CHECKSEQUENCEVERIFY", "b1b2", ""},
        {"99999999999999999999999", "", "script parse error: decimal numeric value only allowed in the range -0xFFFFFFFF...0xFFFFFFFF"},
        {"4294967296", "", "script parse error: decimal numeric value only allowed in the range -0xFFFFFFFF...0xFFFFFFFF"},
        {"add", "", "script parse error: unknown opcode"},
        {"0x", "", "script parse error: unknown opcode"},
        {"0x0", "", "script parse error: unknown opcode"},
        {"\r", "", "script parse error: unknown opcode"},
        {"OP_0", "", "script parse error: unknown opcode"},
        {"OP_1", "", "script parse error: unknown opcode"},
        {"OP_PUSHDATA1", "", "script parse error: unknown opcode"},
        {"OP_CHECKSIGADD", "", "script parse error: unknown opcode"},
        {"NOP2", "", "script parse error: unknown opcode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The error column decides the path, because an empty hex is also a correct result, as for
        // blank text.
        if (c.error.empty()) {
            EXPECT_EQ(HexStr(ParseScript(c.text)), c.hex);
        } else {
            try {
                ParseScript(c.text);
                // Without this, a text that was wrongly accepted would pass the test.
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        }
    }
    // 520-byte push uses PUSHDATA2, 255 PUSHDATA1.
    EXPECT_EQ(HexStr(ParseScript("'" + std::string(255, 'x') + "'")).substr(0, 4), "4cff");
    // The length is stored with its low byte first: 520 is 0x0208, so 08 02 follows the opcode.
    EXPECT_EQ(HexStr(ParseScript("'" + std::string(520, 'x') + "'")).substr(0, 6), "4d0802");
}

TEST_F(CoreIoTest, FormatThenParseGivesTheScriptBack)
{
    // Random bytes of length 0 to 39 often end in a cut-off push or hold undefined opcodes, and
    // these too must come back byte for byte. The seed is fixed so that a failing script turns up
    // again on the next run.
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        std::vector<unsigned char> bytes(rng() % 40);
        for (auto& b : bytes) b = static_cast<unsigned char>(rng());
        const CScript script(bytes.begin(), bytes.end());
        const std::string text = FormatScript(script);
        EXPECT_EQ(HexStr(ParseScript(text)), HexStr(script)) << text;
    }
}

TEST_F(CoreIoTest, ScriptObjects)
{
    // Returns the object as text, which checks the members, their order and their values in one
    // comparison.
    const auto keys_json = [](const CScript& s, bool hex, bool addresses) {
        UniValue o(UniValue::VOBJ);
        ScriptPubKeyToUniv(s, o, hex, addresses);
        return o.write();
    };
    // A bare key: no address from either form.
    const CScript p2pk = GetScriptForRawPubKey(KEY_G);
    EXPECT_EQ(keys_json(p2pk, false, true), "{\"asm\":\"" + HexStr(KEY_G) + " OP_CHECKSIG\",\"type\":\"pubkey\"}");
    UniValue u(UniValue::VOBJ);
    ScriptToUniv(p2pk, u, true);
    // Unlike the call above, ScriptToUniv is asked for the hex here, and it still adds no address
    // for a bare key.
    EXPECT_EQ(u.getKeys(), (std::vector<std::string>{"asm", "hex", "type"}));

    // 1-of-2 multisig: addresses only on request.
    const CScript multi = GetScriptForMultisig(1, {KEY_G, KEY_2G});
    UniValue m(UniValue::VOBJ);
    ScriptPubKeyToUniv(multi, m, true, true);
    EXPECT_EQ(m.getKeys(), (std::vector<std::string>{"asm", "hex", "type", "addresses", "reqSigs"}));
    EXPECT_EQ(m["type"].get_str(), "multisig");
    EXPECT_EQ(m["reqSigs"].get_int(), 1);
    // Each address is the key-hash form of one key, in the order the keys have in the script. A
    // bare multisig has no single address of its own, so "address" is absent from the member list.
    EXPECT_EQ(m["addresses"][0].get_str(), EncodeDestination(PKHash(KEY_G)));
    EXPECT_EQ(m["addresses"][1].get_str(), EncodeDestination(PKHash(KEY_2G)));

    // Witness version 2: a 32-byte program is ML-DSA with a bech32m address.
    const CScript v2 = Bytes("5220" + std::string(64, '7'));
    UniValue w(UniValue::VOBJ);
    ScriptPubKeyToUniv(v2, w, true, false);
    EXPECT_EQ(w.getKeys(), (std::vector<std::string>{"asm", "hex", "address", "type"}));
    EXPECT_EQ(w["type"].get_str(), "witness_v2_mldsa");
    const std::string addr = w["address"].get_str();
    EXPECT_EQ(addr, EncodeDestination(WitnessV2MLDSA(uint256S(std::string(64, '7')))));
    // The address is turned back into a script, which shows that both the version and the 32-byte
    // program survive the text form.
    CTxDestination back = DecodeDestination(addr);
    EXPECT_EQ(GetScriptForDestination(back), v2);
    UniValue w20(UniValue::VOBJ);
    // The same version with a 20-byte program is not the known type, yet it still gets an address.
    // The address comes after the type here, where the other function puts it before, and callers
    // can see that order.
    ScriptToUniv(Bytes("5214" + std::string(40, '7')), w20, true);
    EXPECT_EQ(w20["type"].get_str(), "witness_unknown");
    EXPECT_EQ(w20.getKeys(), (std::vector<std::string>{"asm", "hex", "type", "address"}));
}

// Builds a transaction with one signature-script input and one witness input, so both shapes of
// "vin" can be checked in one object. The version of -1 and the high lock time would show up as
// negative if they were printed as signed numbers.
CMutableTransaction TwoInputTx()
{
    CMutableTransaction tx;
    tx.nVersion = -1;
    tx.nLockTime = 0xfffffffe;
    tx.vin.resize(2);
    tx.vin[0].prevout = COutPoint(uint256S(std::string(64, '1')), 3);
    tx.vin[0].scriptSig = Bytes("09" + DER_SIG + "01");
    tx.vin[1].prevout = COutPoint(uint256S(std::string(64, '2')), 0);
    tx.vin[1].scriptWitness.stack = {ParseHex("aa"), {}};
    tx.vout.resize(1);
    tx.vout[0].nValue = 5 * COIN;
    tx.vout[0].scriptPubKey = GetScriptForDestination(PKHash(KEY_G));
    return tx;
}

TEST_F(CoreIoTest, TransactionObjectOrderSizesAndFee)
{
    const CTransaction tx(TwoInputTx());
    CTxUndo undo;
    // The undo entries match the inputs by index. Two inputs of 3 coins less one output of 5 leave
    // the fee of 1 coin expected below.
    undo.vprevout.resize(2);
    undo.vprevout[0].out.nValue = 3 * COIN;
    undo.vprevout[1].out.nValue = 3 * COIN;
    const uint256 block = uint256S(std::string(64, 'b'));

    UniValue o(UniValue::VOBJ);
    // Just the hex is asked for without witness data; the sizes still count it. That is why "size"
    // is compared with the full encoding and the hex with the stripped one.
    TxToUniv(tx, block, false, o, true, SERIALIZE_TRANSACTION_NO_WITNESS, &undo);
    EXPECT_EQ(o.getKeys(), (std::vector<std::string>{"txid", "hash", "version", "size", "vsize", "weight", "locktime",
                                                      "vin", "vout", "fee", "blockhash", "hex"}));
    EXPECT_EQ(o["version"].get_int64(), 4294967295);
    EXPECT_EQ(o["locktime"].get_int64(), 4294967294);
    const int64_t size = o["size"].get_int64();
    const std::string stripped_hex = o["hex"].get_str();
    EXPECT_EQ(stripped_hex, EncodeHexTx(tx, SERIALIZE_TRANSACTION_NO_WITNESS));
    EXPECT_EQ(size, static_cast<int64_t>(EncodeHexTx(tx).size() / 2));
    const int64_t stripped = static_cast<int64_t>(stripped_hex.size() / 2);
    EXPECT_LT(stripped, size);
    EXPECT_EQ(o["weight"].get_int64(), stripped * 3 + size);
    // Adding 3 before dividing by 4 rounds up, so a weight of 401 would give 101 and not 100.
    EXPECT_EQ(o["vsize"].get_int64(), (stripped * 3 + size + 3) / 4);
    EXPECT_EQ(o["fee"].getValStr(), "1.00000000");
    EXPECT_EQ(o["vin"][0].getKeys(), (std::vector<std::string>{"txid", "vout", "scriptSig", "sequence"}));
    EXPECT_EQ(o["vin"][0]["scriptSig"]["asm"].get_str(), DER_SIG + "[ALL]");
    EXPECT_EQ(o["vin"][1].getKeys(), (std::vector<std::string>{"txid", "vout", "scriptSig", "txinwitness", "sequence"}));
    // An empty witness item is kept as an empty string, since dropping it would change the stack
    // the script sees.
    EXPECT_EQ(o["vin"][1]["txinwitness"].write(), "[\"aa\",\"\"]");
    EXPECT_EQ(o["vout"][0].getKeys(), (std::vector<std::string>{"value", "n", "scriptPubKey"}));
    EXPECT_EQ(o["vout"][0]["scriptPubKey"].getKeys(), (std::vector<std::string>{"asm", "hex", "address", "type"}));

    // Without a block hash, hex or undo data those members go.
    UniValue bare(UniValue::VOBJ);
    TxToUniv(tx, uint256(), false, bare, false);
    EXPECT_FALSE(bare.exists("fee"));
    EXPECT_FALSE(bare.exists("blockhash"));
    EXPECT_FALSE(bare.exists("hex"));

    // A fee outside the money range is an internal error, raised before "fee".
    undo.vprevout[0].out.nValue = 0;
    // The inputs are now worth 0 + 3 coins against an output of 5, so the fee is -2 coins.
    UniValue bad(UniValue::VOBJ);
    try {
        TxToUniv(tx, block, false, bad, true, 0, &undo);
        ADD_FAILURE() << "no error";
    } catch (const NonFatalCheckError& e) {
        EXPECT_NE(std::string(e.what()).find("(TxToUniv)\nInternal bug detected: 'MoneyRange(fee)'"), std::string::npos)
            << e.what();
    }
    // Members are added as the function goes along, so a caller that catches the error holds a
    // half-filled object, with the outputs but no fee.
    EXPECT_TRUE(bad.exists("vout"));
    EXPECT_FALSE(bad.exists("fee"));
}

TEST_F(CoreIoTest, CoinbaseShowsItsScriptAndNoFee)
{
    CMutableTransaction cb;
    cb.vin.resize(1);
    // One input with a null prevout is what makes this a coinbase. Its script can hold arbitrary
    // bytes, so it is shown as raw hex and not as operations.
    cb.vin[0].prevout.SetNull();
    cb.vin[0].scriptSig = Bytes("0101");
    cb.vout.resize(1);
    cb.vout[0].nValue = 50 * COIN;
    UniValue o(UniValue::VOBJ);
    TxToUniv(CTransaction(cb), uint256(), false, o);
    EXPECT_EQ(o["vin"][0].getKeys(), (std::vector<std::string>{"coinbase", "sequence"}));
    EXPECT_EQ(o["vin"][0]["coinbase"].get_str(), "0101");
    EXPECT_FALSE(o.exists("fee"));
}

/** A witness transaction whose bytes, read without witness, are also a whole
 *  transaction: no inputs and one output whose script is everything from the
 *  eighth byte of the prevout hash on. push_rest wraps that script in one push
 *  (valid operations); otherwise it starts with an undefined opcode. */
std::string AmbiguousTx(const CScript& witness_output_script, bool push_rest)
{
    CMutableTransaction tx;
    tx.vin.resize(1);
    tx.vin[0].scriptWitness.stack = {ParseHex("01")};
    tx.vout.resize(1);
    tx.vout[0].scriptPubKey = witness_output_script;
    // The 6 bytes are the version, marker and flag, which the other reading takes as version, no
    // inputs and one output. Of the rest, 13 are not script: 8 of amount, 1 of length and 4 of
    // lock time. A one-byte output script gives 66 bytes in total, so 60 remain and the script is
    // 47 long, which fits the single length byte. The hash bytes are patched afterwards without
    // changing the size.
    const size_t after = EncodeHexTx(CTransaction(tx)).size() / 2 - 6;
    const size_t script_len = after - 13;
    unsigned char* hash = tx.vin[0].prevout.hash.begin();
    hash[7] = static_cast<unsigned char>(script_len);
    if (push_rest) {
        // This is a push with a two-byte length, low byte first. It covers the script less its own
        // 3 bytes, so 47 gives 44 and the push ends exactly with the script.
        hash[8] = 0x4d;
        hash[9] = static_cast<unsigned char>((script_len - 3) & 0xff);
        hash[10] = static_cast<unsigned char>((script_len - 3) >> 8);
    } else {
        hash[8] = 0xba;
    }
    return EncodeHexTx(CTransaction(tx));
}

TEST_F(CoreIoTest, DecodeHexTxResolvesTheTwoReadings)
{
    const CScript sane = CScript() << OP_1;
    const CScript insane = Bytes("ba");
    // The no-witness reading has no inputs and the witness reading has one, so the input count
    // tells which was returned. The witness reading is preferred unless the other is the only sane
    // one, and a reading tried alone is returned even when it is not sane. The remaining rows are
    // refused: a leftover byte, no data, or text that is not plain hex.
    const struct {
        std::string name;
        std::string hex;
        bool try_no_witness, try_witness;
        int inputs; // of the reading returned; -1 for failure
    } cases[] = {
        {"only the no-witness reading sane", AmbiguousTx(insane, true), true, true, 0},
        {"neither sane: witness wins", AmbiguousTx(insane, false), true, true, 1},
        {"both sane: witness wins", AmbiguousTx(sane, true), true, true, 1},
        {"only no-witness tried", AmbiguousTx(sane, true), true, false, 0},
        {"only witness tried, insane", AmbiguousTx(insane, true), false, true, 1},
        {"trailing byte", EncodeHexTx(CTransaction(TwoInputTx())) + "00", true, true, -1},
        {"empty", "", true, true, -1},
        {"odd digits", "010", true, true, -1},
        {"blank", "01 00", true, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMutableTransaction tx;
        // A recognisable value is set first, so that a failed call which wrote to the transaction
        // would be noticed.
        tx.nLockTime = 77;
        const bool ok = DecodeHexTx(tx, c.hex, c.try_no_witness, c.try_witness);
        EXPECT_EQ(ok, c.inputs >= 0);
        if (ok) {
            EXPECT_EQ(static_cast<int>(tx.vin.size()), c.inputs);
        } else {
            EXPECT_EQ(tx.nLockTime, 77u); // untouched
        }
    }
}

TEST_F(CoreIoTest, BlocksAndHeadersIgnoreTrailingBytes)
{
    CBlock block;
    block.nVersion = 4;
    block.nTime = 1234;
    block.vTransactions.push_back(MakeTransactionRef(TwoInputTx()));
    CDataStream s(SER_NETWORK, PROTOCOL_VERSION);
    s << block;
    const std::string hex = HexStr(Span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size()));

    CBlock got;
    EXPECT_TRUE(DecodeHexBlk(got, hex + "abcd"));
    // The block hash covers the header alone, so the number of transactions is checked separately.
    EXPECT_EQ(got.GetHash(), block.GetHash());
    EXPECT_EQ(got.vTransactions.size(), 1u);
    // Two digits fewer cut off the last byte of the transaction. Extra bytes are tolerated, but
    // missing ones are not.
    EXPECT_FALSE(DecodeHexBlk(got, hex.substr(0, hex.size() - 2)));
    CBlockHeader header;
    EXPECT_TRUE(DecodeHexBlockHeader(header, hex));
    EXPECT_EQ(header.GetHash(), block.GetHash());
    // A header takes 80 bytes, so 158 digits are one byte short.
    EXPECT_FALSE(DecodeHexBlockHeader(header, hex.substr(0, 158)));
    for (const std::string bad : {"", "0", "zz"}) {
        EXPECT_FALSE(DecodeHexBlk(got, bad));
        EXPECT_FALSE(DecodeHexBlockHeader(header, bad));
    }
}

TEST_F(CoreIoTest, HashSighashAndHexValues)
{
    uint256 h;
    // A hash needs exactly 64 digits. After both refusals the output is still null, so a failed
    // parse leaves it as it was.
    EXPECT_FALSE(ParseHashStr(std::string(63, 'a'), h));
    EXPECT_FALSE(ParseHashStr(std::string(65, 'a'), h));
    EXPECT_TRUE(h.IsNull());
    EXPECT_TRUE(ParseHashStr("00" + std::string(60, 'A') + "ff", h));
    EXPECT_EQ(h.GetHex(), "00" + std::string(60, 'a') + "ff");
    EXPECT_EQ(*h.begin(), 0xff); // display order: the first digits are stored last

    // A missing value means ALL, which is 1, and not DEFAULT, which is 0. ANYONECANPAY is a
    // separate bit of 0x80, so with SINGLE (3) it gives 0x83.
    EXPECT_EQ(ParseSighashString(UniValue()), 1);
    EXPECT_EQ(ParseSighashString(UniValue("DEFAULT")), 0);
    EXPECT_EQ(ParseSighashString(UniValue("SINGLE|ANYONECANPAY")), 0x83);
    try {
        // The names are matched with their case, so the lower-case form is refused and quoted back
        // in the message.
        ParseSighashString(UniValue("all"));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "all is not a valid sighash parameter.");
    }
    EXPECT_EQ(SighashToStr(0x82), "NONE|ANYONECANPAY");
    // An undefined type gives an empty text instead of an error, so a caller has to check for it.
    EXPECT_EQ(SighashToStr(0x04), "");

    EXPECT_EQ(ParseHexUV(UniValue("0aB1"), "data"), (std::vector<unsigned char>{0x0a, 0xb1}));
    // A number, a 0x prefix and an empty string are each refused. The message quotes the given
    // text, and for a value that is not a string it quotes nothing, hence the empty text expected
    // for 5.
    for (const UniValue& bad : {UniValue(5), UniValue("0x12"), UniValue("")}) {
        try {
            ParseHexUV(bad, "data");
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            const std::string text = bad.isStr() ? bad.get_str() : "";
            EXPECT_EQ(std::string(e.what()), "data must be hexadecimal string (not '" + text + "')");
        }
    }
}

} // namespace
