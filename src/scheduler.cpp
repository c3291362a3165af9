/*
 * Keeps tasks ordered by due time and runs the earliest on a thread inside serviceQueue, which
 * sleeps until a task is added, a due time comes or a stop is requested. One mutex guards the
 * queue, the thread count and the stop flag, and is released while a task runs. A repeating task
 * is an ordinary one that queues its own successor. The client class layers a first-in, first-out
 * list on top: one ProcessQueue task runs at most one callback, and its end schedules the next.
 */
#include <scheduler.h>

#include <cassert>
#include <utility>

using namespace std::chrono_literals;

CScheduler::~CScheduler()
{
    assert(nThreadsServicingQueue == 0);
    // Destroying a std::thread that is still joinable terminates the process.
    assert(!m_thread.joinable());
}

void CScheduler::serviceQueue()
{
    std::unique_lock<std::mutex> lock(m_queue_mutex);
    ++nThreadsServicingQueue;
    try {
        while (!m_stop_requested) {
            while (!m_stop_requested && taskQueue.empty()) m_task_added.wait(lock);
            // The first task may change while we wait (an earlier one added, the
            // queue shifted, another thread took it): look again after each wake.
            while (!m_stop_requested && !taskQueue.empty()) {
                // A copy, not a reference: the wait releases the lock, and another thread may
                // erase this entry meanwhile.
                const Clock::time_point due = taskQueue.begin()->first;
                if (due <= Clock::now()) break;
                m_task_added.wait_until(lock, due);
            }
            if (m_stop_requested || taskQueue.empty()) continue;

            Function f = std::move(taskQueue.begin()->second);
            // Erased before the lock is released, so no second service thread can run the same
            // task.
            taskQueue.erase(taskQueue.begin());
            lock.unlock();
            f();
            lock.lock();
        }
    } catch (...) {
        // A throw from f() arrives here without the lock, which the count needs.
        if (!lock.owns_lock()) lock.lock();
        --nThreadsServicingQueue;
        // This thread may have used up the wake-up for a task still queued, so it is passed on to
        // another service thread.
        m_task_added.notify_one();
        throw;
    }
    --nThreadsServicingQueue;
    m_task_added.notify_one();
}

void CScheduler::schedule(Function f, Clock::time_point t)
{
    {
        std::lock_guard<std::mutex> lock(m_queue_mutex);
        taskQueue.emplace(t, std::move(f));
    }
    m_task_added.notify_one();
}

void CScheduler::scheduleFromNow(Function f, std::chrono::milliseconds delta)
{
    schedule(std::move(f), Clock::now() + delta);
}

static void Repeat(CScheduler& s, CScheduler::Function f, std::chrono::milliseconds delta)
{
    f();
    // The next due time counts from the end of the run: with a delta of 10 s and runs of 3 s,
    // starts are 13 s apart.
    s.scheduleFromNow([=, &s] { Repeat(s, f, delta); }, delta);
}

void CScheduler::scheduleEvery(Function f, std::chrono::milliseconds delta)
{
    scheduleFromNow([this, f = std::move(f), delta] { Repeat(*this, f, delta); }, delta);
}

void CScheduler::MockForward(std::chrono::seconds delta_seconds)
{
    assert(delta_seconds > 0s && delta_seconds <= 1h);
    {
        std::lock_guard<std::mutex> lock(m_queue_mutex);
        // Map keys cannot be changed in place. Shifted by 60 s, a task due in 90 s becomes due in
        // 30 s, and one due in 20 s is 40 s overdue.
        std::multimap<Clock::time_point, Function> shifted;
        // Inserting at the end keeps equal due times in their order.
        for (auto& [due, f] : taskQueue) shifted.emplace_hint(shifted.end(), due - delta_seconds, std::move(f));
        taskQueue = std::move(shifted);
    }
    m_task_added.notify_one();
}

void CScheduler::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_queue_mutex);
        // Set under the mutex, or a service thread between testing the flag and going to sleep
        // would miss the notification.
        m_stop_requested = true;
    }
    m_task_added.notify_all();
    // Joined with the mutex free, as the service thread needs it to leave its loop. A task on
    // m_thread must not call stop(): a thread cannot join itself.
    if (m_thread.joinable()) m_thread.join();
}

size_t CScheduler::getQueueInfo(Clock::time_point& first, Clock::time_point& last) const
{
    std::lock_guard<std::mutex> lock(m_queue_mutex);
    if (!taskQueue.empty()) {
        first = taskQueue.begin()->first;
        last = taskQueue.rbegin()->first;
    }
    return taskQueue.size();
}

bool CScheduler::AreThreadsServicingQueue() const
{
    std::lock_guard<std::mutex> lock(m_queue_mutex);
    return nThreadsServicingQueue != 0;
}

void SingleThreadedSchedulerClient::MaybeScheduleProcessQueue()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_callbacks_mutex);
        if (m_running || m_pending.empty()) return;
    }
    // Never with m_callbacks_mutex held: the scheduler's lock is not taken under it.
    m_pscheduler->schedule([this] { ProcessQueue(); }, CScheduler::Clock::now());
}

void SingleThreadedSchedulerClient::ProcessQueue()
{
    std::function<void()> callback;
    {
        std::lock_guard<std::recursive_mutex> lock(m_callbacks_mutex);
        // Surplus tasks end here. Two quick additions may schedule two tasks; the first schedules
        // a third when done, the second runs the other callback, and the third finds nothing.
        if (m_running || m_pending.empty()) return;
        m_running = true;
        callback = std::move(m_pending.front());
        m_pending.pop_front();
    }

    // Also when the callback throws: free the queue and schedule what is left.
    struct Release {
        SingleThreadedSchedulerClient* client;
        ~Release()
        {
            {
                std::lock_guard<std::recursive_mutex> lock(client->m_callbacks_mutex);
                client->m_running = false;
            }
            // m_running must be false by now, or this call would return without scheduling
            // anything.
            client->MaybeScheduleProcessQueue();
        }
    } release{this};
    callback();
}

void SingleThreadedSchedulerClient::AddToProcessQueue(std::function<void()> func)
{
    assert(m_pscheduler);
    {
        std::lock_guard<std::recursive_mutex> lock(m_callbacks_mutex);
        m_pending.emplace_back(std::move(func));
    }
    MaybeScheduleProcessQueue();
}

void SingleThreadedSchedulerClient::EmptyQueue()
{
    assert(!m_pscheduler->AreThreadsServicingQueue());
    bool should_continue = true;
    while (should_continue) {
        ProcessQueue();
        std::lock_guard<std::recursive_mutex> lock(m_callbacks_mutex);
        // Read again after each callback, so that callbacks added by callbacks are run too.
        should_continue = !m_pending.empty();
    }
}

size_t SingleThreadedSchedulerClient::CallbacksPending()
{
    std::lock_guard<std::recursive_mutex> lock(m_callbacks_mutex);
    return m_pending.size();
}
