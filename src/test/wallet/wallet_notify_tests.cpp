// The -walletnotify command: its placeholders for mempool and block changes, a
// wallet name that reaches the script as one literal word, thousands of changes
// of one rescan that all run, in order, never two at once, and no command before
// the commit of the record it names.

#include <test/wallet/chain_wallet_setup.h>

#include <test/lib/scoped_arg.h>
#include <util/run_command.h>
#include <wallet/sqlite.h>
#include <wallet/walletdb/txn.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace test {
namespace {

using namespace wallet;

class WalletNotify : public ChainWalletTest
{
protected:
    void SetUp() override
    {
        ChainWalletTest::SetUp();
        m_dir = m_wallet_dir.path() / "notify";
        std::filesystem::create_directories(m_dir);
        // Read by the command's own shell (one process fewer per change). It
        // holds an exclusive lock while it writes; finding it taken means
        // another run overlaps this one.
        std::ofstream(m_dir / "notify.sh") << "exec 9>>lock\n"
                                              "if ! flock -n 9; then echo overlap >> overlaps; flock 9; fi\n"
                                              "line=\n"
                                              "for a in \"$@\"; do line=\"$line[$a]\"; done\n"
                                              "printf '%s\\n' \"$line\" >> out\n";
        m_arg.emplace("-walletnotify", "cd " + ShellEscape(m_dir.string()) + " && set -- %s %b %h %w && . ./notify.sh");
    }
    /** The lines written so far. */
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_dir / "out");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    /** The lines once there are n of them (bounded wait: the commands run on
     *  their own worker). */
    std::vector<std::string> WaitForLines(size_t n) const
    {
        // The wait ends two minutes after the last new line, not at a fixed
        // time: a loaded machine runs the commands slowly but still runs them.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        std::vector<std::string> lines = Lines();
        while (lines.size() < n && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const size_t before = lines.size();
            lines = Lines();
            if (lines.size() > before) deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        }
        // None beyond: give a stray extra command a moment to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return Lines();
    }
    static std::string Line(const uint256& txid, const std::string& block, const std::string& height,
                            const std::string& name)
    {
        return "[" + txid.GetHex() + "][" + block + "][" + height + "][" + name + "]";
    }

    std::filesystem::path m_dir;
    std::optional<ScopedArg> m_arg;
};

TEST_F(WalletNotify, PlaceholdersForMempoolAndBlock)
{
    const std::vector<Spendable> coins = Fund(2);
    const std::shared_ptr<CWallet> wallet = MakeWallet();
    Attach(wallet);
    const CTransactionRef tx = MakeTransactionRef(Pay(coins[0], Mine(), coins[0].txout.nValue / 2));
    Submit(tx);
    Sync();
    const CBlockIndex* block = ConnectOrFail(BuildBlock({CMutableTransaction(*tx)}));
    Sync();
    EXPECT_EQ(WaitForLines(2), (std::vector<std::string>{
                                   Line(tx->GetHash(), "unconfirmed", "-1", "w"),
                                   Line(tx->GetHash(), block->GetBlockHash().GetHex(), std::to_string(block->nHeight), "w"),
                               }));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "overlaps"));
}

