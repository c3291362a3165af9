// The commands that store what a user asked for (setlabel, importdescriptors,
// keypoolrefill), called in process on wallets over a disk that fails one step
// of their commits, once or from then on: each answer is what the reopened file
// holds, and what the files a crash right after the answer leaves hold, unless
// it says that the file may hold it.

#include <test/wallet/wallet_rpc_setup.h>

#include <key.h>
#include <key_io.h>
#include <rpc/protocol.h>
#include <script/descriptor.h>
#include <script/standard.h>
#include <test/lib/on_exit.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/disk_fault.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <wallet/sqlite.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace test {
namespace {

using namespace wallet;

class WalletRpcWriteFault : public WalletRpcTest
{
protected:
    /** A wallet read from the files in dir, or null with a failure reported. */
    static std::unique_ptr<CWallet> Load(const fs::path& dir)
    {
        DatabaseStatus status;
        bilingual_str error;
        auto db = MakeSQLiteDatabase(dir, DatabaseOptions{}, status, error);
        EXPECT_TRUE(db) << error.original;
        if (!db) return nullptr;
        auto w = std::make_unique<CWallet>(nullptr, "reopened", std::move(db));
        if (w->LoadWallet(error) != DBLoadResult::LOADED) {
            ADD_FAILURE() << "the file does not load: " << error.original;
            return nullptr;
        }
        return w;
    }

    /** A new wallet called name, at the chain's tip (an import scans from there). */
    std::shared_ptr<CWallet> AtTip(const std::string& name)
    {
        std::shared_ptr<CWallet> w = AddTestWallet(name);
        WITH_LOCK(w->m_wallet_lock, w->SetLastBlockProcessed(Tip()->nHeight, Tip()->GetBlockHash()));
        return w;
    }

