/*
 * Runs the raw transaction commands from JSON arguments to JSON result or thrown error, against a
 * real chain state and mempool. A test writes its arguments as JSON text, which is parsed and
 * executed through a command table whose handlers reach the fixture's chain and mempool by way of
 * the request's context. Tables of bad arguments pin down exact codes and messages; longer tests
 * feed the output of one command into the next, from creating through signing and combining to
 * mempool acceptance. Blocks have to be mined before a test spends or looks up their coinbases,
 * and one test hands its signatures to a Python script that checks them separately.
 */
#include <rpc/rawtransaction.h>

#include <chainparams.h>
#include <core_io.h>
#include <key.h>
#include <key_io.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <primitives/transaction.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <script/script.h>
#include <script/standard.h>
#include <txmempool.h>
#include <util/strencodings.h>
#include <validation.h>

#include <test/lib/secret_texts.h>
#include <test/lib_node/recording_peerman.h>
#include <test/lib_node/validation_fixture.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Ties three things together for the tests: a command table, a node context lent the base
// fixture's chain and mempool, and one key from m_keys that both receives and signs. State lasts
// for one test only, since gtest builds a new fixture object per test.
class RawTransactionRpcTest : public test::ValidationTest
{
protected:
    void SetUp() override
    {
        ValidationTest::SetUp();
        test::EndWarmup();
        RegisterRawTransactionRPCCommands(m_table);
        // Borrowed from the fixture, which destroys them: released in TearDown.
        m_node.chainman.reset(m_chainman.get());
        m_node.mempool.reset(m_mempool.get());
        m_node.peerman = std::make_unique<test::RecordingPeerman>();
    }
    // Uses release() and not reset(): the smart pointers in m_node hold objects the base fixture
    // also owns, so letting them delete would destroy the same object twice. The peerman is
    // different: m_node is its only owner and deletes it.
    void TearDown() override
    {
        (void)m_node.chainman.release();
        (void)m_node.mempool.release();
        ValidationTest::TearDown();
    }

    // Executes a request whose arguments are already values. Errors are not caught here: a refused
    // command throws through this method, which fails a test unless the call is wrapped by
    // Error().
    UniValue CallV(const std::string& method, const UniValue& params)
    {
        JSONRPCRequest req;
        req.method = method;
        req.params = params;
        // Passes the address of m_node, not a copy, so a transaction sent by one call is still in
        // the mempool for the next.
        req.context = &m_node;
        return m_table.execute(req);
    }
    // Takes the whole argument list as the text of one JSON array, so strings inside it need their
    // own quotes: a UniValue string can be inserted with write(), which adds them, while a
    // std::string has to be quoted by hand.
    UniValue Call(const std::string& method, const std::string& params) { return CallV(method, test::Json(params)); }
    /** {code, message} of the error the call throws. */
    std::pair<int, std::string> Error(const std::string& method, const std::string& params)
    {
        const UniValue e = test::ThrownError([&] { Call(method, params); });
        // Without an error object the answer is {0, ""}. The codes expected from this method in
        // the tests are all negative, so a call that wrongly succeeds cannot pass as a match.
        if (!e.isObject()) return {0, ""};
        return {find_value(e, "code").get_int(), find_value(e, "message").get_str()};
    }
    CMutableTransaction Decode(const UniValue& hex)
    {
        CMutableTransaction mtx;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns one. After a failed decode the caller goes on with
        // whatever is in mtx. The two flags allow both the plain and the witness reading.
        EXPECT_TRUE(DecodeHexTx(mtx, hex.get_str(), true, true));
        return mtx;
    }
    // Pay-to-witness-key-hash address of the same key that Wif() exports, so an output paid to
    // Address() can be signed by passing Wif() to the signing command.
    std::string Address() const { return EncodeDestination(WitnessV0KeyHash(m_keys.Key().GetPubKey())); }
    std::string Wif() const { return EncodeSecret(m_keys.Key()); }

    CRPCTable m_table;
    node::NodeContext m_node;
};

// 64 hex digits, the length of a transaction id. It names no real transaction, which does not
// matter to createrawtransaction, as it does not look its inputs up. The round brackets matter:
// with braces the string would hold just the two characters '@' (code 64) and 'a'.
const std::string TXID(64, 'a');

