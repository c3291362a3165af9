// Work spread over the processors: every index once, on several threads when the
// work allows it, within the thread bound, and a failure carried back to the caller.

#include <util/parallel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

/** The threads that ran a ParallelFor, and how often each index ran. */
struct Trace {
    std::vector<std::atomic<int>> runs;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    explicit Trace(size_t count) : runs(count) {}
    void Ran(size_t i)
    {
        ++runs[i];
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
    }
};

TEST(ParallelFor, EachIndexRunsOnceWithinTheThreadBound)
{
    struct Case {
        size_t count;
        size_t max_threads;
        size_t min_per_thread;
        size_t most_threads;
    };
    for (const Case& c : {Case{0, 4, 1, 1}, Case{1, 4, 1, 1}, Case{1000, 1, 1, 1}, Case{1000, 3, 1, 3},
                          Case{7, 8, 4, 1}, Case{8, 8, 4, 2}, Case{5000, 4, 32, 4}}) {
        SCOPED_TRACE(testing::Message() << c.count << " calls, " << c.max_threads << " threads");
        Trace trace(c.count);
        util::ParallelFor(c.count, [&](size_t i) { trace.Ran(i); }, c.max_threads, c.min_per_thread);
        for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(trace.runs[i].load(), 1) << i;
        EXPECT_LE(trace.threads.size(), c.most_threads);
        if (c.most_threads == 1 && c.count > 0) {
            EXPECT_EQ(*trace.threads.begin(), std::this_thread::get_id());
        }
    }
}

TEST(ParallelFor, RunsOnSeveralThreadsAtOnce)
{
    // Each call waits until two threads are inside: only a pool of at least two
    // gets past the first pair.
    std::atomic<int> inside{0};
    Trace trace(4);
    util::ParallelFor(4, [&](size_t i) {
        ++inside;
        while (inside.load() < 2) std::this_thread::yield();
        trace.Ran(i);
    }, 2);
    EXPECT_EQ(trace.threads.size(), 2u);
}

TEST(ParallelFor, TheFirstFailureReachesTheCallerAfterAllThreadsEnded)
{
    std::atomic<int> running{0};
    try {
        util::ParallelFor(
            1000,
            [&](size_t i) {
                ++running;
                std::this_thread::yield();
                --running;
                if (i == 3 || i == 700) throw std::runtime_error("index " + std::to_string(i));
            },
            4);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string(e.what()) == "index 3" || std::string(e.what()) == "index 700") << e.what();
    }
    EXPECT_EQ(running.load(), 0) << "a call still ran after the caller got the failure";
}

TEST(UsableCores, AtLeastOne) { EXPECT_GE(util::UsableCores(), 1u); }

} // namespace
