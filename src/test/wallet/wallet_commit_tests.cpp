// Committing a wallet transaction, resubmitting at start, at a new block and
// periodically, and the locked coins, on real blocks and a real mempool.

#include <test/wallet/chain_wallet_setup.h>
#include <test/wallet/sqlite_vfs_shim.h>

#include <key_io.h>
#include <rpc/check.h>
#include <util/strprintf.h>
#include <util/time.h>
#include <wallet/sqlite.h>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace wallet;

namespace test {
namespace {

class WalletCommit : public ChainWalletTest
{
protected:
    void SetUp() override
    {
        ChainWalletTest::SetUp();
        m_wallet = MakeWallet();
        Attach(m_wallet);
        m_wallet->SetBroadcastTransactions(true);
        m_coins = Fund(4);
        Sync();
    }
    void TearDown() override
    {
        SetMockTime(Now());
        m_wallet.reset();
        ChainWalletTest::TearDown();
    }

    /** A parent paying the wallet from coin i, recorded without the mempool. */
    CTransactionRef Parent(size_t i, CAmount value = 10 * COIN)
    {
        CTransactionRef tx = MakeTransactionRef(Pay(m_coins.at(i), Mine(), value));
        EXPECT_TRUE(m_wallet->AddToWallet(tx, CWalletTx::Confirmation{}));
        return tx;
    }
    /** The wallet's signed spend of the parent's first output, fee fee. */
    CTransactionRef Child(const CTransactionRef& parent, CAmount fee = 100000)
    {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(COutPoint(parent->GetHash(), 0));
        mtx.vout.emplace_back(parent->vout[0].nValue - fee, m_elsewhere);
        // Signed from the parent's output itself: the parent need not be recorded yet.
        const std::map<COutPoint, Coin> coins{{mtx.vin[0].prevout, Coin(parent->vout[0], 1, false)}};
        std::map<int, std::string> errors;
        LOCK(m_wallet->m_wallet_lock);
        EXPECT_TRUE(m_wallet->SignTransaction(mtx, coins, SIGHASH_ALL, errors));
        return MakeTransactionRef(mtx);
    }
    /** The node's reason when it refused tx; empty when it took it. */
    std::string Commit(const CTransactionRef& tx)
    {
        std::string refusal;
        const CommitResult result =
            m_wallet->CommitTransaction(tx, {{"comment", "rent"}}, {{"Message", "thanks"}}, &refusal);
        EXPECT_EQ(result == CommitResult::SENT, refusal.empty());
        return refusal;
    }
    /** m_wallet becomes a new broadcasting wallet (named name and coin), holding a
     *  pooled parent of coin i (of value); its spend of it at a fee of 200000, not
     *  committed. */
    CTransactionRef PaymentInANewWallet(const std::string& name, size_t i, CAmount value = 10 * COIN)
    {
        m_wallet = MakeWallet(name + std::to_string(i));
        Attach(m_wallet);
        m_wallet->SetBroadcastTransactions(true);
        const CTransactionRef parent = Parent(i, value);
        Submit(parent);
        Sync();
        return Child(parent, 200000);
    }
    /** m_wallet dropped, a wallet read from its file (not attached); null with a
     *  failure reported when it cannot be read. */
    std::unique_ptr<CWallet> LoadAgain()
    {
        const std::string path = m_wallet->GetDatabase().Filename();
        Sync();
        for (auto& held : m_wallets) {
            if (held == m_wallet) Drop(held);
        }
        Drop(m_wallet);
        DatabaseStatus status;
        bilingual_str error;
        auto db = MakeSQLiteDatabase(fs::path(path).parent_path(), DatabaseOptions{}, status, error);
        EXPECT_TRUE(db) << error.original;
        if (!db) return nullptr;
        auto reloaded = std::make_unique<CWallet>(m_chain.get(), "w", std::move(db));
        EXPECT_EQ(reloaded->LoadWallet(error), DBLoadResult::LOADED);
        return reloaded;
    }
    /** Out of initial block download (for good), so that the wallet broadcasts. */
    void LeaveInitialDownload() { SetMockTime(Tip()->GetBlockTime() + 1000); }
    /** Every commit of the wallet's file fails while this lives. */
    struct FailingCommits {
        explicit FailingCommits(CWallet& wallet)
            : db(dynamic_cast<SQLiteDatabase&>(wallet.GetDatabase()).m_db)
        {
            sqlite3_commit_hook(db, [](void*) { return 1; }, nullptr);
        }
        ~FailingCommits() { sqlite3_commit_hook(db, nullptr, nullptr); }
        sqlite3* db;
    };
    const CWalletTx& Wtx(const uint256& txid)
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->mapWallet.at(txid);
    }
    // Read under the wallet's lock: the notification thread writes the flag.
    bool WtxInMempool(const uint256& txid)
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->mapWallet.at(txid).InMempool();
    }
    bool InMempool(const uint256& txid) { return m_chain->isInMempool(txid); }
    /** Every resubmission path once: after loading, periodic (its first call
     *  only schedules) and at a new block. */
    void OfferAgain()
    {
        {
            LOCK(m_wallet->m_wallet_lock);
            m_wallet->ReacceptWalletTransactions();
        }
        m_wallet->m_best_block_time = GetTime() + 1000;
        m_wallet->ResendWalletTransactions();
        SetMockTime(m_wallet->m_next_resend_time);
        m_wallet->ResendWalletTransactions();
        Mine(1);
        Sync();
    }
    size_t Count(const std::string& text) const
    {
        const std::string log = m_log.Text();
        size_t n = 0;
        for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1)) ++n;
        return n;
    }

    std::shared_ptr<CWallet> m_wallet;
    std::vector<Spendable> m_coins;
};

