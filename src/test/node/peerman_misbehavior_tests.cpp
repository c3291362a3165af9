// Misbehaviour points, the two result tables, discouragement at the next send
// turn with its exemptions, and the bookkeeping once every peer has left.

#include <test/node/peerman_setup.h>

#include <gtest/gtest.h>

namespace test {
namespace {

using PeerManMisbehaviorTest = PeerManUnitTest;

// Keeps score and punishment apart: points add up at once, the pending flag is set when the score
// reaches 100 from below, and disconnecting and discouraging wait for SendTurn.
TEST_F(PeerManMisbehaviorTest, FlaggedOnlyOnTheCrossingAndPunishedAtTheNextSendTurn)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND, "1.2.3.4");
    // Four times 20 makes 80, still short of the threshold, so the flag checked next must be
    // clear; the fifth call takes the score from 80 to 100.
    for (int i = 0; i < 4; ++i) m_stack->peerman->Misbehaving(peer.node->GetId(), 20, "test");
    EXPECT_FALSE(WITH_LOCK(Ref(peer)->m_misbehaviour_mutex, return Ref(peer)->m_discourage_pending));
    m_stack->peerman->Misbehaving(peer.node->GetId(), 20, "fifth");
    EXPECT_EQ(Score(peer), 100);
    EXPECT_TRUE(WITH_LOCK(Ref(peer)->m_misbehaviour_mutex, return Ref(peer)->m_discourage_pending));
    // This call starts at 100, so it crosses nothing: the score still rises to 120, but the
    // threshold text stays at one occurrence in the log.
    m_stack->peerman->Misbehaving(peer.node->GetId(), 20, "");
    EXPECT_EQ(Score(peer), 120);
    EXPECT_EQ(m_log->Count("DISCOURAGE THRESHOLD EXCEEDED"), 1u);
    EXPECT_TRUE(m_log->Has("Misbehaving: peer=" + std::to_string(peer.node->GetId()) + " (80 -> 100) DISCOURAGE THRESHOLD EXCEEDED: fifth"));
    EXPECT_TRUE(m_log->Has("(100 -> 120)\n"));

    // Points alone do not disconnect; the send turn does.
    EXPECT_FALSE(peer.node->m_disconnect);
    // The disconnect flag has to be read before this call as well as after it, or the test could
    // not tell which step dropped the peer.
    SendTurn(peer);
    EXPECT_TRUE(peer.node->m_disconnect);
    EXPECT_TRUE(m_stack->banman.IsDiscouraged(peer.node->m_addr));
    EXPECT_TRUE(m_log->Has("Disconnecting and discouraging peer"));

    // An unknown peer costs nothing.
    m_stack->peerman->Misbehaving(9999, 100, "gone");
}

// Takes each exempt peer past the threshold twice. The noban and manual peers stay connected, the
// local one is dropped, and none has its address discouraged.
TEST_F(PeerManMisbehaviorTest, ExemptPeersAreNotDiscouraged)
{
    struct Case {
        const char* name;
        ConnectionType type;
        const char* ip;
        NetPermissionFlags permissions;
        bool disconnected;
        // The three texts differ, so counting one in the log shared by the whole loop is not
        // disturbed by the other rows.
        const char* log;
    };
    const Case cases[] = {
        {"noban", ConnectionType::INBOUND, "1.2.3.5", NetPermissionFlags::NoBan, false, "Warning: not punishing noban peer"},
        {"manual", ConnectionType::MANUAL, "1.2.3.6", NetPermissionFlags::None, false,
         "Warning: not punishing manually connected peer"},
        {"local", ConnectionType::INBOUND, "127.0.0.1", NetPermissionFlags::None, true,
         "Warning: disconnecting but not discouraging local peer"},
    };
    for (const Case& c : cases) {
        const TestPeer peer = AddPeer(c.type, c.ip, c.permissions);
        m_stack->peerman->Misbehaving(peer.node->GetId(), 100, c.name);
        SendTurn(peer);
        // The score goes from 100 to 200 here without crossing the threshold again, so the next
        // send turn finds no pending flag and logs no second warning.
        m_stack->peerman->Misbehaving(peer.node->GetId(), 100, c.name);
        SendTurn(peer);
        EXPECT_EQ(peer.node->m_disconnect.load(), c.disconnected) << c.name;
        EXPECT_FALSE(m_stack->banman.IsDiscouraged(peer.node->m_addr)) << c.name;
        // The flag is consumed once, so the warning comes once.
        EXPECT_EQ(m_log->Count(c.log), 1u) << c.name;
    }
}

// The five results that cost nothing share one peer, so a single zero score afterwards covers them
// all. The consensus failure has to come last, since it takes the same score to 100.
TEST_F(PeerManMisbehaviorTest, TransactionResults)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    const NodeId id = peer.node->GetId();
    for (const TxValidationResult result :
         {TxValidationResult::TX_NOT_STANDARD, TxValidationResult::TX_MISSING_INPUTS, TxValidationResult::TX_CONFLICT,
          TxValidationResult::TX_MEMPOOL_POLICY, TxValidationResult::TX_WITNESS_MUTATED}) {
        TxValidationState state;
        state.Invalid(result, "reason");
        EXPECT_FALSE(Impl().MaybePunishNodeForTx(id, state, "policy"));
    }
    EXPECT_EQ(Score(peer), 0);
    // The caller's message is logged even when the result brings no points.
    EXPECT_TRUE(m_log->Has("peer=" + std::to_string(id) + ": policy\n"));
    TxValidationState consensus;
    consensus.Invalid(TxValidationResult::TX_CONSENSUS, "bad");
    EXPECT_TRUE(Impl().MaybePunishNodeForTx(id, consensus, "consensus"));
    EXPECT_EQ(Score(peer), 100);
}

