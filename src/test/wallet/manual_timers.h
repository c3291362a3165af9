#ifndef ZELNO_TEST_WALLET_MANUAL_TIMERS_H
#define ZELNO_TEST_WALLET_MANUAL_TIMERS_H

// An RPC timer back-end that runs nothing by itself: a test runs the jobs it was
// given (the wallet's relock job among them) when it chooses. A job whose timer
// was dropped (replaced under its name) no longer runs. Not thread-safe: jobs are
// added and run by one thread at a time.

#include <rpc/server.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace test {

class ManualTimers : public RPCTimerInterface
{
public:
    struct Job {
        std::function<void()> func;
        int64_t millis;
        std::shared_ptr<bool> dropped;
    };
    const char* Name() override { return "manual"; }
    RPCTimerBase* NewTimer(std::function<void()>& func, int64_t millis) override
    {
        if (m_refuse) throw std::runtime_error("timer refused");
        auto dropped = std::make_shared<bool>(false);
        jobs.push_back({func, millis, dropped});
        return new Timer(dropped);
    }
    /** Runs job i unless its timer was dropped; whether it ran. */
    bool Run(size_t i)
    {
        if (*jobs.at(i).dropped) return false;
        jobs[i].func();
        return true;
    }
    std::vector<Job> jobs;
    bool m_refuse{false};

private:
    class Timer : public RPCTimerBase
    {
    public:
        explicit Timer(std::shared_ptr<bool> dropped) : m_dropped(std::move(dropped)) {}
        ~Timer() override { *m_dropped = true; }

    private:
        std::shared_ptr<bool> m_dropped;
    };
};

} // namespace test

#endif // ZELNO_TEST_WALLET_MANUAL_TIMERS_H
