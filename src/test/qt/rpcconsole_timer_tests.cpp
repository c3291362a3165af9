/*
 * Checks the Qt timers behind RPC callbacks: a zero or negative delay fires once at the next pass
 * of the event loop, a destroyed timer stays silent, and a long delay is waited out in steps. The
 * tests run the loop themselves, through processEvents or qWait.
 */
#include <qt/rpcconsole/executor.h>

#include <test/qt/qt_fixture.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

namespace qt_tests {

class QtRPCTimer : public QtTest
{
};

TEST_F(QtRPCTimer, ZeroDelayFiresAtTheNextPassOfTheLoop)
{
    QtRPCTimerInterface iface;
    EXPECT_EQ(std::string(iface.Name()), "Qt");
    for (const int64_t delay : {0, -5}) {
        int fired = 0;
        std::function<void()> fn = [&fired] { ++fired; };
        std::unique_ptr<RPCTimerBase> timer(iface.NewTimer(fn, delay));
        EXPECT_EQ(fired, 0) << "fired before the loop ran";
        QCoreApplication::processEvents();
        EXPECT_EQ(fired, 1) << delay;
        // One shot only.
        QTest::qWait(20);
        EXPECT_EQ(fired, 1) << delay;
    }
}

TEST_F(QtRPCTimer, DestroyedTimerNeverFires)
{
    QtRPCTimerInterface iface;
    int fired = 0;
    std::function<void()> fn = [&fired] { ++fired; };
    for (const int64_t delay : {0, 10}) {
        delete iface.NewTimer(fn, delay);
    }
    // The wait is longer than the 10 ms delay, so a timer that survived its deletion would be
    // counted.
    QTest::qWait(50);
    EXPECT_EQ(fired, 0);
}

TEST_F(QtRPCTimer, LongDelayIsWaitedOutInSteps)
{
    // Steps of 20 ms stand in for the Qt timer's 2^31 - 1 ms: a delay of 150 ms
    // must not fire at the first (or any other) step.
    int fired = 0;
    QElapsedTimer clock;
    qint64 fired_after = -1;
    std::function<void()> fn = [&] {
        ++fired;
        fired_after = clock.elapsed();
    };
    // The clock starts before the timer, so the measured time cannot come out shorter than the
    // delay itself.
    clock.start();
    // 150 is 7 * 20 + 10, so at least eight steps are needed.
    QtRPCTimerBase timer(fn, 150, 20);
    QTest::qWait(100);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired > 0; }, 30'000));
    EXPECT_GE(fired_after, 150);
    QTest::qWait(50);
    EXPECT_EQ(fired, 1);
}

} // namespace qt_tests
