// The status, flag, upgrade, rescan and received-amount wallet commands called in
// process on real wallets over SQLite files on the chain fixture; legacy files are
// written by the record codec, and stored versions read back with sqlite3.

#include <test/wallet/wallet_rpc_setup.h>

#include <consensus/validation.h>
#include <key_io.h>
#include <script/standard.h>
#include <test/lib/paths.h>
#include <util/strencodings.h>
#include <validation.h>
#include <validationinterface.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace test {
namespace {

using namespace wallet;

// Offers three sources of wallets: the real create and load functions, legacy files written by a
// Python script, and an in-memory legacy wallet around the fixture's key. Tests that read a file
// back must drop their own wallet pointer and call Unload first.
class WalletRpcStatus : public WalletRpcTest
{
protected:
    std::shared_ptr<CWallet> Create(const std::string& name, uint64_t flags, const std::string& passphrase = "")
    {
        DatabaseOptions options;
        options.must_be_new = true;
        options.creation_flags = flags;
        // SecureString uses its own allocator, so the text is copied by iterators. An empty
        // passphrase leaves the wallet unencrypted.
        options.creation_passphrase = SecureString(passphrase.begin(), passphrase.end());
        DatabaseStatus status;
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        auto w = CreateWallet(*m_chain, name, std::nullopt, options, status, error, warnings);
        EXPECT_TRUE(w) << error.original;
        return w;
    }
    std::shared_ptr<CWallet> Load(const std::string& name)
    {
        DatabaseOptions options;
        options.must_exist = true;
        DatabaseStatus status;
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        auto w = LoadWallet(*m_chain, name, std::nullopt, options, status, error, warnings);
        EXPECT_TRUE(w) << error.original;
        return w;
    }
    /** Unlists and unloads the wallet called name, so its file can be read. */
    static void Unload(const std::string& name)
    {
        std::shared_ptr<CWallet> w = GetWallet(name);
        // A fatal assertion in a helper returns from the helper only; the calling test carries on
        // after it.
        ASSERT_TRUE(w);
        RemoveWallet(w, std::nullopt);
        // Hands over the last reference, which holds only if the caller has released its own. The
        // file is read by another process afterwards, so the wallet must be closed by then.
        UnloadWallet(std::move(w));
    }
    fs::path File(const std::string& name) const { return WalletDir() / name / "wallet.dat"; }

