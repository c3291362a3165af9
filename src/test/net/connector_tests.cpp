// Two connection managers in one process, talking over 127.0.0.1: the outbound
// connector, its refusals, host names, SOCKS5, -connect, added nodes, byte
// counters, disconnection and eviction from a full node.

#include <net.h>

#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <net/local.h>
#include <netbase.h>
#include <scheduler.h>
#include <util/args.h>

#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/net/microsocks.h>
#include <test/net/recording_processor.h>
#include <test/net/test_connman.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using test::RecordingProcessor;
using test::TestConnman;

using Side = test::ManagerSide;

// Owns two sides, each with its own manager, scheduler, options and recording processor. They are
// built with the fixture but not started, so a test can change a side's options until it calls
// Start.
class TwoManagers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        // m_datadir has just changed -datadir, so a path cached by an earlier test must be dropped
        // before a manager asks for it.
        gArgs.ClearPathCache();
        // The interrupt flag is shared by the whole process, and proxy connects need it cleared.
        InterruptSocks5(false);
        ClearProxiesForTesting(); // connects here go direct unless a test says otherwise
    }
    void TearDown() override
    {
        // Both sides go first, while the proxy flag, the arguments and the directory they were
        // started with are still in place.
        a.reset();
        b.reset();
        InterruptSocks5(false);
        gArgs.ClearPathCache();
    }

    // A test that changes options must do so before this call, as they are handed over here.
    void StartBoth()
    {
        ASSERT_TRUE(a->connman->Start(a->scheduler, a->options));
        ASSERT_TRUE(b->connman->Start(b->scheduler, b->options));
    }

    /** Sends a message of size bytes from a peer of one side. */
    static void Push(Side& side, CNode& node, const std::string& type, size_t size)
    {
        // The payload is filler; the tests look at type and size only. On the wire a message costs
        // a 24-byte header more than its payload, so size 8 counts as 32 bytes.
        CSerializedNetMsg msg;
        msg.m_type = type;
        msg.m_payload.assign(size, 0x42);
        side.connman->PushMessage(&node, std::move(msg));
    }

    // Members are destroyed in reverse order, so the directory outlasts the arguments that name it
    // and both sides that use it.
    test::TempDir m_dir;
    test::ScopedArg m_datadir{"-datadir", m_dir.path().string()};
    // Keeps the managers from looking up DNS seeds.
    test::ScopedArg m_no_seeds{"-dnsseed", "0"};
    std::unique_ptr<Side> a = std::make_unique<Side>(fs::path(m_dir.path().string()), 10);
    std::unique_ptr<Side> b = std::make_unique<Side>(fs::path(m_dir.path().string()), 20);
};

