/*
 * Drives CScheduler and the SingleThreadedSchedulerClient queues built on it, mostly with real
 * service threads, and checks order, timing, shutdown and what an exception leaves behind. The
 * usual path is to queue tasks, run serviceQueue() on a thread, wait with a time bound on a
 * promise or an atomic counter, stop the scheduler, and then compare what the tasks recorded.
 * Hour-long due times are reached with MockForward instead of waiting. Tasks capture the test's
 * locals by reference, so the service threads have to end before those locals go out of scope.
 */
#include <scheduler.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using namespace std::chrono_literals;
using Clock = CScheduler::Clock;

namespace {

// Long enough never to be reached by a passing test, short enough to fail one
// that hangs.
constexpr auto PATIENCE = 30s;

/** Records the order in which tasks ran, from any thread. */
class Trace
{
public:
    // Locked because tasks append on a service thread while the test body may be reading.
    void Add(const std::string& step)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_steps.push_back(step);
    }
    // Returns a copy made under the lock, so the caller can compare it even if a task appends
    // meanwhile.
    std::vector<std::string> Steps()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_steps;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_steps;
};

// Puts the loop on the scheduler's own m_thread, which stop() joins. A second call needs the
// previous thread to be joined first: assigning to a joinable std::thread terminates the process.
void StartService(CScheduler& scheduler)
{
    scheduler.m_thread = std::thread([&] { scheduler.serviceQueue(); });
}

/** Services the queue on a thread of its own until a task throws; the message. */
std::string ServiceUntilThrow(CScheduler& scheduler)
{
    // Written on the service thread and read here after join(), which orders the two accesses
    // without a lock. It stays empty if the loop returns without a throw.
    std::string caught;
    std::thread service([&] {
        // The catch has to sit inside the thread's function, since an exception that leaves it
        // would call std::terminate.
        try {
            scheduler.serviceQueue();
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
    });
    service.join();
    return caught;
}

} // namespace

TEST(SchedulerTest, DueTimesAreSteady)
{
    // A system clock set back must not stall the queue: due times live on a clock
    // that only moves forward.
    static_assert(std::is_same_v<Clock, std::chrono::steady_clock>);
    static_assert(Clock::is_steady);
    Clock::time_point first, last;
    // An unevaluated check: declval stands in for a scheduler, so the return type is pinned at
    // compile time and nothing is called.
    static_assert(std::is_same_v<decltype(std::declval<CScheduler&>().getQueueInfo(first, last)), size_t>);

    CScheduler scheduler;
    // Taken before scheduling, and paired with a second reading afterwards, this brackets the
    // moment at which scheduleFromNow read the clock. No service thread runs, so both tasks stay
    // queued.
    const Clock::time_point before = Clock::now();
    scheduler.scheduleFromNow([] {}, 1h);
    scheduler.scheduleFromNow([] {}, 2h);
    ASSERT_EQ(scheduler.getQueueInfo(first, last), 2u);
    EXPECT_GE(first, before + 1h);
    EXPECT_LE(first, Clock::now() + 1h);
    // The second task was added later, so the gap is 2h - 1h plus the time between the two calls.
    EXPECT_GE(last - first, 1h);
}

TEST(SchedulerTest, RunsByDueTimeThenInsertionOrder)
{
    CScheduler scheduler;
    Trace trace;
    std::promise<void> done;
    // The base lies ahead and everything is queued before the service thread starts, so the order
    // has to come from the due times: minus one hour, then +1, +1, +2 and +3 ms.
    const Clock::time_point base = Clock::now() + 20ms;
    // Queued first but due last: with one service thread, this promise is fulfilled after the
    // other four tasks have returned.
    scheduler.schedule([&] { trace.Add("late"); done.set_value(); }, base + 3ms);
    scheduler.schedule([&] { trace.Add("tie one"); }, base + 1ms);
    scheduler.schedule([&] { trace.Add("middle"); }, base + 2ms);
    scheduler.schedule([&] { trace.Add("tie two"); }, base + 1ms);
    scheduler.schedule([&] { trace.Add("past"); }, Clock::now() - 1h);
    StartService(scheduler);
    ASSERT_EQ(done.get_future().wait_for(PATIENCE), std::future_status::ready);
    scheduler.stop();
    EXPECT_EQ(trace.Steps(), (std::vector<std::string>{"past", "tie one", "tie two", "middle", "late"}));
}

