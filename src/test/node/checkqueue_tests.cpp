#include <checkqueue.h>

#include <test/lib/latch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using test::PATIENCE;

/** What the checks of one round did: how often each ran, and on which threads. */
struct Round {
    explicit Round(size_t n, size_t fail_at = SIZE_MAX) : runs(n), fail_at(fail_at) {}
    std::vector<std::atomic<int>> runs;
    const size_t fail_at;
    std::mutex mutex;
    std::set<std::thread::id> threads;

    int TotalRuns() const
    {
        int total = 0;
        for (const auto& r : runs) total += r.load();
        return total;
    }
};

/** Passes unless it is the round's failing check. */
struct IndexCheck {
    Round* round{nullptr};
    size_t index{0};

    bool operator()() const
    {
        ++round->runs[index];
        {
            std::lock_guard<std::mutex> lock(round->mutex);
            round->threads.insert(std::this_thread::get_id());
        }
        return index != round->fail_at;
    }
};

/** Adds the round's checks through a control in chunks of `chunk`, as block
 *  connection adds one transaction's inputs at a time, and waits. Each chunk's
 *  vector must come back holding default checks. */
bool RunRound(CCheckQueue<IndexCheck>& queue, Round& round, size_t chunk)
{
    CCheckQueueControl<IndexCheck> control(&queue);
    for (size_t first = 0; first < round.runs.size(); first += chunk) {
        std::vector<IndexCheck> checks;
        for (size_t i = first; i < std::min(round.runs.size(), first + chunk); ++i) checks.push_back({&round, i});
        const size_t added = checks.size();
        control.Add(checks);
        EXPECT_EQ(checks.size(), added);
        for (const IndexCheck& c : checks) EXPECT_EQ(c.round, nullptr);
    }
    return control.Wait();
}

/** Blocks until `needed` checks are inside it at once: proves that many threads run
 *  checks. Fails after PATIENCE instead of hanging. */
struct Rendezvous {
    explicit Rendezvous(int needed) : needed(needed) {}
    const int needed;
    std::mutex mutex;
    std::condition_variable cv;
    int arrived{0};
};

struct RendezvousCheck {
    Rendezvous* meeting{nullptr};
    bool operator()() const
    {
        std::unique_lock<std::mutex> lock(meeting->mutex);
        ++meeting->arrived;
        meeting->cv.notify_all();
        return meeting->cv.wait_for(lock, PATIENCE, [this] { return meeting->arrived >= meeting->needed; });
    }
};

/** With a batch size of 1 every thread holds one check at a time, so `threads`
 *  checks meet only when that many threads take part. */
bool ThreadsMeet(CCheckQueue<RendezvousCheck>& queue, int threads)
{
    Rendezvous meeting(threads);
    CCheckQueueControl<RendezvousCheck> control(&queue);
    std::vector<RendezvousCheck> checks(threads, RendezvousCheck{&meeting});
    control.Add(checks);
    return control.Wait();
}

} // namespace

TEST(CheckQueueTest, EveryCheckRunsOnceAcrossBatchesAndThreadCounts)
{
    for (const int workers : {0, 1, 3}) {
        for (const unsigned int batch : {1u, 16u, 128u}) {
            CCheckQueue<IndexCheck> queue(batch);
            queue.StartWorkerThreads(workers);
            // Several rounds on one queue: each master collects only its own result.
            for (const size_t n : {size_t{0}, size_t{1}, size_t{5000}}) {
                SCOPED_TRACE(testing::Message() << workers << " workers, batch " << batch << ", " << n << " checks");
                Round round(n);
                EXPECT_TRUE(RunRound(queue, round, 7));
                for (size_t i = 0; i < n; ++i) ASSERT_EQ(round.runs[i].load(), 1) << "check " << i;
            }
            queue.StopWorkerThreads();
        }
    }
}

