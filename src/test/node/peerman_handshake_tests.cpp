// The version handshake and the dispatcher's gates, driven over loopback by the
// scripted Python peer, plus the message loop's one-message-per-turn rule.

#include <test/node/peerman_setup.h>

#include <gtest/gtest.h>

namespace test {
namespace {

// Checks the version handshake and the message gates by running a scripted peer as a child process
// against a started node, then checks the message loop on paired sockets with no script. A
// scripted test picks a scenario by name, reads the child's reports with Expect in the order they
// are expected, and only then looks at node state or searches the log. Reading the reports first
// matters because the node works on its own threads. The loop tests start no stack and call
// ProcessMessages themselves, so each turn can be examined alone.
class PeerManHandshakeTest : public PeerManTest
{
protected:
    // The log is set up before the stack is made and started, so that messages from the node's
    // first moments can be found by the tests. ASSERT_TRUE ends the setup if the node cannot
    // start, since Port() is needed by the scenarios.
    void SetUp() override
    {
        PeerManTest::SetUp();
        m_log = std::make_unique<NetLog>(m_tmp.path());
        m_stack = &MakeStack();
        ASSERT_TRUE(m_stack->Start());
    }
    // Teardown runs in the reverse order of setup: the stacks go while the log still exists, and
    // the base fixture goes last. m_stack is a plain pointer that owns nothing, so it must not be
    // used once m_stacks is cleared.
    void TearDown() override
    {
        m_stacks.clear();
        m_log.reset();
        PeerManTest::TearDown();
    }

    /** The peer connecting to our node and playing scenario. */
    std::unique_ptr<ChildProcess> Inbound(const std::string& scenario)
    {
        return std::make_unique<ChildProcess>(PythonPeer({"connect", std::to_string(m_stack->Port()), scenario}));
    }
    /** The peer listening for our node's connection of type, playing scenario. */
    std::unique_ptr<ChildProcess> Outbound(const std::string& scenario, ConnectionType type,
                                           std::vector<std::string> extra = {})
    {
        std::vector<std::string> args{"listen", scenario};
        args.insert(args.end(), extra.begin(), extra.end());
        auto child = std::make_unique<ChildProcess>(PythonPeer(args));
        // The child picks the port and reports it, so this read must come before ConnectOutbound.
        // It also holds the test back until the child has got far enough to report a port.
        const int port = std::stoi(Expect(*child, "port"));
        m_stack->connman.ConnectOutbound(*m_stack->peerman, static_cast<uint16_t>(port), type);
        return child;
    }

    int WtxidRelayPeers() { return WITH_LOCK(cs_main, return m_stack->Impl().m_wtxid_relay_peers); }

    std::unique_ptr<NetLog> m_log;
    NodeStack* m_stack{nullptr};
};

TEST_F(PeerManHandshakeTest, ObsoleteVersionIsDropped)
{
    auto peer = Inbound("obsolete");
    EXPECT_EQ(Expect(*peer, "closed"), "1");
    EXPECT_TRUE(m_log->Has("using obsolete version 70016; disconnecting"));
}

// The common version is the lower of the two sides' versions: min(70018, 70017) = 70017. The
// wtxidrelay and sendaddrv2 offers are therefore left out of what the peer receives.
TEST_F(PeerManHandshakeTest, OlderPeerGetsOnlyVerackAndItsWtxidRelayIsIgnored)
{
    auto peer = Inbound("old");
    EXPECT_EQ(Expect(*peer, "got"), "version,verack");
    EXPECT_EQ(Expect(*peer, "open"), "1");
    const auto node = m_stack->OnlyNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetCommonVersion(), 70017);
    EXPECT_EQ(node->m_version, 70017);
    // The peer did send wtxidrelay, but an ignored message must not raise the count of peers
    // relaying by wtxid.
    EXPECT_EQ(WtxidRelayPeers(), 0);
    EXPECT_TRUE(m_log->Has("ignoring wtxidrelay due to old common version=70017"));
}

// Both offers have to arrive between version and verack, because verack ends the negotiation. A
// sendaddrv2 that comes later costs the peer its connection.
TEST_F(PeerManHandshakeTest, NewerPeerNegotiatesInOrderAndMayNotRenegotiateAfterVerack)
{
    auto peer = Inbound("new");
    EXPECT_EQ(Expect(*peer, "got"), "version,wtxidrelay,sendaddrv2,verack");
    // We serve witnesses, so compact blocks version 2 is offered before version 1.
    EXPECT_EQ(Expect(*peer, "after"), "sendheaders,sendcmpct2,sendcmpct1");
    EXPECT_EQ(Expect(*peer, "closed"), "1");
    EXPECT_TRUE(m_log->Has("sendaddrv2 received after verack"));
}

TEST_F(PeerManHandshakeTest, NegotiationRecordsOnTheNode)
{
    auto peer = Inbound("old");
    EXPECT_EQ(Expect(*peer, "got"), "version,verack");
    EXPECT_EQ(Expect(*peer, "open"), "1");
    const auto node = m_stack->OnlyNode();
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->m_successfully_connected);
    EXPECT_EQ(node->m_services, NODE_NETWORK | NODE_WITNESS);
    EXPECT_EQ(WITH_LOCK(node->m_subver_mutex, return node->m_clean_subver), "/p2p-test:0.1/");
    // The state belongs to cs_main, so the lock stays held to the end of the test while the
    // pointer is in use.
    LOCK(cs_main);
    const CNodeState* state = m_stack->Impl().State(node->GetId());
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->m_has_witness);
    // An inbound peer without noban is not a preferred download source.
    EXPECT_FALSE(state->m_preferred_download);
}

