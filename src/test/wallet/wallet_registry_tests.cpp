// The registry of loaded wallets over a real chain interface: listing, lookup,
// the start-up setting in the settings file, load callbacks, and unloading while
// another thread still holds the wallet.

#include <test/interfaces/chain_fixture.h>
#include <test/lib/log_capture.h>
#include <test/lib/paths.h>
#include <util/args.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <univalue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace test {
namespace {

using wallet::CWallet;

// Checks the list of loaded wallets and the "wallet" entry of the settings against real SQLite
// wallets kept in a temporary directory. Make builds a wallet that is not yet listed; AddWallet
// and RemoveWallet then move it in and out of the list, and FileSetting reads back what reached
// the disk. The list and gArgs outlive a single test, so TearDown clears both before the base
// fixture goes down.
class WalletRegistry : public ChainInterfaceTest
{
protected:
    void TearDown() override
    {
        for (const auto& w : wallet::GetWallets()) wallet::RemoveWallet(w, std::nullopt);
        gArgs.LockSettings([](util::Settings& s) { s.rw_settings.erase("wallet"); });
        ChainInterfaceTest::TearDown();
    }

    static std::unique_ptr<wallet::WalletDatabase> OpenDb(const fs::path& dir)
    {
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto db = wallet::MakeSQLiteDatabase(dir, wallet::DatabaseOptions{}, status, error);
        // Throwing, rather than returning null, lets Make use the result unchecked and lets
        // UnloadWaitsForTheLastShare test with EXPECT_NO_THROW whether the file can be opened
        // again.
        if (!db) throw std::runtime_error("cannot open test wallet: " + error.original);
        return db;
    }
    fs::path WalletDir(const std::string& name) const { return fs::path(m_dir_wallets.path().string()) / name; }

    std::shared_ptr<CWallet> Make(const std::string& name)
    {
        fs::create_directories(WalletDir(name));
        auto db = OpenDb(WalletDir(name));
        // ReleaseWallet is the deleter, so it runs when the last share goes, on whichever thread
        // drops it.
        return std::shared_ptr<CWallet>(new CWallet(m_chain.get(), name, std::move(db)), wallet::ReleaseWallet);
    }

    fs::path SettingsFile() const
    {
        fs::path path;
        EXPECT_TRUE(gArgs.GetSettingsPath(&path));
        return path;
    }
    /** The "wallet" value of the settings file as JSON text; "absent" without a
     *  file, "null" without the key. */
    std::string FileSetting() const
    {
        std::ifstream in(SettingsFile().string());
        if (!in) return "absent";
        std::stringstream text;
        text << in.rdbuf();
        UniValue json;
        EXPECT_TRUE(json.read(text.str()));
        return find_value(json, "wallet").write();
    }
    void SetMemorySetting(const std::string& json)
    {
        UniValue value;
        if (!json.empty()) {
            ASSERT_TRUE(value.read(json));
        }
        gArgs.LockSettings([&](util::Settings& s) {
            if (json.empty()) {
                s.rw_settings.erase("wallet");
            } else {
                s.rw_settings["wallet"] = value;
            }
        });
        // Only memory holds the value now. If the file exists afterwards, the call under test
        // wrote it, which is what makes "absent" mean that nothing was written.
        fs::remove(SettingsFile());
    }

