// Header synchronisation against hand-driven peers: the getheaders limits and
// starting points, announcements that do not connect, broken sequences,
// invalid proofs of work, full batches, direct fetch and the outbound rules.

#include <test/node/peerman_sync_setup.h>

#include <gtest/gtest.h>

namespace test {
namespace {

using PeerManHeadersTest = PeerManSyncTest;

std::vector<unsigned char> GetHeadersPayload(const std::vector<uint256>& locator, const uint256& stop)
{
    return Payload(PROTOCOL_VERSION, CBlockLocator{locator}, stop);
}

TEST_F(PeerManHeadersTest, GetHeadersLocatorLimitAndStartingPoints)
{
    ClockAtTip();
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    const uint256 genesis = WITH_LOCK(cs_main, return At(0)->GetBlockHash());

    // 101 hashes are served; 102 drop the peer without an answer.
    Deliver(*m_stack->peerman, *peer.node, "getheaders",
            GetHeadersPayload(std::vector<uint256>(MAX_LOCATOR_SZ, genesis), uint256()));
    auto sent = ReadSent(peer.far);
    ASSERT_EQ(CountType(sent, "headers"), 1u);
    EXPECT_EQ(ParseHeaders(sent.back().payload).size(), static_cast<size_t>(CHAIN_LENGTH));
    EXPECT_FALSE(peer.node->m_disconnect);

    const TestPeer greedy = AddPeer(ConnectionType::INBOUND, "1.2.3.5");
    Deliver(*m_stack->peerman, *greedy.node, "getheaders",
            GetHeadersPayload(std::vector<uint256>(MAX_LOCATOR_SZ + 1, genesis), uint256()));
    EXPECT_TRUE(greedy.node->m_disconnect);
    EXPECT_TRUE(ReadSent(greedy.far).empty());
    EXPECT_TRUE(m_log->Has("getheaders locator size 102 > 101, disconnect peer="));

    struct Case {
        const char* name;
        std::vector<uint256> locator;
        uint256 stop;
        std::vector<int> heights; // of the headers sent back
        int best_sent;            // height recorded as sent
    };
    const auto hash = [&](int h) { return WITH_LOCK(cs_main, return At(h)->GetBlockHash()); };
    const Case cases[] = {
        {"stop inside the chain", {hash(3)}, hash(6), {4, 5, 6}, 6},
        {"unknown locator hashes then genesis", {uint256S("ab"), genesis}, hash(2), {1, 2}, 2},
        {"at the tip already", {hash(CHAIN_LENGTH)}, uint256(), {}, CHAIN_LENGTH},
    };
    for (const Case& c : cases) {
        Deliver(*m_stack->peerman, *peer.node, "getheaders", GetHeadersPayload(c.locator, c.stop));
        sent = ReadSent(peer.far);
        ASSERT_EQ(Types(sent), std::vector<std::string>{"headers"}) << c.name;
        std::vector<int> heights;
        for (const CBlockHeader& header : ParseHeaders(sent[0].payload)) heights.push_back(Lookup(header.GetHash())->nHeight);
        EXPECT_EQ(heights, c.heights) << c.name;
        EXPECT_EQ(WITH_LOCK(cs_main, return NodeState(peer).m_best_header_sent->nHeight), c.best_sent) << c.name;
    }

    EXPECT_TRUE(m_log->Has("to end from peer="));
}

TEST_F(PeerManHeadersTest, GetHeadersWithAnEmptyLocatorAnswersTheStopBlockAlone)
{
    ClockAtTip();
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    // An unknown stop block is not answered.
    Deliver(*m_stack->peerman, *peer.node, "getheaders", GetHeadersPayload({}, uint256S("cd")));
    EXPECT_TRUE(ReadSent(peer.far).empty());

    const CBlockIndex* stop = WITH_LOCK(cs_main, return At(7));
    ASSERT_TRUE(WITH_LOCK(cs_main, return Impl().BlockRequestAllowed(stop)));
    Deliver(*m_stack->peerman, *peer.node, "getheaders", GetHeadersPayload({}, stop->GetBlockHash()));
    const auto sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"headers"});
    const auto headers = ParseHeaders(sent[0].payload);
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].GetHash(), stop->GetBlockHash());
    EXPECT_EQ(WITH_LOCK(cs_main, return NodeState(peer).m_best_header_sent), stop);
}

