// importmulti on legacy wallets over real SQLite files through the wallet command
// table: the script walk over every output shape, the timestamps, the warning and
// error of each kind of request, and what a failed write answers. Every script and
// descriptor checksum comes from the independent descriptor model
// (src/test/consensus/descriptor_model.py).

#include <test/wallet/legacy_rpc_setup.h>

#include <test/lib/scoped_arg.h>

#include <extkey.h>
#include <key.h>
#include <key_io.h>
#include <rpc/protocol.h>
#include <script/standard.h>
#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>
#include <util/strencodings.h>
#include <wallet/rpcwallet/import_request.h>
#include <wallet/rpcwallet/imports.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace test {
namespace {

using namespace wallet;

// Compared as full text against the reply, so any change of wording in the import code has to be
// repeated here.
const std::string WATCHONLY_WARNING = "Some private keys are missing, outputs will be considered watchonly. If this "
                                      "is intentional, specify the watchonly flag.";
// Starts with a full stop because it follows a bare reason: "Importing as non-solvable: missing
// redeemscript" plus this tail makes the complete warning.
const std::string NON_SOLVABLE_TAIL =
    ". If this is intentional, don't provide any keys, pubkeys, witnessscript, or redeemscript.";

// Deterministic keys, one per n: TestKey(3) has the secret 01 03 03 ... 03. The fixed first byte
// keeps the secret nonzero and below the curve order even for n of 0 or 255, so the key is valid
// for each n. It is compressed because the segwit descriptors below accept only compressed public
// keys.
CKey TestKey(unsigned char n)
{
    std::vector<unsigned char> secret(32, n);
    secret[0] = 0x01;
    CKey key;
    key.Set(secret.begin(), secret.end(), /*compressed=*/true);
    return key;
}

class ImportMulti : public LegacyRpcTest
{
protected:
    void SetUp() override
    {
        // Members are constructed before SetUp runs, so the m_no_sync argument is already in force
        // when the base class sets up and when any wallet is made.
        LegacyRpcTest::SetUp();
        Mine(2);
        for (unsigned char n = 1; n <= 4; ++n) {
            // Index i of m_keys and of m_pub belongs to the same key, TestKey(i + 1). The tests
            // rely on this pairing when they send a private key for an address made from m_pub.
            m_keys.push_back(TestKey(n));
            m_pub.push_back(HexStr(m_keys.back().GetPubKey()));
        }
    }

    /** The model's answer to each request line ("<position> <descriptor>" or
     *  "checksum <descriptor>"), first script only. */
    static std::vector<std::string> RunModel(const std::vector<std::string>& lines)
    {
        // All lines go to a single Python process, so callers collect their descriptors first and
        // ask once. The answers are matched to the requests purely by position.
        std::vector<std::string> out =
            RunPython(ReadFileToString(SourceDir() / "src/test/consensus/descriptor_model.py"), lines);
        // An ASSERT cannot be used in a function that returns a value, so a wrong count is only
        // recorded here and the caller goes on. A caller that indexes many answers checks the size
        // again itself.
        EXPECT_EQ(out.size(), lines.size());
        // Cuts at the first space. A line without a space stays whole, since find then gives npos
        // and substr takes everything.
        for (std::string& line : out) line = line.substr(0, line.find(' '));
        return out;
    }
    /** The first output script of each descriptor at position, from the model. */
    static std::vector<std::string> Model(const std::vector<std::string>& descriptors, int position = 0)
    {
        // The position is written in front of each descriptor, as in "0 pkh(02...)". It matters
        // only for descriptors with a wildcard; the others give the same script at any position.
        std::vector<std::string> lines;
        for (const std::string& d : descriptors) lines.push_back(std::to_string(position) + " " + d);
        return RunModel(lines);
    }
    /** descriptor with the model's checksum. */
    static std::string WithChecksum(const std::string& descriptor)
    {
        // Bypasses RunModel, as this answer is a checksum and not a script. If the model gives
        // nothing, the descriptor comes back without "#", and an import of it would then be
        // expected to end in "Missing checksum".
        const auto out = RunPython(ReadFileToString(SourceDir() / "src/test/consensus/descriptor_model.py"),
                                   {"checksum " + descriptor});
        return out.empty() ? descriptor : descriptor + "#" + out[0];
    }
    // The iterator constructor takes the bytes as the script itself. Streaming the vector into a
    // CScript would instead add a push opcode in front of them.
    static CScript Script(const std::string& hex)
    {
        const std::vector<unsigned char> bytes = ParseHex(hex);
        return CScript(bytes.begin(), bytes.end());
    }
    // Only for scripts that have an address form. The failed expectation prints the script's hex,
    // and the function still returns the encoding of whatever dest holds.
    static std::string Address(const std::string& script_hex)
    {
        CTxDestination dest;
        EXPECT_TRUE(ExtractDestination(Script(script_hex), dest)) << script_hex;
        return EncodeDestination(dest);
    }
    /** importmulti on wallet without a rescan; the result array. */
    UniValue Import(const std::string& wallet, const std::string& requests)
    {
        // requests is the text of a JSON array, so "[{...}]" is sent as "[[{...}], {"rescan":
        // false}]". A request that fails does not fail the call: its error sits in its own entry
        // of the returned array.
        return CallOk("importmulti", "[" + requests + ", {\"rescan\": false}]", WalletUri(wallet));
    }
    static std::vector<std::string> Warnings(const UniValue& result)
    {
        std::vector<std::string> out;
        // find_value gives a null value when the key is absent, and its size is 0, so a result
        // without warnings yields an empty list instead of an exception.
        const UniValue& w = find_value(result, "warnings");
        for (size_t i = 0; i < w.size(); ++i) out.push_back(w[i].get_str());
        return out;
    }
    /** "ok", or the error's code and message. */
    static std::string Outcome(const UniValue& result)
    {
        // The same "code message" form is built from thrown errors in the tests below, for example
        // "-5 Missing checksum", so one expected string covers both the code and the text.
        if (find_value(result, "success").get_bool()) return "ok";
        const UniValue& error = find_value(result, "error");
        return std::to_string(find_value(error, "code").get_int()) + " " + find_value(error, "message").get_str();
    }
    // Takes the wallet lock itself, so callers need not hold it. Declaring this overload would
    // hide the base class's Mine, which SetUp calls with a number; the using-declaration after it
    // keeps both reachable.
    static isminetype Mine(const CWallet& w, const std::string& script_hex)
    {
        LOCK(w.m_wallet_lock);
        return w.IsMine(Script(script_hex));
    }
    using LegacyRpcTest::Mine;

