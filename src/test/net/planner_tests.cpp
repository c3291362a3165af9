// The outbound planner ("opencon") and the seeds: which connection it opens and
// when, how it picks addresses, fixed and DNS seeds, and the getaddr cache. The
// address manager holds routable addresses; every connect lands on a second
// manager on 127.0.0.1.

#include <net.h>

#include <addrdb.h>
#include <addrman.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <net/local.h>
#include <netbase.h>
#include <util/args.h>
#include <util/time.h>

#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/net/test_connman.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using test::ManagerSide;
using test::TestConnman;

// What a full peer offers. An address with less than this is passed over by the planner, as the
// selection test shows.
constexpr ServiceFlags FULL_SERVICES{NODE_NETWORK | NODE_WITNESS};
/** Where the test's addresses claim to come from. */
CNetAddr Source() { return LookupNumeric("1.1.1.1"); }

/** An address seen an hour ago. */
CAddress Routable(const std::string& ip, uint16_t port = 18444, ServiceFlags services = FULL_SERVICES)
{
    CAddress addr(LookupNumeric(ip, port), services);
    // GetTime follows the mock clock, so a test that fixes the time should do so before it calls
    // this. Otherwise the address is dated by the real clock.
    addr.nTime = static_cast<uint32_t>(GetTime() - 3600);
    return addr;
}

/** Regtest with the given DNS seeds and fixed-seed bytes, for one scope. */
class ScopedSeeds
{
    // The base is copied whole and the two seed lists are overwritten afterwards, so all other
    // chain settings stay those of the current parameters.
    struct Seeded : CChainParams {
        Seeded(const CChainParams& base, std::vector<std::string> dns, std::vector<uint8_t> fixed) : CChainParams(base)
        {
            seedHosts = std::move(dns);
            fixedSeeds = std::move(fixed);
        }
    };

public:
    // Params() is copied before the replacement takes place, so the right chain must already be
    // selected. The parameters in use until now are handed back and kept for the destructor.
    ScopedSeeds(std::vector<std::string> dns, std::vector<uint8_t> fixed)
        : m_saved(ReplaceParamsForTesting(std::make_unique<Seeded>(Params(), std::move(dns), std::move(fixed))))
    {
    }
    ~ScopedSeeds() { ReplaceParamsForTesting(std::move(m_saved)); }

private:
    // Owns the earlier parameters while the seeded ones are in force; the destructor moves them
    // back.
    std::unique_ptr<const CChainParams> m_saved;
};

class PlannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        // The data directory is cached. It has to be forgotten here so that the next use follows
        // this test's -datadir.
        gArgs.ClearPathCache();
        InterruptSocks5(false);
        ClearProxiesForTesting();
        // The target comes first, because the redirect on the next line needs the port it listens
        // on.
        ASSERT_TRUE(target->connman->Start(target->scheduler, target->options));
        m_redirect = std::make_unique<test::ScopedLoopbackConnects>(target->Port());
        planner->options.use_addrman_outgoing = true;
        // Two full-relay slots and one block-relay-only slot: a planner with enough addresses
        // settles at three connections.
        planner->options.max_outbound_full_relay = 2;
        planner->options.max_outbound_block_relay = 1;
        planner->options.binds.clear();
        // fListen is a global, so its value is saved here and put back in TearDown.
        m_saved_listen = fListen;
        fListen = false;
    }
    void TearDown() override
    {
        // The order matters: the planner ends while the redirect is still in place, so none of its
        // late connects can go to a real address. The target goes last, when nothing connects to
        // it any more.
        planner.reset();
        m_redirect.reset();
        target.reset();
        fListen = m_saved_listen;
        SetMockTime(0);
        InterruptSocks5(false);
        gArgs.ClearPathCache();
    }

    // A failed assertion here returns from this helper alone; the calling test goes on.
    void StartPlanner() { ASSERT_TRUE(planner->connman->Start(planner->scheduler, planner->options)); }

    // Keeps the order of the node list, so a test can check which connection was opened first.
    std::vector<ConnectionType> Types() const
    {
        std::vector<ConnectionType> out;
        for (const ManagerSide::NodeRef& node : planner->Nodes()) out.push_back(node->GetConnectionType());
        return out;
    }
    std::set<std::string> Addresses() const
    {
        std::set<std::string> out;
        for (const ManagerSide::NodeRef& node : planner->Nodes()) out.insert(node->m_addr.ToStringIPPort());
        return out;
    }

    // Members are built in this order, so the directory has to stand before the argument and the
    // managers that use its path.
    test::TempDir m_dir;
    test::ScopedArg m_datadir{"-datadir", m_dir.path().string()};
    test::ScopedArg m_no_dns{"-dnsseed", "0"};
    test::ScopedArg m_no_fixed{"-fixedseeds", "0"};
    std::unique_ptr<ManagerSide> target = std::make_unique<ManagerSide>(fs::path(m_dir.path().string()), 40);
    std::unique_ptr<ManagerSide> planner = std::make_unique<ManagerSide>(fs::path(m_dir.path().string()), 50);
    std::unique_ptr<test::ScopedLoopbackConnects> m_redirect;
    // Starts as true so that TearDown has a value to restore even if SetUp stops before saving
    // one.
    bool m_saved_listen{true};
};