TEST_F(TwoManagers, DirectConnectJoinsTablesCountsBytesAndLeavesOnDisconnect)
{
    StartBoth();
    // The connect runs in the calling thread, so a's table can be checked right after it. b
    // accepts on a thread of its own and has to be waited for.
    a->connman->OpenNetworkConnection(b->Addr(), false, nullptr, nullptr, ConnectionType::OUTBOUND_FULL_RELAY);
    ASSERT_EQ(a->Nodes().size(), 1u);
    ASSERT_TRUE(test::WaitUntil([&] { return b->Nodes().size() == 1; }));
    // Holds a reference to the peer, which delays its deletion until the reset further down.
    Side::NodeRef out = a->Nodes()[0];
    EXPECT_EQ(out->GetConnectionType(), ConnectionType::OUTBOUND_FULL_RELAY);
    EXPECT_EQ(a->connman->GetNodeCount(ConnectionDirection::Out), 1u);
    EXPECT_EQ(a->connman->GetNodeCount(ConnectionDirection::In), 0u);
    EXPECT_EQ(b->connman->GetNodeCount(ConnectionDirection::In), 1u);
    EXPECT_EQ(b->connman->GetNodeCount(ConnectionDirection::Both), 1u);

    // The new outbound peer is a destination and got the discovery item.
    EXPECT_EQ(a->connman->GetDandelionRoutingDataDebugString(),
              "  vDandelionInbound: \n  vDandelionOutbound: 0 \n  vDandelionDestination: 0 \n  mDandelionRoutes: \n"
              "  localDandelionDestination: nullptr\n");
    EXPECT_EQ(b->connman->GetDandelionRoutingDataDebugString(),
              "  vDandelionInbound: 0 \n  vDandelionOutbound: \n  vDandelionDestination: \n  mDandelionRoutes: \n"
              "  localDandelionDestination: nullptr\n");
    {
        // The manager's own threads may use this inventory too, so it is read under its mutex.
        LOCK(out->m_tx_relay->m_inventory_mutex);
        EXPECT_EQ(out->m_tx_relay->m_dandelion_inventory.count(CInv(MSG_DANDELION_TX, DANDELION_DISCOVERYHASH)), 1u);
    }

    // Connecting to ourselves: our own nonce comes back while the handshake runs.
    EXPECT_FALSE(a->connman->CheckIncomingNonce(out->GetLocalNonce()));
    EXPECT_TRUE(a->connman->CheckIncomingNonce(out->GetLocalNonce() + 1));

    // Already connected, by address or by its text with port.
    EXPECT_TRUE(a->connman->AlreadyConnectedToAddress(b->Addr()));
    a->connman->OpenNetworkConnection(b->Addr(), false, nullptr, nullptr, ConnectionType::OUTBOUND_FULL_RELAY);
    EXPECT_EQ(a->Nodes().size(), 1u);

    // Byte counters agree on both sides.
    ASSERT_TRUE(test::WaitUntil([&] { return b->Nodes().size() == 1; }));
    // Like out, this reference must be dropped before b can finalize the peer.
    Side::NodeRef in = b->Nodes()[0];
    Push(*a, *out, "ping", 8);
    Push(*a, *out, "block", 3000);
    // Waiting until both messages are processed makes sure their bytes are in b's counter before
    // the totals are compared.
    ASSERT_TRUE(b->proc.WaitFor([&] { return b->proc.types.size() == 2; }));
    Push(*b, *in, "pong", 8);
    ASSERT_TRUE(a->proc.WaitFor([&] { return a->proc.types.size() == 1; }));
    // Two headers and two payloads, 32 + 3024 = 3056 bytes. The exact match also shows that
    // nothing else was sent on this connection.
    EXPECT_EQ(a->connman->GetTotalBytesSent(), 24u + 8 + 24 + 3000);
    EXPECT_EQ(a->connman->GetTotalBytesSent(), b->connman->GetTotalBytesRecv());
    EXPECT_EQ(b->connman->GetTotalBytesSent(), a->connman->GetTotalBytesRecv());
    EXPECT_EQ(b->connman->GetTotalBytesSent(), 24u + 8);

    // The handshake finished: the nonce no longer matches, ForNode reaches it.
    out->m_successfully_connected = true;
    EXPECT_TRUE(a->connman->CheckIncomingNonce(out->GetLocalNonce()));
    EXPECT_TRUE(a->connman->ForNode(out->GetId(), [](CNode*) { return true; }));
    std::vector<CNodeStats> stats;
    a->connman->GetNodeStats(stats);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].addr.ToStringIPPort(), b->Addr().ToStringIPPort());

    // An unknown id changes nothing and reports false.
    EXPECT_FALSE(a->connman->DisconnectNode(NodeId{99}));
    EXPECT_TRUE(a->connman->DisconnectNode(out->GetId()));
    // Each side deletes, and finalizes, its peer only once nothing holds it.
    out.reset();
    in.reset();
    ASSERT_TRUE(b->proc.WaitFor([&] { return b->proc.finalized == 1; }));
    ASSERT_TRUE(a->proc.WaitFor([&] { return a->proc.finalized == 1; }));
    // Finalizing must take the peer out of both the outbound and the destination list, or routing
    // could pick a peer that no longer exists.
    EXPECT_EQ(a->connman->GetDandelionRoutingDataDebugString(),
              "  vDandelionInbound: \n  vDandelionOutbound: \n  vDandelionDestination: \n  mDandelionRoutes: \n"
              "  localDandelionDestination: nullptr\n");
}

