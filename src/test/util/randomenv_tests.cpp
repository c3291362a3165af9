#include <randomenv.h>

#include <compat/entropy.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bytes RandAddDynamicEnv writes besides the performance sample: the native wall
// clock (16), three clock readings (24) and two addresses (16).
constexpr uint64_t DYNAMIC_ENV_WITHOUT_SAMPLE = 56;

uint64_t DynamicEnvSize()
{
    CSHA512 hasher;
    RandAddDynamicEnv(hasher);
    return hasher.Size();
}

std::string StaticEnvDigest(CSHA512& hasher)
{
    hasher.Reset();
    RandAddStaticEnv(hasher);
    unsigned char digest[CSHA512::OUTPUT_SIZE];
    hasher.Finalize(digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
}

} // namespace

TEST(RandomEnvTest, PerformanceSampleAtMostEvery600Seconds)
{
    // Start from a mock time far after any sample this process may already have taken.
    const int64_t base = GetTime() + 1'000'000;
    SetMockTime(base);
    EXPECT_GT(DynamicEnvSize(), DYNAMIC_ENV_WITHOUT_SAMPLE + 1000);
    EXPECT_EQ(DynamicEnvSize(), DYNAMIC_ENV_WITHOUT_SAMPLE);
    SetMockTime(base + 599);
    EXPECT_EQ(DynamicEnvSize(), DYNAMIC_ENV_WITHOUT_SAMPLE);
    SetMockTime(base + 600);
    EXPECT_GT(DynamicEnvSize(), DYNAMIC_ENV_WITHOUT_SAMPLE + 1000);
    // Moving the clock back delays the next sample.
    SetMockTime(base + 100);
    EXPECT_EQ(DynamicEnvSize(), DYNAMIC_ENV_WITHOUT_SAMPLE);
    SetMockTime(base + 1199);
    EXPECT_EQ(DynamicEnvSize(), DYNAMIC_ENV_WITHOUT_SAMPLE);
    SetMockTime(0);
}

TEST(RandomEnvTest, StaticDataIsStableAndCoversTheEnvironment)
{
    CSHA512 hasher;
    const std::string first = StaticEnvDigest(hasher);
    EXPECT_EQ(StaticEnvDigest(hasher), first);
    ASSERT_EQ(setenv("ZELNO_RANDOMENV_TEST", "1", 1), 0);
    EXPECT_NE(StaticEnvDigest(hasher), first);
    unsetenv("ZELNO_RANDOMENV_TEST");
}

TEST(RandomEnvTest, PerformanceDataAsksForMoreRoomWhenItDoesNotFit)
{
    std::vector<unsigned char> small(64);
    size_t size = small.size();
    EXPECT_EQ(compat::ReadPerformanceData(small.data(), &size), compat::PerfDataResult::MORE_DATA);

    std::vector<unsigned char> big(1'000'000);
    size = big.size();
    ASSERT_EQ(compat::ReadPerformanceData(big.data(), &size), compat::PerfDataResult::OK);
    EXPECT_GT(size, 1000u);
    EXPECT_LT(size, big.size());
    // The sample starts with the system's counters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(big.data()), 4), "cpu ");
}