TEST(SchedulerTest, EarlierTaskOvertakesTheWait)
{
    CScheduler scheduler;
    std::atomic<bool> late_ran{false};
    scheduler.scheduleFromNow([&] { late_ran = true; }, 1h);
    StartService(scheduler);
    std::this_thread::sleep_for(20ms); // let the thread settle into its hour-long wait
    std::promise<void> ran;
    // Due at once, so adding it must wake the thread from its wait for the one-hour task. Without
    // that wake-up the future would time out after PATIENCE.
    scheduler.scheduleFromNow([&] { ran.set_value(); }, 0ms);
    EXPECT_EQ(ran.get_future().wait_for(PATIENCE), std::future_status::ready);
    scheduler.stop();
    EXPECT_FALSE(late_ran);
}

TEST(SchedulerTest, MockForwardMakesTasksDue)
{
    CScheduler scheduler;
    std::promise<void> ran;
    scheduler.scheduleFromNow([&] { ran.set_value(); }, 1h);
    Clock::time_point first, last;
    ASSERT_EQ(scheduler.getQueueInfo(first, last), 1u);
    // Kept aside because the next getQueueInfo call overwrites first.
    const Clock::time_point due = first;
    StartService(scheduler);
    // Moves the due times and not the clock: the task is now due exactly 30 minutes earlier, which
    // still leaves it half an hour away and queued.
    scheduler.MockForward(30min);
    ASSERT_EQ(scheduler.getQueueInfo(first, last), 1u);
    EXPECT_EQ(first, due - 30min);
    scheduler.MockForward(30min); // the waiting thread recomputes and runs it
    EXPECT_EQ(ran.get_future().wait_for(PATIENCE), std::future_status::ready);
    scheduler.stop();
}

TEST(SchedulerTest, Assertions)
{
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork, which suits the statement below that starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CScheduler scheduler;
    // The accepted range is above 0s and up to 1h inclusive: 0s and 3601s sit just outside it, and
    // 3600s is accepted further down.
    EXPECT_DEATH(scheduler.MockForward(0s), "delta_seconds > 0s && delta_seconds <= 1h");
    EXPECT_DEATH(scheduler.MockForward(3601s), "delta_seconds > 0s && delta_seconds <= 1h");
    EXPECT_DEATH(SingleThreadedSchedulerClient(nullptr).AddToProcessQueue([] {}), "m_pscheduler");
    // EmptyQueue requires that no thread services the scheduler. The child waits until the loop
    // has registered itself, or EmptyQueue could get ahead of it and return normally. The
    // parentheses are escaped because the expected text is a regular expression.
    EXPECT_DEATH(
        {
            CScheduler serviced;
            std::thread service([&] { serviced.serviceQueue(); });
            while (!serviced.AreThreadsServicingQueue()) std::this_thread::yield();
            SingleThreadedSchedulerClient(&serviced).EmptyQueue();
        },
        "!m_pscheduler->AreThreadsServicingQueue\\(\\)");
    scheduler.MockForward(3600s); // on an empty queue: nothing to move
    // Sentinel values: for an empty queue getQueueInfo returns 0 and leaves both outputs
    // untouched, so callers must look at the count first.
    Clock::time_point first = Clock::time_point::min(), last = first;
    EXPECT_EQ(scheduler.getQueueInfo(first, last), 0u);
    EXPECT_EQ(first, Clock::time_point::min());
    EXPECT_EQ(last, Clock::time_point::min());
}

TEST(SchedulerTest, ScheduleEveryRepeatsAfterEachRun)
{
    CScheduler scheduler;
    std::atomic<int> runs{0};
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::promise<void> third;
    Clock::time_point first_returned;
    scheduler.scheduleEvery([&] {
        // The old value is the number of runs in progress, so anything but zero means two runs
        // overlap.
        if (inside++ != 0) overlapped = true;
        std::this_thread::sleep_for(5ms);
        if (runs == 0) first_returned = Clock::now(); // published by the increment
        if (++runs == 3) third.set_value();
        --inside;
    }, 1h);

    Clock::time_point first, last;
    StartService(scheduler);
    scheduler.MockForward(1h);
    // After a run, the next is due a full period after that run returned.
    while (runs < 1) std::this_thread::sleep_for(1ms);
    while (scheduler.getQueueInfo(first, last) == 0) std::this_thread::sleep_for(1ms);
    // The 5 ms sleep gives this comparison its force: a period counted from the start of the run
    // would fall due before first_returned + 1h.
    EXPECT_GE(first, first_returned + 1h);
    // The wait for a non-empty queue is needed before this call. MockForward moves queued tasks
    // only, so a shift made before the task was queued again would be lost and the next run would
    // be a real hour away.
    scheduler.MockForward(1h);
    while (runs < 2) std::this_thread::sleep_for(1ms);
    while (scheduler.getQueueInfo(first, last) == 0) std::this_thread::sleep_for(1ms);
    scheduler.MockForward(1h);
    EXPECT_EQ(third.get_future().wait_for(PATIENCE), std::future_status::ready);
    scheduler.stop();
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(scheduler.getQueueInfo(first, last), 1u); // the fourth, still waiting
}