TEST_F(PlannerTest, AnchorsComeFirstAndUnfitOnesAreDropped)
{
    // Read from the back: the one without services goes, the good one is used.
    DumpAnchors(gArgs.GetDataDir() / "anchors.dat", {Routable("7.7.1.1"), Routable("8.8.1.1", 18444, NODE_NONE)});
    StartPlanner();
    // Added after the start, by which time the anchors have been read; the expected order shows
    // that the anchor still takes the first connection.
    planner->addrman.Add({Routable("9.9.1.1")}, Source());
    ASSERT_TRUE(test::WaitUntil([&] { return planner->Nodes().size() == 2; }));
    EXPECT_EQ(Types(), (std::vector<ConnectionType>{ConnectionType::BLOCK_RELAY_ONLY, ConnectionType::OUTBOUND_FULL_RELAY}));
    EXPECT_EQ(planner->Nodes()[0]->m_addr.ToStringIPPort(), "7.7.1.1:18444");
    EXPECT_EQ(planner->Nodes()[1]->m_addr.ToStringIPPort(), "9.9.1.1:18444");
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(Addresses().count("8.8.1.1:18444"), 0u);
    // The block-relay-only peer is what the next start tries first.
    EXPECT_EQ(planner->connman->GetCurrentBlockRelayOnlyConns().size(), 1u);
}

