// Conflicts, abandonment, replacement and deletion of wallet transactions, on
// real blocks and a real mempool: which records change, how far the change
// spreads to descendants, and what stays spent.

#include <test/wallet/chain_wallet_setup.h>

#include <gtest/gtest.h>

namespace test {
namespace {

using namespace wallet;

// Each test starts with coins the wallet does not own and a fresh attached wallet. A wallet
// transaction then comes about in one of three ways: mined through Confirmed, submitted to the
// node, or put straight into the wallet through Committed. Which way is used decides whether it
// can be abandoned or conflicted.
class WalletConflicts : public ChainWalletTest
{
protected:
    void SetUp() override
    {
        ChainWalletTest::SetUp();
        m_coins = Fund(10);
        m_wallet = MakeWallet();
        Attach(m_wallet);
    }
    /** A confirmed payment to the wallet. */
    CTransactionRef Confirmed(size_t coin)
    {
        const CTransactionRef tx = MakeTransactionRef(Pay(m_coins[coin], Mine(), m_coins[coin].txout.nValue / 2));
        ConnectOrFail(BuildBlock({CMutableTransaction(*tx)}));
        // Callers look up the wallet's record right after this returns, so the wallet has to have
        // caught up with the block first.
        Sync();
        return tx;
    }
    /** Recorded as the commit path does: unconfirmed, not given to the node. */
    CTransactionRef Committed(const CMutableTransaction& mtx)
    {
        const CTransactionRef tx = MakeTransactionRef(mtx);
        // EXPECT and not ASSERT, because gtest's fatal assertions only work in functions that
        // return void.
        EXPECT_TRUE(m_wallet->AddToWallet(tx, {}));
        return tx;
    }
    // The record is dereferenced unchecked, so txid must be in the wallet. The result is negative
    // for a conflicted transaction.
    int Depth(const uint256& txid)
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->GetWalletTx(txid)->GetDepthInMainChain();
    }
    bool IsSpent(const COutPoint& out)
    {
        LOCK(m_wallet->m_wallet_lock);
        return m_wallet->IsSpent(out.hash, out.n);
    }

    std::vector<Spendable> m_coins;
    std::shared_ptr<CWallet> m_wallet;
};

// Only the parent shares an input with the mined transaction. The child spends the parent's
// output, so it can become conflicted only by the change spreading to descendants.
TEST_F(WalletConflicts, ConfirmedDoubleSpendConflictsTheTransactionAndItsDescendants)
{
    const CTransactionRef parent = MakeTransactionRef(Pay(m_coins[0], Mine(), m_coins[0].txout.nValue / 2));
    const CTransactionRef child = MakeTransactionRef(SpendMine(*parent, 0, Mine()));
    Submit(parent);
    Submit(child);
    const CTransactionRef other = MakeTransactionRef(Pay(m_coins[0], m_elsewhere, m_coins[0].txout.nValue / 3));
    const CBlockIndex* block = ConnectOrFail(BuildBlock({CMutableTransaction(*other)}));
    Sync();

    // The message names the direct conflict only, with the shared outpoint.
    EXPECT_TRUE(m_log.Has("[w] Transaction " + other->GetHash().ToString() + " (in block " +
                          block->GetBlockHash().ToString() + ") conflicts with wallet transaction " +
                          parent->GetHash().ToString() + " (both spend " + m_coins[0].outpoint.hash.ToString() +
                          ":0)\n"));
    for (const CTransactionRef& tx : {parent, child}) {
        const CWalletTx::Confirmation confirm = Record(*m_wallet, tx->GetHash());
        EXPECT_EQ(confirm.status, CWalletTx::CONFLICTED);
        EXPECT_EQ(confirm.block_height, block->nHeight);
        EXPECT_EQ(confirm.hashBlock, block->GetBlockHash());
        // The conflicting block is the tip, hence one block deep, and the depth is counted
        // negative.
        EXPECT_EQ(Depth(tx->GetHash()), -1);
    }
    // The block's own transaction does not concern the wallet.
    EXPECT_FALSE(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetWalletTx(other->GetHash())));

    // An earlier conflict stays when a new one comes at the tip.
    Mine(2);
    Sync();
    // With the first conflict at height h the tip is now h + 2. The old conflict is worth -(h + 2
    // - h + 1) = -3, the new one only -1. The more deeply buried block must win, so neither the
    // recorded height nor the depth moves to the tip.
    m_wallet->MarkConflicted(Tip()->GetBlockHash(), Tip()->nHeight, parent->GetHash());
    EXPECT_EQ(Record(*m_wallet, parent->GetHash()).block_height, block->nHeight);
    EXPECT_EQ(Depth(parent->GetHash()), -3);
}

