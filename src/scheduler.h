#ifndef ZELNO_SCHEDULER_H
#define ZELNO_SCHEDULER_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>

/** A timer queue: functions run, one at a time, on the thread(s) inside
 *  serviceQueue once their due time has come; equal due times run in the order
 *  they were added. Due times are on the steady clock, so setting the system
 *  clock neither stalls nor hurries a job. Any thread may add tasks; no lock of
 *  the scheduler is held while a task runs, so a task may schedule more. The node
 *  runs one service thread:
 *      scheduler.m_thread = std::thread(&util::TraceThread, "scheduler", [&] { scheduler.serviceQueue(); });
 *  An exception from a task leaves serviceQueue (and so, on that thread, ends
 *  the process). */
class CScheduler
{
public:
    using Function = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    CScheduler() = default;
    /** Requires that no thread services the queue any more (stop() first). */
    ~CScheduler();
    CScheduler(const CScheduler&) = delete;
    CScheduler& operator=(const CScheduler&) = delete;

    /** The service thread, when its starter puts it here; stop() joins it. */
    std::thread m_thread;

    /** Runs f at time t (at once when t has passed). */
    void schedule(Function f, Clock::time_point t);

    /** Runs f delta from now. */
    void scheduleFromNow(Function f, std::chrono::milliseconds delta);

    /** Runs f delta from now and then again delta after each run has returned, so
     *  runs never overlap and the period is delta plus f's running time. A run
     *  that throws is not repeated. */
    void scheduleEvery(Function f, std::chrono::milliseconds delta);

    /** Moves every queued due time delta_seconds earlier, for tests and the
     *  regression network; 0 < delta_seconds <= 1 hour (assertion). */
    void MockForward(std::chrono::seconds delta_seconds);

    /** Runs due tasks until stop(); the body of a service thread. */
    void serviceQueue();

    /** Ends every serviceQueue loop after its current task and joins m_thread when
     *  it runs. Tasks still queued are not run. */
    void stop();

    /** The number of queued tasks; when not 0, first and last receive the earliest
     *  and the latest due time (else they are left alone). */
    size_t getQueueInfo(Clock::time_point& first, Clock::time_point& last) const;

    /** Whether some thread is inside serviceQueue. */
    bool AreThreadsServicingQueue() const;

private:
    mutable std::mutex m_queue_mutex;
    std::condition_variable m_task_added;
    std::multimap<Clock::time_point, Function> taskQueue;
    int nThreadsServicingQueue{0};
    bool m_stop_requested{false};
};

/** Runs callbacks on a CScheduler strictly one after another, in the order they
 *  were added, holding the scheduler's thread for one callback at a time so other
 *  tasks interleave. A callback may add further callbacks (they run after it).
 *  When a callback throws, the next one is scheduled before the exception goes on
 *  to the scheduler's service loop. Queued processing tasks refer to this object:
 *  it must outlive them, i.e. be destroyed only after the scheduler's thread has
 *  stopped. */
class SingleThreadedSchedulerClient
{
public:
    explicit SingleThreadedSchedulerClient(CScheduler* pscheduler) : m_pscheduler(pscheduler) {}

    /** Queues func behind every pending callback. Needs a scheduler (assertion). */
    void AddToProcessQueue(std::function<void()> func);

    /** Runs every pending callback on the calling thread, for shutdown; only while
     *  no thread services the scheduler (assertion). An exception from a callback
     *  leaves it, with the callbacks after it still pending. */
    void EmptyQueue();

    size_t CallbacksPending();

private:
    /** Schedules ProcessQueue unless a callback runs or none is pending. */
    void MaybeScheduleProcessQueue();
    /** Runs the oldest pending callback, unless one is running already. */
    void ProcessQueue();

    CScheduler* m_pscheduler;
    std::recursive_mutex m_callbacks_mutex;
    std::list<std::function<void()>> m_pending;
    bool m_running{false};
};

#endif // ZELNO_SCHEDULER_H
