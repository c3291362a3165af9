#include <timedata.h>

#include <netaddress.h>
#include <node/ui_interface.h>
#include <util/time.h>
#include <warnings.h>

#include <test/lib/scoped_arg.h>
#include <test/net/addrman_test_util.h>

#include <boost/signals2/connection.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/** Starts from no samples and counts the clock warnings shown on the UI hub. */
class TimeDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestOnlyResetTimeData();
        SetMiscWarning(Untranslated(""));
        m_box = uiInterface.ThreadSafeMessageBox_connect([this](const bilingual_str& msg, const std::string& caption, unsigned int style) {
            boxes.push_back(msg.original);
            EXPECT_EQ(caption, "");
            EXPECT_EQ(style, CClientUIInterface::STYLE_WARNING);
            return true;
        });
    }
    void TearDown() override
    {
        TestOnlyResetTimeData();
        SetMiscWarning(Untranslated(""));
        SetMockTime(0);
    }

    /** One sample per offset, each from a fresh address. */
    void AddSamples(const std::vector<int64_t>& offsets)
    {
        for (const int64_t offset : offsets) AddTimeData(test::IPv4(m_next_ip++), offset);
    }

    std::vector<std::string> boxes;
    uint32_t m_next_ip{0x01020304};
    boost::signals2::scoped_connection m_box;
};

TEST_F(TimeDataTest, MedianOfOddCountsOnly)
{
    SetMockTime(1'700'000'000);
    struct Step {
        int64_t offset;
        int64_t expected; // offset after the sample
    };
    // The initial 0 counts: recomputed after the 4th, 6th, 8th ... sample.
    const std::vector<Step> steps{
        {10, 0}, {20, 0}, {30, 0}, {40, 20}, // {0,10,20,30,40}
        {50, 20},                            // six values: unchanged
        {60, 30},                            // {0,...,60}: median 30
        {-1000, 30}, {-2000, 20},            // {-2000,-1000,0,...,60}: median 20
    };
    for (const auto& step : steps) {
        AddSamples({step.offset});
        EXPECT_EQ(GetTimeOffset(), step.expected) << "after sample " << step.offset;
    }
    EXPECT_EQ(GetAdjustedTime(), 1'700'000'000 + 20);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TimeDataTest, OneSamplePerAddress)
{
    const CNetAddr peer = test::IPv4(0x05060708);
    AddTimeData(peer, 100);
    for (int i = 0; i < 10; i++) AddTimeData(peer, 100 + i); // the same peer reconnecting
    AddSamples({100, 100});
    EXPECT_EQ(GetTimeOffset(), 0) << "four values: the repeats were counted";
    AddSamples({100});
    EXPECT_EQ(GetTimeOffset(), 100);
}

TEST_F(TimeDataTest, LimitResetsToZero)
{
    struct Case {
        std::string limit; // "" = default
        int64_t sample;    // four peers at this offset make the median
        int64_t expected;
    };
    const std::vector<Case> cases{
        {"", 4200, 4200},
        {"", 4201, 0},
        {"", -4200, -4200},
        {"", -4201, 0},
        {"0", 1, 0},
        {"0", 0, 0},
        {"-5", 1, 0}, // a negative limit acts as 0
        {"100", 100, 100},
        {"100", 101, 0},
    };
    for (const auto& c : cases) {
        TestOnlyResetTimeData();
        test::ScopedArg limit("-maxtimeadjustment", c.limit);
        AddSamples({c.sample, c.sample, c.sample, c.sample});
        EXPECT_EQ(GetTimeOffset(), c.expected) << "limit '" << c.limit << "' sample " << c.sample;
    }
}

TEST_F(TimeDataTest, WarnsOnceWhenNoPeerAgrees)
{
    AddSamples({5000, 5000, 5000, 5000});
    EXPECT_EQ(GetTimeOffset(), 0);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0], "Please check that your computer's date and time are correct! If your clock is wrong, Zelno Core will not work properly.");
    EXPECT_EQ(GetWarnings(false).original, boxes[0]);
    AddSamples({6000, 6000, 7000, 7000}); // further out-of-range medians
    EXPECT_EQ(boxes.size(), 1U);
}

TEST_F(TimeDataTest, PeerWithinFiveMinutesSuppressesWarning)
{
    struct Case {
        int64_t near;
        bool warns;
    };
    const std::vector<Case> cases{{100, false}, {299, false}, {-299, false}, {300, true}, {-300, true}};
    for (const auto& c : cases) {
        TestOnlyResetTimeData();
        boxes.clear();
        AddSamples({5000, 5000, 5000, c.near});
        EXPECT_EQ(GetTimeOffset(), 0);
        EXPECT_EQ(boxes.size(), c.warns ? 1U : 0U) << "near sample " << c.near;
    }
    // While the near peer stays in the window, later recomputations stay quiet too.
    TestOnlyResetTimeData();
    boxes.clear();
    AddSamples({5000, 5000, 5000, 100});
    AddSamples({5000, 5000}); // {0,100,5000 x5}: 100 still agrees
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TimeDataTest, TwoHundredAddressesAtMost)
{
    std::vector<int64_t> offsets(198, 60);
    AddSamples(offsets); // 199 values: the last recomputation
    EXPECT_EQ(GetTimeOffset(), 60);
    AddSamples({-100}); // 200 values, even: unchanged
    EXPECT_EQ(GetTimeOffset(), 60);
    AddSamples({-100}); // pushes the initial 0 out, still 200 values
    EXPECT_EQ(GetTimeOffset(), 60);
    // The set of addresses is full: nothing more is taken, however many come.
    for (int i = 0; i < 50; i++) AddSamples({-3000});
    EXPECT_EQ(GetTimeOffset(), 60);
    EXPECT_TRUE(boxes.empty());
}

TEST(MedianFilter, WindowAndEvenMean)
{
    CMedianFilter<int64_t> filter(3, 0);
    EXPECT_EQ(filter.median(), 0);
    filter.input(7);
    EXPECT_EQ(filter.median(), 3); // (0 + 7) / 2, truncated
    filter.input(-9);
    EXPECT_EQ(filter.median(), 0);
    filter.input(-8); // 0 leaves the window: {7, -9, -8}
    EXPECT_EQ(filter.size(), 3);
    EXPECT_EQ(filter.median(), -8);
    CMedianFilter<int64_t> neg(2, -3);
    neg.input(0);
    EXPECT_EQ(neg.median(), -1); // -1.5 truncated toward zero
}

} // namespace
