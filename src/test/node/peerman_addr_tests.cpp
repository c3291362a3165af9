// Address relay: the size limit, the token bucket, relay targets that hold for a
// day, block-relay-only peers, the send step in both forms, getaddr answers from
// the cache, and two node stacks exchanging addresses over loopback.

#include <test/node/peerman_setup.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace test {
namespace {

using PeerManAddrTest = PeerManUnitTest;

CAddress Routable(int i, uint32_t time, ServiceFlags services = NODE_NETWORK)
{
    return CAddress{LookupNumeric("9." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1", 8333), services,
                    time};
}

std::vector<unsigned char> AddrPayload(const std::vector<CAddress>& addrs)
{
    return Payload(PROTOCOL_VERSION, addrs);
}

/** A Tor v3 service, which only the variable-length form can carry. */
CService TorService()
{
    std::vector<unsigned char> bytes{4, 32};
    for (int i = 0; i < 32; ++i) bytes.push_back(static_cast<unsigned char>(i + 1));
    bytes.push_back(0x20);
    bytes.push_back(0x8d);
    CDataStream s(bytes, SER_NETWORK, PROTOCOL_VERSION | ADDRV2_FORMAT);
    CService service;
    s >> service;
    return service;
}

TEST_F(PeerManAddrTest, TooManyAddressesCostPointsAndStoreNothing)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND, "1.2.3.4", NetPermissionFlags::Addr);
    std::vector<CAddress> addrs;
    for (int i = 0; i < 1001; ++i) addrs.push_back(Routable(i, static_cast<uint32_t>(GetTime())));
    Deliver(*m_stack->peerman, *peer.node, "addr", AddrPayload(addrs));
    EXPECT_EQ(Score(peer), 20);
    EXPECT_EQ(m_stack->addrman.size(), 0u);
    EXPECT_TRUE(m_log->Has("addr message size = 1001"));

    // An outbound peer's answer of exactly 1000 is stored, and more may follow.
    const TestPeer outbound = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5");
    ASSERT_TRUE(Ref(outbound)->m_getaddr_requested);
    addrs.pop_back();
    Deliver(*m_stack->peerman, *outbound.node, "addr", AddrPayload(addrs));
    EXPECT_EQ(Score(outbound), 0);
    EXPECT_GT(m_stack->addrman.size(), 0u);
    EXPECT_TRUE(Ref(outbound)->m_getaddr_requested);
    Deliver(*m_stack->peerman, *outbound.node, "addr", AddrPayload({Routable(2000, GetTime())}));
    EXPECT_FALSE(Ref(outbound)->m_getaddr_requested);
}

TEST_F(PeerManAddrTest, TokenBucketUnderMockTime)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    const auto now = static_cast<uint32_t>(GetTime());
    // One token to start with: a self-announcement passes, the next is limited.
    Deliver(*m_stack->peerman, *peer.node, "addr", AddrPayload({Routable(1, now), Routable(2, now)}));
    CNodeStateStats stats;
    ASSERT_TRUE(m_stack->peerman->GetNodeStateStats(peer.node->GetId(), stats));
    EXPECT_EQ(stats.m_addrs_processed, 1u);
    EXPECT_EQ(stats.m_addrs_rate_limited, 1u);

    // 0.1 token a second: 25 s earn two more.
    SetMockTime(GetMockTime() + 25);
    Deliver(*m_stack->peerman, *peer.node, "addr", AddrPayload({Routable(3, now), Routable(4, now), Routable(5, now)}));
    ASSERT_TRUE(m_stack->peerman->GetNodeStateStats(peer.node->GetId(), stats));
    EXPECT_EQ(stats.m_addrs_processed, 3u);
    EXPECT_EQ(stats.m_addrs_rate_limited, 2u);

    // Time alone fills the bucket to 1000 at most.
    SetMockTime(GetMockTime() + 1'000'000);
    Deliver(*m_stack->peerman, *peer.node, "addr", AddrPayload({}));
    EXPECT_DOUBLE_EQ(Ref(peer)->m_addr_tokens, 1000.0);
    // A clock that goes back earns nothing.
    SetMockTime(GetMockTime() - 100);
    Deliver(*m_stack->peerman, *peer.node, "addr", AddrPayload({}));
    EXPECT_DOUBLE_EQ(Ref(peer)->m_addr_tokens, 1000.0);
}

