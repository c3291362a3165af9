/*
 * Checks how the RPC helpers turn JSON parameters into amounts, hashes, ranges, keys, scripts and
 * address descriptions, and which error code and text a refused value brings. Most cases run the
 * helper inside Error(), which flattens the outcome into one string, so success ("none"), an RPC
 * error object and an ordinary exception can all be compared the same way. Encoding and decoding
 * addresses depends on the globally selected chain, so the tests that do so call SelectParams
 * first. Tests that check curve points or build scripts from keys also keep an ECCVerifyHandle
 * alive.
 */
#include <rpc/util.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <extkey.h>
#include <key_io.h>
#include <outputtype.h>
#include <rpc/integer_value.h>
#include <script/signingprovider.h>
#include <util/strencodings.h>

#include <test/lib/secret_texts.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace {

// Compressed keys of 66 hex digits: the 02 header and a 32-byte x coordinate. Tests also cut KEY_G
// short, to 65 digits for a malformed key and to 64 for a text as long as a raw private key.
const std::string KEY_G = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const std::string KEY_2G = "02c6047f9441ed7d6d3045406e95c07cd85c778e4b8cef3ca7abac09b95c709ee5";

/** "code message" of the error object f throws, or "none". */
std::string Error(const std::function<void()>& f)
{
    try {
        f();
    } catch (const UniValue& e) {
        // RPC errors are thrown as UniValue objects, which do not derive from std::exception, so
        // they need their own handler.
        return std::to_string(find_value(e, "code").get_int()) + " " + find_value(e, "message").get_str();
    } catch (const std::exception& e) {
        // The "runtime" prefix keeps a plain exception from passing for an RPC error, whose text
        // starts with its numeric code.
        return std::string("runtime ") + e.what();
    }
    return "none";
}

TEST(RpcParamsTest, Amounts)
{
    // Json() rows arrive as JSON numbers or booleans, UniValue("...") rows as strings; both
    // notations are accepted for amounts. The next to last digit matters: 0.00000001 is 1 unit,
    // nine decimals are refused. The last row times 10^8 is 9223372036854775808, one more than
    // int64_t can hold, so it fails as "Invalid amount" before the range check that refuses
    // 21000000000.00000001.
    const struct {
        UniValue value;
        std::string error;
        CAmount amount;
    } cases[] = {
        {test::Json("0"), "none", 0},
        {test::Json("0.00000001"), "none", 1},
        {UniValue("0.000000001"), "-3 Invalid amount", 0},
        {test::Json("1e-8"), "none", 1},
        {test::Json("-1"), "-3 Amount out of range", 0},
        {test::Json("true"), "-3 Amount is not a number or string", 0},
        {UniValue("1 "), "-3 Invalid amount", 0},
        {test::Json("21000000000"), "none", MAX_MONEY},
        {UniValue("21000000000.00000000"), "none", MAX_MONEY},
        {test::Json("20999999999.99999999"), "none", MAX_MONEY - 1},
        {test::Json("21000000000.00000001"), "-3 Amount out of range", 0},
        {test::Json("92233720368.54775808"), "-3 Invalid amount", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.write());
        // No row expects -1, so a call that reports success without giving an amount is noticed.
        CAmount got = -1;
        EXPECT_EQ(Error([&] { got = AmountFromValue(c.value); }), c.error);
        if (c.error == "none") {
            EXPECT_EQ(got, c.amount);
        }
    }
    // Fee rates in zelnits per virtual byte have three decimals.
    EXPECT_EQ(AmountFromValue(test::Json("1.234"), 3), 1234);
    // Four decimals where the second argument allows three: refused, not rounded.
    EXPECT_EQ(Error([] { AmountFromValue(test::Json("1.2345"), 3); }), "-3 Invalid amount");
}

