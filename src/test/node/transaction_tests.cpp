// The node's own transaction broadcast: the error mapping, the ordinary path with
// its fee cap, unbroadcast set and wait, the Dandelion stem phase with its embargo
// and its fallback when there is no destination; and the coin lookup over the
// mempool.
#include <node/coin.h>
#include <node/context.h>
#include <node/transaction.h>

#include <addrman.h>
#include <net.h>
#include <net_processing.h>
#include <protocol.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation.h>
#include <validationinterface.h>

#include <test/lib_node/recording_peerman.h>
#include <test/node/mempool_setup.h>
#include <test/node/pool_accept_setup.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

constexpr CAmount FEE = 20'000;

/** The connection manager's embargo table, with the hand-off to the local
 *  Dandelion destination recorded (or refused, as without peers). */
class FakeConnman final : public CConnman
{
public:
    FakeConnman() : CConnman(0, 0, Addrman()) {}

    static CAddrMan& Addrman()
    {
        static CAddrMan addrman;
        return addrman;
    }

    bool insertDandelionEmbargo(const uint256& txid, const microseconds& time) override
    {
        embargoes.emplace_back(txid, time);
        return CConnman::insertDandelionEmbargo(txid, time);
    }
    bool removeDandelionEmbargo(const uint256& txid) override
    {
        const bool removed = CConnman::removeDandelionEmbargo(txid);
        if (removed) lifted.push_back(txid);
        return removed;
    }
    bool localDandelionDestinationPushInventory(const CInv& inv) override
    {
        if (!has_destination) return CConnman::localDandelionDestinationPushInventory(inv);
        pushed.push_back(inv);
        return true;
    }

    bool has_destination{true};
    std::vector<std::pair<uint256, microseconds>> embargoes;
    std::vector<uint256> lifted;
    std::vector<CInv> pushed;
};

/** A node context over the fixture's chain state and pools, with fake peers. */
class BroadcastTest : public PoolAcceptTest
{
protected:
    void SetUp() override
    {
        PoolAcceptTest::SetUp();
        // Borrowed from the fixture, which destroys them: released in TearDown.
        m_node.chainman.reset(m_chainman.get());
        m_node.mempool.reset(m_mempool.get());
        m_node.stempool.reset(m_stempool.get());
        m_node.connman = std::make_unique<FakeConnman>();
        m_node.peerman = std::make_unique<test::RecordingPeerman>();
    }
    void TearDown() override
    {
        (void)m_node.chainman.release();
        (void)m_node.mempool.release();
        (void)m_node.stempool.release();
        PoolAcceptTest::TearDown();
    }

    FakeConnman& Connman() { return static_cast<FakeConnman&>(*m_node.connman); }
    test::RecordingPeerman& Peerman() { return static_cast<test::RecordingPeerman&>(*m_node.peerman); }

    TransactionError Broadcast(const CTransactionRef& tx, std::string& err, CAmount max_fee = 0, bool relay = true,
                               bool wait = false)
    {
        const TransactionError result = node::BroadcastTransaction(m_node, tx, err, max_fee, relay, wait);
        CheckPools();
        return result;
    }

    node::NodeContext m_node;
};

