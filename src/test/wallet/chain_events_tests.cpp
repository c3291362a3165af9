// A wallet following the node's mempool and blocks through the chain interface:
// what it records, what it logs and whom it tells, step by step.

#include <test/wallet/chain_wallet_setup.h>

#include <util/time.h>
#include <wallet/walletdb/txn.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace test {
namespace {

using namespace wallet;

/** Set on the thread standing in for the scheduler's. */
thread_local bool t_flusher = false;

class ChainEvents : public ChainWalletTest
{
protected:
    void SetUp() override
    {
        ChainWalletTest::SetUp();
        m_coins = Fund(20);
        m_wallet = MakeWallet();
        Attach(m_wallet);
        TakeChanges(*m_wallet);
    }
    std::string AddLine(const uint256& txid, const std::string& words) const
    {
        return "[w] AddToWallet " + txid.ToString() + "  " + words + "\n";
    }

    std::vector<Spendable> m_coins;
    std::shared_ptr<CWallet> m_wallet;
};

TEST_F(ChainEvents, MempoolThenBlockMakesOneRecordNewThenUpdated)
{
    const CTransactionRef tx = MakeTransactionRef(Pay(m_coins[0], Mine(), m_coins[0].txout.nValue / 2));
    const uint256 txid = tx->GetHash();
    Submit(tx);
    Sync();
    EXPECT_EQ(m_log.Count(AddLine(txid, "new")), 1u);
    EXPECT_EQ(TakeChanges(*m_wallet), (std::vector<std::pair<uint256, ChangeType>>{{txid, CT_NEW}}));
    {
        LOCK(m_wallet->m_wallet_lock);
        ASSERT_TRUE(m_wallet->GetWalletTx(txid));
        EXPECT_TRUE(m_wallet->GetWalletTx(txid)->InMempool());
        EXPECT_TRUE(m_wallet->GetWalletTx(txid)->isUnconfirmed());
    }

    const CBlockIndex* block = ConnectOrFail(BuildBlock({CMutableTransaction(*tx)}));
    Sync();
    EXPECT_EQ(m_log.Count(AddLine(txid, "update")), 1u);
    EXPECT_EQ(TakeChanges(*m_wallet), (std::vector<std::pair<uint256, ChangeType>>{{txid, CT_UPDATED}}));
    const CWalletTx::Confirmation confirm = Record(*m_wallet, txid);
    EXPECT_EQ(confirm.status, CWalletTx::CONFIRMED);
    EXPECT_EQ(confirm.block_height, block->nHeight);
    EXPECT_EQ(confirm.hashBlock, block->GetBlockHash());
    EXPECT_EQ(confirm.nIndex, 1);
    LOCK(m_wallet->m_wallet_lock);
    EXPECT_EQ(m_wallet->mapWallet.size(), 1u);
    EXPECT_FALSE(m_wallet->GetWalletTx(txid)->InMempool());
    EXPECT_EQ(m_wallet->GetLastBlockHash(), block->GetBlockHash());
}

// At shutdown the node's peer manager goes before the queued events are delivered:
// a block among them is still recorded, and the wallet's offer of a record kept
// outside the mempool is refused by the node instead of ending the process.
TEST_F(ChainEvents, ABlockDeliveredAfterThePeerManagerWentIsRecordedAndNothingIsSubmitted)
{
    m_wallet->SetBroadcastTransactions(true);
    SetMockTime(Tip()->GetBlockTime() + 1000); // out of initial download: ready to broadcast
    m_wallet->postInitProcess(); // started: its blocks offer what waits
    const CTransactionRef tx = MakeTransactionRef(Pay(m_coins[0], Mine(), m_coins[0].txout.nValue / 2));
    ASSERT_TRUE(m_wallet->AddToWallet(tx, CWalletTx::Confirmation{})); // never submitted
    Sync();
    m_node.peerman.reset();
    const CBlockIndex* block = ConnectOrFail(BuildBlock({}));
    Sync();
    EXPECT_FALSE(m_mempool->exists(tx->GetHash()));
    EXPECT_EQ(m_log.Count("[w] Submitting wtx " + tx->GetHash().ToString()), 1u);
    LOCK(m_wallet->m_wallet_lock);
    EXPECT_EQ(m_wallet->GetLastBlockHash(), block->GetBlockHash());
    ASSERT_TRUE(m_wallet->GetWalletTx(tx->GetHash()));
    EXPECT_FALSE(m_wallet->GetWalletTx(tx->GetHash())->InMempool());
}

TEST_F(ChainEvents, SameConfirmationAgainOnlyNotifies)
{
    const CTransactionRef tx = MakeTransactionRef(Pay(m_coins[0], Mine(), m_coins[0].txout.nValue / 2));
    const uint256 txid = tx->GetHash();
    Submit(tx);
    Sync();
    TakeChanges(*m_wallet);
    const size_t stored = StoredSize(*m_wallet, txid);
    ASSERT_GT(stored, 0u);
    LOCK(m_wallet->m_wallet_lock);
    const CWalletTx& wtx = *m_wallet->GetWalletTx(txid);
    EXPECT_GT(wtx.GetCredit(ISMINE_ALL), 0);
    ASSERT_FALSE(wtx.m_cache_empty);
    m_wallet->SyncTransaction(tx, CWalletTx::Confirmation{});
    EXPECT_EQ(m_log.Count(AddLine(txid, "")), 1u);
    EXPECT_TRUE(wtx.m_cache_empty);
    EXPECT_EQ(TakeChanges(*m_wallet), (std::vector<std::pair<uint256, ChangeType>>{{txid, CT_UPDATED}}));
    EXPECT_EQ(StoredSize(*m_wallet, txid), stored);
}

TEST_F(ChainEvents, WitnessCopyReplacesAWitnessLessOneNeverTheOtherWay)
{
    const CMutableTransaction full = Pay(m_coins[0], Mine(), m_coins[0].txout.nValue / 2);
    CMutableTransaction bare = full;
    bare.vin[0].scriptWitness.SetNull();
    const uint256 txid = full.GetHash();
    ASSERT_EQ(CTransaction(bare).GetHash(), txid);

    ASSERT_TRUE(m_wallet->AddToWallet(MakeTransactionRef(bare), {}));
    const size_t bare_size = StoredSize(*m_wallet, txid);
    ASSERT_TRUE(m_wallet->AddToWallet(MakeTransactionRef(full), {}));
    EXPECT_EQ(m_log.Count(AddLine(txid, "update")), 1u);
    EXPECT_GT(StoredSize(*m_wallet, txid), bare_size);
    ASSERT_TRUE(m_wallet->AddToWallet(MakeTransactionRef(bare), {}));
    EXPECT_EQ(m_log.Count(AddLine(txid, "")), 1u);
    EXPECT_GT(StoredSize(*m_wallet, txid), bare_size);
    LOCK(m_wallet->m_wallet_lock);
    EXPECT_TRUE(m_wallet->GetWalletTx(txid)->tx->HasWitness());
}

TEST_F(ChainEvents, ForeignTransactionIsNotAddedAndAKnownOneOnlyUpdatedOnRequest)
{
    const CTransactionRef foreign = MakeTransactionRef(Pay(m_coins[0], m_elsewhere, m_coins[0].txout.nValue / 2));
    Submit(foreign);
    ConnectOrFail(BuildBlock({CMutableTransaction(*foreign)}));
    Sync();
    EXPECT_FALSE(m_log.Has(foreign->GetHash().ToString()));
    EXPECT_TRUE(TakeChanges(*m_wallet).empty());

    const CTransactionRef known = MakeTransactionRef(Pay(m_coins[1], m_elsewhere, m_coins[1].txout.nValue / 2));
    ASSERT_TRUE(m_wallet->AddToWallet(known, {}));
    const CWalletTx::Confirmation in_tip{CWalletTx::CONFIRMED, Tip()->nHeight, Tip()->GetBlockHash(), 1};
    LOCK(m_wallet->m_wallet_lock);
    EXPECT_FALSE(m_wallet->AddToWalletIfInvolvingMe(known, in_tip, false));
    EXPECT_TRUE(m_wallet->GetWalletTx(known->GetHash())->isUnconfirmed());
    EXPECT_TRUE(m_wallet->AddToWalletIfInvolvingMe(known, in_tip, true));
    EXPECT_TRUE(m_wallet->GetWalletTx(known->GetHash())->isConfirmed());
}

TEST_F(ChainEvents, OnlyAConflictRemovalPassesTheAddPath)
{
    const CTransactionRef tx = MakeTransactionRef(Pay(m_coins[0], Mine(), m_coins[0].txout.nValue / 2));
    const uint256 txid = tx->GetHash();
    Submit(tx);
    Sync();
    const std::pair<MemPoolRemovalReason, bool> rows[] = {
        {MemPoolRemovalReason::EXPIRY, false}, {MemPoolRemovalReason::SIZELIMIT, false},
        {MemPoolRemovalReason::REORG, false},  {MemPoolRemovalReason::BLOCK, false},
        {MemPoolRemovalReason::REPLACED, false}, {MemPoolRemovalReason::CONFLICT, true},
    };
    for (const auto& [reason, passes] : rows) {
        SCOPED_TRACE(static_cast<int>(reason));
        WITH_LOCK(m_wallet->m_wallet_lock, m_wallet->mapWallet.at(txid).m_in_mempool = true);
        TakeChanges(*m_wallet);
        const size_t lines = m_log.Count(AddLine(txid, ""));
        m_wallet->transactionRemovedFromMempool(tx, reason, 0);
        // A conflict's removal leaves the flag to its block's notice, which follows.
        EXPECT_EQ(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetWalletTx(txid)->InMempool()),
                  reason == MemPoolRemovalReason::CONFLICT);
        EXPECT_EQ(TakeChanges(*m_wallet).size(), passes ? 1u : 0u);
        EXPECT_EQ(m_log.Count(AddLine(txid, "")), lines + (passes ? 1 : 0));
        EXPECT_TRUE(Record(*m_wallet, txid).status == CWalletTx::UNCONFIRMED);
    }
}