TEST_F(TwoManagers, RefusesBannedDiscouragedLocalAndConnectedTargets)
{
    // b has to be listening first, because the redirect below needs its port. a starts only
    // afterwards, with the replaced connects in place.
    ASSERT_TRUE(b->connman->Start(b->scheduler, b->options));
    // Routable addresses, every connect landing on b's port on 127.0.0.1.
    test::ScopedLoopbackConnects redirect(b->Port());
    ASSERT_TRUE(a->connman->Start(a->scheduler, a->options));
    // The port in the text wins if there is one, otherwise 18444 is used.
    const auto addr = [](const std::string& ip) { return CAddress(LookupNumeric(ip, 18444), NODE_NETWORK); };
    // One address for each ground of refusal: banned, discouraged, and one of our own.
    a->banman.Ban(LookupNumeric("5.5.5.1"));
    a->banman.Discourage(LookupNumeric("5.5.5.2"));
    ASSERT_TRUE(AddLocal(LookupNumeric("5.5.5.3", 18444), LOCAL_MANUAL));
    for (const char* ip : {"5.5.5.1", "5.5.5.2", "5.5.5.3"}) {
        a->connman->OpenNetworkConnection(addr(ip), false, nullptr, nullptr, ConnectionType::OUTBOUND_FULL_RELAY);
        // OpenNetworkConnection returns nothing, so the peer table is what tells. Since the
        // redirect would let these connects succeed, an empty table means the target was refused
        // and not merely unreachable.
        EXPECT_TRUE(a->Nodes().empty()) << ip;
    }
    // Local addresses are kept for the whole process, so this one would otherwise carry over into
    // later tests.
    RemoveLocal(LookupNumeric("5.5.5.3", 18444));

    a->connman->OpenNetworkConnection(addr("5.5.5.4"), false, nullptr, nullptr, ConnectionType::OUTBOUND_FULL_RELAY);
    ASSERT_EQ(a->Nodes().size(), 1u);
    // The peer keeps the address that was asked for, although its socket leads to 127.0.0.1.
    EXPECT_EQ(a->Nodes()[0]->m_addr.ToStringIPPort(), "5.5.5.4:18444");
    // Another port of the same address counts as connected too.
    a->connman->OpenNetworkConnection(CAddress(LookupNumeric("5.5.5.4", 9), NODE_NETWORK), false, nullptr, nullptr,
                                      ConnectionType::OUTBOUND_FULL_RELAY);
    EXPECT_EQ(a->Nodes().size(), 1u);
    ASSERT_TRUE(b->proc.WaitFor([&] { return b->proc.initialized == 1; }));

    // Switched off, nothing is opened.
    a->connman->SetNetworkActive(false);
    a->connman->OpenNetworkConnection(addr("5.5.5.5"), false, nullptr, nullptr, ConnectionType::OUTBOUND_FULL_RELAY);
    a->connman->SetNetworkActive(true);
    EXPECT_LE(a->Nodes().size(), 1u);
    for (const Side::NodeRef& n : a->Nodes()) EXPECT_NE(n->m_addr.ToStringIP(), "5.5.5.5");
    a.reset(); // before the socket factory is put back
}

