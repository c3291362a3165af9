/*
 * Tests the table of our own addresses: how entries are added, scored and removed, which one is
 * chosen for a peer, and when a peer's report of our address is used instead. The table, the
 * reachability flags, fDiscover, fListen and the lookup function are shared by the whole process,
 * so the fixture puts them back after each test. Peers are CNode objects without a socket, built
 * by PeerReporting. The last test draws many times, because the choice between our address and the
 * report is random.
 */
#include <net/local.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <net/node.h>
#include <netbase.h>
#include <util/time.h>

#include <test/lib/scoped_arg.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

class LocalAddressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        Clear();
    }
    void TearDown() override
    {
        Clear();
        fDiscover = true;
        fListen = true;
        g_dns_lookup = WrappedGetAddrInfo;
        SetMockTime(0);
    }
    static void Clear()
    {
        LOCK(cs_mapLocalHost);
        mapLocalHost.clear();
        for (int n = 0; n < NET_MAX; ++n) SetReachable(static_cast<Network>(n), true);
    }
    // Reads the stored score straight from the table, or LOCAL_NONE when there is no entry. The
    // port in the text plays no part in finding the entry.
    static int Score(const std::string& addr)
    {
        LOCK(cs_mapLocalHost);
        const auto it = mapLocalHost.find(LookupNumeric(addr));
        return it == mapLocalHost.end() ? LOCAL_NONE : it->second.nScore;
    }
};

TEST_F(LocalAddressTest, ScoresGrowByTheirRules)
{
    const CService addr = LookupNumeric("1.2.3.4:8333");
    struct Step {
        int score;
        bool accepted;
        int stored;
    };
    // A score at least as high as the stored one replaces it and adds one: 1 on 1 gives 2, and 3
    // on 2 gives 4. A lower one, 1 on 4, changes nothing, yet the call still returns true.
    const std::vector<Step> steps{{1, true, 1}, {1, true, 2}, {3, true, 4}, {1, true, 4}};
    for (const auto& s : steps) {
        EXPECT_EQ(AddLocal(addr, s.score), s.accepted);
        EXPECT_EQ(Score("1.2.3.4"), s.stored);
    }
    // A sighting adds one, 4 to 5, whatever the port. An address that is not in the table is
    // refused and not added.
    EXPECT_TRUE(SeenLocal(LookupNumeric("1.2.3.4:1")));
    EXPECT_EQ(Score("1.2.3.4"), 5);
    EXPECT_FALSE(SeenLocal(LookupNumeric("5.6.7.8:1")));
    EXPECT_EQ(Score("5.6.7.8"), LOCAL_NONE);
    EXPECT_TRUE(IsLocal(LookupNumeric("1.2.3.4:9999")));
    RemoveLocal(LookupNumeric("1.2.3.4:1"));
    EXPECT_FALSE(IsLocal(addr));
}

TEST_F(LocalAddressTest, RefusedAdditions)
{
    // Private and loopback addresses are refused even at LOCAL_MANUAL.
    EXPECT_FALSE(AddLocal(LookupNumeric("10.0.0.1:8333"), LOCAL_MANUAL));
    EXPECT_FALSE(AddLocal(LookupNumeric("127.0.0.1:8333"), LOCAL_MANUAL));
    SetReachable(NET_IPV6, false);
    EXPECT_FALSE(IsReachable(NET_IPV6));
    EXPECT_FALSE(AddLocal(LookupNumeric("[2a00::1]:8333"), LOCAL_MANUAL));
    // This network cannot be switched off; the request is ignored.
    SetReachable(NET_UNROUTABLE, false);
    EXPECT_TRUE(IsReachable(NET_UNROUTABLE));

    fDiscover = false;
    EXPECT_FALSE(AddLocal(LookupNumeric("1.2.3.4:8333"), LOCAL_MAPPED));
    EXPECT_TRUE(AddLocal(LookupNumeric("1.2.3.4:8333"), LOCAL_MANUAL));
    // The single entry also shows that none of the refused addresses left a trace in the table.
    LOCK(cs_mapLocalHost);
    EXPECT_EQ(mapLocalHost.size(), 1u);
}

