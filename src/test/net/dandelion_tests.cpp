// The Dandelion tables over socket-less peers: destinations, least-loaded routing,
// replacement on close, the shuffle, the embargoes, the dump and the thread.

#include <dandelion.h>
#include <net.h>

#include <addrman.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <net/local.h>
#include <scheduler.h>
#include <util/args.h>
#include <util/time.h>

#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/net/recording_processor.h>
#include <test/net/test_connman.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;
using test::TestConnman;

std::string Dump(const std::string& in, const std::string& out, const std::string& dest, const std::string& routes,
                 const std::string& local)
{
    return "  vDandelionInbound: " + in + "\n  vDandelionOutbound: " + out + "\n  vDandelionDestination: " + dest +
           "\n  mDandelionRoutes: " + routes + "\n  localDandelionDestination: " + local + "\n";
}

/** The dump with its routes sorted: the route map is ordered by peer object, so
 *  its order depends on where the peers were allocated. */
std::string SortedDump(const std::string& dump)
{
    const std::string label = "mDandelionRoutes: ";
    const size_t begin = dump.find(label) + label.size();
    const size_t end = dump.find('\n', begin);
    std::vector<std::string> routes;
    for (size_t at = begin; at < end;) {
        const size_t close = dump.find(") ", at);
        routes.push_back(dump.substr(at, close + 2 - at));
        at = close + 2;
    }
    std::sort(routes.begin(), routes.end());
    std::string joined;
    for (const std::string& r : routes) joined += r;
    return dump.substr(0, begin) + joined + dump.substr(end);
}

class DandelionTest : public ::testing::Test
{
protected:
    void SetUp() override { SelectParams(CBaseChainParams::REGTEST); }

    CNode* In() { return c.AddFakePeer(ConnectionType::INBOUND); }
    CNode* Out(ConnectionType type = ConnectionType::OUTBOUND_FULL_RELAY) { return c.AddFakePeer(type); }

    /** The number of routes to each destination. */
    std::map<NodeId, int> Load()
    {
        std::map<NodeId, int> load;
        LOCK(c.cs_vNodes);
        for (CNode* node : c.m_nodes) {
            if (!node->IsInboundConn()) continue;
            if (CNode* to = c.getDandelionDestination(node)) ++load[to->GetId()];
        }
        return load;
    }

    CAddrMan m_addrman;
    TestConnman c{1, 2, m_addrman};
};

TEST_F(DandelionTest, EmptyTablesGiveNothing)
{
    EXPECT_EQ(c.GetDandelionRoutingDataDebugString(), Dump("", "", "", "", "nullptr"));
    EXPECT_EQ(c.SelectFromDandelionDestinations(), nullptr);
    EXPECT_FALSE(c.setLocalDandelionDestination());
    EXPECT_FALSE(c.localDandelionDestinationPushInventory(CInv(MSG_DANDELION_TX, uint256::ONE)));
    CNode* in = In();
    EXPECT_TRUE(c.isDandelionInbound(in));
    EXPECT_EQ(c.getDandelionDestination(in), nullptr);
    EXPECT_EQ(c.GetDandelionRoutingDataDebugString(), Dump("0 ", "", "", "", "nullptr"));
}