TEST_F(WalletCommit, BroadcastingOffRecordsOnly)
{
    const CTransactionRef parent = Parent(0);
    TakeChanges(*m_wallet);
    m_wallet->SetBroadcastTransactions(false);
    const CTransactionRef child = Child(parent);
    Commit(child);
    const CWalletTx& wtx = Wtx(child->GetHash());
    EXPECT_EQ(wtx.mapValue, (mapValue_t{{"comment", "rent"}}));
    EXPECT_EQ(wtx.vOrderForm, (std::vector<std::pair<std::string, std::string>>{{"Message", "thanks"}}));
    EXPECT_TRUE(wtx.from_me);
    EXPECT_EQ(wtx.time_received_is_tx_time, 1U);
    EXPECT_TRUE(wtx.isUnconfirmed());
    EXPECT_FALSE(WtxInMempool(child->GetHash()));
    EXPECT_FALSE(InMempool(child->GetHash()));
    const auto changes = TakeChanges(*m_wallet);
    EXPECT_NE(std::find(changes.begin(), changes.end(), std::make_pair(parent->GetHash(), CT_UPDATED)), changes.end());
    EXPECT_EQ(Count("Submitting wtx"), 0U);
    EXPECT_NE(m_log.Text().find("CommitTransaction:\n"), std::string::npos);

    // A record that carries metadata already cannot be committed again.
    EXPECT_THROW(Commit(child), NonFatalCheckError);
}

TEST_F(WalletCommit, AcceptedAndRefused)
{
    const CTransactionRef parent = Parent(0);
    Submit(parent);
    Sync();
    const CTransactionRef child = Child(parent);
    EXPECT_EQ(Commit(child), "");
    EXPECT_TRUE(WtxInMempool(child->GetHash()));
    EXPECT_TRUE(InMempool(child->GetHash()));
    EXPECT_EQ(Count("Submitting wtx " + child->GetHash().ToString()), 1U);

    // Above the wallet's fee limit the node refuses: the refusal reaches the
    // caller with the node's reason, and the record is gone again.
    const CTransactionRef parent2 = Parent(1);
    Submit(parent2);
    Sync();
    m_wallet->m_default_max_tx_fee = 1000;
    const CTransactionRef child2 = Child(parent2, 200000);
    EXPECT_EQ(Commit(child2), "Fee exceeds maximum configured by user (e.g. -maxtxfee, maxfeerate)");
    EXPECT_FALSE(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetWalletTx(child2->GetHash())));
    EXPECT_FALSE(InMempool(child2->GetHash()));
    EXPECT_EQ(Count("CommitTransaction(): Transaction refused by the mempool, erased, Fee exceeds maximum"), 1U);
}

