/*
 * Wraps the system's clock and calendar calls, turning their failures into a zero time or false.
 */
#include <compat/time.h>

#include <limits>

namespace compat {

std::chrono::microseconds SystemClockMicros()
{
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return std::chrono::microseconds{0};
    // Widened before multiplying, so a 32-bit time_t cannot overflow; 1 s and 2,500 ns give
    // 1,000,002.
    return std::chrono::microseconds{int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000};
}

bool UtcCalendarTime(int64_t seconds, std::tm* out)
{
    if constexpr (sizeof(time_t) < sizeof(int64_t)) {
        if (seconds < std::numeric_limits<time_t>::min() || seconds > std::numeric_limits<time_t>::max()) return false;
    }
    const time_t t = static_cast<time_t>(seconds);
    return gmtime_r(&t, out) != nullptr;
}

} // namespace compat