    std::vector<CKey> m_keys;
    // Many small wallets: their files need no syncing to disk.
    ScopedArg m_no_sync{"-unsafesqlitesync", "1"};
    std::vector<std::string> m_pub;
};

// Calls the script walk directly, with no wallet involved. Each case gives an output script and
// the optional redeem and witness scripts, then checks four results: the returned reason or thrown
// error, the scripts collected, the keys collected, and whether the redeem script was consumed.
TEST_F(ImportMulti, TheWalkMatchesEveryOutputShapeAgainstTheScriptsSupplied)
{
    const std::string k0 = m_pub[0], k1 = m_pub[1], k2 = m_pub[2];
    const std::string multi3 = "multi(2," + k0 + "," + k1 + "," + k2 + ")";
    const std::string multi2 = "multi(1," + k0 + "," + k1 + ")";
    struct Case {
        // An empty redeem or witness means that the request did not supply one, which differs from
        // supplying an empty script.
        std::string output, redeem, witness;
        std::string expected;                     // the returned reason, or "code message" of the error
        std::vector<std::string> imported;        // descriptors of the scripts to import
        // True where the script holds only the key's hash (pkh, wpkh), so the key must be supplied
        // to solve it. False where the script contains the key itself (pk, multi).
        std::map<std::string, bool> requirements; // public key -> required
        bool redeem_left{false};
    };
    // In the nesting cases the supplied script does hash to the output, so the error comes from
    // the nesting and not from a mismatch. Among the raw scripts, 6a is OP_RETURN and 51 is a lone
    // OP_1. 5220, 5320 and 5f20 followed by 64 hex digits are witness programs of version 2, 3 and
    // 15 with 32 bytes each. Dropping two digits from k0 removes the parity byte and leaves the
    // x-only key that tr() takes.
    const std::vector<Case> cases{
        {"sh(wpkh(" + k0 + "))", "wpkh(" + k0 + ")", "", "", {"wpkh(" + k0 + ")"}, {{k0, true}}},
        {"sh(wsh(" + multi3 + "))", "wsh(" + multi3 + ")", multi3, "", {"wsh(" + multi3 + ")", multi3},
         {{k0, false}, {k1, false}, {k2, false}}},
        {"wsh(" + multi2 + ")", "", multi2, "", {"wsh(" + multi2 + ")", multi2}, {{k0, false}, {k1, false}}},
        {"sh(wpkh(" + k0 + "))", "wpkh(" + k1 + ")", "", "redeemScript does not match the scriptPubKey", {}, {}},
        {"sh(sh(pkh(" + k0 + ")))", "sh(pkh(" + k0 + "))", "", "-5 Trying to nest P2SH inside another P2SH", {}, {}},
        {"wsh(sh(pkh(" + k0 + ")))", "", "sh(pkh(" + k0 + "))", "-5 Trying to nest P2SH inside a P2WSH", {}, {}},
        {"wsh(wpkh(" + k0 + "))", "", "wpkh(" + k0 + ")", "-5 Trying to nest P2WPKH inside P2WSH", {}, {}},
        {"wsh(wsh(pk(" + k0 + ")))", "", "wsh(pk(" + k0 + "))", "-5 Trying to nest P2WSH inside another P2WSH", {}, {}},
        {"sh(pkh(" + k0 + "))", "", "", "missing redeemscript", {}, {}},
        {"wsh(pk(" + k0 + "))", "", "", "missing witnessscript", {}, {}},
        {"wsh(pk(" + k0 + "))", "", "pk(" + k1 + ")",
         "witnessScript does not match the scriptPubKey or redeemScript", {}, {}},
        {"pkh(" + k0 + ")", "", "", "", {}, {{k0, true}}},
        {"pk(" + k0 + ")", "", "", "", {}, {{k0, false}}},
        {"wpkh(" + k0 + ")", "", "", "", {"wpkh(" + k0 + ")"}, {{k0, true}}},
        // The redeem script is left for a warning when the output needs none.
        {"wpkh(" + k0 + ")", "pk(" + k0 + ")", "", "", {"wpkh(" + k0 + ")"}, {{k0, true}}, true},
        {"raw(6a0102)", "", "", "unspendable script", {}, {}},
        {"raw(51)", "", "", "unrecognized script", {}, {}},
        {"tr(" + k0.substr(2) + ")", "", "", "unrecognized script", {}, {}},
        {"raw(5220" + std::string(64, '7') + ")", "", "", "unrecognized script", {}, {}},
        {"raw(5320" + std::string(64, '8') + ")", "", "", "unrecognized script", {}, {}},
        {"raw(5f20" + std::string(64, '9') + ")", "", "", "unrecognized script", {}, {}},
    };
    // Flattens all cases into one list for a single model run. Each case fills three slots plus
    // one per imported script, with raw(00) holding the place of an absent script. The first case
    // takes four slots: output, redeem, placeholder, imported wpkh. The second takes five. The
    // loop below must read the slots in exactly this order.
    std::vector<std::string> descriptors;
    for (const Case& c : cases) {
        descriptors.push_back(c.output);
        descriptors.push_back(c.redeem.empty() ? "raw(00)" : c.redeem);
        descriptors.push_back(c.witness.empty() ? "raw(00)" : c.witness);
        for (const std::string& d : c.imported) descriptors.push_back(d);
    }
    const std::vector<std::string> scripts = Model(descriptors);
    // Stops the test here, because the loop below indexes scripts without any bounds check.
    ASSERT_EQ(scripts.size(), descriptors.size());
    size_t next = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const CScript output = Script(scripts[next++]);
        ImportData data;
        // Both slots are read even when the case has no such script, to keep next in step. Whether
        // a script is handed over depends on the case's own text, so a placeholder never reaches
        // the walk.
        const std::string redeem = scripts[next++];
        const std::string witness = scripts[next++];
        if (!c.redeem.empty()) data.pending_redeem_script = std::make_unique<CScript>(Script(redeem));
        if (!c.witness.empty()) data.pending_witness_script = std::make_unique<CScript>(Script(witness));
        std::string got;
        try {
            // Two ways to fail: a returned reason means the output cannot be solved, while a
            // thrown UniValue is an error that refuses the request. An empty string means solved.
            got = RecurseImportData(output, data, ScriptContext::TOP);
        } catch (const UniValue& e) {
            got = std::to_string(find_value(e, "code").get_int()) + " " + find_value(e, "message").get_str();
        }
        EXPECT_EQ(got, c.expected);
        std::set<CScript> imported;
        // Has to run for failing cases too. If it moved inside the branch below, a case that
        // failed unexpectedly would leave its slots unread and each later case would compare the
        // wrong scripts.
        for (size_t i = 0; i < c.imported.size(); ++i) imported.insert(Script(scripts[next++]));
        if (got.empty()) {
            EXPECT_EQ(data.scripts_to_import, imported);
            std::map<CKeyID, bool> requirements;
            for (const auto& [pub, required] : c.requirements) {
                // The walk records key ids, not public keys, so the expected keys are hashed the
                // same way before the maps are compared.
                requirements[CPubKey(ParseHex(pub)).GetID()] = required;
            }
            EXPECT_EQ(data.key_requirements, requirements);
        }
        // A P2SH output takes the redeem script out, whether it matched or not.
        EXPECT_EQ(data.pending_redeem_script != nullptr, c.redeem_left);
    }
}