TEST_F(PlannerTest, TypesFollowTheLimitsThenFeelersAndExtraBlockRelay)
{
    // The clock is fixed before the start, so the planner's timers count from a moment that does
    // not move until the test moves it.
    SetMockTime(1'700'000'000);
    StartPlanner();
    for (int i = 1; i <= 8; ++i) planner->addrman.Add({Routable("11." + std::to_string(i) + ".0.1")}, Source());
    ASSERT_TRUE(test::WaitUntil([&] { return planner->Nodes().size() == 3; }));
    EXPECT_EQ(Types(), (std::vector<ConnectionType>{ConnectionType::OUTBOUND_FULL_RELAY,
                                                     ConnectionType::OUTBOUND_FULL_RELAY,
                                                     ConnectionType::BLOCK_RELAY_ONLY}));
    // All slots full and the clock standing still: nothing more.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(planner->Nodes().size(), 3u);
    EXPECT_EQ(planner->connman->GetExtraFullOutboundCount(), 0);

    // Once the feeler time has come (the clock jumps on until a fresh address is
    // drawn): a feeler.
    int64_t now = 1'700'000'000;
    // Each poll moves the clock on by 1000 seconds, the first one to 1'700'001'000. The loop goes
    // on because the address drawn when the timer fires may be one already in use.
    ASSERT_TRUE(test::WaitUntil([&] {
        SetMockTime(now += 1000);
        return planner->Nodes().size() == 4;
    }));
    ManagerSide::NodeRef feeler = planner->Nodes().back();
    EXPECT_EQ(feeler->GetConnectionType(), ConnectionType::FEELER);

    // With the feeler gone and extra block-relay peers enabled, that comes first.
    planner->connman->StartExtraBlockRelayPeers();
    ASSERT_TRUE(planner->connman->DisconnectNode(feeler->GetId()));
    // The test's own reference has to go too, so that it does not keep the disconnected node
    // alive.
    feeler.reset();
    // Two block-relay-only peers are one above the limit of 1, so the second can only be the extra
    // one.
    ASSERT_TRUE(test::WaitUntil([&] {
        SetMockTime(now += 1000);
        const auto types = Types();
        return std::count(types.begin(), types.end(), ConnectionType::BLOCK_RELAY_ONLY) == 2;
    }));
    {
        // The flag is set by hand, under the lock that guards m_nodes, so that the counts below
        // see all peers as past their handshake. With limits of 1 and 2 that leaves 2 - 1 = 1
        // extra block-relay peer and 2 - 2 = 0 extra full-relay peers.
        LOCK(planner->connman->cs_vNodes);
        for (CNode* node : planner->connman->m_nodes) node->m_successfully_connected = true;
    }
    EXPECT_EQ(planner->connman->GetExtraBlockRelayCount(), 1);
    EXPECT_EQ(planner->connman->GetExtraFullOutboundCount(), 0);
}

TEST_F(PlannerTest, SelectionRulesForOneCandidate)
{
    struct Case {
        CAddress addr;
        bool connects;
    };
    // The only address is drawn on every try of a pass.
    const std::vector<Case> cases{
        {Routable("12.1.0.1", 18444), true},
        {Routable("12.2.0.1", 1234), true},                        // a non-default port from the 50th try
        {Routable("12.3.0.1", 18444, NODE_NETWORK), false},        // lacks a desirable service
        {Routable("12.4.0.1", 18444, NODE_NONE), false},
    };
    for (const Case& c : cases) {
        // The old manager ends before the file is removed, so that nothing it leaves in peers.dat
        // can reach the next case; the new one is created after that.
        planner.reset();
        fs::remove(gArgs.GetDataDir() / "peers.dat"); // no address of the case before
        planner = std::make_unique<ManagerSide>(fs::path(m_dir.path().string()), 60);
        // These options belong to the new manager. What SetUp put into the first one, the
        // connection limits included, is not carried over.
        planner->options.use_addrman_outgoing = true;
        planner->options.binds.clear();
        StartPlanner();
        planner->addrman.Add({c.addr}, Source());
        if (c.connects) {
            ASSERT_TRUE(test::WaitUntil([&] { return planner->Nodes().size() == 1; })) << c.addr.ToString();
            EXPECT_EQ(planner->Nodes()[0]->m_addr.ToStringIPPort(), c.addr.ToStringIPPort());
        } else {
            // A connection that must not happen gives nothing to wait for, so the test allows a
            // fixed time and then looks.
            std::this_thread::sleep_for(1200ms);
            EXPECT_TRUE(planner->Nodes().empty()) << c.addr.ToString();
        }
    }
}

/** One fixed seed, 1.2.3.4 on the regtest port, in its ZLP155 bytes: network 1,
 *  length 4, the address, the port big-endian. */
const std::vector<uint8_t> FIXED_SEED{0x01, 0x04, 0x01, 0x02, 0x03, 0x04, 0x48, 0x0c};

TEST_F(PlannerTest, FixedSeedsAtOnceWithoutDnsOrAfterAMinute)
{
    struct Case {
        std::string dnsseed;
        std::string fixedseeds;
        // Seconds the mock clock moves after the start. 61 lies just past the minute the planner
        // waits when DNS seeding is on, and 0 shows what happens before that minute is over.
        int64_t advance;
        bool added;
        std::string line;
    };
    const std::vector<Case> cases{
        {"0", "1", 0, true, "Adding fixed seeds as -dnsseed=0, -addnode is not provided and all -seednode(s) attempted\n"},
        {"1", "1", 0, false, ""},
        {"1", "1", 61, true, "Adding fixed seeds as 60 seconds have passed and addrman is empty\n"},
        {"0", "0", 61, false, "Fixed seeds are disabled\n"},
    };
    // The list of DNS seeds is empty, so with -dnsseed=1 no name is queried and the address
    // manager stays empty until the fixed seed comes in.
    ScopedSeeds seeds({}, FIXED_SEED);
    for (const Case& c : cases) {
        // These override the fixture's "0" for one round and give it back when the round ends.
        test::ScopedArg dns("-dnsseed", c.dnsseed);
        test::ScopedArg fixed("-fixedseeds", c.fixedseeds);
        test::LogInstanceCapture log;
        // Set before the start, so that the minute is measured from this moment.
        SetMockTime(1'700'000'000);
        fs::remove(gArgs.GetDataDir() / "peers.dat"); // no address of the case before
        planner = std::make_unique<ManagerSide>(fs::path(m_dir.path().string()), 70);
        planner->options.use_addrman_outgoing = true;
        planner->options.binds.clear();
        StartPlanner();
        // The first pause gives the planner a pass at the starting time, the second one after the
        // jump. Without the first, the start itself could already see the later clock.
        std::this_thread::sleep_for(700ms);
        SetMockTime(1'700'000'000 + c.advance);
        std::this_thread::sleep_for(700ms);
        const std::vector<CAddress> known = planner->addrman.GetAddr(0, 0, std::nullopt);
        // The addresses have been copied out by now, so the planner can end here; its threads then
        // write nothing more while the log is read.
        planner.reset();
        const std::string written = log.Written();
        if (!c.line.empty()) { EXPECT_NE(written.find(c.line), std::string::npos) << written; }
        ASSERT_EQ(known.size(), c.added ? 1u : 0u) << c.dnsseed << c.fixedseeds << c.advance;
        if (!c.added) continue;
        EXPECT_EQ(known[0].ToStringIPPort(), "1.2.3.4:18444");
        EXPECT_EQ(known[0].nServices, FULL_SERVICES);
        // Fixed seeds are dated one to two weeks back, with one second of slack at the lower end:
        // an age from 604'799 to 1'209'600 seconds.
        const int64_t age = 1'700'000'000 + c.advance - static_cast<int64_t>(known[0].nTime);
        EXPECT_GE(age, 7 * 86400 - 1);
        EXPECT_LE(age, 14 * 86400);
    }
}

TEST_F(PlannerTest, ConnectModePausesLongerForAFailingHost)
{
    // Nothing listens on port 1 of 127.0.0.1; count the connects made.
    m_redirect.reset();
    // Atomic, because the planner's thread counts while the test's thread reads.
    std::atomic<int> connects{0};
    // CreateSock is a hook shared by the whole process, so the old function is kept and put back
    // below.
    const auto saved = CreateSock;
    CreateSock = [&](const CService& to) {
        ++connects;
        return CreateSockTCP(to);
    };
    planner->options.use_addrman_outgoing = false;
    planner->options.specified_outgoing = {"127.0.0.1:1"};
    StartPlanner();
    // 2.6 s lies between the third try at 1.5 s and the fourth at 3 s, so three connects are
    // expected; the upper bound of four leaves room for timing.
    std::this_thread::sleep_for(2600ms);
    // The planner must be gone before the hook is restored and this function returns, since its
    // thread calls a lambda that refers to the local counter.
    planner.reset();
    CreateSock = saved;
    // Tries at 0, 0.5 and 1.5 s (then 3 s): the pause after the host grows by
    // 0.5 s per pass, on top of 0.5 s per pass.
    EXPECT_GE(connects.load(), 3);
    EXPECT_LE(connects.load(), 4);
}

/** DNS seeding, run directly on managers that were never started. */
class SeedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        ClearProxiesForTesting(); // a name proxy would turn every seed into an address fetch
    }
    void TearDown() override { SetMockTime(0); }
};

TEST_F(SeedTest, EmptyAddressManagerQueriesEverySeedAtOnce)
{
    ScopedSeeds seeds({"s1.example", "s2.example", "s3.example", "s4.example"}, {});
    std::vector<CNetAddr> many;
    for (int i = 0; i < 300; ++i) many.push_back(LookupNumeric("20.0." + std::to_string(i / 256) + "." + std::to_string(i % 256)));
    // The x9 label asks a seed for peers by service bits: NODE_NETWORK is 1 and NODE_WITNESS is 8,
    // together 9. The fourth seed has no entry here and so gives no addresses, but it must still
    // be asked.
    test::ScopedResolver resolver({{"x9.s1.example", {LookupNumeric("21.0.0.1"), LookupNumeric("21.1.0.1")}},
                                   {"x9.s2.example", many},
                                   {"x9.s3.example", {LookupNumeric("22.0.0.1")}}});
    SetMockTime(1'700'000'000);
    CAddrMan addrman{/*deterministic=*/true};
    TestConnman connman(1, 2, addrman);
    test::LogInstanceCapture log;
    // Called on the test's own thread: with an empty address manager there is no wait before the
    // seeds are queried.
    connman.ThreadDNSAddressSeed();
    const std::vector<std::string> asked = resolver.Asked();
    // Compared as a set, which leaves the order in which the seeds are asked open.
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()),
              (std::set<std::string>{"x9.s1.example", "x9.s2.example", "x9.s3.example", "x9.s4.example"}));
    // The 300 answers of the second seed are cut to 256, so the total is 2 + 256 + 1 = 259.
    EXPECT_NE(log.Written().find("259 addresses found from DNS seeds\n"), std::string::npos) << log.Written();
    for (const CAddress& addr : addrman.GetAddr(0, 0, std::nullopt)) {
        EXPECT_EQ(addr.GetPort(), 18444);
        EXPECT_EQ(addr.nServices, FULL_SERVICES);
        const int64_t age = 1'700'000'000 - static_cast<int64_t>(addr.nTime);
        // Addresses from DNS seeds are dated at least three and less than seven days back, so they
        // do not pass for freshly seen ones.
        EXPECT_GE(age, 3 * 86400);
        EXPECT_LT(age, 7 * 86400);
    }
}

