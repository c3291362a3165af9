// The external-signer key manager driven through the test signing device
// (test/functional/test_framework/signer.py), which derives, answers and signs
// with its own Python code and records every call it gets.
#include <wallet/external_signer_scriptpubkeyman.h>

#include <external_signer.h>
#include <hash.h>
#include <key_io.h>
#include <psbt.h>
#include <streams.h>
#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/descriptor_keyman_test_util.h>
#include <univalue.h>
#include <util/strencodings.h>
#include <wallet/walletutil.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using test::NewScript;
using test::PsbtHex;
using wallet::ExternalSignerScriptPubKeyMan;

// Each device command runs as a separate process, so the fixture and the signer talk through two
// files in StateDir(): Devices() writes signer.json, which tells the program what to answer, and
// Calls() reads calls.log, which tells what it was asked. A test sets -signer to Command(), builds
// the managers with SetUpFromDevice(), and clears the log before the step whose calls it wants to
// count.
class ExternalSignerKeyManager : public test::DescriptorKeymanTest
{
protected:
    ExternalSignerKeyManager()
    {
        // The blank flag is set on purpose: the first test checks that SetupDescriptor clears it.
        S().flags = wallet::WALLET_FLAG_DESCRIPTORS | wallet::WALLET_FLAG_EXTERNAL_SIGNER |
                    wallet::WALLET_FLAG_DISABLE_PRIVATE_KEYS | wallet::WALLET_FLAG_BLANK_WALLET;
        // An ofstream does not create missing directories and fails without a word, so this must
        // come before Devices().
        fs::create_directories(StateDir());
        Devices({{DeviceXprv(), "one", ""}});
    }

    fs::path StateDir() const { return Dir() / "signer"; }
    // The signer's own arguments are appended to this line. The --state option does not show up in
    // the recorded argv, so the tests' expected lists start after it.
    std::string Command() const
    {
        return test::Python3() + " " +
               (test::SourceDir() / "test" / "functional" / "test_framework" / "signer.py").string() + " --state " +
               StateDir().string();
    }
    static CExtKey Device() { return test::TestMaster(11); }
    static std::string DeviceXprv() { return EncodeExtKey(Device()); }
    // A BIP32 fingerprint is the first 4 bytes of the hash160 of the master public key, which
    // gives eight hex digits.
    static std::string DeviceFingerprint()
    {
        const CKeyID id = Device().key.GetPubKey().GetID();
        return HexStr(Span<const unsigned char>(id.begin(), 4));
    }

    struct DeviceEntry {
        // With an empty fingerprint the key is left out of the JSON and the program reports the
        // one that belongs to xprv; a non-empty value is reported as given, which lets a test
        // plant a malformed one.
        std::string xprv, model, fingerprint;
    };
    /** The devices the signer lists, and how it answers signtx. */
    void Devices(const std::vector<DeviceEntry>& devices, const std::string& signtx = "sign")
    {
        UniValue list(UniValue::VARR);
        for (const DeviceEntry& d : devices) {
            UniValue entry(UniValue::VOBJ);
            entry.pushKV("xprv", d.xprv);
            entry.pushKV("model", d.model);
            if (!d.fingerprint.empty()) entry.pushKV("fingerprint", d.fingerprint);
            list.push_back(entry);
        }
        UniValue state(UniValue::VOBJ);
        state.pushKV("devices", list);
        state.pushKV("signtx", signtx);
        // The temporary stream is flushed and closed at the end of this statement, so a signer
        // started on the next line reads the complete file.
        std::ofstream(StateDir() / "signer.json") << state.write();
    }
    /** Every call the signer recorded: {"argv": [...], "stdin": "..."}. */
    std::vector<UniValue> Calls() const
    {
        std::vector<UniValue> calls;
        // A log that does not exist reads as no lines, so after ForgetCalls() an empty result
        // means that the program was not run.
        std::ifstream in(StateDir() / "calls.log");
        for (std::string line; std::getline(in, line);) {
            UniValue call;
            EXPECT_TRUE(call.read(line));
            calls.push_back(call);
        }
        return calls;
    }
    // Removing a log that is already absent is no error, so this may be called twice in a row.
    void ForgetCalls() { fs::remove(StateDir() / "calls.log"); }

