// The wallet lock's turns, its release count and its release hooks.

#include <wallet/wallet/wallet_lock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <thread>
#include <vector>

namespace test {
namespace {

using wallet::WalletLock;

// Releases are counted once a holder lets the lock go altogether, whether it was
// taken by lock, try_lock or again by its holder, or let go by a condition
// variable's wait, and the hook before release runs at each of them; Waiting
// tells the threads blocked in lock.
TEST(WalletLockTest, CountsWholeReleasesAndItsWaiters)
{
    WalletLock m;
    // The hook before each whole release: it runs holding the lock (it takes it
    // again without running itself), before the release is counted.
    struct Seen {
        WalletLock* m;
        uint64_t calls{0};
        uint64_t counted_then{0};
    } seen{&m};
    m.OnRelease(
        [](void* context) noexcept {
            Seen& s = *static_cast<Seen*>(context);
            LOCK(*s.m);
            EXPECT_TRUE(s.m->HeldHere());
            ++s.calls;
            s.counted_then = s.m->Releases();
        },
        &seen);
    EXPECT_FALSE(m.HeldHere());
    {
        LOCK(m);
        EXPECT_TRUE(m.HeldHere());
        {
            LOCK(m);
            TRY_LOCK(m, again);
            EXPECT_TRUE(again);
        }
        EXPECT_EQ(m.Releases(), 0u); // still held
        EXPECT_EQ(seen.calls, 0u);
    }
    EXPECT_FALSE(m.HeldHere());
    EXPECT_EQ(m.Releases(), 1u);
    EXPECT_EQ(seen.calls, 1u);
    EXPECT_EQ(seen.counted_then, 0u);
    {
        TRY_LOCK(m, got);
        ASSERT_TRUE(got);
    }
    EXPECT_EQ(m.Releases(), 2u);

    std::condition_variable_any cv;
    bool told = false;
    std::thread teller;
    {
        WAIT_LOCK(m, lock);
        // The teller gets the lock only once the wait lets it go.
        teller = std::thread([&] {
            LOCK(m);
            told = true;
            cv.notify_all();
        });
        cv.wait(lock, [&] { return told; });
    }
    teller.join();
    // The wait let go at least once, the teller once, the waiter at the end once.
    EXPECT_GE(m.Releases(), 5u);

    EXPECT_EQ(m.Waiting(), 0);
    std::thread waiter;
    {
        LOCK(m);
        waiter = std::thread([&] { LOCK(m); });
        while (m.Waiting() != 1) std::this_thread::yield();
    }
    waiter.join();
    EXPECT_EQ(m.Waiting(), 0);
    EXPECT_EQ(seen.calls, m.Releases());
    EXPECT_EQ(seen.counted_then, m.Releases() - 1);
}

// Threads that ask while the lock is held get it in the order they asked,
// except one ahead of turn (-1 below), which asks last and goes first; a
// newcomer's try_lock fails while any waits, and the holder takes it again
// without a turn. Each waiter is known to hold its ticket once the waiting count
// has grown by one; the rounds vary the number of waiters.
TEST(WalletLockTest, HandsTheLockOverInTheOrderAsked)
{
    for (int waiters = 1; waiters <= 6; ++waiters) {
        const bool with_ahead = waiters % 2 == 0;
        WalletLock m;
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
                    const WalletLock::NoticeTurn ahead;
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
// The lock assertions see which thread holds the wallet lock, through nested
// holds, try-locks and other threads.
TEST(WalletLockTest, LockAssertionsFollowWhatThisThreadHolds)
{
    WalletLock m;
    AssertLockNotHeld(m);
    {
        LOCK(m);
        AssertLockHeld(m);
        {
            TRY_LOCK(m, again);
            AssertLockHeld(m);
        }
        AssertLockHeld(m);
        std::thread([&] { AssertLockNotHeld(m); }).join();
    }
    AssertLockNotHeld(m);
}
#endif

} // namespace
} // namespace test