    TempDir m_dir_wallets;
    // Must stay below m_dir_wallets: members are initialised in declaration order and this one
    // needs the directory's path. Destruction runs the other way, so the capture ends before the
    // directory goes.
    LogCapture m_log{m_dir_wallets.path()};
};

TEST_F(WalletRegistry, StartupSettingEdgeCases)
{
    struct Case {
        const char* what;
        const char* before; // "" = no key
        bool add;
        const char* name;
        const char* file_after; // "absent" = nothing written
    };
    // Names match whole top-level strings only. Removing "a" from ["a",3,"a",["a"],"c"] drops the
    // first and third elements but keeps the nested array, giving [3,["a"],"c"].
    const Case cases[] = {
        {"add to no key", "", true, "a", R"(["a"])"},
        {"add present name writes nothing", R"(["a",1])", true, "a", "absent"},
        {"add replaces a non-array", R"({"x":1})", true, "b", R"(["b"])"},
        {"add keeps non-strings and order", R"([2,"a",null])", true, "b", R"([2,"a",null,"b"])"},
        {"add matches strings only", R"([{"a":1}])", true, "a", R"([{"a":1},"a"])"},
        {"remove from no key writes nothing", "", false, "a", "absent"},
        {"remove from a non-array writes nothing", R"("a")", false, "a", "absent"},
        {"remove absent name writes nothing", R"(["b"])", false, "a", "absent"},
        {"remove every occurrence, keep non-strings", R"(["a",3,"a",["a"],"c"])", false, "a", R"([3,["a"],"c"])"},
        {"remove is exact", R"(["A","a ","a"])", false, "a", R"(["A","a "])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMemorySetting(c.before);
        const bool ok = c.add ? wallet::AddWalletSetting(*m_chain, c.name) : wallet::RemoveWalletSetting(*m_chain, c.name);
        // Having nothing to change counts as success too, so the "absent" rows also expect true.
        EXPECT_TRUE(ok);
        EXPECT_EQ(FileSetting(), c.file_after);
    }
}

TEST_F(WalletRegistry, ListsOnceFindsByExactNameAndKeepsTheSetting)
{
    auto a = Make("a");
    auto b = Make("b");
    int signals = 0;
    auto connection = a->NotifyCanGetAddressesChanged.connect([&] { ++signals; });
    EXPECT_TRUE(wallet::AddWallet(a));
    EXPECT_FALSE(wallet::AddWallet(a));
    // One signal after two calls: the refused second AddWallet must not notify again.
    EXPECT_EQ(signals, 1);
    EXPECT_TRUE(wallet::AddWallet(b));
    EXPECT_EQ(wallet::GetWallets(), (std::vector<std::shared_ptr<CWallet>>{a, b}));
    EXPECT_EQ(wallet::GetWallet("a"), a);
    EXPECT_EQ(wallet::GetWallet("A"), nullptr);
    EXPECT_EQ(wallet::GetWallet("a "), nullptr);
    EXPECT_EQ(wallet::GetWallet(""), nullptr);

    // The setting goes from [7,"a"] to [7] when a is removed with false, stays there when the
    // removal is refused, and becomes [7,"b"] when b is removed with true. The number 7 must
    // survive each step.
    SetMemorySetting(R"([7,"a"])");
    std::vector<bilingual_str> warnings;
    EXPECT_TRUE(wallet::RemoveWallet(a, /*load_on_start=*/false, warnings));
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(FileSetting(), "[7]");
    EXPECT_FALSE(wallet::RemoveWallet(a, true, warnings));
    EXPECT_EQ(FileSetting(), "[7]") << "an unlisted wallet leaves the setting alone";
    EXPECT_TRUE(wallet::RemoveWallet(b, true, warnings));
    EXPECT_EQ(FileSetting(), R"([7,"b"])");
    EXPECT_TRUE(wallet::GetWallets().empty());
    // The slot writes to signals, a local destroyed before a, so it must not stay connected to the
    // wallet.
    connection.disconnect();
}

TEST_F(WalletRegistry, UnloadWaitsForTheLastShare)
{
    auto w = Make("held");
    ASSERT_TRUE(wallet::AddWallet(w));
    std::weak_ptr<CWallet> weak = w;
    std::atomic<bool> holding{false}, dropped{false};
    std::thread holder([share = w, &holding, &dropped]() mutable {
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Set before the share is dropped, so an UnloadWallet that returns only after the last
        // share is gone is bound to see it true.
        dropped = true;
        share.reset();
    });
    while (!holding) std::this_thread::yield();

    ASSERT_TRUE(wallet::RemoveWallet(w, std::nullopt));
    // Moving w gives up this thread's own share; a copy left here would keep the wallet alive and
    // the wait could not end.
    wallet::UnloadWallet(std::move(w));
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(weak.expired());
    // The exclusive connection is gone: another one opens the file.
    EXPECT_NO_THROW(OpenDb(WalletDir("held")));
    EXPECT_TRUE(m_log.Has("[held] Releasing wallet"));
    holder.join();
}

TEST_F(WalletRegistry, ConcurrentRemoveOfOneWalletSucceedsOnce)
{
    for (int round = 0; round < 5; ++round) {
        auto w = Make("r" + std::to_string(round));
        ASSERT_TRUE(wallet::AddWallet(w));
        std::atomic<int> removed{0};
        std::atomic<bool> go{false};
        // Both threads spin on go so that their calls overlap as closely as possible, and both are
        // joined before w and the counters they capture go out of scope.
        auto remover = [&] {
            while (!go) std::this_thread::yield();
            if (wallet::RemoveWallet(w, std::nullopt)) ++removed;
        };
        std::thread t1(remover), t2(remover);
        go = true;
        t1.join();
        t2.join();
        EXPECT_EQ(removed, 1);
        EXPECT_EQ(wallet::GetWallet(w->GetName()), nullptr);
    }
}

TEST_F(WalletRegistry, LoadCallbacksFollowTheirHandlers)
{
    int first = 0, second = 0;
    const auto wallet = Make("cb");
    auto make = [&] { return interfaces::MakeWallet(wallet); };
    // A null wallet would add 100, so first == 2 proves two calls that each brought a wallet.
    auto h1 = wallet::HandleLoadWallet([&](std::unique_ptr<interfaces::Wallet> w) { first += w ? 1 : 100; });
    wallet::NotifyWalletLoaded(make);
    auto h2 = wallet::HandleLoadWallet([&](std::unique_ptr<interfaces::Wallet>) { ++second; });
    wallet::NotifyWalletLoaded(make);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1) << "a callback hears only of wallets made after it";
    // Destroying the handler and calling disconnect on it, as done with h2 below, must both end
    // the callbacks.
    h1.reset();
    wallet::NotifyWalletLoaded(make);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
    h2->disconnect();
    wallet::NotifyWalletLoaded(make);
    EXPECT_EQ(second, 2);
}

} // namespace
} // namespace test
