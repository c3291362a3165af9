// The wallet transaction in memory: depth against the wallet's last processed
// block of a real chain, maturity, times, equivalence, conflicts, the amount
// cache and the order of outpoints.

#include <key.h>
#include <test/interfaces/chain_fixture.h>
#include <test/lib/paths.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace wallet;

namespace test {
namespace {

// The wallet sits on the fixture's chain with a mock database and is told of blocks through
// ProcessTip. A test calls it after mining or disconnecting, since depths are counted from the
// last processed block and not from the chain's tip.
class WalletTxState : public ChainInterfaceTest
{
protected:
    // The chain-state fixture starts the signing context once per process; the key
    // manager suites of this binary start and stop their own, so this suite hands
    // it back when it ends.
    static void SetUpTestSuite() { InitValidationOnce(); }

    void SetUp() override
    {
        ChainInterfaceTest::SetUp();
        // The base class has to be set up first, because the wallet is given a bare pointer to its
        // chain.
        m_wallet = std::make_unique<CWallet>(m_chain.get(), "state", CreateMockWalletDatabase());
    }
    void TearDown() override
    {
        // The wallet refers to the chain, so it is destroyed before the base class tears down.
        m_wallet.reset();
        ChainInterfaceTest::TearDown();
    }

    /** The wallet has processed the chain up to the tip, as its chain interface shows it. */
    void ProcessTip()
    {
        // The height is an optional and is dereferenced here, so the chain must have a tip.
        const int height = *m_wallet->chain().getHeight();
        // The depth test already holds this lock when it calls in, so the mutex has to be
        // recursive.
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->SetLastBlockProcessed(height, m_wallet->chain().getBlockHash(height));
        ASSERT_EQ(m_wallet->GetLastBlockHash(), Tip()->GetBlockHash());
    }

