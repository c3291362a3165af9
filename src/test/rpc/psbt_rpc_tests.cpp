/*
 * Runs the PSBT and inclusion proof commands against the chain state and mempool of the validation
 * fixture. CallJson lends both to a node context for the length of one request, and Call, Error
 * and Create are built on it. PSBTs travel as base64 text, as they do for a user, and are decoded
 * between requests when a test wants to inspect or edit their records. The expected values come
 * from fixed text, from the node's own library functions or from a separate Python reader of the
 * format, so a mistake in one reader shows up against the other.
 */
#include <rpc/psbt_rpc.h>

#include <chain.h>
#include <core_io.h>
#include <hdkeypath.h>
#include <key_io.h>
#include <node/cs_main.h>
#include <node/context.h>
#include <policy/policy.h>
#include <psbt.h>
#include <script/verify_script.h>
#include <rpc/rawtransaction_util.h>
#include <rpc/server.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <streams.h>
#include <util/strencodings.h>
#include <validation.h>
#include <version.h>

#include <test/lib/python_oracle.h>
#include <test/lib_node/validation_fixture.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace {

// The chainstate manager and the mempool are either in the base fixture, where mining and direct
// validation use them, or in m_node, where the commands look for them, never in both. Test bodies
// can therefore use the base helpers between requests, but nothing may use them from the base
// while a request runs.
class PsbtRpcTest : public test::ValidationTest
{
protected:
    void SetUp() override
    {
        ValidationTest::SetUp();
        test::EndWarmup();
        RegisterPSBTRPCCommands(m_table);
    }

    UniValue CallJson(const std::string& method, const UniValue& params)
    {
        JSONRPCRequest req;
        req.method = method;
        req.params = params;
        // The node context owns the manager and the mempool for the call only.
        m_node.chainman = std::move(m_chainman);
        m_node.mempool = std::move(m_mempool);
        req.context = &m_node;
        // The destructor hands both objects back even when execute throws. Without it the first
        // expected error would leave them in m_node, and the next mining helper or request would
        // find the base members empty.
        struct Back {
            PsbtRpcTest& t;
            ~Back()
            {
                t.m_chainman = std::move(t.m_node.chainman);
                t.m_mempool = std::move(t.m_node.mempool);
            }
        } back{*this};
        // The result is complete before back is destroyed, so the command has both objects for its
        // whole run.
        return m_table.execute(req);
    }
    UniValue Call(const std::string& method, const std::string& params) { return CallJson(method, test::Json(params)); }
    /** {code, message} of the error the call throws. */
    std::pair<int, std::string> Error(const std::string& method, const std::string& params)
    {
        // By the time the error is examined, Call has been unwound and the fixture has its objects
        // back.
        const UniValue e = test::ThrownError([&] { Call(method, params); });
        if (!e.isObject()) return {0, ""};
        return {find_value(e, "code").get_int(), find_value(e, "message").get_str()};
    }

    // Uses the serializer directly instead of a command, so that a test can hand over records it
    // has edited by hand.
    static std::string Encode(const PartiallySignedTransaction& psbt)
    {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        psbt.Serialize(ss);
        return EncodeBase64(MakeUCharSpan(ss));
    }
    // Text that does not decode is recorded as a failure, but the PSBT is returned all the same.
    // Callers that index into inputs or outputs therefore depend on getting valid text.
    static PartiallySignedTransaction Decode(const std::string& text)
    {
        PartiallySignedTransaction psbt;
        std::string error;
        EXPECT_TRUE(DecodeBase64PSBT(psbt, text, error)) << error;
        return psbt;
    }
    // Adds quotes without escaping, which is enough for base64 and hex. Text with a quote or a
    // backslash in it would break the JSON around it.
    static std::string Q(const std::string& s) { return "\"" + s + "\""; }
    // Pays the fixture's key, so a descriptor for that key matches the outputs of PSBTs made with
    // Create as well as the inputs.
    std::string Address() const { return EncodeDestination(WitnessV0KeyHash(m_keys.Key().GetPubKey())); }
    /** A one-input one-output PSBT spending txid:n. */
    std::string Create(const uint256& txid, uint32_t n, CAmount value, uint32_t locktime = 0)
    {
        // The value goes through ValueFromAmount, so 1000 is written as 0.00001000. The input need
        // not exist: several tests spend from uint256::ONE, which names no transaction on the
        // chain.
        return Call("createpsbt", strprintf(R"([[{"txid":"%s","vout":%u}],[{"%s":%s}],%u])", txid.GetHex(), n,
                                            Address(), ValueFromAmount(value).getValStr(), locktime))
            .get_str();
    }

    CRPCTable m_table;
    node::NodeContext m_node;
};