TEST_F(ImportMulti, TimestampsAreNumbersOrNowAndABadOneEndsTheCallFirst)
{
    // A fixed time passed in as an argument, so "now" has one exact answer and the test does not
    // depend on the clock.
    const int64_t now = 1'700'000'000;
    struct Case {
        std::string request;
        std::string expected;
    };
    // An explicit null is a wrong type, while an absent field has its own message. 1.5 passes the
    // check for a number and fails only on conversion to an integer, which is why its error is of
    // another kind.
    const std::vector<Case> cases{
        {R"({"timestamp": "now"})", "1700000000"},
        {R"({"timestamp": 0})", "0"},
        {R"({"timestamp": -5})", "-5"},
        {R"({"timestamp": 1.5})", "std JSON integer out of range"},
        {R"({"timestamp": "NOW"})", "-3 Expected number or \"now\" timestamp value for key. got type string"},
        {R"({"timestamp": true})", "-3 Expected number or \"now\" timestamp value for key. got type bool"},
        {R"({"timestamp": null})", "-3 Expected number or \"now\" timestamp value for key. got type null"},
        {R"({})", "-3 Missing required timestamp field for key"},
    };
    // UniValue is not derived from std::exception, so each kind of error needs its own handler.
    // The "std " prefix tells them apart in the expected text: an RPC error carries a code, a
    // failed integer conversion does not.
    for (const Case& c : cases) {
        UniValue request;
        ASSERT_TRUE(request.read(c.request));
        std::string got;
        try {
            got = std::to_string(GetImportTimestamp(request, now));
        } catch (const UniValue& e) {
            got = std::to_string(find_value(e, "code").get_int()) + " " + find_value(e, "message").get_str();
        } catch (const std::exception& e) {
            got = std::string("std ") + e.what();
        }
        EXPECT_EQ(got, c.expected) << c.request;
    }

    // Through the command: nothing of a batch is imported when one timestamp is bad.
    const auto w = Legacy("w", false);
    const std::string address = Address(Model({"pkh(" + m_pub[0] + ")"})[0]);
    // Placed first in both bad batches on purpose. If requests were handled one at a time, this
    // one would be stored before the bad timestamp behind it was reached.
    const std::string good = R"({"scriptPubKey": {"address": ")" + address + R"("}, "timestamp": 0})";
    WalletRpcOutcome out = Call("importmulti", "[[" + good + R"(, {"scriptPubKey": "51", "internal": true}]])",
                                WalletUri("w"));
    EXPECT_EQ(out.code, RPC_TYPE_ERROR);
    EXPECT_EQ(out.message, "Missing required timestamp field for key");
    out = Call("importmulti", "[[" + good + R"(, {"scriptPubKey": "51", "timestamp": 1.5}]])", WalletUri("w"));
    // The same plain exception that the table shows as "std ..." reaches the caller as the general
    // error code, not as a type error.
    EXPECT_EQ(out.code, RPC_MISC_ERROR);
    EXPECT_EQ(out.message, "JSON integer out of range");
    EXPECT_EQ(Mine(*w, Model({"pkh(" + m_pub[0] + ")"})[0]), ISMINE_NO);
    // A timestamp of 0 imports with time 1 and counts as the rescan's start.
    const UniValue result = CallOk("importmulti", "[[" + good + "]]", WalletUri("w"));
    EXPECT_EQ(Outcome(result[0]), "ok");
    LOCK(w->m_wallet_lock);
    EXPECT_EQ(w->GetLegacyScriptPubKeyMan()->GetTimeFirstKey(), 1);
}

