// The inventory step: block invs at once; transactions at most 35 per trickle,
// parents first and better-paying first, skips not counted, the fee and bloom
// filters, stem items sharing the budget, the relay map's 15 minutes, the
// mempool answer, and the timers of noban and inbound peers.

#include <test/node/peerman_txrelay_setup.h>

#include <bloom.h>
#include <policy/feerate.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace test {
namespace {

class PeerManTrickleTest : public PeerManTxTest
{
protected:
    PeerManTrickleTest() { m_coins_wanted = TXS; }
    void SetUp() override
    {
        PeerManTxTest::SetUp();
        if (HasFatalFailure()) return;
        // Independent transactions paying rising fees (all of one size), and a
        // child of the best-paying one that pays more still: only its depth puts
        // it last.
        for (int i = 0; i < TXS; ++i) {
            const Spendable coin = NextCoin();
            m_txs.push_back(Pay({coin}, {coin.txout.nValue - Fee(i)}));
            Accept(m_txs.back());
        }
        m_child = Pay({Out(m_txs.back(), 0)}, {m_txs.back().vout[0].nValue - 200'000});
        Accept(m_child);
        m_peer = AddTxPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
        m_now = GetTime<std::chrono::microseconds>() + std::chrono::hours{1};
    }

    void Accept(const CMutableTransaction& tx)
    {
        LOCK(cs_main);
        const MempoolAcceptResult result = AcceptToMemoryPool(Chainstate(), *m_mempool, MakeTransactionRef(tx), false);
        ASSERT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
    }
    static CAmount Fee(int i) { return 20'000 + 1'000 * i; }
    static uint256 Wtxid(const CMutableTransaction& tx) { return CTransaction(tx).GetWitnessHash(); }
    void Relay(const CMutableTransaction& tx)
    {
        m_stack->peerman->RelayTransaction(CTransaction(tx).GetHash(), Wtxid(tx));
    }
    void RelayAll()
    {
        for (const auto& tx : m_txs) Relay(tx);
        Relay(m_child);
    }
    /** The trickle due at m_now, then the clock moved past the peer's timer. */
    std::vector<CInv> Trickle(const TestPeer& peer)
    {
        Inventory(peer, m_now);
        m_now = std::chrono::microseconds{peer.node->m_tx_relay->m_next_inv_send} + std::chrono::seconds{1};
        std::vector<CInv> all;
        for (const auto& msg : ReceivedInvs(peer)) all.insert(all.end(), msg.begin(), msg.end());
        return all;
    }
    static std::vector<CInv> Wtx(const std::vector<uint256>& hashes)
    {
        std::vector<CInv> out;
        for (const uint256& h : hashes) out.emplace_back(MSG_WTX, h);
        return out;
    }
    /** The wtxids of m_txs[from] down to m_txs[to] (best fee first), but skip. */
    std::vector<uint256> ByFee(int from, int to, std::set<int> skip = {}) const
    {
        std::vector<uint256> out;
        for (int i = from; i >= to; --i) {
            if (!skip.count(i)) out.push_back(Wtxid(m_txs[i]));
        }
        return out;
    }

    static constexpr int TXS{40};
    std::vector<CMutableTransaction> m_txs;
    CMutableTransaction m_child;
    TestPeer m_peer{};
    std::chrono::microseconds m_now{0};
};

TEST_F(PeerManTrickleTest, AtMost35PerTrickleInDepthAndScoreOrderSkipsUncounted)
{
    RelayAll();
    CNode::TxRelay& relay = *m_peer.node->m_tx_relay;
    {
        LOCK(relay.m_inventory_mutex);
        // Known to the peer, and no longer in the mempool: skipped, not counted.
        relay.m_known_inventory.insert(Wtxid(m_txs[20]));
        relay.m_known_inventory.insert(Wtxid(m_txs[0]));
        relay.m_tx_to_announce.insert(uint256S("0bad"));
        relay.m_tx_to_announce.insert(uint256S("0bae"));
    }
    std::vector<uint256> expected = ByFee(TXS - 1, 1, {20});
    expected.push_back(Wtxid(m_child));
    const std::vector<uint256> first(expected.begin(), expected.begin() + 35);
    const std::vector<uint256> second(expected.begin() + 35, expected.end());

    EXPECT_EQ(Trickle(m_peer), Wtx(first));
    EXPECT_EQ(Trickle(m_peer), Wtx(second));
    EXPECT_TRUE(Queued(m_peer).empty());
    EXPECT_TRUE(Trickle(m_peer).empty());

    // Both ids are known afterwards, and the announced ones may be requested.
    LOCK(cs_main);
    LOCK(relay.m_inventory_mutex);
    EXPECT_TRUE(relay.m_known_inventory.contains(CTransaction(m_child).GetHash()));
    EXPECT_TRUE(Impl().State(m_peer.node->GetId())->m_announced_invs.contains(Wtxid(m_child)));
    EXPECT_FALSE(Impl().State(m_peer.node->GetId())->m_announced_invs.contains(Wtxid(m_txs[0])));
}

TEST_F(PeerManTrickleTest, FeeAndBloomFiltersDropWhatThePeerDoesNotWant)
{
    CNode::TxRelay& relay = *m_peer.node->m_tx_relay;
    const int64_t vsize = m_mempool->info(CTransaction(m_txs[0]).GetHash()).virtualSize;
    // Between the rates of m_txs[29] and m_txs[30]: those from 30 up pass, and the child.
    relay.m_fee_filter = (Fee(29) + 500) * 1000 / vsize;
    ASSERT_LE(CFeeRate(relay.m_fee_filter).GetFee(vsize), Fee(30));
    ASSERT_GT(CFeeRate(relay.m_fee_filter).GetFee(vsize), Fee(29));
    RelayAll();
    std::vector<uint256> expected = ByFee(TXS - 1, 30);
    expected.push_back(Wtxid(m_child));
    EXPECT_EQ(Trickle(m_peer), Wtx(expected));
    EXPECT_TRUE(Queued(m_peer).empty());

    // A bloom filter naming one transaction lets only it through.
    relay.m_fee_filter = 0;
    {
        LOCK(relay.m_filter_mutex);
        relay.m_bloom_filter = std::make_unique<CBloomFilter>(10, 0.000001, 0, BLOOM_UPDATE_NONE);
        relay.m_bloom_filter->insert(CTransaction(m_txs[3]).GetHash());
    }
    WITH_LOCK(relay.m_inventory_mutex, relay.m_known_inventory.reset());
    RelayAll();
    EXPECT_EQ(Trickle(m_peer), Wtx({Wtxid(m_txs[3])}));
    EXPECT_TRUE(Queued(m_peer).empty());
}

TEST_F(PeerManTrickleTest, StemItemsShareTheBudgetAndSurviveRelayOff)
{
    CNode::TxRelay& relay = *m_peer.node->m_tx_relay;
    RelayAll();
    const CInv stem_a(MSG_DANDELION_TX, uint256S("01")), stem_b(MSG_DANDELION_TX, uint256S("02"));
    WITH_LOCK(relay.m_inventory_mutex, relay.m_dandelion_inventory = (std::set<CInv>{stem_a, stem_b}));
    // 35 transactions leave no room; six remain for the next trickle, then the stem items.
    EXPECT_EQ(Trickle(m_peer).size(), 35u);
    const std::vector<CInv> next = Trickle(m_peer);
    ASSERT_EQ(next.size(), 8u);
    EXPECT_EQ(next[6], stem_b);
    EXPECT_EQ(next[7], stem_a);

    // Relay turned off: queued transactions are dropped, stem items still go.
    WITH_LOCK(relay.m_inventory_mutex, relay.m_known_inventory.reset());
    WITH_LOCK(relay.m_inventory_mutex, relay.m_dandelion_inventory = (std::set<CInv>{stem_a}));
    RelayAll();
    WITH_LOCK(relay.m_filter_mutex, relay.m_relay_txs = false);
    EXPECT_EQ(Trickle(m_peer), std::vector<CInv>{stem_a});
    EXPECT_TRUE(Queued(m_peer).empty());
}

TEST_F(PeerManTrickleTest, RelayMapKeepsAnnouncedTransactionsFifteenMinutes)
{
    const CTransaction parent(m_txs[5]), child(m_txs[0]);
    m_stack->peerman->RelayTransaction(parent.GetHash(), parent.GetWitnessHash());
    const auto start = m_now;
    CNode::TxRelay& relay = *m_peer.node->m_tx_relay;
    // Each trickle at exactly the time set.
    const auto trickle_at = [&](std::chrono::microseconds at) {
        WITH_LOCK(relay.m_inventory_mutex, relay.m_next_inv_send = 0);
        m_now = at;
        EXPECT_EQ(Trickle(m_peer).size(), 1u);
    };
    trickle_at(start);
    {
        LOCK(cs_main);
        EXPECT_TRUE(Impl().RelayMapHas(parent.GetHash()));
        EXPECT_TRUE(Impl().RelayMapHas(parent.GetWitnessHash()));
    }
    // Entries expire only when something else is announced.
    m_stack->peerman->RelayTransaction(child.GetHash(), child.GetWitnessHash());
    trickle_at(start + std::chrono::minutes{15});
    EXPECT_TRUE(WITH_LOCK(cs_main, return Impl().RelayMapHas(parent.GetHash())));
    const CTransaction other(m_txs[1]);
    m_stack->peerman->RelayTransaction(other.GetHash(), other.GetWitnessHash());
    trickle_at(start + std::chrono::minutes{15} + std::chrono::microseconds{1});
    LOCK(cs_main);
    EXPECT_FALSE(Impl().RelayMapHas(parent.GetHash()));
    EXPECT_FALSE(Impl().RelayMapHas(parent.GetWitnessHash()));
    EXPECT_TRUE(Impl().RelayMapHas(child.GetHash()));
    EXPECT_TRUE(Impl().RelayMapHas(other.GetWitnessHash()));
}

TEST_F(PeerManTrickleTest, MempoolAnswerHasNoLimitAndEmptiesTheQueue)
{
    CNode::TxRelay& relay = *m_peer.node->m_tx_relay;
    RelayAll();
    WITH_LOCK(relay.m_inventory_mutex, relay.m_send_mempool = true);
    const auto at = m_now;
    const std::vector<CInv> sent = Trickle(m_peer);
    EXPECT_EQ(sent.size(), static_cast<size_t>(TXS + 1));
    EXPECT_FALSE(relay.m_send_mempool);
    EXPECT_EQ(relay.m_last_mempool_request, std::chrono::duration_cast<std::chrono::seconds>(at).count());
    EXPECT_TRUE(Queued(m_peer).empty());
    // Its items are not recorded as announcements.
    EXPECT_FALSE(WITH_LOCK(cs_main, return Impl().State(m_peer.node->GetId())->m_announced_invs.contains(Wtxid(m_child))));
}

TEST_F(PeerManTrickleTest, TimersOfNobanInboundAndBlockOnlyPeers)
{
    const TestPeer noban = AddTxPeer(ConnectionType::INBOUND, "1.2.3.5", PROTOCOL_VERSION, true, NetPermissionFlags::NoBan);
    const TestPeer in_a = AddTxPeer(ConnectionType::INBOUND, "1.2.3.6");
    const TestPeer in_b = AddTxPeer(ConnectionType::INBOUND, "1.2.3.7");
    const TestPeer block_only = AddTxPeer(ConnectionType::BLOCK_RELAY_ONLY, "1.2.3.8");
    const CTransaction parent(m_txs[0]);

    // Inbound peers share one timer.
    Inventory(in_a, m_now);
    Inventory(in_b, m_now);
    EXPECT_EQ(in_a.node->m_tx_relay->m_next_inv_send, in_b.node->m_tx_relay->m_next_inv_send);
    EXPECT_GT(in_a.node->m_tx_relay->m_next_inv_send, m_now.count());

    // Before its time a peer announces nothing; a noban peer announces anyway and
    // keeps its timer.
    Inventory(noban, m_now);
    const int64_t noban_timer = noban.node->m_tx_relay->m_next_inv_send;
    m_stack->peerman->RelayTransaction(parent.GetHash(), parent.GetWitnessHash());
    Inventory(in_a, m_now);
    Inventory(noban, m_now);
    EXPECT_TRUE(ReceivedInvs(in_a).empty());
    EXPECT_EQ(ReceivedInvs(noban), (std::vector<std::vector<CInv>>{{CInv(MSG_WTX, parent.GetWitnessHash())}}));
    EXPECT_EQ(noban.node->m_tx_relay->m_next_inv_send, noban_timer);

    // Block hashes go at once, in one inv ahead of transactions; a block-relay-only
    // peer gets them too.
    for (const TestPeer* peer : {&block_only, &in_a}) {
        PeerRef ref = Ref(*peer);
        WITH_LOCK(ref->m_block_inv_mutex, ref->m_block_invs_to_send = (std::vector<uint256>{uint256S("b1"), uint256S("b2")}));
        Inventory(*peer, m_now);
        EXPECT_EQ(ReceivedInvs(*peer), (std::vector<std::vector<CInv>>{{CInv(MSG_BLOCK, uint256S("b1")), CInv(MSG_BLOCK, uint256S("b2"))}}));
    }
}

} // namespace
} // namespace test
