// The send cycle with a mocked clock: pings, the address-fetch lifetime, the
// start and timeout of header sync, the block download deadline, block and
// transaction requests, and the fee filter schedule.

#include <test/node/peerman_sync_setup.h>

#include <consensus/amount.h>
#include <policy/fees.h>
#include <policy/policy.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <limits>

namespace test {
namespace {

using std::chrono::microseconds;

class PeerManSendTest : public PeerManSyncTest
{
protected:
    /** Types sent in one send turn. */
    std::vector<SentMessage> Turn(const TestPeer& peer)
    {
        SendTurn(peer);
        return ReadSent(peer.far);
    }
    void Advance(int64_t seconds) { SetMockTime(GetTime() + seconds); }
    void AcceptAndAnnounce(const TestPeer& peer, const std::vector<CBlockHeader>& headers)
    {
        BlockValidationState state;
        ASSERT_TRUE(m_chainman->ProcessNewBlockHeaders(headers, state, Params()));
        LOCK(cs_main);
        Impl().UpdateBlockAvailability(peer.node->GetId(), headers.back().GetHash());
    }
};

TEST_F(PeerManSendTest, NothingBeforeTheHandshake)
{
    const TestPeer peer = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4", NetPermissionFlags::None, false);
    ReadSent(peer.far);
    EXPECT_TRUE(Turn(peer).empty());
    EXPECT_EQ(Ref(peer)->m_ping_nonce.load(), 0u);
}

TEST_F(PeerManSendTest, PingsEveryTwoMinutesAndOnRequest)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    const PeerRef ref = Ref(peer);
    auto sent = Turn(peer);
    ASSERT_EQ(CountType(sent, "ping"), 1u);
    uint64_t nonce = 0;
    for (const SentMessage& msg : sent) {
        if (msg.type == "ping") CDataStream(msg.payload, SER_NETWORK, PROTOCOL_VERSION) >> nonce;
    }
    EXPECT_NE(nonce, 0u);
    EXPECT_EQ(ref->m_ping_nonce.load(), nonce);
    EXPECT_EQ(ref->m_ping_sent_time.load(), GetTime<microseconds>());

    // Outstanding: none until the answer, however long it takes.
    Advance(121);
    EXPECT_EQ(CountType(Turn(peer), "ping"), 0u);
    ref->m_ping_nonce = 0; // the pong arrived
    EXPECT_EQ(CountType(Turn(peer), "ping"), 1u);
    ref->m_ping_nonce = 0;
    Advance(120);
    EXPECT_EQ(CountType(Turn(peer), "ping"), 0u);
    Advance(1);
    EXPECT_EQ(CountType(Turn(peer), "ping"), 1u);

    // A requested ping replaces the outstanding one.
    const uint64_t outstanding = ref->m_ping_nonce.load();
    Advance(5);
    ref->m_ping_requested = true;
    EXPECT_EQ(CountType(Turn(peer), "ping"), 1u);
    EXPECT_FALSE(ref->m_ping_requested.load());
    EXPECT_NE(ref->m_ping_nonce.load(), outstanding);
    EXPECT_EQ(ref->m_ping_sent_time.load(), GetTime<microseconds>());

    // Within the connection's grace period a late answer drops nobody.
    Advance(1201);
    Turn(peer);
    EXPECT_FALSE(peer.node->m_disconnect);

