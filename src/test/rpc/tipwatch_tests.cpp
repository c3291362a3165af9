// The wait of waitfornewblock, waitforblock and waitforblockheight: a waiter
// held asleep by a scripted condition variable is woken by tips that do not meet
// its condition (another block at the same height, a lower one, the same one
// again), by wakes with no change, by spurious wake-ups and by a timeout status
// before its deadline, and must sleep again each time; the tip that meets the
// condition ends the wait with that tip. The real condition variable is then
// raced by a thread sending such notices while waiters wait.

#include <rpc/blockchain/tipwatch.h>

#include <uint256.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = TipWatch::Clock;

TipRecord Tip(const char* hash, int height) { return {uint256S(hash), height}; }

const TipRecord A4 = Tip("a4", 4);
const TipRecord B4 = Tip("b4", 4);
const TipRecord C3 = Tip("c3", 3);
const TipRecord D5 = Tip("d5", 5);
const TipRecord E5 = Tip("e5", 5);
const TipRecord F6 = Tip("f6", 6);

std::string Show(const TipRecord& tip) { return tip.hash.GetHex().substr(62) + "@" + std::to_string(tip.height); }

/** The state a scripted condition variable shares with the test. A sleeper stays
 *  asleep until a notify or the test wakes it; every sleep begun is counted, so
 *  the test knows when a woken waiter has gone back to sleep. */
class Script
{
public:
    void Notify() { Release(false); }
    /** A wake-up nobody notified. */
    void Spurious() { Release(false); }
    /** A wake-up reporting a timeout, whatever the deadline. */
    void EarlyTimeout() { Release(true); }

    template <typename Lock>
    std::cv_status Sleep(Lock& lock)
    {
        std::unique_lock guard(m_mutex);
        const uint64_t generation = m_generation;
        m_asleep_at = generation;
        ++m_asleep;
        ++m_sleeps;
        m_changed.notify_all();
        // Counted before the waiter's lock goes: nothing can change the record
        // between its check and this sleep without waking it.
        lock.unlock();
        m_changed.wait(guard, [&] { return m_generation != generation; });
        --m_asleep;
        const bool timeout = m_timeout;
        guard.unlock();
        lock.lock();
        return timeout ? std::cv_status::timeout : std::cv_status::no_timeout;
    }

    uint64_t Sleeps()
    {
        std::lock_guard guard(m_mutex);
        return m_sleeps;
    }

    /** Blocks until sleeps have begun in all or the waiter returned; whether it still waits. */
    bool AwaitSleeps(uint64_t sleeps)
    {
        std::unique_lock guard(m_mutex);
        m_changed.wait(guard, [&] { return m_sleeps >= sleeps || m_finished; });
        return !m_finished;
    }

    /** Blocks until the waiter returned, or sleeps with no wake-up on its way;
     *  whether it returned. */
    bool AwaitRest()
    {
        std::unique_lock guard(m_mutex);
        m_changed.wait(guard, [&] { return m_finished || (m_asleep > 0 && m_asleep_at == m_generation); });
        return m_finished;
    }