TEST_F(ChainEvents, DisconnectMakesTheBlocksTransactionsUnconfirmed)
{
    const CTransactionRef paid = MakeTransactionRef(Pay(m_coins[0], Mine(), m_coins[0].txout.nValue / 2));
    // Abandoned before it was mined: the block brings it back, and so does its
    // disconnection, to unconfirmed.
    const CTransactionRef abandoned = MakeTransactionRef(Pay(m_coins[1], Mine(), m_coins[1].txout.nValue / 2));
    ASSERT_TRUE(m_wallet->AddToWallet(abandoned, {}));
    ASSERT_EQ(m_wallet->AbandonTransaction(abandoned->GetHash()), AbandonResult::ABANDONED);
    const CBlockIndex* block = ConnectOrFail(BuildBlock({CMutableTransaction(*paid), CMutableTransaction(*abandoned)}));
    const int height = block->nHeight;
    Sync();
    EXPECT_EQ(Record(*m_wallet, abandoned->GetHash()).status, CWalletTx::CONFIRMED);
    ASSERT_EQ(DisconnectTip(), DISCONNECT_OK);
    Sync();
    LOCK(m_wallet->m_wallet_lock);
    EXPECT_EQ(m_wallet->GetLastBlockHeight(), height - 1);
    EXPECT_EQ(m_wallet->GetLastBlockHash(), At(height - 1)->GetBlockHash());
    for (const CTransactionRef& tx : {paid, abandoned}) {
        const CWalletTx* wtx = m_wallet->GetWalletTx(tx->GetHash());
        ASSERT_TRUE(wtx);
        EXPECT_TRUE(wtx->isUnconfirmed());
        EXPECT_EQ(wtx->GetDepthInMainChain(), 0);
    }
}

