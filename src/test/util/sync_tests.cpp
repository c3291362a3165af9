#include <sync.h>

#include <gtest/gtest.h>

#include <thread>

TEST(SyncTest, RecursiveMutexMayBeTakenTwiceOnOneThread)
{
    RecursiveMutex m;
    LOCK(m);
    {
        LOCK(m);
        EXPECT_EQ(WITH_LOCK(m, return 7;), 7);
    }
}

TEST(SyncTest, TryLockRecordsWhetherItGotTheMutex)
{
    Mutex m;
    {
        TRY_LOCK(m, first);
        EXPECT_TRUE(first);
        std::thread([&] {
            TRY_LOCK(m, second);
            EXPECT_FALSE(second);
        }).join();
    }
    std::thread([&] {
        TRY_LOCK(m, third);
        EXPECT_TRUE(third);
    }).join();
}

TEST(SyncTest, WaitLockWorksWithConditionVariables)
{
    Mutex m;
    std::condition_variable_any cv;
    bool ready = false;
    std::thread t([&] {
        LOCK(m);
        ready = true;
        cv.notify_one();
    });
    {
        WAIT_LOCK(m, lock);
        cv.wait(lock, [&] { return ready; });
    }
    t.join();
    EXPECT_TRUE(ready);
}
