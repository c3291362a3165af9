// The commands that store what a user asked for, called in process on wallets
// over a disk that fails one step of their commits, once or from then on: each
// answer is what the reopened file holds, and what the files a crash right after
// the answer leaves hold, unless it says that the file may hold it; and what the
// running wallet shows of itself after the answer is what the reopened file shows.

#include <test/wallet/wallet_rpc_setup.h>

#include <core_io.h>
#include <key.h>
#include <key_io.h>
#include <merkleblock.h>
#include <rpc/protocol.h>
#include <script/descriptor.h>
#include <script/standard.h>
#include <streams.h>
#include <test/lib/on_exit.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/disk_fault.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <wallet/rpcwallet/dump_format.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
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

    /** A seeded legacy wallet called name, at the chain's tip. */
    std::shared_ptr<CWallet> LegacyAtTip(const std::string& name)
    {
        std::shared_ptr<CWallet> w = AddTestWallet(name, /*flags=*/0);
        LOCK(w->m_wallet_lock);
        EXPECT_TRUE(w->GetOrCreateLegacyScriptPubKeyMan()->SetupGeneration(true));
        w->SetLastBlockProcessed(Tip()->nHeight, Tip()->GetBlockHash());
        return w;
    }

    /** What the wallet w, listed as name, shows of itself through its read
     *  commands (its descriptors, key pools, labels, the ownership and labels of
     *  addresses, its payments), and its master keys, as one text. */
    std::string View(CWallet& w, const std::string& name, const std::vector<std::string>& addresses)
    {
        const std::string uri = WalletUri(name);
        const auto answer = [&](const std::string& method, const std::string& params) {
            const WalletRpcOutcome out = Call(method, params, uri);
            return out.code == 0 ? out.result : UniValue(out.message);
        };
        UniValue view(UniValue::VOBJ);
        // In the order of their texts: the listing's order is the map's.
        const UniValue listed_descriptors = answer("listdescriptors", "[]");
        std::map<std::string, UniValue> descriptors;
        if (listed_descriptors.isObject()) {
            for (const UniValue& d : listed_descriptors["descriptors"].getValues()) {
                descriptors[d["desc"].get_str()] = d;
            }
        }
        UniValue sorted(UniValue::VARR);
        for (const auto& [text, d] : descriptors) sorted.push_back(d);
        view.pushKV("descriptors", listed_descriptors.isObject() ? sorted : listed_descriptors);
        const UniValue info = answer("getwalletinfo", "[]");
        for (const char* field : {"keypoolsize", "keypoolsize_hd_internal", "txcount", "private_keys_enabled",
                                  "hdseedid", "unlocked_until", "avoid_reuse"}) {
            if (info.isObject() && info.exists(field)) view.pushKV(field, info[field]);
        }
        view.pushKV("labels", answer("listlabels", "[]"));
        for (const std::string& address : addresses) {
            const UniValue a = answer("getaddressinfo", "[\"" + address + "\"]");
            UniValue seen(UniValue::VOBJ);
            for (const char* field : {"ismine", "iswatchonly", "solvable", "labels", "hdkeypath"}) {
                if (a.isObject() && a.exists(field)) seen.pushKV(field, a[field]);
            }
            view.pushKV(address, seen);
        }
        UniValue payments(UniValue::VARR);
        const UniValue listed = answer("listtransactions", "[\"*\", 1000]");
        for (size_t i = 0; listed.isArray() && i < listed.size(); ++i) {
            UniValue p(UniValue::VOBJ);
            for (const char* field : {"txid", "category", "amount", "abandoned", "address"}) {
                if (listed[i].exists(field)) p.pushKV(field, listed[i][field]);
            }
            payments.push_back(p);
        }
        view.pushKV("payments", payments);
        UniValue master_keys(UniValue::VARR);
        LOCK(w.m_wallet_lock);
        for (const auto& [id, record] : w.m_master_keys) {
            master_keys.push_back(strprintf("%d %s %d", id, HexStr(record.vchEncryptedKey), record.nDeriveIterations));
        }
        view.pushKV("master keys", master_keys);
        return view.write(1);
    }

    /** The lines of view a that b lacks ("-") and those b has that a lacks ("+"). */
    static std::string Apart(const std::string& a, const std::string& b)
    {
        const auto lines = [](const std::string& text) {
            std::multiset<std::string> out;
            std::string::size_type at = 0;
            while (at < text.size()) {
                const auto end = std::min(text.find('\n', at), text.size());
                out.insert(text.substr(at, end - at));
                at = end + 1;
            }
            return out;
        };
        const std::multiset<std::string> la = lines(a), lb = lines(b);
        std::string out = "\nviews apart:";
        for (const std::string& l : la) if (!lb.count(l)) out += "\n- " + l;
        for (const std::string& l : lb) if (!la.count(l)) out += "\n+ " + l;
        return out;
    }

    /** View of the wallet file in dir, loaded and listed for the while as name. */
    std::string FileView(const fs::path& dir, const std::string& name, const std::vector<std::string>& addresses)
    {
        DatabaseStatus status;
        bilingual_str error;
        auto db = MakeSQLiteDatabase(dir, DatabaseOptions{}, status, error);
        if (!db) return "does not open: " + error.original;
        std::shared_ptr<CWallet> w(new CWallet(m_chain.get(), name, std::move(db)), ReleaseWallet);
        if (w->LoadWallet(error) != DBLoadResult::LOADED) return "does not load: " + error.original;
        // At the tip, as the running wallet is: its payments' depths are read.
        WITH_LOCK(w->m_wallet_lock, w->SetLastBlockProcessed(Tip()->nHeight, Tip()->GetBlockHash()));
        AddWallet(w);
        const std::string view = View(*w, name, addresses);
        RemoveWallet(w, std::nullopt);
        UnloadWallet(std::move(w));
        return view;
    }

    /** The table over the commands on legacy wallets, or on descriptor ones. */
    void EveryAnswerIsWhatTheFileHolds(bool legacy);

    // Small key pools: each row's wallet derives little.
    ScopedArg m_small_pool{"-keypool", "3"};
};