TEST(CheckQueueTest, FailureFailsTheRoundAndSkipsWhatIsLeft)
{
    constexpr size_t N = 20000;
    for (const int workers : {0, 3}) {
        for (const size_t fail_at : {size_t{0}, N / 2, N - 1}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, failing check " << fail_at);
            CCheckQueue<IndexCheck> queue(128);
            queue.StartWorkerThreads(workers);

            Round failing(N, fail_at);
            // Added in one piece, the last check is the first one taken.
            EXPECT_FALSE(RunRound(queue, failing, fail_at == N - 1 ? N : 100));
            EXPECT_EQ(failing.runs[fail_at].load(), 1);
            for (size_t i = 0; i < N; ++i) ASSERT_LE(failing.runs[i].load(), 1) << "check " << i;
            if (workers == 0) {
                // One thread takes checks from the back: nothing after the failure runs.
                for (size_t i = 0; i < N; ++i) ASSERT_EQ(failing.runs[i].load(), i >= fail_at ? 1 : 0) << "check " << i;
            } else if (fail_at == N - 1) {
                // The first check taken fails: most of the rest is skipped, not run.
                EXPECT_LT(failing.TotalRuns(), static_cast<int>(N / 2));
            }

            // Nothing of the failed round is left behind, and the result was reset.
            const int failed_runs = failing.TotalRuns();
            Round next(1000);
            EXPECT_TRUE(RunRound(queue, next, 100));
            EXPECT_EQ(next.TotalRuns(), 1000);
            EXPECT_EQ(failing.TotalRuns(), failed_runs);
            queue.StopWorkerThreads();
        }
    }
}