// What the wallet answers as not made leaves nothing behind: not in memory, not
// in the file, its coin unspent, balances and history as before,
// and no resubmission path (after loading, periodic, at a new block) hands it to
// the node later. A replacement the node took but the file did not is answered
// as not stored, and stays what it is: in the mempool, and so in memory.
TEST_F(WalletCommit, UnmadePaymentLeavesNoTrace)
{
    LeaveInitialDownload();
    struct Row {
        const char* what;
        bool fail_commit;
        CAmount max_fee;
        bool if_accepted; // the fee bump's commit
        CommitResult result;
        std::string error;
        bool pooled;
    };
    const Row rows[] = {
        {"payment not stored", true, COIN, false, CommitResult::NOT_STORED, TX_NOT_STORED_ERROR, false},
        {"payment refused", false, 1000, false, CommitResult::REFUSED,
         "Fee exceeds maximum configured by user (e.g. -maxtxfee, maxfeerate)", false},
        {"replacement not stored", true, COIN, true, CommitResult::NOT_STORED, TX_NOT_STORED_ERROR, true},
    };
    size_t coin = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A wallet of its own: one whose commit failed takes no more writes.
        const CTransactionRef child = PaymentInANewWallet("row", coin++);
        const uint256 txid = child->GetHash();
        const COutPoint spent = child->vin[0].prevout;
        m_wallet->m_default_max_tx_fee = r.max_fee;
        const auto records = [&] {
            LOCK(m_wallet->m_wallet_lock);
            return std::make_pair(m_wallet->mapWallet.size(), m_wallet->m_ordered_txs.size());
        };
        const auto before_records = records();
        const BalanceSummary before = m_wallet->GetBalance();
        ASSERT_EQ(before.m_mine_untrusted_pending, 10 * COIN);
        std::string error;
        CommitResult result;
        {
            std::optional<FailingCommits> failing;
            if (r.fail_commit) failing.emplace(*m_wallet);
            result = r.if_accepted
                         ? m_wallet->CommitIfAccepted(child, {{"comment", "rent"}}, {{"Message", "thanks"}}, error)
                         : m_wallet->CommitTransaction(child, {{"comment", "rent"}}, {{"Message", "thanks"}}, &error);
        }
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(error, r.error);
        EXPECT_EQ(InMempool(txid), r.pooled);
        EXPECT_EQ(StoredSize(*m_wallet, txid), 0U);
        if (r.pooled) {
            EXPECT_TRUE(WtxInMempool(txid));
            continue;
        }
        // Memory and history.
        {
            LOCK(m_wallet->m_wallet_lock);
            EXPECT_FALSE(m_wallet->GetWalletTx(txid));
            EXPECT_EQ(m_wallet->m_tx_spends.count(spent), 0U);
            EXPECT_FALSE(m_wallet->IsSpent(spent.hash, spent.n));
        }
        EXPECT_EQ(records(), before_records);
        const BalanceSummary after = m_wallet->GetBalance();
        EXPECT_EQ(after.m_mine_trusted, before.m_mine_trusted);
        EXPECT_EQ(after.m_mine_untrusted_pending, before.m_mine_untrusted_pending);
        EXPECT_EQ(after.m_mine_immature, before.m_mine_immature);
        // The resubmission paths, with the node now willing to take it.
        m_wallet->m_default_max_tx_fee = COIN;
        OfferAgain();
        EXPECT_FALSE(InMempool(txid));
        EXPECT_FALSE(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetWalletTx(txid)));
    }
}

// A payment the node refuses whose erase cannot be committed is in the file, so
// the answer says so: memory keeps it as the file does, no resubmission path
// hands it to the node, and a load of the file finds it as answered: abandoned
// (its coin free) when that write could be committed, else holding its coin.
TEST_F(WalletCommit, RefusedPaymentTheFileKeepsIsToldAndHeldBack)
{
    LeaveInitialDownload();
    struct Row {
        const char* what;
        int last_failing; // commits from the second (the erase) to this one fail
        bool abandoned;
    };
    const Row rows[] = {
        {"abandoned in the file", 2, true},
        {"kept unabandoned", 1000, false},
    };
    const std::string refused = "The node refused the transaction (Fee exceeds maximum configured by user (e.g. "
                                "-maxtxfee, maxfeerate)), and it could not be removed from the wallet file: ";
    size_t coin = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const CTransactionRef child = PaymentInANewWallet("kept", coin++);
        const uint256 txid = child->GetHash();
        const COutPoint spent = child->vin[0].prevout;
        {
            LOCK(m_wallet->m_wallet_lock);
            m_wallet->LockCoin(spent);
        }
        const BalanceSummary before = m_wallet->GetBalance();
        ASSERT_EQ(before.m_mine_untrusted_pending, 10 * COIN);
        m_wallet->m_default_max_tx_fee = 1000;
        struct Hook {
            int commits{0};
            int last_failing{0};
        } hook{0, r.last_failing};
        sqlite3* db = dynamic_cast<SQLiteDatabase&>(m_wallet->GetDatabase()).m_db;
        sqlite3_commit_hook(db, [](void* h) {
            Hook& hk = *static_cast<Hook*>(h);
            ++hk.commits;
            return hk.commits >= 2 && hk.commits <= hk.last_failing ? 1 : 0;
        }, &hook);
        std::string error;
        const CommitResult result =
            m_wallet->CommitTransaction(child, {{"comment", "rent"}}, {{"Message", "thanks"}}, &error);
        sqlite3_commit_hook(db, nullptr, nullptr);
        EXPECT_EQ(hook.commits, 3); // the record, the erase, the abandoned mark
        EXPECT_EQ(result, CommitResult::REFUSED_KEPT);
        EXPECT_EQ(error, refused + (r.abandoned ? "it stays there marked abandoned, so it will not be sent, and its "
                                                  "coins can be spent again"
                                                : "it stays there unsent and holds its coins. A start or load of the "
                                                  "wallet with broadcasting on offers it to the node again: start "
                                                  "with -walletbroadcast=0 and call abandontransaction " +
                                                      txid.GetHex() + " to release its coins"));
        EXPECT_FALSE(InMempool(txid));
        EXPECT_GT(StoredSize(*m_wallet, txid), 0U);
        {
            LOCK(m_wallet->m_wallet_lock);
            const CWalletTx* wtx = m_wallet->GetWalletTx(txid);
            ASSERT_TRUE(wtx);
            EXPECT_EQ(wtx->mapValue, (mapValue_t{{"comment", "rent"}}));
            EXPECT_EQ(wtx->isAbandoned(), r.abandoned);
            EXPECT_FALSE(wtx->InMempool());
            EXPECT_EQ(m_wallet->IsSpent(spent.hash, spent.n), !r.abandoned);
            EXPECT_TRUE(m_wallet->IsLockedCoin(spent.hash, spent.n));
        }
        // The coin is the parent's either way: free again, or spent by a payment
        // the node does not hold.
        const BalanceSummary after = m_wallet->GetBalance();
        EXPECT_EQ(after.m_mine_untrusted_pending, r.abandoned ? before.m_mine_untrusted_pending : 0);
        EXPECT_EQ(after.m_mine_trusted, before.m_mine_trusted);
        // The resubmission paths, with the node now willing to take it.
        m_wallet->m_default_max_tx_fee = COIN;
        OfferAgain();
        EXPECT_FALSE(InMempool(txid));
        EXPECT_EQ(Count("Submitting wtx " + txid.ToString()), 1U);

        // What a later load finds.
        const std::unique_ptr<CWallet> reloaded = LoadAgain();
        ASSERT_TRUE(reloaded);
        LOCK(reloaded->m_wallet_lock);
        const CWalletTx* loaded = reloaded->GetWalletTx(txid);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->isAbandoned(), r.abandoned);
        EXPECT_EQ(reloaded->IsSpent(spent.hash, spent.n), !r.abandoned);
    }
}