TEST_F(DandelionTest, OnlyFullRelayAndManualPeersBecomeDestinations)
{
    CNode* block = Out(ConnectionType::BLOCK_RELAY_ONLY);
    Out(ConnectionType::FEELER);
    Out(ConnectionType::ADDR_FETCH);
    EXPECT_EQ(c.GetDandelionRoutingDataDebugString(), Dump("", "0 1 2 ", "", "", "nullptr"));
    EXPECT_EQ(block->m_tx_relay, nullptr);
    CNode* manual = Out(ConnectionType::MANUAL);
    CNode* full = Out();
    Out(); // a third full-relay peer waits for a shuffle or a replacement
    EXPECT_EQ(c.GetDandelionRoutingDataDebugString(), Dump("", "0 1 2 3 4 5 ", "3 4 ", "", "nullptr"));
    for (CNode* peer : {manual, full}) {
        LOCK(peer->m_tx_relay->m_inventory_mutex);
        EXPECT_EQ(peer->m_tx_relay->m_dandelion_inventory.count(CInv(MSG_DANDELION_TX, DANDELION_DISCOVERYHASH)), 1u);
    }
    // Shuffles and replacements never pick the other kinds.
    for (int i = 0; i < 20; ++i) {
        c.DandelionShuffle();
        const std::string dump = c.GetDandelionRoutingDataDebugString();
        EXPECT_EQ(dump.find("vDandelionDestination: 0"), std::string::npos) << dump;
        EXPECT_EQ(dump.find(" 1 \n  mDandelionRoutes"), std::string::npos) << dump;
        EXPECT_EQ(dump.find(" 2 \n  mDandelionRoutes"), std::string::npos) << dump;
    }
}

TEST_F(DandelionTest, RoutesGoToTheLeastLoadedDestinationWithRandomTies)
{
    CNode* d0 = Out();
    CNode* d1 = Out();
    for (int i = 0; i < 3; ++i) In();
    std::map<NodeId, int> load = Load();
    EXPECT_EQ(load[d0->GetId()] + load[d1->GetId()], 3);
    EXPECT_EQ(std::abs(load[d0->GetId()] - load[d1->GetId()]), 1);
    CNode* light = load[d0->GetId()] == 1 ? d0 : d1;
    EXPECT_EQ(c.getDandelionDestination(In()), light);

    // Equal loads: each destination about half the time.
    int first = 0;
    for (int i = 0; i < 200; ++i) {
        TestConnman fresh{3, 4, m_addrman};
        CNode* a = fresh.AddFakePeer(ConnectionType::OUTBOUND_FULL_RELAY);
        fresh.AddFakePeer(ConnectionType::OUTBOUND_FULL_RELAY);
        if (fresh.getDandelionDestination(fresh.AddFakePeer(ConnectionType::INBOUND)) == a) ++first;
    }
    EXPECT_GT(first, 60);
    EXPECT_LT(first, 140);
}

TEST_F(DandelionTest, ClosingADestinationMovesItsRoutesToTheReplacement)
{
    Out();
    Out();
    CNode* spare = Out();
    CNode* i3 = In();
    CNode* x = c.getDandelionDestination(i3);
    CNode* i4 = In();
    CNode* y = c.getDandelionDestination(i4);
    ASSERT_TRUE(x && y && x != y);
    ASSERT_NE(x, spare);

    // The spare takes y's place and, having no routes, takes y's.
    c.RemoveFakePeer(y);
    EXPECT_EQ(c.getDandelionDestination(i4), spare);
    EXPECT_EQ(c.getDandelionDestination(i3), x);

    // Closing an inbound peer drops its route and nothing else.
    const auto line = [&](const std::string& label) {
        const std::string dump = c.GetDandelionRoutingDataDebugString();
        const size_t at = dump.find(label);
        return dump.substr(at, dump.find('\n', at) - at);
    };
    const std::string destinations = line("vDandelionDestination");
    c.RemoveFakePeer(i4);
    EXPECT_EQ(line("vDandelionDestination"), destinations);
    EXPECT_EQ(line("mDandelionRoutes"), "mDandelionRoutes: (" + std::to_string(i3->GetId()) + "," +
                                            std::to_string(x->GetId()) + ") ");
}