TEST(SchedulerTest, ThrowingTaskEndsTheLoopAndIsNotRepeated)
{
    CScheduler scheduler;
    // Repetition is set up after a run returns, so a run that throws is not queued again and the
    // queue ends up empty.
    scheduler.scheduleEvery([] { throw std::runtime_error("job failed"); }, 1ms);
    const std::string caught = ServiceUntilThrow(scheduler);
    EXPECT_EQ(caught, "job failed");
    EXPECT_FALSE(scheduler.AreThreadsServicingQueue());
    Clock::time_point first, last;
    EXPECT_EQ(scheduler.getQueueInfo(first, last), 0u);
}

TEST(SchedulerTest, StopLeavesQueuedTasksUnrun)
{
    CScheduler scheduler;
    std::atomic<int> ran{0};
    scheduler.scheduleFromNow([&] { ++ran; }, 1h);
    StartService(scheduler);
    while (!scheduler.AreThreadsServicingQueue()) std::this_thread::sleep_for(1ms);
    scheduler.stop();
    EXPECT_FALSE(scheduler.m_thread.joinable());
    EXPECT_FALSE(scheduler.AreThreadsServicingQueue());

    // Due or not, nothing runs any more: a new loop sees the stop at once.
    scheduler.scheduleFromNow([&] { ++ran; }, 0ms);
    // Makes the first task due as well, so the count of two below is owed to the stop and not to a
    // due time still ahead.
    scheduler.MockForward(1h);
    // Runs on the test's own thread, and would block it if the earlier stop were forgotten.
    scheduler.serviceQueue();
    EXPECT_EQ(ran, 0);
    Clock::time_point first, last;
    EXPECT_EQ(scheduler.getQueueInfo(first, last), 2u);
}

TEST(SchedulerTest, SeveralServiceThreads)
{
    CScheduler scheduler;
    constexpr int TASKS = 2000;
    std::atomic<int> ran{0};
    for (int i = 0; i < TASKS; ++i) scheduler.schedule([&] { ++ran; }, Clock::now() + std::chrono::microseconds{i});
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { scheduler.serviceQueue(); });
    // A lost task then shows up as a wrong count instead of a hang.
    const auto deadline = Clock::now() + PATIENCE;
    while (ran < TASKS && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    scheduler.stop();
    // These threads are not m_thread, so stop() ends their loops but the test has to join them.
    // Destroying a joinable std::thread would terminate the process.
    for (auto& t : threads) t.join();
    EXPECT_EQ(ran, TASKS);
    EXPECT_FALSE(scheduler.AreThreadsServicingQueue());
}