    /** Writes the record codec's legacy wallet (HD chain, key pool, a watch-only
     *  script, the address "savings") without its transactions, at minversion,
     *  plus the python statements of extra run on its spec; prints what extra
     *  prints. */
    std::string WriteLegacyFile(const std::string& name, int minversion, const std::string& extra = "")
    {
        fs::create_directories(WalletDir() / name);
        const std::string lib = (SourceDir() / "test" / "functional" / "test_framework").string();
        TempDir dir;
        const std::string script_path = (dir.path() / "make.py").string();
        {
            // The inner scope closes the stream, which flushes the script to disk before Python
            // opens it.
            std::ofstream script(script_path);
            // The order of the statements matters: records are dropped and the version replaced in
            // its old position first, then extra runs and may add to the finished spec, and the
            // file is written last. Paths go in between single quotes, so they must not contain
            // any.
            script << "import sys\nsys.path.insert(0, '" << lib << "')\nimport wallet_records as r\n"
                   << "spec = r.make_wallet('legacy')\n"
                   << "spec.records = [x for x in spec.records if x[0] not in ('tx', 'orderposnext')]\n"
                   << "spec.records = [['minversion', None, " << minversion
                   << "] if x[0] == 'minversion' else x for x in spec.records]\n"
                   << extra << "\nspec.write('" << File(name).string() << "')\n";
        }
        int status = -1;
        // Error output is merged into the result, so a Python traceback appears in the failed
        // expectation. On success the result is just what extra printed, and callers parse it from
        // its first character.
        const std::string out = RunCommand(Python3() + " '" + script_path + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
    /** The file's "minversion" record as sqlite3 reads it (the wallet unloaded). */
    static int StoredMinVersion(const fs::path& file)
    {
        int status = -1;
        const std::string out = RunCommand("sqlite3 '" + file.string() +
                                               "' \"SELECT hex(value) FROM main WHERE hex(key) = "
                                               "'0A6D696E76657273696F6E';\" 2>&1",
                                           &status);
        EXPECT_EQ(status, 0) << out;
        const std::vector<unsigned char> bytes = ParseHex(out);
        // An absent record or an sqlite3 error does not parse to four bytes. The -1 then matches
        // no version a test expects.
        if (bytes.size() != 4) return -1;
        // The value is stored with its lowest byte first. 169900 lies in the file as AC 97 02 00,
        // which is 172 + 151 * 256 + 2 * 65536.
        return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
    }
    static std::vector<std::string> Keys(const UniValue& object)
    {
        return object.getKeys();
    }
    /** A legacy wallet holding the fixture key, listed but not following the chain:
     *  it believes itself at the tip, so only a rescan finds older payments. */
    std::shared_ptr<CWallet> KeyWalletAtTip(const std::string& name)
    {
        // Flags of 0 mean no descriptors, so AddTestWallet sets up no key managers and the legacy
        // one is made below, holding the fixture key.
        std::shared_ptr<CWallet> w = AddTestWallet(name, 0);
        LOCK(w->m_wallet_lock);
        EXPECT_TRUE(w->GetOrCreateLegacyScriptPubKeyMan()->AddKeyPubKey(m_keys.Key(), m_keys.Key().GetPubKey()));
        w->SetLastBlockProcessed(Tip()->nHeight, Tip()->GetBlockHash());
        return w;
    }
    /** A transaction spending an anyone-can-spend coin into outputs, the rest as fee. */
    static CMutableTransaction PayFrom(const Spendable& coin, std::vector<CTxOut> outputs)
    {
        return MakeSpend({coin}, std::move(outputs));
    }
    void Submit(const CTransactionRef& tx)
    {
        LOCK(cs_main);
        const MempoolAcceptResult result = AcceptToMemoryPool(Chainstate(), *m_mempool, tx, false);
        ASSERT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
    }
};

TEST_F(WalletRpcStatus, GetWalletInfoKeysInOrderPerKindOfWallet)
{
    const std::vector<std::string> common_head{"walletname", "walletversion", "format", "balance",
                                               "unconfirmed_balance", "immature_balance", "txcount"};
    // Puts the fields that differ per kind of wallet between a fixed head and a fixed tail. The
    // lists are compared as vectors, so a field that moves fails just as a missing one does.
    auto keys = [&](std::vector<std::string> middle) {
        std::vector<std::string> all = common_head;
        all.insert(all.end(), middle.begin(), middle.end());
        for (const char* tail : {"private_keys_enabled", "avoid_reuse", "scanning", "descriptors"}) all.push_back(tail);
        return all;
    };
    Create("desc", WALLET_FLAG_DESCRIPTORS);
    Create("blank", WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET);
    Create("enc", WALLET_FLAG_DESCRIPTORS, "secret words");
    // The seed id as the record codec computed it (hash160 of the seed's key),
    // shown byte-reversed.
    const std::string seed_out =
        WriteLegacyFile("legacy", 169900, "print([x for x in spec.records if x[0] == 'hdchain'][0][2]['seed_id'])");
    // 40 hex digits are the 20 bytes of the hash; the cut also drops the newline that print adds.
    std::vector<unsigned char> seed_bytes = ParseHex(seed_out.substr(0, 40));
    std::reverse(seed_bytes.begin(), seed_bytes.end());
    Load("legacy");

    // Only the encrypted wallet shows unlocked_until, and only the legacy one shows keypoololdest
    // and hdseedid. The blank wallet still lists its pool sizes, as zeros.
    const struct {
        std::string name;
        std::vector<std::string> keys;
    } cases[]{
        {"desc", keys({"keypoolsize", "keypoolsize_hd_internal", "paytxfee"})},
        {"blank", keys({"keypoolsize", "keypoolsize_hd_internal", "paytxfee"})},
        {"enc", keys({"keypoolsize", "keypoolsize_hd_internal", "unlocked_until", "paytxfee"})},
        {"legacy", keys({"keypoololdest", "keypoolsize", "keypoolsize_hd_internal", "paytxfee", "hdseedid"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UniValue info = CallOk("getwalletinfo", "[]", WalletUri(c.name));
        EXPECT_EQ(Keys(info), c.keys);
        EXPECT_EQ(info["walletname"].get_str(), c.name);
        EXPECT_EQ(info["walletversion"].get_int(), 169900);
        EXPECT_EQ(info["format"].get_str(), "sqlite");
        EXPECT_EQ(info["txcount"].get_int(), 0);
        EXPECT_TRUE(info["scanning"].isBool() && !info["scanning"].get_bool());
        EXPECT_EQ(info["descriptors"].get_bool(), c.name != "legacy");
        EXPECT_TRUE(info["private_keys_enabled"].get_bool());
        EXPECT_FALSE(info["avoid_reuse"].get_bool());
        if (c.name == "blank") {
            EXPECT_EQ(info["keypoolsize"].get_int(), 0);
            EXPECT_EQ(info["keypoolsize_hd_internal"].get_int(), 0);
        }
        if (c.name == "legacy") {
            // The file's pool, topped up at load to -keypool (10) on each chain.
            EXPECT_EQ(info["keypoolsize"].get_int(), 10);
            EXPECT_EQ(info["keypoolsize_hd_internal"].get_int(), 10);
            // This is the time stored in the file. The keys added by the top-up at load must not
            // change it, since the field reports the oldest key.
            EXPECT_EQ(info["keypoololdest"].get_int64(), 1700000000);
            EXPECT_EQ(info["hdseedid"].get_str(), HexStr(seed_bytes));
        }
    }

    // A locked wallet shows 0 whatever unlock time was kept from before.
    std::shared_ptr<CWallet> enc = GetWallet("enc");
    ASSERT_TRUE(enc->Unlock(SecureString("secret words")));
    // Writing the field directly gives a known value to read back, with no relock timer that could
    // fire during the test.
    WITH_LOCK(enc->m_wallet_lock, enc->m_unlocked_until = 4102444800);
    EXPECT_EQ(CallOk("getwalletinfo", "[]", WalletUri("enc"))["unlocked_until"].get_int64(), 4102444800);
    ASSERT_TRUE(enc->Lock());
    EXPECT_EQ(CallOk("getwalletinfo", "[]", WalletUri("enc"))["unlocked_until"].get_int64(), 0);
}

TEST_F(WalletRpcStatus, SetWalletFlagChangesOnlyAvoidReuseAndStoresIt)
{
    Create("w", WALLET_FLAG_DESCRIPTORS);
    const std::string uri = WalletUri("w");
    const std::string caveat = WALLET_FLAG_CAVEATS.at(WALLET_FLAG_AVOID_REUSE);
    // With no second argument the flag is switched on. The refusals below depend on this call,
    // because the first of them expects the flag to be set already.
    UniValue set = CallOk("setwalletflag", "[\"avoid_reuse\"]", uri);
    EXPECT_EQ(Keys(set), (std::vector<std::string>{"flag_name", "flag_state", "warnings"}));
    EXPECT_EQ(set["flag_name"].get_str(), "avoid_reuse");
    EXPECT_TRUE(set["flag_state"].get_bool());
    EXPECT_EQ(set["warnings"].get_str(), caveat);
    EXPECT_TRUE(CallOk("getwalletinfo", "[]", uri)["avoid_reuse"].get_bool());

    // A null second argument counts as left out and so means true. An immutable flag is refused
    // whichever state is asked for, and a name that is not known gets an error of its own.
    const struct {
        std::string params;
        int code;
        std::string message;
    } refusals[]{
        {"[\"avoid_reuse\", null]", RPC_INVALID_PARAMETER, "Wallet flag is already set to true: avoid_reuse"},
        {"[\"blank\"]", RPC_INVALID_PARAMETER, "Wallet flag is immutable: blank"},
        {"[\"descriptor_wallet\", false]", RPC_INVALID_PARAMETER, "Wallet flag is immutable: descriptor_wallet"},
        {"[\"no_such_flag\"]", RPC_INVALID_PARAMETER, "Unknown wallet flag: no_such_flag"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.params);
        const WalletRpcOutcome out = Call("setwalletflag", r.params, uri);
        EXPECT_EQ(out.code, r.code);
        EXPECT_EQ(out.message, r.message);
    }

    // The warnings field is present only when the flag is switched on, so clearing it answers two
    // keys instead of three.
    UniValue cleared = CallOk("setwalletflag", "[\"avoid_reuse\", false]", uri);
    EXPECT_EQ(Keys(cleared), (std::vector<std::string>{"flag_name", "flag_state"}));
    EXPECT_FALSE(cleared["flag_state"].get_bool());
    // Switched on again before the reload: a new wallet has the flag off, so reading true
    // afterwards can only come from the file.
    CallOk("setwalletflag", "[\"avoid_reuse\", true]", uri);

    // The flag survives a reload.
    Unload("w");
    Load("w");
    EXPECT_TRUE(CallOk("getwalletinfo", "[]", uri)["avoid_reuse"].get_bool());
}

TEST_F(WalletRpcStatus, UpgradeWalletOnLegacyFiles)
{
    const std::string downgrade = "Cannot downgrade wallet from version %d to version %d. Wallet version unchanged.";
    const std::string split =
        "Cannot upgrade a non HD split wallet from version %d to version %d without upgrading to support pre-split "
        "keypool. Please use version %d or no version specified.";
    // A requested version counts as the nearest feature version at or below it. 20000 on a 10500
    // wallet therefore changes nothing, and 200000 ends at 169900. A request of 150000 is refused
    // from 130000, because it would enter the split range without the pre-split key pool, yet it
    // is a no-op from 139900. Null counts as no version given.
    const struct {
        int file_version;
        std::string params;
        int current;
        std::string result; //!< "result", or "error" when it starts with "!"
    } cases[]{
        {169900, "[]", 169900, "Already at latest version. Wallet version unchanged."},
        {10500, "[100]", 10500, "!" + strprintf(downgrade, 10500, 100)},
        {169900, "[10500]", 169900, "!" + strprintf(downgrade, 169900, 10500)},
        {130000, "[150000]", 130000, "!" + strprintf(split, 130000, 150000, 169900)},
        {139900, "[150000]", 139900, "Already at latest version. Wallet version unchanged."},
        {60000, "[169899]", 60000, "!" + strprintf(split, 60000, 169899, 169900)},
        {60000, "[169900]", 169900, "Wallet upgraded successfully from version 60000 to version 169900."},
        {10500, "[200000]", 169900, "Wallet upgraded successfully from version 10500 to version 169900."},
        {10500, "[20000]", 10500, "Already at latest version. Wallet version unchanged."},
        {130000, "[null]", 169900, "Wallet upgraded successfully from version 130000 to version 169900."},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a wallet of its own, up0, up1 and so on, because an upgrade changes the
        // file. The first is loaded again after the loop.
        const std::string name = "up" + std::to_string(n++);
        SCOPED_TRACE(name + " at " + std::to_string(c.file_version) + " " + c.params);
        WriteLegacyFile(name, c.file_version);
        Load(name);
        // Refused upgrades also come back as normal results with code 0; the refusal text stands
        // under "error" in place of "result". That is why CallOk fits the failing cases too.
        const UniValue answer = CallOk("upgradewallet", c.params, WalletUri(name));
        const bool error = c.result[0] == '!';
        EXPECT_EQ(Keys(answer), (std::vector<std::string>{"wallet_name", "previous_version", "current_version",
                                                          error ? "error" : "result"}));
        EXPECT_EQ(answer["wallet_name"].get_str(), name);
        EXPECT_EQ(answer["previous_version"].get_int(), c.file_version);
        EXPECT_EQ(answer["current_version"].get_int(), c.current);
        EXPECT_EQ(answer[error ? "error" : "result"].get_str(), error ? c.result.substr(1) : c.result);
        Unload(name);
        // Versions up to 40000 are never written, so the file keeps its own.
        EXPECT_EQ(StoredMinVersion(File(name)), c.current > 40000 ? c.current : c.file_version);
    }

    Load("up0");
    // A version given as a string is a type error, even when its digits spell a valid version.
    EXPECT_EQ(Call("upgradewallet", "[\"169900\"]", WalletUri("up0")).code, RPC_TYPE_ERROR);
}

/** A key manager whose upgrade raises the version as the legacy one does, then
 *  fails by answer or by throw. */
class FailingUpgrade : public ScriptPubKeyMan
{
public:
    FailingUpgrade(WalletStorage& storage, bool throws) : ScriptPubKeyMan(storage), m_throws(throws) {}
    bool Upgrade(int, int, bilingual_str& error) override
    {
        // The version is raised before the failure, so the wallet itself has to put the old one
        // back. Failing first would leave nothing to restore and the test would prove nothing.
        m_storage.SetMinVersion(FEATURE_PRE_SPLIT_KEYPOOL);
        if (m_throws) throw std::runtime_error("Upgrade: writing chain failed");
        error = Untranslated("probe refused");
        return false;
    }
    // Must equal the key under which the test files this manager in the wallet's map.
    uint256 GetID() const override { return ProbeId(); }
    /** Not the legacy manager's id. */
    static uint256 ProbeId() { return uint256(std::vector<unsigned char>(32, 0x42)); }

private:
    bool m_throws;
};

TEST_F(WalletRpcStatus, FailedManagerUpgradeLeavesVersionInMemoryAndFile)
{
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throws" : "refuses");
        const std::string name = throws ? "thrown" : "refused";
        WriteLegacyFile(name, 130000);
        std::shared_ptr<CWallet> w = Load(name);
        {
            LOCK(w->m_wallet_lock);
            // The map owns the manager, and the external table below only points at it. Being in
            // that table makes it an active manager, which is how the upgrade comes to call it.
            w->m_spk_managers[FailingUpgrade::ProbeId()] = std::make_unique<FailingUpgrade>(*w, throws);
            w->m_external_spk_managers[OutputType::BECH32M] = w->m_spk_managers[FailingUpgrade::ProbeId()].get();
        }
        const WalletRpcOutcome out = Call("upgradewallet", "[]", WalletUri(name));
        if (throws) {
            // The two failures reach the caller differently. A throw becomes an RPC error through
            // Run, while a refusal is an ordinary answer with an "error" text and the unchanged
            // version 130000.
            EXPECT_EQ(out.code, RPC_MISC_ERROR);
            EXPECT_EQ(out.message, "Upgrade: writing chain failed");
        } else {
            ASSERT_EQ(out.code, 0) << out.message;
            EXPECT_EQ(out.result["current_version"].get_int(), 130000);
            EXPECT_EQ(out.result["error"].get_str(), "probe refused");
        }
        // The manager had set the wallet to FEATURE_PRE_SPLIT_KEYPOOL by the time it failed, so
        // 130000 here means that the raise was undone in memory.
        EXPECT_EQ(WITH_LOCK(w->m_wallet_lock, return w->m_wallet_version), 130000);
        {
            LOCK(w->m_wallet_lock);
            // The plain pointer is removed before its owner, so the table never points at a
            // destroyed manager.
            w->m_external_spk_managers.erase(OutputType::BECH32M);
            w->m_spk_managers.erase(FailingUpgrade::ProbeId());
        }
        // Unload needs the last reference, and this test still holds one.
        w.reset();
        Unload(name);
        EXPECT_EQ(StoredMinVersion(File(name)), 130000);
    }
}

TEST_F(WalletRpcStatus, RescanBlockchainHeightsAndWhatItFinds)
{
    const std::vector<Spendable> coins = Mine(101);
    const CScript mine = m_keys.ScriptFor(SpendKind::P2WPKH);
    const CMutableTransaction early = PayFrom(coins[0], {CTxOut(3 * COIN, mine)});
    ConnectOrFail(BuildBlock({early}));
    const int early_height = Tip()->nHeight;
    Mine(5);
    const CMutableTransaction late = PayFrom(coins[1], {CTxOut(2 * COIN, mine)});
    ConnectOrFail(BuildBlock({late}));
    const int tip = Tip()->nHeight;

    // Created after both payments and placed at the tip, so the wallet knows neither of them until
    // a rescan covers their blocks.
    std::shared_ptr<CWallet> w = KeyWalletAtTip("r");
    const std::string uri = WalletUri("r");
    const std::string address = EncodeDestination(WitnessV0KeyHash(m_keys.Key().GetPubKey()));
    WITH_LOCK(w->m_wallet_lock, w->SetAddressBook(WitnessV0KeyHash(m_keys.Key().GetPubKey()), "", "receive"));

    // The bounds are tested one step outside the chain, at -1 and tip + 1. The last case has the
    // stop below the start; equal heights are accepted, as the one-block rescan further down
    // shows.
    const struct {
        std::string params;
        int code;
        std::string message;
    } refusals[]{
        {"[-1]", RPC_INVALID_PARAMETER, "Invalid start_height"},
        {strprintf("[%d]", tip + 1), RPC_INVALID_PARAMETER, "Invalid start_height"},
        {strprintf("[0, %d]", tip + 1), RPC_INVALID_PARAMETER, "Invalid stop_height"},
        {"[0, -1]", RPC_INVALID_PARAMETER, "Invalid stop_height"},
        {"[10, 9]", RPC_INVALID_PARAMETER, "stop_height must be greater than start_height"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.params);
        const WalletRpcOutcome out = Call("rescanblockchain", r.params, uri);
        EXPECT_EQ(out.code, r.code);
        EXPECT_EQ(out.message, r.message);
        EXPECT_FALSE(w->m_scanning) << "the reservation is released";
    }

    // A range ending before the early payment finds nothing; one block at its
    // height finds it; the whole chain finds the late one too.
    UniValue before = CallOk("rescanblockchain", strprintf("[0, %d]", early_height - 1), uri);
    EXPECT_EQ(before["start_height"].get_int(), 0);
    EXPECT_EQ(before["stop_height"].get_int(), early_height - 1);
    EXPECT_EQ(CallOk("getreceivedbyaddress", "[\"" + address + "\"]", uri).getValStr(), "0.00000000");
    UniValue one = CallOk("rescanblockchain", strprintf("[%d, %d]", early_height, early_height), uri);
    EXPECT_EQ(one["stop_height"].get_int(), early_height);
    EXPECT_EQ(CallOk("getreceivedbyaddress", "[\"" + address + "\"]", uri).getValStr(), "3.00000000");
    // With the stop height left out, the scan runs to the tip, so here it covers exactly one
    // block.
    UniValue at_tip = CallOk("rescanblockchain", strprintf("[%d]", tip), uri);
    EXPECT_EQ(at_tip["start_height"].get_int(), tip);
    EXPECT_EQ(at_tip["stop_height"].get_int(), tip);
    UniValue all = CallOk("rescanblockchain", "[]", uri);
    EXPECT_EQ(all["start_height"].get_int(), 0);
    EXPECT_EQ(all["stop_height"].get_int(), tip);
    // 3 from the early block plus 2 from the late one. The early block has now been scanned twice,
    // and its payment must still count once, as the transaction count of 2 confirms.
    EXPECT_EQ(CallOk("getreceivedbyaddress", "[\"" + address + "\"]", uri).getValStr(), "5.00000000");
    EXPECT_EQ(CallOk("getwalletinfo", "[]", uri)["txcount"].get_int(), 2);
}

/** Holds a scan at its progress reports until released, one report at a time. */
class ScanGate
{
public:
    // Connects to the wallet's progress signal, so Hold runs on the thread that does the scan and
    // blocks it there. The test thread steers it with AwaitReport, Release and Open.
    explicit ScanGate(CWallet& wallet)
        : m_connection(wallet.ShowProgress.connect([this](const std::string&, int percent) { Hold(percent); }))
    {
    }
    /** Waits until the scan reports; its percentage, or nullopt after a minute. */
    std::optional<int> AwaitReport()
    {
        std::unique_lock lock(m_mutex);
        // The predicate guards against spurious wakeups and returns at once if the report came in
        // before the wait began.
        if (!m_cv.wait_for(lock, std::chrono::seconds(60), [&] { return m_held.has_value(); })) return std::nullopt;
        return m_held;
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        // Clearing the held report keeps the next AwaitReport from returning this one again before
        // the scan has moved on.
        m_held.reset();
        ++m_releases;
        m_cv.notify_all();
    }
    /** Lets every later report pass. */
    void Open()
    {
        std::lock_guard lock(m_mutex);
        // Frees a held scan as well as later reports. It must come before joining the scan thread,
        // which could otherwise stay blocked in Hold for good.
        m_open = true;
        m_held.reset();
        m_cv.notify_all();
    }

private:
    void Hold(int percent)
    {
        std::unique_lock lock(m_mutex);
        // The closing report of 100 is let through, so a finished scan does not wait for a release
        // that no test sends.
        if (m_open || percent == 100) return;
        m_held = percent;
        m_cv.notify_all();
        // The scan waits for the release that follows its own report. With two releases done it
        // waits for the third, so an earlier release cannot let it slip through.
        const int release = m_releases + 1;
        m_cv.wait(lock, [&] { return m_open || m_releases >= release; });
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::optional<int> m_held;
    int m_releases{0};
    bool m_open{false};
    // Declared last on purpose: it is built after the mutex and the state that Hold uses and
    // destroyed before them, so no report can reach members that do not exist.
    boost::signals2::scoped_connection m_connection;
};

TEST_F(WalletRpcStatus, ScanningShownWhileARescanRunsAndAbortStopsIt)
{
    Mine(250);
    std::shared_ptr<CWallet> w = KeyWalletAtTip("s");
    const std::string uri = WalletUri("s");
    // An abort without a scan answers false and must leave the flag clear, or a later scan would
    // find a request that was not meant for it.
    EXPECT_FALSE(CallOk("abortrescan", "[]", uri).get_bool()) << "no scan";
    EXPECT_FALSE(w->m_abort_rescan);

    {
        SCOPED_TRACE("progress");
        ScanGate gate(*w);
        WalletRpcOutcome scan;
        // The outcome is written by the runner thread and read only after join, so it needs no
        // lock.
        std::thread runner([&] { scan = Call("rescanblockchain", "[]", uri); });
        // Starts below 0 so that a first progress of exactly 0 passes the comparison.
        double last_progress = -1;
        // Reports at the start (0) and at heights 0, 100 and 200 of 251 blocks.
        for (int report = 0; report < 4; ++report) {
            const std::optional<int> percent = gate.AwaitReport();
            ASSERT_TRUE(percent);
            // The scan thread is stopped inside its progress report at this moment. The call can
            // only return if the scan reports without holding the wallet lock.
            const UniValue info = CallOk("getwalletinfo", "[]", uri);
            ASSERT_TRUE(info["scanning"].isObject()) << info.write();
            EXPECT_EQ(Keys(info["scanning"]), (std::vector<std::string>{"duration", "progress"}));
            EXPECT_GE(info["scanning"]["duration"].get_int64(), 0);
            const double progress = info["scanning"]["progress"].get_real();
            EXPECT_GE(progress, last_progress);
            EXPECT_LT(progress, 1.0);
            last_progress = progress;
            // Other commands keep working; a second scan is refused at once.
            const WalletRpcOutcome second = Call("rescanblockchain", "[0, 1]", uri);
            EXPECT_EQ(second.code, RPC_WALLET_ERROR);
            EXPECT_EQ(second.message, "Wallet is currently rescanning. Abort existing rescan or wait.");
            gate.Release();
        }
        // The last report comes at height 200 of 250, about 0.8 of the way, so 0.7 leaves some
        // room for how progress is estimated.
        EXPECT_GT(last_progress, 0.7);
        gate.Open();
        runner.join();
        EXPECT_EQ(scan.code, 0) << scan.message;
        EXPECT_EQ(scan.result["stop_height"].get_int(), Tip()->nHeight);
        EXPECT_FALSE(CallOk("getwalletinfo", "[]", uri)["scanning"].get_bool());
    }
    {
        SCOPED_TRACE("abort");
        ScanGate gate(*w);
        WalletRpcOutcome scan;
        std::thread runner([&] { scan = Call("rescanblockchain", "[]", uri); });
        // Past the start and height 0, at height 100: the scan stops after it.
        for (int report = 0; report < 2; ++report) {
            ASSERT_TRUE(gate.AwaitReport());
            gate.Release();
        }
        // The third report is the one at height 100. The abort is requested while the scan is held
        // there, so it cannot finish first and the outcome does not depend on timing.
        ASSERT_TRUE(gate.AwaitReport());
        EXPECT_TRUE(CallOk("abortrescan", "[]", uri).get_bool());
        // The flag is already set, so a repeated request answers false although the scan is still
        // running.
        EXPECT_FALSE(CallOk("abortrescan", "[]", uri).get_bool()) << "already asked";
        gate.Open();
        runner.join();
        EXPECT_EQ(scan.code, RPC_MISC_ERROR);
        EXPECT_EQ(scan.message, "Rescan aborted.");
        EXPECT_FALSE(CallOk("getwalletinfo", "[]", uri)["scanning"].get_bool());
        EXPECT_TRUE(w->m_abort_rescan) << "kept until the next reservation";
    }
    {
        SCOPED_TRACE("a stale abort request");
        // An import's scan from a time after every block scans nothing; the abort
        // left from before is not its own.
        WalletRescanReserver reserver(*w);
        // Taking the reservation is what clears the old request. If it stayed set, the scan below
        // could be reported as aborted.
        ASSERT_TRUE(reserver.reserve());
        EXPECT_FALSE(w->m_abort_rescan);
        // The start time is 365 days past the tip's own time, so no block qualifies, and an empty
        // scan must end without an error.
        EXPECT_NO_THROW(RescanWallet(*w, reserver, Tip()->GetBlockTime() + 365 * 24 * 3600));
    }
}

TEST_F(WalletRpcStatus, ReceivedAmountsPerAddressAndLabel)
{
    // A watch-only address whose key hash (all zero) sorts before every other,
    // labelled like the spendable "savings" address.
    const std::string zero_script = "0014" + std::string(40, '0');
    const std::string savings_script = WriteLegacyFile(
        "recv", 169900,
        "spec.add_watch_only('" + zero_script + "')\nspec.add_address('" + zero_script +
            "', 'savings')\nprint([x for x in spec.records if x[0] == 'name' and x[2] == 'savings'][0][1])");
    std::shared_ptr<CWallet> w = Load("recv");
    {
        // Loading by name does not follow the chain yet: the wallet is attached here.
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        // Has to come before any mining below, because the payments reach this wallet as new
        // blocks and not through a rescan.
        ASSERT_TRUE(CWallet::AttachChain(w, *m_chain, error, warnings)) << error.original;
    }
    const std::string uri = WalletUri("recv");
    std::istringstream lines(savings_script);
    std::string savings_address;
    // The address is the only thing the script prints, so the first line is the whole answer,
    // without its newline.
    std::getline(lines, savings_address);
    const CTxDestination savings = DecodeDestination(savings_address);
    ASSERT_TRUE(IsValidDestination(savings)) << savings_address;
    const CTxDestination watch = WitnessV0KeyHash(uint160());
    const CTxDestination fixture = WitnessV0KeyHash(m_keys.Key().GetPubKey());
    {
        LOCK(w->m_wallet_lock);
        // With this key the wallet owns the coinbase outputs paid to the fixture address. They
        // serve to show that mined coins are left out of received amounts.
        ASSERT_TRUE(w->GetLegacyScriptPubKeyMan()->AddKeyPubKey(m_keys.Key(), m_keys.Key().GetPubKey()));
        ASSERT_TRUE(w->SetAddressBook(fixture, "mined", "receive"));
        ASSERT_TRUE(w->SetAddressBook(WitnessV0KeyHash(uint160(ParseHex(std::string(38, '0') + "01"))), "",
                                      "receive")); // not the wallet's, never paid
    }

    const std::vector<Spendable> coins = Mine(101);
    // Two outputs to savings in one transaction, one to the watch-only address.
    // Change to a standard script anyone may spend (a witness script of OP_1).
    const CScript true_script = CScript() << OP_1;
    const CScript change = GetScriptForDestination(WitnessV0ScriptHash(true_script));
    const CMutableTransaction two = PayFrom(coins[0], {CTxOut(COIN, GetScriptForDestination(savings)),
                                                       CTxOut(COIN / 2, GetScriptForDestination(savings)),
                                                       CTxOut(COIN / 4, GetScriptForDestination(watch)),
                                                       CTxOut(2 * COIN, change)});
    ConnectOrFail(BuildBlock({two}, ALGO_SHA256D, 0, SpendKind::P2WPKH)); // its coinbase pays "mined"
    // Two blocks on top give the payment a depth of 3, the number the confirmations and the
    // minconf cases rely on.
    Mine(2);
    CMutableTransaction pending;
    // Output 3 is the change. Its script is OP_1 and needs no signature, so the witness holds just
    // the script.
    pending.vin.emplace_back(COutPoint(two.GetHash(), 3));
    pending.vin[0].scriptWitness.stack.emplace_back(true_script.begin(), true_script.end());
    pending.vout.emplace_back(COIN / 8, GetScriptForDestination(savings));
    // Whatever the two outputs leave of the 2 coins, 100000 base units, is the fee that gets the
    // transaction into the mempool.
    pending.vout.emplace_back(2 * COIN - COIN / 8 - 100000, change);
    Submit(MakeTransactionRef(pending));
    // Wallet notifications arrive through a queue. Waiting for it makes sure that the wallet has
    // seen the blocks and the pending payment before the queries.
    SyncWithValidationInterfaceQueue();

    const std::string q = "\"";
    // Savings received 1 + 0.5 in the block and 0.125 in the mempool, so 1.5 by default and 1.625
    // at minconf 0. The label adds the watch-only 0.25, giving 1.75 and 1.875. At minconf 4 the
    // payment, 3 deep, no longer counts. A label that nobody uses sums to zero and is no error.
    const struct {
        std::string method;
        std::string params;
        std::string amount;
    } sums[]{
        {"getreceivedbyaddress", "[" + q + savings_address + q + "]", "1.50000000"},
        {"getreceivedbyaddress", "[" + q + savings_address + q + ", 0]", "1.62500000"},
        {"getreceivedbyaddress", "[" + q + savings_address + q + ", 4]", "0.00000000"},
        {"getreceivedbyaddress", "[" + q + EncodeDestination(watch) + q + "]", "0.25000000"},
        {"getreceivedbyaddress", "[" + q + EncodeDestination(fixture) + q + ", 0]", "0.00000000"}, // coinbase
        {"getreceivedbylabel", "[\"savings\"]", "1.75000000"},
        {"getreceivedbylabel", "[\"savings\", 0]", "1.87500000"},
        {"getreceivedbylabel", "[\"mined\", 0]", "0.00000000"},
        {"getreceivedbylabel", "[\"nobody\"]", "0.00000000"},
    };
    for (const auto& s : sums) {
        SCOPED_TRACE(s.method + " " + s.params);
        EXPECT_EQ(CallOk(s.method, s.params, uri).getValStr(), s.amount);
    }
    // Text that is no address at all fails on decoding. A valid address outside the wallet gets a
    // message of its own in the next check.
    EXPECT_EQ(Call("getreceivedbyaddress", "[\"nonsense\"]", uri).code, RPC_INVALID_ADDRESS_OR_KEY);
    EXPECT_EQ(Call("getreceivedbyaddress",
                   "[\"" + EncodeDestination(WitnessV0KeyHash(uint160(ParseHex(std::string(38, '0') + "02")))) + "\"]",
                   uri)
                  .message,
              "Address not found in wallet");
    EXPECT_EQ(Call("getreceivedbylabel", "[\"*\"]", uri).code, RPC_WALLET_INVALID_LABEL_NAME);

    // The savings address: both outputs, the txid twice, depth 3 at minconf 1.
    const UniValue by_address = CallOk("listreceivedbyaddress", "[1, false, true]", uri);
    ASSERT_EQ(by_address.size(), 2u) << by_address.write();
    const UniValue& first = by_address[0];
    EXPECT_EQ(Keys(first),
              (std::vector<std::string>{"involvesWatchonly", "address", "amount", "confirmations", "label", "txids"}));
    EXPECT_EQ(first["address"].get_str(), EncodeDestination(watch));
    const UniValue& second = by_address[1];
    // involvesWatchonly is absent for a spendable address and not shown as false, so the key lists
    // of the two entries differ.
    EXPECT_EQ(Keys(second), (std::vector<std::string>{"address", "amount", "confirmations", "label", "txids"}));
    EXPECT_EQ(second["address"].get_str(), savings_address);
    EXPECT_EQ(second["amount"].getValStr(), "1.50000000");
    EXPECT_EQ(second["confirmations"].get_int(), 3);
    EXPECT_EQ(second["txids"].write(), "[\"" + two.GetHash().GetHex() + "\",\"" + two.GetHash().GetHex() + "\"]");

    // Filters: spendable only, one address, an unknown valid address, an invalid one.
    EXPECT_EQ(CallOk("listreceivedbyaddress", "[1, false, false]", uri).size(), 1u);
    EXPECT_EQ(CallOk("listreceivedbyaddress", "[0, false, true, \"" + savings_address + "\"]", uri)[0]["amount"]
                  .getValStr(),
              "1.62500000");
    // The filter wins over include_empty: an address the wallet does not know gives an empty list,
    // not an entry with a zero amount.
    EXPECT_EQ(CallOk("listreceivedbyaddress",
                     "[0, true, true, \"" + EncodeDestination(WitnessV0KeyHash(uint160(ParseHex(std::string(38, '0') + "03")))) + "\"]",
                     uri)
                  .size(),
              0u);
    EXPECT_EQ(Call("listreceivedbyaddress", "[0, true, true, \"nonsense\"]", uri).message,
              "address_filter parameter was invalid");
    // include_empty lists the never-paid entries too, "mined" (coinbase only) among them.
    const UniValue with_empty = CallOk("listreceivedbyaddress", "[1, true, true]", uri);
    // The four are the watch-only address, savings, the fixture address, and the unlabelled one
    // that was never paid.
    EXPECT_EQ(with_empty.size(), 4u) << with_empty.write();

    // Labels in byte order; "savings" is marked by its watch-only address although
    // its last address is spendable.
    const UniValue by_label = CallOk("listreceivedbylabel", "[1, true, true]", uri);
    // Four addresses fall under three labels, because the watch-only address shares "savings". Its
    // 0.25 joins the 1.5 of the spendable address.
    ASSERT_EQ(by_label.size(), 3u) << by_label.write();
    EXPECT_EQ(by_label[0]["label"].get_str(), "");
    EXPECT_EQ(by_label[1]["label"].get_str(), "mined");
    EXPECT_EQ(by_label[1]["amount"].getValStr(), "0.00000000");
    EXPECT_EQ(by_label[2]["label"].get_str(), "savings");
    EXPECT_EQ(Keys(by_label[2]), (std::vector<std::string>{"involvesWatchonly", "amount", "confirmations", "label"}));
    EXPECT_EQ(by_label[2]["amount"].getValStr(), "1.75000000");
    EXPECT_EQ(by_label[2]["confirmations"].get_int(), 3);
    // The defaults leave out empty entries and watch-only addresses. Savings stays because its
    // spendable address was paid too.
    EXPECT_EQ(CallOk("listreceivedbylabel", "[]", uri).size(), 1u) << "watch-only left out, savings still paid";
}

} // namespace
} // namespace test