    /** The wallet's set-up of an external-signer wallet: one manager per
     *  descriptor of account 0, receiving then change. */
    std::vector<std::unique_ptr<ExternalSignerScriptPubKeyMan>> SetUpFromDevice()
    {
        // Needs -signer to be set, and throws otherwise. This step records one call (enumerate)
        // and GetDescriptors the second.
        ExternalSigner signer = ExternalSignerScriptPubKeyMan::GetExternalSigner();
        const UniValue answer = signer.GetDescriptors(0);
        std::vector<std::unique_ptr<ExternalSignerScriptPubKeyMan>> mans;
        // The tests index the result by this order: 0, 1 and 2 are the receiving managers for
        // LEGACY, P2SH_SEGWIT and BECH32, and the change managers follow.
        for (const char* list : {"receive", "internal"}) {
            for (const UniValue& text : answer[list].getValues()) {
                FlatSigningProvider keys;
                std::string error;
                std::unique_ptr<Descriptor> desc = Parse(text.get_str(), keys, error, false);
                EXPECT_TRUE(desc) << error;
                // EXPECT_TRUE does not stop the loop, so a failed parse has to be skipped here
                // before the null pointer is used.
                if (!desc || !desc->GetOutputType()) continue;
                auto man = std::make_unique<ExternalSignerScriptPubKeyMan>(S());
                // The descriptor moves into the manager, so desc is null from here on.
                EXPECT_TRUE(man->SetupDescriptor(std::move(desc)));
                mans.push_back(std::move(man));
            }
        }
        return mans;
    }

    /** A PSBT spending one output to each of scripts, with UTXOs, to the last. */
    static PartiallySignedTransaction Psbt(const std::vector<CScript>& scripts, CMutableTransaction& prev)
    {
        // Whatever prev held is discarded. Three scripts give outputs of 20000, 40000 and 60000;
        // the spend pays 10000 to the last script and leaves the other 110000 as fee. The scripts
        // must not be empty, as back() is called on the list.
        prev = CMutableTransaction();
        prev.vin.emplace_back(COutPoint(uint256S(std::string(64, '5')), 0));
        for (size_t i = 0; i < scripts.size(); ++i) prev.vout.emplace_back(20000 * (i + 1), scripts[i]);
        // Taken only once all outputs are in place, because the inputs below refer to the hash,
        // which covers them.
        const CTransactionRef ref = MakeTransactionRef(prev);
        CMutableTransaction spend;
        for (uint32_t i = 0; i < scripts.size(); ++i) spend.vin.emplace_back(COutPoint(ref->GetHash(), i));
        spend.vout.emplace_back(10000, scripts.back());
        PartiallySignedTransaction psbt(spend);
        for (size_t i = 0; i < scripts.size(); ++i) {
            psbt.inputs[i].non_witness_utxo = ref;
            // A script that starts with OP_DUP is P2PKH, whose input carries the full previous
            // transaction only; the segwit kinds, P2SH-wrapped included, get the single output as
            // well.
            if (prev.vout[i].scriptPubKey[0] != OP_DUP) psbt.inputs[i].witness_utxo = prev.vout[i];
        }
        return psbt;
    }

    // Fixes the look-ahead at 3 for the life of the fixture; the range_end and pool size checks
    // depend on it.
    test::ScopedArg m_keypool{"-keypool", "3"};
};