TEST_F(ChainEvents, SpendMarksTheSpentDestinationUsedWhenAvoidingReuse)
{
    m_wallet->SetWalletFlag(WALLET_FLAG_AVOID_REUSE);
    const CTransactionRef funding = MakeTransactionRef(Pay(m_coins[0], Mine(), m_coins[0].txout.nValue / 2));
    ConnectOrFail(BuildBlock({CMutableTransaction(*funding)}));
    Sync();
    const CTxDestination dest = WitnessV0KeyHash(m_keys.Key().GetPubKey());
    EXPECT_FALSE(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->IsAddressUsed(dest)));
    const CTransactionRef spend = MakeTransactionRef(SpendMine(*funding, 0, m_elsewhere));
    Submit(spend);
    Sync();
    LOCK(m_wallet->m_wallet_lock);
    EXPECT_TRUE(m_wallet->IsAddressUsed(dest));
    EXPECT_TRUE(m_wallet->IsSpentKey(funding->GetHash(), 0));
}

TEST_F(ChainEvents, BlockUntilSyncedWaitsForTheQueuedBlocks)
{
    const CTransactionRef tx = MakeTransactionRef(Pay(m_coins[0], Mine(), m_coins[0].txout.nValue / 2));
    ConnectOrFail(BuildBlock({CMutableTransaction(*tx)}));
    ConnectOrFail(BuildBlock({}));
    m_wallet->BlockUntilSyncedToCurrentChain();
    EXPECT_EQ(Record(*m_wallet, tx->GetHash()).status, CWalletTx::CONFIRMED);
    LOCK(m_wallet->m_wallet_lock);
    EXPECT_EQ(m_wallet->GetLastBlockHash(), Tip()->GetBlockHash());
}

