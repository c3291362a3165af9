#ifndef ZELNO_TEST_CRYPTO_PQ_TEST_UTIL_H
#define ZELNO_TEST_CRYPTO_PQ_TEST_UTIL_H

// Helpers of the post-quantum tests: the shared known-answer files (upper-case
// hex in JSON) and the deterministic random source.

#include <test/crypto/oracle.h>
#include <test/lib/paths.h>
#include <test/lib/pq_random_source.h>
#include <test/lib/timeout_factor.h>

#include <gtest/gtest.h>
#include <univalue.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test::pqvec {

/** The hex field key of obj as bytes. */
inline std::vector<unsigned char> Field(const UniValue& obj, const std::string& key)
{
    EXPECT_TRUE(obj.exists(key)) << "missing field " << key;
    return Unhex(obj[key].get_str());
}

/** The parsed JSON of a file in the shared vectors directory; fails the test when unreadable. */
inline UniValue Load(const std::string& name)
{
    UniValue v;
    const std::string text = ReadFileToString(VectorsDir() / name);
    EXPECT_TRUE(v.read(text)) << name << " is not valid JSON";
    return v;
}

/** Runs f on this thread while a watchdog waits limit (times the run's timeout
 *  factor). A signing loop that rejects every attempt, as it does when a
 *  primitive under it is broken, cannot be stopped from outside: the watchdog
 *  then names what hung and ends the process with a failure instead of leaving
 *  it to the test runner's timeout. */
template <typename F>
void WithinTime(const char* what, std::chrono::seconds limit, F&& f)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, limit * TimeoutFactor(), [&] { return done; })) {
            std::fprintf(stderr, "FAILED: %s did not finish within %lld s: its rejection loop never ends\n", what,
                         static_cast<long long>(limit.count() * TimeoutFactor()));
            std::fflush(stderr);
            std::_Exit(1);
        }
    });
    f();
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
}

/** The deterministic random source, shared with the other layers' tests. */
using test::ScopedTestRandomSource;

} // namespace test::pqvec

#endif // ZELNO_TEST_CRYPTO_PQ_TEST_UTIL_H