    // An old peer's ping carries no nonce and expects no answer.
    peer.node->SetCommonVersion(60000);
    ref->m_ping_requested = true;
    sent = Turn(peer);
    ASSERT_EQ(CountType(sent, "ping"), 1u);
    for (const SentMessage& msg : sent) {
        if (msg.type == "ping") {
            EXPECT_TRUE(msg.payload.empty());
        }
    }
    EXPECT_EQ(ref->m_ping_nonce.load(), 0u);
}

TEST_F(PeerManSendTest, AddressFetchConnectionsLiveFiveMinutes)
{
    const TestPeer peer = AddPeer(ConnectionType::ADDR_FETCH);
    // The connection time is on the system clock.
    SetMockTime(GetTimeSeconds() + 299);
    Turn(peer);
    EXPECT_FALSE(peer.node->m_disconnect);
    SetMockTime(GetTimeSeconds() + 302);
    Ref(peer)->m_ping_requested = true;
    EXPECT_TRUE(Turn(peer).empty()); // dropped before any ping
    EXPECT_TRUE(peer.node->m_disconnect);
    EXPECT_TRUE(m_log->Has("addrfetch connection timeout; disconnecting peer="));
}

TEST_F(PeerManSendTest, HeaderSyncStartsWithOnePeerWhileTheBestHeaderIsOld)
{
    // The clock is far past the tip: the best header is old.
    const TestPeer first = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
    const TestPeer second = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5");
    const TestPeer client = AddPeer(ConnectionType::INBOUND, "1.2.3.6", NetPermissionFlags::None, false);
    Handshake(*m_stack->peerman, *client.node, NODE_NONE);
    ReadSent(client.far);

    auto sent = Turn(first);
    ASSERT_EQ(CountType(sent, "getheaders"), 1u);
    for (const SentMessage& msg : sent) {
        if (msg.type != "getheaders") continue;
        // From the parent of the best header, to the end.
        EXPECT_EQ(ParseGetHeaders(msg.payload).locator.front(), WITH_LOCK(cs_main, return At(CHAIN_LENGTH - 1)->GetBlockHash()));
        EXPECT_TRUE(ParseGetHeaders(msg.payload).stop.IsNull());
    }
    EXPECT_TRUE(m_log->Has(strprintf("initial getheaders (%d) to peer=%d (startheight:0)", CHAIN_LENGTH - 1, first.node->GetId())));
    EXPECT_EQ(CountType(Turn(second), "getheaders"), 0u);
    EXPECT_EQ(CountType(Turn(first), "getheaders"), 0u); // once per peer
    EXPECT_EQ(WITH_LOCK(cs_main, return Impl().m_headers_sync_peers), 1);

    // A recent best header: every peer that serves blocks gets one.
    ClockAtTip();
    EXPECT_EQ(CountType(Turn(second), "getheaders"), 1u);
    EXPECT_EQ(CountType(Turn(client), "getheaders"), 0u);
    EXPECT_EQ(WITH_LOCK(cs_main, return Impl().m_headers_sync_peers), 2);
}

TEST_F(PeerManSendTest, HeaderSyncTimeout)
{
    struct Case {
        const char* name;
        NetPermissionFlags permissions;
        bool second_preferred; // another peer could take the sync over
        bool dropped;
    };
    const Case cases[] = {
        {"plain", NetPermissionFlags::None, true, true},
        {"noban", NetPermissionFlags::NoBan, true, false},
        {"no other preferred peer", NetPermissionFlags::None, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SetMockTime(Now());
        const TestPeer syncer = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "3.3.3." + std::to_string(++n), c.permissions);
        const TestPeer other = AddPeer(c.second_preferred ? ConnectionType::OUTBOUND_FULL_RELAY : ConnectionType::INBOUND,
                                       "4.4.4." + std::to_string(n));
        ASSERT_EQ(CountType(Turn(syncer), "getheaders"), 1u) << c.name;
        const microseconds deadline = WITH_LOCK(cs_main, return NodeState(syncer).m_headers_sync_deadline);
        // 900 s plus a millisecond per block spacing the best header is behind.
        const int64_t behind = Now() - WITH_LOCK(cs_main, return pindexBestHeader->GetBlockTime());
        EXPECT_EQ(deadline, GetTime<microseconds>() + std::chrono::seconds{900} +
                                microseconds{behind * 1000 / Params().GetConsensus().nTargetSpacing}) << c.name;

        SetMockTime(std::chrono::duration_cast<std::chrono::seconds>(deadline).count());
        Turn(syncer);
        EXPECT_FALSE(syncer.node->m_disconnect) << c.name;
        Advance(1);
        Turn(syncer);
        EXPECT_EQ(syncer.node->m_disconnect.load(), c.dropped) << c.name;
        if (c.permissions == NetPermissionFlags::NoBan) {
            EXPECT_TRUE(m_log->Has(strprintf("Timeout downloading headers from noban peer=%d, not disconnecting",
                                             syncer.node->GetId())));
            LOCK(cs_main);
            EXPECT_FALSE(NodeState(syncer).m_headers_sync_started);
            EXPECT_EQ(NodeState(syncer).m_headers_sync_deadline.count(), 0);
            EXPECT_EQ(Impl().m_headers_sync_peers, 0);
        }
        if (c.dropped) {
            EXPECT_TRUE(m_log->Has(strprintf("Timeout downloading headers from peer=%d, disconnecting", syncer.node->GetId())));
        }
        // The sync may start again, with the other peer when it is preferred.
        if (c.permissions == NetPermissionFlags::NoBan) {
            EXPECT_EQ(CountType(Turn(other), "getheaders"), 1u) << c.name;
        }
        RemovePeer(syncer);
        RemovePeer(other);
        EXPECT_EQ(WITH_LOCK(cs_main, return Impl().m_headers_sync_peers), 0) << c.name;
    }

    // Once the best header is recent, the check is off for good.
    ClockAtTip();
    const TestPeer peer = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "5.5.5.5");
    Turn(peer);
    Turn(peer);
    EXPECT_EQ(WITH_LOCK(cs_main, return NodeState(peer).m_headers_sync_deadline),
              microseconds{std::numeric_limits<int64_t>::max()});
}