/** A disk that fails one step of the wallet's commits: the n-th write or sync of
 *  the database or of its journal within a transaction (from one BEGIN to the
 *  next, seen through the connection's statement trace), from a chosen
 *  transaction of the call on: once, in each transaction after it too, or with
 *  every write and sync after it. */
struct CommitFault {
    struct Step {
        SqliteVfsShim::File file;
        SqliteVfsShim::Op op;
        int nth;
        bool operator==(const Step& o) const { return file == o.file && op == o.op && nth == o.nth; }
    };
    bool armed{false};
    int txn{-1};
    std::map<std::pair<SqliteVfsShim::File, SqliteVfsShim::Op>, int> counts;
    /** When set, every transaction's steps are written down. */
    std::vector<std::vector<Step>>* record{nullptr};
    int from_txn{-1}; // -1: nothing fails
    Step step{};
    enum class Mode { ONCE, EACH_COMMIT, ONWARD };
    Mode mode{Mode::EACH_COMMIT};
    int fired{0};

    int OnStep(SqliteVfsShim::File file, SqliteVfsShim::Op op)
    {
        if (!armed || txn < 0 || op == SqliteVfsShim::Op::READ || file == SqliteVfsShim::File::OTHER) return SQLITE_OK;
        const Step seen{file, op, ++counts[{file, op}]};
        if (record) (*record)[static_cast<size_t>(txn)].push_back(seen);
        const bool hit = (mode == Mode::ONWARD && fired > 0) ||
                         (from_txn >= 0 && txn >= from_txn && seen == step && !(mode == Mode::ONCE && fired > 0));
        if (!hit) return SQLITE_OK;
        ++fired;
        return op == SqliteVfsShim::Op::WRITE ? SQLITE_IOERR_WRITE : SQLITE_IOERR_FSYNC;
    }
    void OnStatement(const char* sql)
    {
        if (!armed || std::string(sql).rfind("BEGIN", 0) != 0) return;
        ++txn;
        counts.clear();
        if (record) record->emplace_back();
    }
};

std::string Describe(const CommitFault::Step& s, bool last)
{
    return strprintf("%s %s %d%s", s.file == SqliteVfsShim::File::DATABASE ? "database" : "journal",
                     s.op == SqliteVfsShim::Op::WRITE ? "write" : "sync", s.nth, last ? " (the last step)" : "");
}

class WalletCommitFault : public WalletCommit
{
protected:
    void SetUp() override
    {
        WalletCommit::SetUp();
        // SQLite stays initialised while this lives, so the stand-in stays the
        // default file system: the wallets the rows make open their files on it.
        m_keep_sqlite = CreateMockWalletDatabase();
        m_shim = std::make_unique<SqliteVfsShim>(
            [this](SqliteVfsShim::File file, SqliteVfsShim::Op op, sqlite3_int64, int) { return m_fault.OnStep(file, op); },
            /*keep_synced=*/true);
        // A coin for each row of the table.
        m_coins = Fund(160);
        LeaveInitialDownload();
    }
    void TearDown() override
    {
        WalletCommit::TearDown();
        m_shim.reset();
        m_keep_sqlite.reset();
    }
    /** Runs fn with the fault armed on m_wallet's connection. */
    template <typename Fn>
    void Armed(Fn&& fn)
    {
        sqlite3* db = dynamic_cast<SQLiteDatabase&>(m_wallet->GetDatabase()).m_db;
        // The wallet's notifications write from another thread: none runs meanwhile.
        Sync();
        m_fault.armed = true;
        m_fault.txn = -1;
        m_fault.fired = 0;
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, [](unsigned, void* ctx, void* stmt, void*) {
            static_cast<CommitFault*>(ctx)->OnStatement(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
            return 0;
        }, &m_fault);
        fn();
        Sync();
        sqlite3_trace_v2(db, 0, nullptr, nullptr);
        m_fault.armed = false;
    }

