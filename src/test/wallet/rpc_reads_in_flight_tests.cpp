// Every read of the wallet answers the wallet as it was before a payment in
// flight or after it, never a state between: one table of every read a client
// or the GUI makes against every point where a payment lets the wallet lock go
// (its selection and its signing with the lock let go, and each sync of the
// commits that let it go). Each read is made from another thread while the
// payment is stopped there, and must equal the same read made before the
// payment began or after it ended.

#include <test/wallet/rpc_send_setup.h>

#include <core_io.h>
#include <interfaces/wallet.h>
#include <rpc/util.h>
#include <test/wallet/sqlite_vfs_shim.h>
#include <txmempool.h>
#include <util/rbf.h>
#include <wallet/sqlite.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace test {
namespace {

using namespace wallet;

struct Read {
    const char* name;
    /** The answer, as text of what must be before or after. */
    std::function<std::string()> answer;
};

class WalletReadsInFlight : public WalletSendTest
{
protected:
    void SetUp() override
    {
        WalletSendTest::SetUp();
        // The shim must be SQLite's default file system as the wallet's file
        // opens: "w" is made again under it. The mock database keeps SQLite
        // initialised meanwhile.
        m_keep_sqlite = CreateMockWalletDatabase();
        m_shim.emplace([this](SqliteVfsShim::File, SqliteVfsShim::Op op, sqlite3_int64, int) {
            if (op == SqliteVfsShim::Op::SYNC && m_at_sync && std::this_thread::get_id() == m_payer.load()) m_at_sync();
            return SQLITE_OK;
        });
        m_wallet.reset();
        UnloadAll();
        fs::remove_all(WalletDir() / "w");
        m_wallet = AddTestWallet("w");
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        ASSERT_TRUE(CWallet::AttachChain(m_wallet, *m_chain, error, warnings)) << error.original;
        m_wallet->SetBroadcastTransactions(true);
        m_gui = interfaces::MakeWallet(m_wallet);
    }
    void TearDown() override
    {
        m_wallet->m_payment_stage_hook_for_test = nullptr;
        m_gui.reset();
        WalletSendTest::TearDown();
        m_shim.reset();
        m_keep_sqlite.reset();
    }

    /** Only the named fields of obj, as text. */
    static std::string Fields(const UniValue& obj, const std::vector<std::string>& keys)
    {
        std::string out;
        for (const std::string& key : keys) out += key + "=" + obj[key].write() + ";";
        return out;
    }

    std::vector<Read> Reads()
    {
        const std::string parent = m_parent.GetHex();
        return {
            {"listunspent", [this] { return RpcOk("listunspent", "[0]").write(); }},
            {"listlockunspent", [this] { return RpcOk("listlockunspent", "[]").write(); }},
            {"getbalances", [this] { return RpcOk("getbalances", "[]")["mine"].write(); }},
            {"getbalance", [this] { return RpcOk("getbalance", "[\"*\", 0]").write(); }},
            {"getunconfirmedbalance", [this] { return RpcOk("getunconfirmedbalance", "[]").write(); }},
            {"listtransactions", [this] { return RpcOk("listtransactions", "[\"*\", 500]").write(); }},
            {"listsinceblock", [this] { return RpcOk("listsinceblock", "[]")["transactions"].write(); }},
            {"getwalletinfo", [this] {
                 return Fields(RpcOk("getwalletinfo", "[]"), {"balance", "unconfirmed_balance", "immature_balance", "txcount"});
             }},
            {"gettransaction", [this, parent] {
                 return Fields(RpcOk("gettransaction", "[\"" + parent + "\"]"), {"amount", "confirmations", "details"});
             }},
            {"listreceivedbyaddress", [this] { return RpcOk("listreceivedbyaddress", "[0, true]").write(); }},
            {"listreceivedbylabel", [this] { return RpcOk("listreceivedbylabel", "[0, true]").write(); }},
            {"getreceivedbylabel", [this] { return RpcOk("getreceivedbylabel", "[\"own\", 0]").write(); }},
            {"gui getBalances", [this] {
                 const interfaces::WalletBalances b = m_gui->getBalances();
                 return strprintf("%d/%d/%d", b.balance, b.unconfirmed_balance, b.immature_balance);
             }},
            {"gui listCoins", [this] {
                 std::set<std::string> coins;
                 for (const auto& [dest, outs] : m_gui->listCoins()) {
                     for (const auto& [outpoint, out] : outs) coins.insert(outpoint.ToString() + "/" + std::to_string(out.depth_in_main_chain));
                 }
                 std::string text;
                 for (const std::string& c : coins) text += c + ";";
                 return text;
             }},
        };
    }

