#ifndef ZELNO_TEST_LIB_LATCH_H
#define ZELNO_TEST_LIB_LATCH_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace test {

/** How long a test waits for another thread: never reached by a passing test,
 *  short enough to fail one that hangs. */
inline constexpr std::chrono::seconds PATIENCE{30};

/** A door a test opens once, for making threads meet in a chosen order. Wait gives
 *  up after PATIENCE, so a broken test fails instead of hanging. */
class Latch
{
public:
    /** Notifies under the lock: a waiter may destroy the latch once it returns. */
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

    /** True once open; false when the patience ran out first. */
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, PATIENCE, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open{false};
};

} // namespace test

#endif // ZELNO_TEST_LIB_LATCH_H