TEST_F(PsbtRpcTest, CreateEqualsConvertAndConvertRefusesSignatures)
{
    const std::string inputs = strprintf(R"([{"txid":"%s","vout":1}])", uint256::ONE.GetHex());
    const std::string outputs = strprintf(R"([{"%s":"0.5"},{"data":"00010203"}])", Address());
    const std::string created = Call("createpsbt", "[" + inputs + "," + outputs + ",7,true]").get_str();
    // Builds the same transaction without the command. Sent through converttopsbt as hex it must
    // give exactly the text createpsbt gave.
    const CMutableTransaction raw = ConstructTransaction(test::Json(inputs), test::Json(outputs), UniValue(7), true);
    const std::string hex = EncodeHexTx(CTransaction(raw));
    EXPECT_EQ(Call("converttopsbt", "[" + Q(hex) + "]").get_str(), created);
    // Deterministic, and null replaceable is false.
    EXPECT_EQ(Call("createpsbt", "[" + inputs + "," + outputs + ",7,true]").get_str(), created);
    EXPECT_NE(Call("createpsbt", "[" + inputs + "," + outputs + ",7,null]").get_str(), created);

    const PartiallySignedTransaction psbt = Decode(created);
    ASSERT_EQ(psbt.inputs.size(), 1u);
    ASSERT_EQ(psbt.outputs.size(), 2u);
    // Creating a PSBT fills in the transaction only; what is known about the spent outputs comes
    // later.
    EXPECT_TRUE(psbt.inputs[0].IsNull());
    // This sequence number is the trace that replaceable=true leaves in the transaction, and the
    // reason the text differs from the one made with null.
    EXPECT_EQ(psbt.tx->vin[0].nSequence, 0xfffffffdu);

    CMutableTransaction signed_tx = raw;
    // A one-opcode script is enough for the input to count as signed. With the second argument
    // true the script is dropped instead of refused, so the result equals the PSBT of the unsigned
    // transaction.
    signed_tx.vin[0].scriptSig = CScript() << OP_1;
    const std::string signed_hex = EncodeHexTx(CTransaction(signed_tx));
    EXPECT_EQ(Error("converttopsbt", "[" + Q(signed_hex) + "]"),
              std::make_pair(-22, std::string("Inputs must not have scriptSigs and scriptWitnesses")));
    EXPECT_EQ(Call("converttopsbt", "[" + Q(signed_hex) + ",true]").get_str(), created);
    // Text of odd length, text that is not hex and hex too short for a transaction share one
    // message.
    for (const char* bad : {"", "0", "zz", "00"}) {
        EXPECT_EQ(Error("converttopsbt", strprintf(R"(["%s"])", bad)), std::make_pair(-22, std::string("TX decode failed")));
    }
    // A locktime given as text is refused for its type with -3, while null outputs get as far as a
    // check with its own message and -8.
    EXPECT_EQ(Error("createpsbt", "[[], {}, \"1\"]").first, -3);
    EXPECT_EQ(Error("createpsbt", "[[], null]"),
              std::make_pair(-8, std::string("Invalid parameter, output argument must be non-null")));
}