TEST(SingleThreadedSchedulerClientTest, CallbacksRunInOrderOneAtATime)
{
    CScheduler scheduler;
    SingleThreadedSchedulerClient queue_a(&scheduler), queue_b(&scheduler);
    constexpr int CALLBACKS = 1000;
    std::vector<int> seen_a, seen_b;
    // One counter per queue, because callbacks of different queues may run at the same time; only
    // an overlap within one queue is an error.
    std::atomic<int> inside_a{0}, inside_b{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> done{0};
    auto add = [&](SingleThreadedSchedulerClient& queue, std::vector<int>& seen, std::atomic<int>& inside, int i) {
        // The index is copied because the parameter is gone by the time the callback runs. The
        // references lead to locals of the test, which outlive the joined threads.
        queue.AddToProcessQueue([&, i] {
            if (inside++ != 0) overlapped = true;
            seen.push_back(i); // unguarded on purpose: the queue must serialize it
            --inside;
            ++done;
        });
    };
    // Several service threads, callbacks added while they run.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { scheduler.serviceQueue(); });
    for (int i = 0; i < CALLBACKS; ++i) {
        add(queue_a, seen_a, inside_a, i);
        add(queue_b, seen_b, inside_b, i);
    }
    const auto deadline = Clock::now() + PATIENCE;
    while (done < 2 * CALLBACKS && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    scheduler.stop();
    for (auto& t : threads) t.join();

    std::vector<int> expected(CALLBACKS);
    for (int i = 0; i < CALLBACKS; ++i) expected[i] = i;
    EXPECT_EQ(seen_a, expected);
    EXPECT_EQ(seen_b, expected);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(queue_a.CallbacksPending(), 0u);
}

TEST(SingleThreadedSchedulerClientTest, CallbackAddedFromACallbackRunsAfterIt)
{
    CScheduler scheduler;
    SingleThreadedSchedulerClient queue(&scheduler);
    Trace trace;
    queue.AddToProcessQueue([&] {
        // Goes to the back of the queue, behind "second", which is already waiting. Run on the
        // spot, "nested" would come before "outer end".
        queue.AddToProcessQueue([&] { trace.Add("nested"); });
        trace.Add("outer end");
    });
    queue.AddToProcessQueue([&] { trace.Add("second"); });
    EXPECT_EQ(queue.CallbacksPending(), 2u);
    // Runs the callbacks on the calling thread until none is left, including the one added while
    // draining.
    queue.EmptyQueue();
    EXPECT_EQ(trace.Steps(), (std::vector<std::string>{"outer end", "second", "nested"}));
    EXPECT_EQ(queue.CallbacksPending(), 0u);
}

TEST(SingleThreadedSchedulerClientTest, ThrowingCallbackLeavesTheQueueReady)
{
    CScheduler scheduler;
    SingleThreadedSchedulerClient queue(&scheduler);
    Trace trace;
    queue.AddToProcessQueue([] { throw std::runtime_error("listener failed"); });
    queue.AddToProcessQueue([&] { trace.Add("next"); });

    // On the service thread: the exception ends the loop, the next callback is
    // already scheduled.
    const std::string caught = ServiceUntilThrow(scheduler);
    EXPECT_EQ(caught, "listener failed");
    // The failed callback has already left the queue, so the one pending is "next".
    EXPECT_EQ(queue.CallbacksPending(), 1u);
    std::promise<void> drained;
    // Due after the already scheduled callback, so with a single service thread the promise is
    // fulfilled once "next" has run.
    scheduler.scheduleFromNow([&] { drained.set_value(); }, 10ms);
    StartService(scheduler);
    ASSERT_EQ(drained.get_future().wait_for(PATIENCE), std::future_status::ready);
    scheduler.stop();
    EXPECT_EQ(trace.Steps(), std::vector<std::string>{"next"});

    // The same through EmptyQueue at shutdown.
    queue.AddToProcessQueue([] { throw std::runtime_error("again"); });
    queue.AddToProcessQueue([&] { trace.Add("after"); });
    // The exception reaches the caller and ends the drain early, so a second call is needed to run
    // "after".
    EXPECT_THROW(queue.EmptyQueue(), std::runtime_error);
    EXPECT_EQ(queue.CallbacksPending(), 1u);
    queue.EmptyQueue();
    EXPECT_EQ(trace.Steps(), (std::vector<std::string>{"next", "after"}));
}

TEST(SingleThreadedSchedulerClientTest, DrainAfterStop)
{
    // Shutdown order: the service loop stops with callbacks still pending, then
    // the queue is emptied on the calling thread, in order.
    CScheduler scheduler;
    SingleThreadedSchedulerClient queue(&scheduler);
    Trace trace;
    queue.AddToProcessQueue([&] {
        scheduler.stop(); // no m_thread to join: only ends the loop after this callback
        trace.Add("1");
    });
    for (int i = 2; i <= 4; ++i) queue.AddToProcessQueue([&, i] { trace.Add(std::to_string(i)); });
    // A separate thread is used because the first callback calls stop(): on m_thread, that would
    // be a thread joining itself.
    std::thread service([&] { scheduler.serviceQueue(); });
    service.join();
    EXPECT_EQ(trace.Steps(), std::vector<std::string>{"1"});
    EXPECT_EQ(queue.CallbacksPending(), 3u);

    // Allowed now because the service thread has been joined, and it works although the scheduler
    // is stopped.
    queue.EmptyQueue();
    EXPECT_EQ(trace.Steps(), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(queue.CallbacksPending(), 0u);
}