    /** A wallet read from the files a crash of the process would leave m_wallet
     *  with now (what its disk holds, not the system's cache), in a directory of
     *  their own; null with a failure reported when they cannot be read. */
    std::unique_ptr<CWallet> LoadAfterCrash()
    {
        Sync();
        const fs::path dir = fs::path(m_wallet_dir.path().string()) / ("crash" + std::to_string(++m_crashes));
        fs::create_directories(dir);
        m_shim->WriteSyncedFiles(m_wallet->GetDatabase().Filename(), dir);
        DatabaseStatus status;
        bilingual_str error;
        auto db = MakeSQLiteDatabase(dir, DatabaseOptions{}, status, error);
        EXPECT_TRUE(db) << error.original;
        if (!db) return nullptr;
        auto crashed = std::make_unique<CWallet>(m_chain.get(), "crashed", std::move(db));
        EXPECT_EQ(crashed->LoadWallet(error), DBLoadResult::LOADED) << error.original;
        return crashed;
    }

    std::unique_ptr<SQLiteDatabase> m_keep_sqlite;
    std::unique_ptr<SqliteVfsShim> m_shim;
    CommitFault m_fault;
    int m_crashes{0};
};

enum class Stored { NONE, LIVE, ABANDONED };

/** What w shows of itself that a payment, an erase or an abandon touch: each
 *  record and whether it is abandoned, each key manager's hand-out and range
 *  (the change address), the address book. The coins locked in memory only and
 *  a record held back from the node are the running wallet's alone. */