TEST_F(PeerManAddrTest, MissingTimeBecomesFiveDaysAgo)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    Deliver(*m_stack->peerman, *peer.node, "addr", AddrPayload({Routable(7, 0)}));
    const auto stored = m_stack->addrman.GetAddr(0, 0, std::nullopt);
    ASSERT_EQ(stored.size(), 1u);
    // Five days ago, and the two-hour penalty of stored addresses on top.
    EXPECT_LE(stored[0].nTime, static_cast<uint32_t>(GetTime() - 5 * 86400));
    EXPECT_GE(stored[0].nTime, static_cast<uint32_t>(GetTime() - 5 * 86400 - 2 * 3600));
}

TEST_F(PeerManAddrTest, RelayGoesToTheSameOneOrTwoPeersWithinADay)
{
    const TestPeer sender = AddPeer(ConnectionType::INBOUND, "1.1.1.1", NetPermissionFlags::Addr);
    std::vector<TestPeer> others;
    for (int i = 2; i < 8; ++i) others.push_back(AddPeer(ConnectionType::INBOUND, "1.1.1." + std::to_string(i)));
    const TestPeer block_only = AddPeer(ConnectionType::BLOCK_RELAY_ONLY, "1.1.1.9");

    auto targets = [&] {
        std::set<NodeId> got;
        for (const TestPeer& p : others) {
            auto& queue = Ref(p)->m_addr_send_queue;
            if (!queue.empty()) got.insert(p.node->GetId());
            queue.clear();
        }
        return got;
    };
    const CAddress addr = Routable(42, static_cast<uint32_t>(GetTime()));
    Deliver(*m_stack->peerman, *sender.node, "addr", AddrPayload({addr}));
    const std::set<NodeId> first = targets();
    // IPv4 is reachable: two targets.
    EXPECT_EQ(first.size(), 2u);
    EXPECT_TRUE(Ref(sender)->m_addr_send_queue.empty());

    SetMockTime(GetMockTime() + 60);
    CAddress again = addr;
    again.nTime = static_cast<uint32_t>(GetTime());
    Deliver(*m_stack->peerman, *sender.node, "addr", AddrPayload({again}));
    EXPECT_EQ(targets(), first);

    // Old addresses and batches of more than 10 are not relayed.
    Deliver(*m_stack->peerman, *sender.node, "addr", AddrPayload({Routable(43, static_cast<uint32_t>(GetTime() - 3600))}));
    EXPECT_TRUE(targets().empty());
    std::vector<CAddress> batch;
    for (int i = 0; i < 11; ++i) batch.push_back(Routable(100 + i, static_cast<uint32_t>(GetTime())));
    Deliver(*m_stack->peerman, *sender.node, "addr", AddrPayload(batch));
    EXPECT_TRUE(targets().empty());
    EXPECT_EQ(Ref(block_only)->m_addr_known, nullptr);
}

TEST_F(PeerManAddrTest, BlockRelayOnlyPeerTakesNoPartInAddressRelay)
{
    const TestPeer peer = AddPeer(ConnectionType::BLOCK_RELAY_ONLY);
    EXPECT_FALSE(Ref(peer)->m_getaddr_requested);
    Deliver(*m_stack->peerman, *peer.node, "addr", AddrPayload({Routable(1, static_cast<uint32_t>(GetTime()))}));
    EXPECT_TRUE(m_log->Has("ignoring addr message from block-relay-only peer="));
    EXPECT_EQ(m_stack->addrman.size(), 0u);
    Deliver(*m_stack->peerman, *peer.node, "getaddr");
    EXPECT_TRUE(m_log->Has("Ignoring \"getaddr\" from block-relay-only connection."));
    SetMockTime(GetMockTime() + 3600);
    SendTurn(peer);
    // The turn may ping or start header sync, but sends no addresses.
    for (const std::string& type : Types(ReadSent(peer.far))) EXPECT_TRUE(type != "addr" && type != "addrv2") << type;
}