TEST_F(WalletConflicts, ConflictAboveTheLastProcessedBlockChangesNothing)
{
    const CTransactionRef tx = Committed(Pay(m_coins[0], Mine(), m_coins[0].txout.nValue / 2));
    const int processed = WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetLastBlockHeight());
    // One block beyond what the wallet has processed: the call must leave the record as it was.
    m_wallet->MarkConflicted(uint256::ONE, processed + 1, tx->GetHash());
    EXPECT_EQ(Record(*m_wallet, tx->GetHash()).status, CWalletTx::UNCONFIRMED);
    // The same transaction at exactly the processed height is marked, which shows that the height
    // alone stopped the first call.
    m_wallet->MarkConflicted(Tip()->GetBlockHash(), processed, tx->GetHash());
    EXPECT_EQ(Record(*m_wallet, tx->GetHash()).status, CWalletTx::CONFLICTED);
}

TEST_F(WalletConflicts, AbandonOnlyWhatIsNeitherConfirmedNorInTheMempool)
{
    const CTransactionRef funding = Confirmed(0);
    const CTransactionRef pooled = MakeTransactionRef(Pay(m_coins[1], Mine(), m_coins[1].txout.nValue / 2));
    Submit(pooled);
    Sync();
    // Refused for different reasons: the first is in a block, the second is in the mempool. A
    // refusal must also leave the record untouched.
    for (const CTransactionRef& tx : {funding, pooled}) {
        EXPECT_FALSE(m_wallet->TransactionCanBeAbandoned(tx->GetHash()));
        EXPECT_EQ(m_wallet->AbandonTransaction(tx->GetHash()), AbandonResult::NOT_ELIGIBLE);
        EXPECT_FALSE(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetWalletTx(tx->GetHash())->isAbandoned()));
    }

    const COutPoint funds(funding->GetHash(), 0);
    const CTransactionRef parent = Committed(SpendMine(*funding, 0, Mine()));
    const CTransactionRef child = Committed(SpendMine(*parent, 0, Mine()));
    // An unconfirmed spend that the node has never seen already makes the coin count as spent.
    EXPECT_TRUE(IsSpent(funds));
    EXPECT_TRUE(m_wallet->TransactionCanBeAbandoned(parent->GetHash()));
    // Drops the notifications gathered so far, so that the next call returns only those caused by
    // abandoning.
    TakeChanges(*m_wallet);
    ASSERT_EQ(m_wallet->AbandonTransaction(parent->GetHash()), AbandonResult::ABANDONED);
    // Vector equality checks order as well as content: the parent first, then its child, one
    // notification each.
    EXPECT_EQ(TakeChanges(*m_wallet),
              (std::vector<std::pair<uint256, ChangeType>>{{parent->GetHash(), CT_UPDATED}, {child->GetHash(), CT_UPDATED}}));
    EXPECT_EQ(Record(*m_wallet, parent->GetHash()).status, CWalletTx::ABANDONED);
    EXPECT_EQ(Record(*m_wallet, child->GetHash()).status, CWalletTx::ABANDONED);
    // Its only spender is abandoned, so the coin is available again.
    EXPECT_FALSE(IsSpent(funds));
    // An abandoned transaction is no longer eligible, yet abandoning it again reports success.
    // Only the absence of notifications tells the repeated call from the first.
    EXPECT_FALSE(m_wallet->TransactionCanBeAbandoned(parent->GetHash()));

    // Once more: nothing to do.
    EXPECT_EQ(m_wallet->AbandonTransaction(parent->GetHash()), AbandonResult::ABANDONED);
    EXPECT_TRUE(TakeChanges(*m_wallet).empty());
}