    void Finished()
    {
        std::lock_guard guard(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }

private:
    void Release(bool timeout)
    {
        std::lock_guard guard(m_mutex);
        ++m_generation;
        m_timeout = timeout;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_generation{0};
    uint64_t m_sleeps{0};
    int m_asleep{0};
    uint64_t m_asleep_at{0};
    bool m_timeout{false};
    bool m_finished{false};
};

/** The condition variable the watch is given: a handle on a Script. */
class ScriptedCond
{
public:
    explicit ScriptedCond(Script& script) : m_script(&script) {}
    void notify_all() { m_script->Notify(); }
    template <typename Lock>
    void wait(Lock& lock)
    {
        m_script->Sleep(lock);
    }
    template <typename Lock, typename Time>
    std::cv_status wait_until(Lock& lock, const Time&)
    {
        return m_script->Sleep(lock);
    }

private:
    Script* m_script;
};

using ScriptedWatch = BasicTipWatch<ScriptedCond>;
using Done = std::function<bool(const TipRecord&)>;

/** One wait on its own thread, joined when it goes. */
class Waiter
{
public:
    Waiter(ScriptedWatch& watch, Script& script, std::optional<Clock::time_point> deadline, Done done,
           TipRecord release)
        : m_watch(watch), m_script(script), m_release(release)
    {
        m_thread = std::thread([this, deadline, done = std::move(done)] {
            m_result = m_watch.Wait(deadline, done);
            m_script.Finished();
        });
    }
    ~Waiter()
    {
        if (m_thread.joinable()) Join();
    }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    /** The record the wait returned; a failure if it still sleeps, though nothing
     *  is on its way to wake it (the tip that met its condition was missed). */
    TipRecord Join()
    {
        const bool returned = m_script.AwaitRest();
        EXPECT_TRUE(returned) << "still waiting, with no wake-up to come";
        // So the thread never outlives the test.
        if (!returned) m_watch.Set(m_release);
        m_thread.join();
        return m_result;
    }

private:
    ScriptedWatch& m_watch;
    Script& m_script;
    const TipRecord m_release;
    TipRecord m_result;
    std::thread m_thread;
};

struct WaitCase {
    const char* command;
    Done done;
    /** Tips announced while the tip is A4 that must not end the wait. */
    std::vector<TipRecord> unmet;
    /** The tip that ends it. */
    TipRecord met;
};

std::vector<WaitCase> Cases()
{
    return {
        {"waitfornewblock", TipChangedFrom(A4), {A4, A4}, B4},
        {"waitforblock", TipIsBlock(D5.hash), {B4, C3, E5, F6, A4}, D5},
        {"waitforblockheight", TipReachedHeight(5), {B4, C3, A4, B4}, E5},
        {"waitforblockheight above", TipReachedHeight(5), {C3, B4}, F6},
    };
}

/** The wake-ups that bring no tip. */
const std::vector<std::pair<const char*, std::function<void(ScriptedWatch&, Script&)>>> BARE_WAKES{
    {"wake with no change", [](ScriptedWatch& watch, Script&) { watch.Wake(); }},
    {"spurious wake-up", [](ScriptedWatch&, Script& script) { script.Spurious(); }},
    {"timeout status before the deadline", [](ScriptedWatch&, Script& script) { script.EarlyTimeout(); }},
};

TEST(TipWatch, EveryWakeThatDoesNotMeetTheConditionSleepsAgainAndTheTipThatMeetsItEndsTheWait)
{
    const std::optional<Clock::time_point> no_deadline;
    // Far enough that only a wrong reading of the time could reach it.
    const std::optional<Clock::time_point> far_deadline = Clock::now() + std::chrono::hours{24};
    for (const WaitCase& c : Cases()) {
        for (const auto& deadline : {no_deadline, far_deadline}) {
            SCOPED_TRACE(std::string(c.command) + (deadline ? " with a deadline" : " without a deadline"));
            Script script;
            ScriptedWatch watch{ScriptedCond{script}};
            watch.Set(A4);
            Waiter waiter{watch, script, deadline, c.done, c.met};
            ASSERT_TRUE(script.AwaitSleeps(1)) << "ended before any wake-up";
            for (const TipRecord& tip : c.unmet) {
                const uint64_t sleeps = script.Sleeps();
                watch.Set(tip);
                EXPECT_TRUE(script.AwaitSleeps(sleeps + 1)) << "ended on tip " << Show(tip);
            }
            for (const auto& [what, wake] : BARE_WAKES) {
                const uint64_t sleeps = script.Sleeps();
                wake(watch, script);
                EXPECT_TRUE(script.AwaitSleeps(sleeps + 1)) << "ended on a " << what;
            }
            watch.Set(c.met);
            EXPECT_EQ(Show(waiter.Join()), Show(c.met));
        }
    }
}

TEST(TipWatch, ATipThatMeetsTheConditionIsSeenWhenItComesBeforeTheWaiterWakesFromTheLastNotice)
{
    for (const WaitCase& c : Cases()) {
        SCOPED_TRACE(c.command);
        Script script;
        ScriptedWatch watch{ScriptedCond{script}};
        watch.Set(A4);
        Waiter waiter{watch, script, std::nullopt, c.done, c.met};
        ASSERT_TRUE(script.AwaitSleeps(1));
        // No pause between them: the waiter may wake to either.
        watch.Set(c.unmet.front());
        script.Spurious();
        watch.Set(c.met);
        EXPECT_EQ(Show(waiter.Join()), Show(c.met));
    }
}

TEST(TipWatch, AMetConditionOrAPassedDeadlineEndsTheWaitAtOnce)
{
    TipWatch watch;
    watch.Set(A4);
    struct Row {
        const char* what;
        Done done;
        std::optional<Clock::time_point> deadline;
    };
    const std::vector<Row> rows{
        {"met, no deadline", TipReachedHeight(4), std::nullopt},
        {"met, deadline passed", TipIsBlock(A4.hash), Clock::now() - std::chrono::seconds{1}},
        {"unmet, deadline passed", TipReachedHeight(5), Clock::now() - std::chrono::seconds{1}},
        {"unmet, deadline now", TipChangedFrom(A4), Clock::now()},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Show(watch.Wait(row.deadline, row.done)), Show(A4)) << row.what;
    }
}

/** Sends tips that do not reach height 5 and bare wakes until told to stop. */
class Nuisance
{
public:
    explicit Nuisance(TipWatch& watch)
        : m_thread([this, &watch] {
              for (uint64_t i = 0; !m_stop; ++i) {
                  const TipRecord tips[] = {B4, C3, A4};
                  watch.Set(tips[i % 3]);
                  watch.Wake();
                  m_rounds = i + 1;
                  std::this_thread::yield();
              }
          })
    {
    }
    ~Nuisance()
    {
        m_stop = true;
        m_thread.join();
    }
    uint64_t Rounds() const { return m_rounds; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_rounds{0};
    std::thread m_thread;
};

TEST(TipWatch, WaitersOnTheRealConditionVariableOutlastANoticeStormAndEndOnTheTipThatMeetsIt)
{
    TipWatch watch;
    watch.Set(A4);
    constexpr int WAITERS = 4;
    std::atomic<int> finished{0};
    std::vector<TipRecord> results(WAITERS);
    std::vector<std::thread> waiters;
    {
        Nuisance nuisance{watch};
        for (int i = 0; i < WAITERS; ++i) {
            waiters.emplace_back([&, i] {
                results[i] = watch.Wait(std::nullopt, TipReachedHeight(5));
                ++finished;
            });
        }
        // Rounds enough that the waiters meet many of them; no check of time.
        while (nuisance.Rounds() < 10000) std::this_thread::yield();
        EXPECT_EQ(finished.load(), 0) << "a wait ended before its height";
    }
    watch.Set(D5);
    for (std::thread& t : waiters) t.join();
    for (const TipRecord& got : results) EXPECT_EQ(Show(got), Show(D5));
}

TEST(TipWatch, AWaitWithADeadlineOnTheRealConditionVariableEndsNoEarlierThanItDespiteNotices)
{
    TipWatch watch;
    watch.Set(A4);
    Nuisance nuisance{watch};
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds{50};
    const TipRecord got = watch.Wait(deadline, TipReachedHeight(5));
    EXPECT_GE(Clock::now(), deadline);
    EXPECT_LT(got.height, 5) << Show(got);
}

} // namespace
