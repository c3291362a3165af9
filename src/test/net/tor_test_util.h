#ifndef ZELNO_TEST_NET_TOR_TEST_UTIL_H
#define ZELNO_TEST_NET_TOR_TEST_UTIL_H

#include <event2/event.h>

#include <chrono>
#include <thread>

namespace test {

/** An event base run by the test's own thread, in place of the "torcontrol" loop. */
class TestEventBase
{
public:
    TestEventBase() : m_base(event_base_new()) {}
    ~TestEventBase() { event_base_free(m_base); }
    TestEventBase(const TestEventBase&) = delete;
    TestEventBase& operator=(const TestEventBase&) = delete;
    struct event_base* get() const { return m_base; }

    /** Runs the loop's ready callbacks until done() holds; false when it did not
     *  within the timeout. */
    template <typename Pred>
    bool RunUntil(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds{10})
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            event_base_loop(m_base, EVLOOP_NONBLOCK);
            std::this_thread::sleep_for(std::chrono::milliseconds{2});
        }
        return true;
    }

private:
    struct event_base* m_base;
};

} // namespace test

#endif // ZELNO_TEST_NET_TOR_TEST_UTIL_H
