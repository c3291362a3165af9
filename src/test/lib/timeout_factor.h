#ifndef ZELNO_TEST_LIB_TIMEOUT_FACTOR_H
#define ZELNO_TEST_LIB_TIMEOUT_FACTOR_H

// How many times longer a test waits for a helper's answer or a node's message
// in this run: sanitized builds run several times slower, more so on a loaded
// machine.

#include <chrono>
#include <cstdlib>
#include <string>

namespace test {

/** ZELNO_TEST_TIMEOUT_FACTOR when it is a positive whole number, else the
 *  functional tests' default for this build: 6 under ThreadSanitizer, 3 under
 *  AddressSanitizer, 1 without a sanitizer. */
inline int TimeoutFactor()
{
    if (const char* env = std::getenv("ZELNO_TEST_TIMEOUT_FACTOR")) {
        char* end = nullptr;
        const long factor = std::strtol(env, &end, 10);
        if (end != env && *end == '\0' && factor > 0 && factor <= 100) return static_cast<int>(factor);
    }
#if defined(__SANITIZE_THREAD__)
    return 6;
#elif defined(__SANITIZE_ADDRESS__)
    return 3;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return 6;
#elif __has_feature(address_sanitizer)
    return 3;
#else
    return 1;
#endif
#else
    return 1;
#endif
}

/** wait times this run's factor. */
template <typename Rep, typename Period>
std::chrono::milliseconds Scaled(std::chrono::duration<Rep, Period> wait)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(wait) * TimeoutFactor();
}

} // namespace test

#endif // ZELNO_TEST_LIB_TIMEOUT_FACTOR_H
