#include <scheduler.h>

#include <benchmark/benchmark.h>

#include <future>
#include <thread>

namespace {

constexpr int JOBS = 1000;

/** A scheduler with its service thread, stopped at the end of the benchmark. */
class ServicedScheduler
{
public:
    ServicedScheduler() { m_scheduler.m_thread = std::thread([this] { m_scheduler.serviceQueue(); }); }
    ~ServicedScheduler() { m_scheduler.stop(); }
    CScheduler& operator*() { return m_scheduler; }

private:
    CScheduler m_scheduler;
};

} // namespace

// Timed jobs due at once: queue insertion, the service loop's wake-ups and the
// hand-over to the job, per 1,000 no-op jobs.
static void SchedulerRunNoOpJobs(benchmark::State& state)
{
    ServicedScheduler scheduler;
    for (auto _ : state) {
        std::promise<void> done;
        const CScheduler::Clock::time_point now = CScheduler::Clock::now();
        for (int i = 0; i < JOBS - 1; ++i) (*scheduler).schedule([] {}, now);
        (*scheduler).schedule([&] { done.set_value(); }, now); // equal times run in order: this one last
        done.get_future().wait();
    }
    state.SetItemsProcessed(state.iterations() * JOBS);
}
BENCHMARK(SchedulerRunNoOpJobs)->UseRealTime();

// The serialized queue on top: each callback costs one scheduler task and one
// re-scheduling, as the validation signals pay per notification.
static void SerializedQueueNoOpCallbacks(benchmark::State& state)
{
    ServicedScheduler scheduler;
    SingleThreadedSchedulerClient queue(&*scheduler);
    for (auto _ : state) {
        std::promise<void> done;
        for (int i = 0; i < JOBS - 1; ++i) queue.AddToProcessQueue([] {});
        queue.AddToProcessQueue([&] { done.set_value(); });
        done.get_future().wait();
    }
    // Queued processing tasks refer to the queue: stop before it goes.
    (*scheduler).stop();
    state.SetItemsProcessed(state.iterations() * JOBS);
}
BENCHMARK(SerializedQueueNoOpCallbacks)->UseRealTime();