std::string Shown(CWallet& w)
{
    LOCK(w.m_wallet_lock);
    std::set<std::string> lines;
    for (const auto& [txid, wtx] : w.mapWallet) {
        lines.insert(strprintf("tx %s abandoned %d", txid.ToString(), wtx.isAbandoned()));
    }
    for (ScriptPubKeyMan* m : w.GetAllScriptPubKeyMans()) {
        lines.insert(strprintf("manager %s pool %u", m->GetID().ToString(), m->GetKeyPoolSize()));
    }
    for (const auto& [dest, entry] : w.m_address_book) {
        lines.insert(strprintf("entry %s %s %s", EncodeDestination(dest), entry.label, entry.purpose));
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Whatever step of a commit fails (the transaction's writes, each sync of the
// journal and of the database, the journal's last sync, after which the commit
// is in the file although SQLite reports a failure), once, in every later
// commit too or with every step after it, the answer is what the file holds: a reopened file has the record
// when and as the answer says, and so have the files a crash right after the
// answer leaves (the disk's bytes, without the system's cache), and a load
// submits it exactly when the answer says it is live there; only an answer that
// the file may hold it leaves that open. Memory agrees meanwhile, and offers
// nothing it answered as not sent. For a payment's record, a refused payment's
// erase and an abandon.
TEST_F(WalletCommitFault, TheAnswerIsWhatTheFileHolds)
{
    enum class Case { PAYMENT, ERASE, ABANDON };
    size_t coin = 0;
    for (const Case c : {Case::PAYMENT, Case::ERASE, Case::ABANDON}) {
        const char* const name = c == Case::PAYMENT ? "payment" : c == Case::ERASE ? "erase" : "abandon";
        // The failing transaction of the call: the erase is the second.
        const int target = c == Case::ERASE ? 1 : 0;
        // What the call answered, in its own words.
        struct Answer {
            std::string result;
            Stored claim;
            bool sent{false};
            bool unsure{false}; // the file may hold the change or not
        };
        const auto run = [&](const std::string& row) {
            const CTransactionRef child = PaymentInANewWallet(std::string(name) + "-" + row + "-", coin++, COIN / 5);
            const uint256 txid = child->GetHash();
            if (c == Case::ABANDON) {
                // Recorded, never submitted: it may be abandoned.
                m_wallet->SetBroadcastTransactions(false);
                EXPECT_EQ(Commit(child), "");
                m_wallet->SetBroadcastTransactions(true);
            }
            m_wallet->m_default_max_tx_fee = c == Case::ERASE ? 1000 : COIN;
            Answer answer;
            Armed([&] {
                if (c == Case::ABANDON) {
                    const AbandonResult result = m_wallet->AbandonTransaction(txid);
                    answer.result = result == AbandonResult::ABANDONED       ? "abandoned"
                                    : result == AbandonResult::MAY_BE_STORED ? "the file may hold it abandoned"
                                                                             : "not abandoned";
                    answer.claim = result == AbandonResult::ABANDONED ? Stored::ABANDONED : Stored::LIVE;
                    answer.unsure = result == AbandonResult::MAY_BE_STORED;
                    return;
                }
                std::string error;
                const CommitResult result =
                    m_wallet->CommitTransaction(child, {{"comment", "rent"}}, {{"Message", "thanks"}}, &error);
                answer.result = error;
                answer.unsure = error.find("may hold it") != std::string::npos;
                if (result == CommitResult::SENT) {
                    answer.claim = Stored::LIVE;
                    answer.sent = true;
                } else if (result != CommitResult::REFUSED_KEPT) {
                    answer.claim = Stored::NONE;
                } else {
                    answer.claim = error.find("marked abandoned") != std::string::npos ? Stored::ABANDONED : Stored::LIVE;
                    EXPECT_TRUE(answer.claim == Stored::ABANDONED ||
                                error.find("offers it to the node again") != std::string::npos)
                        << error;
                }
                EXPECT_EQ(result == CommitResult::SENT, InMempool(txid)) << error;
            });
            // Memory as answered.
            {
                LOCK(m_wallet->m_wallet_lock);
                const CWalletTx* wtx = m_wallet->GetWalletTx(txid);
                EXPECT_EQ(wtx != nullptr, answer.claim != Stored::NONE);
                if (wtx) {
                    EXPECT_EQ(wtx->isAbandoned(), answer.claim == Stored::ABANDONED);
                }
                // Answered as not sent: no resubmission path hands it over.
                if (c != Case::ABANDON) m_wallet->ReacceptWalletTransactions();
            }
            if (c != Case::ABANDON) {
                EXPECT_EQ(InMempool(txid), answer.sent);
            }
            const std::string running = Shown(*m_wallet);
            // The files a crash right after the answer leaves.
            if (std::unique_ptr<CWallet> crashed = LoadAfterCrash()) {
                LOCK(crashed->m_wallet_lock);
                const CWalletTx* wtx = crashed->GetWalletTx(txid);
                const Stored held = !wtx ? Stored::NONE : wtx->isAbandoned() ? Stored::ABANDONED : Stored::LIVE;
                if (!answer.unsure) {
                    EXPECT_EQ(held, answer.claim) << "after a crash: " << answer.result;
                }
            } else {
                ADD_FAILURE() << "the files a crash leaves do not load";
            }
            // The file, reopened, and what its load submits.
            std::shared_ptr<CWallet> reloaded(LoadAgain().release());
            if (!reloaded) {
                ADD_FAILURE() << "the file does not load";
                return answer;
            }
            Stored held = Stored::NONE;
            {
                LOCK(reloaded->m_wallet_lock);
                if (const CWalletTx* wtx = reloaded->GetWalletTx(txid)) {
                    held = wtx->isAbandoned() ? Stored::ABANDONED : Stored::LIVE;
                }
            }
            if (!answer.unsure) {
                EXPECT_EQ(held, answer.claim) << answer.result;
                // What the running wallet showed after the answer is the file's.
                EXPECT_EQ(running, Shown(*reloaded)) << answer.result;
            }
            Attach(reloaded);
            reloaded->SetBroadcastTransactions(true);
            {
                LOCK(reloaded->m_wallet_lock);
                reloaded->ReacceptWalletTransactions();
            }
            EXPECT_EQ(InMempool(txid), held == Stored::LIVE) << answer.result;
            Drop(reloaded);
            return answer;
        };

        // The steps of the failing transaction, as a disk sees them.
        std::vector<std::vector<CommitFault::Step>> seen;
        m_fault.record = &seen;
        m_fault.from_txn = -1;
        {
            SCOPED_TRACE(std::string(name) + ", no fault");
            EXPECT_EQ(run("dry").claim, c == Case::ABANDON ? Stored::ABANDONED : c == Case::ERASE ? Stored::NONE : Stored::LIVE);
        }
        m_fault.record = nullptr;
        ASSERT_GT(seen.size(), static_cast<size_t>(target));
        const std::vector<CommitFault::Step> steps = seen[static_cast<size_t>(target)];
        ASSERT_FALSE(steps.empty());
        // Each kind of step is there: a commit syncs its journal and the database.
        for (const auto kind : {SqliteVfsShim::File::JOURNAL, SqliteVfsShim::File::DATABASE}) {
            for (const auto op : {SqliteVfsShim::Op::WRITE, SqliteVfsShim::Op::SYNC}) {
                EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [&](const auto& s) { return s.file == kind && s.op == op; }));
            }
        }
        EXPECT_EQ(steps.back().file, SqliteVfsShim::File::JOURNAL);
        EXPECT_EQ(steps.back().op, SqliteVfsShim::Op::SYNC);
        std::set<Stored> claims;
        using Mode = CommitFault::Mode;
        for (const Mode mode : {Mode::ONCE, Mode::EACH_COMMIT, Mode::ONWARD}) {
            const bool once = mode == Mode::ONCE;
            for (size_t i = 0; i < steps.size(); ++i) {
                const bool last = i + 1 == steps.size();
                const std::string row = Describe(steps[i], last) + (once                       ? ", once"
                                                                    : mode == Mode::EACH_COMMIT ? ", in every later commit"
                                                                                                : ", failing from then on");
                SCOPED_TRACE(std::string(name) + ", failing " + row);
                m_fault.from_txn = target;
                m_fault.step = steps[i];
                m_fault.mode = mode;
                const Answer answer = run(std::to_string(static_cast<int>(mode)) + "-" + std::to_string(i));
                EXPECT_GT(m_fault.fired, 0);
                claims.insert(answer.claim);
                m_fault.from_txn = -1;
                m_fault.mode = Mode::EACH_COMMIT;
                // One failing step leaves a file that can be read back and synced.
                if (once) {
                    EXPECT_FALSE(answer.unsure) << answer.result;
                }
                // The last sync's row once leaves the change in the file, told as such.
                if (once && last) {
                    EXPECT_EQ(answer.claim, c == Case::PAYMENT ? Stored::LIVE : c == Case::ERASE ? Stored::NONE : Stored::ABANDONED)
                        << answer.result;
                }
            }
        }
        // The last sync's row leaves the change in the file; earlier ones do not.
        EXPECT_GT(claims.size(), 1u);
    }
}

// A block offers again what the wallet keeps outside the mempool (here: records
// it never submitted), parents first; abandoned records stay out.
TEST_F(WalletCommit, NewBlockOffersWhatIsOutsideTheMempool)
{
    LeaveInitialDownload();
    // Started, as a loaded wallet is before its blocks offer anything.
    m_wallet->postInitProcess();
    const CTransactionRef kept = Parent(0);
    const CTransactionRef child = Child(kept);
    ASSERT_TRUE(m_wallet->AddToWallet(child, CWalletTx::Confirmation{}));
    const CTransactionRef abandoned = Parent(1);
    ASSERT_EQ(m_wallet->AbandonTransaction(abandoned->GetHash()), AbandonResult::ABANDONED);
    Sync();
    ASSERT_FALSE(InMempool(kept->GetHash()));
    Mine(1);
    Sync();
    EXPECT_TRUE(InMempool(kept->GetHash()));
    EXPECT_TRUE(InMempool(child->GetHash()));
    EXPECT_TRUE(WtxInMempool(kept->GetHash()));
    EXPECT_FALSE(InMempool(abandoned->GetHash()));
    // In the mempool now: the next block does not submit it again.
    const size_t submissions = Count("Submitting wtx " + kept->GetHash().ToString());
    Mine(1);
    Sync();
    EXPECT_EQ(Count("Submitting wtx " + kept->GetHash().ToString()), submissions);
}

TEST_F(WalletCommit, CommitIfAcceptedRecordsOnlyWhatTheNodeTook)
{
    struct Row {
        const char* what;
        bool broadcast;
        CAmount max_fee;
        std::string refusal; // empty: recorded
        bool pooled;
    };
    const Row rows[] = {
        {"accepted", true, COIN, "", true},
        {"above the fee limit", true, 1000, "Fee exceeds maximum configured by user (e.g. -maxtxfee, maxfeerate)", false},
        {"broadcasting off", false, 1000, "", false},
    };
    size_t coin = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const CTransactionRef parent = Parent(coin++);
        Submit(parent);
        Sync();
        const CTransactionRef child = Child(parent, 200000);
        const uint256 txid = child->GetHash();
        m_wallet->SetBroadcastTransactions(r.broadcast);
        m_wallet->m_default_max_tx_fee = r.max_fee;
        TakeChanges(*m_wallet);
        std::string refusal;
        EXPECT_EQ(m_wallet->CommitIfAccepted(child, {{"comment", "rent"}}, {{"Message", "thanks"}}, refusal),
                  r.refusal.empty() ? CommitResult::SENT : CommitResult::REFUSED);
        EXPECT_EQ(refusal, r.refusal);
        EXPECT_EQ(InMempool(txid), r.pooled);
        const auto changes = TakeChanges(*m_wallet);
        const bool parent_told =
            std::find(changes.begin(), changes.end(), std::make_pair(parent->GetHash(), CT_UPDATED)) != changes.end();
        if (!r.refusal.empty()) {
            // Refused: not in memory, not in the file, nobody told of it.
            EXPECT_FALSE(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetWalletTx(txid)));
            EXPECT_EQ(StoredSize(*m_wallet, txid), 0U);
            EXPECT_TRUE(changes.empty());
            EXPECT_EQ(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->m_tx_spends.count(child->vin[0].prevout)), 0U);
            continue;
        }
        const CWalletTx& wtx = Wtx(txid);
        EXPECT_EQ(wtx.mapValue, (mapValue_t{{"comment", "rent"}}));
        EXPECT_EQ(wtx.vOrderForm, (std::vector<std::pair<std::string, std::string>>{{"Message", "thanks"}}));
        EXPECT_TRUE(wtx.from_me);
        EXPECT_EQ(WtxInMempool(txid), r.pooled);
        EXPECT_GT(StoredSize(*m_wallet, txid), 0U);
        EXPECT_TRUE(parent_told);
    }
    EXPECT_EQ(Count("Submitting wtx "), 2U);
    EXPECT_EQ(Count("CommitTransaction(): Transaction refused, not recorded, Fee exceeds maximum"), 1U);
}