    std::unique_ptr<CWallet> m_wallet;
};

// Each call builds the same transaction, so separate calls give the same txid. Input i spends
// index i of a txid made of 32 bytes of value i, and output i pays 1000 * i. The two inputs and
// outputs therefore differ, and swapping the inputs is a real change.
CMutableTransaction TwoInTwoOut()
{
    CMutableTransaction tx;
    tx.nVersion = 2;
    tx.nLockTime = 17;
    for (uint8_t i = 1; i <= 2; ++i) {
        CTxIn in(COutPoint(uint256(std::vector<unsigned char>(32, i)), i), CScript() << OP_1, 0xfffffffe);
        in.scriptWitness.stack.push_back({i, i});
        tx.vin.push_back(in);
        tx.vout.emplace_back(1000 * i, CScript() << OP_1 << i);
    }
    return tx;
}

TEST_F(WalletTxState, DepthAndMaturityFollowTheLastProcessedBlock)
{
    // A coinbase of the wallet, and a spend that a transaction of the same block
    // conflicts with.
    const CBlock block = BuildBlock({});
    ConnectOrFail(block);
    const int height = Tip()->nHeight;
    const uint256 hash = Tip()->GetBlockHash();
    LOCK(m_wallet->m_wallet_lock);
    CWalletTx coinbase(m_wallet.get(), block.vTransactions[0]);
    coinbase.m_confirm = {CWalletTx::CONFIRMED, height, hash, 0};
    CWalletTx conflicted(m_wallet.get(), MakeTransactionRef(TwoInTwoOut()));
    conflicted.m_confirm = {CWalletTx::CONFLICTED, height, hash, 0};
    CWalletTx unconfirmed(m_wallet.get(), MakeTransactionRef(TwoInTwoOut()));
    CWalletTx abandoned(m_wallet.get(), MakeTransactionRef(TwoInTwoOut()));
    // Confirmed first, so that setAbandoned has a height, hash and index to clear; the checks
    // after the loop look for all three being reset.
    abandoned.m_confirm = {CWalletTx::CONFIRMED, height, hash, 3};
    abandoned.setAbandoned();
    CWalletTx confirmed_spend(m_wallet.get(), MakeTransactionRef(TwoInTwoOut()));
    confirmed_spend.m_confirm = {CWalletTx::CONFIRMED, height, hash, 1};

    struct Row {
        int blocks_after; //!< blocks processed after the record's own
        int depth;
        int to_maturity;
    };
    // Depth counts the record's own block: with 4 blocks after it, it is 5. A coinbase matures at
    // depth 101, so 101 - 5 = 96 blocks remain. The rows at 99 and 100 blocks stand on both sides
    // of that limit, and the last one shows that the count stops at 0.
    const std::vector<Row> rows{{0, 1, 100}, {2, 3, 98}, {4, 5, 96}, {99, 100, 1}, {100, 101, 0}, {103, 104, 0}};
    for (const Row& row : rows) {
        // Mines just the difference from the row before, for example 99 - 4 = 95 blocks, so the
        // rows must be in ascending order.
        Mine(row.blocks_after - (Tip()->nHeight - height));
        ProcessTip();
        const std::string at = "blocks after: " + std::to_string(row.blocks_after);
        ASSERT_EQ(m_wallet->GetLastBlockHeight(), height + row.blocks_after) << at;
        EXPECT_EQ(coinbase.GetDepthInMainChain(), row.depth) << at;
        EXPECT_EQ(coinbase.GetBlocksToMaturity(), row.to_maturity) << at;
        EXPECT_EQ(coinbase.IsImmatureCoinBase(), row.to_maturity > 0) << at;
        // For a conflicted record the height is that of the conflicting block, and the depth is
        // the same count negated: -1 when that block is the last one processed, -104 in the last
        // row.
        EXPECT_EQ(conflicted.GetDepthInMainChain(), -row.depth) << at;
        EXPECT_EQ(confirmed_spend.GetDepthInMainChain(), row.depth) << at;
        // Maturity concerns coinbases; an ordinary spend has nothing to wait for, even at depth 1.
        EXPECT_EQ(confirmed_spend.GetBlocksToMaturity(), 0) << at;
        EXPECT_FALSE(confirmed_spend.IsImmatureCoinBase()) << at;
        EXPECT_EQ(unconfirmed.GetDepthInMainChain(), 0) << at;
        EXPECT_EQ(abandoned.GetDepthInMainChain(), 0) << at;
    }
    EXPECT_TRUE(abandoned.isAbandoned());
    EXPECT_TRUE(abandoned.m_confirm.hashBlock.IsNull());
    EXPECT_EQ(abandoned.m_confirm.block_height, 0);
    EXPECT_EQ(abandoned.m_confirm.nIndex, 0);

    // Back below the conflicting block: until the wallet is told, the conflicted
    // record reads depth 0 or more.
    while (Tip()->nHeight >= height) ASSERT_EQ(DisconnectTip(), DISCONNECT_OK);
    // The tip is now at height - 1, so the count is (height - 1) - height + 1 = 0 for both
    // records, although their m_confirm still names the disconnected block.
    ProcessTip();
    EXPECT_EQ(conflicted.GetDepthInMainChain(), 0);
    EXPECT_EQ(coinbase.GetDepthInMainChain(), 0);
}

TEST_F(WalletTxState, StatusTimesAndCache)
{
    CWalletTx wtx(m_wallet.get(), MakeTransactionRef(TwoInTwoOut()));
    EXPECT_TRUE(wtx.isUnconfirmed());
    EXPECT_FALSE(wtx.IsCoinBase());
    EXPECT_FALSE(wtx.InMempool());
    EXPECT_EQ(wtx.order_pos, -1);
    EXPECT_FALSE(wtx.m_order_entry.has_value());
    EXPECT_TRUE(wtx.m_cache_empty);
    EXPECT_FALSE(wtx.m_change_cached);
    for (const auto& slot : wtx.m_amount_cache) EXPECT_TRUE(slot.m_cached.none());

    struct Times {
        uint32_t received;
        uint32_t smart;
        int64_t shown;
    };
    // A nonzero smart time wins even when it is earlier than the time received (500 against 1000).
    // Zero means unset and falls back to the time received.
    for (const Times& t : std::vector<Times>{{1000, 0, 1000}, {1000, 2000, 2000}, {1000, 500, 500}, {0, 0, 0}}) {
        wtx.time_received = t.received;
        wtx.smart_time = t.smart;
        EXPECT_EQ(wtx.GetTxTime(), t.shown) << t.received << "/" << t.smart;
    }

    for (const auto status : {CWalletTx::CONFIRMED, CWalletTx::CONFLICTED, CWalletTx::ABANDONED, CWalletTx::UNCONFIRMED}) {
        // Just the status changes while the hash stays null, so the four predicates must depend on
        // the status alone.
        wtx.m_confirm.status = status;
        EXPECT_EQ(wtx.isUnconfirmed(), status == CWalletTx::UNCONFIRMED);
        EXPECT_EQ(wtx.isConfirmed(), status == CWalletTx::CONFIRMED);
        EXPECT_EQ(wtx.isConflicted(), status == CWalletTx::CONFLICTED);
        EXPECT_EQ(wtx.isAbandoned(), status == CWalletTx::ABANDONED);
    }

    // Mark-dirty invalidates, and keeps the stored values.
    wtx.m_amount_cache[CWalletTx::CREDIT].Set(2, 5000);
    // A second amount type and another index are filled, so that a MarkDirty that cleared one slot
    // would fail.
    wtx.m_amount_cache[CWalletTx::AVAILABLE_CREDIT].Set(7, 9);
    wtx.m_cache_empty = false;
    wtx.m_change_cached = true;
    wtx.m_change_amount = 44;
    EXPECT_TRUE(wtx.m_amount_cache[CWalletTx::CREDIT].m_cached.test(2));
    wtx.MarkDirty();
    for (const auto& slot : wtx.m_amount_cache) EXPECT_TRUE(slot.m_cached.none());
    EXPECT_TRUE(wtx.m_cache_empty);
    EXPECT_FALSE(wtx.m_change_cached);
    // The old amounts outlive MarkDirty, so a reader has to test the m_cached bit or
    // m_change_cached before it uses a value.
    EXPECT_EQ(wtx.m_amount_cache[CWalletTx::CREDIT].m_value[2], 5000);
    EXPECT_EQ(wtx.m_change_amount, 44);

    const CTransactionRef other = MakeTransactionRef(CMutableTransaction());
    wtx.SetTx(other);
    // This compares the pointers, so SetTx must hold the very object it was given and not an equal
    // copy.
    EXPECT_EQ(wtx.tx, other);
}

TEST_F(WalletTxState, EquivalentOnlyUnderChangedSignatureScripts)
{
    const CWalletTx base(m_wallet.get(), MakeTransactionRef(TwoInTwoOut()));
    struct Case {
        std::string name;
        std::function<void(CMutableTransaction&)> change;
        bool equivalent;
    };
    // Each row makes one change. Signature scripts and witnesses may differ, but what is spent,
    // what is paid, the sequences and the lock time must match. Order counts too: swapping the two
    // inputs keeps the same set of outpoints and still breaks equivalence.
    const std::vector<Case> cases{
        {"unchanged", [](CMutableTransaction&) {}, true},
        {"signature script", [](CMutableTransaction& tx) { tx.vin[1].scriptSig = CScript() << OP_2 << OP_3; }, true},
        {"all signature scripts emptied", [](CMutableTransaction& tx) { for (auto& in : tx.vin) in.scriptSig.clear(); }, true},
        {"witness", [](CMutableTransaction& tx) { tx.vin[0].scriptWitness.stack.push_back({9}); }, true},
        {"output value", [](CMutableTransaction& tx) { tx.vout[0].nValue += 1; }, false},
        {"output script", [](CMutableTransaction& tx) { tx.vout[1].scriptPubKey = CScript() << OP_0; }, false},
        {"extra output", [](CMutableTransaction& tx) { tx.vout.emplace_back(1, CScript()); }, false},
        {"sequence", [](CMutableTransaction& tx) { tx.vin[0].nSequence = 0xffffffff; }, false},
        {"lock time", [](CMutableTransaction& tx) { tx.nLockTime = 18; }, false},
        {"outpoint index", [](CMutableTransaction& tx) { tx.vin[1].prevout.n = 5; }, false},
        {"outpoint txid", [](CMutableTransaction& tx) { tx.vin[0].prevout.hash = uint256::ONE; }, false},
        {"input order", [](CMutableTransaction& tx) { std::swap(tx.vin[0], tx.vin[1]); }, false},
    };
    for (const Case& c : cases) {
        CMutableTransaction changed = TwoInTwoOut();
        c.change(changed);
        const CWalletTx other(m_wallet.get(), MakeTransactionRef(changed));
        EXPECT_EQ(base.IsEquivalentTo(other), c.equivalent) << c.name;
        // Asked from both sides, since the relation has to be symmetric.
        EXPECT_EQ(other.IsEquivalentTo(base), c.equivalent) << c.name;
    }
}

TEST_F(WalletTxState, ConflictsComeFromTheSpendIndex)
{
    const auto spend = [](std::vector<COutPoint> prevouts, CAmount value) {
        CMutableTransaction tx;
        for (const auto& p : prevouts) tx.vin.emplace_back(p);
        tx.vout.emplace_back(value, CScript() << OP_1);
        return MakeTransactionRef(tx);
    };
    const COutPoint o1(uint256(std::vector<unsigned char>(32, 0xa1)), 0);
    const COutPoint o2(uint256(std::vector<unsigned char>(32, 0xa2)), 1);
    const COutPoint o3(uint256(std::vector<unsigned char>(32, 0xa3)), 2);
    LOCK(m_wallet->m_wallet_lock);
    // Fills mapWallet and the spend index by hand, with one index entry per input. An outpoint can
    // therefore lead to several txids: o1 leads to both a and b. The returned pointers are used
    // after later calls, so mapWallet must keep its elements in place.
    const auto add = [&](const CTransactionRef& tx) {
        auto& wtx = m_wallet->mapWallet.emplace(tx->GetHash(), CWalletTx(m_wallet.get(), tx)).first->second;
        for (const auto& in : tx->vin) m_wallet->m_tx_spends.emplace(in.prevout, tx->GetHash());
        return &wtx;
    };
    const CWalletTx* a = add(spend({o1}, 10));
    const CWalletTx* b = add(spend({o1, o2}, 20));
    const CWalletTx* c = add(spend({o3}, 30));

    EXPECT_EQ(a->GetConflicts(), std::set<uint256>{b->GetHash()});
    EXPECT_EQ(b->GetConflicts(), std::set<uint256>{a->GetHash()});
    EXPECT_TRUE(c->GetConflicts().empty());
    // The wallet's version includes the txid asked about, whereas the record's version above
    // leaves itself out. With no rival spend the set is empty and does not hold the txid alone, as
    // c shows; an unknown txid gives an empty set as well.
    EXPECT_EQ(m_wallet->GetConflicts(a->GetHash()), (std::set<uint256>{a->GetHash(), b->GetHash()}));
    EXPECT_TRUE(m_wallet->GetConflicts(c->GetHash()).empty());
    EXPECT_TRUE(m_wallet->GetConflicts(uint256::ONE).empty());
    // A record on its own has no wallet to ask.
    const CWalletTx alone(spend({o1}, 10));
    // This transaction has the same input and output as a, and so the same txid, yet without a
    // wallet no conflict is found.
    EXPECT_TRUE(alone.GetConflicts().empty());
}

TEST_F(WalletTxState, OutpointsOrderByStoredBytes)
{
    // x's first stored byte is lower, but its displayed hash (stored bytes reversed) is higher.
    std::vector<unsigned char> x_bytes(32, 0), y_bytes(32, 0);
    x_bytes[31] = 0x01;
    y_bytes[0] = 0x01;
    const uint256 x(x_bytes), y(y_bytes);
    // Makes sure that the two orders really disagree; otherwise sorting by displayed hash would
    // pass as well.
    ASSERT_GT(x.GetHex(), y.GetHex());
    // Within one txid the index decides, compared as unsigned: 0xffffffff comes after 1, where a
    // signed comparison would put it first as -1.
    const std::vector<COutPoint> expected{{x, 0}, {x, 1}, {x, 0xffffffff}, {y, 0}, {y, 7}};

    LOCK(m_wallet->m_wallet_lock);
    // Inserted from last to first, so that containers which merely kept the order of insertion
    // would fail.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
        m_wallet->m_locked_coins.insert(*it);
        m_wallet->m_tx_spends.emplace(*it, uint256::ONE);
    }
    EXPECT_EQ(std::vector<COutPoint>(m_wallet->m_locked_coins.begin(), m_wallet->m_locked_coins.end()), expected);
    std::vector<COutPoint> spends;
    for (const auto& [outpoint, txid] : m_wallet->m_tx_spends) spends.push_back(outpoint);
    EXPECT_EQ(spends, expected);
}

} // namespace
} // namespace test
