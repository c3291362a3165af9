#include <sync.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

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

// Waiting tells the threads blocked in lock, not the holder.
TEST(SyncTest, WaitingCountsTheThreadsBlockedInLock)
{
    RecursiveMutex m;
    EXPECT_EQ(m.Waiting(), 0);
    std::thread waiter;
    {
        LOCK(m);
        LOCK(m); // its holder's second hold waits for nothing
        EXPECT_EQ(m.Waiting(), 0);
        waiter = std::thread([&] { LOCK(m); });
        while (m.Waiting() != 1) std::this_thread::yield();
    }
    waiter.join();
    EXPECT_EQ(m.Waiting(), 0);
}

#ifdef ZELNO_CHECK_LOCKS
// In a checking tree (sanitizers, debug) the assertions see which thread holds
// what, through recursion, try-locks, waits and other threads.
TEST(SyncTest, LockAssertionsFollowWhatThisThreadHolds)
{
    RecursiveMutex r;
    Mutex m;
    AssertLockNotHeld(r);
    {
        LOCK(r);
        AssertLockHeld(r);
        {
            LOCK(r);
            AssertLockHeld(r);
        }
        // Still held once after the inner release.
        AssertLockHeld(r);
        std::thread([&] { AssertLockNotHeld(r); }).join();
    }
    AssertLockNotHeld(r);
    {
        TRY_LOCK(m, got);
        ASSERT_TRUE(got);
        AssertLockHeld(m);
    }
    AssertLockNotHeld(m);
    std::condition_variable_any cv;
    {
        WAIT_LOCK(m, lock);
        cv.wait_for(lock, std::chrono::milliseconds{1});
        AssertLockHeld(m);
    }
    AssertLockNotHeld(m);
}

// A static object's destructor runs after the main thread's thread-local objects
// are gone, and may still lock (the script-check queue does): the bookkeeping of
// held locks must outlive them.
TEST(SyncTest, LocksTakenByStaticDestructorsAtExit)
{
    struct LocksAtExit {
        Mutex m;
        ~LocksAtExit()
        {
            LOCK(m);
            AssertLockHeld(m);
        }
    };
    static LocksAtExit at_exit;
    LOCK(at_exit.m);
    AssertLockHeld(at_exit.m);
}

TEST(SyncDeathTest, AFailedLockAssertionEndsTheProcessNamingTheLock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecursiveMutex held_elsewhere;
    EXPECT_DEATH(AssertLockHeld(held_elsewhere), "Lock assertion failed: held_elsewhere not held at .*sync_tests.cpp");
    EXPECT_DEATH(
        {
            LOCK(held_elsewhere);
            AssertLockNotHeld(held_elsewhere);
        },
        "Lock assertion failed: held_elsewhere held at");
}
#else
TEST(SyncTest, LockAssertionsOnlyDocumentInThisTree)
{
    RecursiveMutex r;
    AssertLockHeld(r);
    LOCK(r);
    AssertLockNotHeld(r);
}
#endif