void WalletRpcWriteFault::EveryAnswerIsWhatTheFileHolds(bool legacy)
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
    // Keys a legacy wallet imports, and a seed it is given.
    CKey other;
    other.MakeNewKey(true);
    CKey seed;
    seed.MakeNewKey(true);
    const std::string other_address = EncodeDestination(PKHash(other.GetPubKey()));
    const std::string watched = EncodeDestination(WitnessV0KeyHash(uint160(std::vector<unsigned char>(20, 0x5a))));
    const std::vector<std::string> views_of{
        EncodeDestination(WitnessV0KeyHash(key.GetPubKey())), EncodeDestination(PKHash(key.GetPubKey())), other_address,
        watched, EncodeDestination(ScriptHash(GetScriptForMultisig(1, {other.GetPubKey()})))};
    const std::string passphrase = "unit passphrase 7d02";

    // A payment to the imported key in a block a wallet holding that key saw
    // before it held it: importprunedfunds and rescanblockchain bring it in.
    std::string pruned_params;
    uint256 pruned_txid;
    int pruned_height = 0;
    if (!legacy) {
        const std::vector<Spendable> coins = Mine(101);
        CMutableTransaction pay = Spend({coins.front()});
        pay.vout[0].scriptPubKey = imported;
        const CBlock block = BuildBlock({pay});
        ConnectOrFail(block);
        pruned_height = Tip()->nHeight;
        pruned_txid = CTransaction(pay).GetHash();
        CDataStream proof(SER_NETWORK, PROTOCOL_VERSION);
        proof << CMerkleBlock(block, std::set<uint256>{pruned_txid});
        pruned_params = "[\"" + EncodeHexTx(CTransaction(pay)) + "\", \"" + HexStr(MakeUCharSpan(proof)) + "\"]";
    }

    // A dump of the other key, for importwallet.
    const std::string dump_path = (WalletDir() / "other.dump").string();
    if (legacy) {
        SecureString dump;
        AppendDumpKeyLine(dump, other, 1600000000, "label=dumped", other_address, "");
        std::ofstream(dump_path) << std::string(dump.begin(), dump.end());
    }

    // HOLDING_PAYMENT: HOLDING_KEY with the payment imported; OLD_LEGACY: a legacy
    // wallet of a version before HD keys; NEW: none, the call makes it.
    enum class Kind { DESCRIPTORS, LEGACY, ENCRYPTED, HOLDING_KEY, HOLDING_PAYMENT, OLD_LEGACY, NEW };
    const auto is_legacy = [](Kind kind) { return kind == Kind::LEGACY || kind == Kind::OLD_LEGACY; };
    struct Command {
        const char* name;
        Kind kind;
        /** The call on the wallet called wallet; address is a new one of it. */
        std::function<WalletRpcOutcome(const std::string& wallet, const std::string& address)> call;
        /** What the call asks for, in w; pool is the key pool's size before the
         *  call. Null where the views before the call and of the file tell it. */
        std::function<bool(CWallet& w, const std::string& address, unsigned int pool)> holds;
    };
    const auto on = [&](const char* method, std::string params) {
        return [this, method, params](const std::string& wallet, const std::string&) {
            return Call(method, params, WalletUri(wallet));
        };
    };
    const Command commands[]{
        {"setlabel", Kind::DESCRIPTORS,
         [&](const std::string& wallet, const std::string& address) {
             return Call("setlabel", "[\"" + address + "\", \"rent\"]", WalletUri(wallet));
         },
         [](CWallet& w, const std::string& address, unsigned int) {
             LOCK(w.m_wallet_lock);
             const auto entry = w.m_address_book.find(DecodeDestination(address));
             return entry != w.m_address_book.end() && entry->second.label == "rent";
         }},
        {"importdescriptors", Kind::DESCRIPTORS,
         on("importdescriptors", R"([[{"desc": ")" + desc + R"(", "timestamp": "now", "label": "gift"}]])"),
         [&](CWallet& w, const std::string&, unsigned int) {
             LOCK(w.m_wallet_lock);
             return w.IsMine(imported) != ISMINE_NO;
         }},
        {"keypoolrefill", Kind::DESCRIPTORS, on("keypoolrefill", "[6]"),
         [](CWallet& w, const std::string&, unsigned int pool) {
             LOCK(w.m_wallet_lock);
             return w.GetKeyPoolSize() > pool;
         }},
        {"importprunedfunds", Kind::HOLDING_KEY, on("importprunedfunds", pruned_params),
         [&](CWallet& w, const std::string&, unsigned int) {
             LOCK(w.m_wallet_lock);
             return w.GetWalletTx(pruned_txid) != nullptr;
         }},
        {"removeprunedfunds", Kind::HOLDING_PAYMENT, on("removeprunedfunds", "[\"" + pruned_txid.GetHex() + "\"]"),
         [&](CWallet& w, const std::string&, unsigned int) {
             LOCK(w.m_wallet_lock);
             return w.GetWalletTx(pruned_txid) == nullptr;
         }},
        {"rescanblockchain", Kind::HOLDING_KEY, on("rescanblockchain", strprintf("[%d]", pruned_height)),
         [&](CWallet& w, const std::string&, unsigned int) {
             LOCK(w.m_wallet_lock);
             return w.GetWalletTx(pruned_txid) != nullptr;
         }},
        {"createwallet", Kind::NEW,
         [&](const std::string& wallet, const std::string&) {
             return Call("createwallet", "[\"" + wallet + "\"]");
         },
         nullptr},
        {"getnewaddress", Kind::DESCRIPTORS, on("getnewaddress", "[\"salary\"]"), nullptr},
        {"getrawchangeaddress", Kind::DESCRIPTORS, on("getrawchangeaddress", "[]"), nullptr},
        {"setwalletflag", Kind::DESCRIPTORS, on("setwalletflag", "[\"avoid_reuse\"]"), nullptr},
        {"walletpassphrasechange", Kind::ENCRYPTED,
         on("walletpassphrasechange", "[\"" + passphrase + "\", \"new " + passphrase + "\"]"), nullptr},
        {"importprivkey", Kind::LEGACY, on("importprivkey", "[\"" + EncodeSecret(other) + "\", \"gift\", false]"),
         nullptr},
        {"importpubkey", Kind::LEGACY, on("importpubkey", "[\"" + HexStr(key.GetPubKey()) + "\", \"seen\", false]"),
         nullptr},
        {"importaddress", Kind::LEGACY, on("importaddress", "[\"" + watched + "\", \"watched\", false]"), nullptr},
        {"importmulti", Kind::LEGACY,
         on("importmulti", R"([[{"scriptPubKey": {"address": ")" + watched +
                               R"("}, "timestamp": "now", "watchonly": true, "label": "multi"}], {"rescan": false}])"),
         nullptr},
        {"addmultisigaddress", Kind::LEGACY,
         on("addmultisigaddress", "[1, [\"" + HexStr(other.GetPubKey()) + "\"], \"shared\", \"legacy\"]"), nullptr},
        {"sethdseed", Kind::LEGACY, on("sethdseed", "[true, \"" + EncodeSecret(seed) + "\"]"), nullptr},
        {"keypoolrefill (legacy)", Kind::LEGACY, on("keypoolrefill", "[6]"), nullptr},
        {"getnewaddress (legacy)", Kind::LEGACY, on("getnewaddress", "[\"salary\"]"), nullptr},
        {"importwallet", Kind::LEGACY, on("importwallet", "[\"" + dump_path + "\"]"), nullptr},
        {"upgradewallet", Kind::OLD_LEGACY, on("upgradewallet", "[]"), nullptr},
    };
    const auto make = [&](Kind kind, const std::string& name) -> std::shared_ptr<CWallet> {
        if (kind == Kind::NEW) return nullptr;
        if (kind == Kind::LEGACY) return LegacyAtTip(name);
        if (kind == Kind::OLD_LEGACY) {
            // No seed yet: its keys come one by one, as before HD keys.
            std::shared_ptr<CWallet> w = AddTestWallet(name, /*flags=*/0);
            LOCK(w->m_wallet_lock);
            w->m_wallet_version = FEATURE_COMPRPUBKEY;
            EXPECT_TRUE(WalletBatch(w->GetDatabase()).WriteMinVersion(FEATURE_COMPRPUBKEY));
            w->GetOrCreateLegacyScriptPubKeyMan();
            w->SetLastBlockProcessed(Tip()->nHeight, Tip()->GetBlockHash());
            return w;
        }
        std::shared_ptr<CWallet> w = AtTip(name);
        if (kind == Kind::ENCRYPTED) CallOk("encryptwallet", "[\"" + passphrase + "\"]", WalletUri(name));
        if (kind == Kind::HOLDING_KEY || kind == Kind::HOLDING_PAYMENT) {
            // Without the import's scan, as a pruned node's wallet would hold it.
            FlatSigningProvider keys;
            std::string error;
            WalletDescriptor held(Parse(desc, keys, error, /*require_checksum=*/true), Now(), 0, 0, 0);
            LOCK(w->m_wallet_lock);
            EXPECT_TRUE(w->AddWalletDescriptor(held, keys, "", false)) << error;
            EXPECT_EQ(w->GetWalletTx(pruned_txid), nullptr);
        }
        if (kind == Kind::HOLDING_PAYMENT) CallOk("importprunedfunds", pruned_params, WalletUri(name));
        return w;
    };

    // Armed on w's connection, or with no trace where the call makes the wallet:
    // its steps are then counted from the call's start.
    const auto armed = [&](CWallet* w, const std::function<void()>& fn) {
        if (w) return fault.Armed(connection(*w), fn);
        fault.Arm();
        fn();
        fault.armed = false;
    };
    // A wallet file's view, or "absent" where the file is not there.
    const auto file_view = [&](const fs::path& dir, const std::string& name, const std::vector<std::string>& addresses) {
        return fs::exists(SQLiteDataFile(dir)) ? FileView(dir, name, addresses) : std::string("absent");
    };
    const auto answered_ok = [](const WalletRpcOutcome& out) {
        return out.code == 0 && !(out.result.isArray() && !out.result[0]["success"].get_bool()) &&
               !(out.result.isObject() && out.result.exists("error"));
    };

    int wallets = 0;
    for (const Command& command : commands) {
        if (is_legacy(command.kind) != legacy) continue;
        SCOPED_TRACE(command.name);
        // The steps of the call, no fault armed.
        std::vector<DiskFault::Step> steps;
        {
            const std::string name = "dry" + std::to_string(++wallets);
            std::shared_ptr<CWallet> dry = make(command.kind, name);
            const std::string address = dry ? CallOk("getnewaddress", "[]", WalletUri(name)).get_str() : "";
            fault.record = &steps;
            fault.target.reset();
            WalletRpcOutcome out;
            armed(dry.get(), [&] { out = command.call(name, address); });
            fault.record = nullptr;
            ASSERT_TRUE(answered_ok(out)) << command.name << ": " << out.message << out.result.write();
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
                std::shared_ptr<CWallet> w = make(command.kind, name);
                const std::string address = w ? CallOk("getnewaddress", "[]", WalletUri(name)).get_str() : "";
                std::vector<std::string> addresses = views_of;
                if (w) addresses.push_back(address);
                const unsigned int pool = w ? WITH_LOCK(w->m_wallet_lock, return w->GetKeyPoolSize()) : 0;
                const std::string file =
                    w ? w->GetDatabase().Filename() : SQLiteDataFile(WalletDir() / name).string();
                const std::string before = w ? View(*w, name, addresses) : "absent";
                fault.target = step;
                fault.onward = onward;
                WalletRpcOutcome out;
                armed(w.get(), [&] { out = command.call(name, address); });
                fault.target.reset();
                EXPECT_GT(fault.fired, 0);
                const bool ok = answered_ok(out);
                const bool unsure = (out.message + out.result.write()).find("may hold it") != std::string::npos;
                answers.insert(ok ? "stored" : unsure ? "may hold" : "not stored");
                // One failing step leaves a file that reads back and syncs.
                if (!onward) {
                    EXPECT_FALSE(unsure) << out.message;
                }
                if (!ok && !unsure && command.holds) {
                    EXPECT_EQ(out.code, RPC_WALLET_ERROR) << out.message;
                }
                // A wallet the call made is listed as it names it.
                if (!w) w = GetWallet(name);
                const std::string running = w ? View(*w, name, addresses) : "absent";
                // The files a crash right after the answer leaves.
                const fs::path crash_dir = WalletDir() / ("crash-" + name);
                fs::create_directories(crash_dir);
                if (fs::exists(file)) shim.WriteSyncedFiles(file, crash_dir);
                // Whether a copy (the files after a crash, the file reopened) holds the change.
                bool some_copy_holds = false;
                if (command.holds) {
                    if (std::unique_ptr<CWallet> crashed = Load(crash_dir)) {
                        some_copy_holds = command.holds(*crashed, address, pool);
                        if (!unsure) {
                            EXPECT_EQ(some_copy_holds, ok) << "after a crash: " << out.message;
                        }
                    }
                } else {
                    const std::string crashed = file_view(crash_dir, "crash-" + name, addresses);
                    some_copy_holds = crashed != before;
                    if (!unsure) {
                        EXPECT_EQ(crashed != before, ok) << "after a crash: " << out.message << Apart(before, crashed);
                    }
                }
                // The file itself, reopened.
                w.reset();
                UnloadAll();
                if (command.holds) {
                    if (std::unique_ptr<CWallet> reopened = Load(fs::path(file).parent_path())) {
                        const bool holds = command.holds(*reopened, address, pool);
                        some_copy_holds = some_copy_holds || holds;
                        if (!unsure) {
                            EXPECT_EQ(holds, ok) << out.message;
                        }
                    }
                }
                const std::string reopened = file_view(fs::path(file).parent_path(), name, addresses);
                some_copy_holds = some_copy_holds || reopened != before;
                // "May hold it" only where a copy does: where none does, the read of
                // the file after the failure tells, and the answer is "not stored".
                if (unsure) {
                    EXPECT_TRUE(some_copy_holds) << out.message << Apart(before, reopened);
                }
                if (!unsure) {
                    EXPECT_EQ(reopened != before, ok) << out.message << Apart(before, reopened);
                    // What the running wallet showed after the answer is the file's.
                    EXPECT_TRUE(running == reopened) << out.message << Apart(running, reopened);
                }
            }
        }
        // The journal's last sync once leaves the change in the file, answered as
        // stored; failing steps before it leave none.
        EXPECT_EQ(answers.count("stored"), 1U) << command.name;
        EXPECT_EQ(answers.count("not stored"), 1U) << command.name;
    }
}

TEST_F(WalletRpcWriteFault, EveryAnswerIsWhatTheFileHolds) { EveryAnswerIsWhatTheFileHolds(/*legacy=*/false); }

TEST_F(WalletRpcWriteFault, EveryAnswerIsWhatTheFileHoldsInLegacyWallets) { EveryAnswerIsWhatTheFileHolds(/*legacy=*/true); }

} // namespace
} // namespace test