// A notice of the chain that meets the wallet lock held is handed to the holder
// and taken in before every caller waiting for the lock gets it, those that
// asked before it and the holder taking it straight back included: callers back
// to back cannot keep the notification queue, and with it the node's following
// of the chain, waiting. A mempool notice and a block's, each with none to three
// callers asking after it and one asking before it in the odd rounds; the
// waiting and handed counts show who waits.
TEST_F(ChainEvents, ANoticeWaitingForTheWalletLockGoesBeforeTheCallersWaiting)
{
    for (const bool block_notice : {false, true}) {
        for (int later = 0; later < 4; ++later) {
            Sync();
            const Spendable& coin = m_coins[static_cast<size_t>(later) + (block_notice ? 4 : 0)];
            const CTransactionRef tx = MakeTransactionRef(Pay(coin, Mine(), coin.txout.nValue / 2));
            const CBlock block = block_notice ? BuildBlock({CMutableTransaction(*tx)}) : CBlock();
            const uint256 block_hash = block.GetHash();
            const int earlier = later % 2;
            // Whether the notice was in when each caller got the lock: the later
            // callers', the holder's, then the earlier callers'.
            std::vector<int> saw(static_cast<size_t>(later + 1 + earlier), -1);
            const auto seen = [&] {
                AssertLockHeld(m_wallet->m_wallet_lock);
                return block_notice ? m_wallet->GetLastBlockHash() == block_hash : m_wallet->GetWalletTx(tx->GetHash()) != nullptr;
            };
            std::thread connecting;
            std::vector<std::thread> callers;
            // A caller into slot, waiting once the wallet lock has that many waiters.
            const auto caller = [&](size_t slot, int waiters) {
                callers.emplace_back([&, slot] {
                    LOCK(m_wallet->m_wallet_lock);
                    saw[slot] = seen();
                });
                while (m_wallet->m_wallet_lock.Waiting() != waiters) std::this_thread::yield();
            };
            {
                WAIT_LOCK(m_wallet->m_wallet_lock, lock);
                for (int i = 0; i < earlier; ++i) caller(static_cast<size_t>(later + 1 + i), i + 1);
                if (block_notice) {
                    connecting = std::thread([&] { ConnectOrFail(block); });
                } else {
                    Submit(tx);
                }
                while (m_wallet->m_wallet_lock.Handed() == 0) std::this_thread::yield();
                for (int i = 0; i < later; ++i) caller(static_cast<size_t>(i), earlier + 1 + i);
                lock.unlock();
                lock.lock();
                saw[static_cast<size_t>(later)] = seen();
            }
            for (std::thread& t : callers) t.join();
            if (connecting.joinable()) connecting.join();
            EXPECT_EQ(saw, std::vector<int>(saw.size(), 1)) << "block notice " << block_notice << ", later " << later;
        }
    }
    Sync();
}

TEST_F(ChainEvents, FlushStoresTheLocatorAndTipUpdatesTheTime)
{
    SetMockTime(Now() + 500);
    ConnectOrFail(BuildBlock({}));
    Chainstate().ForceFlushStateToDisk();
    Sync();
    EXPECT_EQ(m_wallet->m_best_block_time, Now() + 500);
    CBlockLocator stored;
    ASSERT_TRUE(WalletBatch(m_wallet->GetDatabase()).ReadBestBlock(stored));
    EXPECT_EQ(stored.vHave.front(), Tip()->GetBlockHash());
    SetMockTime(Now());
}

