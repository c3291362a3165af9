// The upload budget of -maxuploadtarget over its 24-hour cycle, and the shared
// schedule of inbound peers.

#include <net.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <net/local.h>
#include <util/args.h>
#include <util/time.h>

#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/net/test_connman.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr int64_t T0{1'700'000'000};
constexpr uint64_t BUDGET{100 * 1024 * 1024};

class UploadBudgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        gArgs.ClearPathCache();
        m_saved_listen = fListen;
        fListen = false;
        SetMockTime(T0);
    }
    void TearDown() override
    {
        m_side.reset();
        fListen = m_saved_listen;
        SetMockTime(0);
        InterruptSocks5(false);
        gArgs.ClearPathCache();
    }

    CConnman& Started(uint64_t budget)
    {
        m_side = std::make_unique<test::ManagerSide>(fs::path(m_dir.path().string()), 1);
        m_side->options.max_outbound_limit = budget;
        m_side->options.binds.clear();
        EXPECT_TRUE(m_side->connman->Start(m_side->scheduler, m_side->options));
        return *m_side->connman;
    }

    test::TempDir m_dir;
    test::ScopedArg m_datadir{"-datadir", m_dir.path().string()};
    test::ScopedArg m_no_seeds{"-dnsseed", "0"};
    std::unique_ptr<test::ManagerSide> m_side;
    bool m_saved_listen{true};
};

TEST_F(UploadBudgetTest, NoBudgetIsNeverReached)
{
    CConnman& c = Started(0);
    c.RecordBytesSent(1'000'000'000);
    EXPECT_FALSE(c.OutboundTargetReached(false));
    EXPECT_FALSE(c.OutboundTargetReached(true));
    EXPECT_EQ(c.GetOutboundTargetBytesLeft(), 0u);
    EXPECT_EQ(c.GetMaxOutboundTimeLeftInCycle(), 0s);
    EXPECT_EQ(c.GetMaxOutboundTimeframe(), 86400s);
    EXPECT_EQ(c.GetTotalBytesSent(), 1'000'000'000u);
}

TEST_F(UploadBudgetTest, ReserveForRecentBlocksFollowsTheTimeLeft)
{
    EXPECT_EQ(Started(BUDGET).GetMaxOutboundTimeLeftInCycle(), 86400s); // no cycle yet
    struct Case {
        int64_t left;  // seconds left in the cycle
        uint64_t sent; // bytes sent in it
        bool historical;
        bool general;
    };
    // 3 h left: a reserve of 18 x 4,000,000 bytes leaves 32,857,600 for old blocks.
    // From 27 whole units of 10 minutes on the reserve alone covers the budget.
    const Case cases[] = {
        {10800, 32'857'599, false, false},
        {10800, 32'857'600, true, false},
        {10800, 104'857'599, true, false},
        {10800, 104'857'600, true, true},
        {27 * 600, 1, true, false},
        {26 * 600 + 599, 857'599, false, false},
        {26 * 600, 857'600, true, false},
    };
    for (const Case& t : cases) {
        SetMockTime(T0);
        CConnman& c = Started(BUDGET);
        c.RecordBytesSent(t.sent); // the cycle starts at T0
        SetMockTime(T0 + 86400 - t.left);
        EXPECT_EQ(c.GetMaxOutboundTimeLeftInCycle(), std::chrono::seconds{t.left});
        EXPECT_EQ(c.OutboundTargetReached(true), t.historical) << t.left << " " << t.sent;
        EXPECT_EQ(c.OutboundTargetReached(false), t.general) << t.left << " " << t.sent;
        EXPECT_EQ(c.GetOutboundTargetBytesLeft(), t.sent >= BUDGET ? 0 : BUDGET - t.sent);
    }
}

TEST_F(UploadBudgetTest, ACycleEndsOneSecondAfterItsDay)
{
    CConnman& c = Started(BUDGET);
    c.RecordBytesSent(1000);
    SetMockTime(T0 + 86400);
    c.RecordBytesSent(1000); // still the old cycle
    EXPECT_EQ(c.GetOutboundTargetBytesLeft(), BUDGET - 2000);
    EXPECT_EQ(c.GetMaxOutboundTimeLeftInCycle(), 0s);
    SetMockTime(T0 + 86401);
    c.RecordBytesSent(500); // a new one, begun by this send
    EXPECT_EQ(c.GetOutboundTargetBytesLeft(), BUDGET - 500);
    EXPECT_EQ(c.GetMaxOutboundTimeLeftInCycle(), 86400s);
    EXPECT_EQ(c.GetTotalBytesSent(), 2500u);
}

TEST(InboundSchedule, SharedAndMovedOnOnlyOncePassed)
{
    CAddrMan addrman;
    CConnman c(1, 2, addrman);
    const std::chrono::microseconds now{1'000'000'000};
    const auto first = c.PoissonNextSendInbound(now, 5s);
    EXPECT_GE(first, now);
    EXPECT_EQ(c.PoissonNextSendInbound(now, 5s), first);
    EXPECT_EQ(c.PoissonNextSendInbound(first, 5s), first); // not yet earlier than now
    EXPECT_GT(c.PoissonNextSendInbound(first + 1us, 5s), first);
}

} // namespace
