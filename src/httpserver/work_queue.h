#ifndef ZELNO_HTTPSERVER_WORK_QUEUE_H
#define ZELNO_HTTPSERVER_WORK_QUEUE_H

// The server's requests waiting for a thread. Two bounded first-in first-out
// lanes: long work (any request not known to be short) and short work (reads
// that never wait on a long call). The workers (-rpcthreads) take long work
// first and short work when no long work waits; one more thread, the short
// worker, takes short work only, so a short read never waits behind long calls
// that hold every worker. Only waiting items count towards a lane's depth.
//
// At most as many long items run at once as there are workers, and at most one
// short item more: a request the event loop's thread runs itself takes a slot,
// the short worker's when the request is short and that slot is free.

#include <sync.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace http {

enum class Lane { LONG, SHORT };

template <typename WorkItem>
class WorkQueue
{
public:
    explicit WorkQueue(size_t max_depth) : m_max_depth(max_depth) {}

    /** The number of workers, before they start. */
    void SetWorkers(size_t n)
    {
        LOCK(m_mutex);
        m_workers = n;
    }

    /** A slot taken for a request run elsewhere, or nothing. Only when nothing
     *  of the request's lane waits, so that a request never overtakes one of
     *  its lane queued before it; a short one takes the short worker's slot
     *  first. Give it back with ReleaseSlot. */
    struct Slot {
        bool short_slot;
    };
    std::optional<Slot> TryTakeSlot(Lane lane)
    {
        LOCK(m_mutex);
        if (!m_running) return std::nullopt;
        if (lane == Lane::SHORT) {
            if (!m_short.empty()) return std::nullopt;
            if (!m_short_busy) {
                m_short_busy = true;
                return Slot{true};
            }
        }
        if (!m_long.empty() || !m_short.empty() || m_busy >= m_workers) return std::nullopt;
        ++m_busy;
        return Slot{false};
    }

    void ReleaseSlot(Slot slot)
    {
        bool waiting;
        {
            LOCK(m_mutex);
            if (slot.short_slot) {
                m_short_busy = false;
            } else {
                --m_busy;
            }
            waiting = !m_long.empty() || !m_short.empty();
        }
        if (waiting) Wake();
    }

    /** False (the caller keeps the item) when interrupted or the lane is full. */
    bool Enqueue(std::unique_ptr<WorkItem>& item, Lane lane = Lane::LONG)
    {
        {
            LOCK(m_mutex);
            std::deque<std::unique_ptr<WorkItem>>& queue = lane == Lane::SHORT ? m_short : m_long;
            if (!m_running || queue.size() >= m_max_depth) return false;
            queue.emplace_back(std::move(item));
        }
        // Outside the lock: the woken thread takes it at once instead of
        // sleeping again until the caller lets go.
        if (lane == Lane::SHORT) {
            Wake();
        } else {
            m_cond.notify_one();
        }
        return true;
    }

    /** A worker's loop (short_worker: the short worker's); items queued before
     *  the interruption still run. */
    void Run(bool short_worker)
    {
        while (true) {
            std::unique_ptr<WorkItem> item;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                const auto mine = [&] {
                    return short_worker ? !m_short.empty() && !m_short_busy
                                        : (!m_long.empty() || !m_short.empty()) && m_busy < m_workers;
                };
                std::condition_variable& cond = short_worker ? m_short_cond : m_cond;
                cond.wait(lock, [&] { return mine() || (!m_running && Idle(short_worker)); });
                if (!mine()) break;
                std::deque<std::unique_ptr<WorkItem>>& queue = short_worker || m_long.empty() ? m_short : m_long;
                item = std::move(queue.front());
                queue.pop_front();
                if (short_worker) {
                    m_short_busy = true;
                } else {
                    ++m_busy;
                }
            }
            (*item)();
            item.reset();
            LOCK(m_mutex);
            if (short_worker) {
                m_short_busy = false;
            } else {
                --m_busy;
            }
        }
    }

    void Interrupt()
    {
        {
            LOCK(m_mutex);
            m_running = false;
        }
        m_cond.notify_all();
        m_short_cond.notify_all();
    }

private:
    /** Nothing is left for this kind of thread; m_mutex held. */
    bool Idle(bool short_worker) const { return m_short.empty() && (short_worker || m_long.empty()); }

    void Wake()
    {
        m_short_cond.notify_one();
        m_cond.notify_one();
    }

    Mutex m_mutex;
    std::condition_variable m_cond;                // the workers'
    std::condition_variable m_short_cond;          // the short worker's
    std::deque<std::unique_ptr<WorkItem>> m_long;  // guarded by m_mutex
    std::deque<std::unique_ptr<WorkItem>> m_short; // guarded by m_mutex
    bool m_running{true};                          // guarded by m_mutex
    size_t m_workers{0};                           // guarded by m_mutex
    size_t m_busy{0};                              // guarded by m_mutex: items on workers' slots
    bool m_short_busy{false};                      // guarded by m_mutex: the short worker's slot in use
    const size_t m_max_depth;
};

} // namespace http

#endif // ZELNO_HTTPSERVER_WORK_QUEUE_H