TEST_F(PeerManHandshakeTest, ReceiverAddressOnlyVersionTakesTheDefaults)
{
    auto peer = Inbound("short");
    EXPECT_EQ(Expect(*peer, "open"), "1");
    const auto node = m_stack->OnlyNode();
    ASSERT_NE(node, nullptr);
    CNodeStateStats stats;
    ASSERT_TRUE(m_stack->peerman->GetNodeStateStats(node->GetId(), stats));
    EXPECT_EQ(stats.m_start_height, -1);
    EXPECT_EQ(stats.m_ping_wait_time.count(), 0);
    EXPECT_EQ(WITH_LOCK(node->m_subver_mutex, return node->m_clean_subver), "");
    ASSERT_NE(node->m_tx_relay, nullptr);
    EXPECT_TRUE(WITH_LOCK(node->m_tx_relay->m_filter_mutex, return node->m_tx_relay->m_relay_txs));
}

TEST_F(PeerManHandshakeTest, NegativeTimeCountsAsZero)
{
    auto peer = Inbound("negtime");
    EXPECT_EQ(Expect(*peer, "open"), "1");
    const auto node = m_stack->OnlyNode();
    ASSERT_NE(node, nullptr);
    // The offset is the peer's time minus ours. With the negative time taken as 0 and our clock at
    // 1000, it would be 0 - 1000 = -1000. The equality needs a clock that stands still between the
    // handshake and this line.
    EXPECT_EQ(node->m_time_offset, -GetTime());
}

TEST_F(PeerManHandshakeTest, GatesUnknownTypesAndMalformedPayloads)
{
    // Enough addresses for a getaddr answer (at most 23 % of them).
    for (int i = 0; i < 100; ++i) {
        const CService addr = LookupNumeric("5.6." + std::to_string(i) + ".1", 8333);
        m_stack->addrman.Add(CAddress{addr, NODE_NETWORK, static_cast<uint32_t>(GetTime())},
                             LookupNumeric("5.6.200.1", 8333));
    }
    ClockPump pump;
    auto peer = Inbound("gating");
    EXPECT_EQ(Expect(*peer, "version"), "70018");
    const int answered = std::stoi(Expect(*peer, "addr"));
    EXPECT_GT(answered, 0);
    // 23 % of 100 addresses is 23. The bound also holds if the address manager kept fewer than
    // were added, as the share then shrinks too.
    EXPECT_LE(answered, 23);
    EXPECT_EQ(Expect(*peer, "second"), "0");
    // The connection outlives every bad message in the scenario: they are logged and dropped, not
    // punished by a disconnect.
    EXPECT_EQ(Expect(*peer, "open"), "1");

    EXPECT_TRUE(m_log->Has("non-version message before version handshake. Message \"ping\""));
    EXPECT_TRUE(m_log->Has("ProcessMessages(version, "));
    EXPECT_TRUE(m_log->Has("String length limit exceeded"));
    EXPECT_TRUE(m_log->Has("Unsupported message \"getaddr\" prior to verack"));
    // Only the first is a made-up type. The others are real protocol messages that a node sends as
    // answers but has no handler for when they come in.
    for (const char* type : {"zzzz", "merkleblock", "cfilter", "cfheaders", "cfcheckpt"}) {
        EXPECT_TRUE(m_log->Has(std::string{"Unknown command \""} + type + "\"")) << type;
    }
    // A sendcmpct payload is a one-byte flag and an eight-byte version, 9 bytes in all, so a
    // single byte runs out during reading and throws.
    EXPECT_TRUE(m_log->Has("ProcessMessages(sendcmpct, 1 bytes): Exception"));
    EXPECT_TRUE(m_log->Has("ProcessMessages(addr, 1 bytes): Exception"));
    EXPECT_TRUE(m_log->Has("Ignoring repeated \"getaddr\""));
}