TEST_F(SeedTest, WaitsThenQueriesThreeSeedsUnlessPeersArrived)
{
    ScopedSeeds seeds({"s1.example", "s2.example", "s3.example", "s4.example"}, {});
    CAddrMan addrman_waiting{/*deterministic=*/true};
    CAddrMan addrman_served{/*deterministic=*/true};
    // One known address is enough to make a manager non-empty, and that is what brings in the wait
    // before the seeds.
    addrman_waiting.Add({Routable("30.0.0.1")}, Source());
    addrman_served.Add({Routable("30.0.0.1")}, Source());
    test::ScopedResolver resolver({});
    TestConnman waiting(1, 2, addrman_waiting);
    TestConnman served(3, 4, addrman_served);
    // Two full-relay peers past their handshake end seeding at the first check.
    served.AddFakePeer(ConnectionType::OUTBOUND_FULL_RELAY);
    served.AddFakePeer(ConnectionType::OUTBOUND_FULL_RELAY);
    test::LogInstanceCapture log;
    // Both managers sit out the same real 11 seconds, so they run side by side and the test waits
    // once instead of twice.
    std::thread served_thread([&] { served.ThreadDNSAddressSeed(); });
    std::thread waiting_thread([&] { waiting.ThreadDNSAddressSeed(); });
    served_thread.join(); // after one 11 s step
    // The other has queried three seeds (as x9.<seed>, then as address fetches)
    // and waits again.
    ASSERT_TRUE(test::WaitUntil([&] { return resolver.Asked().size() >= 3; }));
    // Extra time after the third query, in which a fourth would show that the batch is not limited
    // to three.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(resolver.Asked().size(), 3u);
    // The thread is in its next wait, so it has to be interrupted before the join, which would
    // otherwise block until that wait is over.
    waiting.Interrupt();
    waiting_thread.join();
    const std::string written = log.Written();
    EXPECT_NE(written.find("Waiting 11 seconds before querying DNS seeds.\n"), std::string::npos) << written;
    EXPECT_NE(written.find("P2P peers available. Skipped DNS seeding.\n"), std::string::npos) << written;
}

