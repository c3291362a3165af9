#ifndef ZELNO_UTIL_STRPRINTF_H
#define ZELNO_UTIL_STRPRINTF_H

#include <fmt/printf.h>

#include <string>

/** printf-style formatting with type-safe arguments (%s takes any string, %d any
 *  integer). A format string that does not fit its arguments throws
 *  fmt::format_error; the logger catches it, other callers treat it as a bug. */
template <typename... Args>
std::string strprintf(const std::string& format, const Args&... args)
{
    return fmt::sprintf(format, args...);
}

#endif // ZELNO_UTIL_STRPRINTF_H