TEST_F(DandelionTest, NoReplacementMovesRoutesToTheRemainingDestinationThenNowhere)
{
    CNode* d0 = Out();
    CNode* d1 = Out();
    CNode* i2 = In();
    CNode* i3 = In();
    ASSERT_TRUE(c.setLocalDandelionDestination());
    c.RemoveFakePeer(d0);
    EXPECT_EQ(c.getDandelionDestination(i2), d1);
    EXPECT_EQ(c.getDandelionDestination(i3), d1);
    EXPECT_TRUE(c.isLocalDandelionDestinationSet());
    c.RemoveFakePeer(d1);
    EXPECT_EQ(c.GetDandelionRoutingDataDebugString(), Dump("2 3 ", "", "", "", "nullptr"));
    EXPECT_FALSE(c.isLocalDandelionDestinationSet());
}

TEST_F(DandelionTest, ShuffleSpreadsRoutesEvenly)
{
    for (int i = 0; i < 5; ++i) Out();
    for (int i = 0; i < 4; ++i) In();
    c.DandelionShuffle();
    std::map<NodeId, int> load = Load();
    ASSERT_EQ(load.size(), 2u);
    for (const auto& [id, n] : load) EXPECT_EQ(n, 2) << id;
    EXPECT_TRUE(c.isLocalDandelionDestinationSet());

    // Every outbound peer gets drawn as a destination now and then.
    std::map<NodeId, int> drawn;
    for (int i = 0; i < 100; ++i) {
        c.DandelionShuffle();
        for (const auto& [id, n] : Load()) ++drawn[id];
    }
    EXPECT_EQ(drawn.size(), 5u);

    TestConnman single{5, 6, m_addrman};
    single.AddFakePeer(ConnectionType::OUTBOUND_FULL_RELAY);
    for (int i = 0; i < 3; ++i) single.AddFakePeer(ConnectionType::INBOUND);
    single.DandelionShuffle();
    EXPECT_EQ(SortedDump(single.GetDandelionRoutingDataDebugString()),
              Dump("1 2 3 ", "0 ", "0 ", "(1,0) (2,0) (3,0) ", "0"));
}

TEST_F(DandelionTest, DumpListsIdsAndRoutes)
{
    // Peers 7 and 9 inbound, routed to peer 3.
    for (int i = 0; i < 3; ++i) c.GetNewNodeId();
    Out();                 // 3
    c.GetNewNodeId();      // 4
    c.GetNewNodeId();      // 5
    c.GetNewNodeId();      // 6
    In();                  // 7
    c.GetNewNodeId();      // 8
    In();                  // 9
    ASSERT_TRUE(c.setLocalDandelionDestination());
    EXPECT_EQ(SortedDump(c.GetDandelionRoutingDataDebugString()), Dump("7 9 ", "3 ", "3 ", "(7,3) (9,3) ", "3"));
}

TEST_F(DandelionTest, EmbargoesFollowTheMockClock)
{
    SetMockTime(1'000'000);
    const uint256 tx = uint256::ONE;
    EXPECT_TRUE(c.insertDandelionEmbargo(tx, 1'000'010s));
    EXPECT_FALSE(c.insertDandelionEmbargo(tx, 1'000'050s));
    EXPECT_TRUE(c.isTxDandelionEmbargoed(tx));
    SetMockTime(1'000'010);
    EXPECT_FALSE(c.isTxDandelionEmbargoed(tx)); // the first time holds
    EXPECT_FALSE(c.isTxDandelionEmbargoed(uint256::ZERO));
    EXPECT_TRUE(c.removeDandelionEmbargo(tx));
    EXPECT_FALSE(c.removeDandelionEmbargo(tx));
    SetMockTime(0);
}

TEST_F(DandelionTest, LocalPushQueuesOnlyWhatItDelivers)
{
    CNode* d = Out();
    const CInv inv(MSG_DANDELION_TX, uint256::ONE);
    EXPECT_TRUE(c.localDandelionDestinationPushInventory(inv));
    {
        LOCK(d->m_tx_relay->m_inventory_mutex);
        EXPECT_EQ(d->m_tx_relay->m_dandelion_inventory.count(inv), 1u);
        d->m_tx_relay->m_known_inventory.insert(uint256::ZERO);
    }
    // A hash the peer already knows is not queued.
    EXPECT_FALSE(c.localDandelionDestinationPushInventory(CInv(MSG_DANDELION_TX, uint256::ZERO)));
}