TEST(HandleATMPError, MapsTheStateToAnErrorAndItsText)
{
    struct Case {
        const char* name;
        std::function<void(TxValidationState&)> make;
        TransactionError expected;
        std::string text;
    };
    const std::vector<Case> cases{
        {"valid", [](TxValidationState&) {}, TransactionError::MEMPOOL_FAILURE, "Valid"},
        {"missing inputs",
         [](TxValidationState& s) { s.Invalid(TxValidationResult::TX_MISSING_INPUTS, "bad-txns-inputs-missingorspent"); },
         TransactionError::INPUTS_MISSING_OR_SPENT, "bad-txns-inputs-missingorspent"},
        {"policy with debug text",
         [](TxValidationState& s) { s.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "min relay fee not met", "1 < 2"); },
         TransactionError::REJECTED_BY_MEMPOOL, "min relay fee not met, 1 < 2"},
        {"consensus", [](TxValidationState& s) { s.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-vout-empty"); },
         TransactionError::REJECTED_BY_MEMPOOL, "bad-txns-vout-empty"},
        {"error mode", [](TxValidationState& s) { s.Error("disk"); }, TransactionError::MEMPOOL_FAILURE, "disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TxValidationState state;
        c.make(state);
        std::string text = "stale";
        EXPECT_EQ(node::HandleATMPError(state, text), c.expected);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(BroadcastTest, OrdinaryRelayFeeCapAndRefusals)
{
    std::string err;

    // Accepted and relayed; a mempool entry joins the unbroadcast set.
    const CTransactionRef tx = MakeTransactionRef(PayFee({NextCoin()}, FEE));
    EXPECT_EQ(Broadcast(tx, err, /*max_fee=*/FEE), TransactionError::NONE);
    EXPECT_TRUE(m_mempool->exists(tx->GetHash()));
    EXPECT_TRUE(WITH_LOCK(m_mempool->cs_pool, return m_mempool->IsUnbroadcastTx(tx->GetHash())));
    ASSERT_EQ(Peerman().relayed.size(), 1u);
    EXPECT_EQ(Peerman().relayed[0], std::make_pair(tx->GetHash(), tx->GetWitnessHash()));

    // Again: nothing accepted, announced once more.
    EXPECT_EQ(Broadcast(tx, err, /*max_fee=*/1), TransactionError::NONE);
    EXPECT_EQ(Peerman().relayed.size(), 2u);

    // One zelnit over the cap: nothing is added anywhere.
    const CTransactionRef dear = MakeTransactionRef(PayFee({NextCoin()}, FEE));
    EXPECT_EQ(Broadcast(dear, err, /*max_fee=*/FEE - 1), TransactionError::FEE_ABOVE_MAXIMUM);
    EXPECT_FALSE(m_mempool->exists(dear->GetHash()));
    // No cap at 0.
    EXPECT_EQ(Broadcast(dear, err, /*max_fee=*/0), TransactionError::NONE);

    // Without relay: in the mempool, not announced, not in the unbroadcast set.
    const CTransactionRef quiet = MakeTransactionRef(PayFee({NextCoin()}, FEE));
    EXPECT_EQ(Broadcast(quiet, err, 0, /*relay=*/false), TransactionError::NONE);
    EXPECT_TRUE(m_mempool->exists(quiet->GetHash()));
    EXPECT_FALSE(WITH_LOCK(m_mempool->cs_pool, return m_mempool->IsUnbroadcastTx(quiet->GetHash())));
    EXPECT_EQ(Peerman().relayed.size(), 3u);

    // Refusals: missing inputs, and any other rule (from the test acceptance too).
    const CTransaction never_sent(PayFee({NextCoin()}, FEE));
    const CTransactionRef orphan = MakeTransactionRef(PayFee({OutputOf(never_sent, 0, SpendKind::P2WPKH)}, FEE));
    EXPECT_EQ(Broadcast(orphan, err), TransactionError::INPUTS_MISSING_OR_SPENT);
    EXPECT_EQ(err, "bad-txns-inputs-missingorspent");
    const CTransactionRef cheap = MakeTransactionRef(PayFee({NextCoin()}, 0));
    EXPECT_EQ(Broadcast(cheap, err, /*max_fee=*/FEE), TransactionError::REJECTED_BY_MEMPOOL);
    EXPECT_EQ(err.rfind("min relay fee not met, 0 < ", 0), 0u) << err;
    EXPECT_EQ(Peerman().relayed.size(), 3u);

    // Confirmed: nothing else is looked at, even a fee over the cap.
    ConnectOrFail(BuildBlock({CMutableTransaction(*dear)}));
    err.clear();
    EXPECT_EQ(Broadcast(dear, err, /*max_fee=*/1), TransactionError::ALREADY_IN_BLOCK_CHAIN);
    EXPECT_EQ(err, "");
    EXPECT_EQ(Peerman().relayed.size(), 3u);
}

/** Records additions to the mempool, slowly, to show whether a caller waited. */
class SlowListener final : public CValidationInterface
{
public:
    void TransactionAddedToMempool(const CTransactionRef& tx, uint64_t) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last = tx->GetHash();
    }
    uint256 Last()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }

private:
    std::mutex m_mutex;
    uint256 m_last;
};

TEST_F(BroadcastTest, WaitReturnsAfterTheAdditionWasDelivered)
{
    SlowListener listener;
    RegisterValidationInterface(&listener);
    std::string err;
    const CTransactionRef tx = MakeTransactionRef(PayFee({NextCoin()}, FEE));
    EXPECT_EQ(Broadcast(tx, err, 0, /*relay=*/true, /*wait=*/true), TransactionError::NONE);
    EXPECT_EQ(listener.Last(), tx->GetHash());
    UnregisterValidationInterface(&listener);
    SyncWithValidationInterfaceQueue();
}

TEST_F(BroadcastTest, DandelionStemPhaseEmbargoesAndHandsToTheDestination)
{
    const ScopedArgs dandelion(std::vector<std::pair<std::string, std::string>>{{"-dandelion", "1"}});
    const microseconds now = GetTime<std::chrono::milliseconds>();
    std::string err;
    // The random part of the embargo has a mean of 20 s; without the fixed 10 s
    // a few of these would come out shorter.
    std::set<uint256> sent;
    for (int i = 0; i < 12; ++i) {
        const CTransactionRef tx = MakeTransactionRef(PayFee({NextCoin()}, FEE));
        ASSERT_EQ(Broadcast(tx, err), TransactionError::NONE) << err;
        sent.insert(tx->GetHash());
        ASSERT_EQ(Connman().embargoes.size(), static_cast<size_t>(i + 1));
        EXPECT_EQ(Connman().embargoes.back().first, tx->GetHash());
        EXPECT_GE(Connman().embargoes.back().second - now, seconds{10});
        ASSERT_EQ(Connman().pushed.size(), static_cast<size_t>(i + 1));
        EXPECT_EQ(Connman().pushed.back(), CInv(MSG_DANDELION_TX, tx->GetHash()));
        EXPECT_FALSE(WITH_LOCK(m_mempool->cs_pool, return m_mempool->IsUnbroadcastTx(tx->GetHash())));
    }
    EXPECT_EQ(PoolTxids(*m_stempool), sent);
    EXPECT_EQ(m_mempool->size(), 0u);
    EXPECT_TRUE(Peerman().relayed.empty());
    EXPECT_TRUE(Connman().lifted.empty());
}

TEST_F(BroadcastTest, DandelionWithoutADestinationFallsBackToTheMempool)
{
    const ScopedArgs dandelion(std::vector<std::pair<std::string, std::string>>{{"-dandelion", "1"}});
    Connman().has_destination = false;
    std::string err;
    const CTransactionRef tx = MakeTransactionRef(PayFee({NextCoin()}, FEE));
    EXPECT_EQ(Broadcast(tx, err), TransactionError::NONE) << err;
    EXPECT_EQ(Connman().lifted, std::vector<uint256>{tx->GetHash()});
    EXPECT_TRUE(Connman().pushed.empty());
    EXPECT_TRUE(m_mempool->exists(tx->GetHash()));
    EXPECT_TRUE(m_stempool->exists(tx->GetHash())); // its stem copy is left alone
    EXPECT_FALSE(WITH_LOCK(m_mempool->cs_pool, return m_mempool->IsUnbroadcastTx(tx->GetHash())));
    EXPECT_EQ(Peerman().relayed, (std::vector<std::pair<uint256, uint256>>{{tx->GetHash(), tx->GetWitnessHash()}}));

    // Broadcast again: the fallback finds it in the mempool already, which holds
    // it, so it is sent (announced once more), not refused.
    err.clear();
    EXPECT_EQ(Broadcast(tx, err), TransactionError::NONE) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(Peerman().relayed.size(), 2u);
}

// Between the stem pool's acceptance and the fallback's the node's state may
// change: here the mempool takes another spend of the same coin meanwhile (from
// the notification queue, which the broadcast waits for between the two), and
// then refuses the payment. Whatever is answered refused is held by no pool, so
// that nothing relays what its sender was told was not sent.
TEST_F(BroadcastTest, DandelionFallbackRefusalLeavesItInNoPool)
{
    const ScopedArgs dandelion(std::vector<std::pair<std::string, std::string>>{{"-dandelion", "1"}});
    Connman().has_destination = false;
    const Spendable coin = NextCoin();
    const CTransactionRef first = MakeTransactionRef(PayFee({coin}, 2 * FEE));
    // A spend of the same coin paying less: no replacement of the one above.
    const CTransactionRef rival = MakeTransactionRef(PayFee({coin}, FEE));
    std::atomic<bool> first_accepted{false};
    CallFunctionInValidationInterfaceQueue([&] {
        // Once the stem pool holds the payment (bounded: a failure shows below).
        for (int i = 0; i < 30000 && !m_stempool->exists(rival->GetHash()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
        LOCK(cs_main);
        first_accepted = AcceptToMemoryPool(Chainstate(), *m_mempool, first, /*bypass_limits=*/false).m_outcome ==
                         MempoolAcceptResult::ResultType::ACCEPTED;
    });
    std::string err;
    EXPECT_EQ(Broadcast(rival, err, /*max_fee=*/0, /*relay=*/true, /*wait=*/true), TransactionError::REJECTED_BY_MEMPOOL);
    EXPECT_TRUE(first_accepted);
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(m_mempool->exists(rival->GetHash()));
    EXPECT_FALSE(m_stempool->exists(rival->GetHash()));
    EXPECT_EQ(m_stempool->size(), 0u);
    EXPECT_TRUE(m_mempool->exists(first->GetHash()));
    EXPECT_TRUE(Peerman().relayed.empty());
}

TEST_F(BroadcastTest, DandelionWithoutRelayIsRefused)
{
    const ScopedArgs dandelion(std::vector<std::pair<std::string, std::string>>{{"-dandelion", "1"}});
    std::string err;
    const CTransactionRef tx = MakeTransactionRef(PayFee({NextCoin()}, FEE));
    EXPECT_EQ(Broadcast(tx, err, 0, /*relay=*/false), TransactionError::REJECTED_BY_MEMPOOL);
    EXPECT_NE(err.find("-dandelion"), std::string::npos) << err;
    EXPECT_EQ(m_stempool->size(), 0u);
    EXPECT_EQ(m_mempool->size(), 0u);
    EXPECT_TRUE(Connman().embargoes.empty());
    EXPECT_TRUE(Connman().pushed.empty());
}

// At shutdown the peer manager goes while queued validation events may still
// make a wallet offer a transaction: refused, and no pool takes it in.
TEST_F(BroadcastTest, WithoutAPeerManagerNothingIsTakenIn)
{
    m_node.peerman.reset();
    for (const bool dandelion : {false, true}) {
        SCOPED_TRACE(dandelion);
        const ScopedArgs args(std::vector<std::pair<std::string, std::string>>{{"-dandelion", dandelion ? "1" : "0"}});
        const CTransactionRef tx = MakeTransactionRef(PayFee({NextCoin()}, FEE));
        for (const bool relay : {true, false}) {
            std::string err;
            EXPECT_EQ(Broadcast(tx, err, /*max_fee=*/0, relay, /*wait=*/true), TransactionError::PEER_TO_PEER_DISABLED);
            EXPECT_EQ(err, "Peer-to-peer functionality missing or disabled");
        }
        EXPECT_EQ(m_mempool->size(), 0u);
        EXPECT_EQ(m_stempool->size(), 0u);
        EXPECT_TRUE(Connman().embargoes.empty());
    }
}

TEST(PoissonNextSend, ExponentialDelaysWithTheGivenMean)
{
    const microseconds now{1'000'000'000};
    double sum = 0;
    constexpr int n = 4000;
    for (int i = 0; i < n; ++i) {
        const microseconds next = PoissonNextSend(now, seconds{20});
        ASSERT_GE(next, now);
        sum += std::chrono::duration<double>(next - now).count();
    }
    // The mean of n draws has a standard deviation of 20 / sqrt(n), about 0.32 s.
    EXPECT_NEAR(sum / n, 20.0, 1.6);
}

TEST(ConnmanEmbargo, InsertKeepsTheFirstAndRemoveReportsWhetherThereWasOne)
{
    CAddrMan addrman;
    CConnman connman(0, 0, addrman);
    const uint256 txid = uint256::ONE;
    EXPECT_TRUE(connman.insertDandelionEmbargo(txid, microseconds{5}));
    EXPECT_FALSE(connman.insertDandelionEmbargo(txid, microseconds{7}));
    EXPECT_TRUE(connman.removeDandelionEmbargo(txid));
    EXPECT_FALSE(connman.removeDandelionEmbargo(txid));
    EXPECT_FALSE(connman.localDandelionDestinationPushInventory(CInv(MSG_DANDELION_TX, txid)));
}

using FindCoinsTest = BroadcastTest;

TEST_F(FindCoinsTest, MempoolOutputsOverTheChainAndNeverTheStemPool)
{
    const Spendable confirmed = NextCoin();
    const Spendable spent_in_mempool = NextCoin();
    const CTransactionRef parent = AcceptOrFail(PayFee({spent_in_mempool}, FEE));
    const CTransactionRef stem = AcceptOrFail(PayFee({NextCoin()}, FEE), m_stempool.get());

    std::map<COutPoint, Coin> coins{
        {confirmed.outpoint, Coin()},
        {spent_in_mempool.outpoint, Coin()},
        {COutPoint(parent->GetHash(), 0), Coin()},
        {COutPoint(parent->GetHash(), 1), Coin(CTxOut(1, CScript()), 1, false)}, // past its outputs
        {COutPoint(stem->GetHash(), 0), Coin(CTxOut(1, CScript()), 1, false)},
        {COutPoint(uint256::ONE, 0), Coin(CTxOut(1, CScript()), 1, false)},
    };
    node::FindCoins(m_node, coins);

    EXPECT_EQ(coins[confirmed.outpoint].out, confirmed.txout);
    EXPECT_FALSE(coins[confirmed.outpoint].IsSpent());
    // An output a mempool transaction spends is still found.
    EXPECT_EQ(coins[spent_in_mempool.outpoint].out, spent_in_mempool.txout);
    const Coin& unconfirmed = coins[COutPoint(parent->GetHash(), 0)];
    EXPECT_EQ(unconfirmed.out, parent->vout[0]);
    EXPECT_EQ(unconfirmed.nHeight, MEMPOOL_COIN_HEIGHT);
    EXPECT_FALSE(unconfirmed.IsCoinBase());
    EXPECT_TRUE(coins[COutPoint(parent->GetHash(), 1)].IsSpent());
    EXPECT_TRUE(coins[COutPoint(stem->GetHash(), 0)].IsSpent());
    EXPECT_TRUE(coins[COutPoint(uint256::ONE, 0)].IsSpent());
}

} // namespace
} // namespace test
