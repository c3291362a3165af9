#ifndef ZELNO_UTIL_SEMAPHORE_H
#define ZELNO_UTIL_SEMAPHORE_H

// A counting semaphore and a grant that holds at most one of its units, for the
// connection slots of the outbound threads.

#include <condition_variable>
#include <mutex>

class CSemaphore
{
public:
    explicit CSemaphore(int init) : m_value(init) {}

    /** Blocks while no unit is free, then takes one. */
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [&] { return m_value >= 1; });
        --m_value;
    }

    /** Takes a unit only when one is free. */
    bool try_wait()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_value < 1) return false;
        --m_value;
        return true;
    }

    void post()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_value;
        }
        m_cond.notify_one();
    }

private:
    std::condition_variable m_cond;
    std::mutex m_mutex;
    int m_value;
};

/** One unit of a semaphore, given back when released or destroyed. */
class CSemaphoreGrant
{
public:
    CSemaphoreGrant() = default;
    /** Waits for a unit, or with try_grant only takes a free one (test the grant). */
    explicit CSemaphoreGrant(CSemaphore& sema, bool try_grant = false) : m_sem(&sema)
    {
        if (try_grant) {
            m_have_grant = m_sem->try_wait();
        } else {
            m_sem->wait();
            m_have_grant = true;
        }
    }
    ~CSemaphoreGrant() { Release(); }
    CSemaphoreGrant(const CSemaphoreGrant&) = delete;
    CSemaphoreGrant& operator=(const CSemaphoreGrant&) = delete;

    void Release()
    {
        if (!m_have_grant) return;
        m_sem->post();
        m_have_grant = false;
    }

    /** Hands this grant's unit to other, which first releases its own. */
    void MoveTo(CSemaphoreGrant& other)
    {
        other.Release();
        other.m_sem = m_sem;
        other.m_have_grant = m_have_grant;
        m_have_grant = false;
    }

    explicit operator bool() const { return m_have_grant; }

private:
    CSemaphore* m_sem{nullptr};
    bool m_have_grant{false};
};

#endif // ZELNO_UTIL_SEMAPHORE_H