TEST_F(PsbtRpcTest, DecodeShowsEveryRecordAndSuppressesTheFee)
{
    PartiallySignedTransaction psbt = Decode(Create(uint256::ONE, 0, 1000));
    EXPECT_EQ(Error("decodepsbt", "[\"@@\"]"), std::make_pair(-22, std::string("TX decode failed invalid base64")));
    EXPECT_EQ(Error("decodepsbt", "[null]").first, -3);

    UniValue d = Call("decodepsbt", "[" + Q(Encode(psbt)) + "]");
    EXPECT_TRUE(find_value(d, "fee").isNull()); // no previous output known
    EXPECT_TRUE(find_value(d, "unknown").isObject());
    EXPECT_EQ(find_value(d, "tx").get_obj()["vin"].size(), 1u);

    const CPubKey pubkey = m_keys.Key().GetPubKey();
    KeyOriginInfo origin;
    const unsigned char fp[4] = {0x01, 0x02, 0x03, 0x04};
    std::copy(fp, fp + 4, origin.fingerprint);
    // The top bit marks a hardened step, so these two numbers are shown as m/84'/1.
    origin.path = {0x80000000u | 84, 1};
    PSBTInput& in = psbt.inputs[0];
    // 3000 in and 1000 out leave a fee of 2000, written as 0.00002000.
    in.witness_utxo = CTxOut(3000, GetScriptForDestination(WitnessV0KeyHash(pubkey)));
    in.zlp32_derivs[pubkey] = origin;
    // Only the low byte is named: 0x101 & 0xff is 1, which is shown as ALL.
    in.sighash = 0x101;
    // The map is keyed by the key's hash, but the answer lists the signature under the full public
    // key. Two bytes are no real signature; decoding only shows them and verifies nothing.
    in.partial_signatures[pubkey.GetID()] = {pubkey, {0x30, 0x01}};
    // A record whose type byte 0x0f has no meaning to the decoder is kept as it is and shown in
    // hex, here as 0faa with the value bb.
    in.unknown[{0x0f, 0xaa}] = {0xbb};
    // An origin without steps is shown as the root alone, "m".
    psbt.outputs[0].zlp32_derivs[pubkey] = KeyOriginInfo{};
    psbt.unknown[{0x70}] = {0x01};
    d = Call("decodepsbt", "[" + Q(Encode(psbt)) + "]");
    EXPECT_EQ(find_value(d, "fee").getValStr(), "0.00002000");
    EXPECT_EQ(find_value(d, "unknown").write(), R"({"70":"01"})");
    const UniValue& din = find_value(d, "inputs")[0];
    // The exact list also shows that a record the input does not have gets no key at all, rather
    // than a null one.
    EXPECT_EQ(din.getKeys(), (std::vector<std::string>{"witness_utxo", "partial_signatures", "sighash", "zlp32_derivs", "unknown"}));
    EXPECT_EQ(din["sighash"].get_str(), "ALL");
    EXPECT_EQ(din["zlp32_derivs"][0]["master_fingerprint"].get_str(), "01020304");
    EXPECT_EQ(din["zlp32_derivs"][0]["path"].get_str(), "m/84'/1");
    EXPECT_EQ(din["zlp32_derivs"][0]["pubkey"].get_str(), HexStr(pubkey));
    EXPECT_EQ(din["partial_signatures"][HexStr(pubkey)].get_str(), "3001");
    EXPECT_EQ(din["unknown"]["0faa"].get_str(), "bb");
    EXPECT_EQ(din["witness_utxo"]["scriptPubKey"]["address"].get_str(), Address());
    EXPECT_EQ(find_value(d, "outputs")[0]["zlp32_derivs"][0]["path"].get_str(), "m");

    // Values outside the money range only take the fee away.
    for (const CAmount bad : {CAmount{-2}, MAX_MONEY + 1}) {
        psbt.inputs[0].witness_utxo.nValue = bad;
        d = Call("decodepsbt", "[" + Q(Encode(psbt)) + "]");
        EXPECT_TRUE(find_value(d, "fee").isNull()) << bad;
        EXPECT_EQ(find_value(d, "inputs")[0]["witness_utxo"]["amount"].get_real() < 0, bad < 0);
    }

    // A previous transaction whose outputs the outpoint's index lies beyond.
    CMutableTransaction prev;
    prev.vin.emplace_back(COutPoint(uint256::ONE, 9)); // no inputs would read as the witness marker
    prev.vout.emplace_back(5000, CScript() << OP_1);
    const CTransactionRef prev_ref = MakeTransactionRef(prev);
    // The hash is right and only the index is wrong: prev has a single output, index 0, while the
    // input names index 3. The transaction must still be shown, and the fee left out instead of
    // read from beyond the outputs.
    PartiallySignedTransaction beyond = Decode(Create(prev_ref->GetHash(), 3, 1000));
    beyond.inputs[0].non_witness_utxo = prev_ref;
    d = Call("decodepsbt", "[" + Q(Encode(beyond)) + "]");
    EXPECT_TRUE(find_value(d, "inputs")[0]["non_witness_utxo"].isObject());
    EXPECT_TRUE(find_value(d, "fee").isNull());
    // Sighash bytes without a name.
    beyond.inputs[0].sighash = 0x100;
    d = Call("decodepsbt", "[" + Q(Encode(beyond)) + "]");
    EXPECT_EQ(find_value(d, "inputs")[0]["sighash"].get_str(), "");
}