TEST(CheckQueueTest, WithoutWorkersTheMasterRunsEveryCheck)
{
    CCheckQueue<IndexCheck> queue(128);
    queue.StartWorkerThreads(0);
    Round round(3000);
    EXPECT_TRUE(RunRound(queue, round, 50));
    EXPECT_EQ(round.TotalRuns(), 3000);
    EXPECT_EQ(round.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(CheckQueueTest, WorkersStopAndStartAgain)
{
    CCheckQueue<RendezvousCheck> queue(1);
    queue.StartWorkerThreads(3);
    EXPECT_TRUE(ThreadsMeet(queue, 4)); // three workers and the master
    queue.StopWorkerThreads();
    queue.StopWorkerThreads(); // a second stop is harmless

    queue.StartWorkerThreads(1);
    EXPECT_TRUE(ThreadsMeet(queue, 2));
    queue.StopWorkerThreads();

    // Stopped, the master alone still gets through.
    EXPECT_TRUE(ThreadsMeet(queue, 1));
}

// The control gathers small adds before handing them over: whatever is still
// gathered when the master waits, or when the control goes without a wait, must
// run, and its failure must count.
TEST(CheckQueueTest, GatheredChecksRunAndCountAtTheWait)
{
    for (const int workers : {0, 7}) {
        CCheckQueue<IndexCheck> queue(128);
        queue.StartWorkerThreads(workers);
        struct Case {
            size_t checks;
            size_t chunk;
        };
        for (const Case& c : {Case{1, 1}, Case{3, 1}, Case{8, 8}, Case{40, 1}, Case{40, 3}, Case{1000, 2}}) {
            for (const size_t fail_at : {SIZE_MAX, size_t{0}, c.checks - 1}) {
                SCOPED_TRACE(testing::Message() << workers << " workers, " << c.checks << " checks added " << c.chunk
                                                << " at a time, failing check " << fail_at);
                Round round(c.checks, fail_at);
                EXPECT_EQ(RunRound(queue, round, c.chunk), fail_at == SIZE_MAX);
                for (size_t i = 0; i < c.checks; ++i) ASSERT_LE(round.runs[i].load(), 1) << "check " << i;
                if (fail_at == SIZE_MAX) {
                    EXPECT_EQ(round.TotalRuns(), static_cast<int>(c.checks));
                }
            }
        }

        // No wait: the destructor runs what is gathered before the scope's data goes.
        Round unwaited(3);
        {
            CCheckQueueControl<IndexCheck> control(&queue);
            for (size_t i = 0; i < 3; ++i) {
                std::vector<IndexCheck> one{{&unwaited, i}};
                control.Add(one);
            }
        }
        EXPECT_EQ(unwaited.TotalRuns(), 3);
        queue.StopWorkerThreads();
    }
}

// Each add wakes a worker per check while workers wait, so fewer checks than
// workers still run side by side, whether added at once or one by one.
TEST(CheckQueueTest, EveryCheckOfASmallAddFindsAWorker)
{
    CCheckQueue<RendezvousCheck> queue(1);
    queue.StartWorkerThreads(7);
    for (const int threads : {2, 3, 5, 8}) {
        EXPECT_TRUE(ThreadsMeet(queue, threads)) << threads << " threads";
    }

    // Three adds of one check, the master not taking part: three workers meet.
    for (int round = 0; round < 20; ++round) {
        Rendezvous meeting(3);
        for (int k = 0; k < 3; ++k) {
            std::vector<RendezvousCheck> one{RendezvousCheck{&meeting}};
            queue.Add(one);
        }
        bool met;
        {
            std::unique_lock<std::mutex> lock(meeting.mutex);
            met = meeting.cv.wait_for(lock, PATIENCE, [&] { return meeting.arrived >= 3; });
        }
        EXPECT_TRUE(met) << "round " << round;
        EXPECT_EQ(queue.Loop(true), met); // the master takes what no worker took
        if (!met) break;
    }
    queue.StopWorkerThreads();
}

namespace {

/** Whether pred came true within PATIENCE; it is polled. */
template <typename Pred>
bool WaitFor(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

/** Either counts, or blocks until the gate opens, telling when it has started. */
struct Gate {
    test::Latch started;
    test::Latch open;
    std::atomic<bool> finished{false};
};

struct GateOrCount {
    Gate* gate{nullptr};
    std::atomic<int>* count{nullptr};
    bool operator()() const
    {
        if (count) {
            ++*count;
            return true;
        }
        gate->started.Open();
        gate->open.Wait();
        gate->finished = true;
        return true;
    }
};

} // namespace

// A master must not return while a check still runs: the data it reads goes when
// the master's scope ends. Nor may unstarted checks outlive the round.
TEST(CheckQueueTest, StoppingWorkersUnderAWaitingMasterLetsRunningChecksFinish)
{
    CCheckQueue<GateOrCount> queue(1);
    queue.StartWorkerThreads(1);
    Gate gate;
    std::atomic<int> counted{0};
    std::vector<GateOrCount> checks(10, GateOrCount{nullptr, &counted});
    checks.push_back({&gate, nullptr}); // at the back: taken first, by the worker
    queue.Add(checks);
    ASSERT_TRUE(gate.started.Wait());

    std::thread stopper([&] { queue.StopWorkerThreads(); });
    // The stop request comes first; the stopper waits for the worker's check.
    EXPECT_TRUE(WaitFor([&] { return queue.StopRequested(); }));
    bool result = true;
    bool finished_at_return = false;
    std::thread master([&] {
        result = queue.Loop(true);
        finished_at_return = gate.finished;
    });
    // The master dropped the unstarted checks and waits for the running one.
    const bool dropped = WaitFor([&] { return queue.QueuedHint() == 0; });
    gate.open.Open();
    master.join();
    stopper.join();
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(result);
    EXPECT_TRUE(finished_at_return);

    // None of the dropped checks ran; started again, the queue holds none of them.
    const int counted_before = counted.load();
    EXPECT_EQ(counted_before, 0);
    queue.StartWorkerThreads(1);
    {
        CCheckQueueControl<GateOrCount> control(&queue);
        std::vector<GateOrCount> more(5, GateOrCount{nullptr, &counted});
        control.Add(more);
        EXPECT_TRUE(control.Wait());
    }
    EXPECT_EQ(counted.load(), counted_before + 5);
}

// The same through a control with several batches running when the stop comes:
// the master returns only after every started check has finished, and no check
// runs twice or after it.
TEST(CheckQueueTest, StoppingWorkersUnderAWaitingControlLetsEveryRunningCheckFinish)
{
    CCheckQueue<GateOrCount> queue(1);
    queue.StartWorkerThreads(3);
    Gate gates[3];
    std::atomic<int> counted{0};
    bool result = true;
    std::atomic<bool> master_returned{false};
    bool finished_at_return = false;
    std::thread master([&] {
        CCheckQueueControl<GateOrCount> control(&queue);
        std::vector<GateOrCount> checks(10, GateOrCount{nullptr, &counted});
        for (Gate& gate : gates) checks.push_back({&gate, nullptr}); // at the back: taken first
        control.Add(checks);
        result = control.Wait();
        finished_at_return = std::all_of(std::begin(gates), std::end(gates), [](const Gate& g) { return g.finished.load(); });
        master_returned = true;
    });
    for (Gate& gate : gates) EXPECT_TRUE(gate.started.Wait());

    std::thread stopper([&] { queue.StopWorkerThreads(); });
    EXPECT_TRUE(WaitFor([&] { return queue.StopRequested(); }));
    EXPECT_FALSE(master_returned);
    for (Gate& gate : gates) gate.open.Open();
    master.join();
    stopper.join();
    EXPECT_TRUE(finished_at_return);
    // Whether the master saw the stop decides only whether it ran the rest itself.
    const int counted_at_return = counted.load();
    EXPECT_TRUE(result ? counted_at_return == 10 : counted_at_return <= 10) << counted_at_return;
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(counted.load(), counted_at_return);
}

TEST(CheckQueueTest, ControlHoldsTheQueueForItsLifeAndWaitsWhenDestroyed)
{
    CCheckQueue<IndexCheck> queue(16);
    queue.StartWorkerThreads(2);
    Round round(500);
    {
        CCheckQueueControl<IndexCheck> control(&queue);
        EXPECT_FALSE(queue.m_control_mutex.try_lock());
        std::vector<IndexCheck> checks;
        for (size_t i = 0; i < 500; ++i) checks.push_back({&round, i});
        control.Add(checks);
        // No Wait: the destructor waits.
    }
    EXPECT_EQ(round.TotalRuns(), 500);
    ASSERT_TRUE(queue.m_control_mutex.try_lock());
    queue.m_control_mutex.unlock();

    // Without a queue, checks stay with the caller and the wait passes.
    CCheckQueueControl<IndexCheck> none(nullptr);
    Round unused(1);
    std::vector<IndexCheck> kept{{&unused, 0}};
    none.Add(kept);
    EXPECT_EQ(kept[0].round, &unused);
    EXPECT_TRUE(none.Wait());
    EXPECT_EQ(unused.TotalRuns(), 0);
}

TEST(CheckQueueTest, WorkerCountFollowsParAndCores)
{
    struct Case {
        int64_t par;
        int cores;
        int workers;
    };
    for (const Case& c : {
             Case{0, 4, 3},   // all cores but the connecting thread's
             Case{1, 4, 0},   // the connecting thread alone
             Case{-1, 4, 2},  // leave one core free
             Case{40, 4, 15}, // at most 15
             Case{16, 64, 15},
             Case{3, 1, 2}, // a positive value ignores the core count
             Case{0, 1, 0},
             Case{-8, 4, 0},
             Case{0, 0, 0}, // the core count unknown
         }) {
        EXPECT_EQ(ScriptCheckWorkerCount(c.par, c.cores), c.workers) << "-par=" << c.par << " on " << c.cores << " cores";
    }
}