TEST_F(ImportMulti, EachRequestGetsItsWarningsOrItsError)
{
    const std::string k0 = m_pub[0], k1 = m_pub[1], k2 = m_pub[2];
    const std::string wif0 = EncodeSecret(m_keys[0]), wif1 = EncodeSecret(m_keys[1]);
    // Later lines use these by index, so new entries belong at the end. s[3] is the redeem script
    // of s[2], and s[7] that of s[6]. s[1] has its redeem script, s[0], deliberately never
    // supplied.
    const std::vector<std::string> s = Model({"pkh(" + k0 + ")", "sh(pkh(" + k0 + "))",
                                              "sh(multi(2," + k0 + "," + k1 + "," + k2 + "))",
                                              "multi(2," + k0 + "," + k1 + "," + k2 + ")", "wpkh(" + k0 + ")",
                                              "tr(" + k0.substr(2) + ")", "sh(wpkh(" + k1 + "))", "wpkh(" + k1 + ")"});
    const std::string pkh = Address(s[0]), p2sh = Address(s[1]), multisig = Address(s[2]), p2wpkh = Address(s[4]);
    const std::string taproot = Address(s[5]);
    const std::string post_quantum = EncodeDestination(WitnessV2MLDSA(uint256::ONE));
    // 52 is OP_2 and 20 pushes 32 bytes, which the 64 digits of GetHex fill exactly: a version 2
    // witness program.
    const std::string pq_hex = "5220" + uint256::ONE.GetHex();
    // Builds the object form of scriptPubKey. A plain string in that field is read as script hex,
    // so an address has to be wrapped like this.
    auto addr = [](const std::string& a) { return R"({"address": ")" + a + R"("})"; };
    auto list = [](const std::vector<std::string>& items) {
        UniValue out(UniValue::VARR);
        for (const std::string& i : items) out.push_back(i);
        return out.write();
    };
    // The ids of the multisig's member keys, in id order.
    std::vector<std::string> ignored;
    {
        // The set sorts by id, which need not be the order k0, k1, k2. The warnings are compared
        // as an ordered list, so their expected order must come from the ids.
        std::set<CKeyID> ids;
        for (const std::string& k : {k0, k1, k2}) ids.insert(CPubKey(ParseHex(k)).GetID());
        for (const CKeyID& id : ids) {
            ignored.push_back("Ignoring public key \"" + HexStr(id) + "\" as it doesn't appear inside P2PKH or P2WPKH.");
        }
    }
    // Order counts here as well: the watch-only warning is expected ahead of the lines about
    // ignored keys.
    std::vector<std::string> multisig_warnings{WATCHONLY_WARNING};
    multisig_warnings.insert(multisig_warnings.end(), ignored.begin(), ignored.end());

    struct Case {
        std::string fields; // the request's members besides "timestamp"
        std::string outcome;
        std::vector<std::string> warnings;
    };
    // The first three cases share one address. A public key alone warns that private keys are
    // missing, adding the watchonly flag silences that, and the flag together with the private key
    // warns the other way round. In the missing-checksum case the raw literal ends at its first )"
    // and so yields only "desc": "pkh( with k0 and the closing part added after it. The last three
    // cases, with a JSON value of the wrong type, all end in the general "Missing required
    // fields".
    const std::vector<Case> cases{
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "pubkeys": [")" + k0 + "\"]", "ok", {WATCHONLY_WARNING}},
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "pubkeys": [")" + k0 + R"("], "watchonly": true)", "ok", {}},
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "keys": [")" + wif0 + R"("], "watchonly": true)", "ok",
         {"All private keys are provided, outputs will be considered spendable. If this is intentional, do not "
          "specify the watchonly flag."}},
        {R"("scriptPubKey": )" + addr(p2sh) + R"(, "keys": [")" + wif0 + "\"]", "ok",
         {"Importing as non-solvable: missing redeemscript" + NON_SOLVABLE_TAIL}},
        {R"("scriptPubKey": )" + addr(multisig) + R"(, "redeemscript": ")" + s[3] + R"(", "pubkeys": )" +
             list({k0, k1, k2}),
         "ok", multisig_warnings},
        {R"("scriptPubKey": )" + addr(p2wpkh) + R"(, "keys": [")" + wif0 + "\"]", "ok", {}},
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "keys": )" + list({wif0, wif1}), "ok",
         {"Ignoring irrelevant private key."}},
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "keys": [")" + wif0 + R"("], "redeemscript": "51")", "ok",
         {"Ignoring redeemscript as this is not a P2SH script."}},
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "keys": [")" + wif0 + R"("], "witnessscript": "51")", "ok",
         {"Ignoring witnessscript as this is not a (P2SH-)P2WSH script."}},
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "pubkeys": [")" + k0 + R"("], "keys": [")" + wif0 + "\"]", "ok", {}},
        {R"("scriptPubKey": )" + addr(Address(s[6])) + R"(, "redeemscript": ")" + s[7] + R"(", "keys": [")" + wif1 +
             "\"]",
         "ok", {}},
        {R"("desc": ")" + WithChecksum("pkh(" + k0 + ")") + R"(", "keys": [")" + wif1 + "\"]", "ok",
         {"Ignoring irrelevant private key.", WATCHONLY_WARNING}},
        {R"("desc": ")" + WithChecksum("pkh(" + k0 + ")") + R"(", "keys": [")" + wif0 + "\"]", "ok", {}},
        {R"("desc": "pkh()" + k0 + ")\"", "-5 Missing checksum", {}},
        {R"("desc": ")" + WithChecksum("tr(" + k0.substr(2) + ")") + "\"",
         "-5 Bech32m descriptors cannot be imported into legacy wallets", {}},
        {R"("desc": ")" + WithChecksum("pkh(" + k0 + ")") + R"(", "range": 2)",
         "-8 Range should not be specified for an un-ranged descriptor", {}},
        // Taproot: refused as an address; as a script with a key it cannot be solved.
        {R"("scriptPubKey": )" + addr(taproot), "-5 Bech32m addresses cannot be imported into legacy wallets", {}},
        {R"("scriptPubKey": ")" + s[5] + R"(", "pubkeys": [")" + k0 + "\"]", "ok",
         {"Importing as non-solvable: unrecognized script" + NON_SOLVABLE_TAIL}},
        // Post-quantum: watched without keys; with keys non-solvable, the keys dropped.
        {R"("scriptPubKey": )" + addr(post_quantum), "ok", {}},
        {R"("scriptPubKey": ")" + pq_hex + R"(", "keys": [")" + wif1 + "\"]", "ok",
         {"Importing as non-solvable: unrecognized script" + NON_SOLVABLE_TAIL}},
        {R"("scriptPubKey": "6a")", "-8 Internal must be set to true for nonstandard scriptPubKey imports.", {}},
        {R"("scriptPubKey": "6a", "internal": true)", "ok", {}},
        {R"("scriptPubKey": "51", "internal": true, "label": "")", "-8 Internal addresses should not have a label", {}},
        {R"("scriptPubKey": "")", "-5 Invalid scriptPubKey \"\"", {}},
        {R"("scriptPubKey": "zz")", "-5 Invalid scriptPubKey \"zz\"", {}},
        {R"("scriptPubKey": 5)", "-8 scriptPubKey must be string with script or JSON with address string", {}},
        {R"("scriptPubKey": {"addr": "x"})", "-8 scriptPubKey must be string with script or JSON with address string",
         {}},
        {R"("scriptPubKey": )" + addr("nope"), "-5 Invalid address \"nope\"", {}},
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "range": 1)",
         "-8 Range should not be specified for a non-descriptor import", {}},
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "redeemscript": "zz")",
         "-5 Invalid redeem script \"zz\": must be hex string", {}},
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "witnessscript": "z")",
         "-5 Invalid witness script \"z\": must be hex string", {}},
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "pubkeys": ["0g"])", "-5 Pubkey \"0g\" must be a hex string", {}},
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "pubkeys": ["02aa"])", "-5 Pubkey \"02aa\" is not a valid public key",
         {}},
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "keys": ["5K"])", "-5 Invalid private key encoding", {}},
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "desc": "x")",
         "-8 Both a descriptor and a scriptPubKey should not be provided.", {}},
        {R"("label": "x")", "-8 Either a descriptor or scriptPubKey must be provided.", {}},
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "keypool": true)",
         "-8 Keys can only be imported to the keypool when private keys are disabled", {}},
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "internal": "true")", "-1 Missing required fields", {}},
        {R"("scriptPubKey": )" + addr(pkh) + R"(, "pubkeys": ")" + k0 + "\"", "-1 Missing required fields", {}},
        {R"("scriptPubKey": {"address": 5})", "-1 Missing required fields", {}},
    };
    // One wallet per request, so no request sees what another stored; one batch
    // checks that a failing request leaves the next one alone.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.fields);
        // The wallet's name carries the case's index, and two of these wallets are looked up again
        // by name after the loop.
        const std::string name = "w" + std::to_string(i);
        Legacy(name, false);
        // fields is pasted in as raw JSON members, without braces or a trailing comma; the
        // timestamp is added here so that no case fails for lack of one.
        const UniValue results = Import(name, "[{" + c.fields + R"(, "timestamp": "now"}])");
        ASSERT_EQ(results.size(), 1U);
        EXPECT_EQ(Outcome(results[0]), c.outcome);
        EXPECT_EQ(Warnings(results[0]), c.warnings);
        EXPECT_EQ(results[0].getKeys().front(), "success");
        // The position of "warnings" is checked only when some are expected, because a result
        // without warnings need not have the key. Warnings() returns an empty list in both
        // situations.
        if (!c.warnings.empty()) {
            EXPECT_EQ(results[0].getKeys().back(), "warnings");
        }
    }

    const auto w = Legacy("batch", false);
    // Three requests in one call: the first is invalid, the second stores k0 for its P2WPKH
    // address, the third gives k0 for a P2SH address without the redeem script. Results keep the
    // order of the requests.
    const UniValue batch = Import("batch", "[{\"desc\": \"x\", \"scriptPubKey\": \"51\", \"timestamp\": 0}, "
                                           R"({"scriptPubKey": )" + addr(p2wpkh) + R"(, "keys": [")" + wif0 +
                                           R"("], "timestamp": 0}, {"scriptPubKey": )" + addr(p2sh) +
                                           R"(, "keys": [")" + wif0 + R"("], "timestamp": 0}])");
    ASSERT_EQ(batch.size(), 3U);
    EXPECT_EQ(Outcome(batch[0]), "-8 Both a descriptor and a scriptPubKey should not be provided.");
    EXPECT_EQ(Outcome(batch[1]), "ok");
    EXPECT_EQ(Mine(*w, s[4]), ISMINE_SPENDABLE);
    // The P2SH request without its redeem script imported its address watch-only,
    // not its key (which the earlier request had stored anyway).
    EXPECT_EQ(Outcome(batch[2]), "ok");
    // Watch-only even though the wallet now holds k0: without the redeem script it cannot link
    // this P2SH output to that key.
    EXPECT_EQ(Mine(*w, s[1]), ISMINE_WATCH_ONLY);
    // A key already held refuses its address, naming the script.
    const UniValue again = Import("batch", R"([{"scriptPubKey": )" + addr(p2wpkh) + R"(, "timestamp": 0}])");
    EXPECT_EQ(Outcome(again[0]), "-4 The wallet already contains the private key for this address or script (\"" +
                                     s[4] + "\")");
    // Post-quantum: the supplied key was not stored.
    const auto pq = GetWallet("w19");
    ASSERT_TRUE(pq);
    EXPECT_EQ(Mine(*pq, pq_hex), ISMINE_WATCH_ONLY);
    {
        LOCK(pq->m_wallet_lock);
        EXPECT_FALSE(pq->GetLegacyScriptPubKeyMan()->HaveKey(m_keys[1].GetPubKey().GetID()));
    }
    // A multisig imported with its member keys is watched, its keys are not.
    const auto ms = GetWallet("w4");
    EXPECT_EQ(Mine(*ms, s[2]), ISMINE_WATCH_ONLY);
}