TEST_F(SeedTest, AddressAnswersAreCachedPerNetworkAndLocalAddress)
{
    SetMockTime(1'700'000'000);
    // Not deterministic, because the test needs separate draws to differ. Two selections of 50 out
    // of 250 addresses practically never agree by chance.
    CAddrMan addrman{/*deterministic=*/false};
    for (int i = 0; i < 250; ++i) addrman.Add({Routable("40." + std::to_string(i) + ".0.1")}, Source());
    TestConnman connman(1, 2, addrman);
    const CAddress bind_a(LookupNumeric("50.0.0.1", 18444), NODE_NONE);
    const CAddress bind_b(LookupNumeric("50.0.0.2", 18444), NODE_NONE);
    // The first two peers share network and local address and so must share an answer. The third
    // differs in the local address alone, the fourth in the network alone, so each part of the
    // cache key is tested by itself.
    CNode* v4 = connman.AddFakePeer(ConnectionType::INBOUND, Routable("60.0.0.1"), true, bind_a);
    CNode* v4_same = connman.AddFakePeer(ConnectionType::INBOUND, Routable("60.1.0.1"), true, bind_a);
    CNode* v4_other_bind = connman.AddFakePeer(ConnectionType::INBOUND, Routable("60.2.0.1"), true, bind_b);
    CNode* v6 = connman.AddFakePeer(ConnectionType::INBOUND, CAddress(LookupNumeric("[2001:db9::1]:18444"), NODE_NONE),
                                    true, bind_a);
    SetMockTime(1'700'000'000);
    // The first request fills the cache, and its limit of 50 fixes the size of what later callers
    // with the same key receive.
    const auto first = connman.GetAddresses(*v4, 50, 0);
    ASSERT_EQ(first.size(), 50u);
    EXPECT_EQ(connman.GetAddresses(*v4_same, 10, 0), first); // limits of later requests do not matter
    EXPECT_NE(connman.GetAddresses(*v4_other_bind, 50, 0), first);
    EXPECT_NE(connman.GetAddresses(*v6, 50, 0), first);
    // One second short of 21 hours the answer must still be the cached one, and at 27 hours it
    // must be new. The time between is left open, so the test does not depend on the exact
    // lifetime.
    SetMockTime(1'700'000'000 + 21 * 3600 - 1);
    EXPECT_EQ(connman.GetAddresses(*v4, 50, 0), first);
    SetMockTime(1'700'000'000 + 27 * 3600);
    EXPECT_NE(connman.GetAddresses(*v4, 50, 0), first);
}

} // namespace
