#ifndef ZELNO_RPC_BLOCKCHAIN_TIPWATCH_H
#define ZELNO_RPC_BLOCKCHAIN_TIPWATCH_H

// The latest tip announced to the wait commands and the wait on it. Private to rpc/.

#include <sync.h>
#include <uint256.h>

#include <chrono>
#include <condition_variable>
#include <optional>
#include <utility>

/** A block hash and its height; all zero until a tip is recorded. */
struct TipRecord {
    uint256 hash;
    int height{0};

    friend bool operator==(const TipRecord& a, const TipRecord& b)
    {
        return a.height == b.height && a.hash == b.hash;
    }
};

/** The end conditions of waitfornewblock, waitforblock and waitforblockheight. */
inline auto TipChangedFrom(const TipRecord& start)
{
    return [start](const TipRecord& now) { return !(now == start); };
}
inline auto TipIsBlock(const uint256& hash)
{
    return [hash](const TipRecord& now) { return now.hash == hash; };
}
inline auto TipReachedHeight(int height)
{
    return [height](const TipRecord& now) { return now.height >= height; };
}

/** A tip record and the threads waiting on it. Set records a tip and wakes every
 *  waiter; Wake wakes them with no change, so they look again at what else may
 *  end their wait (a stopping server). Wait ends only when its end condition
 *  holds of the record, evaluated under the lock, or when its deadline on the
 *  steady clock has passed: any other wake-up (a tip that does not meet the
 *  condition, a wake with no change, a spurious one, a timeout status before the
 *  deadline) sleeps again until the same deadline. CondVar is
 *  std::condition_variable_any; tests give a handle on one whose wake-ups they
 *  script. */
template <typename CondVar>
class BasicTipWatch
{
public:
    using Clock = std::chrono::steady_clock;

    BasicTipWatch() = default;
    explicit BasicTipWatch(CondVar cond) : m_cond(std::move(cond)) {}

    void Set(const TipRecord& tip)
    {
        {
            LOCK(m_mutex);
            m_record = tip;
        }
        m_cond.notify_all();
    }

    void Wake() { m_cond.notify_all(); }

    TipRecord Get()
    {
        LOCK(m_mutex);
        return m_record;
    }

    /** Without a deadline waits until done(record); with one, a deadline already
     *  passed evaluates done once. Returns the record as it then stands. */
    template <typename Done>
    TipRecord Wait(const std::optional<Clock::time_point>& deadline, Done&& done)
    {
        WAIT_LOCK(m_mutex, lock);
        while (!done(std::as_const(m_record))) {
            if (!deadline) {
                m_cond.wait(lock);
                continue;
            }
            if (Clock::now() >= *deadline) break;
            // The status is not trusted: the clock above decides when time is up.
            m_cond.wait_until(lock, *deadline);
        }
        return m_record;
    }

private:
    Mutex m_mutex;
    CondVar m_cond;
    TipRecord m_record; // guarded by m_mutex
};

// _any: the project's Mutex is not a bare std::mutex.
using TipWatch = BasicTipWatch<std::condition_variable_any>;

#endif // ZELNO_RPC_BLOCKCHAIN_TIPWATCH_H
