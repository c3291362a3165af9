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

// Releases are counted once a holder lets the mutex go altogether, whether it
// was taken by lock, try_lock or again by its holder, or let go by a condition
// variable's wait, and the hook before release runs at each of them; Waiting
// tells the threads blocked in lock.
class CountedMutexTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(CountedMutexTest, CountsWholeReleasesAndItsWaiters)
{
    RecursiveMutex m;
    std::atomic<uint64_t> releases{0};
    m.CountReleasesIn(&releases);
    if (GetParam()) m.ServeInOrder();
    // The hook before each whole release: it runs holding the mutex (it takes it
    // again without running itself), before the release is counted.
    struct Seen {
        RecursiveMutex* m;
        std::atomic<uint64_t>* releases;
        uint64_t calls{0};
        uint64_t counted_then{0};
    } seen{&m, &releases};
    m.BeforeRelease(
        [](void* context) noexcept {
            Seen& s = *static_cast<Seen*>(context);
            LOCK(*s.m);
            ++s.calls;
            s.counted_then = s.releases->load();
        },
        &seen);
    {
        LOCK(m);
        {
            LOCK(m);
            TRY_LOCK(m, again);
            EXPECT_TRUE(again);
        }
        EXPECT_EQ(releases.load(), 0u); // still held
        EXPECT_EQ(seen.calls, 0u);
    }
    EXPECT_EQ(releases.load(), 1u);
    EXPECT_EQ(seen.calls, 1u);
    EXPECT_EQ(seen.counted_then, 0u);
    {
        TRY_LOCK(m, got);
        ASSERT_TRUE(got);
    }
    EXPECT_EQ(releases.load(), 2u);

    std::condition_variable_any cv;
    bool told = false;
    std::thread teller;
    {
        WAIT_LOCK(m, lock);
        // The teller gets the mutex only once the wait lets it go.
        teller = std::thread([&] {
            LOCK(m);
            told = true;
            cv.notify_all();
        });
        cv.wait(lock, [&] { return told; });
    }
    teller.join();
    // The wait let go at least once, the teller once, the waiter at the end once.
    EXPECT_GE(releases.load(), 5u);

    EXPECT_EQ(m.Waiting(), 0);
    std::thread waiter;
    {
        LOCK(m);
        waiter = std::thread([&] { LOCK(m); });
        while (m.Waiting() != 1) std::this_thread::yield();
    }
    waiter.join();
    EXPECT_EQ(m.Waiting(), 0);
    EXPECT_EQ(seen.calls, releases.load());
    EXPECT_EQ(seen.counted_then, releases.load() - 1);
    Mutex plain; // a mutex not counted counts nothing
    { LOCK(plain); }
    EXPECT_EQ(plain.Waiting(), 0);
}
INSTANTIATE_TEST_SUITE_P(SyncTest, CountedMutexTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ServedInOrder" : "Plain"; });

// A mutex served in order: threads that ask while it is held get it in the
// order they asked, except one ahead of turn (-1 below), which asks last and
// goes first; a newcomer's try_lock fails while any waits, and the holder takes
// it again without a turn. Each waiter is known to hold its ticket once the
// waiting count has grown by one; the rounds vary the number of waiters.
TEST(SyncTest, AMutexServedInOrderHandsItOverInTheOrderAsked)
{
    for (int waiters = 1; waiters <= 6; ++waiters) {
        const bool with_ahead = waiters % 2 == 0;
        RecursiveMutex m;
        m.ServeInOrder();
        std::vector<int> order; // m
        std::vector<std::thread> threads;
        {
            LOCK(m);
            for (int i = 0; i < waiters; ++i) {
                threads.emplace_back([&, i] {
                    LOCK(m);
                    LOCK(m); // its own second hold takes no turn
                    order.push_back(i);
                });
                while (m.Waiting() != i + 1) std::this_thread::yield();
            }
            if (with_ahead) {
                threads.emplace_back([&] {
                    const AheadOfTurn ahead;
                    LOCK(m);
                    order.push_back(-1);
                });
                while (m.Waiting() != waiters + 1) std::this_thread::yield();
            }
            {
                TRY_LOCK(m, again); // the holder's own
                EXPECT_TRUE(again);
            }
            std::thread([&] {
                TRY_LOCK(m, newcomer);
                EXPECT_FALSE(newcomer);
            }).join();
        }
        for (std::thread& t : threads) t.join();
        std::vector<int> expected;
        if (with_ahead) expected.push_back(-1);
        for (int i = 0; i < waiters; ++i) expected.push_back(i);
        EXPECT_EQ(order, expected);
        EXPECT_EQ(m.Waiting(), 0);
        TRY_LOCK(m, free_again);
        EXPECT_TRUE(free_again);
    }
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