TEST_F(TwoManagers, HostNamesResolveThroughTheInjectedResolver)
{
    // Answers for this one name and records each name it is asked for.
    test::ScopedResolver resolver({{"peer.example", {LookupNumeric("127.0.0.1")}}});
    StartBoth();
    // b's port is spelled out, as it is not the default one a bare name would get.
    const std::string host = "peer.example:" + std::to_string(b->Port());
    a->connman->OpenNetworkConnection(CAddress(), false, nullptr, host.c_str(), ConnectionType::MANUAL);
    ASSERT_EQ(a->Nodes().size(), 1u);
    // Only the host part reaches the resolver; the port is split off beforehand.
    EXPECT_EQ(resolver.Asked(), (std::vector<std::string>{"peer.example"}));
    // The peer keeps the name as it was given, while its address is the resolved one. Both are
    // needed to recognise the two repeats below.
    EXPECT_EQ(a->Nodes()[0]->GetAddrName(), host);
    EXPECT_EQ(a->Nodes()[0]->m_addr.ToStringIPPort(), b->Addr().ToStringIPPort());

    // The same name again, and another name for the same place, are refused.
    a->connman->OpenNetworkConnection(CAddress(), false, nullptr, host.c_str(), ConnectionType::MANUAL);
    // Differs from the stored name but equals the resolved address, so the refusal has to come
    // from comparing addresses.
    const std::string numeric = b->Addr().ToStringIPPort();
    a->connman->OpenNetworkConnection(CAddress(), false, nullptr, numeric.c_str(), ConnectionType::MANUAL);
    EXPECT_EQ(a->Nodes().size(), 1u);
    // A name that does not resolve, without a name proxy, opens nothing.
    a->connman->OpenNetworkConnection(CAddress(), false, nullptr, "nowhere.example", ConnectionType::MANUAL);
    EXPECT_EQ(a->Nodes().size(), 1u);

    // Added nodes report by name and by numeric address.
    EXPECT_TRUE(a->connman->AddNode(host));
    // The same text twice is refused, but a second name for the same node, such as the numeric
    // form below, is a separate entry.
    EXPECT_FALSE(a->connman->AddNode(host));
    EXPECT_TRUE(a->connman->AddNode("PEER.example:1"));
    EXPECT_TRUE(a->connman->AddNode(numeric));
    const auto info = a->connman->GetAddedNodeInfo();
    ASSERT_EQ(info.size(), 3u);
    // Entries come back in the order they were added. The first is matched to the peer by name,
    // the third by address, and the second has no peer, so its resolved address stays invalid.
    EXPECT_EQ(info[0].added_node, host);
    EXPECT_TRUE(info[0].connected);
    EXPECT_FALSE(info[0].inbound);
    EXPECT_EQ(info[0].resolved_address.ToStringIPPort(), numeric);
    EXPECT_FALSE(info[1].connected);
    EXPECT_FALSE(info[1].resolved_address.IsValid());
    EXPECT_TRUE(info[2].connected);
    EXPECT_TRUE(a->connman->RemoveAddedNode("PEER.example:1"));
    EXPECT_FALSE(a->connman->RemoveAddedNode("PEER.example:1"));
    EXPECT_EQ(a->connman->GetAddedNodeInfo().size(), 2u);
    // b sees a's connection as inbound.
    ASSERT_TRUE(test::WaitUntil([&] { return b->Nodes().size() == 1; }));
    // The address b sees is the one a's socket connected from. Adding it as a node lets the entry
    // match an inbound peer.
    const std::string a_side = b->Nodes().at(0)->m_addr.ToStringIPPort();
    EXPECT_TRUE(b->connman->AddNode(a_side));
    EXPECT_TRUE(b->connman->GetAddedNodeInfo().at(0).inbound);
    a.reset(); // before the resolver is put back
    b.reset();
}

TEST_F(TwoManagers, ConnectsThroughMicrosocks)
{
    StartBoth();
    test::Microsocks proxy;
    // Loopback addresses count as unroutable, so that is the network the proxy is
    // set for.
    struct ClearProxies {
        // Runs on each way out of the test, including a failed ASSERT, so the proxy setting cannot
        // leak into later tests. Declared after the proxy, it also runs before the proxy stops.
        ~ClearProxies() { ClearProxiesForTesting(); }
    } clear;
    ASSERT_TRUE(SetProxy(NET_UNROUTABLE, proxyType(test::Loopback(proxy.port))));
    a->connman->OpenNetworkConnection(b->Addr(), false, nullptr, nullptr, ConnectionType::OUTBOUND_FULL_RELAY);
    ASSERT_EQ(a->Nodes().size(), 1u);
    ASSERT_TRUE(b->proc.WaitFor([&] { return b->proc.initialized == 1; }));
    // a's socket leads to the proxy.
    sockaddr_storage peer{};
    socklen_t len = sizeof(peer);
    // Asks the kernel for the far end of the connection. It must be the proxy, while m_addr still
    // names b as the intended target.
    ASSERT_EQ(getpeername(a->Nodes()[0]->m_socket, reinterpret_cast<sockaddr*>(&peer), &len), 0);
    CService via;
    ASSERT_TRUE(via.SetSockAddr(reinterpret_cast<const sockaddr*>(&peer)));
    EXPECT_EQ(via, test::Loopback(proxy.port));
    EXPECT_EQ(a->Nodes()[0]->m_addr.ToStringIPPort(), b->Addr().ToStringIPPort());
    Push(*a, *a->Nodes()[0], "ping", 8);
    ASSERT_TRUE(b->proc.WaitFor([&] { return b->proc.types.size() == 1; }));
    // The totals agree although a also spoke SOCKS5 to the proxy, so those handshake bytes are not
    // part of the counter.
    EXPECT_EQ(a->connman->GetTotalBytesSent(), b->connman->GetTotalBytesRecv());
    a.reset(); // before the proxy goes
}