TEST_F(PsbtRpcTest, RoundTripCreateUpdateSignCombineFinalize)
{
    const std::vector<test::Spendable> coins = Mine(1, test::SpendKind::P2WPKH);
    const test::Spendable& coin = coins[0];
    // The output is 1000 below the value of the coin, which is the fee analyzepsbt reports after
    // the update as 0.00001000.
    const std::string created = Create(coin.outpoint.hash, coin.outpoint.n, coin.txout.nValue - 1000);

    UniValue analysis = Call("analyzepsbt", "[" + Q(created) + "]");
    // Nothing is known yet about the output being spent, so the next role is the one that adds it.
    EXPECT_EQ(find_value(analysis, "next").get_str(), "updater");
    EXPECT_FALSE(find_value(analysis, "inputs")[0]["has_utxo"].get_bool());

    // From the UTXO set; the descriptor's private key must not sign.
    const std::string desc = "wpkh(" + EncodeSecret(m_keys.Key()) + ")";
    UniValue params(UniValue::VARR);
    params.push_back(created);
    UniValue descs(UniValue::VARR);
    descs.push_back(desc);
    params.push_back(descs);
    const std::string updated = CallJson("utxoupdatepsbt", params).get_str();
    PartiallySignedTransaction psbt = Decode(updated);
    EXPECT_EQ(psbt.inputs[0].witness_utxo, coin.txout);
    // The descriptor contains the private key, so a signature could appear as a partial one or as
    // a finished witness. Both have to be empty to show that only public data was used.
    EXPECT_TRUE(psbt.inputs[0].partial_signatures.empty());
    EXPECT_TRUE(psbt.inputs[0].final_scriptwitness.IsNull());
    EXPECT_EQ(Call("utxoupdatepsbt", "[" + Q(created) + "]").get_str().empty(), false);

    analysis = Call("analyzepsbt", "[" + Q(updated) + "]");
    EXPECT_EQ(find_value(analysis, "next").get_str(), "signer");
    EXPECT_EQ(find_value(analysis, "fee").getValStr(), "0.00001000");
    EXPECT_TRUE(find_value(analysis, "estimated_vsize").isNum());
    // The signature still needed is named by the hash of the public key, not by the key itself.
    EXPECT_EQ(find_value(analysis, "inputs")[0]["missing"]["signatures"][0].get_str(), HexStr(m_keys.Key().GetPubKey().GetID()));

    // Finalising without a signature gives back the PSBT, incomplete.
    UniValue fin = Call("finalizepsbt", "[" + Q(updated) + "]");
    EXPECT_FALSE(find_value(fin, "complete").get_bool());
    EXPECT_TRUE(find_value(fin, "hex").isNull());

    // One signer's copy, combined with the unsigned one.
    FillableSigningProvider keystore;
    keystore.AddKey(m_keys.Key());
    PartiallySignedTransaction signed_copy = psbt;
    // Computed from the updated copy, because a segwit signature commits to the amount being spent
    // and the input holds that only after the update.
    const PrecomputedTransactionData txdata = PrecomputePSBTData(signed_copy);
    // Both flags are false, so the wrapper hides neither the private key nor the key origins, and
    // the input can be signed.
    SignPSBTInput(HidingSigningProvider(&keystore, false, false), signed_copy, 0, &txdata, SIGHASH_ALL);
    // The signer's copy carries its signature as a partial one.
    ASSERT_EQ(signed_copy.inputs[0].final_scriptwitness.stack.size(), 2u);
    const CPubKey pubkey = m_keys.Key().GetPubKey();
    // The signer has finished the input at once, with the signature at stack position 0 and the
    // public key after it. The signature is copied into a partial record before the witness is
    // cleared, which leaves combinepsbt a record to merge and finalizepsbt a witness to build.
    signed_copy.inputs[0].partial_signatures[pubkey.GetID()] = {pubkey, signed_copy.inputs[0].final_scriptwitness.stack[0]};
    signed_copy.inputs[0].final_scriptwitness.SetNull();
    const std::string combined = Call("combinepsbt", "[[" + Q(updated) + "," + Q(Encode(signed_copy)) + "]]").get_str();
    EXPECT_EQ(Decode(combined).inputs[0].partial_signatures.size(), 1u);

    // With false the finished PSBT comes back under "psbt" for inspection; the later call without
    // the argument returns the network transaction under "hex".
    fin = Call("finalizepsbt", "[" + Q(combined) + ",false]");
    EXPECT_TRUE(find_value(fin, "complete").get_bool());
    EXPECT_EQ(find_value(fin, "inputs").isNull(), true);
    const std::string finalized = find_value(fin, "psbt").get_str();
    analysis = Call("analyzepsbt", "[" + Q(finalized) + "]");
    EXPECT_EQ(find_value(analysis, "next").get_str(), "extractor");
    fin = Call("finalizepsbt", "[" + Q(combined) + "]");
    EXPECT_TRUE(find_value(fin, "complete").get_bool());
    CMutableTransaction extracted;
    // Asserted because the lines below index into the decoded transaction.
    ASSERT_TRUE(DecodeHexTx(extracted, find_value(fin, "hex").get_str()));
    ASSERT_EQ(extracted.vin.size(), 1u);
    EXPECT_EQ(extracted.vin[0].scriptWitness.stack.size(), 2u);
    // The extracted spend verifies against the coin it spends.
    ScriptError serror;
    // Script and amount come from the mined coin, not from the PSBT, so a wrong output copied in
    // by the update would fail here. Missing signature data counts as a failure.
    EXPECT_TRUE(VerifyScript(extracted.vin[0].scriptSig, coin.txout.scriptPubKey, &extracted.vin[0].scriptWitness,
                             STANDARD_SCRIPT_VERIFY_FLAGS,
                             MutableTransactionSignatureChecker(&extracted, 0, coin.txout.nValue, MissingDataBehavior::FAIL),
                             &serror))
        << ScriptErrorString(serror);

    EXPECT_EQ(Error("combinepsbt", "[[]]"), std::make_pair(-8, std::string("Parameter 'txs' cannot be empty")));
    // Spends the same coin with another output value, which is enough to make it a different
    // transaction.
    const std::string other = Create(coin.outpoint.hash, coin.outpoint.n, 5);
    EXPECT_EQ(Error("combinepsbt", "[[" + Q(updated) + "," + Q(other) + "]]"),
              std::make_pair(-8, std::string("PSBTs not compatible (different transactions)")));
    // A single PSBT passes through unchanged, down to the same text.
    EXPECT_EQ(Call("combinepsbt", "[[" + Q(updated) + "]]").get_str(), updated);
}

TEST_F(PsbtRpcTest, FinalizeAndAnalyzeWithoutInputs)
{
    // With no inputs there is nothing to sign, so the PSBT is complete as soon as it exists.
    const std::string empty = Call("createpsbt", strprintf(R"([[],[{"%s":1}]])", Address())).get_str();
    const UniValue fin = Call("finalizepsbt", "[" + Q(empty) + "]");
    EXPECT_TRUE(find_value(fin, "complete").get_bool());
    EXPECT_TRUE(find_value(fin, "hex").isStr());
    const UniValue analysis = Call("analyzepsbt", "[" + Q(empty) + "]");
    EXPECT_TRUE(find_value(analysis, "inputs").isNull());
    EXPECT_EQ(find_value(analysis, "next").get_str(), "extractor");
    // No input has an unknown value, so the fee is not suppressed: 0 in minus 1 out gives
    // -1.00000000.
    EXPECT_EQ(find_value(Call("decodepsbt", "[" + Q(empty) + "]"), "fee").getValStr(), "-1.00000000");

    // An invalid PSBT is reported inside the answer.
    PartiallySignedTransaction bad = Decode(Create(uint256::ONE, 0, 1000));
    // The amount serializes without trouble, so the text decodes and the range is noticed only by
    // the analysis. The answer then sends the PSBT back to its creator and carries no inputs or
    // fee.
    bad.inputs[0].witness_utxo = CTxOut(MAX_MONEY + 1, CScript() << OP_1);
    const UniValue invalid = Call("analyzepsbt", "[" + Q(Encode(bad)) + "]");
    EXPECT_EQ(invalid.getKeys(), (std::vector<std::string>{"next", "error"}));
    EXPECT_EQ(find_value(invalid, "next").get_str(), "creator");
}