TEST_F(RawTransactionRpcTest, CreateRejectsBadInputsAndOutputs)
{
    // Reused in one case below, where cutting the last two characters, "}]", reopens the object so
    // that a "sequence" member can be added before closing it again.
    const std::string in = "[{\"txid\":\"" + TXID + "\",\"vout\":0}]";
    const std::string addr = Address();
    struct Case {
        std::string params;
        int code;
        std::string message;
    };
    // Several values sit right at a limit. Locktime 4294967296 is 2^32, one too many for 32 bits.
    // An output index of -1 fits an int and fails the sign check with -8, while 2147483648 is
    // 2^31, fails the conversion itself and gives -1. 0.000000001 has nine decimals where eight
    // are allowed, and 21000000000.00000001 is one unit above MAX_MONEY. "Data" with a capital is
    // not the data key, so it is read as an address.
    const std::vector<Case> cases{
        {"[[], null]", -8, "Invalid parameter, output argument must be non-null"},
        {"[[], {}, -1]", -8, "Invalid parameter, locktime out of range"},
        {"[[], {}, 4294967296]", -8, "Invalid parameter, locktime out of range"},
        {"[[{\"txid\":\"ab\",\"vout\":0}], {}]", -8, "txid must be of length 64 (not 2, for 'ab')"},
        {"[[{\"txid\":\"" + std::string(64, 'z') + "\",\"vout\":0}], {}]", -8,
         "txid must be hexadecimal string (not '" + std::string(64, 'z') + "')"},
        {"[[{\"txid\":\"" + TXID + "\"}], {}]", -8, "Invalid parameter, missing vout key"},
        {"[[{\"txid\":\"" + TXID + "\",\"vout\":\"1\"}], {}]", -8, "Invalid parameter, missing vout key"},
        {"[[{\"txid\":\"" + TXID + "\",\"vout\":-1}], {}]", -8, "Invalid parameter, vout cannot be negative"},
        {"[[{\"txid\":\"" + TXID + "\",\"vout\":2147483648}], {}]", -1, "JSON integer out of range"},
        {"[[{\"txid\":\"" + TXID + "\",\"vout\":0,\"sequence\":4294967296}], {}]", -8,
         "Invalid parameter, sequence number is out of range"},
        {"[[{\"vout\":0}], {}]", -1, "JSON value is not a string as expected"},
        {"[[1], {}]", -1, "JSON value is not an object as expected"},
        {"[[], [1]]", -8, "Invalid parameter, key-value pair not an object as expected"},
        {"[[], [{}]]", -8, "Invalid parameter, key-value pair must contain exactly one key"},
        {"[[], [{\"data\":\"00\"},{\"data\":\"01\"}]]", -8, "Invalid parameter, duplicate key: data"},
        {"[[], [{\"data\":\"\"}]]", -8, "Data must be hexadecimal string (not '')"},
        {"[[], [{\"data\":\"abc\"}]]", -8, "Data must be hexadecimal string (not 'abc')"},
        {"[[], [{\"Data\":1}]]", -5, "Invalid Zelno address: Data"},
        {"[[], [{\"" + addr + "\":1},{\"" + addr + "\":2}]]", -8, "Invalid parameter, duplicated address: " + addr},
        {"[[], [{\"" + addr + "\":true}]]", -3, "Amount is not a number or string"},
        {"[[], [{\"" + addr + "\":0.000000001}]]", -3, "Invalid amount"},
        {"[[], [{\"" + addr + "\":-1}]]", -3, "Amount out of range"},
        {"[[], [{\"" + addr + "\":21000000000.00000001}]]", -3, "Amount out of range"},
        {"[" + in.substr(0, in.size() - 2) + ",\"sequence\":4294967295}], {}, 0, true]", -8,
         "Invalid parameter combination: Sequence number(s) contradict replaceable option"},
        {"[{}, {}]", -3, "Expected type array, got object"},
        {"[[], {}, \"1\"]", -3, "Expected type number, got string"},
        {"[[], 5]", -1, "JSON value is not an array as expected"},
    };
    for (const Case& c : cases) {
        // Compares code and full text, so rewording a message in the command breaks its row here.
        // The arguments are printed on failure because the rows share this one line.
        EXPECT_EQ(Error("createrawtransaction", c.params), std::make_pair(c.code, c.message)) << c.params;
    }
}

// A key pasted as an output's address is named, never repeated, in either form
// of the outputs; other refused addresses are quoted as before.
TEST_F(RawTransactionRpcTest, CreateNamesKeyTextsGivenAsAddresses)
{
    // A sample with an empty kind is an ordinary refused text and must be quoted back in full; one
    // with a kind must be described by words alone.
    for (const test::SampleText& s : test::SampleTexts()) {
        UniValue pair(UniValue::VOBJ);
        pair.pushKV(s.text, 1);
        UniValue list(UniValue::VARR);
        // Stores a copy of the object, so the same pair is tried both as the outputs object itself
        // and as the single entry of an outputs array.
        list.push_back(pair);
        const std::string expected =
            "Invalid Zelno address: " + (s.kind.empty() ? s.text : test::WithheldWords(s.kind, "an address"));
        for (const UniValue& outputs : {pair, list}) {
            UniValue params(UniValue::VARR);
            params.push_back(UniValue(UniValue::VARR));
            params.push_back(outputs);
            // Built from values and written out, not glued together as text, so a sample with
            // characters that need escaping in JSON still arrives unchanged.
            const auto error = Error("createrawtransaction", params.write());
            EXPECT_EQ(error, std::make_pair(-5, expected)) << s.label;
            if (!s.kind.empty()) {
                // The comparison above does not stop the test when it fails, so this check still
                // tells whether a wrong message gives away part of the text.
                EXPECT_FALSE(test::QuotesPartOf(error.second, s.text)) << s.label;
            }
        }
    }
}

TEST_F(RawTransactionRpcTest, CreateChoosesSequencesAndBuildsOutputs)
{
    const std::string in = "[{\"txid\":\"" + TXID + "\",\"vout\":1},{\"txid\":\"" + TXID + "\",\"vout\":2}]";
    struct Case {
        std::string extra;
        uint32_t sequence;
    };
    // The default sequence depends on the other arguments. With neither locktime nor replaceable
    // it is final, 0xFFFFFFFF. A locktime needs a non-final input to have effect, hence
    // 0xFFFFFFFE. Replaceable takes 0xFFFFFFFD, the highest value that signals replacement, and
    // wins over the locktime, as ", 1, true" shows.
    for (const Case& c : std::vector<Case>{{"", 0xFFFFFFFF}, {", 1", 0xFFFFFFFE}, {", 1, true", 0xFFFFFFFD},
                                           {", 0, true", 0xFFFFFFFD}, {", 0, false", 0xFFFFFFFF}}) {
        const CMutableTransaction tx = Decode(Call("createrawtransaction", "[" + in + ", {}" + c.extra + "]"));
        ASSERT_EQ(tx.vin.size(), 2u);
        EXPECT_EQ(tx.nVersion, 2);
        for (const CTxIn& txin : tx.vin) EXPECT_EQ(txin.nSequence, c.sequence) << c.extra;
    }
    // One signalling input satisfies replaceable; a string sequence is ignored.
    const std::string mixed = "[{\"txid\":\"" + TXID + "\",\"vout\":1,\"sequence\":4294967293},{\"txid\":\"" + TXID +
                              "\",\"vout\":2,\"sequence\":4294967295}]";
    // 4294967293 is 0xFFFFFFFD and signals; 4294967295 is 0xFFFFFFFF and does not. The second
    // input must keep the value it was given, not be lowered to match the first.
    EXPECT_EQ(Decode(Call("createrawtransaction", "[" + mixed + ", {}, 0, true]")).vin[1].nSequence, 0xFFFFFFFFu);
    const std::string str_seq = "[{\"txid\":\"" + TXID + "\",\"vout\":1,\"sequence\":\"5\"}]";
    // Were the string "5" used, the sequence would be 5. Instead the input gets the default for a
    // non-zero locktime, here 7.
    EXPECT_EQ(Decode(Call("createrawtransaction", "[" + str_seq + ", {}, 7]")).vin[0].nSequence, 0xFFFFFFFEu);

    // Data first, then the address, in key order; a number's digits are the data.
    const std::string mldsa = find_value(Call("decodescript", "[\"5220" + std::string(64, '7') + "\"]"), "address").get_str();
    // Null in place of the inputs means an empty list, confirmed by the last check of this test.
    // The third output pays the address that decodescript gave for a version 2 witness program, so
    // its script has to come back unchanged.
    const CMutableTransaction tx = Decode(Call(
        "createrawtransaction", "[null, [{\"data\":1234},{\"" + Address() + "\":\"9999999999.99999999\"},{\"" + mldsa +
                                    "\":21000000000}]]"));
    ASSERT_EQ(tx.vout.size(), 3u);
    // 6a is OP_RETURN and 02 pushes two bytes, 12 and 34. The JSON number 1234 is thus taken by
    // its written digits as hex, not converted to its value, which would be 04d2.
    EXPECT_EQ(HexStr(tx.vout[0].scriptPubKey), "6a021234");
    EXPECT_EQ(tx.vout[0].nValue, 0);
    // 9999999999.99999999 times 10^8, with all 18 digits kept. A double holds only 15 to 17
    // significant digits, so passing the amount through floating point would change it.
    EXPECT_EQ(tx.vout[1].nValue, 999999999999999999);
    EXPECT_EQ(HexStr(tx.vout[2].scriptPubKey), "5220" + std::string(64, '7'));
    // The upper limit itself is allowed; the rejection test above shows that one unit more is not.
    EXPECT_EQ(tx.vout[2].nValue, MAX_MONEY);
    EXPECT_TRUE(tx.vin.empty());
}