TEST_F(WalletNotify, WalletNameIsOneLiteralWord)
{
    const std::vector<Spendable> coins = Fund(2);
    const std::string name = "a'b; touch x";
    const std::shared_ptr<CWallet> wallet = MakeWallet(name);
    Attach(wallet);
    const CTransactionRef tx = MakeTransactionRef(Pay(coins[0], Mine(), coins[0].txout.nValue / 2));
    Submit(tx);
    Sync();
    EXPECT_EQ(WaitForLines(1), (std::vector<std::string>{Line(tx->GetHash(), "unconfirmed", "-1", name)}));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "x"));
    EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST_F(WalletNotify, ThousandsOfRescanChangesRunInOrderOneAtATime)
{
    constexpr int BLOCKS = 20;
    constexpr int PER_BLOCK = 100;
    const std::vector<Spendable> coins = Fund(BLOCKS * PER_BLOCK);
    std::vector<std::string> expected;
    for (int b = 0; b < BLOCKS; ++b) {
        std::vector<CMutableTransaction> txs;
        for (int i = 0; i < PER_BLOCK; ++i) {
            const Spendable& coin = coins[b * PER_BLOCK + i];
            txs.push_back(Pay(coin, Mine(), coin.txout.nValue / 2));
        }
        const CBlockIndex* block = ConnectOrFail(BuildBlock(txs));
        for (const CMutableTransaction& tx : txs) {
            expected.push_back(Line(tx.GetHash(), block->GetBlockHash().GetHex(), std::to_string(block->nHeight), "w"));
        }
    }
    // Thousands of records: without waiting for the disk at each.
    const ScopedArg unsafe("-unsafesqlitesync", "1");
    const std::shared_ptr<CWallet> wallet = MakeWallet();
    Attach(wallet);
    EXPECT_EQ(WaitForLines(expected.size()), expected);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "overlaps"));
}

// Notifications queued before a wallet attaches (here held in the queue while
// blocks and payments arrive) describe what its rescan already took in: none
// reaches it. Each transaction is told once per change of its state, and the
// wallet's tip, from which depths count, is never set back to an older block.
TEST_F(WalletNotify, NoticesQueuedBeforeTheAttachAreNotToldAgain)
{
    const std::vector<Spendable> coins = Fund(3);
    Sync();
    // The queue is held until the wallet has attached (and let go however the
    // test ends, before the fixture waits for the queue).
    struct Hold {
        std::promise<void> promise;
        bool done{false};
        void Release()
        {
            if (!done) promise.set_value();
            done = true;
        }
        ~Hold() { Release(); }
    } hold;
    CallFunctionInValidationInterfaceQueue([released = hold.promise.get_future().share()] { released.wait(); });

    // What the wallet's tip is after each queued notification.
    struct Seen {
        std::mutex mutex;
        std::shared_ptr<CWallet> wallet;
        std::vector<int> heights;
    };
    const auto seen = std::make_shared<Seen>();
    const auto probe = [seen] {
        CallFunctionInValidationInterfaceQueue([seen] {
            std::lock_guard<std::mutex> lock(seen->mutex);
            if (seen->wallet) seen->heights.push_back(WITH_LOCK(seen->wallet->m_wallet_lock, return seen->wallet->GetLastBlockHeight()));
        });
    };
    const CMutableTransaction a = Pay(coins[0], Mine(), coins[0].txout.nValue / 2);
    const CBlockIndex* block_a = ConnectOrFail(BuildBlock({a}));
    probe();
    const CTransactionRef b = MakeTransactionRef(Pay(coins[1], Mine(), coins[1].txout.nValue / 2));
    Submit(b);
    probe();
    const CBlockIndex* block_b = ConnectOrFail(BuildBlock({CMutableTransaction(*b)}));
    probe();
    const CTransactionRef c = MakeTransactionRef(Pay(coins[2], Mine(), coins[2].txout.nValue / 2));
    Submit(c);
    probe();
    const std::string height_a = std::to_string(block_a->nHeight);
    const std::string hash_a = block_a->GetBlockHash().GetHex();
    const int tip = block_b->nHeight;

    const std::shared_ptr<CWallet> wallet = MakeWallet();
    {
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->wallet = wallet;
    }
    Attach(wallet);
    // As a load goes on: the mempool is read.
    wallet->postInitProcess();
    EXPECT_EQ(WITH_LOCK(wallet->m_wallet_lock, return wallet->GetLastBlockHeight()), tip);
    hold.Release();
    Sync();
    {
        std::lock_guard<std::mutex> lock(seen->mutex);
        EXPECT_EQ(seen->heights, std::vector<int>(4, tip));
        seen->wallet.reset();
    }
    const CBlockIndex* block_c = ConnectOrFail(BuildBlock({CMutableTransaction(*c)}));
    Sync();
    EXPECT_EQ(WaitForLines(4), (std::vector<std::string>{
                                   Line(a.GetHash(), hash_a, height_a, "w"),
                                   Line(b->GetHash(), block_b->GetBlockHash().GetHex(), std::to_string(tip), "w"),
                                   Line(c->GetHash(), "unconfirmed", "-1", "w"),
                                   Line(c->GetHash(), block_c->GetBlockHash().GetHex(), std::to_string(block_c->nHeight), "w"),
                               }));
    LOCK(wallet->m_wallet_lock);
    EXPECT_EQ(wallet->GetLastBlockHeight(), block_c->nHeight);
}

