// The small negotiation messages on a peer driven message by message:
// sendcmpct locks in its first version, sendheaders sets its flag, a second
// verack is ignored, and renegotiating after verack ends the connection.

#include <test/node/peerman_setup.h>

#include <gtest/gtest.h>

namespace test {
namespace {

using PeerManNegotiationTest = PeerManUnitTest;

// The parameter types fix the wire format: one byte for the bool, then eight for the version. A
// plain int literal passed straight to Payload would be written as four.
std::vector<unsigned char> SendCmpct(bool announce, uint64_t version)
{
    return Payload(PROTOCOL_VERSION, announce, version);
}

// Sends versions 3, 1, 2 and 1 again to one peer. The first accepted version decides which later
// messages may change the announce preference.
TEST_F(PeerManNegotiationTest, SendCmpctLocksInTheFirstAcceptedVersion)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    struct CompactFlags {
        bool m_provides_compact_blocks, m_wants_witness_compact, m_prefers_compact_announce,
            m_supports_desired_compact_version;
    };
    // Copies the flags under cs_main at each call, so every expectation sees the state left by the
    // latest message and compares it without holding the lock.
    auto state = [&] {
        LOCK(cs_main);
        const CNodeState& s = *Impl().State(peer.node->GetId());
        return CompactFlags{s.m_provides_compact_blocks, s.m_wants_witness_compact, s.m_prefers_compact_announce,
                            s.m_supports_desired_compact_version};
    };
    // Unknown versions change nothing.
    Deliver(*m_stack->peerman, *peer.node, "sendcmpct", SendCmpct(true, 3));
    EXPECT_FALSE(state().m_provides_compact_blocks);

    Deliver(*m_stack->peerman, *peer.node, "sendcmpct", SendCmpct(true, 1));
    EXPECT_TRUE(state().m_provides_compact_blocks);
    EXPECT_FALSE(state().m_wants_witness_compact);
    EXPECT_TRUE(state().m_prefers_compact_announce);
    EXPECT_TRUE(peer.node->m_zlp152_hb_from);
    // We serve witnesses, so version 1 is not the one we want.
    EXPECT_FALSE(state().m_supports_desired_compact_version);

    // Version 2 later leaves the announce preference of version 1 alone.
    Deliver(*m_stack->peerman, *peer.node, "sendcmpct", SendCmpct(false, 2));
    EXPECT_FALSE(state().m_wants_witness_compact);
    EXPECT_TRUE(state().m_prefers_compact_announce);
    // The one flag version 2 still changes: it records that the peer can speak it, while the
    // version in use stays 1.
    EXPECT_TRUE(state().m_supports_desired_compact_version);

    // This matches the locked version, so its false is applied, clearing both the preference and
    // the flag on the node.
    Deliver(*m_stack->peerman, *peer.node, "sendcmpct", SendCmpct(false, 1));
    EXPECT_FALSE(state().m_prefers_compact_announce);
    EXPECT_FALSE(peer.node->m_zlp152_hb_from);
}

// AddPeer has completed the handshake here, so the verack and version below are repeats. The order
// matters: wtxidrelay goes last because it disconnects the peer, while the others must leave it
// connected.
TEST_F(PeerManNegotiationTest, FlagsAfterVerack)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    Deliver(*m_stack->peerman, *peer.node, "sendheaders");
    EXPECT_TRUE(WITH_LOCK(cs_main, return Impl().State(peer.node->GetId())->m_wants_headers));
    Deliver(*m_stack->peerman, *peer.node, "verack");
    EXPECT_TRUE(m_log->Has("ignoring redundant verack message from peer="));
    EXPECT_TRUE(ReadSent(peer.far).empty());
    Deliver(*m_stack->peerman, *peer.node, "version");
    EXPECT_TRUE(m_log->Has("redundant version message from peer="));
    EXPECT_FALSE(peer.node->m_disconnect);
    Deliver(*m_stack->peerman, *peer.node, "wtxidrelay");
    EXPECT_TRUE(peer.node->m_disconnect);
    EXPECT_TRUE(m_log->Has("wtxidrelay received after verack from peer="));
    // The refused message must not count the peer either.
    EXPECT_EQ(WITH_LOCK(cs_main, return Impl().m_wtxid_relay_peers), 0);
}

// The handshake is driven by hand and stops before verack, so both wtxidrelay messages arrive
// while they are still allowed. The counter counts peers, not messages: the second is logged and
// ignored.
TEST_F(PeerManNegotiationTest, DuplicateWtxidRelayIsCountedOnce)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND, "1.2.3.4", NetPermissionFlags::None, false);
    const CAddress none{CService{}, NODE_NONE};
    Deliver(*m_stack->peerman, *peer.node, "version",
            Payload(INIT_PROTO_VERSION, PROTOCOL_VERSION, static_cast<uint64_t>(TEST_LOCAL_SERVICES), GetTime(), none,
                    none, uint64_t{1}, std::string{}, 0, true));
    Deliver(*m_stack->peerman, *peer.node, "wtxidrelay");
    Deliver(*m_stack->peerman, *peer.node, "wtxidrelay");
    EXPECT_EQ(WITH_LOCK(cs_main, return Impl().m_wtxid_relay_peers), 1);
    EXPECT_TRUE(m_log->Has("ignoring duplicate wtxidrelay from peer="));
}

} // namespace
} // namespace test
