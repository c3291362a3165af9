#include <checkqueue.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

constexpr int TRANSACTIONS = 100;
constexpr int INPUTS_PER_TRANSACTION = 20;

/** Next to nothing, so the queue's own costs show: locking, batching, wake-ups. */
struct TrivialCheck {
    int value{0};
    bool operator()() const
    {
        benchmark::DoNotOptimize(value);
        return true;
    }
};

} // namespace

// One block's worth of checks per iteration, added a transaction at a time as
// block connection does, then waited for; the argument is the number of workers
// beside the master.
static void CheckQueueTrivialChecks(benchmark::State& state)
{
    CCheckQueue<TrivialCheck> queue(128);
    queue.StartWorkerThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CCheckQueueControl<TrivialCheck> control(&queue);
        for (int tx = 0; tx < TRANSACTIONS; ++tx) {
            std::vector<TrivialCheck> checks(INPUTS_PER_TRANSACTION);
            control.Add(checks);
        }
        if (!control.Wait()) state.SkipWithError("a check failed");
    }
    queue.StopWorkerThreads();
    state.SetItemsProcessed(state.iterations() * TRANSACTIONS * INPUTS_PER_TRANSACTION);
}
BENCHMARK(CheckQueueTrivialChecks)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1, MAX_SCRIPTCHECK_THREADS))
    ->UseRealTime();