TEST_F(PeerManHeadersTest, GetHeadersDuringInitialDownloadNeedsTheDownloadPermission)
{
    // The clock is far past the tip: initial block download.
    const TestPeer plain = AddPeer(ConnectionType::INBOUND, "1.2.3.4");
    const TestPeer allowed = AddPeer(ConnectionType::INBOUND, "1.2.3.5", NetPermissionFlags::Download);
    const uint256 genesis = WITH_LOCK(cs_main, return At(0)->GetBlockHash());
    Deliver(*m_stack->peerman, *plain.node, "getheaders", GetHeadersPayload({genesis}, uint256()));
    Deliver(*m_stack->peerman, *allowed.node, "getheaders", GetHeadersPayload({genesis}, uint256()));
    EXPECT_TRUE(ReadSent(plain.far).empty());
    EXPECT_TRUE(m_log->Has("because node is in initial block download"));
    EXPECT_EQ(CountType(ReadSent(allowed.far), "headers"), 1u);
}

TEST_F(PeerManHeadersTest, UnconnectingAnnouncementsCostPointsEveryTenthInARow)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    const auto orphan_headers = [&](int n, uint32_t salt) {
        LOCK(cs_main);
        return HeaderChain(uint256S(strprintf("%x", 0xbeef00 + salt)), Tip()->nTime, n, Tip()->nVersion, Tip()->nBits);
    };

    for (int i = 1; i <= 9; ++i) {
        const auto headers = orphan_headers(7, i);
        SendHeaders(peer, headers);
        const auto sent = ReadSent(peer.far);
        ASSERT_EQ(Types(sent), std::vector<std::string>{"getheaders"}) << i;
        // Asked from our best header to the end.
        EXPECT_EQ(ParseGetHeaders(sent[0].payload).locator.front(), WITH_LOCK(cs_main, return pindexBestHeader->GetBlockHash()));
        EXPECT_TRUE(ParseGetHeaders(sent[0].payload).stop.IsNull());
        EXPECT_EQ(WITH_LOCK(cs_main, return NodeState(peer).nUnconnectingHeaders), i);
        // The last hash is remembered for when its header arrives.
        EXPECT_EQ(WITH_LOCK(cs_main, return NodeState(peer).m_last_unknown_block_hash), headers.back().GetHash());
    }
    EXPECT_EQ(Score(peer), 0);
    SendHeaders(peer, orphan_headers(1, 10));
    EXPECT_EQ(Score(peer), 20);
    EXPECT_TRUE(m_log->Has("10 non-connecting headers"));

    // A headers message that connects resets the run.
    SendHeaders(peer, HeadersOnTip(1));
    EXPECT_EQ(WITH_LOCK(cs_main, return NodeState(peer).nUnconnectingHeaders), 0);
    EXPECT_TRUE(m_log->Has("resetting nUnconnectingHeaders (10 -> 0)"));
    for (int i = 1; i <= 9; ++i) SendHeaders(peer, orphan_headers(1, 100 + i));
    EXPECT_EQ(Score(peer), 20);

    // Eight unconnecting headers go to validation, which refuses the missing parent.
    SendHeaders(peer, orphan_headers(8, 200));
    EXPECT_EQ(Score(peer), 30);
    EXPECT_EQ(WITH_LOCK(cs_main, return NodeState(peer).nUnconnectingHeaders), 9);
}