    // Small key pools: each row's wallet derives little.
    ScopedArg m_small_pool{"-keypool", "3"};
};

TEST_F(WalletRpcWriteFault, EveryAnswerIsWhatTheFileHolds)
{
    using File = SqliteVfsShim::File;
    using Op = SqliteVfsShim::Op;
    // SQLite stays initialised while this lives, so the shim stays the default.
    const std::unique_ptr<SQLiteDatabase> keep_sqlite = CreateMockWalletDatabase();
    DiskFault fault;
    SqliteVfsShim shim([&](File file, Op op, sqlite3_int64, int) { return fault.OnStep(file, op); },
                       /*keep_synced=*/true);
    // No connection outlives the shim, whatever ends the test.
    const OnExit unload_first([] { UnloadAll(); });
    const auto connection = [](CWallet& w) { return dynamic_cast<SQLiteDatabase&>(w.GetDatabase()).m_db; };

    CKey key;
    key.MakeNewKey(true);
    // With its private key: the wallet's own keys are private ones.
    const std::string text = "wpkh(" + EncodeSecret(key) + ")";
    const std::string desc = text + "#" + GetDescriptorChecksum(text);
    const CScript imported = GetScriptForDestination(WitnessV0KeyHash(key.GetPubKey()));

    struct Command {
        const char* name;
        /** The call on the wallet called wallet; address is a new one of it. */
        std::function<WalletRpcOutcome(const std::string& wallet, const std::string& address)> call;
        /** What the call asks for, in w; pool is the key pool's size before the call. */
        std::function<bool(CWallet& w, const std::string& address, unsigned int pool)> holds;
    };
    const Command commands[]{
        {"setlabel",
         [&](const std::string& wallet, const std::string& address) {
             return Call("setlabel", "[\"" + address + "\", \"rent\"]", WalletUri(wallet));
         },
         [](CWallet& w, const std::string& address, unsigned int) {
             LOCK(w.m_wallet_lock);
             const auto entry = w.m_address_book.find(DecodeDestination(address));
             return entry != w.m_address_book.end() && entry->second.label == "rent";
         }},
        {"importdescriptors",
         [&](const std::string& wallet, const std::string&) {
             return Call("importdescriptors", R"([[{"desc": ")" + desc + R"(", "timestamp": "now"}]])",
                         WalletUri(wallet));
         },
         [&](CWallet& w, const std::string&, unsigned int) {
             LOCK(w.m_wallet_lock);
             return w.IsMine(imported) != ISMINE_NO;
         }},
        {"keypoolrefill",
         [&](const std::string& wallet, const std::string&) { return Call("keypoolrefill", "[6]", WalletUri(wallet)); },
         [](CWallet& w, const std::string&, unsigned int pool) {
             LOCK(w.m_wallet_lock);
             return w.GetKeyPoolSize() > pool;
         }},
    };

    int wallets = 0;
    for (const Command& command : commands) {
        // The steps of the call, no fault armed.
        std::vector<DiskFault::Step> steps;
        {
            const std::string name = std::string(command.name) + "-dry";
            std::shared_ptr<CWallet> dry = AtTip(name);
            const std::string address = CallOk("getnewaddress", "[]", WalletUri(name)).get_str();
            fault.record = &steps;
            fault.target.reset();
            WalletRpcOutcome out;
            fault.Armed(connection(*dry), [&] { out = command.call(name, address); });
            fault.record = nullptr;
            ASSERT_EQ(out.code, 0) << command.name << ": " << out.message;
            if (out.result.isArray()) {
                ASSERT_TRUE(out.result[0]["success"].get_bool()) << out.result.write();
            }
        }
        const std::vector<DiskFault::Step> rows = DiskFault::Rows(steps);
        ASSERT_FALSE(rows.empty()) << command.name;
        std::set<std::string> answers;
        for (const bool onward : {false, true}) {
            for (const DiskFault::Step& step : rows) {
                const std::string row = strprintf("%s, %s %s %d from %s%s", command.name,
                                                  step.file == File::DATABASE ? "database" : "journal",
                                                  step.op == Op::WRITE ? "write" : "sync", step.nth,
                                                  step.phase.empty() ? "the start" : step.phase,
                                                  onward ? ", failing from then on" : ", once");
                SCOPED_TRACE(row);
                const std::string name = "w" + std::to_string(++wallets);
                std::shared_ptr<CWallet> w = AtTip(name);
                const std::string address = CallOk("getnewaddress", "[]", WalletUri(name)).get_str();
                const unsigned int pool = WITH_LOCK(w->m_wallet_lock, return w->GetKeyPoolSize());
                const std::string file = w->GetDatabase().Filename();
                fault.target = step;
                fault.onward = onward;
                WalletRpcOutcome out;
                fault.Armed(connection(*w), [&] { out = command.call(name, address); });
                fault.target.reset();
                EXPECT_GT(fault.fired, 0);
                const bool ok = out.code == 0;
                const bool unsure = out.message.find("may hold it") != std::string::npos;
                answers.insert(ok ? "stored" : unsure ? "may hold" : "not stored");
                // One failing step leaves a file that reads back and syncs.
                if (!onward) {
                    EXPECT_FALSE(unsure) << out.message;
                }
                if (!ok && !unsure) {
                    EXPECT_EQ(out.code, RPC_WALLET_ERROR) << out.message;
                }
                // The files a crash right after the answer leaves.
                const fs::path crash_dir = WalletDir() / ("crash-" + name);
                fs::create_directories(crash_dir);
                shim.WriteSyncedFiles(file, crash_dir);
                if (std::unique_ptr<CWallet> crashed = Load(crash_dir)) {
                    if (!unsure) {
                        EXPECT_EQ(command.holds(*crashed, address, pool), ok) << "after a crash: " << out.message;
                    }
                }
                // The file itself, reopened.
                w.reset();
                UnloadAll();
                if (std::unique_ptr<CWallet> reopened = Load(fs::path(file).parent_path())) {
                    if (!unsure) {
                        EXPECT_EQ(command.holds(*reopened, address, pool), ok) << out.message;
                    }
                }
            }
        }
        // The journal's last sync once leaves the change in the file, answered as
        // stored; failing steps before it leave none.
        EXPECT_EQ(answers.count("stored"), 1U) << command.name;
        EXPECT_EQ(answers.count("not stored"), 1U) << command.name;
    }
}

} // namespace
} // namespace test
