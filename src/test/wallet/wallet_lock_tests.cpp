// The wallet lock's turns, its release count and its release hooks.

#include <wallet/wallet/wallet_lock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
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

struct AheadCase {
    /** Threads ahead of turn taking the lock again and again. */
    int threads;
    /** Each holds the lock longer than it pauses between holds, or shorter. */
    bool hold_longer;
};

class WalletLockAhead : public ::testing::TestWithParam<AheadCase>
{
};

// Threads ahead of turn (the chain's notices) that keep taking the lock never
// keep an ordinary lock() waiting: once it has its ticket, at most one of them
// goes before it. The threads all wait behind a hold of the test's, the caller
// asks, and the grants ahead of turn are counted from that hold's release to the
// caller's, when they cannot move. A lock that lets them go on without end
// would hang the caller; they give way after many grants, so that the count
// fails instead.
TEST_P(WalletLockAhead, AnOrdinaryLockGetsItsTurnAfterAtMostOneAheadOfIt)
{
    const AheadCase c = GetParam();
    const auto hold = std::chrono::microseconds{c.hold_longer ? 300 : 20};
    const auto pause = std::chrono::microseconds{c.hold_longer ? 20 : 300};
    constexpr uint64_t GIVE_WAY_AFTER = 200;
    WalletLock m;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> grants{0}; // to threads ahead of turn, counted under the lock
    std::atomic<int> asking{0};       // ordinary callers waiting
    std::atomic<uint64_t> asked_at{0};
    std::vector<std::thread> ahead;
    for (int i = 0; i < c.threads; ++i) {
        ahead.emplace_back([&] {
            const WalletLock::NoticeTurn turn;
            while (!stop) {
                if (asking > 0 && grants - asked_at > GIVE_WAY_AFTER) {
                    std::this_thread::sleep_for(std::chrono::milliseconds{1});
                    continue;
                }
                {
                    LOCK(m);
                    ++grants;
                    std::this_thread::sleep_for(hold);
                }
                std::this_thread::sleep_for(pause);
            }
        });
    }
    // An ordinary lock() as the test makes it, giving way counted from now.
    const auto ordinary = [&](const std::function<void()>& held) {
        asked_at = grants.load();
        ++asking;
        LOCK(m);
        --asking;
        held();
    };
    for (int round = 0; round < 5; ++round) {
        uint64_t before = 0, after = 0;
        std::thread caller;
        ordinary([&] {
            // Every thread ahead of turn waits behind this hold, then the caller.
            while (m.Waiting() != c.threads) std::this_thread::yield();
            caller = std::thread([&] { ordinary([&] { after = grants; }); });
            while (m.Waiting() != c.threads + 1) std::this_thread::yield();
            before = grants;
        });
        caller.join();
        EXPECT_LE(after - before, 1u) << "round " << round;
    }
    stop = true;
    for (std::thread& t : ahead) t.join();
}

std::string AheadName(const ::testing::TestParamInfo<AheadCase>& info)
{
    return std::to_string(info.param.threads) + (info.param.hold_longer ? "HoldLonger" : "HoldShorter");
}

void PrintTo(const AheadCase& c, std::ostream* os) { *os << c.threads << (c.hold_longer ? " holding longer" : " holding shorter"); }

INSTANTIATE_TEST_SUITE_P(Cases, WalletLockAhead,
                         ::testing::Values(AheadCase{2, true}, AheadCase{2, false}, AheadCase{3, true},
                                           AheadCase{3, false}, AheadCase{8, true}, AheadCase{8, false}),
                         AheadName);

// A read hold's release is neither counted nor hooked; inside another hold of
// its thread it is a plain nested hold, and the outer hold's release counts.
TEST(WalletLockTest, AReadHoldLeavesTheCountAndRunsNoHook)
{
    WalletLock m;
    int hooked = 0;
    m.OnRelease([](void* context) noexcept { ++*static_cast<int*>(context); }, &hooked);
    {
        const WalletLock::ReadHold read(m);
        EXPECT_TRUE(m.HeldHere());
        LOCK(m);
    }
    EXPECT_FALSE(m.HeldHere());
    EXPECT_EQ(m.Releases(), 0u);
    EXPECT_EQ(hooked, 0);
    {
        LOCK(m);
        const WalletLock::ReadHold nested(m);
    }
    EXPECT_EQ(m.Releases(), 1u);
    EXPECT_EQ(hooked, 1);
    // A read waits its turn like any caller.
    std::thread waiter;
    std::vector<int> order; // m
    {
        WAIT_LOCK(m, lock);
        waiter = std::thread([&] {
            LOCK(m);
            order.push_back(0);
        });
        while (m.Waiting() != 1) std::this_thread::yield();
        std::thread reader([&] {
            const WalletLock::ReadHold read(m);
            order.push_back(1);
        });
        while (m.Waiting() != 2) std::this_thread::yield();
        lock.unlock();
        reader.join();
        lock.lock();
    }
    waiter.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    EXPECT_EQ(m.Releases(), 4u);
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

namespace test {
namespace {

using wallet::WalletLock;

struct HandedRow {
    const char* name;
    /** The holder lets go inside a KeepHanded (a commit's release). */
    bool keep;
    /** Who comes next: another thread's lock() (false) or more work on the
     *  free lock (true). */
    bool more_work_next;
};

// Work handed to the holder never waits for the lock, and runs in the order
// handed before any thread that takes the lock after it reads: at the holder's
// release, or, when that release kept it (a commit's, whose transaction the work
// must not join), at the next taking of the lock or the next work's run. A
// handed change counts the hold's release, a quiet one only when it notes so.
TEST(WalletLockTest, HandedWorkRunsInOrderBeforeTheNextTakerReads)
{
    const std::vector<HandedRow> rows = {
        {"plain release, then a caller", false, false},
        {"release that keeps it, then a caller", true, false},
        {"release that keeps it, then more work", true, true},
    };
    for (const HandedRow& row : rows) {
        SCOPED_TRACE(row.name);
        WalletLock lock;
        std::vector<int> ran;
        int seen_by_taker = -1;
        lock.lock();
        std::thread notices([&] {
            lock.RunOrHand([&] { ran.push_back(1); }, WalletLock::Handing::WAITED_FOR);
            lock.RunOrHand([&] { ran.push_back(2); }, WalletLock::Handing::QUIET);
        });
        notices.join(); // neither waited for the lock
        EXPECT_EQ(lock.Handed(), 2u);
        EXPECT_EQ(lock.HandedWaitedFor(), 1u);
        const uint64_t releases = lock.Releases();
        {
            std::optional<WalletLock::KeepHanded> keep;
            if (row.keep) keep.emplace();
            lock.unlock();
        }
        EXPECT_EQ(ran.size(), row.keep ? 0u : 2u);
        if (row.more_work_next) {
            std::thread more([&] { lock.RunOrHand([&] { ran.push_back(3); }, WalletLock::Handing::QUIET); });
            more.join();
            EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
        } else {
            std::thread taker([&] {
                LOCK(lock);
                seen_by_taker = static_cast<int>(ran.size());
            });
            taker.join();
            EXPECT_EQ(seen_by_taker, 2);
            EXPECT_EQ(ran, (std::vector<int>{1, 2}));
        }
        EXPECT_EQ(lock.Handed(), 0u);
        EXPECT_EQ(lock.HandedWaitedFor(), 0u);
        // The handed block's change counted a release.
        EXPECT_GT(lock.Releases(), releases);
        EXPECT_TRUE(lock.try_lock());
        lock.unlock();
    }
}

} // namespace
} // namespace test
