// Liveness of outbound connections with a mocked clock: the chain-sync deadline
// and its last-chance getheaders, trimming surplus block-relay-only and full-relay
// peers, the stale-tip check asking for one more peer, and ping requests.

#include <test/node/peerman_setup.h>

#include <chain.h>
#include <node/blockstorage.h>

#include <gtest/gtest.h>

namespace test {
namespace {

class PeerManEvictionTest : public PeerManUnitTest
{
protected:
    void SetUp() override
    {
        PeerManUnitTest::SetUp();
        Mine(3);
    }
    CNodeState& State(const TestPeer& peer) { return *Impl().State(peer.node->GetId()); }
    /** An outbound peer whose header sync has started, best known block best. */
    TestPeer SyncingPeer(const std::string& ip, const CBlockIndex* best)
    {
        const TestPeer peer = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, ip);
        LOCK(cs_main);
        StartHeaderSync(peer);
        State(peer).m_best_known_block = best;
        return peer;
    }
    /** Sets the flags with the counters that FinalizeNode checks; cs_main held. */
    void StartHeaderSync(const TestPeer& peer)
    {
        State(peer).m_headers_sync_started = true;
        ++Impl().m_headers_sync_peers;
    }
    void Protect(const TestPeer& peer)
    {
        State(peer).m_chain_sync.m_protected = true;
        ++Impl().m_outbound_peers_with_protect_from_disconnect;
    }
    void Consider(const TestPeer& peer, int64_t now)
    {
        LOCK(cs_main);
        Impl().ConsiderEviction(*peer.node, now);
    }
    void EvictExtra(int64_t now)
    {
        LOCK(cs_main);
        Impl().EvictExtraOutboundPeers(now);
    }
};

TEST_F(PeerManEvictionTest, PeerOnAnOldChainGetsOneLastChance)
{
    const TestPeer peer = SyncingPeer("1.2.3.4", nullptr);
    const int64_t t = GetTime();
    const struct {
        int64_t at;
        int64_t deadline;
        bool getheaders, disconnect;
    } steps[] = {
        {t, t + 300, false, false},
        {t + 300, t + 300, false, false},
        {t + 301, t + 421, true, false},
        {t + 421, t + 421, false, false},
        {t + 422, t + 421, false, true},
    };
    for (const auto& s : steps) {
        Consider(peer, s.at);
        EXPECT_EQ(WITH_LOCK(cs_main, return State(peer).m_chain_sync.m_deadline), s.deadline) << s.at - t;
        EXPECT_EQ(peer.node->m_disconnect.load(), s.disconnect) << s.at - t;
        const auto sent = ReadSent(peer.far);
        ASSERT_EQ(sent.size(), s.getheaders ? 1u : 0u) << s.at - t;
        if (!s.getheaders) continue;
        EXPECT_EQ(sent[0].type, "getheaders");
        CBlockLocator locator;
        uint256 stop;
        CDataStream(sent[0].payload, SER_NETWORK, PROTOCOL_VERSION) >> locator >> stop;
        // The locator starts at the reference block's parent.
        EXPECT_EQ(locator.vHave.at(0), Tip()->pprev->GetBlockHash());
        EXPECT_TRUE(stop.IsNull());
    }
    EXPECT_TRUE(m_log->Has("to verify chain work (current best known block:<none>, benchmark blockhash: " +
                           Tip()->GetBlockHash().ToString()));
    EXPECT_TRUE(m_log->Has("Disconnecting outbound peer " + std::to_string(peer.node->GetId()) +
                           " for old chain, best known block = <none>"));
}

TEST_F(PeerManEvictionTest, ReachingTheReferenceBlockRestartsTheDeadline)
{
    const TestPeer peer = SyncingPeer("1.2.3.4", At(1));
    const int64_t t = GetTime();
    Consider(peer, t);
    const CBlockIndex* reference = Tip();
    EXPECT_EQ(WITH_LOCK(cs_main, return State(peer).m_chain_sync.m_work_header), reference);
    Mine(1);
    WITH_LOCK(cs_main, State(peer).m_best_known_block = reference);
    Consider(peer, t + 10);
    {
        LOCK(cs_main);
        EXPECT_EQ(State(peer).m_chain_sync.m_deadline, t + 310);
        EXPECT_EQ(State(peer).m_chain_sync.m_work_header, Tip());
        State(peer).m_best_known_block = Tip();
    }
    // Caught up: idle again.
    Consider(peer, t + 20);
    LOCK(cs_main);
    EXPECT_EQ(State(peer).m_chain_sync.m_deadline, 0);
    EXPECT_EQ(State(peer).m_chain_sync.m_work_header, nullptr);
}

TEST_F(PeerManEvictionTest, OnlyUnprotectedOutboundPeersInHeaderSyncAreWatched)
{
    const TestPeer inbound = AddPeer(ConnectionType::INBOUND, "1.2.3.4");
    const TestPeer manual = AddPeer(ConnectionType::MANUAL, "1.2.3.5");
    const TestPeer protected_peer = SyncingPeer("1.2.3.6", nullptr);
    const TestPeer not_syncing = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.7");
    const TestPeer block_only = AddPeer(ConnectionType::BLOCK_RELAY_ONLY, "1.2.3.8");
    {
        LOCK(cs_main);
        for (const TestPeer* p : {&inbound, &manual, &block_only}) StartHeaderSync(*p);
        Protect(protected_peer);
    }
    for (const TestPeer* p : {&inbound, &manual, &protected_peer, &not_syncing, &block_only}) Consider(*p, GetTime());
    LOCK(cs_main);
    for (const TestPeer* p : {&inbound, &manual, &protected_peer, &not_syncing}) {
        EXPECT_EQ(State(*p).m_chain_sync.m_deadline, 0) << p->node->GetId();
    }
    EXPECT_EQ(State(block_only).m_chain_sync.m_deadline, GetTime() + 300);
}

TEST_F(PeerManEvictionTest, SurplusBlockRelayPeerIsTheYoungestUnlessItDeliversBlocks)
{
    // The unstarted manager targets no connections of either kind: every one is surplus.
    const TestPeer older = AddPeer(ConnectionType::BLOCK_RELAY_ONLY, "1.2.3.4");
    const TestPeer younger = AddPeer(ConnectionType::BLOCK_RELAY_ONLY, "1.2.3.5");
    const int64_t connected = younger.node->m_time_connected;

    EvictExtra(connected + 29);
    EXPECT_FALSE(younger.node->m_disconnect);
    EXPECT_TRUE(m_log->Has("keeping block-relay-only peer=" + std::to_string(younger.node->GetId())));
    WITH_LOCK(cs_main, State(younger).m_blocks_in_flight_count = 1);
    EvictExtra(connected + 30);
    EXPECT_FALSE(younger.node->m_disconnect);
    WITH_LOCK(cs_main, State(younger).m_blocks_in_flight_count = 0);

    // A more recent block from the youngest protects it.
    younger.node->m_last_block_time = 100;
    older.node->m_last_block_time = 50;
    EvictExtra(std::max(connected, older.node->m_time_connected) + 30);
    EXPECT_TRUE(older.node->m_disconnect);
    EXPECT_FALSE(younger.node->m_disconnect);
    EXPECT_TRUE(m_log->Has("disconnecting extra block-relay-only peer=" + std::to_string(older.node->GetId()) +
                           " (last block received at time 50)"));
}

TEST_F(PeerManEvictionTest, SurplusFullRelayPeerIsTheLongestWithoutAnnouncement)
{
    const TestPeer a = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
    const TestPeer b = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5");
    const TestPeer c = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.6");
    {
        LOCK(cs_main);
        State(a).m_last_block_announcement_time = 100;
        State(b).m_last_block_announcement_time = 50;
        State(c).m_last_block_announcement_time = 50;
        Protect(c);
    }
    // Connection times come from the system clock, which mock time does not
    // hold: on a loaded machine the peers may be a second or more apart, so each
    // step is timed from b's own connection.
    const int64_t connected = b.node->m_time_connected;
    m_stack->connman.SetTryNewOutboundPeer(true);

    // Exactly 30 s is not old enough for a full-relay peer.
    EvictExtra(connected + 30);
    EXPECT_FALSE(b.node->m_disconnect);
    EXPECT_TRUE(m_log->Has("keeping outbound peer=" + std::to_string(b.node->GetId()) + " chosen for eviction"));
    EvictExtra(connected + 31);
    EXPECT_TRUE(b.node->m_disconnect);
    EXPECT_FALSE(a.node->m_disconnect || c.node->m_disconnect);
    EXPECT_FALSE(m_stack->connman.GetTryNewOutboundPeer());

    // Among equal times the most recent connection goes.
    const TestPeer d = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.7");
    WITH_LOCK(cs_main, State(d).m_last_block_announcement_time = 100);
    EvictExtra(d.node->m_time_connected + 31);
    EXPECT_TRUE(d.node->m_disconnect);
    EXPECT_FALSE(a.node->m_disconnect);
}

TEST_F(PeerManEvictionTest, StaleTipAsksForAnExtraPeer)
{
    const int64_t t = GetTime();
    // The first check only starts the clock.
    m_stack->peerman->CheckForStaleTipAndEvictPeers();
    EXPECT_FALSE(m_stack->connman.GetTryNewOutboundPeer());

    const struct {
        int64_t at;
        bool importing;
        bool in_flight;
        bool flag;
    } steps[] = {
        {t + 1800, false, false, false},  // not older than three spacings
        {t + 1861, false, true, false},   // blocks on the way
        {t + 1922, false, false, true},
        {t + 1950, true, false, true},    // no decision within a minute of the last
        {t + 1983, true, false, false},   // importing: lowered
    };
    for (const auto& s : steps) {
        SetMockTime(s.at);
        node::fImporting = s.importing;
        if (s.in_flight) WITH_LOCK(cs_main, Impl().mapBlocksInFlight[uint256S("01")]);
        m_stack->peerman->CheckForStaleTipAndEvictPeers();
        WITH_LOCK(cs_main, Impl().mapBlocksInFlight.clear());
        node::fImporting = false;
        EXPECT_EQ(m_stack->connman.GetTryNewOutboundPeer(), s.flag) << s.at - t;
    }
    EXPECT_EQ(m_log->Count("Potential stale tip detected"), 1u);
    EXPECT_TRUE(m_log->Has("(last tip update: 1922 seconds ago)"));
}

TEST_F(PeerManEvictionTest, SendPingsAsksEveryPeer)
{
    const TestPeer a = AddPeer(ConnectionType::INBOUND, "1.2.3.4");
    const TestPeer b = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5");
    m_stack->peerman->SendPings();
    EXPECT_TRUE(Ref(a)->m_ping_requested);
    EXPECT_TRUE(Ref(b)->m_ping_requested);
}

} // namespace
} // namespace test