// A command is handed to its runner only once the operation that stored its
// record has committed: while the operation's transaction is open nothing runs,
// and a commit that fails runs nothing at all. The wallet here hears of the
// block and the payment from the test, inside a transaction the test holds.
TEST_F(WalletNotify, CommandsWaitForTheCommitOfTheirRecords)
{
    const std::vector<Spendable> coins = Fund(2);
    const std::shared_ptr<CWallet> wallet = MakeWallet();
    const CMutableTransaction pay = Pay(coins[0], Mine(), coins[0].txout.nValue / 2);
    const CBlock block = BuildBlock({pay});
    const CBlockIndex* connected = ConnectOrFail(block);
    const CMutableTransaction spend = SpendMine(CTransaction(pay), 0, m_elsewhere);
    const CMutableTransaction late = Pay(coins[1], Mine(), coins[1].txout.nValue / 2);
    const CBlock late_block = BuildBlock({late});
    const CBlockIndex* late_connected = ConnectOrFail(late_block);
    const std::string height = std::to_string(connected->nHeight);
    const std::string hash = connected->GetBlockHash().GetHex();

    const struct {
        const char* what;
        std::function<void()> act;
        bool commit_fails;
        std::string line; // "" when no command may run
    } cases[]{
        {"a block", [&] { wallet->blockConnected(block, connected->nHeight); }, false,
         Line(pay.GetHash(), hash, height, "w")},
        // Refused by the node (above the fee limit) and erased: nothing went out.
        {"a refused payment",
         [&] {
             const bool broadcast = wallet->GetBroadcastTransactions();
             wallet->SetBroadcastTransactions(true);
             wallet->m_default_max_tx_fee = 1;
             EXPECT_EQ(wallet->CommitTransaction(MakeTransactionRef(spend), {}, {}), CommitResult::REFUSED);
             wallet->SetBroadcastTransactions(broadcast);
             wallet->m_default_max_tx_fee = DEFAULT_TRANSACTION_MAXFEE;
         },
         false, ""},
        {"a payment", [&] { wallet->CommitTransaction(MakeTransactionRef(spend), {}, {}); }, false,
         Line(spend.GetHash(), "unconfirmed", "-1", "w")},
        {"a block whose commit fails", [&] { wallet->blockConnected(late_block, late_connected->nHeight); }, true, ""},
    };
    sqlite3* db = dynamic_cast<SQLiteDatabase&>(wallet->GetDatabase()).m_db;
    std::vector<std::string> expected;
    const auto pending = [&] {
        LOCK(wallet->m_wallet_lock);
        return wallet->PendingNotifyCommands();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case's command is done once the runner has let go of it too.
        while (pending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        {
            LOCK(wallet->m_wallet_lock);
            WalletTxn txn(wallet->GetDatabase());
            c.act();
            EXPECT_EQ(wallet->PendingNotifyCommands(), 0u);
            EXPECT_EQ(Lines(), expected);
            if (c.commit_fails) sqlite3_commit_hook(db, [](void*) { return 1; }, nullptr);
            EXPECT_EQ(txn.Commit(), !c.commit_fails);
            sqlite3_commit_hook(db, nullptr, nullptr);
            // Dropped at once: the records are not in the file.
            if (c.commit_fails) { EXPECT_EQ(wallet->PendingNotifyCommands(), 0u); }
        }
        if (!c.line.empty()) expected.push_back(c.line);
        EXPECT_EQ(WaitForLines(expected.size()), expected);
    }
}

} // namespace
} // namespace test