TEST_F(WalletConflicts, MarkReplacedStoresTheSuccessorAndAsksTheMempool)
{
    const CTransactionRef pooled = MakeTransactionRef(Pay(m_coins[0], Mine(), m_coins[0].txout.nValue / 2));
    Submit(pooled);
    Sync();
    // A stale flag: the node's answer wins.
    WITH_LOCK(m_wallet->m_wallet_lock, m_wallet->mapWallet.at(pooled->GetHash()).m_in_mempool = false);
    const uint256 successor = uint256S("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    TakeChanges(*m_wallet);
    ASSERT_TRUE(m_wallet->MarkReplaced(pooled->GetHash(), successor));
    EXPECT_EQ(TakeChanges(*m_wallet), (std::vector<std::pair<uint256, ChangeType>>{{pooled->GetHash(), CT_UPDATED}}));
    LOCK(m_wallet->m_wallet_lock);
    // A reference to the live record, so the checks after the second call see whatever that call
    // might have changed.
    const CWalletTx& wtx = *m_wallet->GetWalletTx(pooled->GetHash());
    EXPECT_EQ(wtx.mapValue.at("replaced_by_txid"), "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    EXPECT_TRUE(wtx.InMempool());
    // Replaced once for good.
    EXPECT_FALSE(m_wallet->MarkReplaced(pooled->GetHash(), uint256::ONE));
    // The refused call must not overwrite the first successor.
    EXPECT_EQ(wtx.mapValue.at("replaced_by_txid"), "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
}

TEST_F(WalletConflicts, GetConflictsListsEverySpenderOfASharedInput)
{
    const CTransactionRef funding = Confirmed(0);
    const CTransactionRef one = Committed(SpendMine(*funding, 0, Mine()));
    // A sole spender has no conflicts; the result is empty and does not hold the transaction
    // itself.
    EXPECT_TRUE(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetConflicts(one->GetHash())).empty());
    const CTransactionRef two = Committed(SpendMine(*funding, 0, Mine(), 200000));
    // Once the input is shared, the set does include the transaction asked about.
    EXPECT_EQ(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetConflicts(one->GetHash())),
              (std::set<uint256>{one->GetHash(), two->GetHash()}));
    EXPECT_TRUE(WITH_LOCK(m_wallet->m_wallet_lock, return m_wallet->GetConflicts(uint256::ONE)).empty());
}

// Two wallet transactions spend the same coin and one is deleted. Freeing the inputs of the
// deleted one without looking for other spenders would offer the coin again while the other still
// spends it.
TEST_F(WalletConflicts, ZapKeepsACoinSpentThatAnotherTransactionSpends)
{
    const CTransactionRef funding = Confirmed(0);
    const COutPoint funds(funding->GetHash(), 0);
    const CTransactionRef zapped = Committed(SpendMine(*funding, 0, Mine()));
    const CTransactionRef kept = Committed(SpendMine(*funding, 0, Mine(), 200000));
    const BalanceSummary before = m_wallet->GetBalance();
    // Makes the later check for size 0 meaningful: the record was really stored before the zap.
    ASSERT_GT(StoredSize(*m_wallet, zapped->GetHash()), 0u);
    TakeChanges(*m_wallet);

    // Held to the end, since the checks read the wallet's maps directly.
    LOCK(m_wallet->m_wallet_lock);
    std::vector<uint256> in{zapped->GetHash()};
    std::vector<uint256> out;
    ASSERT_EQ(m_wallet->ZapSelectTx(in, out), DBLoadResult::LOADED);
    EXPECT_EQ(out, std::vector<uint256>{zapped->GetHash()});
    EXPECT_EQ(TakeChanges(*m_wallet), (std::vector<std::pair<uint256, ChangeType>>{{zapped->GetHash(), CT_DELETED}}));
    EXPECT_FALSE(m_wallet->GetWalletTx(zapped->GetHash()));
    EXPECT_EQ(StoredSize(*m_wallet, zapped->GetHash()), 0u);
    EXPECT_TRUE(m_wallet->IsSpent(funds.hash, funds.n));
    EXPECT_EQ(m_wallet->GetBalance().m_mine_trusted, before.m_mine_trusted);
    // Both spends were entered under this outpoint; only the entry of the remaining one may be
    // left.
    EXPECT_EQ(m_wallet->m_tx_spends.count(funds), 1u);
    // Funding and the kept spend remain in both containers. A larger ordered index would mean that
    // the deleted transaction still had an entry there.
    EXPECT_EQ(m_wallet->m_ordered_txs.size(), m_wallet->mapWallet.size());
}

TEST_F(WalletConflicts, ZapOfAnUnknownTransactionOnlyMarksDirty)
{
    const CTransactionRef funding = Confirmed(0);
    LOCK(m_wallet->m_wallet_lock);
    const CWalletTx& wtx = *m_wallet->GetWalletTx(funding->GetHash());
    EXPECT_GT(wtx.GetCredit(ISMINE_ALL), 0);
    // Computing the credit has filled the cache. Without this the final check on the cache would
    // pass even if the zap did nothing.
    ASSERT_FALSE(wtx.m_cache_empty);
    TakeChanges(*m_wallet);
    std::vector<uint256> in{uint256::ONE};
    std::vector<uint256> out;
    // An unknown id is not an error: the load result is still good and the list of deleted ids
    // stays empty.
    EXPECT_EQ(m_wallet->ZapSelectTx(in, out), DBLoadResult::LOADED);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(TakeChanges(*m_wallet).empty());
    // Cached amounts are dropped even though nothing was deleted, so the next query computes them
    // again.
    EXPECT_TRUE(wtx.m_cache_empty);
    EXPECT_EQ(m_wallet->mapWallet.size(), 1u);
}

} // namespace
} // namespace test