TEST_F(PeerManHeadersTest, BrokenSequencesAndInvalidProofsOfWorkArePunished)
{
    // A gap inside the message: 20 points, nothing stored.
    const TestPeer gap = AddPeer(ConnectionType::INBOUND, "1.2.3.4");
    auto headers = HeadersOnTip(4);
    std::swap(headers[1], headers[2]);
    SendHeaders(gap, headers);
    EXPECT_EQ(Score(gap), 20);
    EXPECT_TRUE(m_log->Has("non-continuous headers sequence"));
    EXPECT_EQ(Lookup(headers[0].GetHash()), nullptr);

    // A header with a failing proof of work: the peer is discouraged, the headers
    // before it stay.
    const TestPeer cheat = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5");
    headers = HeadersOn(WITH_LOCK(cs_main, return Tip()), 5, {3});
    SendHeaders(cheat, headers);
    EXPECT_EQ(Score(cheat), 100);
    EXPECT_TRUE(m_log->Has("invalid header received"));
    EXPECT_NE(Lookup(headers[2].GetHash()), nullptr);
    EXPECT_EQ(Lookup(headers[3].GetHash()), nullptr);
    SendTurn(cheat);
    EXPECT_TRUE(cheat.node->m_disconnect);
    EXPECT_TRUE(m_stack->banman.IsDiscouraged(cheat.node->m_addr));

    // Too many headers in one message.
    const TestPeer flood = AddPeer(ConnectionType::INBOUND, "1.2.3.6");
    std::vector<unsigned char> oversized;
    CVectorWriter writer{SER_NETWORK, PROTOCOL_VERSION, oversized, 0};
    WriteCompactSize(writer, MAX_HEADERS_PER_MESSAGE + 1);
    Deliver(*m_stack->peerman, *flood.node, "headers", oversized);
    EXPECT_EQ(Score(flood), 20);
    EXPECT_TRUE(m_log->Has("headers message size = 10001"));

    // An empty message changes nothing and sends nothing.
    SendHeaders(flood, {});
    EXPECT_TRUE(ReadSent(flood.far).empty());
    EXPECT_EQ(Score(flood), 20);
}

TEST_F(PeerManHeadersTest, DirectFetchNearTheTip)
{
    ClockAtTip();
    // Version 2 compact blocks, which this witness node wants.
    const TestPeer compact = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
    Deliver(*m_stack->peerman, *compact.node, "sendcmpct", Payload(PROTOCOL_VERSION, false, uint64_t{2}));
    const TestPeer plain = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5");

    // One new block, nothing else in flight: asked for as a compact block.
    const auto one = HeadersOnTip(1);
    SendHeaders(compact, one);
    auto items = GetDataItems(ReadSent(compact.far));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].type, static_cast<uint32_t>(MSG_CMPCT_BLOCK));
    EXPECT_EQ(items[0].hash, one[0].GetHash());
    EXPECT_EQ(InFlight(compact), 1);
    // The last-announcement time moved: the header brought more work.
    EXPECT_EQ(WITH_LOCK(cs_main, return NodeState(compact).m_last_block_announcement_time), GetTime());

    // Three more from the other peer, whose parent block is missing: whole
    // witness blocks, oldest first, without the one already in flight.
    const auto three = HeadersOn(Lookup(one[0].GetHash()), 3);
    std::vector<CBlockHeader> four{one[0]};
    four.insert(four.end(), three.begin(), three.end());
    SendHeaders(plain, four);
    items = GetDataItems(ReadSent(plain.far));
    ASSERT_EQ(items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].type, static_cast<uint32_t>(MSG_BLOCK | MSG_WITNESS_FLAG));
        EXPECT_EQ(items[i].hash, three[i].GetHash());
    }
    EXPECT_TRUE(m_log->Has("via headers direct fetch"));
    EXPECT_EQ(InFlight(plain), 3);

    // A peer already at 32 blocks in flight is asked for nothing more.
    const auto many = HeadersOn(Lookup(three.back().GetHash()), MAX_BLOCKS_IN_FLIGHT_PER_PEER - 3);
    SendHeaders(plain, many);
    EXPECT_EQ(InFlight(plain), MAX_BLOCKS_IN_FLIGHT_PER_PEER);
    SendHeaders(plain, HeadersOn(Lookup(many.back().GetHash()), 1));
    EXPECT_TRUE(GetDataItems(ReadSent(plain.far)).size() == static_cast<size_t>(MAX_BLOCKS_IN_FLIGHT_PER_PEER - 3));
    EXPECT_EQ(InFlight(plain), MAX_BLOCKS_IN_FLIGHT_PER_PEER);

    // A fork from deep below: too far to fetch directly.
    const auto deep = HeadersOn(WITH_LOCK(cs_main, return At(1)), CHAIN_LENGTH + 40);
    const TestPeer forked = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.6");
    SendHeaders(forked, deep);
    EXPECT_TRUE(GetDataItems(ReadSent(forked.far)).empty());
    EXPECT_TRUE(m_log->Has("Large reorg, won't direct fetch to " + deep.back().GetHash().ToString()));
}