TEST_F(LocalAddressTest, BestAddressByReachabilityThenScoreThenOrder)
{
    CService out;
    EXPECT_FALSE(GetLocal(out, nullptr));

    ASSERT_TRUE(AddLocal(LookupNumeric("5.6.7.8:1000"), LOCAL_BIND));
    ASSERT_TRUE(AddLocal(LookupNumeric("1.2.3.4:2000"), LOCAL_BIND));
    ASSERT_TRUE(GetLocal(out, nullptr));
    EXPECT_EQ(out.ToString(), "1.2.3.4:2000"); // equal scores: first in address order

    ASSERT_TRUE(AddLocal(LookupNumeric("5.6.7.8:1001"), LOCAL_BIND));
    ASSERT_TRUE(GetLocal(out, nullptr));
    EXPECT_EQ(out.ToString(), "5.6.7.8:1001");

    // An IPv6 peer reaches our IPv6 address better than any IPv4 one, whatever its score.
    ASSERT_TRUE(AddLocal(LookupNumeric("[2a00::1]:3000"), LOCAL_INTERFACE));
    const CNetAddr peer6 = LookupNumeric("[2a01::2]:1");
    ASSERT_TRUE(GetLocal(out, &peer6));
    EXPECT_EQ(out.ToString(), "[2a00::1]:3000");

    // The table still has entries here, but without listening there is no address to offer.
    fListen = false;
    EXPECT_FALSE(GetLocal(out, &peer6));
}

TEST_F(LocalAddressTest, ListenPortIsReadByThePortRule)
{
    // Start-up refuses what is no port; a value is never read as another port.
    const uint16_t fallback = Params().GetDefaultPort();
    // A leading zero does not mean octal, where 012345 would be 5349. 85536 is 65536 + 20000, so
    // cutting it to 16 bits would give port 20000; the default port is expected instead.
    for (const auto& [text, port] : std::vector<std::pair<std::string, uint16_t>>{
             {"12345", 12345}, {"012345", 12345}, {"85536", fallback}, {"12345x", fallback}, {"+12345", fallback}}) {
        test::ScopedArg arg("-port", text);
        EXPECT_EQ(GetListenPort(), port) << text;
    }
}

