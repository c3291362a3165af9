/*
 * Checks thread helpers, an interruptible sleep, signal handlers and an echo interface by their
 * visible effects: log text, return values, counters and a dying process's stderr. Worker threads
 * are joined before their results are read, so the expectations do not race with them. The timing
 * tests pair exact lower bounds with loose upper ones, so a slow machine passes while a missed
 * wake-up fails.
 */
#include <interfaces/echo.h>
#include <interfaces/handler.h>
#include <threadinterrupt.h>
#include <util/thread.h>
#include <util/threadnames.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <boost/signals2/signal.hpp>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

using namespace std::chrono_literals;

TEST(TraceThreadTest, LogsStartAndExit)
{
    test::LogInstanceCapture log;
    std::thread worker(&util::TraceThread, "loadblk", [] { LogPrintf("importing\n"); });
    // The exit line is written on the worker, so the log is complete only after the join.
    worker.join();
    EXPECT_EQ(log.Written(), "loadblk thread start\nimporting\nloadblk thread exit\n");
}

TEST(TraceThreadTest, EscapedExceptionIsReportedAndEndsTheProcess)
{
    // The statements start threads, so the child re-executes the test binary instead of carrying
    // on from a bare fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread t(&util::TraceThread, "msghand", [] { throw std::runtime_error("peer state broken"); });
            t.join();
        },
        "\\*{24}\nEXCEPTION: St13runtime_error {7}\npeer state broken {7}\n[^\n]+ in msghand {7}\n");
    // An int has no what(), so the report gives neither type nor message, only the thread.
    EXPECT_DEATH(
        {
            std::thread t(&util::TraceThread, "net", [] { throw 42; });
            t.join();
        },
        "\\*{24}\nUNKNOWN EXCEPTION {7}\n[^\n]+ in net {7}\n");
    // Calling an empty std::function throws std::bad_function_call, which is reported like the
    // runtime_error above.
    EXPECT_DEATH(
        {
            std::thread t(&util::TraceThread, "empty", std::function<void()>{});
            t.join();
        },
        "EXCEPTION: St17bad_function_call");
}

TEST(ThreadNamesTest, NothingIsKept)
{
    std::string name = "qt-init";
    // The string ends up empty only if the function takes it over; merely binding it to a
    // reference would leave "qt-init" in place.
    util::ThreadRename(std::move(name));
    EXPECT_TRUE(name.empty());
    std::string internal = "scheduler";
    util::ThreadSetInternalName(std::move(internal));
    EXPECT_TRUE(internal.empty());
    EXPECT_EQ(util::ThreadGetInternalName(), "");
    std::thread([] {
        util::ThreadRename("httpworker.0");
        EXPECT_EQ(util::ThreadGetInternalName(), "");
        // Equal addresses mean both calls hand out the same object, not a fresh string each.
        EXPECT_EQ(&util::ThreadGetInternalName(), &util::ThreadGetInternalName());
    }).join();
}

TEST(ThreadInterruptTest, SleepsAndInterrupts)
{
    CThreadInterrupt interrupt;
    EXPECT_FALSE(interrupt);
    EXPECT_TRUE(interrupt.sleep_for(0ms));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(interrupt.sleep_for(20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);

    // Raised before the sleep: every sleep returns false at once until reset.
    interrupt();
    EXPECT_TRUE(interrupt);
    const auto raised = std::chrono::steady_clock::now();
    EXPECT_FALSE(interrupt.sleep_for(1min));
    EXPECT_FALSE(interrupt.sleep_for(0ms));
    EXPECT_FALSE(interrupt.sleep_for(std::chrono::seconds{3600}));
    EXPECT_LT(std::chrono::steady_clock::now() - raised, 10s);
    interrupt.reset();
    EXPECT_FALSE(interrupt);
    EXPECT_TRUE(interrupt.sleep_for(1ms));
}

TEST(ThreadInterruptTest, WakesEverySleeper)
{
    CThreadInterrupt interrupt;
    constexpr int SLEEPERS = 4;
    std::atomic<int> woken_early{0};
    std::vector<std::thread> sleepers;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < SLEEPERS; ++i) {
        sleepers.emplace_back([&] {
            if (!interrupt.sleep_for(std::chrono::minutes{10})) ++woken_early;
        });
    }
    // Gives the sleepers time to block; one that arrives late finds the interrupt already raised
    // and still returns false.
    std::this_thread::sleep_for(20ms);
    interrupt();
    for (auto& t : sleepers) t.join();
    EXPECT_EQ(woken_early, SLEEPERS);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

TEST(HandlerTest, SignalConnectionEndsWithTheHandler)
{
    boost::signals2::signal<void(int)> tip_changed;
    int sum = 0;
    {
        std::unique_ptr<interfaces::Handler> handler = interfaces::MakeHandler(tip_changed.connect([&](int n) { sum += n; }));
        tip_changed(1);
        EXPECT_EQ(sum, 1);
    }
    // The handler's destructor has dropped the slot; a live one would make sum 11.
    tip_changed(10);
    EXPECT_EQ(sum, 1);
    EXPECT_EQ(tip_changed.num_slots(), 0u);

    std::unique_ptr<interfaces::Handler> handler = interfaces::MakeHandler(tip_changed.connect([&](int n) { sum += n; }));
    handler->disconnect();
    handler->disconnect();
    tip_changed(100);
    EXPECT_EQ(sum, 1);
}

TEST(HandlerTest, CleanupRunsOnce)
{
    int cleaned = 0;
    {
        auto handler = interfaces::MakeHandler([&] { ++cleaned; });
        handler->disconnect();
        handler->disconnect();
    }
    // Two disconnects followed by the destructor run the callback a single time.
    EXPECT_EQ(cleaned, 1);
    {
        auto handler = interfaces::MakeHandler([&] { ++cleaned; });
    }
    EXPECT_EQ(cleaned, 2);
    // With no callback to run, disconnect must not call the empty function, which would throw.
    auto empty = interfaces::MakeHandler(std::function<void()>{});
    empty->disconnect();
}

TEST(EchoTest, ReturnsItsArgument)
{
    auto echo = interfaces::MakeEcho();
    EXPECT_EQ(echo->echo(""), "");
    EXPECT_EQ(echo->echo("echoipc \xe2\x9c\x93"), "echoipc \xe2\x9c\x93");
}