TEST(RpcParamsTest, IntegerValuesAreTheLibrarysNumbers)
{
    // Both ends of int64_t are included because a path through double or through negation would
    // damage them first.
    for (const int64_t n : {int64_t{0}, int64_t{-1}, int64_t{7}, int64_t{1234567}, std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min()}) {
        const UniValue value = IntegerValue(n);
        EXPECT_TRUE(value.isNum()) << n;
        // The text must equal what UniValue writes for the same number, so callers can swap one
        // for the other without changing any reply.
        EXPECT_EQ(value.write(), UniValue(n).write()) << n;
        EXPECT_EQ(value.get_int64(), n);
    }
}

TEST(RpcParamsTest, HashesHexAndTargets)
{
    const std::string h63(63, 'a');
    // 64 characters, so the length passes and the final z is what gets reported.
    EXPECT_EQ(Error([&] { ParseHashV(UniValue(h63 + "z"), "txid"); }),
              "-8 txid must be hexadecimal string (not '" + h63 + "z')");
    // 63 characters that are not hex either: the length is checked first and decides the message.
    EXPECT_EQ(Error([&] { ParseHashV(UniValue(h63.substr(0, 62) + "z"), "txid"); }),
              "-8 txid must be of length 64 (not 63, for '" + h63.substr(0, 62) + "z')");
    // A pattern that is not symmetric shows that the text's byte order survives parsing and
    // GetHex.
    EXPECT_EQ(ParseHashV(UniValue("ff" + std::string(62, '0')), "h").GetHex(), "ff" + std::string(62, '0'));
    UniValue obj(UniValue::VOBJ);
    // Ten digits are too short for a hash but are valid hex of five bytes, so the same field
    // serves again below for ParseHexO.
    obj.pushKV("blockhash", std::string(10, 'b'));
    EXPECT_EQ(Error([&] { ParseHashO(obj, "blockhash"); }),
              "-8 blockhash must be of length 64 (not 10, for 'bbbbbbbbbb')");
    // A number instead of a string ends in an ordinary exception, not an RPC error object. Only
    // the prefix is compared, as the rest is the library's wording.
    EXPECT_EQ(Error([] { ParseHashV(UniValue(5), "h"); }).substr(0, 8), "runtime ");

    // Empty text, an odd number of digits and a non-string all get the same error; the number 12
    // is reported as empty text.
    for (const UniValue& bad : {UniValue(""), UniValue("abc"), UniValue(12)}) {
        const std::string text = bad.isStr() ? bad.get_str() : "";
        EXPECT_EQ(Error([&] { ParseHexV(bad, "data"); }), "-8 data must be hexadecimal string (not '" + text + "')");
    }
    EXPECT_EQ(ParseHexO(obj, "blockhash"), ParseHex(std::string(10, 'b')));

    // Both ends of the range are allowed: 1008 passes while 0 and 1009 fail.
    EXPECT_EQ(Error([] { ParseConfirmTarget(UniValue(0), 1008); }), "-8 Invalid conf_target, must be between 1 and 1008");
    EXPECT_EQ(ParseConfirmTarget(UniValue(1008), 1008), 1008u);
    EXPECT_EQ(Error([] { ParseConfirmTarget(UniValue(1009), 1008); }), "-8 Invalid conf_target, must be between 1 and 1008");
}