TEST_F(RawTransactionRpcTest, DecodeScriptAddsWrappings)
{
    const std::string key = HexStr(m_keys.Key().GetPubKey());
    const UniValue empty = Call("decodescript", "[\"\"]");
    EXPECT_EQ(find_value(empty, "type").get_str(), "nonstandard");
    EXPECT_EQ(find_value(find_value(empty, "segwit"), "hex").get_str(),
              "0020e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // 21 pushes the 33 bytes of a compressed key and ac is OP_CHECKSIG. A script that pays to one
    // key is wrapped as a witness key hash and not as a script hash, which is why the address
    // equals Address().
    const UniValue p2pk = Call("decodescript", "[\"21" + key + "ac\"]");
    EXPECT_EQ(find_value(find_value(p2pk, "segwit"), "type").get_str(), "witness_v0_keyhash");
    EXPECT_EQ(find_value(find_value(p2pk, "segwit"), "address").get_str(), Address());
    // a914...87 is already a pay-to-script-hash output. Wrapping it again would make no usable
    // address, so both wrappings must be absent.
    const UniValue p2sh = Call("decodescript", "[\"a914" + std::string(40, '1') + "87\"]");
    EXPECT_EQ(find_value(p2sh, "type").get_str(), "scripthash");
    EXPECT_TRUE(find_value(p2sh, "p2sh").isNull());
    EXPECT_TRUE(find_value(p2sh, "segwit").isNull());
    // 52 and 53 are OP_2 and OP_3, followed by a 32-byte push: witness versions 2 and 3. Being
    // witness programs already, they can be nested in P2SH but get no further "segwit" form.
    for (const std::string v : {"52", "53"}) {
        const UniValue pq = Call("decodescript", "[\"" + v + "20" + std::string(64, '7') + "\"]");
        EXPECT_EQ(find_value(pq, "type").get_str(), v == "52" ? "witness_v2_mldsa" : "witness_v3_slhdsa");
        EXPECT_TRUE(find_value(pq, "address").isStr());
        EXPECT_TRUE(find_value(pq, "p2sh").isStr());
        EXPECT_TRUE(find_value(pq, "segwit").isNull());
    }
    EXPECT_EQ(Error("decodescript", "[\"abc\"]"),
              std::make_pair(-8, std::string("argument must be hexadecimal string (not 'abc')")));
    EXPECT_EQ(Error("decoderawtransaction", "[\"0\"]"), std::make_pair(-22, std::string("TX decode failed")));
    // A transaction without inputs only reads as such without the witness form.
    CMutableTransaction outputs_only;
    // With no inputs and one output the bytes after the version are 00 01, the two counts. The
    // witness format puts its marker 00 and flag 01 in the same place, so the text can be read in
    // two ways.
    outputs_only.vout.emplace_back(5, CScript() << OP_1);
    const std::string no_inputs = EncodeHexTx(CTransaction(outputs_only));
    const UniValue plain = Call("decoderawtransaction", "[\"" + no_inputs + "\", false]");
    EXPECT_EQ(find_value(plain, "vin").size(), 0u);
    EXPECT_EQ(find_value(plain, "vout").size(), 1u);
    // Without the second argument the command has to settle on the plain reading by itself and
    // give the same answer as when told to.
    EXPECT_EQ(Call("decoderawtransaction", "[\"" + no_inputs + "\"]").write(), plain.write());
    EXPECT_TRUE(find_value(plain, "hex").isNull());
}

// Every shape that gets a "p2sh" reads the result's "type" again after adding it;
// the answer must not depend on where the object's members lived before that.
TEST_F(RawTransactionRpcTest, DecodeScriptWrappingsPerShape)
{
    const std::string key = HexStr(m_keys.Key().GetPubKey());
    // 04 and 64 further bytes, the shape of an uncompressed key: 65 bytes, hence the push opcode
    // 41 in the scripts below. Witness scripts do not accept such keys, so the rows that use it
    // expect no "segwit".
    const std::string full_key = "04" + std::string(128, '5');
    struct Case {
        std::string hex;
        std::vector<std::string> keys;
        std::string segwit_type; // empty: no "segwit"
    };
    // These lists are compared in order, so they fix where each member stands in the answer as
    // well as whether it is there.
    const std::vector<std::string> bare{"asm", "type", "p2sh"};
    const std::vector<std::string> bare_wrapped{"asm", "type", "p2sh", "segwit"};
    const std::vector<std::string> addressed{"asm", "address", "type", "p2sh"};
    const std::vector<std::string> addressed_wrapped{"asm", "address", "type", "p2sh", "segwit"};
    // The rows cover each way the wrappings can fall. A data output (6a...) gets "p2sh" alone; a
    // key or key-hash script is wrapped as a witness key hash; 51 and the multisig with two
    // compressed keys (5121...52ae, 1 of 2) become witness script hashes; a single uncompressed
    // key in the multisig takes that away. Scripts starting 0014 and 0020 are witness programs
    // already, and a914 gets nothing.
    const std::vector<Case> cases{
        {"51", bare_wrapped, "witness_v0_scripthash"},
        {"", bare_wrapped, "witness_v0_scripthash"},
        {"6a0401020304", bare, ""},
        {"21" + key + "ac", bare_wrapped, "witness_v0_keyhash"},
        {"41" + full_key + "ac", bare, ""},
        {"76a914" + std::string(40, '2') + "88ac", addressed_wrapped, "witness_v0_keyhash"},
        {"5121" + key + "21" + key + "52ae", bare_wrapped, "witness_v0_scripthash"},
        {"5121" + key + "41" + full_key + "52ae", bare, ""},
        {"0014" + std::string(40, '3'), addressed, ""},
        {"0020" + std::string(64, '4'), addressed, ""},
        {"a914" + std::string(40, '1') + "87", {"asm", "address", "type"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const UniValue r = Call("decodescript", "[\"" + c.hex + "\"]");
        EXPECT_EQ(r.getKeys(), c.keys);
        const std::vector<unsigned char> bytes = ParseHex(c.hex);
        const CScript script(bytes.begin(), bytes.end());
        if (r.exists("p2sh")) {
            // The P2SH address hashes the decoded script itself. The "p2sh-segwit" address further
            // down hashes the witness output script instead, so the two differ for the same input.
            EXPECT_EQ(find_value(r, "p2sh").get_str(), EncodeDestination(ScriptHash(script)));
        }
        if (c.segwit_type.empty()) continue;
        // Binding a reference is fine because it points into r, which lives to the end of this
        // pass of the loop.
        const UniValue& segwit = find_value(r, "segwit");
        EXPECT_EQ(find_value(segwit, "type").get_str(), c.segwit_type);
        const std::vector<unsigned char> wrapped = ParseHex(find_value(segwit, "hex").get_str());
        EXPECT_EQ(find_value(segwit, "p2sh-segwit").get_str(),
                  EncodeDestination(ScriptHash(CScript(wrapped.begin(), wrapped.end()))));
    }
}

TEST_F(RawTransactionRpcTest, PrevoutsRejectBadEntries)
{
    // Spends an output that is not in the chain or the mempool, so what the signing command knows
    // about it comes from the prevtxs argument alone.
    const std::string tx_hex = EncodeHexTx(CTransaction(test::MakeSpend({test::Spendable{COutPoint(uint256::ONE, 0), {}, {}}}, {})));
    const std::string spk = HexStr(GetScriptForDestination(WitnessV0KeyHash(m_keys.Key().GetPubKey())));
    // Passes an empty key list. The entries are checked before signing starts, so the errors
    // appear even when there is nothing to sign with.
    auto params = [&](const std::string& prevtxs) { return "[\"" + tx_hex + "\", [], " + prevtxs + "]"; };
    const std::string one = uint256::ONE.GetHex();
    struct Case {
        std::string prevtxs;
        int code;
        std::string message;
    };
    // A few rows depend on the order of checks. {"vout":0} lacks the txid as well, yet
    // scriptPubKey is the member named. Two entries for the same output with scripts 51 and 52
    // conflict, and the message shows them decoded, as 1 and 2. A witnessScript and a redeemScript
    // given together must belong to each other, which 51 and 52 do not.
    const std::vector<Case> cases{
        {"5", -3, "Expected type array, got number"},
        {"[\"x\"]", -22, "expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}"},
        {"[{\"vout\":0}]", -3, "Missing scriptPubKey"},
        {"[{\"txid\":\"" + one + "\",\"vout\":\"1\",\"scriptPubKey\":\"00\"}]", -3, "Expected type number for vout, got string"},
        {"[{\"txid\":\"" + one + "\",\"vout\":1.5,\"scriptPubKey\":\"00\"}]", -1, "JSON integer out of range"},
        {"[{\"txid\":\"" + one + "\",\"vout\":-1,\"scriptPubKey\":\"00\"}]", -22, "vout cannot be negative"},
        {"[{\"txid\":\"" + one + "\",\"vout\":0,\"scriptPubKey\":\"\"}]", -8, "scriptPubKey must be hexadecimal string (not '')"},
        {"[{\"txid\":\"" + one + "\",\"vout\":0,\"scriptPubKey\":\"00\",\"amount\":null}]", -3, "Amount is not a number or string"},
        {"[{\"txid\":\"" + one + "\",\"vout\":0,\"scriptPubKey\":\"00\",\"amount\":-1}]", -3, "Amount out of range"},
        {"[{\"txid\":\"" + one + "\",\"vout\":0,\"scriptPubKey\":\"51\"},{\"txid\":\"" + one +
             "\",\"vout\":0,\"scriptPubKey\":\"52\"}]",
         -22, "Previous output scriptPubKey mismatch:\n1\nvs:\n2"},
        {"[{\"txid\":\"" + one + "\",\"vout\":0,\"scriptPubKey\":\"0020" + std::string(64, '0') + "\"}]", -8,
         "Missing redeemScript/witnessScript"},
        {"[{\"txid\":\"" + one + "\",\"vout\":0,\"scriptPubKey\":\"0020" + std::string(64, '0') + "\",\"witnessScript\":\"51\"}]",
         -8, "redeemScript/witnessScript does not match scriptPubKey"},
        {"[{\"txid\":\"" + one + "\",\"vout\":0,\"scriptPubKey\":\"0020" + std::string(64, '0') +
             "\",\"witnessScript\":\"51\",\"redeemScript\":\"52\"}]",
         -8, "redeemScript does not correspond to witnessScript"},
        // Known script, unknown amount: a witness signature cannot be trusted.
        {"[{\"txid\":\"" + one + "\",\"vout\":0,\"scriptPubKey\":\"" + spk + "\"}]", 0, ""},
    };
    for (const Case& c : cases) {
        // Code 0 marks the last row, which is no error without a key. It is used after the loop
        // through cases.back(), so new rows have to go above it.
        if (c.code == 0) continue;
        EXPECT_EQ(Error("signrawtransactionwithkey", params(c.prevtxs)), std::make_pair(c.code, c.message)) << c.prevtxs;
    }
    // The key is needed here: the script pays to its hash, so a signature is made, and a version 0
    // witness signature commits to the amount that the entry leaves out.
    const auto missing = Error("signrawtransactionwithkey",
                               "[\"" + tx_hex + "\", [\"" + Wif() + "\"], " + cases.back().prevtxs + "]");
    EXPECT_EQ(missing.first, -3);
    // An unknown amount is represented by MAX_MONEY, which is the figure in the message. rfind
    // with position 0 can match only at the start, so this is a prefix test that leaves the rest
    // of the text open.
    EXPECT_EQ(missing.second.rfind("Missing amount for CTxOut(nValue=21000000000.00000000", 0), 0u) << missing.second;
    EXPECT_EQ(Error("signrawtransactionwithkey", "[\"" + tx_hex + "\", [\"notakey\"]]"),
              std::make_pair(-5, std::string("Invalid private key")));
    // Null skips the prevtxs argument. Sighash names are case-sensitive: "all" is refused where
    // "ALL" is accepted in the digest test below.
    EXPECT_EQ(Error("signrawtransactionwithkey", "[\"" + tx_hex + "\", [], null, \"all\"]"),
              std::make_pair(-1, std::string("all is not a valid sighash parameter.")));
    // Unknown input: returned unchanged with one error.
    const UniValue unsigned_result = Call("signrawtransactionwithkey", "[\"" + tx_hex + "\", []]");
    EXPECT_EQ(find_value(unsigned_result, "hex").get_str(), tx_hex);
    EXPECT_FALSE(find_value(unsigned_result, "complete").get_bool());
    EXPECT_EQ(find_value(find_value(unsigned_result, "errors")[0], "error").get_str(), "Input not found or already spent");
}

TEST_F(RawTransactionRpcTest, CreateSignTestSendAndFindAgain)
{
    // 101 blocks bury the oldest coinbase, coins.front(), deep enough to be spent, while
    // coins.back() is the coinbase of the tip, with one confirmation.
    const std::vector<test::Spendable> coins = Mine(101, test::SpendKind::P2WPKH);
    const test::Spendable& coin = coins.front();
    const std::string in =
        "[{\"txid\":\"" + coin.outpoint.hash.GetHex() + "\",\"vout\":" + std::to_string(coin.outpoint.n) + "}]";
    // Leaves 1000000 units for the fee, which is the 0.01000000 that testmempoolaccept reports
    // below.
    const UniValue unsigned_hex =
        Call("createrawtransaction", "[" + in + ", [{\"" + Address() + "\":" + ValueFromAmount(coin.txout.nValue - 1000000).write() + "}]]");
    // No prevtxs are given: the coin is in the chain state, so the command finds its script and
    // amount through m_node.
    const UniValue signed_result =
        Call("signrawtransactionwithkey", "[" + unsigned_hex.write() + ", [\"" + Wif() + "\"]]");
    ASSERT_TRUE(find_value(signed_result, "complete").get_bool()) << signed_result.write();
    EXPECT_TRUE(find_value(signed_result, "errors").isNull());
    const UniValue hex = find_value(signed_result, "hex");
    const CMutableTransaction mtx = Decode(hex);

    const UniValue tested = Call("testmempoolaccept", "[[" + hex.write() + "]]");
    ASSERT_EQ(tested.size(), 1u);
    EXPECT_TRUE(find_value(tested[0], "allowed").get_bool()) << tested.write();
    EXPECT_EQ(find_value(find_value(tested[0], "fees"), "base").getValStr(), "0.01000000");
    // Half the hex length is the full size in bytes. Virtual size counts a witness byte as a
    // quarter, so for this witness spend it must be smaller.
    EXPECT_LT(find_value(tested[0], "vsize").get_int(), int(hex.get_str().size() / 2));
    // A cap below the fee: refused by the test and by the broadcast.
    const UniValue capped = Call("testmempoolaccept", "[[" + hex.write() + "], 0.00001]");
    // The cap is a rate per 1000 virtual bytes: 0.00001 is 1000 units, or one unit per virtual
    // byte. The fee of 1000000 units would fit only a transaction of a million virtual bytes. This
    // has to run before the real send, as a pooled transaction would be refused for another
    // reason.
    EXPECT_EQ(find_value(capped[0], "reject-reason").get_str(), "max-fee-exceeded");
    EXPECT_EQ(Error("sendrawtransaction", "[" + hex.write() + ", 0.00001]"),
              std::make_pair(-25, std::string("Fee exceeds maximum configured by user (e.g. -maxtxfee, maxfeerate)")));
    EXPECT_EQ(Error("testmempoolaccept", "[[]]").first, -8);

    const std::string txid = CTransaction(mtx).GetHash().GetHex();
    EXPECT_EQ(Call("sendrawtransaction", "[" + hex.write() + "]").get_str(), txid);
    EXPECT_TRUE(m_mempool->exists(CTransaction(mtx).GetHash()));
    EXPECT_EQ(Call("sendrawtransaction", "[" + hex.write() + "]").get_str(), txid); // already pooled
    EXPECT_EQ(Call("getrawtransaction", "[\"" + txid + "\"]").get_str(), hex.get_str());
    const UniValue verbose = Call("getrawtransaction", "[\"" + txid + "\", 1]");
    EXPECT_EQ(find_value(verbose, "txid").get_str(), txid);
    EXPECT_TRUE(find_value(verbose, "blockhash").isNull());

    // A half-finished copy combines with itself into the same transaction.
    EXPECT_EQ(Call("combinerawtransaction", "[[" + hex.write() + "," + unsigned_hex.write() + "]]").get_str(), hex.get_str());
    EXPECT_EQ(Error("combinerawtransaction", "[[]]"), std::make_pair(-22, std::string("Missing transactions")));

    // A confirmed coinbase: found in its block, -27 when sent again.
    const std::string cb = coins.back().outpoint.hash.GetHex();
    const std::string tip = Tip()->GetBlockHash().GetHex();
    // Naming the block lets the command find a confirmed transaction without a transaction index.
    // The same id without a block hash fails below, although it is confirmed.
    const UniValue in_block = Call("getrawtransaction", "[\"" + cb + "\", true, \"" + tip + "\"]");
    EXPECT_TRUE(find_value(in_block, "in_active_chain").get_bool());
    EXPECT_EQ(find_value(in_block, "confirmations").get_int(), 1);
    EXPECT_EQ(Error("sendrawtransaction", "[\"" + find_value(in_block, "hex").get_str() + "\"]").first, -27);
    EXPECT_EQ(Error("getrawtransaction", "[\"" + cb + "\"]"),
              std::make_pair(-5, std::string("No such mempool transaction. Use -txindex or provide a block hash to enable "
                                             "blockchain transaction queries. Use gettransaction for wallet transactions.")));
    // A block hash limits the search to that block: this transaction is in the mempool, yet is not
    // found.
    EXPECT_EQ(Error("getrawtransaction", "[\"" + txid + "\", false, \"" + tip + "\"]"),
              std::make_pair(-5, std::string("No such transaction found in the provided block. Use gettransaction for wallet transactions.")));
    // The genesis block has a single transaction, so its merkle root is that transaction's id. The
    // refusal of it comes before the second argument is read, otherwise "x" would give -1 as
    // "true" does on the next check.
    EXPECT_EQ(Error("getrawtransaction", "[\"" + Params().GenesisBlock().hashMerkleRoot.GetHex() + "\", \"x\"]").first, -5);
    EXPECT_EQ(Error("getrawtransaction", "[\"" + txid + "\", \"true\"]"),
              std::make_pair(-1, std::string("JSON value is not a boolean as expected")));
}

TEST_F(RawTransactionRpcTest, HalfSignedMultisigCopiesCombineIntoAnAcceptedTransaction)
{
    const std::vector<test::Spendable> coins = Mine(101, test::SpendKind::P2WPKH);
    CKey second;
    // True asks for a compressed key, which a witness script needs.
    second.MakeNewKey(true);
    const CScript multisig = GetScriptForMultisig(2, {m_keys.Key().GetPubKey(), second.GetPubKey()});
    const CScript p2wsh = GetScriptForDestination(WitnessV0ScriptHash(multisig));
    const std::string wsh_address = EncodeDestination(WitnessV0ScriptHash(multisig));

    // The parent pays the multisig and stays in the mempool.
    const test::Spendable& coin = coins.front();
    const CAmount value = coin.txout.nValue - 1000000;
    const UniValue parent_hex = Call(
        "createrawtransaction", "[[{\"txid\":\"" + coin.outpoint.hash.GetHex() + "\",\"vout\":0}], [{\"" + wsh_address +
                                    "\":" + ValueFromAmount(value).write() + "}]]");
    // Copies the member out. find_value returns a reference into the result of Call, which is gone
    // at the end of this statement, so keeping a reference would leave it dangling.
    const UniValue parent = find_value(Call("signrawtransactionwithkey", "[" + parent_hex.write() + ", [\"" + Wif() + "\"]]"), "hex");
    const std::string parent_txid = Call("sendrawtransaction", "[" + parent.write() + "]").get_str();

    const UniValue child_hex = Call(
        "createrawtransaction", "[[{\"txid\":\"" + parent_txid + "\",\"vout\":0}], [{\"" + Address() + "\":" +
                                    ValueFromAmount(value - 1000000).write() + "}]]");
    // The output holds only the hash of the multisig script, so the signer has to be given the
    // script itself. The amount is needed too, because the witness signature commits to it.
    const std::string prevtxs = "[{\"txid\":\"" + parent_txid + "\",\"vout\":0,\"scriptPubKey\":\"" + HexStr(p2wsh) +
                                "\",\"witnessScript\":\"" + HexStr(multisig) + "\",\"amount\":" +
                                ValueFromAmount(value).write() + "}]";
    // Both signers start from the same unsigned child, not one from the other's result, so each
    // copy holds one of the two signatures required and neither is complete.
    const UniValue first = Call("signrawtransactionwithkey", "[" + child_hex.write() + ", [\"" + Wif() + "\"], " + prevtxs + "]");
    const UniValue other = Call("signrawtransactionwithkey",
                                "[" + child_hex.write() + ", [\"" + EncodeSecret(second) + "\"], " + prevtxs + "]");
    EXPECT_FALSE(find_value(first, "complete").get_bool());
    EXPECT_FALSE(find_value(other, "complete").get_bool());
    ASSERT_EQ(find_value(first, "errors").size(), 1u);
    // The error still carries the partly filled witness, evidence that the one signature was kept
    // for combining.
    EXPECT_GT(find_value(find_value(first, "errors")[0], "witness").size(), 0u);

    const UniValue combined = Call("combinerawtransaction",
                                   "[[" + find_value(first, "hex").write() + "," + find_value(other, "hex").write() + "]]");
    const UniValue tested = Call("testmempoolaccept", "[[" + combined.write() + "]]");
    EXPECT_TRUE(find_value(tested[0], "allowed").get_bool()) << tested.write();
    // Signing the combined copy again finds nothing to add and calls it complete.
    EXPECT_TRUE(find_value(Call("signrawtransactionwithkey", "[" + combined.write() + ", [], " + prevtxs + "]"), "complete").get_bool());

    // SINGLE leaves an input without a matching output unsigned.
    CMutableTransaction two_in = Decode(child_hex);
    // Now there are two inputs and one output. Input 0 has output 0 to commit to under SINGLE;
    // input 1 would need an output 1.
    two_in.vin.push_back(CTxIn(COutPoint(coins[1].outpoint)));
    const UniValue single = Call("signrawtransactionwithkey", "[\"" + EncodeHexTx(CTransaction(two_in)) + "\", [\"" + Wif() +
                                                                  "\", \"" + EncodeSecret(second) + "\"], " + prevtxs + ", \"SINGLE\"]");
    ASSERT_EQ(find_value(single, "errors").size(), 1u) << single.write();
    // "vout" is the index of the output being spent, not the position of the input. It is the txid
    // that shows the error belongs to the second input.
    EXPECT_EQ(find_value(find_value(single, "errors")[0], "vout").get_int(), 0);
    EXPECT_EQ(find_value(find_value(single, "errors")[0], "txid").get_str(), coins[1].outpoint.hash.GetHex());

    // Package limits and a package-wide refusal.

    std::string many;
    // 26 copies, one above the limit. They are all the same transaction, but the count is checked
    // first, so that is the error reported.
    for (int i = 0; i < 26; ++i) many += (i ? "," : "") + combined.write();
    EXPECT_EQ(Error("testmempoolaccept", "[[" + many + "]]"),
              std::make_pair(-8, std::string("Array must contain between 1 and 25 transactions.")));
    const UniValue dup = Call("testmempoolaccept", "[[" + combined.write() + "," + combined.write() + "]]");
    ASSERT_EQ(dup.size(), 2u);
    // A package refused as a whole gives no verdict on its members: every entry has
    // "package-error" and lacks "allowed", which is different from allowed being false.
    for (const UniValue& r : dup.getValues()) {
        EXPECT_TRUE(find_value(r, "package-error").isStr()) << dup.write();
        EXPECT_TRUE(find_value(r, "allowed").isNull());
    }
}

TEST_F(RawTransactionRpcTest, PostQuantumInputStaysCompleteThroughSignAndCombine)
{
    const std::vector<test::Spendable> coins = Mine(101, test::SpendKind::MLDSA65);
    CMutableTransaction tx = test::MakeSpend({coins.front()}, {CTxOut(coins.front().txout.nValue - 1000000,
                                                                      GetScriptForDestination(WitnessV0KeyHash(m_keys.Key().GetPubKey())))});
    // Signed by the fixture's own keys, outside the commands. The private key passed to the
    // signing command below cannot produce this witness, so "complete" depends on the existing one
    // being verified and kept.
    m_keys.Sign(tx, {coins.front()});
    const std::string hex = EncodeHexTx(CTransaction(tx));
    const UniValue signed_result = Call("signrawtransactionwithkey", "[\"" + hex + "\", [\"" + Wif() + "\"]]");
    EXPECT_TRUE(find_value(signed_result, "complete").get_bool()) << signed_result.write();
    EXPECT_EQ(find_value(signed_result, "hex").get_str(), hex);
    EXPECT_EQ(Call("combinerawtransaction", "[[\"" + hex + "\"]]").get_str(), hex);

    // An unsigned copy of the same input is still reported.
    CMutableTransaction bare = tx;
    bare.vin[0].scriptWitness.SetNull();
    const UniValue bare_result = Call("signrawtransactionwithkey", "[\"" + EncodeHexTx(CTransaction(bare)) + "\", [\"" + Wif() + "\"]]");
    // The key supplied does not fit the ML-DSA output, so with the witness gone the input stays
    // unsigned and has to be reported.
    EXPECT_FALSE(find_value(bare_result, "complete").get_bool());
    // Combining the unsigned copy first keeps the signed copy's witness.
    EXPECT_EQ(Call("combinerawtransaction", "[[\"" + EncodeHexTx(CTransaction(bare)) + "\",\"" + hex + "\"]]").get_str(), hex);
}

TEST_F(RawTransactionRpcTest, SignaturesMatchAnIndependentDigestUnderEverySighashType)
{
    const CPubKey pub = m_keys.Key().GetPubKey();
    CKey other;
    other.MakeNewKey(true);
    const CScript p2pkh = GetScriptForDestination(PKHash(pub));
    const CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(pub));
    // 1-of-2 multisig: our key alone completes it.
    const CScript multisig = GetScriptForMultisig(1, {pub, other.GetPubKey()});
    struct Input {
        CScript spk;
        CAmount amount;
        bool witness;
        CScript code;           // what the digest commits to
        CScript redeem;         // for P2SH
        CScript witness_script; // for P2WSH
    };
    // The fourth column is what a signature commits to, not always the script being spent: for a
    // witness key hash that is the matching P2PKH script, also when nested in P2SH. The amounts
    // all differ, so taking one input's amount for another's changes the digest.
    const std::vector<Input> inputs{
        {p2pkh, 5 * COIN, false, p2pkh, {}, {}},
        {p2wpkh, 7 * COIN, true, p2pkh, {}, {}},
        {GetScriptForDestination(ScriptHash(p2wpkh)), 9 * COIN, true, p2pkh, p2wpkh, {}},
        {GetScriptForDestination(ScriptHash(multisig)), 11 * COIN, false, multisig, multisig, {}},
        {GetScriptForDestination(WitnessV0ScriptHash(multisig)), 13 * COIN, true, multisig, {}, multisig},
    };
    CMutableTransaction tx;
    tx.nVersion = 2;
    tx.nLockTime = 17;
    UniValue prevtxs(UniValue::VARR);
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Keeps the id at 64 digits: 63 zeros and one digit, so i = 0 gives an id ending in 1.
        // This holds for at most nine inputs, since i + 1 must stay a single digit.
        const uint256 prev = uint256S(std::string(63, '0') + std::to_string(i + 1));
        tx.vin.emplace_back(COutPoint(prev, uint32_t(i)), CScript(), 0xFFFFFFF0 + i);
        // One output per input, so SINGLE has a matching output at every index; without one, the
        // input would stay unsigned as in the multisig test above.
        tx.vout.emplace_back(COIN + i, p2wpkh);
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("txid", prev.GetHex());
        entry.pushKV("vout", uint64_t(i));
        entry.pushKV("scriptPubKey", HexStr(inputs[i].spk));
        // Scripts are passed only where the input has them, so the entry carries no empty
        // "redeemScript" or "witnessScript".
        if (!inputs[i].redeem.empty()) entry.pushKV("redeemScript", HexStr(inputs[i].redeem));
        if (!inputs[i].witness_script.empty()) entry.pushKV("witnessScript", HexStr(inputs[i].witness_script));
        entry.pushKV("amount", ValueFromAmount(inputs[i].amount));
        prevtxs.push_back(entry);
    }
    const std::string unsigned_hex = EncodeHexTx(CTransaction(tx));

    std::vector<std::string> lines;
    // The number is the byte that ends a signature. ANYONECANPAY adds 128 to the base type, so
    // SINGLE|ANYONECANPAY is 3 + 128 = 131.
    const std::vector<std::pair<std::string, int>> types{{"ALL", 1}, {"NONE", 2}, {"SINGLE", 3}, {"ALL|ANYONECANPAY", 129},
                                                         {"NONE|ANYONECANPAY", 130}, {"SINGLE|ANYONECANPAY", 131}};
    for (const auto& [name, ht] : types) {
        UniValue params(UniValue::VARR);
        params.push_back(unsigned_hex);
        UniValue keys(UniValue::VARR);
        keys.push_back(Wif());
        params.push_back(keys);
        params.push_back(prevtxs);
        params.push_back(name);
        const UniValue result = CallV("signrawtransactionwithkey", params);
        ASSERT_TRUE(find_value(result, "complete").get_bool()) << name << result.write();
        const CMutableTransaction signed_tx = Decode(find_value(result, "hex"));
        for (size_t i = 0; i < inputs.size(); ++i) {
            // The signature is the first push of a key-hash spend and the second
            // (after the multisig dummy) of a multisig one.
            const bool ms = inputs[i].code == multisig;
            std::vector<unsigned char> sig;
            if (inputs[i].witness) {
                const auto& stack = signed_tx.vin[i].scriptWitness.stack;
                // A key-hash spend leaves signature and public key, two items. The 1-of-2 multisig
                // leaves an empty dummy, one signature and the script, three items.
                ASSERT_EQ(stack.size(), ms ? 3u : 2u) << i;
                sig = stack[ms ? 1 : 0];
            } else {
                const CScript& ss = signed_tx.vin[i].scriptSig;
                CScript::const_iterator pc = ss.begin();
                opcodetype op;
                // GetOp moves pc forward, so this step consumes the dummy and the next call reads
                // the signature. Skipping it would leave sig empty.
                if (ms) { ASSERT_TRUE(ss.GetOp(pc, op, sig) && op == OP_0) << i; }
                ASSERT_TRUE(ss.GetOp(pc, op, sig)) << i;
            }
            ASSERT_FALSE(sig.empty());
            EXPECT_EQ(sig.back(), ht) << name;
            // The script receives the type as a field of its own, so the type byte is taken off
            // and the bare signature is sent.
            sig.pop_back();
            // Eight fields separated by spaces: unsigned transaction, input index, committed
            // script, amount, type, digest scheme, public key, signature. The Python script reads
            // them in this order, so both sides must change together.
            lines.push_back(unsigned_hex + " " + std::to_string(i) + " " + HexStr(inputs[i].code) + " " +
                            std::to_string(inputs[i].amount) + " " + std::to_string(ht) + " " +
                            (inputs[i].witness ? "v0" : "legacy") + " " + HexStr(pub) + " " + HexStr(sig));
        }
    }
    // All lines go to one run of the script, 6 types times 5 inputs, or 30 lines, with one verdict
    // expected for each.
    const std::vector<std::string> verdicts =
        test::RunPython(test::ReadFileToString(test::SourceDir() / "src/test/rpc/data/sighash_oracle.py"), lines);
    // Stops the test on a different count, because the loop below indexes verdicts by the position
    // of the line.
    ASSERT_EQ(verdicts.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(verdicts[i], "ok") << lines[i];
}

TEST_F(RawTransactionRpcTest, LookupInANamedBlockOffTheActiveChain)
{
    Mine(3);
    // Builds a second block on top of block 1, a rival to the active block at height 2. With the
    // active chain one block longer, storing it must not move the tip, which the checks below make
    // sure of before the lookups start.
    const CBlock side = BlockOn(At(1), /*extra=*/1);
    CBlockIndex* side_index = Store(side);
    ASSERT_NE(side_index, nullptr);
    ASSERT_NE(Tip(), side_index);
    const std::string cb = side.vTransactions[0]->GetHash().GetHex();
    const std::string bh = "\"" + side.GetHash().GetHex() + "\"";
    // The transaction is found because its block is named, though the block is off the active
    // chain. The sign of that is 0 confirmations and no "time", not an error. The number 2 counts
    // as verbose, just as 0 below asks for plain hex.
    const UniValue off = Call("getrawtransaction", "[\"" + cb + "\", 2, " + bh + "]");
    EXPECT_FALSE(find_value(off, "in_active_chain").get_bool());
    EXPECT_EQ(find_value(off, "confirmations").get_int(), 0);
    EXPECT_TRUE(find_value(off, "time").isNull());
    EXPECT_EQ(off.getKeys().front(), "in_active_chain");
    EXPECT_TRUE(Call("getrawtransaction", "[\"" + cb + "\", 0, " + bh + "]").isStr());
    EXPECT_EQ(Error("getrawtransaction", "[\"" + cb + "\", 1.5, " + bh + "]"),
              std::make_pair(-1, std::string("JSON integer out of range")));
    EXPECT_EQ(Error("getrawtransaction", "[\"" + cb + "\", true, \"" + uint256::ONE.GetHex() + "\"]"),
              std::make_pair(-5, std::string("Block hash not found")));

    // In the active chain, two below the tip.
    const CBlockIndex* second = At(2);
    CBlock block;
    // The index entry holds no transactions, so the block is read from disk to learn the id of its
    // coinbase.
    ASSERT_TRUE(node::ReadBlockFromDisk(block, second, ConsensusParams()));
    const UniValue on = Call("getrawtransaction", "[\"" + block.vTransactions[0]->GetHash().GetHex() + "\", true, \"" +
                                                      second->GetBlockHash().GetHex() + "\"]");
    EXPECT_TRUE(find_value(on, "in_active_chain").get_bool());
    // Block 2 counts itself and block 3 above it: 3 - 2 + 1 = 2.
    EXPECT_EQ(find_value(on, "confirmations").get_int(), 2);
    EXPECT_EQ(find_value(on, "time").get_int64(), second->GetBlockTime());
    EXPECT_EQ(find_value(on, "blocktime").get_int64(), second->GetBlockTime());
    EXPECT_TRUE(find_value(find_value(on, "vin")[0], "coinbase").isStr());
}

} // namespace