    std::vector<std::string> AnswerAll()
    {
        std::vector<std::string> answers;
        for (const Read& r : Reads()) answers.push_back(r.answer());
        return answers;
    }

    std::unique_ptr<interfaces::Wallet> m_gui;
    uint256 m_parent;
    std::unique_ptr<SQLiteDatabase> m_keep_sqlite;
    std::optional<SqliteVfsShim> m_shim;
    /** Run at each sync on the payer's thread, set only while no payer runs. */
    std::function<void()> m_at_sync;
    std::atomic<std::thread::id> m_payer{};
};

// A payment, and where it is stopped: a stage its hook names, or every sync
// of its commits that let the wallet lock go.
struct StopCase {
    const char* payment;
    const char* stage;
    bool at_commit_syncs;
    /** The stops it must reach at least. */
    size_t stops;
};

TEST_F(WalletReadsInFlight, EveryReadIsTheWalletBeforeOrAfterThePayment)
{
    const StopCase cases[] = {
        {"sendtoaddress", "selection", false, 1}, {"sendtoaddress", "signing", false, 1},
        {"sendtoaddress", "commit", true, 2},     {"sendmany", "selection", false, 1},
        {"sendmany", "signing", false, 1},        {"sendmany", "commit", true, 2},
        {"send", "signing", false, 1},            {"send", "commit", true, 1},
        {"bumpfee", "commit", true, 0},           {"sendtoaddress to itself", "commit", true, 2},
    };
    const std::vector<std::string> names = [&] {
        std::vector<std::string> n;
        for (const Read& r : Reads()) n.push_back(r.name);
        return n;
    }();
    // (payment and stage, read) -> stops at which the read answered neither state.
    std::map<std::pair<std::string, std::string>, int> between;
    std::map<std::string, size_t> stops;
    const auto judge = [&](const std::string& row, const std::vector<std::string>& before,
                           const std::vector<std::vector<std::string>>& during, const std::vector<std::string>& after) {
        stops[row] = during.size();
        for (const std::vector<std::string>& got : during) {
            for (size_t i = 0; i < names.size(); ++i) {
                int& count = between[{row, names[i]}];
                if (got[i] != before[i] && got[i] != after[i]) {
                    ++count;
                    ADD_FAILURE() << names[i] << " at " << row << " answered neither the wallet before "
                                  << before[i] << "\nnor after " << after[i] << "\nbut " << got[i];
                }
            }
        }
    };
    for (const StopCase& c : cases) {
        const std::string row = std::string(c.payment) + " at " + c.stage;
        SCOPED_TRACE(row);
        const std::vector<CTxDestination> funded = FundWallet({100000000, 100000000});
        const std::string to = ForeignAddress(0x0c), to2 = ForeignAddress(0x0d);
        std::string method = c.payment, params;
        if (method == "sendtoaddress") params = "[\"" + to + "\", 0.3]";
        if (method == "sendtoaddress to itself") {
            // To a labelled receiving address: what the listings by address and label count.
            method = "sendtoaddress";
            const std::string own = NewAddress();
            RpcOk("setlabel", "[\"" + own + "\", \"own\"]");
            params = "[\"" + own + "\", 0.3]";
        }
        if (method == "sendmany") params = "[\"\", {\"" + to + "\": 0.3, \"" + to2 + "\": 0.2}]";
        if (method == "send") params = "[{\"" + to + "\": 0.3}]";
        if (method == "bumpfee") {
            const UniValue first = RpcOk("sendtoaddress", "[\"" + to + "\", 0.3, \"\", \"\", false, true]");
            params = "[\"" + first.get_str() + "\"]";
        }
        {
            LOCK(m_wallet->m_wallet_lock);
            for (const auto& [txid, wtx] : m_wallet->mapWallet) {
                if (wtx.tx->vout[0].scriptPubKey == GetScriptForDestination(funded[0]) ||
                    wtx.tx->vout[1].scriptPubKey == GetScriptForDestination(funded[0])) {
                    m_parent = txid;
                }
            }
        }
        const std::vector<std::string> before = AnswerAll();
        std::vector<std::vector<std::string>> during;
        std::mutex during_mutex;
        std::vector<std::thread> readers;
        // The reads run on a thread of their own while the payer waits in its
        // stop; one that waits for the file (getwalletinfo's key pool time)
        // answers once the commit let go of it, which must be a state too.
        const auto read_now = [&] {
            auto answered = std::make_shared<std::promise<void>>();
            std::future<void> done = answered->get_future();
            readers.emplace_back([&, answered] {
                std::vector<std::string> got = AnswerAll();
                {
                    const std::lock_guard<std::mutex> guard(during_mutex);
                    during.push_back(std::move(got));
                }
                answered->set_value();
            });
            done.wait_for(std::chrono::milliseconds{200});
        };
        m_wallet->m_payment_stage_hook_for_test = [&](const std::string& at) {
            if (!c.at_commit_syncs && at == c.stage) read_now();
        };
        if (c.at_commit_syncs) {
            // A sync of the payer's commit with the wallet lock let go.
            m_at_sync = [&] {
                if (!m_wallet->m_wallet_lock.HeldHere()) read_now();
            };
        }
        WalletRpcOutcome paid;
        std::thread payer([&] {
            m_payer = std::this_thread::get_id();
            paid = Rpc(method, params);
            m_payer = std::thread::id{};
        });
        payer.join();
        for (std::thread& r : readers) r.join();
        m_at_sync = nullptr;
        m_wallet->m_payment_stage_hook_for_test = nullptr;
        ASSERT_EQ(paid.code, 0) << paid.message;
        const std::string txid = paid.result.isStr() ? paid.result.get_str() : paid.result["txid"].get_str();
        ASSERT_TRUE(m_mempool->get(uint256S(txid)));
        const std::vector<std::string> after = AnswerAll();
        EXPECT_GE(during.size(), c.stops) << "the payment never stopped there";
        judge(row, before, during, after);
    }
    // A block from a peer that confirms a bumped payment's original: the node
    // tells the wallet first that the bump left the mempool for the conflict,
    // then of the block. A read between the two notices is the wallet before
    // the block or after it, never the bump's coins spent with neither its
    // change nor the original's.
    {
        const std::string row = "bumpfee's original in a block, between its notices";
        SCOPED_TRACE(row);
        FundWallet({100000000, 100000000});
        const std::string to = ForeignAddress(0x0e);
        const uint256 original =
            uint256S(RpcOk("sendtoaddress", "[\"" + to + "\", 0.3, \"\", \"\", false, true]").get_str());
        const uint256 bump = uint256S(RpcOk("bumpfee", "[\"" + original.GetHex() + "\"]")["txid"].get_str());
        CTransactionRef original_tx, bump_tx;
        {
            LOCK(m_wallet->m_wallet_lock);
            original_tx = m_wallet->mapWallet.at(original).tx;
            bump_tx = m_wallet->mapWallet.at(bump).tx;
        }
        m_parent = original;
        const std::vector<std::string> before = AnswerAll();
        // The block's first notice alone, as the node's queue hands it over.
        m_wallet->transactionRemovedFromMempool(bump_tx, MemPoolRemovalReason::CONFLICT, 0);
        const std::vector<std::vector<std::string>> during{AnswerAll()};
        ConnectOrFail(BuildBlock({CMutableTransaction(*original_tx)}));
        SyncWithValidationInterfaceQueue();
        ASSERT_FALSE(m_mempool->get(bump));
        const std::vector<std::string> after = AnswerAll();
        ASSERT_NE(before, after) << "the block changed nothing a read shows";
        judge(row, before, during, after);
    }
    std::ostringstream table;
    for (const auto& [row, n] : stops) table << row << ": " << n << " stops\n";
    for (const auto& [key, count] : between) table << key.first << " x " << key.second << ": " << count << "\n";
    RecordProperty("table", table.str());
}

// What the node told the wallet before a caller's call returned: a caller who
// waited for the node's notices (sendrawtransaction, and every call that syncs
// with the notification queue) reads the wallet with them, also while another
// caller holds the wallet lock and the notices wait handed to it. One row for
// each notice that changes what a read shows.
TEST_F(WalletReadsInFlight, AReadAfterTheNodesNoticesAnswersThemWhileTheLockIsHeld)
{
    const std::vector<std::string> names = [&] {
        std::vector<std::string> n;
        for (const Read& r : Reads()) n.push_back(r.name);
        return n;
    }();
    const auto broadcast = [&](const CMutableTransaction& mtx) {
        std::string error;
        ASSERT_TRUE(m_chain->broadcastTransaction(MakeTransactionRef(mtx), COIN, false, error)) << error;
    };
    // A payment the wallet signs but does not record: a raw transaction.
    const auto signed_by_wallet = [&](const COutPoint& in, CAmount value, CAmount fee) {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(in, CScript{}, MAX_ZLP125_RBF_SEQUENCE);
        mtx.vout.emplace_back(value - fee, GetScriptForDestination(DecodeDestination(ForeignAddress(0x0f))));
        const UniValue got = RpcOk("signrawtransactionwithwallet", "[\"" + EncodeHexTx(CTransaction(mtx)) + "\"]");
        CMutableTransaction out;
        EXPECT_TRUE(got["complete"].get_bool());
        EXPECT_TRUE(DecodeHexTx(out, got["hex"].get_str()));
        return out;
    };
    // Each row readies its notice with the lock free and answers what tells the
    // node of it, run while another caller holds the lock.
    const auto outside_payment = [&] {
        if (m_coinbases.empty()) m_coinbases = Mine(10, SpendKind::P2WPKH);
        const Spendable coin = m_coinbases.front();
        m_coinbases.erase(m_coinbases.begin());
        CMutableTransaction mtx = MakeSpend({coin}, {CTxOut(coin.txout.nValue - 100000, GetScriptForDestination(NewDest(OutputType::BECH32)))});
        m_keys.Sign(mtx, {coin});
        return mtx;
    };
    const struct {
        const char* notice;
        std::function<std::function<void()>()> ready;
    } rows[] = {
        {"an outside payment to the wallet enters the mempool", [&] {
             const CMutableTransaction mtx = outside_payment();
             return std::function<void()>([&, mtx] { broadcast(mtx); });
         }},
        {"a payment the wallet signed enters the mempool raw", [&] {
             const UniValue coin = RpcOk("listunspent", "[1]")[0];
             const CMutableTransaction mtx =
                 signed_by_wallet(COutPoint(uint256S(coin["txid"].get_str()), static_cast<uint32_t>(coin["vout"].get_int())),
                                  AmountFromValue(coin["amount"]), 100000);
             return std::function<void()>([&, mtx] { broadcast(mtx); });
         }},
        {"a raw replacement takes a wallet payment out of the mempool", [&] {
             const uint256 paid = uint256S(RpcOk("sendtoaddress", "[\"" + ForeignAddress(0x10) + "\", 0.3, \"\", \"\", false, true]").get_str());
             CTransactionRef tx;
             CAmount in_value = 0;
             {
                 LOCK(m_wallet->m_wallet_lock);
                 tx = m_wallet->mapWallet.at(paid).tx;
                 const CWalletTx& parent = m_wallet->mapWallet.at(tx->vin[0].prevout.hash);
                 in_value = parent.tx->vout[tx->vin[0].prevout.n].nValue;
             }
             const CMutableTransaction mtx = signed_by_wallet(tx->vin[0].prevout, in_value, 1000000);
             return std::function<void()>([&, mtx, paid] {
                 broadcast(mtx);
                 EXPECT_FALSE(m_mempool->get(paid));
             });
         }},
        {"a block pays the wallet", [&] {
             const CBlock block = BuildBlock({outside_payment()});
             return std::function<void()>([&, block] { ConnectOrFail(block); });
         }},
    };
    std::map<std::pair<std::string, std::string>, int> stale;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.notice);
        FundWallet({100000000, 100000000});
        m_parent = uint256S(RpcOk("listunspent", "[1]")[0]["txid"].get_str());
        const std::function<void()> tell_node = row.ready();
        const std::vector<std::string> before = AnswerAll();
        std::promise<void> held, release;
        std::shared_future<void> let_go = release.get_future().share();
        std::thread holder([&] {
            LOCK(m_wallet->m_wallet_lock);
            held.set_value();
            let_go.wait();
        });
        held.get_future().wait();
        tell_node();
        SyncWithValidationInterfaceQueue();
        // Each read on a thread of its own: one that needs the lock waits for the
        // holder, one that answers without it answers now.
        std::vector<std::string> got(names.size());
        std::vector<std::thread> readers;
        std::atomic<size_t> answered{0};
        for (size_t i = 0; i < names.size(); ++i) {
            readers.emplace_back([&, i] {
                got[i] = Reads()[i].answer();
                ++answered;
            });
        }
        for (int waited = 0; waited < 300 && answered < names.size(); waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
        release.set_value();
        holder.join();
        for (std::thread& r : readers) r.join();
        const std::vector<std::string> after = AnswerAll();
        ASSERT_NE(before, after) << "the notice changed nothing a read shows";
        for (size_t i = 0; i < names.size(); ++i) {
            int& count = stale[{row.notice, names[i]}];
            if (got[i] != after[i]) {
                ++count;
                ADD_FAILURE() << names[i] << " after " << row.notice << " answered " << got[i] << "\nnot " << after[i];
            }
        }
    }
    std::ostringstream table;
    for (const auto& [key, count] : stale) table << key.first << " x " << key.second << ": " << count << "\n";
    RecordProperty("table", table.str());
}

} // namespace
} // namespace test