TEST_F(ImportMulti, RangedDescriptorsAndWalletsWithoutPrivateKeys)
{
    // A fixed seed gives the same master key, and so the same scripts, on each run.
    const CExtKey master = [] {
        CExtKey m;
        const std::vector<unsigned char> seed(32, 0x42);
        m.SetSeed(seed.data(), seed.size());
        return m;
    }();
    const std::string xpub = EncodeExtPubKey(master.Neuter());
    const std::string xprv = EncodeExtKey(master);
    const std::string ranged = WithChecksum("wpkh(" + xpub + "/0/*)");
    std::vector<std::string> lines;
    // Goes one position past the range imported below, so that the end of the range is tested from
    // both sides.
    for (int i = 0; i <= 6; ++i) lines.push_back(std::to_string(i) + " wpkh(" + xpub + "/0/*)");
    const std::vector<std::string> positions = RunModel(lines);

    const auto w = Legacy("w", false);
    EXPECT_EQ(Outcome(Import("w", R"([{"desc": ")" + ranged + R"(", "timestamp": "now"}])")[0]),
              "-8 Descriptor is ranged, please specify the range");
    // Both ends of a range are included, so this asks for 1,000,001 positions.
    EXPECT_EQ(Outcome(Import("w", R"([{"desc": ")" + ranged + R"(", "range": [0, 1000000], "timestamp": "now"}])")[0]),
              "-8 Range is too large");
    // A single number is the end of a range that starts at 0, so 5 covers the six positions 0 to
    // 5.
    const UniValue five = Import("w", R"([{"desc": ")" + ranged + R"(", "range": 5, "timestamp": "now"}])");
    EXPECT_EQ(Outcome(five[0]), "ok");
    EXPECT_EQ(Warnings(five[0]), std::vector<std::string>{WATCHONLY_WARNING});
    // Position 6 must be unknown. This also shows that the oversized request above stored nothing,
    // as its range would have covered it.
    for (int i = 0; i <= 6; ++i) EXPECT_EQ(Mine(*w, positions[i]), i <= 5 ? ISMINE_WATCH_ONLY : ISMINE_NO) << i;
    // With the private key written in, every position is spendable.
    const UniValue spendable = Import(
        "w", R"([{"desc": ")" + WithChecksum("wpkh(" + xprv + "/0/*)") + R"(", "range": [6, 6], "timestamp": "now"}])");
    EXPECT_EQ(Outcome(spendable[0]), "ok");
    EXPECT_EQ(Warnings(spendable[0]), std::vector<std::string>{});
    EXPECT_EQ(Mine(*w, positions[6]), ISMINE_SPENDABLE);

    // Private keys disabled: the key pool takes public keys, no private key gets in.
    const auto watch = Legacy("watch", false, nullptr, WALLET_FLAG_DISABLE_PRIVATE_KEYS);
    // "keypool" is refused for a wallet that can hold private keys, as a case in the previous test
    // shows; here it is allowed. Range [0, 1] gives two keys, hence the pool size of 2 below.
    const UniValue pooled = Import("watch", R"([{"desc": ")" + ranged +
                                                R"(", "range": [0, 1], "keypool": true, "watchonly": true, "timestamp": "now"}])");
    EXPECT_EQ(Outcome(pooled[0]), "ok");
    {
        LOCK(watch->m_wallet_lock);
        EXPECT_EQ(watch->GetLegacyScriptPubKeyMan()->GetKeyPoolSize(), 2U);
    }
    EXPECT_EQ(Outcome(Import("watch", R"([{"desc": ")" + WithChecksum("wpkh(" + xprv + "/0/*)") +
                                          R"(", "range": 1, "timestamp": "now"}])")[0]),
              "-4 Cannot import private keys to a wallet with private keys disabled");
    // A descriptor wallet refuses the whole call.
    AddTestWallet("desc");
    // With an empty request list the only thing left to refuse is the wallet's type. The same call
    // on the legacy wallet, below, succeeds with an empty array.
    const WalletRpcOutcome refused = Call("importmulti", "[[]]", WalletUri("desc"));
    EXPECT_EQ(refused.code, RPC_WALLET_ERROR);
    EXPECT_EQ(refused.message, "This type of wallet does not support this command");
    EXPECT_EQ(CallOk("importmulti", "[[]]", WalletUri("w")).write(), "[]");
}

TEST_F(ImportMulti, AFailedWriteIsReportedAsWhatItIsAndEarlierStepsStay)
{
    // A script write that fails is the script step's error.
    FaultyDatabase* db = nullptr;
    const auto w = Legacy("faulty", false, &db);
    const std::vector<std::string> s = Model({"sh(wpkh(" + m_pub[0] + "))", "wpkh(" + m_pub[0] + ")"});
    // fail_write is compared with a running count, and creating the wallet may already have added
    // to it. The target is therefore relative: after 7 writes, 8 makes the very next one fail.
    // Here that is the write of the redeem script, which comes before the key and the address.
    db->fail_write = db->writes + 1;
    const UniValue script_failed = Import("faulty", R"([{"scriptPubKey": ")" + s[0] + R"(", "redeemscript": ")" + s[1] +
                                                        R"(", "keys": [")" + EncodeSecret(m_keys[0]) +
                                                        R"("], "timestamp": 0}])");
    EXPECT_EQ(Outcome(script_failed[0]), "-4 Error adding script to wallet");
    // 0 switches the fault off again.
    db->fail_write = 0;

    // The key pool's write throws inside the key manager: its own text, never
    // "Missing required fields"; the watched script written before it stays.
    FaultyDatabase* watch_db = nullptr;
    const auto watch = Legacy("watch", false, &watch_db, WALLET_FLAG_DISABLE_PRIVATE_KEYS);
    // Gathers the outcome for each failing position. The checks after the loop ask which errors
    // occurred, not at which step, so the test does not depend on the exact order of the writes.
    std::set<std::string> outcomes;
    std::vector<std::string> pubs;
    // Uses TestKey(11) to TestKey(16), one new key per step. Writes made before a failure stay in
    // the wallet, so reusing a key would let one step's leftovers change the next step's result.
    for (int step = 1; step <= 6; ++step) pubs.push_back(HexStr(TestKey(static_cast<unsigned char>(10 + step)).GetPubKey()));
    std::vector<std::string> descriptors;
    for (const std::string& pub : pubs) descriptors.push_back("pkh(" + pub + ")");
    const std::vector<std::string> pkh_scripts = Model(descriptors);
    for (int step = 1; step <= 6; ++step) {
        const std::string& pub = pubs[step - 1];
        const std::string& script = pkh_scripts[step - 1];
        // Fails the step-th write counted from now: step 1 hits the first write of this import,
        // step 2 the second, and so on.
        watch_db->fail_write = watch_db->writes + step;
        const UniValue result = Import("watch", R"([{"scriptPubKey": ")" + script + R"(", "pubkeys": [")" + pub +
                                                    R"("], "keypool": true, "watchonly": true, "timestamp": 0}])");
        // Needed even after a successful import. If the import made fewer than step writes, the
        // fault is still pending and would strike a later one.
        watch_db->fail_write = 0;
        const std::string outcome = Outcome(result[0]);
        outcomes.insert(outcome);
        if (outcome == "-1 AddKeypoolPubkeyWithDB: writing imported pubkey failed") {
            LOCK(watch->m_wallet_lock);
            // The script checked is the bare public key's, not the P2PKH script of the request. It
            // was written before the key pool entry, and the failure does not undo it.
            EXPECT_TRUE(watch->GetLegacyScriptPubKeyMan()->HaveWatchOnly(GetScriptForRawPubKey(CPubKey(ParseHex(pub)))));
        }
    }
    // Also makes sure that the check inside the loop ran at least once; without this line it could
    // be skipped at each step unnoticed.
    EXPECT_TRUE(outcomes.count("-1 AddKeypoolPubkeyWithDB: writing imported pubkey failed"));
    EXPECT_TRUE(outcomes.count("-4 Error adding address to wallet"));
    EXPECT_FALSE(outcomes.count("-1 Missing required fields"));
}

} // namespace
} // namespace test