// What each block costs the wallet's file, counted by SQLite itself: a block that
// concerns the wallet is one commit holding its records and the best block it
// was; a block that does not is no commit and leaves every row as it was.
TEST_F(ChainEvents, EachBlockIsOneCommitWithItsBestBlockAndOneThatChangesNothingWritesNothing)
{
    std::atomic<int> commits{0};
    const auto count_commits = [&] {
        auto& db = dynamic_cast<SQLiteDatabase&>(m_wallet->GetDatabase());
        sqlite3_commit_hook(db.m_db, [](void* n) { ++*static_cast<std::atomic<int>*>(n); return 0; }, &commits);
    };
    // Read with the sqlite3 tool while the wallet's connection is closed.
    const auto rows = [&](const std::string& sql) {
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->GetDatabase().Close();
        int status = -1;
        const std::string out = RunCommand("sqlite3 '" + m_wallet->GetDatabase().Filename() + "' \"" + sql + "\" 2>&1", &status);
        m_wallet->GetDatabase().Open();
        EXPECT_EQ(status, 0) << out;
        count_commits();
        return out;
    };
    const std::string all_rows = "SELECT hex(key) || ' ' || hex(value) FROM main ORDER BY key;";
    const std::string tx_count = "SELECT count(*) FROM main WHERE substr(key, 1, 3) = x'027478';";
    // The first hash of the stored locator: after its version (4 bytes) and count (1).
    const std::string best = "SELECT substr(hex(value), 11, 64) FROM main WHERE hex(key) = '12' || hex('bestblock_nomerkle');";
    const auto hex = [](const uint256& hash) {
        std::string text = HexStr(hash);
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text + "\n";
    };
    count_commits();

    std::vector<CMutableTransaction> paying;
    for (int i = 0; i < 3; ++i) paying.push_back(Pay(m_coins[i], Mine(), m_coins[i].txout.nValue / 2));
    struct Case {
        const char* what;
        bool connect;
        std::vector<CMutableTransaction> txs;
        int commits;
        int tx_records;
    };
    const std::vector<Case> cases{
        {"a block paying the wallet three times", true, paying, 1, 3},
        {"a block of others' transactions", true, {Pay(m_coins[5], m_elsewhere, COIN)}, 0, 3},
        {"an empty block", true, {}, 0, 3},
        {"the empty block disconnected", false, {}, 0, 3},
        {"the others' block disconnected", false, {}, 0, 3},
        {"the paying block disconnected", false, {}, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = rows(all_rows);
        commits = 0;
        if (c.connect) {
            ConnectOrFail(BuildBlock(c.txs));
        } else {
            ASSERT_EQ(DisconnectTip(), DISCONNECT_OK);
        }
        Sync();
        EXPECT_EQ(commits.load(), c.commits);
        EXPECT_EQ(rows(tx_count), std::to_string(c.tx_records) + "\n");
        if (c.commits == 0) {
            EXPECT_EQ(rows(all_rows), before);
        } else {
            EXPECT_EQ(rows(best), hex(Tip()->GetBlockHash()));
        }
    }
    // Unconfirmed again after the last disconnection.
    for (const CMutableTransaction& tx : paying) EXPECT_TRUE(Record(*m_wallet, tx.GetHash()).hashBlock.IsNull());
}

// The node's flush reaches the wallet on the scheduler's thread while an
// operation holds the wallet lock with its transaction open: the flush waits for
// it and is a write of its own, and both end up in the file.
TEST_F(ChainEvents, AFlushDuringAnOperationWaitsForItAndCommitsOnItsOwn)
{
    constexpr int MAX_NAMES = 2000;
    int names = 0;
    auto& db = dynamic_cast<SQLiteDatabase&>(m_wallet->GetDatabase());
    struct Seen {
        sqlite3* db;
        std::atomic<int> writes{0};
        std::atomic<int> inside_a_transaction{0};
    } seen;
    seen.db = db.m_db;
    sqlite3_update_hook(
        db.m_db,
        [](void* arg, int, const char*, const char*, sqlite3_int64) {
            auto& s = *static_cast<Seen*>(arg);
            if (!t_flusher) return;
            ++s.writes;
            if (sqlite3_get_autocommit(s.db) == 0) ++s.inside_a_transaction;
        },
        &seen);

    const CBlockLocator tip = m_wallet->chain().getTipLocator();
    std::thread flusher;
    {
        LOCK(m_wallet->m_wallet_lock);
        WalletTxn txn(db);
        flusher = std::thread([&] {
            t_flusher = true;
            m_wallet->chainStateFlushed(tip);
        });
        // Writing on until the flush wrote, if it can while the operation runs; a
        // bounded number of writes otherwise.
        WalletBatch batch(db);
        for (; names < MAX_NAMES && seen.writes == 0; ++names) {
            EXPECT_TRUE(batch.WriteName("name" + std::to_string(names), "label"));
        }
        EXPECT_TRUE(txn.Commit());
    }
    flusher.join();
    sqlite3_update_hook(db.m_db, nullptr, nullptr);
    EXPECT_EQ(seen.writes.load(), 2); // the best block and its empty older form
    EXPECT_EQ(seen.inside_a_transaction.load(), 0);

    // Read back with the sqlite3 tool while the wallet's connection is closed.
    LOCK(m_wallet->m_wallet_lock);
    db.Close();
    int status = -1;
    const std::string out = RunCommand(
        "sqlite3 '" + db.Filename() + "' \"SELECT count(*) FROM main WHERE substr(key, 1, 5) = x'046e616d65'; "
        "SELECT lower(substr(hex(value), 11, 64)) FROM main WHERE hex(key) = '12' || hex('bestblock_nomerkle');\" 2>&1",
        &status);
    db.Open();
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out, std::to_string(names) + "\n" + HexStr(Tip()->GetBlockHash()) + "\n");
}

} // namespace
} // namespace test