TEST_F(WalletCommit, ResendTiming)
{
    // Near the tip's time, so that the node leaves initial block download (for good).
    const int64_t start = Tip()->GetBlockTime() + 1000;
    SetMockTime(start);
    m_wallet->SetBroadcastTransactions(false);
    const CTransactionRef parent = Parent(0);
    m_wallet->SetBroadcastTransactions(true);
    ASSERT_EQ(Wtx(parent->GetHash()).time_received, start);

    // Received 299 s before the tip's arrival: too young.
    m_wallet->m_best_block_time = start + 299;
    m_wallet->ResendWalletTransactions();
    const int64_t first = m_wallet->m_next_resend_time;
    ASSERT_NE(first, 0);
    EXPECT_GE(first, start + 12 * 3600);
    EXPECT_LT(first, start + 36 * 3600);
    EXPECT_FALSE(InMempool(parent->GetHash())); // the first check only schedules

    SetMockTime(first - 1);
    m_wallet->ResendWalletTransactions();
    EXPECT_EQ(m_wallet->m_next_resend_time, first); // before the time: nothing

    SetMockTime(first);
    m_wallet->ResendWalletTransactions();
    EXPECT_FALSE(InMempool(parent->GetHash()));
    const int64_t second = m_wallet->m_next_resend_time;
    EXPECT_GE(second, first + 12 * 3600);
    EXPECT_LT(second, first + 36 * 3600);

    // 300 s: resubmitted.
    m_wallet->m_best_block_time = start + 300;
    SetMockTime(second);
    m_wallet->ResendWalletTransactions();
    EXPECT_TRUE(InMempool(parent->GetHash()));
    EXPECT_EQ(Count("ResendWalletTransactions: resubmit 1 unconfirmed transactions"), 1U);

    // MaybeResendWalletTxs reaches listed wallets only.
    AddWallet(m_wallet);
    const int64_t third = m_wallet->m_next_resend_time;
    SetMockTime(third);
    MaybeResendWalletTxs();
    EXPECT_GT(m_wallet->m_next_resend_time, third);
    RemoveWallet(m_wallet, std::nullopt);
}

