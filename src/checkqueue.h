#ifndef ZELNO_CHECKQUEUE_H
#define ZELNO_CHECKQUEUE_H

#include <sync.h>
#include <util/strprintf.h>
#include <util/thread.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

/** The most script-check workers -par can ask for. */
static constexpr int MAX_SCRIPTCHECK_THREADS = 15;
/** -par default: one worker fewer than there are cores. */
static constexpr int DEFAULT_SCRIPTCHECK_THREADS = 0;

/** The number of script-check workers for a -par value on a machine with `cores`
 *  cores: a value of 0 or less counts down from the number of cores; the
 *  connecting thread works too, so one is taken off; the result is in
 *  0..MAX_SCRIPTCHECK_THREADS. 0 means every script is verified on the connecting
 *  thread. */
constexpr int ScriptCheckWorkerCount(int64_t par, int cores)
{
    if (par <= 0) par += cores;
    return static_cast<int>(std::clamp<int64_t>(par - 1, 0, MAX_SCRIPTCHECK_THREADS));
}

namespace checkqueue_detail {
/** Appends the checks of `from` to `to` by swapping, leaving `from` holding as
 *  many default checks. */
template <typename T>
void SwapAppend(std::vector<T>& to, std::vector<T>& from)
{
    for (T& check : from) {
        to.emplace_back();
        using std::swap;
        swap(to.back(), check);
    }
}
} // namespace checkqueue_detail

/** A queue of independent checks that worker threads and one master run in
 *  parallel; the master learns whether every check passed.
 *
 *  T must be default-constructible, swappable, and callable as `bool()`,
 *  returning whether the check passed. Checks are moved by swapping, never
 *  copied. A check may run on any worker or on the master, in any order relative
 *  to other checks; once one check has failed, checks not yet started may be
 *  skipped (destroyed without running). Data a check refers to must stay valid
 *  until the master's Loop(true) returns.
 *
 *  Only one master at a time: a master holds m_control_mutex for the whole time
 *  it adds and waits, which CCheckQueueControl does. */
template <typename T>
class CCheckQueue
{
public:
    /** batch_size: the most checks a thread takes at once (at least 1). */
    explicit CCheckQueue(unsigned int batch_size) : m_batch_size(std::max(1u, batch_size)) {}
    /** Stops the workers that still run. */
    ~CCheckQueue() { StopWorkerThreads(); }
    CCheckQueue(const CCheckQueue&) = delete;
    CCheckQueue& operator=(const CCheckQueue&) = delete;

    /** Held by the master from its first Add until its wait has returned. Never
     *  taken by the workers. */
    Mutex m_control_mutex;

    /** Starts n workers, thread k named "scriptch.<k>". n <= 0 starts none. The
     *  workers must not be running (assertion); nor may a master be waiting. */
    void StartWorkerThreads(int n)
    {
        {
            LOCK(m_mutex);
            m_idle = 0;
            m_total = 0;
            m_all_ok = true;
        }
        assert(m_worker_threads.empty());
        for (int k = 0; k < n; ++k) {
            m_worker_threads.emplace_back([this, name = strprintf("scriptch.%i", k)] {
                util::TraceThread(name.c_str(), [this] { Loop(false); });
            });
        }
    }

    /** Moves the checks into the queue, leaving `checks` holding as many default
     *  checks, and wakes as many waiting workers as there are checks, at most all
     *  of them: a worker woken without work only takes the mutex from the others. */
    void Add(std::vector<T>& checks)
    {
        if (checks.empty()) return;
        size_t wake;
        bool wake_all;
        {
            LOCK(m_mutex);
            checkqueue_detail::SwapAppend(queue, checks);
            m_todo += checks.size();
            m_queued.store(queue.size(), std::memory_order_relaxed);
            wake = std::min(checks.size(), static_cast<size_t>(m_idle));
            wake_all = wake == static_cast<size_t>(m_idle);
        }
        if (wake_all) {
            m_worker_cv.notify_all();
        } else {
            for (size_t k = 0; k < wake; ++k) m_worker_cv.notify_one();
        }
    }