TEST_F(PsbtRpcTest, AnalyzedFeeRateIsExactAndSaturates)
{
    // A finalised input: the size is known without simulated signing.
    PartiallySignedTransaction psbt = Decode(Create(uint256::ONE, 0, 1000));
    const CAmount value = 50 * COIN;
    const CPubKey pubkey = m_keys.Key().GetPubKey();
    psbt.inputs[0].witness_utxo = CTxOut(value, GetScriptForDestination(WitnessV0KeyHash(pubkey)));
    // 72 filler bytes take the place of the signature. Only the length of the witness matters for
    // the size; the content is not verified here.
    psbt.inputs[0].final_scriptwitness.stack = {std::vector<unsigned char>(72, 0x30),
                                                 std::vector<unsigned char>(pubkey.begin(), pubkey.end())};
    // Sets the fee by lowering the output and writes the changed transaction back into psbt, so
    // later code starts from the last one analysed. The output value has a fixed width, so the
    // size from one call is still right for the next, which the exact rate below relies on.
    auto analyze = [&](CAmount fee) {
        CMutableTransaction tx(*psbt.tx);
        tx.vout[0].nValue = value - fee;
        psbt.tx = tx;
        return Call("analyzepsbt", "[" + Q(Encode(psbt)) + "]");
    };
    const int64_t vsize = find_value(analyze(1000), "estimated_vsize").get_int64();
    ASSERT_GT(vsize, 0);
    // Five zelnits a virtual byte, whatever the size, is 0.00005000 a kvB.
    const UniValue five = analyze(5 * vsize);
    EXPECT_EQ(find_value(five, "fee").getValStr(), ValueFromAmount(5 * vsize).getValStr());
    EXPECT_EQ(find_value(five, "estimated_feerate").getValStr(), "0.00005000");
    // A fee of the whole money range times 1,000 leaves 64 bits: the rate
    // saturates instead of wrapping to a negative or small number.
    psbt.inputs[0].witness_utxo.nValue = MAX_MONEY;
    // Spending the largest amount to an output of 0 makes the whole of MAX_MONEY the fee.
    CMutableTransaction tx(*psbt.tx);
    tx.vout[0].nValue = 0;
    psbt.tx = tx;
    const UniValue all = Call("analyzepsbt", "[" + Q(Encode(psbt)) + "]");
    EXPECT_EQ(find_value(all, "fee").getValStr(), ValueFromAmount(MAX_MONEY).getValStr());
    // This is 2^63 - 1 base units, the largest value of a signed 64-bit integer, written with
    // eight decimals.
    EXPECT_EQ(find_value(all, "estimated_feerate").getValStr(), "92233720368.54775807");
}

