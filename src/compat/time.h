#ifndef ZELNO_COMPAT_TIME_H
#define ZELNO_COMPAT_TIME_H

#include <chrono>
#include <cstdint>
#include <ctime>

namespace compat {

/** The system's wall clock (CLOCK_REALTIME) in microseconds since the Unix epoch. */
std::chrono::microseconds SystemClockMicros();

/** Converts seconds since the epoch to a UTC calendar date in *out (thread-safe).
 *  False when the system cannot represent that time. */
bool UtcCalendarTime(int64_t seconds, std::tm* out);

} // namespace compat

#endif // ZELNO_COMPAT_TIME_H