TEST_F(PeerManSendTest, BlockDownloadDeadlineGrowsWithTheDownloadingPeers)
{
    ClockAtTip();
    const int64_t spacing = Params().GetConsensus().nTargetSpacing;
    const TestPeer a = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
    const TestPeer b = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5");
    const auto headers = HeadersOnTip(2);
    SendHeaders(a, headers);
    ASSERT_EQ(InFlight(a), 2);

    // Alone: six spacings after the oldest request.
    Advance(6 * spacing);
    Turn(a);
    EXPECT_FALSE(a.node->m_disconnect);
    Advance(1);
    Turn(a);
    EXPECT_TRUE(a.node->m_disconnect);
    EXPECT_TRUE(m_log->Has(strprintf("Timeout downloading block %s from peer=%d, disconnecting",
                                     headers[0].GetHash().ToString(), a.node->GetId())));

    // With b downloading too, four spacings more.
    a.node->m_disconnect = false;
    {
        LOCK(cs_main);
        NodeState(a).m_download_start = GetTime<microseconds>();
        Impl().BlockRequested(b.node->GetId(), Lookup(headers[1].GetHash()));
    }
    Advance(6 * spacing + 1);
    Turn(a);
    EXPECT_FALSE(a.node->m_disconnect);
    Advance(4 * spacing);
    Turn(a);
    EXPECT_TRUE(a.node->m_disconnect);
}

TEST_F(PeerManSendTest, BlockRequestsRespectTheLimitAndLimitedPeers)
{
    // Initial download: the clock is far past the tip.
    const TestPeer full = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
    const auto headers = HeadersOnTip(40);
    AcceptAndAnnounce(full, headers);
    const auto items = GetDataItems(Turn(full));
    ASSERT_EQ(items.size(), static_cast<size_t>(MAX_BLOCKS_IN_FLIGHT_PER_PEER));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].type, static_cast<uint32_t>(MSG_BLOCK | MSG_WITNESS_FLAG));
        EXPECT_EQ(items[i].hash, headers[i].GetHash());
    }
    EXPECT_TRUE(m_log->Has(strprintf("Requesting block %s (%d) peer=%d", headers[0].GetHash().ToString(),
                                     CHAIN_LENGTH + 1, full.node->GetId())));
    EXPECT_TRUE(GetDataItems(Turn(full)).empty()); // 32 in flight
    RemovePeer(full);

    // A peer that serves only recent blocks is asked only outside initial download.
    const TestPeer limited = AddPeer(ConnectionType::INBOUND, "1.2.3.5", NetPermissionFlags::None, false);
    Handshake(*m_stack->peerman, *limited.node, static_cast<ServiceFlags>(NODE_NETWORK_LIMITED | NODE_WITNESS));
    ReadSent(limited.far);
    AcceptAndAnnounce(limited, headers);
    EXPECT_TRUE(GetDataItems(Turn(limited)).empty());
    ClockAtTip(100);
    EXPECT_EQ(GetDataItems(Turn(limited)).size(), static_cast<size_t>(MAX_BLOCKS_IN_FLIGHT_PER_PEER));
}