TEST_F(TwoManagers, ConnectModeAndAddedNodesOpenManualConnections)
{
    // Started first because its address, with the port it listens on, goes into the options of the
    // other two.
    ASSERT_TRUE(b->connman->Start(b->scheduler, b->options));
    const std::string target = b->Addr().ToStringIPPort();
    a->options.specified_outgoing = {target};
    ASSERT_TRUE(a->connman->Start(a->scheduler, a->options));
    // A third side, local to this test and therefore destroyed before TearDown resets the others.
    Side c(fs::path(m_dir.path().string()), 30);
    c.options.added_nodes = {target};
    ASSERT_TRUE(c.connman->Start(c.scheduler, c.options));
    // One connection from a through specified_outgoing and one from c through added_nodes. No test
    // code opens them; the managers do so on their own threads.
    ASSERT_TRUE(b->proc.WaitFor([&] { return b->proc.initialized == 2; }));
    for (Side* side : {a.get(), &c}) {
        ASSERT_TRUE(test::WaitUntil([&] { return side->Nodes().size() == 1; }));
        EXPECT_EQ(side->Nodes()[0]->GetConnectionType(), ConnectionType::MANUAL);
        EXPECT_EQ(side->Nodes()[0]->GetAddrName(), target);
        // Manual peers are destinations.
        EXPECT_TRUE(side->connman->setLocalDandelionDestination());
    }
    EXPECT_TRUE(c.connman->GetAddedNodeInfo().at(0).connected);
}

TEST_F(TwoManagers, AddConnectionLimitsByType)
{
    a->options.max_outbound_block_relay = 1;
    StartBoth();
    const std::string target = b->Addr().ToStringIPPort();
    // These types are refused outright: nothing is connected yet, so no limit can be the reason.
    for (ConnectionType t : {ConnectionType::INBOUND, ConnectionType::MANUAL, ConnectionType::FEELER}) {
        EXPECT_FALSE(a->connman->AddConnection(target, t)) << ConnectionTypeAsString(t);
    }
    // Takes the single slot configured above, so the next request of this type must fail.
    EXPECT_TRUE(a->connman->AddConnection(target, ConnectionType::BLOCK_RELAY_ONLY));
    ASSERT_TRUE(b->proc.WaitFor([&] { return b->proc.initialized == 1; }));
    EXPECT_FALSE(a->connman->AddConnection(target, ConnectionType::BLOCK_RELAY_ONLY)); // limit 1 reached
    // An address fetch has no limit of its own; the connect fails (already
    // connected) but the attempt was started.
    EXPECT_TRUE(a->connman->AddConnection(target, ConnectionType::ADDR_FETCH));
    ASSERT_EQ(a->Nodes().size(), 1u);
    // Block-relay-only peers are outbound but never destinations, and have no
    // relay record for the discovery item.
    EXPECT_FALSE(a->connman->setLocalDandelionDestination());
    EXPECT_EQ(a->Nodes()[0]->m_tx_relay, nullptr);
}

TEST_F(TwoManagers, FullNodeEvictsAnInboundPeer)
{
    // 21 inbound slots: with 20 candidates or fewer everybody is protected.
    b->options.max_connections = 11 + 21;
    // 32 connections in all, of which 21 remain for inbound peers.
    ASSERT_TRUE(b->connman->Start(b->scheduler, b->options));
    std::vector<int> clients;
    // Plain sockets are enough as clients: b counts a peer as soon as it accepts the connection,
    // without any message. The kernel can complete a connect before b has accepted it, hence the
    // waits on b's processor.
    const auto connect_one = [&] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(b->Port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
        clients.push_back(fd);
    };
    for (int i = 0; i < 21; ++i) connect_one();
    ASSERT_TRUE(b->proc.WaitFor([&] { return b->proc.initialized == 21; }));
    // Exactly full is still allowed; only a connection beyond the 21st forces a choice.
    EXPECT_EQ(b->proc.finalized, 0);
    connect_one();
    // The newcomer is admitted and one earlier peer goes: 22 initialized less 1 finalized leaves
    // 21.
    ASSERT_TRUE(b->proc.WaitFor([&] { return b->proc.initialized == 22 && b->proc.finalized == 1; }));
    EXPECT_EQ(b->connman->GetNodeCount(ConnectionDirection::In), 21u);
    // Closed only at the end, because a client hanging up earlier would be finalized too and spoil
    // the count of evictions.
    for (int fd : clients) close(fd);
}