TEST_F(PeerManAddrTest, QueuedAddressesGoOutInTheFormThePeerWants)
{
    FastRandomContext rng;
    const CAddress tor{TorService(), NODE_NETWORK, static_cast<uint32_t>(GetTime())};
    const CAddress ipv4 = Routable(1, static_cast<uint32_t>(GetTime()));

    const TestPeer v1 = AddPeer(ConnectionType::INBOUND, "1.2.3.4");
    Impl().PushAddress(*Ref(v1), tor, rng);
    EXPECT_TRUE(Ref(v1)->m_addr_send_queue.empty());
    Impl().PushAddress(*Ref(v1), ipv4, rng);
    Impl().MaybeSendAddr(*v1.node, *Ref(v1), GetTime<std::chrono::microseconds>());
    auto sent = ReadSent(v1.far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"addr"});
    std::vector<CAddress> got;
    CDataStream(sent[0].payload, SER_NETWORK, PROTOCOL_VERSION) >> got;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ToStringIPPort(), ipv4.ToStringIPPort());
    // Known now: not queued again, and the timer holds the next send back.
    Impl().PushAddress(*Ref(v1), ipv4, rng);
    EXPECT_TRUE(Ref(v1)->m_addr_send_queue.empty());

    const TestPeer v2 = AddPeer(ConnectionType::INBOUND, "1.2.3.5", NetPermissionFlags::None, false);
    const CAddress none{CService{}, NODE_NONE};
    Deliver(*m_stack->peerman, *v2.node, "version",
            Payload(INIT_PROTO_VERSION, PROTOCOL_VERSION, static_cast<uint64_t>(TEST_LOCAL_SERVICES), GetTime(), none,
                    none, uint64_t{1}, std::string{}, 0, true));
    Deliver(*m_stack->peerman, *v2.node, "sendaddrv2");
    Deliver(*m_stack->peerman, *v2.node, "verack");
    ReadSent(v2.far);
    Impl().PushAddress(*Ref(v2), tor, rng);
    Impl().MaybeSendAddr(*v2.node, *Ref(v2), GetTime<std::chrono::microseconds>());
    sent = ReadSent(v2.far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"addrv2"});
    got.clear();
    CDataStream(sent[0].payload, SER_NETWORK, PROTOCOL_VERSION | ADDRV2_FORMAT) >> got;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].IsTor());
}

TEST_F(PeerManAddrTest, GetaddrIsAnsweredOnceAndFromTheCache)
{
    const CNetAddr source = LookupNumeric("8.8.8.8", 8333);
    for (int i = 0; i < 100; ++i) m_stack->addrman.Add(Routable(i, static_cast<uint32_t>(GetTime())), source);
    auto answer = [&](const TestPeer& peer) {
        Deliver(*m_stack->peerman, *peer.node, "getaddr");
        std::set<std::string> got;
        for (const CAddress& a : Ref(peer)->m_addr_send_queue) got.insert(a.ToStringIPPort());
        return got;
    };
    const TestPeer first = AddPeer(ConnectionType::INBOUND, "1.2.3.4");
    const std::set<std::string> cached = answer(first);
    EXPECT_EQ(cached.size(), m_stack->addrman.size() * 23 / 100);
    EXPECT_EQ(answer(first), cached);
    EXPECT_TRUE(m_log->Has("Ignoring repeated \"getaddr\""));

    for (int i = 100; i < 200; ++i) m_stack->addrman.Add(Routable(i, static_cast<uint32_t>(GetTime())), source);
    const TestPeer second = AddPeer(ConnectionType::INBOUND, "1.2.3.5");
    EXPECT_EQ(answer(second), cached);
    // The addr permission skips the cache.
    const TestPeer fresh = AddPeer(ConnectionType::INBOUND, "1.2.3.6", NetPermissionFlags::Addr);
    const size_t now_known = m_stack->addrman.size() * 23 / 100;
    ASSERT_GT(now_known, cached.size());
    EXPECT_EQ(answer(fresh).size(), now_known);
    // Outbound peers are never answered.
    const TestPeer outbound = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.7");
    Ref(outbound)->m_addr_send_queue.clear();
    EXPECT_TRUE(answer(outbound).empty());
}