TEST_F(PsbtRpcTest, JoinTakesVersionLocktimeAndShufflesWithoutDuplicates)
{
    // The two PSBTs differ in what the join has to choose. Version 1 here gives way to the higher
    // version 2, and locktime 500000 gives way to the lower 0 of the second one.
    PartiallySignedTransaction a = Decode(Create(uint256::ONE, 0, 1000, 500000));
    a.tx->nVersion = 1;
    a.unknown[{0x70}] = {0x01};
    // Signed for the old transaction, so it cannot stay valid once inputs and outputs are added;
    // the join must drop it.
    a.inputs[0].partial_signatures[m_keys.Key().GetPubKey().GetID()] = {m_keys.Key().GetPubKey(), {0x30}};
    PartiallySignedTransaction b = Decode(Create(uint256::ONE, 1, 2000, 0));
    // Same key as in the first PSBT but another value. The joined PSBT can hold the key only once,
    // and the value 01 of the first one is expected to stay.
    b.unknown[{0x70}] = {0x02};
    // Each input needs an entry in both the transaction and the PSBT's list, so the two grow
    // together. The second PSBT ends up with five inputs, which makes six after joining.
    for (uint32_t n = 2; n < 6; ++n) {
        b.tx->vin.emplace_back(COutPoint(uint256::ONE, n));
        b.inputs.emplace_back();
    }
    const std::string join = "[[" + Q(Encode(a)) + "," + Q(Encode(b)) + "]]";

    std::set<std::string> texts;
    // Six inputs and two outputs can be ordered in 720 * 2 = 1440 ways, so twenty equal results
    // from a working shuffle are practically ruled out.
    for (int i = 0; i < 20; ++i) texts.insert(Call("joinpsbts", join).get_str());
    EXPECT_GT(texts.size(), 1u);
    for (const std::string& text : texts) {
        const PartiallySignedTransaction joined = Decode(text);
        EXPECT_EQ(joined.tx->nVersion, 2);
        EXPECT_EQ(joined.tx->nLockTime, 0u);
        EXPECT_EQ(joined.tx->vin.size(), 6u);
        EXPECT_EQ(joined.tx->vout.size(), 2u);
        // Walked, not looked up: GCC 12 misreads the map's key comparison here.
        int unknown_70 = 0;
        for (const auto& [key, value] : joined.unknown) {
            if (key.size() != 1 || key[0] != 0x70) continue;
            ++unknown_70;
            EXPECT_EQ(HexStr(value), "01");
        }
        EXPECT_EQ(unknown_70, 1);
        // The set has six members only if each outpoint index from 0 to 5 came through exactly
        // once.
        std::set<uint32_t> ns;
        for (size_t i = 0; i < joined.tx->vin.size(); ++i) {
            ns.insert(joined.tx->vin[i].prevout.n);
            EXPECT_TRUE(joined.inputs[i].partial_signatures.empty());
        }
        EXPECT_EQ(ns.size(), 6u);
    }

    // "x" is not a PSBT, yet the message is about the number of PSBTs, so the count is checked
    // before anything is decoded.
    for (const char* few : {"[[]]", "[[\"x\"]]"}) {
        EXPECT_EQ(Error("joinpsbts", few), std::make_pair(-8, std::string("At least two PSBTs are required to join PSBTs.")));
    }
    const std::string expected = strprintf("Input %s:0 exists in multiple PSBTs", uint256::ONE.GetHex());
    // Joining a PSBT with itself would spend its outpoint twice.
    EXPECT_EQ(Error("joinpsbts", "[[" + Q(Encode(a)) + "," + Q(Encode(a)) + "]]"), std::make_pair(-8, expected));
    // Another sequence number does not make a second spend of one outpoint.
    PartiallySignedTransaction a2 = a;
    a2.tx->vin[0].nSequence = 7;
    EXPECT_EQ(Error("joinpsbts", "[[" + Q(Encode(a)) + "," + Q(Encode(a2)) + "]]"), std::make_pair(-8, expected));
}

TEST_F(PsbtRpcTest, InclusionProofsVerifyAgainstTheActiveChain)
{
    const std::vector<test::Spendable> coins = Mine(3);
    const uint256 txid = coins[1].outpoint.hash;
    // The second coin comes from the block at height 2, so this hash names the block that contains
    // it.
    const std::string hash = At(2)->GetBlockHash().GetHex();

    const std::string proof = Call("gettxoutproof", "[[" + Q(txid.GetHex()) + "]]").get_str();
    // Naming the block is optional while the command can find it itself, and both ways must give
    // the same bytes.
    EXPECT_EQ(Call("gettxoutproof", "[[" + Q(txid.GetHex()) + "]," + Q(hash) + "]").get_str(), proof);
    EXPECT_EQ(Call("verifytxoutproof", "[" + Q(proof) + "]").write(), "[" + Q(txid.GetHex()) + "]");
    // Bytes after the end of the proof are ignored: the same txid comes out with 00ff appended.
    EXPECT_EQ(Call("verifytxoutproof", "[" + Q(proof + "00ff") + "]").write(), "[" + Q(txid.GetHex()) + "]");

    // One hash of the tree changed: the root no longer matches.
    std::string tampered = proof;
    // The index counts hex digits, two a byte: an 80-byte header, a 4-byte transaction count and a
    // 1-byte hash count end at digit 170, so 173 lies inside the first hash. The replacement
    // always differs from the digit it replaces and is itself valid hex, so decoding still works
    // and only the root can disagree. That is answered with an empty list, not an error.
    tampered[80 * 2 + 4 * 2 + 2 + 3] = tampered[80 * 2 + 4 * 2 + 2 + 3] == '0' ? '1' : '0';
    EXPECT_EQ(Call("verifytxoutproof", "[" + Q(tampered) + "]").write(), "[]");
    // 100 digits are 50 bytes, which end inside the 80-byte header, so the proof cannot be read at
    // all.
    EXPECT_EQ(Error("verifytxoutproof", "[" + Q(proof.substr(0, 100)) + "]").first, -1);
    EXPECT_EQ(Error("verifytxoutproof", "[\"zz\"]").first, -8);

    // Upper case gives another text for the same hash. The duplicate must be found among the
    // parsed values, and the message quotes the second one as it was typed.
    std::string upper = txid.GetHex();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Error("gettxoutproof", "[[" + Q(txid.GetHex()) + "," + Q(upper) + "]]"),
              std::make_pair(-8, "Invalid parameter, duplicated txid: " + upper));
    EXPECT_EQ(Error("gettxoutproof", "[[]]"), std::make_pair(-8, std::string("Parameter 'txids' cannot be empty")));
    EXPECT_EQ(Error("gettxoutproof", "[[" + Q(txid.GetHex()) + "]," + Q(uint256::ONE.GetHex()) + "]"),
              std::make_pair(-5, std::string("Block not found")));
    EXPECT_EQ(Error("gettxoutproof", "[[" + Q(uint256::ONE.GetHex()) + "]]"),
              std::make_pair(-5, std::string("Transaction not yet in block")));
    // Both transactions are on the chain, but in different blocks, and one proof covers a single
    // block.
    EXPECT_EQ(Error("gettxoutproof", "[[" + Q(txid.GetHex()) + "," + Q(coins[2].outpoint.hash.GetHex()) + "]]"),
              std::make_pair(-5, std::string("Not all transactions found in specified or retrieved block")));

    // A block off the active chain: its proof is made but does not verify.
    const CBlock stale = BlockOn(At(1), /*extra=*/0, /*time_offset=*/61);
    Store(stale);
    const std::string stale_proof =
        Call("gettxoutproof", "[[" + Q(stale.vTransactions[0]->GetHash().GetHex()) + "]," + Q(stale.GetHash().GetHex()) + "]")
            .get_str();
    EXPECT_EQ(Error("verifytxoutproof", "[" + Q(stale_proof) + "]"), std::make_pair(-5, std::string("Block not found in chain")));
}

