#ifndef ZELNO_UTIL_THREAD_H
#define ZELNO_UTIL_THREAD_H

#include <functional>

namespace util {

/** The body of a named thread: logs "<name> thread start", runs body, logs
 *  "<name> thread exit". An exception from body is reported through
 *  PrintExceptionContinue and rethrown, so as the entry point of a std::thread it
 *  ends the process (and no exit line is logged). An empty body is a
 *  std::bad_function_call and takes that path. Use as
 *  std::thread(&util::TraceThread, "name", [&] { ... }). */
void TraceThread(const char* thread_name, std::function<void()> thread_func);

} // namespace util

#endif // ZELNO_UTIL_THREAD_H