TEST_F(PeerManHeadersTest, OutboundPeersByTheWorkTheyOffer)
{
    // Initial download (the clock is far past the tip) with a minimum chain work
    // above anything the peers offer.
    const arith_uint256 saved = nMinimumChainWork;
    nMinimumChainWork = UintToArith256(uint256S("ffffffff"));
    const TestPeer outbound = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
    const TestPeer block_relay = AddPeer(ConnectionType::BLOCK_RELAY_ONLY, "1.2.3.5");
    const TestPeer inbound = AddPeer(ConnectionType::INBOUND, "1.2.3.6");
    const auto headers = HeadersOnTip(2);
    for (const TestPeer* peer : {&outbound, &block_relay, &inbound}) SendHeaders(*peer, headers);
    EXPECT_TRUE(outbound.node->m_disconnect);
    EXPECT_TRUE(block_relay.node->m_disconnect);
    EXPECT_FALSE(inbound.node->m_disconnect);
    EXPECT_EQ(m_log->Count("headers chain has insufficient work"), 2u);
    nMinimumChainWork = saved;

    // Enough work: the first four full-relay outbound peers are protected.
    std::vector<TestPeer> peers;
    for (int i = 0; i < 6; ++i) {
        peers.push_back(AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "2.3.4." + std::to_string(i + 1)));
        SendHeaders(peers.back(), headers);
    }
    LOCK(cs_main);
    EXPECT_EQ(Impl().m_outbound_peers_with_protect_from_disconnect, 4);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(NodeState(peers[i]).m_chain_sync.m_protected, i < 4) << i;
    EXPECT_FALSE(NodeState(inbound).m_chain_sync.m_protected);
}

TEST_F(PeerManHeadersTest, UpdateLastBlockAnnounceTimeForKnownPeersOnly)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    Impl().UpdateLastBlockAnnounceTime(peer.node->GetId(), 12345);
    Impl().UpdateLastBlockAnnounceTime(9999, 1);
    EXPECT_EQ(WITH_LOCK(cs_main, return NodeState(peer).m_last_block_announcement_time), 12345);
}

/** Ten thousand headers: no block-tree check after each. */
class PeerManFullBatchTest : public PeerManSyncTest
{
protected:
    PeerManFullBatchTest() { m_check_block_index = false; }
};

TEST_F(PeerManFullBatchTest, AFullBatchAsksForMore)
{
    // The headers run a second apart, so the clock must be past the last one.
    ClockAtTip(MAX_HEADERS_PER_MESSAGE + 60);
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    const auto headers = HeadersOnTip(MAX_HEADERS_PER_MESSAGE);
    const std::vector<CBlockHeader> short_batch(headers.begin(), headers.end() - 1);
    SendHeaders(peer, short_batch);
    EXPECT_EQ(CountType(ReadSent(peer.far), "getheaders"), 0u);

    SendHeaders(peer, headers);
    const auto sent = ReadSent(peer.far);
    ASSERT_EQ(CountType(sent, "getheaders"), 1u);
    for (const SentMessage& msg : sent) {
        if (msg.type != "getheaders") continue;
        EXPECT_EQ(ParseGetHeaders(msg.payload).locator.front(), headers.back().GetHash());
    }
    EXPECT_TRUE(m_log->Has(strprintf("more getheaders (%d) to end to peer=", CHAIN_LENGTH + MAX_HEADERS_PER_MESSAGE)));
    EXPECT_EQ(WITH_LOCK(cs_main, return NodeState(peer).m_best_known_block->GetBlockHash()), headers.back().GetHash());
}

} // namespace
} // namespace test