TEST(RpcParamsTest, DescriptorRanges)
{
    // A lone number is the end of a range that begins at 0. Both ends count, so [0,999999] is
    // 1,000,000 positions and passes, while [0,1000000] is one too many. The size limit is
    // separate from the limit on the end: 2147483647 is refused alone for its size, but passes
    // with a begin of 2147000000. A lone -1 is reported as a bad end, a begin of -1 as a negative
    // start.
    const struct {
        std::string json;
        std::string error;
        int64_t begin, end;
    } cases[] = {
        {"5", "none", 0, 5},
        {"[3,3]", "none", 3, 3},
        {"[0,999999]", "none", 0, 999999},
        {"[0,1000000]", "-8 Range is too large", 0, 0},
        {"-1", "-8 End of range is too high", 0, 0},
        {"2147483647", "-8 Range is too large", 0, 0},
        {"[2147000000,2147483647]", "none", 2147000000, 2147483647},
        {"[2147483647,2147483648]", "-8 End of range is too high", 0, 0},
        {"[-1,5]", "-8 Range should be greater or equal than 0", 0, 0},
        {"[5,3]", "-8 Range specified as [begin,end] must not have begin after end", 0, 0},
        {"\"5\"", "-8 Range must be specified as end or as [begin,end]", 0, 0},
        {"[1]", "-8 Range must be specified as end or as [begin,end]", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::pair<int64_t, int64_t> got;
        EXPECT_EQ(Error([&] { got = ParseDescriptorRange(test::Json(c.json)); }), c.error);
        // Begin and end mean something only in rows that succeed; the others hold zeros.
        if (c.error == "none") {
            EXPECT_EQ(got, std::make_pair(c.begin, c.end));
        }
    }
}

TEST(RpcParamsTest, TypeChecks)
{
    const UniValue params = test::Json("[1, null, \"x\"]");
    // Null fails a type check unless the last argument allows it.
    EXPECT_EQ(Error([&] { RPCTypeCheck(params, {UniValue::VNUM, UniValue::VSTR}); }), "-3 Expected type string, got null");
    // With nulls allowed, a type listed beyond the last parameter passes too: the array expected
    // in fourth place is simply absent.
    EXPECT_EQ(Error([&] { RPCTypeCheck(params, {UniValue::VNUM, UniValue::VSTR, UniValue::VSTR, UniValue::VARR}, true); }),
              "none");
    // A default UniValueType accepts any type, so only the third parameter can fail here.
    EXPECT_EQ(Error([&] { RPCTypeCheck(params, {UniValueType(), UniValueType(), UniValue::VBOOL}, true); }),
              "-3 Expected type bool, got string");

    const UniValue obj = test::Json("{\"b\": null, \"a\": 1, \"z\": true}");
    // A key that is present but null counts as missing unless nulls are allowed.
    EXPECT_EQ(Error([&] { RPCTypeCheckObj(obj, {{"a", UniValue::VNUM}, {"b", UniValue::VSTR}}); }), "-3 Missing b");
    EXPECT_EQ(Error([&] { RPCTypeCheckObj(obj, {{"a", UniValue::VSTR}, {"b", UniValue::VSTR}}, true); }),
              "-3 Expected type string for a, got number");
    // The last flag makes the check strict: a and b are in order, but a key not listed is refused.
    // Listing z, even with any type, is enough to pass below.
    EXPECT_EQ(Error([&] { RPCTypeCheckObj(obj, {{"a", UniValue::VNUM}, {"b", UniValueType()}}, true, true); }),
              "-3 Unexpected key z");
    EXPECT_EQ(Error([&] { RPCTypeCheckObj(obj, {{"a", UniValue::VNUM}, {"b", UniValue::VSTR}, {"z", UniValueType()}}, true, true); }),
              "none");
}

TEST(RpcParamsTest, KeysFromHexAndAddresses)
{
    // Has to outlive the key checks: testing whether a point lies on the curve uses the context
    // this handle sets up.
    const ECCVerifyHandle verify;
    SelectParams(CBaseChainParams::REGTEST);
    EXPECT_EQ(HexToPubKey(KEY_G), CPubKey(ParseHex(KEY_G)));
    // The x = 5 text has the right length and header, so only the curve check can refuse it; the
    // others fail on form.
    for (const std::string& bad : std::vector<std::string>{"", "02", "zz", "02" + std::string(63, '0') + "5", // x = 5 is on no point of the curve
                                  KEY_G.substr(0, 66 - 1)}) {
        EXPECT_EQ(Error([&] { HexToPubKey(bad); }), "-5 Invalid public key: " + bad);
    }
    // Of a raw private key's length: named, not repeated.
    EXPECT_EQ(Error([&] { HexToPubKey(KEY_G.substr(0, 64)); }),
              "-5 Invalid public key: the text given is not a public key and has the length of a raw private key (64 "
              "hex digits); it is not repeated here");

    // Empty at first, so a well-formed key hash address still yields no key.
    FillableSigningProvider keystore;
    const CPubKey key(ParseHex(KEY_G));
    const std::string addr = EncodeDestination(PKHash(key));
    EXPECT_EQ(Error([&] { AddrToPubKey(keystore, "nonsense"); }), "-5 Invalid address: nonsense");
    EXPECT_EQ(Error([&] { AddrToPubKey(keystore, addr); }), "-5 no full public key for address " + addr);
    // The store knows the script behind the P2SH address, yet the lookup still fails, because a
    // script hash does not name a key.
    keystore.AddCScript(GetScriptForRawPubKey(key));
    const std::string p2sh = EncodeDestination(ScriptHash(GetScriptForRawPubKey(key)));
    EXPECT_EQ(Error([&] { AddrToPubKey(keystore, p2sh); }), "-5 " + p2sh + " does not refer to a key");
}

// Every reader that repeats a refused text names a private key, or a text of a
// key's length, instead; other texts are repeated as before.
TEST(RpcParamsTest, KeyTextsNamedNotRepeated)
{
    SelectParams(CBaseChainParams::REGTEST);
    const FillableSigningProvider keystore;
    int withheld = 0;
    for (const test::SampleText& s : test::SampleTexts()) {
        const std::string& t = s.text;
        // A sample with an empty kind is ordinary text, which the errors may repeat.
        const bool key = !s.kind.empty();
        withheld += key;
        const UniValue value(t);
        const std::string length = std::to_string(t.size());
        struct Row {
            std::string got;
            std::string expected;
        };
        // Each reader runs while the rows are built. Hash and hex parsing accept some key texts,
        // since 64 hex digits are a valid hash and valid hex; then there is no error text and
        // "none" is expected. The last row throws the error directly, without a parser.
        const std::vector<Row> rows{
            {Error([&] { ParseHashV(value, "blockhash"); }),
             t.size() == 64 ? "none"
             : key          ? "-8 blockhash must be of length 64 (not " + length + "; " + test::WithheldWords(s.kind, "a hash") + ")"
                            : "-8 blockhash must be of length 64 (not " + length + ", for '" + t + "')"},
            {Error([&] { ParseHexV(value, "data"); }),
             IsHex(t) ? "none"
             : key    ? "-8 data must be hexadecimal string (" + test::WithheldWords(s.kind, "hex") + ")"
                      : "-8 data must be hexadecimal string (not '" + t + "')"},
            {Error([&] { HexToPubKey(t); }),
             "-5 Invalid public key: " + (key ? test::WithheldWords(s.kind, "a public key") : t)},
            {Error([&] { AddrToPubKey(keystore, t); }),
             "-5 Invalid address: " + (key ? test::WithheldWords(s.kind, "an address") : t)},
            {Error([&] { throw InvalidAddressError(t); }),
             "-5 Invalid Zelno address: " + (key ? test::WithheldWords(s.kind, "an address") : t)},
        };
        for (const Row& row : rows) {
            EXPECT_EQ(row.got, row.expected) << s.label;
            // Does not rely on the wording from WithheldWords: even a fragment of the key in the
            // message fails.
            if (key) {
                EXPECT_FALSE(test::QuotesPartOf(row.got, t)) << s.label << ": " << row.got;
            }
        }
    }
    // Pins the number of key samples, so the test cannot pass merely because the samples lost
    // their kinds.
    EXPECT_EQ(withheld, 15);
}

TEST(RpcParamsTest, AddressDescriptionsAndErrors)
{
    // The same byte throughout, so the expected witness_program reads the same in either byte
    // order.
    const uint256 program = uint256S(std::string(64, 'c'));
    EXPECT_EQ(DescribeAddress(CNoDestination()).write(), "{}");
    EXPECT_EQ(DescribeAddress(PKHash()).write(), "{\"isscript\":false,\"iswitness\":false}");
    EXPECT_EQ(DescribeAddress(ScriptHash()).write(), "{\"isscript\":true,\"iswitness\":false}");
    EXPECT_EQ(DescribeAddress(WitnessV2MLDSA(program)).write(),
              "{\"isscript\":false,\"iswitness\":true,\"witness_version\":2,\"witness_program\":\"" + std::string(64, 'c') + "\"}");
    EXPECT_EQ(DescribeAddress(WitnessV3SLHDSA(program))["witness_version"].get_int(), 3);
    EXPECT_EQ(DescribeAddress(WitnessV0ScriptHash(program))["isscript"].get_bool(), true);
    WitnessUnknown unknown;
    unknown.version = 16;
    // Only the first two bytes of the program array count, hence "abcd" below.
    unknown.length = 2;
    unknown.program[0] = 0xab;
    unknown.program[1] = 0xcd;
    EXPECT_EQ(DescribeAddress(unknown).write(), "{\"iswitness\":true,\"witness_version\":16,\"witness_program\":\"abcd\"}");

    // Bit 63 has no name and must still be listed, by its power of two.
    EXPECT_EQ(GetServicesNames(ServiceFlags(NODE_NETWORK | NODE_WITNESS | (1ULL << 63))).write(),
              "[\"NETWORK\",\"WITNESS\",\"UNKNOWN[2^63]\"]");

    // Indexed by the enum's numeric value, so inserting or reordering a TransactionError value
    // shifts the expected codes.
    const int codes[] = {-25, -25, -27, -31, -26, -25, -8, -8, -22, -25, -25, -25};
    for (int i = 0; i <= 11; ++i) {
        EXPECT_EQ(RPCErrorFromTransactionError(static_cast<TransactionError>(i)), codes[i]) << i;
    }
    EXPECT_EQ(Error([] { throw JSONRPCTransactionError(TransactionError::REJECTED_BY_MEMPOOL); }),
              "-26 Transaction rejected by AcceptToMemoryPool");
    // A text given by the caller replaces the standard message but keeps the code.
    EXPECT_EQ(Error([] { throw JSONRPCTransactionError(TransactionError::REJECTED_BY_MEMPOOL, "txn-mempool-conflict"); }),
              "-26 txn-mempool-conflict");
}

TEST(RpcParamsTest, ExampleAddressesAreValidBech32OfNoNetworkHere)
{
    // The checksum is worked out in Python, independently of the C++ decoder. A remainder of 1
    // marks bech32; the first data symbol is the witness version. The 42 characters are "bc", the
    // separator, 1 version symbol, 32 for a 20-byte program and 6 of checksum.
    const std::vector<std::string> checked = test::RunPython(
        "import sys\n"
        "C = 'qpzry9x8gf2tvdw0s3jn54khce6mua7l'\n"
        "def polymod(v):\n"
        "    g = [0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3]\n"
        "    c = 1\n"
        "    for x in v:\n"
        "        b = c >> 25\n"
        "        c = (c & 0x1ffffff) << 5 ^ x\n"
        "        for i in range(5):\n"
        "            c ^= g[i] if (b >> i) & 1 else 0\n"
        "    return c\n"
        "for a in sys.stdin.read().split():\n"
        "    hrp, data = a.rsplit('1', 1)\n"
        "    d = [C.index(ch) for ch in data]\n"
        "    ok = polymod([ord(x) >> 5 for x in hrp] + [0] + [ord(x) & 31 for x in hrp] + d) == 1\n"
        "    print(ok, len(a), d[0], hrp)\n",
        {EXAMPLE_ADDRESS[0], EXAMPLE_ADDRESS[1]});
    // Without this, a script that printed nothing would leave the loop below with nothing to
    // check.
    ASSERT_EQ(checked.size(), 2u);
    for (const std::string& line : checked) EXPECT_EQ(line, "True 42 0 bc");
    for (const std::string& chain : {CBaseChainParams::MAIN, CBaseChainParams::TESTNET, CBaseChainParams::REGTEST}) {
        SelectParams(chain);
        EXPECT_FALSE(IsValidDestinationString(EXAMPLE_ADDRESS[0])) << chain;
    }
    // The selected chain is global state, so the loop's last choice is set again explicitly.
    SelectParams(CBaseChainParams::REGTEST);
}

} // namespace