TEST_F(WalletCommit, ReacceptInOrderPositionOrder)
{
    // A parent whose txid sorts after its child's: txid order would submit the
    // child first, which the mempool refuses without its parent.
    m_wallet->SetBroadcastTransactions(false);
    CTransactionRef parent, child;
    for (CAmount value = 10 * COIN;; value -= 1000) {
        parent = MakeTransactionRef(Pay(m_coins.at(0), Mine(), value));
        child = Child(parent);
        if (parent->GetHash() > child->GetHash()) break;
    }
    ASSERT_TRUE(m_wallet->AddToWallet(parent, CWalletTx::Confirmation{}));
    Commit(child);
    m_wallet->SetBroadcastTransactions(true);
    {
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->ReacceptWalletTransactions();
    }
    EXPECT_TRUE(InMempool(parent->GetHash()));
    EXPECT_TRUE(InMempool(child->GetHash()));
    const std::string log = m_log.Text();
    EXPECT_LT(log.find("Submitting wtx " + parent->GetHash().ToString()),
              log.find("Submitting wtx " + child->GetHash().ToString()));
}

TEST_F(WalletCommit, LockedCoins)
{
    const COutPoint a(uint256::ONE, 0);
    const COutPoint b(uint256::ONE, 1);
    std::vector<COutPoint> listed{COutPoint(uint256::ZERO, 7)};
    {
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->ListLockedCoins(listed);
        EXPECT_EQ(listed.size(), 1U); // an empty set appends nothing
        m_wallet->LockCoin(a);
        m_wallet->LockCoin(a);
        m_wallet->LockCoin(b);
        m_wallet->UnlockCoin(a);
        EXPECT_FALSE(m_wallet->IsLockedCoin(a.hash, a.n));
        EXPECT_TRUE(m_wallet->IsLockedCoin(b.hash, b.n));
        m_wallet->UnlockCoin(COutPoint(uint256::ONE, 9)); // absent: ignored
        m_wallet->ListLockedCoins(listed);
        EXPECT_EQ(listed, (std::vector<COutPoint>{COutPoint(uint256::ZERO, 7), b}));
        m_wallet->UnlockAllCoins();
        EXPECT_FALSE(m_wallet->IsLockedCoin(b.hash, b.n));
        m_wallet->LockCoin(b);
    }
    // Memory only: a wallet read from the same file has none.
    const std::unique_ptr<CWallet> reloaded = LoadAgain();
    ASSERT_TRUE(reloaded);
    LOCK(reloaded->m_wallet_lock);
    EXPECT_FALSE(reloaded->IsLockedCoin(b.hash, b.n));
}

} // namespace
} // namespace test