TEST_F(PsbtRpcTest, UpdateFromUtxoSetAndMempoolWithKeyPathsFromDescriptors)
{
    const std::vector<test::Spendable> mature = Mine(1, test::SpendKind::P2WPKH);
    // Another 100 blocks bury the first coinbase deep enough to be spent. They also supply the
    // legacy coin used as the second input.
    const std::vector<test::Spendable> legacy = Mine(100);
    // A mempool transaction paying the test key: its output counts as found.
    const CTransactionRef parent = MakeTransactionRef(Spend(mature, 1000, test::SpendKind::P2WPKH));
    {
        // The mempool is with the base fixture at this point, so it can be used directly. The
        // scope releases cs_main before the commands run.
        LOCK(cs_main);
        const MempoolAcceptResult accepted = AcceptToMemoryPool(Chainstate(), *m_mempool, parent, /*bypass_limits=*/true);
        ASSERT_EQ(accepted.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << accepted.m_state.ToString();
    }
    // One input for each case: an output that exists only in the mempool, a legacy output in the
    // UTXO set, and a transaction nobody knows.
    const std::string created =
        Call("createpsbt", strprintf(R"([[{"txid":"%s","vout":0},{"txid":"%s","vout":0},{"txid":"%s","vout":0}],[{"%s":1}]])",
                                     parent->GetHash().GetHex(), legacy[0].outpoint.hash.GetHex(), uint256::ONE.GetHex(),
                                     Address()))
            .get_str();
    const std::string pubkey = HexStr(m_keys.Key().GetPubKey());
    // Holds a public key only. The bracketed part is the fingerprint and path that should end up
    // in the key records of the first input and also of the output, which pays the same key.
    const std::string desc = "wpkh([01020304/84'/1']" + pubkey + ")";
    const std::string updated = Call("utxoupdatepsbt", "[" + Q(created) + ",[" + Q(desc) + "]]").get_str();
    const PartiallySignedTransaction psbt = Decode(updated);
    EXPECT_EQ(psbt.inputs[0].witness_utxo, parent->vout[0]);
    ASSERT_EQ(psbt.inputs[0].zlp32_derivs.size(), 1u);
    EXPECT_EQ(WriteHDKeypath(psbt.inputs[0].zlp32_derivs.begin()->second.path), "m/84'/1'");
    // The spent output is legacy (OP_1), and the third is unknown: nothing for either.
    EXPECT_TRUE(psbt.inputs[1].IsNull());
    EXPECT_TRUE(psbt.inputs[2].IsNull());
    ASSERT_EQ(psbt.outputs[0].zlp32_derivs.size(), 1u);
    EXPECT_EQ(HexStr(Span<const unsigned char>(psbt.outputs[0].zlp32_derivs.begin()->second.fingerprint, 4)), "01020304");
    // Already updated inputs stay as they are.
    EXPECT_EQ(Call("utxoupdatepsbt", "[" + Q(updated) + "]").get_str(), updated);

    EXPECT_EQ(Error("utxoupdatepsbt", "[\"@\"]"), std::make_pair(-22, std::string("TX decode failed invalid base64")));
    // The number 5 is neither a string nor an object; the next two cases are an object without a
    // descriptor and text that does not parse as one.
    EXPECT_EQ(Error("utxoupdatepsbt", "[" + Q(created) + ",[5]]"),
              std::make_pair(-8, std::string("Scan object needs to be either a string or an object")));
    EXPECT_EQ(Error("utxoupdatepsbt", "[" + Q(created) + ",[{\"range\":1}]]"),
              std::make_pair(-8, std::string("Descriptor needs to be provided in scan object")));
    EXPECT_EQ(Error("utxoupdatepsbt", "[" + Q(created) + ",[\"nonsense\"]]").first, -5);
}

// The records of an input as an independent reader of the format sees them.
constexpr const char* PSBT_READER = R"(
import base64, json, struct, sys
def cs(b, i):
    n = b[i]
    if n < 253: return n, i + 1
    w = {253: 2, 254: 4, 255: 8}[n]
    return int.from_bytes(b[i + 1:i + 1 + w], 'little'), i + 1 + w
def rmap(b, i):
    out = []
    while True:
        n, i = cs(b, i)
        if n == 0: return out, i
        k = b[i:i + n]; i += n
        n, i = cs(b, i)
        out.append((k, b[i:i + n])); i += n
names = {1: 'ALL', 2: 'NONE', 3: 'SINGLE', 129: 'ALL|ANYONECANPAY', 130: 'NONE|ANYONECANPAY', 131: 'SINGLE|ANYONECANPAY'}
def path(v):
    steps = [struct.unpack('<I', v[j:j + 4])[0] for j in range(4, len(v), 4)]
    return 'm' + ''.join('/%d%s' % (s & 0x7fffffff, "'" if s >> 31 else '') for s in steps)
b = base64.b64decode(sys.stdin.readline())
assert b[:5] == b'psbt\xff'
g, i = rmap(b, 5)
tx = dict(g)[b'\x00']
# version, input count (no witness form), outpoints: input and output counts.
nin, j = cs(tx, 4)
for _ in range(nin):
    j += 36; n, j = cs(tx, j); j += n + 4
nout, j = cs(tx, j)
unknown = {k.hex(): v.hex() for k, v in g if k != b'\x00'}
print(json.dumps(unknown))
for _ in range(nin):
    m, i = rmap(b, i)
    o = {}
    for k, v in m:
        t = k[0]
        if t == 1: o['amount'] = '%.8f' % (struct.unpack('<q', v[:8])[0] / 1e8)
        elif t == 2: o.setdefault('partial_signatures', {})[k[1:].hex()] = v.hex()
        elif t == 3: o['sighash'] = names.get(struct.unpack('<i', v)[0] & 0xff, '')
        elif t == 6: o.setdefault('zlp32_derivs', []).append({'pubkey': k[1:].hex(), 'master_fingerprint': v[:4].hex(), 'path': path(v)})
        elif t > 8: o.setdefault('unknown', {})[k.hex()] = v.hex()
    print(json.dumps(o))
)";