/** Started managers: the shuffle thread and the tables at stop. */
class DandelionThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        gArgs.ClearPathCache();
        m_options.max_connections = 125;
        m_options.max_outbound_full_relay = 8;
        m_options.max_outbound_block_relay = 2;
        m_options.max_addnode = 8;
        m_options.msgproc = &m_proc;
        m_options.use_addrman_outgoing = false;
        m_saved_ibd = g_ibd_complete.load();
        m_saved_listen = fListen;
        fListen = false;
    }
    void TearDown() override
    {
        m_connman.reset();
        g_ibd_complete = m_saved_ibd;
        fListen = m_saved_listen;
        SetMockTime(0);
        InterruptSocks5(false);
        gArgs.ClearPathCache();
    }

    test::TempDir m_dir;
    test::ScopedArg m_datadir{"-datadir", m_dir.path().string()};
    test::ScopedArg m_no_seeds{"-dnsseed", "0"};
    test::ScopedArg m_dandelion{"-dandelion", "1"};
    test::RecordingProcessor m_proc;
    CAddrMan m_addrman{/*deterministic=*/true};
    CScheduler m_scheduler;
    CConnman::Options m_options;
    bool m_saved_ibd{false};
    bool m_saved_listen{true};
    std::unique_ptr<TestConnman> m_connman = std::make_unique<TestConnman>(1, 2, m_addrman);
};

TEST_F(DandelionThreadTest, StopsPromptlyWhileWaitingForTheDownload)
{
    g_ibd_complete = false;
    ASSERT_TRUE(m_connman->Start(m_scheduler, m_options));
    m_connman->AddFakePeer(ConnectionType::OUTBOUND_FULL_RELAY);
    m_connman->AddFakePeer(ConnectionType::INBOUND);
    SetMockTime(3'000'000);
    std::this_thread::sleep_for(50ms);
    SetMockTime(3'000'000 + 600 * 600);
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(m_connman->isLocalDandelionDestinationSet()); // no shuffle during the download
    const auto start = std::chrono::steady_clock::now();
    m_connman->Interrupt();
    m_connman->StopThreads();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
}

TEST_F(DandelionThreadTest, ShufflesOnceTheDownloadIsOverAndTablesEmptyAtStop)
{
    g_ibd_complete = true;
    SetMockTime(2'000'000);
    ASSERT_TRUE(m_connman->Start(m_scheduler, m_options));
    for (int i = 0; i < 3; ++i) m_connman->AddFakePeer(ConnectionType::OUTBOUND_FULL_RELAY);
    for (int i = 0; i < 6; ++i) m_connman->AddFakePeer(ConnectionType::INBOUND);
    ASSERT_FALSE(m_connman->isLocalDandelionDestinationSet());
    // Steps of 10 hours, far beyond any plausible draw of the mean-600 s delay
    // (whenever the thread read the clock): it shuffles, which sets the local
    // destination.
    int64_t now = 2'000'000;
    EXPECT_TRUE(test::WaitUntil([&] {
        SetMockTime(now += 600 * 60);
        return m_connman->isLocalDandelionDestinationSet();
    }));

    m_connman->Interrupt();
    m_connman->StopThreads();
    m_connman->StopNodes(); // deletes the peers, fakes included
    m_connman->ForgetFakePeers();
    EXPECT_EQ(m_connman->GetDandelionRoutingDataDebugString(), Dump("", "", "", "", "nullptr"));
    EXPECT_FALSE(m_connman->localDandelionDestinationPushInventory(CInv(MSG_DANDELION_TX, uint256::ONE)));
    EXPECT_EQ(m_proc.finalized, 9);
}

} // namespace