TEST_F(LocalAddressTest, LocalAddressFallsBackToTheListenPort)
{
    SetMockTime(1'600'000'000);
    test::ScopedArg port("-port", "12345");
    // With an empty table the result is unroutable but already carries the listen port, the
    // services and the mocked time.
    CAddress addr = GetLocalAddress(nullptr, NODE_NETWORK);
    EXPECT_FALSE(addr.IsRoutable());
    EXPECT_EQ(addr.ToString(), "[::]:12345");
    EXPECT_EQ(addr.nServices, NODE_NETWORK);
    EXPECT_EQ(addr.nTime, 1'600'000'000u);

    // A bare CNetAddr brings no port of its own, so the entry takes the listen port, 12345.
    ASSERT_TRUE(AddLocal(CNetAddr(LookupNumeric("1.2.3.4")), LOCAL_MANUAL));
    addr = GetLocalAddress(nullptr, NODE_NONE);
    EXPECT_EQ(addr.ToString(), "1.2.3.4:12345");
}

TEST_F(LocalAddressTest, DiscoverAddsTheHostAddressesItResolves)
{
    // Resolved before the stand-in is installed: numeric lookups go through it too.
    static std::vector<CNetAddr> host_addrs;
    host_addrs = {LookupNumeric("1.2.3.4"), LookupNumeric("192.168.0.1"), LookupNumeric("[2a00::5]")};
    g_dns_lookup = [](const std::string&, bool) { return host_addrs; };
    fDiscover = false;
    Discover();
    EXPECT_EQ(Score("1.2.3.4"), LOCAL_NONE);
    fDiscover = true;
    Discover();
    g_dns_lookup = WrappedGetAddrInfo;
    EXPECT_EQ(Score("1.2.3.4"), LOCAL_INTERFACE);
    EXPECT_EQ(Score("[2a00::5]"), LOCAL_INTERFACE);
    LOCK(cs_mapLocalHost);
    EXPECT_EQ(mapLocalHost.size(), 2u);
}

TEST_F(LocalAddressTest, BindAddressIsTheSocketsLocalEnd)
{
    EXPECT_EQ(GetBindAddress(INVALID_SOCKET).ToString(), "[::]:0");
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in sa is still 0, so the kernel picks a free one, and getsockname reads it back for
    // the comparison.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
    socklen_t len = sizeof(sa);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    EXPECT_EQ(GetBindAddress(fd).ToString(), "127.0.0.1:" + std::to_string(ntohs(sa.sin_port)));
    close(fd);
}

// Makes an inbound peer with no socket behind it. An empty report leaves the peer's view of our
// address unset, and 8333 applies where the text names no port.
std::unique_ptr<CNode> PeerReporting(const std::string& peer_addr, const std::string& reported)
{
    auto node = std::make_unique<CNode>(7, NODE_NETWORK, INVALID_SOCKET, CAddress(LookupNumeric(peer_addr, 8333), NODE_NONE),
                                        0, 0, CAddress(), "", ConnectionType::INBOUND);
    if (!reported.empty()) node->SetAddrLocal(LookupNumeric(reported, 8333));
    return node;
}

TEST_F(LocalAddressTest, PeerReportIsGoodOnlyWhenEverythingIsUsable)
{
    struct Case {
        std::string peer;
        std::string reported;
        bool discover;
        bool ipv6_reachable;
        bool good;
    };
    // Each bad row differs from a good one in a single point, so a failure names the condition
    // that broke.
    const std::vector<Case> cases{
        {"8.8.8.8", "1.2.3.4", true, true, true},
        {"8.8.8.8", "1.2.3.4", false, true, false},      // -discover=0
        {"10.0.0.2", "1.2.3.4", true, true, false},      // peer itself unroutable
        {"8.8.8.8", "192.168.1.1", true, true, false},   // report unroutable
        {"8.8.8.8", "", true, true, false},              // nothing reported
        {"8.8.8.8", "[2a00::5]", true, false, false},    // report's network unreachable
        {"8.8.8.8", "[2a00::5]", true, true, true},
    };
    for (const auto& c : cases) {
        fDiscover = c.discover;
        SetReachable(NET_IPV6, c.ipv6_reachable);
        // The temporary node lives until the end of the full expression, so the raw pointer stays
        // valid during the call.
        EXPECT_EQ(IsPeerAddrLocalGood(PeerReporting(c.peer, c.reported).get()), c.good) << c.peer << " " << c.reported;
    }
}

TEST_F(LocalAddressTest, AdvertisedAddressFollowsTableAndReport)
{
    // Nothing routable of our own and no usable report: nothing to advertise.
    EXPECT_FALSE(GetLocalAddrForPeer(PeerReporting("8.8.8.8", "192.168.1.1").get()).has_value());
    fDiscover = false;
    EXPECT_FALSE(GetLocalAddrForPeer(PeerReporting("8.8.8.8", "1.2.3.4").get()).has_value());
    fDiscover = true;

    // An unroutable choice always takes the report's address, keeping our port.
    const auto from_report = GetLocalAddrForPeer(PeerReporting("8.8.8.8", "1.2.3.4").get());
    ASSERT_TRUE(from_report.has_value());
    EXPECT_EQ(from_report->ToString(), "1.2.3.4:" + std::to_string(GetListenPort()));
    EXPECT_EQ(from_report->nServices, NODE_NETWORK);

    {
        test::ScopedArg addrman_test("-addrmantest", "1");
        const auto loopback = GetLocalAddrForPeer(PeerReporting("10.0.0.2", "").get());
        ASSERT_TRUE(loopback.has_value());
        EXPECT_EQ(loopback->ToString(), "127.0.0.1:" + std::to_string(GetListenPort()));
        EXPECT_EQ(loopback->nTime, 100000000u);
    }

    // A routable address of our own gives way to the report at 1/2 below a score
    // of 5 and at 1/8 from 5 on.
    ASSERT_TRUE(AddLocal(LookupNumeric("5.6.7.8", 8333), LOCAL_MANUAL));
    // Counts in how many of 400 draws the report's IP was advertised in place of ours.
    auto replaced = [] {
        int n = 0;
        for (int i = 0; i < 400; ++i) {
            const auto a = GetLocalAddrForPeer(PeerReporting("8.8.8.8", "1.2.3.4").get());
            EXPECT_TRUE(a.has_value());
            if (a && a->ToStringIP() == "1.2.3.4") ++n;
        }
        return n;
    };
    const int at_four = replaced();
    // At 1/2 the mean is 200 and the standard deviation 10, so both bounds lie six deviations out
    // and a chance failure is very unlikely.
    EXPECT_GT(at_four, 140);
    EXPECT_LT(at_four, 260);
    // Adding the same address at the same score raises it by one, from 4 to the 5 where the rarer
    // replacement begins.
    ASSERT_TRUE(AddLocal(LookupNumeric("5.6.7.8", 8333), LOCAL_MANUAL)); // now 5
    ASSERT_EQ(Score("5.6.7.8:8333"), 5);
    const int at_five = replaced();
    // At 1/8 the mean is 50 and the deviation about 6.6. The upper bound of 110 stays below the
    // 140 required above, so the two rates cannot be confused.
    EXPECT_GT(at_five, 15);
    EXPECT_LT(at_five, 110);
}

} // namespace
