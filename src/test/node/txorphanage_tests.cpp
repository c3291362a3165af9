// The orphan pool's rules: duplicates and the weight limit, lookups by either
// id, removal by peer and by block, the children of a transaction, the expiry
// sweep's timing and random eviction down to a limit.

#include <txorphanage.h>

#include <consensus/validation.h>
#include <primitives/block.h>
#include <serialize.h>
#include <uint256.h>
#include <util/time.h>
#include <version.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

/** A transaction spending prevouts into one output whose script is script_size
 *  bytes; with witness_size, the first input carries one witness item of that size. */
CTransactionRef MakeTx(const std::vector<COutPoint>& prevouts, size_t script_size = 1, size_t witness_size = 0,
                       size_t outputs = 1)
{
    CMutableTransaction tx;
    for (const COutPoint& prevout : prevouts) tx.vin.emplace_back(prevout);
    for (size_t i = 0; i < outputs; ++i) tx.vout.emplace_back(1000, CScript() << std::vector<unsigned char>(script_size, 0x51));
    if (witness_size > 0) tx.vin[0].scriptWitness.stack.push_back(std::vector<unsigned char>(witness_size, 1));
    return MakeTransactionRef(tx);
}

COutPoint Prevout(int n, uint32_t index = 0) { return COutPoint(uint256S(std::to_string(1000 + n)), index); }

/** 3 bytes a byte without witness plus the full size, counted from the encodings. */
int64_t Weight(const CTransaction& tx)
{
    return 3 * static_cast<int64_t>(SerializedSize(tx, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS)) +
           static_cast<int64_t>(SerializedSize(tx, PROTOCOL_VERSION));
}