    /** The body of every thread of the queue. A worker (master false) stays in it
     *  until StopWorkerThreads. The master (master true) helps with the checks
     *  until every check added so far has finished or been skipped, then returns
     *  whether all passed and resets that result for its next use. When the
     *  workers are being stopped, the master drops the checks nobody started,
     *  waits for those running and returns false. */
    bool Loop(bool master)
    {
        std::condition_variable& cond = master ? m_master_cv : m_worker_cv;
        std::vector<T> batch;
        batch.reserve(m_batch_size);
        unsigned int finished = 0; // checks of the last batch, done or skipped
        bool ok = true;
        while (true) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (finished) {
                m_all_ok = m_all_ok && ok;
                m_todo -= finished;
                if (m_todo == 0 && !master) m_master_cv.notify_one();
            } else {
                ++m_total;
            }
            while (queue.empty() && !m_request_stop) {
                if (master && m_todo == 0) return Collect();
                ++m_idle;
                cond.wait(lock);
                --m_idle;
            }
            if (m_request_stop) {
                if (!master) return false;
                // Returning now would free what running checks still read.
                m_todo -= queue.size();
                queue.clear();
                m_queued.store(0, std::memory_order_relaxed);
                m_master_cv.wait(lock, [this] { return m_todo == 0; });
                Collect();
                return false;
            }
            // Smaller batches as the queue empties, so all threads finish together.
            const unsigned int share = queue.size() / static_cast<unsigned int>(m_total + m_idle + 1);
            const unsigned int take = std::max(1u, std::min(m_batch_size, share));
            for (unsigned int i = 0; i < take; ++i) {
                batch.emplace_back();
                using std::swap;
                swap(batch.back(), queue.back());
                queue.pop_back();
            }
            m_queued.store(queue.size(), std::memory_order_relaxed);
            // Work already known to fail is skipped.
            ok = m_all_ok;
            lock.unlock();
            for (T& check : batch) {
                if (!ok) break;
                ok = check();
            }
            finished = take;
            batch.clear();
        }
    }

    /** About how many checks wait to be taken, read without the mutex: it may be
     *  out of date by the time it is used, so it only guides when to add more. */
    size_t QueuedHint() const { return m_queued.load(std::memory_order_relaxed); }

    /** Whether a StopWorkerThreads call is under way (it waits for the workers'
     *  running checks). */
    bool StopRequested()
    {
        LOCK(m_mutex);
        return m_request_stop;
    }

    /** Stops and joins every worker; the queue can then be started again. Calling
     *  it with no workers running does nothing harmful. */
    void StopWorkerThreads()
    {
        {
            LOCK(m_mutex);
            m_request_stop = true;
        }
        m_worker_cv.notify_all();
        for (std::thread& t : m_worker_threads) t.join();
        m_worker_threads.clear();
        LOCK(m_mutex);
        m_request_stop = false;
    }

private:
    /** The master leaves: its result, with the result reset. Needs m_mutex. */
    bool Collect()
    {
        --m_total;
        const bool result = m_all_ok;
        m_all_ok = true;
        return result;
    }

    /** Guards every field below. */
    Mutex m_mutex;
    /** Workers wait here for checks. */
    std::condition_variable m_worker_cv;
    /** The master waits here for the last running batch. */
    std::condition_variable m_master_cv;
    /** Checks not yet taken, taken from the back. */
    std::vector<T> queue;
    /** queue.size() as of the last change, for QueuedHint. */
    std::atomic<size_t> m_queued{0};
    /** Threads waiting for checks. */
    int m_idle{0};
    /** Threads inside Loop. */
    int m_total{0};
    /** False once a check of the master's current round has failed. */
    bool m_all_ok{true};
    /** Checks added and not yet finished or skipped. */
    unsigned int m_todo{0};
    const unsigned int m_batch_size;
    std::vector<std::thread> m_worker_threads;
    bool m_request_stop{false};
};

/** One master's use of a queue, for the life of the object: takes the queue's
 *  control mutex, gathers the checks added and hands them to the queue in a few
 *  large adds, and waits for them. Without a queue (null) nothing is queued and
 *  Wait passes. The destructor waits when Wait has not been called, so no check
 *  outlives the scope that made its data.
 *
 *  Checks are handed over once HAND_OVER are gathered and the queue holds fewer
 *  than that, and all at the wait: adding each transaction's few checks would
 *  wake workers and take the queue's mutex every time, and a long queue while
 *  the master still adds lets workers take large batches that keep running
 *  after the others have finished. */
template <typename T>
class CCheckQueueControl
{
public:
    static constexpr size_t HAND_OVER = 32;

    explicit CCheckQueueControl(CCheckQueue<T>* queue) : m_queue(queue)
    {
        if (!m_queue) return;
        m_control_lock = std::unique_lock<std::mutex>(m_queue->m_control_mutex);
        m_pending.reserve(HAND_OVER);
    }
    ~CCheckQueueControl()
    {
        if (!m_done) Wait();
    }
    CCheckQueueControl(const CCheckQueueControl&) = delete;
    CCheckQueueControl& operator=(const CCheckQueueControl&) = delete;

    /** Hands over what is still gathered, helps with the checks and waits for
     *  them all: true when every check added through this control passed (always
     *  true without a queue). */
    bool Wait()
    {
        m_done = true;
        if (!m_queue) return true;
        HandOver();
        return m_queue->Loop(true);
    }

    /** Moves the checks into the control, leaving `checks` holding as many
     *  default checks; they reach the queue (see CCheckQueue::Add) as described
     *  above. Without a queue, leaves them alone. */
    void Add(std::vector<T>& checks)
    {
        if (!m_queue) return;
        checkqueue_detail::SwapAppend(m_pending, checks);
        if (m_pending.size() >= HAND_OVER && m_queue->QueuedHint() < HAND_OVER) HandOver();
    }

private:
    void HandOver()
    {
        m_queue->Add(m_pending);
        m_pending.clear();
    }

    CCheckQueue<T>* const m_queue;
    std::unique_lock<std::mutex> m_control_lock;
    /** Checks added here and not yet handed to the queue. */
    std::vector<T> m_pending;
    bool m_done{false};
};

#endif // ZELNO_CHECKQUEUE_H
