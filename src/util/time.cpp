#include <util/time.h>

#include <compat/time.h>
#include <util/strprintf.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <atomic>
#include <cassert>
#include <ctime>
#include <locale>
#include <sstream>
#include <thread>

static std::atomic<int64_t> nMockTime{0};

void UninterruptibleSleep(const std::chrono::microseconds& n)
{
    // sleep_for resumes after a signal for the time left, and returns at once for n <= 0.
    std::this_thread::sleep_for(n);
}

int64_t GetTime()
{
    const int64_t mocktime = nMockTime.load(std::memory_order_relaxed);
    if (mocktime) return mocktime;
    const int64_t now = compat::SystemClockMicros().count() / 1'000'000;
    assert(now > 0);
    return now;
}

template <typename T>
T GetTime()
{
    const std::chrono::seconds mocktime{nMockTime.load(std::memory_order_relaxed)};
    if (mocktime.count()) return std::chrono::duration_cast<T>(std::chrono::microseconds{mocktime});
    const std::chrono::microseconds now = compat::SystemClockMicros();
    assert(now.count() > 0);
    return std::chrono::duration_cast<T>(now);
}
template std::chrono::seconds GetTime<std::chrono::seconds>();
template std::chrono::milliseconds GetTime<std::chrono::milliseconds>();
template std::chrono::microseconds GetTime<std::chrono::microseconds>();

template <typename T>
static int64_t GetSystemTime()
{
    const auto now = std::chrono::duration_cast<T>(compat::SystemClockMicros());
    assert(now.count() > 0);
    return now.count();
}

int64_t GetTimeMillis() { return GetSystemTime<std::chrono::milliseconds>(); }
int64_t GetTimeMicros() { return GetSystemTime<std::chrono::microseconds>(); }
int64_t GetTimeSeconds() { return GetSystemTime<std::chrono::seconds>(); }

void SetMockTime(int64_t mock_time_in)
{
    assert(mock_time_in >= 0);
    nMockTime.store(mock_time_in, std::memory_order_relaxed);
}

void SetMockTime(std::chrono::seconds mock_time_in)
{
    nMockTime.store(mock_time_in.count(), std::memory_order_relaxed);
}

int64_t GetMockTime()
{
    return nMockTime.load(std::memory_order_relaxed);
}

struct timeval MillisToTimeval(int64_t ms)
{
    struct timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

struct timeval MillisToTimeval(std::chrono::milliseconds ms)
{
    return MillisToTimeval(ms.count());
}

std::string FormatISO8601DateTime(int64_t seconds)
{
    std::tm ts{};
    if (!compat::UtcCalendarTime(seconds, &ts)) return {};
    return strprintf("%04i-%02i-%02iT%02i:%02i:%02iZ", ts.tm_year + 1900, ts.tm_mon + 1, ts.tm_mday, ts.tm_hour, ts.tm_min, ts.tm_sec);
}

std::string FormatISO8601Date(int64_t seconds)
{
    std::tm ts{};
    if (!compat::UtcCalendarTime(seconds, &ts)) return {};
    return strprintf("%04i-%02i-%02i", ts.tm_year + 1900, ts.tm_mon + 1, ts.tm_mday);
}

int64_t ParseISO8601DateTime(const std::string& str)
{
    static const boost::posix_time::ptime epoch = boost::posix_time::from_time_t(0);
    // The locale owns the facet.
    static const std::locale loc(std::locale::classic(), new boost::posix_time::time_input_facet("%Y-%m-%dT%H:%M:%SZ"));
    std::istringstream iss(str);
    iss.imbue(loc);
    boost::posix_time::ptime ptime(boost::date_time::not_a_date_time);
    iss >> ptime;
    if (ptime.is_not_a_date_time() || epoch > ptime) return 0;
    return (ptime - epoch).total_seconds();
}

bool ChronoSanityCheck()
{
    std::tm epoch{};
    if (!compat::UtcCalendarTime(0, &epoch)) return false;
    return epoch.tm_sec == 0 && epoch.tm_min == 0 && epoch.tm_hour == 0 && epoch.tm_mday == 1 && epoch.tm_mon == 0 && epoch.tm_year == 70;
}
