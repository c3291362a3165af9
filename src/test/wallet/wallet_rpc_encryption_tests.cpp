// The encryption and unlocking commands called in process on real wallets: the
// relock job seen through a timer back-end the test runs by hand (its name, its
// delay, a later unlock or walletlock making it do nothing, an unloaded wallet),
// an unlock that cannot schedule its job ending locked, a failed master-key write,
// and the log left without a passphrase or seed.

#include <test/wallet/manual_timers.h>
#include <test/wallet/wallet_rpc_setup.h>

#include <key.h>
#include <key_io.h>
#include <shutdown.h>
#include <test/lib/log_capture.h>
#include <test/lib/on_exit.h>
#include <test/wallet/disk_fault.h>
#include <util/time.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace test {
namespace {

using namespace wallet;

constexpr const char* PASSPHRASE = "unit passphrase 5c1e";

class WalletRpcEncryption : public WalletRpcTest
{
protected:
    void SetUp() override
    {
        WalletRpcTest::SetUp();
        RPCSetTimerInterface(&m_timers);
    }
    void TearDown() override
    {
        RPCUnsetTimerInterface(&m_timers);
        WalletRpcTest::TearDown();
    }
    /** A descriptor wallet called name, encrypted under PASSPHRASE (and locked). */
    std::shared_ptr<CWallet> Encrypted(const std::string& name)
    {
        std::shared_ptr<CWallet> w = AddTestWallet(name);
        CallOk("encryptwallet", Quoted(PASSPHRASE), WalletUri(name));
        EXPECT_TRUE(w->IsLocked());
        return w;
    }
    static std::string Quoted(const std::string& a) { return "[\"" + a + "\"]"; }
    static int64_t UnlockedUntil(const CWallet& w) { return WITH_LOCK(w.m_wallet_lock, return w.m_unlocked_until); }

