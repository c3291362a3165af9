#ifndef ZELNO_LOGGING_TIMER_H
#define ZELNO_LOGGING_TIMER_H

#include <logging.h>
#include <util/strprintf.h>

#include <chrono>
#include <string>
#include <type_traits>

namespace BCLog {

/** Logs "<prefix>: <title> started" when made and "<prefix>: <title> completed
 *  (<elapsed><unit>)" when destroyed, with the elapsed wall time to two decimals in
 *  TimeType (std::chrono::milliseconds: "ms", std::chrono::seconds: "s"). With a
 *  category, both lines are written only while that category is enabled; ALL means
 *  always. */
template <typename TimeType>
class Timer
{
    static_assert(std::is_same_v<TimeType, std::chrono::milliseconds> || std::is_same_v<TimeType, std::chrono::seconds>);

public:
    Timer(std::string prefix, std::string title, LogFlags log_category = LogFlags::ALL)
        : m_prefix(std::move(prefix)), m_title(std::move(title)), m_log_category(log_category)
    {
        Log(strprintf("%s started", m_title));
        m_start = std::chrono::steady_clock::now();
    }

    ~Timer()
    {
        const std::chrono::duration<double, typename TimeType::period> elapsed = std::chrono::steady_clock::now() - m_start;
        Log(strprintf("%s (%.2f%s)", strprintf("%s completed", m_title), elapsed.count(), Unit()));
    }

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

private:
    static constexpr const char* Unit()
    {
        return std::is_same_v<TimeType, std::chrono::milliseconds> ? "ms" : "s";
    }

    void Log(const std::string& msg) const
    {
        if (m_log_category == LogFlags::ALL) {
            LogPrintf("%s: %s\n", m_prefix, msg);
        } else {
            LogPrint(m_log_category, "%s: %s\n", m_prefix, msg);
        }
    }

    std::chrono::steady_clock::time_point m_start;
    const std::string m_prefix;
    const std::string m_title;
    const LogFlags m_log_category;
};

} // namespace BCLog

#endif // ZELNO_LOGGING_TIMER_H
