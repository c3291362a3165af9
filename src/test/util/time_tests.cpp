#include <util/time.h>

#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Times across the range the formatters must cover: the epoch, before it, leap days,
// century rules, the largest four-digit year, and whatever else a mistake in a
// calendar conversion would show up in.
const std::vector<int64_t> SAMPLE_TIMES{
    0, 1, 59, 60, 86399, 86400, -1, -86400, -86401, 951782400 /* 2000-02-29 */, 951868800, 4107542399,
    1234567890, 1714564807, 2147483647, 2147483648, 4102444800 /* 2100-01-01 */, 5097600000,
    253402300799 /* 9999-12-31T23:59:59 */, -62135596800 /* 0001-01-01 */,
};

// What Python's calendar code makes of the sample times (date-time, date), one pair per line.
std::vector<std::pair<std::string, std::string>> PythonFormats()
{
    std::ostringstream args;
    for (int64_t t : SAMPLE_TIMES) args << ' ' << t;
    const std::string script =
        "import sys, datetime\n"
        "for a in sys.argv[1:]:\n"
        "    d = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=int(a))\n"
        "    print('%04d-%02d-%02dT%02d:%02d:%02dZ %04d-%02d-%02d' % (d.year, d.month, d.day, d.hour, d.minute, d.second, d.year, d.month, d.day))\n";
    int status = -1;
    const std::string out = test::RunCommand(test::Python3() + " -c \"" + script + "\"" + args.str(), &status);
    EXPECT_EQ(status, 0);
    std::vector<std::pair<std::string, std::string>> result;
    std::istringstream lines(out);
    std::string datetime, date;
    while (lines >> datetime >> date) result.emplace_back(datetime, date);
    return result;
}

} // namespace

TEST(TimeTest, FormatAndParseAgreeWithPython)
{
    const auto expected = PythonFormats();
    ASSERT_EQ(expected.size(), SAMPLE_TIMES.size());
    for (size_t i = 0; i < SAMPLE_TIMES.size(); ++i) {
        const int64_t t = SAMPLE_TIMES[i];
        EXPECT_EQ(FormatISO8601DateTime(t), expected[i].first) << t;
        EXPECT_EQ(FormatISO8601Date(t), expected[i].second) << t;
        // Moments before the epoch, and the epoch itself, parse as 0.
        EXPECT_EQ(ParseISO8601DateTime(expected[i].first), t > 0 ? t : 0) << expected[i].first;
    }
    EXPECT_EQ(FormatISO8601DateTime(1234567890), "2009-02-13T23:31:30Z");
    EXPECT_EQ(ParseISO8601DateTime("2009-02-13T23:31:30Z"), 1234567890);
}

TEST(TimeTest, FormatWithoutCalendarDateIsEmpty)
{
    EXPECT_EQ(FormatISO8601DateTime(std::numeric_limits<int64_t>::max()), "");
    EXPECT_EQ(FormatISO8601Date(std::numeric_limits<int64_t>::min()), "");
}

TEST(TimeTest, ParseRejectsMalformedText)
{
    // The parser is the date-time library's and as lenient as it is (a bare date reads
    // as midnight); these it refuses.
    for (const char* text : {"", "garbage", "2009-13-13T23:31:30Z", "2009-02-30T23:31:30Z", "13/02/2009 23:31:30",
                             "1969-12-31T23:59:59Z"}) {
        EXPECT_EQ(ParseISO8601DateTime(text), 0) << text;
    }
}

TEST(TimeTest, MockTime)
{
    using namespace std::chrono;
    EXPECT_EQ(GetMockTime(), 0);
    SetMockTime(100);
    EXPECT_EQ(GetMockTime(), 100);
    EXPECT_EQ(GetTime(), 100);
    EXPECT_EQ(GetTime<seconds>(), seconds{100});
    EXPECT_EQ(GetTime<milliseconds>(), milliseconds{100'000});
    EXPECT_EQ(GetTime<microseconds>(), microseconds{100'000'000});

    // The plain readings never follow the mock time.
    const int64_t system_ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(static_cast<double>(GetTimeMillis()), static_cast<double>(system_ms), 10'000.0);
    EXPECT_NEAR(static_cast<double>(GetTimeMicros() / 1000), static_cast<double>(system_ms), 10'000.0);
    EXPECT_NEAR(static_cast<double>(GetTimeSeconds()), static_cast<double>(system_ms / 1000), 10.0);

    SetMockTime(seconds{1234567890});
    EXPECT_EQ(GetTime(), 1234567890);
    SetMockTime(0);
    EXPECT_EQ(GetMockTime(), 0);
    EXPECT_NEAR(static_cast<double>(GetTime()), static_cast<double>(system_ms / 1000), 10.0);
    EXPECT_NEAR(static_cast<double>(GetTime<milliseconds>().count()), static_cast<double>(system_ms), 10'000.0);
}

TEST(TimeTest, MillisToTimeval)
{
    struct Case {
        int64_t ms;
        long sec;
        long usec;
    } cases[] = {{0, 0, 0}, {999, 0, 999'000}, {1000, 1, 0}, {1500, 1, 500'000}, {-1500, -1, -500'000}, {86'400'001, 86'400, 1000}};
    for (const Case& c : cases) {
        const timeval tv = MillisToTimeval(c.ms);
        EXPECT_EQ(tv.tv_sec, c.sec) << c.ms;
        EXPECT_EQ(tv.tv_usec, c.usec) << c.ms;
        const timeval tv2 = MillisToTimeval(std::chrono::milliseconds{c.ms});
        EXPECT_EQ(tv2.tv_sec, c.sec);
        EXPECT_EQ(tv2.tv_usec, c.usec);
    }
}

TEST(TimeTest, SleepAndSanityCheck)
{
    EXPECT_TRUE(ChronoSanityCheck());
    UninterruptibleSleep(std::chrono::microseconds{0});
    UninterruptibleSleep(std::chrono::microseconds{-1'000'000'000});
    // A positive sleep lasts at least as long as asked.
    const auto start = std::chrono::steady_clock::now();
    UninterruptibleSleep(std::chrono::milliseconds{20});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds{20});
}