/** The text of the std::runtime_error f throws; empty when it throws none. */
template <typename F>
std::string ThrownText(F&& f)
{
    // Only std::runtime_error is turned into text; another exception type leaves this function and
    // fails the test.
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Comparing the written JSON checks the order of the arguments and also where one ends: {"a b"}
// and {"a", "b"} differ.
UniValue Words(const std::vector<std::string>& words)
{
    UniValue out(UniValue::VARR);
    for (const std::string& w : words) out.push_back(w);
    return out;
}

TEST_F(ExternalSignerKeyManager, SetupDescriptorFromTheDevicesAnswer)
{
    test::ScopedArg signer("-signer", Command());
    const auto mans = SetUpFromDevice();
    ASSERT_EQ(mans.size(), 6u);
    const std::vector<UniValue> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["argv"].write(), Words({"enumerate"}).write());
    EXPECT_EQ(calls[1]["argv"].write(),
              Words({"--fingerprint", DeviceFingerprint(), "--chain", "regtest", "getdescriptors", "--account", "0"}).write());

    // Nothing has been handed out yet, so next_index is 0 while the range already covers the
    // keypool's 3 indexes.
    for (const auto& man : mans) {
        EXPECT_FALSE(man->HavePrivateKeys());
        EXPECT_EQ(man->GetWalletDescriptor().range_end, 3);
        EXPECT_EQ(man->GetWalletDescriptor().next_index, 0);
    }
    EXPECT_EQ(CountRecords(S(), "walletdescriptor"), 6);
    // Only public descriptors came from the device, so no key record may reach the database.
    EXPECT_EQ(CountRecords(S(), "walletdescriptorkey"), 0);
    EXPECT_FALSE(S().IsWalletFlagSet(wallet::WALLET_FLAG_BLANK_WALLET));

    // The device's wpkh receive address 0 is the key at 84'/1'/0'/0/0 of its
    // master, derived here.
    CExtKey key = Device();
    // The top bit marks a hardened step and 0x54 is 84, so the list reads 84', 1', 0', 0, 0.
    for (const uint32_t step : {0x80000054u, 0x80000001u, 0x80000000u, 0u, 0u}) {
        CExtKey child;
        ASSERT_TRUE(key.Derive(child, step));
        key = child;
    }
    EXPECT_EQ(NewScript(*mans[2], OutputType::BECH32), GetScriptForDestination(WitnessV0KeyHash(key.key.GetPubKey())));
    // One of the 3 indexes is used and the range is not extended after the hand-out, which leaves
    // 2.
    EXPECT_EQ(mans[2]->GetKeyPoolSize(), 2u);
    // Hand-out tops up from the public keys alone.
    for (int i = 0; i < 5; ++i) NewScript(*mans[0], OutputType::LEGACY);
    EXPECT_EQ(mans[0]->GetWalletDescriptor().next_index, 5);
}

TEST_F(ExternalSignerKeyManager, DisplayAddressSendsTheInferredDescriptorAsOneArgument)
{
    test::ScopedArg signer("-signer", Command());
    const auto mans = SetUpFromDevice();
    const CScript script = NewScript(*mans[1], OutputType::P2SH_SEGWIT);
    // Drops the set-up calls, so the two counted below are the enumeration and displayaddress.
    ForgetCalls();
    EXPECT_TRUE(mans[1]->DisplayAddress(script, ExternalSignerScriptPubKeyMan::GetExternalSigner()));
    const std::vector<UniValue> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    const std::string expected = InferDescriptor(script, *mans[1]->GetSolvingProvider(script))->ToString();
    // The rfind from position 0 is a starts-with test. It pins the origin and path to literal
    // values, since the expected text itself is built by the wallet's own code.
    EXPECT_EQ(expected.rfind("sh(wpkh([" + DeviceFingerprint() + "/49'/1'/0'/0/0]", 0), 0u) << expected;
    // The descriptor holds brackets, parentheses and apostrophes; equality of the single argv
    // element shows that none were lost or split on the way.
    EXPECT_EQ(calls[1]["argv"].write(), Words({"--fingerprint", DeviceFingerprint(), "--chain", "regtest",
                                               "displayaddress", "--desc", expected})
                                            .write());
}