// Gives the same PSBT text to decodepsbt and to the Python reader and compares what they report,
// record by record.
TEST_F(PsbtRpcTest, DecodeAgreesWithAnIndependentReader)
{
    PartiallySignedTransaction psbt = Decode(Create(uint256::ONE, 0, 1000));
    const CPubKey pubkey = m_keys.Key().GetPubKey();
    // The first three have names: ALL, NONE|ANYONECANPAY and SINGLE|ANYONECANPAY. 7 has none, so
    // both readers must give an empty text.
    for (const int sighash : {1, 0x82, 0x83, 7}) {
        PSBTInput& in = psbt.inputs[0];
        in.witness_utxo = CTxOut(123456789, GetScriptForDestination(WitnessV0KeyHash(pubkey)));
        in.sighash = sighash;
        KeyOriginInfo origin;
        origin.fingerprint[0] = static_cast<unsigned char>(sighash);
        // Hardened and plain steps are mixed; for sighash 7 the path reads m/44'/1'/0/7.
        origin.path = {0x80000000u | 44, 0x80000001u, 0, static_cast<uint32_t>(sighash)};
        in.zlp32_derivs[pubkey] = origin;
        in.partial_signatures[pubkey.GetID()] = {pubkey, {0x30, static_cast<unsigned char>(sighash)}};
        // The key changes with each pass while psbt is kept, so these records pile up to four, and
        // their order is compared too. The signature and the key path are stored under the same
        // public key each time and are overwritten.
        in.unknown[{0x20, static_cast<unsigned char>(sighash)}] = {0x01, 0x02};
        // Type byte 0x01 has a meaning in an input's records but not among the global ones, so
        // here it has to be reported as unknown.
        psbt.unknown[{0x01, static_cast<unsigned char>(sighash)}] = {0xff};

        const std::string text = Encode(psbt);
        const std::vector<std::string> lines = test::RunPython(PSBT_READER, {text});
        // One line for the global records and one for the only input; both are indexed below.
        ASSERT_EQ(lines.size(), 2u);
        const UniValue d = Call("decodepsbt", "[" + Q(text) + "]");
        UniValue mine = find_value(d, "inputs")[0];
        // The command nests the amount inside witness_utxo, while the reader prints it directly.
        // Lifting it out gives both sides the same keys.
        UniValue flat(UniValue::VOBJ);
        for (const std::string& key : mine.getKeys()) {
            if (key == "witness_utxo") {
                flat.pushKV("amount", mine[key]["amount"]);
            } else {
                flat.pushKV(key, mine[key]);
            }
        }
        const UniValue theirs = test::Json(lines[1]);
        EXPECT_EQ(find_value(d, "unknown").write(), test::Json(lines[0]).write());
        for (const std::string& key : theirs.getKeys()) {
            const UniValue& v = flat[key];
            if (key == "amount") {
                // The command gives a JSON number and the reader a string with eight decimals, so
                // the texts are compared: 123456789 is 1.23456789 on both sides.
                EXPECT_EQ(v.getValStr(), theirs[key].get_str());
            } else {
                EXPECT_EQ(v.write(), theirs[key].write()) << key;
            }
        }
        // The loop follows the reader's keys only, so equal sizes are needed to rule out a key
        // that the command alone reports.
        EXPECT_EQ(flat.size(), theirs.size());
    }
}

} // namespace