using PeerManStacksTest = PeerManTest;

TEST_F(PeerManStacksTest, TwoStacksHandshakeAndExchangeAddressesOverLoopback)
{
    NodeStack& a = MakeStack();
    NodeStack& b = MakeStack();
    // B's handling of A's getaddr shows only in the log.
    NetLog log{m_tmp.path()};
    const CNetAddr source = LookupNumeric("8.8.8.8", 8333);
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    // After start-up, which reads the address file into an empty manager.
    for (int i = 0; i < 50; ++i) b.addrman.Add(Routable(i, static_cast<uint32_t>(GetTime())), source);
    const size_t answer = b.addrman.size() * 23 / 100;
    ASSERT_GT(answer, 0u);
    CNode* out = a.connman.ConnectOutbound(*a.peerman, b.Port(), ConnectionType::OUTBOUND_FULL_RELAY);
    ASSERT_NE(out, nullptr);
    out->AddRef();
    // Its reference is dropped before the stacks stop: stopping deletes the peers.
    auto in = b.OnlyNode();
    ASSERT_NE(in, nullptr);
    // Held until the checks are done: a dropped connection must fail them, not
    // free what they read (stopping deletes the peers whatever their references).
    // The handshake and B's taking in A's getaddr need no time to pass: the clock
    // stands still until they are done, so that it cannot run ahead of them.
    EXPECT_TRUE(PollUntil([&] {
        return out->m_successfully_connected && in->m_successfully_connected && log.Has("received: getaddr");
    }));
    // Then one step of the clock brings B's address timer due (30 s on average,
    // set while the clock stood), and stays short of A's eviction of B for
    // offering no headers (300 s, then 120 s for an answer): however far the nodes
    // lag behind under load, they never see the clock pass that point.
    SetMockTime(GetMockTime() + 400);
    EXPECT_TRUE(PollUntil([&] { return a.addrman.size() > 0; }));
    EXPECT_TRUE(out->m_successfully_connected);
    EXPECT_TRUE(in->m_successfully_connected);
    EXPECT_EQ(out->GetCommonVersion(), PROTOCOL_VERSION);
    EXPECT_EQ(in->GetCommonVersion(), PROTOCOL_VERSION);
    const PeerRef out_peer = a.Impl().GetPeerRef(out->GetId());
    const PeerRef in_peer = b.Impl().GetPeerRef(in->GetId());
    ASSERT_TRUE(out_peer && in_peer);
    EXPECT_TRUE(out_peer->m_addrv2_wanted);
    EXPECT_TRUE(in_peer->m_addrv2_wanted);
    EXPECT_EQ(WITH_LOCK(cs_main, return b.Impl().m_wtxid_relay_peers), 1);
    // B answered A's getaddr with 23 % of its addresses (A's buckets may merge a few).
    EXPECT_GT(a.addrman.size(), 0u);
    EXPECT_LE(a.addrman.size(), answer);

    out->Release();
    in.reset();
    a.Stop();
    b.Stop();
    for (NodeStack* stack : {&a, &b}) {
        LOCK(cs_main);
        EXPECT_EQ(stack->Impl().PeerCount(), 0u);
        EXPECT_TRUE(stack->Impl().mapNodeState.empty());
        EXPECT_EQ(stack->Impl().m_wtxid_relay_peers, 0);
        EXPECT_EQ(stack->Impl().nPreferredDownload, 0);
    }
}

} // namespace
} // namespace test