TEST_F(PeerManHandshakeTest, FeelerIsDroppedAfterVersion)
{
    auto peer = Outbound("feeler", ConnectionType::FEELER);
    EXPECT_EQ(Expect(*peer, "their_version"), "70018");
    EXPECT_EQ(Expect(*peer, "closed"), "1");
    EXPECT_TRUE(m_log->Has("feeler connection completed"));
}

// The expected 9 is NODE_NETWORK (1) plus NODE_WITNESS (8). The offered 4 shares no bit with it.
TEST_F(PeerManHandshakeTest, OutboundPeerWithoutDesirableServicesIsDropped)
{
    auto peer = Outbound("services", ConnectionType::OUTBOUND_FULL_RELAY);
    EXPECT_EQ(Expect(*peer, "closed"), "1");
    EXPECT_TRUE(m_log->Has("does not offer the expected services (00000004 offered, 00000009 expected); disconnecting"));
}

TEST_F(PeerManHandshakeTest, ConnectionToSelfIsFoundByNonce)
{
    // The script gets our own listening port as an extra argument after "listen" and "self".
    auto peer = Outbound("self", ConnectionType::OUTBOUND_FULL_RELAY, {std::to_string(m_stack->Port())});
    EXPECT_EQ(Expect(*peer, "closed"), "1");
    EXPECT_TRUE(m_log->Has("connected to self at 127.0.0.1"));
}

TEST_F(PeerManHandshakeTest, OutboundPeerIsAskedForAddresses)
{
    auto peer = Outbound("outbound", ConnectionType::OUTBOUND_FULL_RELAY);
    EXPECT_EQ(Expect(*peer, "their_version"), "70018 relay 1");
    EXPECT_EQ(Expect(*peer, "asked"), "wtxidrelay,sendaddrv2,verack,getaddr");
    EXPECT_EQ(Expect(*peer, "open"), "1");
    const auto node = m_stack->OnlyNode();
    ASSERT_NE(node, nullptr);
    const PeerRef ref = m_stack->Impl().GetPeerRef(node->GetId());
    ASSERT_NE(ref, nullptr);
    EXPECT_TRUE(ref->m_getaddr_requested);
    // Asking for addresses adds 1000 tokens, enough for one full answer to pass the address rate
    // limit. The bucket may already hold a little, hence "at least" and not "equal".
    EXPECT_GE(ref->m_addr_tokens, 1000.0);
    EXPECT_TRUE(m_log->Has("New outbound peer connected: version: 70018"));
}

/** The message loop, on a peer no thread serves. */
class PeerManLoopTest : public PeerManTest
{
};