// The manager fills the PSBT with what the device needs, the device signs with
// its own key, and what comes back is finalised and satisfies the script engine.
TEST_F(ExternalSignerKeyManager, SignsThroughTheDevice)
{
    test::ScopedArg signer("-signer", Command());
    const auto mans = SetUpFromDevice();
    std::vector<CScript> scripts;
    for (size_t i = 0; i < 3; ++i) {
        scripts.push_back(NewScript(*mans[i], *mans[i]->GetWalletDescriptor().descriptor->GetOutputType()));
    }
    CMutableTransaction prev;
    PartiallySignedTransaction psbt = Psbt(scripts, prev);
    const PrecomputedTransactionData txdata = PrecomputePSBTData(psbt);
    // Each manager adds the key origins for its own script only, so all three have to run before
    // the one signing call, which goes through mans[0] and covers every input.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mans[i]->FillPSBT(psbt, txdata, SIGHASH_ALL, /*sign=*/false, /*zlp32derivs=*/true),
                  TransactionError::NONE);
    }
    ForgetCalls();
    // An arbitrary starting value: the signing path does not write n_signed, so 7 must survive.
    int n_signed = 7;
    EXPECT_EQ(mans[0]->FillPSBT(psbt, txdata, SIGHASH_ALL, /*sign=*/true, /*zlp32derivs=*/false, &n_signed),
              TransactionError::NONE);
    EXPECT_EQ(n_signed, 7);
    const std::vector<UniValue> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    // The PSBT goes in through standard input, and argv carries just the options.
    EXPECT_EQ(calls[1]["argv"].write(),
              Words({"--stdin", "--fingerprint", DeviceFingerprint(), "--chain", "regtest"}).write());
    EXPECT_EQ(calls[1]["stdin"].get_str().rfind("signtx \"", 0), 0u);

    CMutableTransaction signed_tx;
    ASSERT_TRUE(FinalizeAndExtractPSBT(psbt, signed_tx));
    // Input i spends prev.vout[i], by the way Psbt() builds the pair.
    for (unsigned int i = 0; i < signed_tx.vin.size(); ++i) {
        std::string why;
        EXPECT_TRUE(test::InputVerifies(signed_tx, i, prev.vout[i], &why)) << i << ": " << why;
    }
    // Nothing to sign any more: the device is not asked again.
    ForgetCalls();
    EXPECT_EQ(mans[0]->FillPSBT(psbt, txdata, SIGHASH_ALL, true), TransactionError::NONE);
    // Not even an enumerate call is recorded, so the check for unsigned inputs comes before the
    // search for a device.
    EXPECT_TRUE(Calls().empty());
}

TEST_F(ExternalSignerKeyManager, DeviceFailuresAreLoggedAndReported)
{
    test::ScopedArg signer("-signer", Command());
    const auto mans = SetUpFromDevice();
    CMutableTransaction prev;
    PartiallySignedTransaction psbt = Psbt({NewScript(*mans[2], OutputType::BECH32)}, prev);
    const PrecomputedTransactionData txdata = PrecomputePSBTData(psbt);
    // Adds the key origins; without them signing would stop at the fingerprint check and the
    // failures below would not be reached.
    mans[2]->FillPSBT(psbt, txdata, SIGHASH_ALL, false, true);
    // Taken after the fill, so each later comparison shows that the failed signing attempt itself
    // changed nothing.
    const std::string before = PsbtHex(psbt);

    Devices({{DeviceXprv(), "one", ""}}, "error");
    int n_signed = 7;
    EXPECT_EQ(mans[2]->FillPSBT(psbt, txdata, SIGHASH_ALL, true, false, &n_signed), TransactionError::SIGNER_FAILED);
    EXPECT_EQ(n_signed, 7);
    EXPECT_EQ(PsbtHex(psbt), before);
    EXPECT_EQ(m_log.Count("Failed to sign"), 1u);
    EXPECT_TRUE(m_log.Has("[w] Failed to sign: the user refused on the device\n"));

    // A device that signs a transaction of its own making (its first output
    // paying elsewhere) is refused; the caller's PSBT stays as it was sent.
    Devices({{DeviceXprv(), "one", ""}}, "elsewhere");
    ForgetCalls();
    EXPECT_EQ(mans[2]->FillPSBT(psbt, txdata, SIGHASH_ALL, true), TransactionError::SIGNER_FAILED);
    // The second call shows that the refusal follows the device's answer and is made by comparing
    // what it returned.
    EXPECT_EQ(Calls().size(), 2u); // the listing and the signing
    EXPECT_EQ(PsbtHex(psbt), before);
    EXPECT_TRUE(m_log.Has("[w] Failed to sign: " + std::string(ExternalSigner::SIGNER_CHANGED_TX) + "\n"));

    // A device program that fails is the runner's error, passed on.
    Devices({{DeviceXprv(), "one", ""}}, "exit");
    // This failure leaves as an exception and not as a TransactionError, so a caller of FillPSBT
    // has to be ready for both.
    const std::string thrown = ThrownText([&] { mans[2]->FillPSBT(psbt, txdata, SIGHASH_ALL, true); });
    EXPECT_NE(thrown.find("returned 1: device unplugged"), std::string::npos) << thrown;
    EXPECT_EQ(PsbtHex(psbt), before);

    // A device that never answers is ended at the runner's timeout, so it does
    // not hold the caller (and the wallet's lock) for good.
    Devices({{DeviceXprv(), "one", ""}}, "hang");
    // Built directly to give it a 500 ms limit. A signer found by GetExternalSigner() has the
    // default limit, checked below, and would keep the test waiting that long.
    ExternalSigner hung(Command(), "regtest", DeviceFingerprint(), "one", std::chrono::milliseconds{500});
    PartiallySignedTransaction copy = psbt;
    std::string error;
    const std::string timeout = ThrownText([&] { hung.SignTransaction(copy, error); });
    EXPECT_NE(timeout.find("did not exit within 500 ms"), std::string::npos) << timeout;
    EXPECT_EQ(ExternalSignerScriptPubKeyMan::GetExternalSigner().m_timeout, DEFAULT_RUN_COMMAND_TIMEOUT);

    // Inputs without this device's key origins never reach it.
    PartiallySignedTransaction bare = Psbt({NewScript(*mans[2], OutputType::BECH32)}, prev);
    // The device is back to normal signing, so the refusal can only come from the missing origins.
    Devices({{DeviceXprv(), "one", ""}});
    ForgetCalls();
    EXPECT_EQ(mans[2]->FillPSBT(bare, txdata, SIGHASH_ALL, true), TransactionError::SIGNER_FAILED);
    EXPECT_EQ(Calls().size(), 1u); // the listing only
    EXPECT_TRUE(m_log.Has("[w] Failed to sign: Signer fingerprint " + DeviceFingerprint() +
                          " does not match any of the inputs:\n"));
}