/** A witness transaction of exactly weight units. */
CTransactionRef TxOfWeight(int64_t weight, int n)
{
    // A witness byte weighs one unit (but where its length prefix grows).
    int64_t witness = 1;
    for (int step = 0; step < 20 && witness > 0; ++step) {
        CTransactionRef tx = MakeTx({Prevout(n)}, 99'000, static_cast<size_t>(witness));
        const int64_t missing = weight - Weight(*tx);
        if (missing == 0) return tx;
        witness += missing;
    }
    ADD_FAILURE() << "no transaction of weight " << weight;
    return nullptr;
}

class TxOrphanageTest : public ::testing::Test
{
protected:
    void SetUp() override { SetMockTime(m_now); }
    void TearDown() override
    {
        LOCK(g_cs_orphans);
        SetMockTime(0);
    }
    int64_t m_now{1'700'000'000};
    TxOrphanage m_pool;
};

TEST_F(TxOrphanageTest, StoresOnceAndFindsByEitherId)
{
    LOCK(g_cs_orphans);
    const CTransactionRef tx = MakeTx({Prevout(1)}, 1, 10);
    ASSERT_NE(tx->GetHash(), tx->GetWitnessHash());
    EXPECT_TRUE(m_pool.AddTx(tx, 7));
    EXPECT_FALSE(m_pool.AddTx(tx, 8));
    EXPECT_EQ(m_pool.Size(), 1u);
    EXPECT_EQ(m_pool.GetTx(tx->GetHash()), std::make_pair(tx, NodeId{7}));
    EXPECT_EQ(m_pool.GetTx(tx->GetWitnessHash()), std::make_pair(CTransactionRef{}, NodeId{-1}));
    EXPECT_TRUE(m_pool.HaveTx(GenTxid::Txid(tx->GetHash())));
    EXPECT_TRUE(m_pool.HaveTx(GenTxid::Wtxid(tx->GetWitnessHash())));
    EXPECT_FALSE(m_pool.HaveTx(GenTxid::Wtxid(tx->GetHash())));
    EXPECT_FALSE(m_pool.HaveTx(GenTxid::Txid(tx->GetWitnessHash())));
    EXPECT_EQ(m_pool.EraseTx(tx->GetHash()), 1);
    EXPECT_EQ(m_pool.EraseTx(tx->GetHash()), 0);
    EXPECT_FALSE(m_pool.HaveTx(GenTxid::Wtxid(tx->GetWitnessHash())));
}

TEST_F(TxOrphanageTest, WeightLimitIsInclusive)
{
    LOCK(g_cs_orphans);
    const struct {
        int64_t weight;
        bool stored;
    } cases[] = {{399'999, true}, {400'000, true}, {400'001, false}, {400'004, false}};
    int n = 0;
    for (const auto& c : cases) {
        const CTransactionRef tx = TxOfWeight(c.weight, ++n);
        ASSERT_TRUE(tx);
        ASSERT_EQ(GetTransactionWeight(*tx), c.weight);
        EXPECT_EQ(m_pool.AddTx(tx, 1), c.stored) << c.weight;
        EXPECT_EQ(m_pool.HaveTx(GenTxid::Txid(tx->GetHash())), c.stored) << c.weight;
    }
}

TEST_F(TxOrphanageTest, ErasesByPeerInAnyOrder)
{
    LOCK(g_cs_orphans);
    std::vector<CTransactionRef> txs;
    for (int i = 0; i < 12; ++i) {
        txs.push_back(MakeTx({Prevout(i), Prevout(100)}));
        ASSERT_TRUE(m_pool.AddTx(txs.back(), i % 3));
    }
    // Removing the first, a middle and the last entry of the list all keep the
    // list consistent (a broken one ends the process).
    EXPECT_EQ(m_pool.EraseTx(txs[0]->GetHash()), 1);
    EXPECT_EQ(m_pool.EraseTx(txs[11]->GetHash()), 1);
    EXPECT_EQ(m_pool.EraseTx(txs[5]->GetHash()), 1);
    m_pool.EraseForPeer(1);
    EXPECT_EQ(m_pool.Size(), 5u);
    for (int i = 0; i < 12; ++i) {
        const bool kept = i != 0 && i != 11 && i != 5 && i % 3 != 1;
        EXPECT_EQ(m_pool.HaveTx(GenTxid::Txid(txs[i]->GetHash())), kept) << i;
    }
    m_pool.EraseForPeer(0);
    m_pool.EraseForPeer(2);
    EXPECT_EQ(m_pool.Size(), 0u);
    // The shared outpoint's set went with the last spender.
    std::set<uint256> work;
    m_pool.AddChildrenToWorkSet(*MakeTx({}), work);
    EXPECT_TRUE(work.empty());
}

TEST_F(TxOrphanageTest, BlockRemovesEveryOrphanSpendingWhatItSpends)
{
    LOCK(g_cs_orphans);
    const CTransactionRef a = MakeTx({Prevout(1), Prevout(2)});
    const CTransactionRef b = MakeTx({Prevout(2), Prevout(3)});
    const CTransactionRef c = MakeTx({Prevout(4)});
    for (const auto& tx : {a, b, c}) ASSERT_TRUE(m_pool.AddTx(tx, 1));
    CBlock block;
    // Prevout 2 is spent twice in the list of candidates; a and b go once each.
    block.vTransactions = {MakeTx({Prevout(2)}, 2), MakeTx({Prevout(1), Prevout(9)}, 3)};
    m_pool.EraseForBlock(block);
    EXPECT_EQ(m_pool.Size(), 1u);
    EXPECT_TRUE(m_pool.HaveTx(GenTxid::Txid(c->GetHash())));
}

TEST_F(TxOrphanageTest, ChildrenOfATransactionAreListedOnce)
{
    LOCK(g_cs_orphans);
    const CTransactionRef parent = MakeTx({Prevout(1)}, 1, 0, /*outputs=*/3);
    const CTransactionRef both = MakeTx({COutPoint(parent->GetHash(), 0), COutPoint(parent->GetHash(), 2)});
    const CTransactionRef one = MakeTx({COutPoint(parent->GetHash(), 1), Prevout(5)});
    const CTransactionRef unrelated = MakeTx({COutPoint(parent->GetHash(), 3)});
    const CTransactionRef stranger = MakeTx({Prevout(6)});
    for (const auto& tx : {both, one, unrelated, stranger}) ASSERT_TRUE(m_pool.AddTx(tx, 1));
    std::set<uint256> work{uint256S("01")};
    m_pool.AddChildrenToWorkSet(*parent, work);
    EXPECT_EQ(work, (std::set<uint256>{uint256S("01"), both->GetHash(), one->GetHash()}));
}

TEST_F(TxOrphanageTest, SweepRunsFiveMinutesAfterTheFirstExpiry)
{
    LOCK(g_cs_orphans);
    const int64_t t = m_now;
    const CTransactionRef early = MakeTx({Prevout(1)});
    const CTransactionRef late = MakeTx({Prevout(2)});
    SetMockTime(t - 1100);  // expires at t + 100
    ASSERT_TRUE(m_pool.AddTx(early, 1));
    SetMockTime(t - 200);   // expires at t + 1000
    ASSERT_TRUE(m_pool.AddTx(late, 1));

    const struct {
        int64_t at;
        bool early_kept, late_kept;
    } steps[] = {
        {t, true, true},          // nothing expired; next sweep at t + 400
        {t + 399, true, true},    // early expired at t + 100, but no sweep yet
        {t + 400, false, true},   // swept; next at min(t + 1300, t + 1000) + 300
        {t + 1299, false, true},  // late expired at t + 1000, no sweep yet
        {t + 1300, false, false},
    };
    for (const auto& s : steps) {
        SetMockTime(s.at);
        EXPECT_EQ(m_pool.LimitOrphans(100), 0u) << s.at - t;
        EXPECT_EQ(m_pool.HaveTx(GenTxid::Txid(early->GetHash())), s.early_kept) << s.at - t;
        EXPECT_EQ(m_pool.HaveTx(GenTxid::Txid(late->GetHash())), s.late_kept) << s.at - t;
    }
    // An empty pool's sweep waits the full lifetime: a new orphan is not swept early.
    ASSERT_TRUE(m_pool.AddTx(early, 1));
    SetMockTime(t + 1300 + ORPHAN_TX_LIFETIME);
    m_pool.LimitOrphans(100);
    EXPECT_FALSE(m_pool.HaveTx(GenTxid::Txid(early->GetHash())));
}

TEST_F(TxOrphanageTest, RandomEvictionCountsOnlyWhatItEvicts)
{
    LOCK(g_cs_orphans);
    const CTransactionRef old_tx = MakeTx({Prevout(99)});
    SetMockTime(m_now - ORPHAN_TX_LIFETIME);
    ASSERT_TRUE(m_pool.AddTx(old_tx, 1));
    SetMockTime(m_now);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(m_pool.AddTx(MakeTx({Prevout(i)}), 1));
    // The expired one is swept first and not counted.
    EXPECT_EQ(m_pool.LimitOrphans(4), 6u);
    EXPECT_EQ(m_pool.Size(), 4u);
    EXPECT_FALSE(m_pool.HaveTx(GenTxid::Txid(old_tx->GetHash())));
    EXPECT_EQ(m_pool.LimitOrphans(4), 0u);
    EXPECT_EQ(m_pool.LimitOrphans(0), 4u);
    EXPECT_EQ(m_pool.Size(), 0u);
}

} // namespace