namespace {

/** n distinct keys that only need the right size and header for a script. */
std::vector<CPubKey> FakeKeys(size_t n, bool compressed)
{
    std::vector<CPubKey> keys;
    for (size_t i = 0; i < n; ++i) {
        // The fill byte is i + 1, which keeps keys distinct for the small counts used here.
        std::vector<unsigned char> bytes(compressed ? 33 : 65, static_cast<unsigned char>(i + 1));
        // CPubKey derives the length from the header byte, so it must match: 02 for 33 bytes, 04
        // for 65.
        bytes[0] = compressed ? 0x02 : 0x04;
        keys.emplace_back(bytes);
    }
    return keys;
}

TEST(RpcParamsTest, MultisigDestinations)
{
    const ECCVerifyHandle verify;
    SelectParams(CBaseChainParams::REGTEST);
    FillableSigningProvider keystore;
    CScript script;
    EXPECT_EQ(Error([&] { AddAndGetMultisigDestination(0, FakeKeys(2, true), OutputType::LEGACY, keystore, script); }),
              "-8 a multisignature address must require at least one key to redeem");
    EXPECT_EQ(Error([&] { AddAndGetMultisigDestination(3, FakeKeys(2, true), OutputType::LEGACY, keystore, script); }),
              "-8 not enough keys supplied (got 2 keys, but need at least 3 to redeem)");
    // 21 keys are refused by count, before any script size is considered.
    EXPECT_EQ(Error([&] { AddAndGetMultisigDestination(1, FakeKeys(21, true), OutputType::BECH32, keystore, script); }),
              "-8 Number of keys involved in the multisignature address creation > 20\nReduce the number");
    // 20 uncompressed keys: 1,324 bytes (the key count 20 is a two-byte push), too large for P2SH, whatever was asked.
    EXPECT_EQ(Error([&] { AddAndGetMultisigDestination(1, FakeKeys(20, false), OutputType::BECH32, keystore, script); }),
              "-8 redeemScript exceeds size limit: 1324 > 520");
    EXPECT_EQ(script.size(), 1324u); // written before the size check
    // 20 compressed keys (684 bytes) pass as bech32 and as p2sh-segwit; not as legacy.
    EXPECT_EQ(Error([&] { AddAndGetMultisigDestination(2, FakeKeys(20, true), OutputType::BECH32, keystore, script); }),
              "none");
    // 20 pushes of 1 + 33 bytes make 680; the required count takes 1, the key count 2 and the
    // opcode 1.
    EXPECT_EQ(script.size(), 684u);
    // With real keys the witness types give P2WSH and P2SH-wrapped P2WSH.
    const std::vector<CPubKey> real{CPubKey(ParseHex(KEY_G)), CPubKey(ParseHex(KEY_2G))};
    CTxDestination dest = AddAndGetMultisigDestination(2, real, OutputType::BECH32, keystore, script);
    // The expected address is derived from the script the same call has just written.
    EXPECT_EQ(dest, CTxDestination(WitnessV0ScriptHash(script)));
    EXPECT_TRUE(std::holds_alternative<ScriptHash>(
        AddAndGetMultisigDestination(2, real, OutputType::P2SH_SEGWIT, keystore, script)));
    // The same 684 bytes accepted for the witness types exceed the 520 allowed for a legacy P2SH
    // script.
    EXPECT_EQ(Error([&] { AddAndGetMultisigDestination(2, FakeKeys(20, true), OutputType::LEGACY, keystore, script); }),
              "-8 redeemScript exceeds size limit: 684 > 520");
    // One uncompressed key turns bech32 into legacy P2SH.
    std::vector<CPubKey> mixed = FakeKeys(2, true);
    mixed.push_back(FakeKeys(1, false)[0]);
    dest = AddAndGetMultisigDestination(1, mixed, OutputType::BECH32, keystore, script);
    EXPECT_TRUE(std::holds_alternative<ScriptHash>(dest));
    // The script must be stored even after the fallback, or the keystore could not resolve the
    // returned address.
    EXPECT_TRUE(keystore.HaveCScript(CScriptID(script)));
    for (const OutputType t : {OutputType::BECH32M, OutputType::MLDSA, OutputType::SLHDSA}) {
        // A fresh store for each type, since the shared one already holds scripts and could not
        // show that a refused call added nothing.
        FillableSigningProvider untouched;
        EXPECT_EQ(Error([&] { AddAndGetMultisigDestination(1, FakeKeys(2, true), t, untouched, script); }).substr(0, 3), "-8 ");
        EXPECT_FALSE(untouched.HaveCScript(CScriptID(script)));
    }
}

TEST(RpcParamsTest, DescriptorsAsTextOrScanObjects)
{
    SelectParams(CBaseChainParams::REGTEST);
    const ECCVerifyHandle verify;
    CExtPubKey xpub;
    xpub.pubkey = CPubKey(ParseHex(KEY_G));
    std::fill(xpub.chaincode.begin(), xpub.chaincode.end(), 0x42);
    const std::string ranged = "wpkh(" + EncodeExtPubKey(xpub) + "/0/*)";

    FlatSigningProvider provider;
    // A ranged descriptor given as plain text covers positions 0 to 1000, both included.
    EXPECT_EQ(EvalDescriptorStringOrObject(UniValue(ranged), provider).size(), 1001u);
    UniValue obj(UniValue::VOBJ);
    obj.pushKV("desc", ranged);
    obj.pushKV("range", test::Json("[10,14]"));
    const auto five = EvalDescriptorStringOrObject(obj, provider);
    ASSERT_EQ(five.size(), 5u);
    // Position 10 of the default range must equal the first script of [10,14], so results start at
    // the range's begin.
    EXPECT_EQ(five[0], EvalDescriptorStringOrObject(UniValue(ranged), provider)[10]);

    UniValue fixed(UniValue::VOBJ);
    fixed.pushKV("desc", "pkh(" + KEY_G + ")");
    // Without a "*" in the descriptor the range has no effect: one script, not 51.
    fixed.pushKV("range", 50);
    EXPECT_EQ(EvalDescriptorStringOrObject(fixed, provider).size(), 1u);

    // A null desc is treated like an absent one.
    EXPECT_EQ(Error([&] { EvalDescriptorStringOrObject(test::Json("{\"desc\":null}"), provider); }),
              "-8 Descriptor needs to be provided in scan object");
    EXPECT_EQ(Error([&] { EvalDescriptorStringOrObject(UniValue(5), provider); }),
              "-8 Scan object needs to be either a string or an object");
    // Only the code is compared, because the rest of the message comes from the descriptor parser.
    EXPECT_EQ(Error([&] { EvalDescriptorStringOrObject(UniValue("wpkh(nonsense)"), provider); }).substr(0, 3), "-5 ");
    UniValue too_large(UniValue::VOBJ);
    too_large.pushKV("desc", ranged);
    too_large.pushKV("range", test::Json("[0,1000000]"));
    // The range limits tested above also hold inside a scan object, with the same error.
    EXPECT_EQ(Error([&] { EvalDescriptorStringOrObject(too_large, provider); }), "-8 Range is too large");
}

} // namespace
