#include <util/log_ratelimit.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using namespace std::chrono_literals;

TEST(LogRateLimiter, OneLinePerIntervalWithTheHeldBackCount)
{
    LogRateLimiter limiter{10s};
    const LogRateLimiter::Clock::time_point t0{};
    EXPECT_EQ(limiter.Allow(t0), std::optional<uint64_t>{0});
    EXPECT_EQ(limiter.Allow(t0 + 1s), std::nullopt);
    EXPECT_EQ(limiter.Allow(t0 + 9999ms), std::nullopt);
    // The next line tells how many were held back, and the count starts again.
    EXPECT_EQ(limiter.Allow(t0 + 10s), std::optional<uint64_t>{2});
    EXPECT_EQ(limiter.Allow(t0 + 15s), std::nullopt);
    EXPECT_EQ(limiter.Allow(t0 + 60s), std::optional<uint64_t>{1});
    EXPECT_EQ(limiter.Allow(t0 + 61s), std::nullopt);
    // Started afresh: the next line goes through, and what was held back is forgotten.
    limiter.Reset();
    EXPECT_EQ(limiter.Allow(t0 + 62s), std::optional<uint64_t>{0});
    EXPECT_EQ(limiter.Allow(t0 + 63s), std::nullopt);
}

TEST(LogRateLimiter, TheHeldBackCountOfABurstsLastIntervalCanBeTaken)
{
    LogRateLimiter limiter{1s};
    const LogRateLimiter::Clock::time_point t0{};
    EXPECT_EQ(limiter.TakeHeldBack(t0), std::nullopt);
    EXPECT_EQ(limiter.Allow(t0), std::optional<uint64_t>{0});
    EXPECT_EQ(limiter.TakeHeldBack(t0 + 1s), std::nullopt);
    EXPECT_EQ(limiter.Allow(t0 + 1100ms), std::optional<uint64_t>{0});
    EXPECT_EQ(limiter.Allow(t0 + 1200ms), std::nullopt);
    EXPECT_EQ(limiter.Allow(t0 + 1300ms), std::nullopt);
    // Taken, the count is told once, and it starts an interval of its own.
    EXPECT_EQ(limiter.TakeHeldBack(t0 + 2100ms), std::optional<uint64_t>{2});
    EXPECT_EQ(limiter.TakeHeldBack(t0 + 2200ms), std::nullopt);
    EXPECT_EQ(limiter.Allow(t0 + 2500ms), std::nullopt);
    EXPECT_EQ(limiter.Allow(t0 + 3100ms), std::optional<uint64_t>{1});
}

} // namespace
