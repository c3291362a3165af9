#include <util/semaphore.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(SemaphoreTest, GrantsHoldOneUnitAndGiveItBackOnce)
{
    CSemaphore sem(1);
    {
        CSemaphoreGrant first(sem, true);
        EXPECT_TRUE(first);
        CSemaphoreGrant second(sem, true);
        EXPECT_FALSE(second);
        first.MoveTo(second);
        EXPECT_FALSE(first);
        EXPECT_TRUE(second);
        second.Release();
        second.Release(); // a second release gives nothing back
        EXPECT_FALSE(second);
        CSemaphoreGrant third(sem, true);
        EXPECT_TRUE(third);
        EXPECT_FALSE(sem.try_wait());
    }
    // Destroyed grants gave their unit back: exactly one is free.
    EXPECT_TRUE(sem.try_wait());
    EXPECT_FALSE(sem.try_wait());
}

TEST(SemaphoreTest, BlockingGrantWaitsForAPost)
{
    CSemaphore sem(0);
    std::atomic<bool> granted{false};
    std::thread waiter([&] {
        CSemaphoreGrant grant(sem);
        granted = true;
    });
    EXPECT_FALSE(granted);
    sem.post();
    waiter.join();
    EXPECT_TRUE(granted);
    EXPECT_TRUE(sem.try_wait()); // the waiter's grant was released when it ended
}

} // namespace
