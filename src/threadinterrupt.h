#ifndef ZELNO_THREADINTERRUPT_H
#define ZELNO_THREADINTERRUPT_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

/** A flag that cuts sleeps short. One thread raises it; every thread sleeping in
 *  sleep_for wakes and gets false, and later sleeps return false at once until
 *  reset(). Raising and sleeping may happen on any threads at once; a sleeper
 *  that has just seen the flag low cannot miss the wake-up. */
class CThreadInterrupt
{
public:
    CThreadInterrupt() = default;

    /** Whether the flag is raised; takes no lock. */
    explicit operator bool() const;

    /** Raises the flag and wakes every sleeper. */
    void operator()();

    /** Lowers the flag; wakes no one. */
    void reset();

    /** Sleeps for rel_time on the steady clock. True when the whole time passed
     *  with the flag low; false as soon as the flag is (or already was) raised.
     *  Spurious wake-ups do not end the sleep early. */
    bool sleep_for(std::chrono::milliseconds rel_time);
    bool sleep_for(std::chrono::seconds rel_time);
    bool sleep_for(std::chrono::minutes rel_time);

private:
    std::condition_variable m_wake_cond;
    std::mutex m_wake_mutex;
    std::atomic<bool> m_raised{false};
};

#endif // ZELNO_THREADINTERRUPT_H