// Checks the return value and the points separately, because they can disagree: BLOCK_INVALID_PREV
// and BLOCK_CHECKPOINT return true here yet leave the score at 0.
TEST_F(PeerManMisbehaviorTest, BlockResults)
{
    using R = BlockValidationResult;
    struct Case {
        R result;
        // Whether the block came by compact block relay. That excuses the consensus, mutated and
        // cached-invalid rows, but not an invalid header, which costs 100 either way.
        bool via_compact;
        bool inbound;
        bool punished;
        int points;
    };
    // BLOCK_CACHED_INVALID is the one result listed for both directions: outside compact relay an
    // outbound peer pays 100 for it and an inbound peer nothing.
    const Case cases[] = {
        {R::BLOCK_CONSENSUS, false, false, true, 100},
        {R::BLOCK_CONSENSUS, true, false, false, 0},
        {R::BLOCK_MUTATED, false, true, true, 100},
        {R::BLOCK_MUTATED, true, false, false, 0},
        {R::BLOCK_CACHED_INVALID, false, false, true, 100},
        {R::BLOCK_CACHED_INVALID, false, true, false, 0},
        {R::BLOCK_CACHED_INVALID, true, false, false, 0},
        // Each invalid header costs us a proof-of-work hash.
        {R::BLOCK_INVALID_HEADER, false, true, true, 100},
        {R::BLOCK_INVALID_HEADER, true, false, true, 100},
        {R::BLOCK_MISSING_PREV, false, true, true, 10},
        {R::BLOCK_INVALID_PREV, false, false, true, 0},
        {R::BLOCK_CHECKPOINT, false, false, true, 0},
        {R::BLOCK_RESULT_UNSET, false, false, false, 0},
        {R::BLOCK_TIME_FUTURE, false, false, false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const TestPeer peer = AddPeer(c.inbound ? ConnectionType::INBOUND : ConnectionType::OUTBOUND_FULL_RELAY,
                                      "2.3.4." + std::to_string(++n));
        BlockValidationState state;
        state.Invalid(c.result, "reason");
        // Names the row by the number of its result, relay path and direction, since the same
        // result appears in several rows.
        const std::string what = "result " + std::to_string(static_cast<int>(c.result)) + (c.via_compact ? " compact" : "") +
                                 (c.inbound ? " inbound" : " outbound");
        EXPECT_EQ(Impl().MaybePunishNodeForBlock(peer.node->GetId(), state, c.via_compact, ""), c.punished) << what;
        EXPECT_EQ(Score(peer), c.points) << what;
    }
}

// Raises the counters through a real handshake, checks that they rose, then removes the peers and
// expects zero. Without the check in the middle, counters that never moved would pass too.
TEST_F(PeerManMisbehaviorTest, EveryCounterAndMapIsEmptyAfterTheLastPeerLeaves)
{
    // Peers that touch every counter: wtxid relay, preferred download (outbound),
    // a noban inbound (also preferred), a block-relay-only peer.
    std::vector<TestPeer> peers;
    // The last argument, false, leaves the handshake to the loop below, which needs to put
    // wtxidrelay between version and verack.
    peers.push_back(AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "3.4.5.6", NetPermissionFlags::None, false));
    peers.push_back(AddPeer(ConnectionType::INBOUND, "3.4.5.7", NetPermissionFlags::NoBan, false));
    peers.push_back(AddPeer(ConnectionType::BLOCK_RELAY_ONLY, "3.4.5.8", NetPermissionFlags::None, false));
    for (const TestPeer& peer : peers) {
        const CAddress none{CService{}, NODE_NONE};
        Deliver(*m_stack->peerman, *peer.node, "version",
                Payload(INIT_PROTO_VERSION, PROTOCOL_VERSION, static_cast<uint64_t>(TEST_LOCAL_SERVICES), GetTime(),
                        none, none, uint64_t{1}, std::string{}, 0, true));
        // Has to come before verack: afterwards it would end the connection and the peer would not
        // be counted.
        Deliver(*m_stack->peerman, *peer.node, "wtxidrelay");
        Deliver(*m_stack->peerman, *peer.node, "verack");
    }
    {
        // The inner scope gives cs_main back before the peers are removed.
        LOCK(cs_main);
        EXPECT_EQ(Impl().m_wtxid_relay_peers, 3);
        // All three count as preferred: the two outbound kinds by their direction, the inbound one
        // through its NoBan permission.
        EXPECT_EQ(Impl().nPreferredDownload, 3);
        EXPECT_EQ(Impl().mapNodeState.size(), 3u);
    }
    EXPECT_EQ(Impl().PeerCount(), 3u);
    for (const TestPeer& peer : peers) RemovePeer(peer);
    LOCK(cs_main);
    EXPECT_EQ(Impl().PeerCount(), 0u);
    EXPECT_TRUE(Impl().mapNodeState.empty());
    EXPECT_TRUE(Impl().mapBlocksInFlight.empty());
    EXPECT_EQ(Impl().m_wtxid_relay_peers, 0);
    EXPECT_EQ(Impl().nPreferredDownload, 0);
    // The test did not check this counter or the next two while the peers were connected; zero
    // here also shows that leaving does not subtract what was never added.
    EXPECT_EQ(Impl().m_peers_downloading_from, 0);
    EXPECT_EQ(Impl().m_outbound_peers_with_protect_from_disconnect, 0);
    EXPECT_EQ(Impl().m_headers_sync_peers, 0);
    // One line for each of the three removed peers.
    EXPECT_EQ(m_log->Count("Cleared nodestate for peer="), 3u);
}

} // namespace
} // namespace test