TEST_F(PeerManLoopTest, OneMessagePerTurnAndPendingGetdataFirst)
{
    NodeStack& stack = MakeStack();
    // AddPairedNode stores the peer's end of the socket pair here. The test owns it and closes it
    // at the end.
    int far = -1;
    CNode* node = stack.connman.AddPairedNode(*stack.peerman, ConnectionType::INBOUND,
                                              CAddress{LookupNumeric("1.2.3.4", 8333), NODE_NONE}, &far);
    auto queue = [&](const std::string& type) {
        CNetMessage msg(CDataStream(SER_NETWORK, INIT_PROTO_VERSION));
        msg.m_type = type;
        // A message without payload is just its header: 4 bytes magic, 12 type, 4 length and 4
        // checksum, 24 in all. The queue's byte count must grow by the same amount as the
        // message's wire size, or the check for 24 left after one turn would fail.
        msg.m_wire_size = 24;
        LOCK(node->m_process_mutex);
        node->m_process_queue.push_back(std::move(msg));
        node->m_process_queue_size += 24;
    };
    queue("verack");
    queue("verack");
    std::atomic<bool> interrupt{false};
    // True means that work remains: one verack was taken and the second still waits.
    EXPECT_TRUE(stack.peerman->ProcessMessages(node, interrupt));
    EXPECT_EQ(WITH_LOCK(node->m_process_mutex, return node->m_process_queue.size()), 1u);
    EXPECT_EQ(WITH_LOCK(node->m_process_mutex, return node->m_process_queue_size), 24u);

    // Waiting getdata requests hold back new messages (a full send buffer keeps
    // this one waiting).
    const PeerRef peer = stack.Impl().GetPeerRef(node->GetId());
    WITH_LOCK(peer->m_getdata_mutex, peer->m_pending_getdata.emplace_back(MSG_BLOCK, uint256::ONE));
    node->m_pause_send = true;
    EXPECT_TRUE(stack.peerman->ProcessMessages(node, interrupt));
    EXPECT_EQ(WITH_LOCK(node->m_process_mutex, return node->m_process_queue.size()), 1u);
    WITH_LOCK(peer->m_getdata_mutex, peer->m_pending_getdata.clear());
    node->m_pause_send = false;

    // With the getdata queue empty and sending allowed again, this turn takes the last verack and
    // reports nothing left. The next call finds an empty queue and also returns false.
    EXPECT_FALSE(stack.peerman->ProcessMessages(node, interrupt));
    EXPECT_FALSE(stack.peerman->ProcessMessages(node, interrupt));
    close(far);
}

TEST_F(PeerManLoopTest, OutboundSendsVersionAtOnceInboundWaits)
{
    NodeStack& stack = MakeStack();
    // The height must be set before the peers are added, because the outbound node's version
    // message is written while it is being added.
    stack.peerman->SetBestHeight(7);
    int in_far = -1;
    int out_far = -1;
    stack.connman.AddPairedNode(*stack.peerman, ConnectionType::INBOUND, CAddress{LookupNumeric("1.2.3.4", 8333), NODE_NONE},
                                &in_far);
    stack.connman.AddPairedNode(*stack.peerman, ConnectionType::BLOCK_RELAY_ONLY,
                                CAddress{LookupNumeric("1.2.3.5", 8333), NODE_NONE}, &out_far);
    EXPECT_TRUE(ReadSent(in_far).empty());
    const auto sent = ReadSent(out_far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"version"});
    // version, services, time, receiver (26), sender (26), nonce, user agent, height, relay
    CDataStream s(sent[0].payload, SER_NETWORK, INIT_PROTO_VERSION);
    int version;
    uint64_t services;
    int64_t time;
    CAddress you, me;
    uint64_t nonce;
    std::string agent;
    int height;
    bool relay;
    // The reads must follow the wire order exactly. INIT_PROTO_VERSION on the stream makes each
    // CAddress 26 bytes (8 services, 16 address, 2 port); a later version would expect a 4-byte
    // time in front and shift every field after it.
    s >> version >> services >> time >> you >> me >> nonce >> agent >> height >> relay;
    EXPECT_EQ(version, PROTOCOL_VERSION);
    EXPECT_EQ(services, static_cast<uint64_t>(TEST_LOCAL_SERVICES));
    EXPECT_EQ(time, GetTime());
    // The peer's routable IPv4 address is written; ours is all zeros.
    EXPECT_EQ(you.ToStringIPPort(), "1.2.3.5:8333");
    EXPECT_FALSE(me.IsValid());
    EXPECT_EQ(height, 7);
    // A block-relay-only connection does not want transactions.
    EXPECT_FALSE(relay);
    // Nothing may follow the relay flag, so a field added to the message would show up here.
    EXPECT_TRUE(s.empty());
    close(in_far);
    close(out_far);
}

} // namespace
} // namespace test