// Which device is used: none without -signer (nothing is started), the first
// one listed, and never one whose fingerprint is not eight hex digits.
TEST_F(ExternalSignerKeyManager, FindsTheDeviceOrRefuses)
{
    // Declared outside the block so that the managers outlive the -signer setting, which ends with
    // it.
    std::vector<std::unique_ptr<ExternalSignerScriptPubKeyMan>> mans;
    {
        test::ScopedArg signer("-signer", Command());
        mans = SetUpFromDevice();
    }
    CMutableTransaction prev;
    const CScript script = NewScript(*mans[2], OutputType::BECH32);
    PartiallySignedTransaction psbt = Psbt({script}, prev);
    const PrecomputedTransactionData txdata = PrecomputePSBTData(psbt);
    ForgetCalls();

    const std::string restart = "GetExternalSigner: restart zelnod with -signer=<cmd>";
    EXPECT_EQ(ThrownText([&] { mans[2]->FillPSBT(psbt, txdata, SIGHASH_ALL, true); }), restart);
    EXPECT_EQ(ThrownText([] { ExternalSignerScriptPubKeyMan::GetExternalSigner(); }), restart);
    EXPECT_TRUE(Calls().empty());

    test::ScopedArg signer("-signer", Command());
    const CExtKey second = test::TestMaster(12);
    // The second master is listed first, so the choice follows the list order and not the key the
    // managers were set up from.
    Devices({{EncodeExtKey(second), "two", ""}, {DeviceXprv(), "one", ""}});
    const ExternalSigner first = ExternalSignerScriptPubKeyMan::GetExternalSigner();
    EXPECT_EQ(first.m_name, "two");
    EXPECT_EQ(first.m_chain, "regtest");

    Devices({});
    EXPECT_EQ(ThrownText([] { ExternalSignerScriptPubKeyMan::GetExternalSigner(); }),
              "GetExternalSigner: No external signers found");

    // One value is too short, one has nine characters, one has the right length but letters beyond
    // f, and the last would add an argument if it were pasted into a command line.
    for (const std::string fingerprint : {"abcd", "abcdefgh0", "abcdefgz", "0\" --x \"1"}) {
        SCOPED_TRACE(fingerprint);
        Devices({{DeviceXprv(), "bad", fingerprint}});
        ForgetCalls();
        EXPECT_EQ(ThrownText([] { ExternalSignerScriptPubKeyMan::GetExternalSigner(); }),
                  "GetExternalSigner: signer reported an invalid fingerprint");
        EXPECT_EQ(ThrownText([&] { mans[2]->FillPSBT(psbt, txdata, SIGHASH_ALL, true); }),
                  "GetExternalSigner: signer reported an invalid fingerprint");
        EXPECT_EQ(Calls().size(), 2u); // the two listings, nothing else

        // A device with such a fingerprint starts nothing, whatever it is asked.
        ForgetCalls();
        // Constructed by hand, since GetExternalSigner() would refuse it. This shows that the
        // calls check the fingerprint themselves: two throw, while SignTransaction returns false.
        ExternalSigner device(Command(), "regtest", fingerprint, "bad");
        EXPECT_FALSE(ThrownText([&] { mans[2]->DisplayAddress(script, device); }).empty());
        EXPECT_FALSE(ThrownText([&] { device.GetDescriptors(0); }).empty());
        std::string error;
        EXPECT_FALSE(device.SignTransaction(psbt, error));
        EXPECT_FALSE(fs::exists(StateDir() / "calls.log"));
    }
}

