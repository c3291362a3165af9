#include <threadinterrupt.h>

CThreadInterrupt::operator bool() const
{
    return m_raised.load(std::memory_order_acquire);
}

void CThreadInterrupt::reset()
{
    m_raised.store(false, std::memory_order_release);
}

void CThreadInterrupt::operator()()
{
    {
        // Under the mutex, so a sleeper between its check and its wait cannot miss it.
        std::lock_guard<std::mutex> lock(m_wake_mutex);
        m_raised.store(true, std::memory_order_release);
    }
    m_wake_cond.notify_all();
}

bool CThreadInterrupt::sleep_for(std::chrono::milliseconds rel_time)
{
    const auto deadline = std::chrono::steady_clock::now() + rel_time;
    std::unique_lock<std::mutex> lock(m_wake_mutex);
    return !m_wake_cond.wait_until(lock, deadline, [this] { return m_raised.load(std::memory_order_acquire); });
}

bool CThreadInterrupt::sleep_for(std::chrono::seconds rel_time)
{
    return sleep_for(std::chrono::milliseconds{rel_time});
}

bool CThreadInterrupt::sleep_for(std::chrono::minutes rel_time)
{
    return sleep_for(std::chrono::milliseconds{rel_time});
}