TEST_F(PeerManSendTest, TransactionRequestsGoOutInBatchesOfAThousand)
{
    const TestPeer peer = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY);
    const NodeId id = peer.node->GetId();
    {
        LOCK(cs_main);
        for (int i = 1; i <= 1001; ++i) {
            Impl().m_txrequest.ReceivedInv(id, GenTxid::Wtxid(uint256S(strprintf("%x", i))), true, microseconds{0});
        }
    }
    const auto sent = Turn(peer);
    std::vector<size_t> sizes;
    for (const SentMessage& msg : sent) {
        if (msg.type == "getdata") sizes.push_back(GetDataItems({msg}).size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{1000, 1}));
    for (const CInv& inv : GetDataItems(sent)) EXPECT_EQ(inv.type, static_cast<uint32_t>(MSG_WTX));
    EXPECT_EQ(WITH_LOCK(cs_main, return Impl().m_txrequest.CountInFlight(id)), 1001u);

    // Unanswered for a minute: expired and logged.
    Advance(61);
    Turn(peer);
    EXPECT_TRUE(m_log->Has(strprintf("timeout of inflight wtx %s from peer=%d", uint256S("1").ToString(), id)));
    EXPECT_EQ(WITH_LOCK(cs_main, return Impl().m_txrequest.CountInFlight(id)), 0u);
}

TEST_F(PeerManSendTest, FeeFilterSchedule)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND, "1.2.3.4");
    const TestPeer forced = AddPeer(ConnectionType::INBOUND, "1.2.3.5", NetPermissionFlags::ForceRelay);
    const auto filter_of = [](const std::vector<SentMessage>& sent) -> std::optional<CAmount> {
        for (const SentMessage& msg : sent) {
            if (msg.type != "feefilter") continue;
            CAmount value;
            CDataStream(msg.payload, SER_NETWORK, PROTOCOL_VERSION) >> value;
            return value;
        }
        return std::nullopt;
    };
    EXPECT_FALSE(filter_of(Turn(forced)));

    // During initial download: the largest filter, so nobody sends us transactions.
    FeeFilterRounder rounder{CFeeRate{DEFAULT_MIN_RELAY_TX_FEE}};
    const CAmount max_filter = rounder.round(MAX_MONEY);
    EXPECT_EQ(filter_of(Turn(peer)), max_filter);
    EXPECT_FALSE(filter_of(Turn(peer)));
    CNode::TxRelay& relay = *peer.node->m_tx_relay;
    EXPECT_GT(relay.m_next_fee_filter_send, GetTime<microseconds>().count());

    // Out of it: the real filter at once, our relay minimum here.
    ClockAtTip();
    EXPECT_EQ(filter_of(Turn(peer)), minRelayTxFee.GetFeePerK());
    EXPECT_EQ(relay.m_last_sent_fee_filter, minRelayTxFee.GetFeePerK());

    // Due again with the same value: not resent, but the next send moves on.
    relay.m_next_fee_filter_send = 0;
    EXPECT_FALSE(filter_of(Turn(peer)));
    EXPECT_GT(relay.m_next_fee_filter_send, GetTime<microseconds>().count());

    // A large change far from the next send brings it within five minutes.
    relay.m_next_fee_filter_send = (GetTime<microseconds>() + std::chrono::seconds{3600}).count();
    relay.m_last_sent_fee_filter = 10 * minRelayTxFee.GetFeePerK();
    EXPECT_FALSE(filter_of(Turn(peer)));
    EXPECT_LT(relay.m_next_fee_filter_send, (GetTime<microseconds>() + std::chrono::seconds{300}).count());
}

} // namespace
} // namespace test