// Filling without signing is the descriptor manager's, device untouched; PSBTs
// with nothing left to sign never reach it.
TEST_F(ExternalSignerKeyManager, FillingWithoutSigningIsTheDescriptorManagers)
{
    test::ScopedArg signer("-signer", Command());
    const auto mans = SetUpFromDevice();
    const CScript script = NewScript(*mans[2], OutputType::BECH32);
    CMutableTransaction prev;
    PartiallySignedTransaction psbt = Psbt({NewScript(*mans[0], OutputType::LEGACY), script}, prev);
    // Copied before either fill, so both managers start from identical input.
    PartiallySignedTransaction same = psbt;
    const PrecomputedTransactionData txdata = PrecomputePSBTData(psbt);

    auto plain_storage = NewStorage("plain");
    // A plain manager over the same descriptor in separate storage serves as the reference; it
    // needs TopUp() to derive its scripts before it can recognise one.
    wallet::DescriptorScriptPubKeyMan plain(*plain_storage, mans[2]->GetWalletDescriptor());
    ASSERT_TRUE(plain.TopUp());
    ForgetCalls();
    int n_external = -1;
    int n_plain = -1;
    EXPECT_EQ(mans[2]->FillPSBT(psbt, txdata, SIGHASH_ALL, false, true, &n_external), TransactionError::NONE);
    EXPECT_EQ(plain.FillPSBT(same, txdata, SIGHASH_ALL, false, true, &n_plain), TransactionError::NONE);
    // With sign false both inputs are counted, although the first belongs to mans[0].
    EXPECT_EQ(n_external, 2);
    EXPECT_EQ(n_plain, 2);
    EXPECT_EQ(PsbtHex(psbt), PsbtHex(same));
    EXPECT_EQ(psbt.inputs[1].zlp32_derivs.size(), 1u);
    EXPECT_TRUE(Calls().empty());

    CMutableTransaction none;
    none.vout.emplace_back(1, script);
    PartiallySignedTransaction empty(none);
    // With no inputs there is nothing unsigned, which counts as success.
    EXPECT_EQ(mans[2]->FillPSBT(empty, txdata, SIGHASH_ALL, true), TransactionError::NONE);
    // Placeholder values will do, because only the presence of final data is looked at; one input
    // uses the scriptSig and the other the witness, and either marks it as done.
    psbt.inputs[0].final_scriptSig = CScript() << OP_1;
    psbt.inputs[1].final_scriptwitness.stack.push_back({1});
    EXPECT_EQ(mans[2]->FillPSBT(psbt, txdata, SIGHASH_ALL, true), TransactionError::NONE);
    EXPECT_TRUE(Calls().empty());

    // Other signing paths find no private key.
    std::string sig;
    CTxDestination dest;
    ExtractDestination(NewScript(*mans[0], OutputType::LEGACY), dest);
    // The script is P2PKH, so the destination holds a PKHash; std::get would throw for another
    // kind.
    EXPECT_EQ(mans[0]->SignMessage("m", std::get<PKHash>(dest), sig), SigningResult::SIGN_NO_PRIVATE_KEY);
    std::map<COutPoint, Coin> coins;
    CMutableTransaction tx = test::SpendingTx({script}, coins);
    std::map<int, std::string> errors;
    EXPECT_FALSE(mans[2]->SignTransaction(tx, coins, SIGHASH_ALL, errors));
    // Errors are kept by input index, and this transaction has one input.
    EXPECT_EQ(errors.size(), 1u);
}

} // namespace