TEST_F(TwoManagers, DisconnectNodeForms)
{
    // This manager is never started, so no thread removes flagged peers and the flags can be read
    // at leisure.
    TestConnman& c = *a->connman;
    const auto peer = [&](const std::string& ip) {
        return c.AddFakePeer(ConnectionType::INBOUND, CAddress(LookupNumeric(ip, 18444), NODE_NONE));
    };
    CNode* p1 = peer("6.6.1.1");
    CNode* p2 = peer("6.6.1.2");
    CNode* p3 = peer("6.6.2.1");
    // Same address and port as p3, to show which forms stop at the first match and which reach
    // both.
    CNode* p4 = peer("6.6.2.1");
    CSubNet subnet;
    ASSERT_TRUE(LookupSubNet("6.6.1.0/24", subnet));
    EXPECT_TRUE(c.DisconnectNode(subnet));
    EXPECT_TRUE(p1->m_disconnect && p2->m_disconnect);
    EXPECT_FALSE(p3->m_disconnect || p4->m_disconnect);
    ASSERT_TRUE(LookupSubNet("7.0.0.0/8", subnet));
    EXPECT_FALSE(c.DisconnectNode(subnet));
    // By name: only the first of two peers with the same name.
    EXPECT_TRUE(c.DisconnectNode(std::string("6.6.2.1:18444")));
    EXPECT_TRUE(p3->m_disconnect);
    EXPECT_FALSE(p4->m_disconnect);
    // By address each matching peer is flagged, so p4 is reached although p3, already flagged,
    // comes before it.
    EXPECT_TRUE(c.DisconnectNode(LookupNumeric("6.6.2.1")));
    EXPECT_TRUE(p4->m_disconnect);
    // Names are compared as whole text, and these peers carry their port in the name, so the bare
    // address finds none.
    EXPECT_FALSE(c.DisconnectNode(std::string("6.6.2.1")));
    // Lookups find peers flagged or still connecting; ForNode and ForEachNode don't.
    EXPECT_EQ(c.FindNode(static_cast<const CNetAddr&>(LookupNumeric("6.6.2.1"))), p3);
    EXPECT_EQ(c.FindNode(static_cast<const CService&>(LookupNumeric("6.6.1.2", 18444))), p2);
    EXPECT_EQ(c.FindNode(LookupNumeric("6.6.1.2", 1)), nullptr);
    CNode* connecting = c.AddFakePeer(ConnectionType::OUTBOUND_FULL_RELAY, CAddress(), /*handshake_done=*/false);
    bool called = false;
    // The callback would return true if it ran, so a false result together with the untouched flag
    // shows that it was never called.
    EXPECT_FALSE(c.ForNode(connecting->GetId(), [&](CNode*) { return called = true; }));
    EXPECT_FALSE(called);
    int walked = 0;
    c.ForEachNode([&](CNode*) { ++walked; });
    // Four peers are flagged for disconnection and the fifth has not finished its handshake, so
    // none is visited.
    EXPECT_EQ(walked, 0);
    // Counting, unlike walking, includes flagged and connecting peers: four inbound and one
    // outbound.
    EXPECT_EQ(c.GetNodeCount(ConnectionDirection::Both), 5u);
    EXPECT_EQ(c.GetNodeCount(ConnectionDirection::In), 4u);
    EXPECT_EQ(c.GetNodeCount(ConnectionDirection::Out), 1u);
    EXPECT_EQ(c.GetNodeCount(ConnectionDirection::None), 0u);
}

} // namespace
