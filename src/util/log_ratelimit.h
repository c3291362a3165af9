#ifndef ZELNO_UTIL_LOG_RATELIMIT_H
#define ZELNO_UTIL_LOG_RATELIMIT_H

// A gate for a log line that a hostile or broken peer can repeat at will (a
// failed accept, a dropped connection): it lets one line through per interval
// and counts the ones it held back, so a flood costs a bounded amount of log.
// The count of a burst's last interval is only told by the next line let
// through, unless the caller takes it with TakeHeldBack once the interval ended.

#include <sync.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

class LogRateLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    explicit LogRateLimiter(std::chrono::milliseconds interval) : m_interval(interval) {}

    /** Nothing while the line must be held back (it is counted); otherwise how
     *  many lines were held back since the last one let through. Thread-safe. */
    std::optional<uint64_t> Allow(Clock::time_point now = Clock::now())
    {
        LOCK(m_mutex);
        if (m_last && now - *m_last < m_interval) {
            ++m_suppressed;
            return std::nullopt;
        }
        m_last = now;
        const uint64_t suppressed = m_suppressed;
        m_suppressed = 0;
        return suppressed;
    }

    /** How many lines were held back since the last one let through, when any
     *  were: they count as told from now, which starts a new interval. Nothing
     *  when none were. Thread-safe. */
    std::optional<uint64_t> TakeHeldBack(Clock::time_point now = Clock::now())
    {
        LOCK(m_mutex);
        if (m_suppressed == 0) return std::nullopt;
        m_last = now;
        return std::exchange(m_suppressed, 0);
    }

    /** Starts afresh, as for a server started anew: the next line goes through. */
    void Reset()
    {
        LOCK(m_mutex);
        m_last.reset();
        m_suppressed = 0;
    }

private:
    const std::chrono::milliseconds m_interval;
    Mutex m_mutex;
    std::optional<Clock::time_point> m_last; // guarded by m_mutex
    uint64_t m_suppressed{0};                // guarded by m_mutex
};

#endif // ZELNO_UTIL_LOG_RATELIMIT_H