    ManualTimers m_timers;
};

TEST_F(WalletRpcEncryption, RelockJobEndsOnlyItsOwnUnlock)
{
    std::shared_ptr<CWallet> w = Encrypted("w");
    const std::string uri = WalletUri("w");
    test::LogCapture log{m_wallet_dir.path(), BCLog::RPC};

    // The cap: 200000000 s becomes 100000000 s, in the end time and in the delay.
    const int64_t before = GetTime();
    CallOk("walletpassphrase", std::string("[\"") + PASSPHRASE + "\", 200000000]", uri);
    EXPECT_FALSE(w->IsLocked());
    ASSERT_EQ(m_timers.jobs.size(), 1U);
    EXPECT_EQ(m_timers.jobs[0].millis, int64_t{100000000} * 1000);
    EXPECT_GE(UnlockedUntil(*w), before + 100000000);
    EXPECT_LE(UnlockedUntil(*w), GetTime() + 100000000);
    EXPECT_TRUE(log.Has("queue run of timer lockwallet(w) in 100000000 seconds")) << log.Text();

    // A second unlock replaces the pending job under the wallet's name.
    CallOk("walletpassphrase", std::string("[\"") + PASSPHRASE + "\", 60]", uri);
    ASSERT_EQ(m_timers.jobs.size(), 2U);
    EXPECT_FALSE(m_timers.Run(0));
    EXPECT_EQ(m_timers.jobs[1].millis, 60000);

    // walletlock resets the end time at once. A job that fires late, after a
    // later unlock, leaves that unlock alone; only the unlock's own job ends it.
    CallOk("walletlock", "[]", uri);
    EXPECT_TRUE(w->IsLocked());
    EXPECT_EQ(UnlockedUntil(*w), 0);
    CallOk("walletpassphrase", std::string("[\"") + PASSPHRASE + "\", 0]", uri);
    ASSERT_EQ(m_timers.jobs.size(), 3U);
    EXPECT_EQ(m_timers.jobs[2].millis, 0);
    m_timers.jobs[1].func();
    EXPECT_FALSE(w->IsLocked());
    EXPECT_TRUE(m_timers.Run(2));
    EXPECT_TRUE(w->IsLocked());
    EXPECT_EQ(UnlockedUntil(*w), 0);

    // A job never keeps its wallet: once unloaded, the job finds nothing to lock.
    CallOk("walletpassphrase", std::string("[\"") + PASSPHRASE + "\", 60]", uri);
    std::weak_ptr<CWallet> weak = w;
    w.reset();
    UnloadAll();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(m_timers.Run(3));
}

TEST_F(WalletRpcEncryption, UnlockFailsClosedWhenTheRelockCannotBeScheduled)
{
    struct Case {
        const char* what;
        bool install_refusing; // else no back-end at all
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"no timer back-end", false, RPC_INTERNAL_ERROR, "No timer handler registered for RPC"},
        {"a back-end that refuses the timer", true, RPC_MISC_ERROR, "timer refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.install_refusing ? "refused" : "none";
        std::shared_ptr<CWallet> w = Encrypted(name);
        // Unlocked for an hour under a working back-end first: the failing call
        // must not leave that earlier unlock standing either.
        CallOk("walletpassphrase", std::string("[\"") + PASSPHRASE + "\", 3600]", WalletUri(name));
        ASSERT_FALSE(w->IsLocked());
        if (c.install_refusing) {
            m_timers.m_refuse = true;
        } else {
            RPCUnsetTimerInterface(&m_timers);
        }
        const WalletRpcOutcome out =
            Call("walletpassphrase", std::string("[\"") + PASSPHRASE + "\", 60]", WalletUri(name));
        EXPECT_EQ(out.code, c.code);
        EXPECT_EQ(out.message, c.message);
        EXPECT_TRUE(w->IsLocked());
        EXPECT_EQ(UnlockedUntil(*w), 0);
        const UniValue info = CallOk("getwalletinfo", "[]", WalletUri(name));
        EXPECT_EQ(find_value(info, "unlocked_until").get_int64(), 0);
        m_timers.m_refuse = false;
        RPCSetTimerInterface(&m_timers);
    }
}

TEST_F(WalletRpcEncryption, FailedMasterKeyWriteIsNotAWrongPassphrase)
{
    std::shared_ptr<CWallet> w = Encrypted("w");
    w->GetDatabase().RefuseWrites();
    const WalletRpcOutcome out =
        Call("walletpassphrasechange", std::string("[\"") + PASSPHRASE + "\", \"another one\"]", WalletUri("w"));
    EXPECT_EQ(out.code, RPC_WALLET_ENCRYPTION_FAILED);
    EXPECT_EQ(out.message,
              "Error: The wallet file could not store the new passphrase; the old passphrase still opens the wallet.");
    EXPECT_TRUE(w->IsLocked());
    EXPECT_FALSE(w->Unlock(SecureString("another one")));
    EXPECT_TRUE(w->Unlock(SecureString(PASSPHRASE)));
}

// A commit whose last sync fails is in the file all the same: encryptwallet
// answers it as the success it is, with the node up, and a passphrase change so
// failing stands; a commit failing at its first database sync is not in the
// file: -16 with the command's text saying so and how to use the wallet again,
// the node up.
TEST_F(WalletRpcEncryption, AFailedSyncIsAnsweredAsTheFileHoldsIt)
{
    using File = SqliteVfsShim::File;
    using Op = SqliteVfsShim::Op;
    // SQLite stays initialised while this lives, so the shim stays the default.
    const std::unique_ptr<SQLiteDatabase> keep_sqlite = CreateMockWalletDatabase();
    DiskFault fault;
    SqliteVfsShim shim([&](File file, Op op, sqlite3_int64, int) { return fault.OnStep(file, op); });
    // No connection outlives the shim, whatever ends the test.
    const OnExit unload_first([] { UnloadAll(); });
    const auto connection = [](CWallet& w) { return dynamic_cast<SQLiteDatabase&>(w.GetDatabase()).m_db; };
    const std::string change = std::string("[\"") + PASSPHRASE + "\", \"another one\"]";

    // The disk steps of each command, no fault armed.
    std::vector<DiskFault::Step> encrypting, changing;
    {
        std::shared_ptr<CWallet> dry = AddTestWallet("dry");
        fault.record = &encrypting;
        fault.Armed(connection(*dry), [&] { CallOk("encryptwallet", Quoted(PASSPHRASE), WalletUri("dry")); });
        fault.record = &changing;
        fault.Armed(connection(*dry), [&] { CallOk("walletpassphrasechange", change, WalletUri("dry")); });
        fault.record = nullptr;
    }
    const auto last_sync = [](const std::vector<DiskFault::Step>& steps) {
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
            if (it->file == File::JOURNAL && it->op == Op::SYNC) return *it;
        }
        ADD_FAILURE() << "no journal sync";
        return DiskFault::Step{};
    };
    struct Row {
        const char* what;
        DiskFault::Step step;
        bool in_file;
    };
    const Row rows[]{
        {"the commit's last sync", last_sync(encrypting), true},
        {"the commit's first database sync", {"COMMIT", File::DATABASE, Op::SYNC, 1}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string name = "w" + std::to_string(&r - rows);
        std::shared_ptr<CWallet> w = AddTestWallet(name);
        CTxDestination dest;
        std::string dest_error;
        ASSERT_TRUE(w->GetNewDestination(OutputType::BECH32, "", dest, dest_error)) << dest_error;
        const std::string address = EncodeDestination(dest);
        fault.target = r.step;
        WalletRpcOutcome out;
        fault.Armed(connection(*w), [&] { out = Call("encryptwallet", Quoted(PASSPHRASE), WalletUri(name)); });
        EXPECT_EQ(fault.fired, 1);
        // A file left plain, and said so, keeps the node up.
        EXPECT_FALSE(ShutdownRequested());
        AbortShutdown();
        if (!r.in_file) {
            EXPECT_EQ(out.code, RPC_WALLET_ENCRYPTION_FAILED);
            EXPECT_EQ(out.message, "Error: Failed to encrypt the wallet. The wallet file was left unencrypted; unload "
                                   "and load the wallet again (unloadwallet, then loadwallet) to use it.");
            // Every later write says why it is refused, and what clears it.
            out = Call("setlabel", "[\"" + address + "\", \"x\"]", WalletUri(name));
            EXPECT_EQ(out.message, "Error: Failed to update the address book; the wallet takes no writes since its "
                                   "encryption failed, until it is unloaded and loaded again (unloadwallet, then "
                                   "loadwallet)");
            continue;
        }
        ASSERT_EQ(out.code, 0) << out.message;
        EXPECT_EQ(out.result.get_str(), "wallet encrypted; The keypool has been flushed and a new HD seed was generated "
                                        "(if you are using HD). You need to make a new backup.");
        EXPECT_TRUE(w->IsLocked());
        fault.target = last_sync(changing);
        fault.Armed(connection(*w), [&] { out = Call("walletpassphrasechange", change, WalletUri(name)); });
        EXPECT_EQ(fault.fired, 1);
        EXPECT_EQ(out.code, 0) << out.message;
        EXPECT_FALSE(w->Unlock(SecureString(PASSPHRASE)));
        EXPECT_TRUE(w->Unlock(SecureString("another one")));
    }
    fault.target.reset();
}

TEST_F(WalletRpcEncryption, NoPassphraseOrSeedInTheLog)
{
    // A legacy wallet, so sethdseed has a seed to replace.
    std::shared_ptr<CWallet> w = AddTestWallet("legacy", /*flags=*/0);
    {
        LOCK(w->m_wallet_lock);
        LegacyScriptPubKeyMan* legacy = w->GetOrCreateLegacyScriptPubKeyMan();
        ASSERT_TRUE(legacy);
        ASSERT_TRUE(legacy->SetupGeneration());
    }
    CKey first;
    first.MakeNewKey(true);
    CKey second;
    second.MakeNewKey(false);
    const std::string first_wif = EncodeSecret(first);
    const std::string second_wif = EncodeSecret(second);
    const std::string uri = WalletUri("legacy");

    test::LogCapture log{m_wallet_dir.path(), BCLog::WALLETDB};
    LogInstance().EnableCategory(BCLog::RPC);
    CallOk("sethdseed", "[true, \"" + first_wif + "\"]", uri);
    CallOk("encryptwallet", Quoted(PASSPHRASE), uri);
    EXPECT_EQ(Call("walletpassphrase", "[\"wrong " + std::string(PASSPHRASE) + "\", 10]", uri).code,
              RPC_WALLET_PASSPHRASE_INCORRECT);
    CallOk("walletpassphrasechange", std::string("[\"") + PASSPHRASE + "\", \"second passphrase 9b\"]", uri);
    CallOk("walletpassphrase", "[\"second passphrase 9b\", 60]", uri);
    CallOk("sethdseed", "[false, \"" + second_wif + "\"]", uri);
    // The refusal of a known key names no key either.
    const WalletRpcOutcome again = Call("sethdseed", "[true, \"" + second_wif + "\"]", uri);
    EXPECT_EQ(again.code, RPC_INVALID_ADDRESS_OR_KEY);
    EXPECT_EQ(again.message.find(second_wif), std::string::npos);
    LogInstance().DisableCategory(BCLog::RPC);

    const std::string text = log.Text();
    EXPECT_TRUE(log.Has("queue run of timer lockwallet(legacy)")); // the log was on
    for (const std::string& secret : {std::string(PASSPHRASE), std::string("second passphrase"), first_wif, second_wif,
                                      std::string("unit passphrase")}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

} // namespace
} // namespace test
