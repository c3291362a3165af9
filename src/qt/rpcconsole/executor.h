#ifndef ZELNO_QT_RPCCONSOLE_EXECUTOR_H
#define ZELNO_QT_RPCCONSOLE_EXECUTOR_H

// The console's command runner, which lives on the node window's "qt-rpcconsole"
// thread, and the RPC framework's timers as Qt timers (used while no RPC server
// has installed its own).

#include <rpc/server.h>

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

class UniValue;
class WalletModel;

namespace interfaces {
class Node;
}

/** The console's help for its own syntax (741 bytes). */
extern const char CONSOLE_HELP_TEXT[];

/** A thrown JSON-RPC error as the console shows it: "message (code N)", or the
 *  value's compact JSON when it has no integer code and string message. */
QString RPCErrorText(const UniValue& error);

/** Runs console lines through the parser and answers each with exactly one reply. */
class RPCExecutor : public QObject
{
    Q_OBJECT

public:
    explicit RPCExecutor(interfaces::Node& node);

public Q_SLOTS:
    void request(const QString& command, const WalletModel* wallet_model);

Q_SIGNALS:
    void reply(int category, const QString& command);

private:
    interfaces::Node& m_node;
};

/** A one-shot timer in the event loop of the thread that made it. Qt timers
 *  reach only 2^31 - 1 ms, so a longer delay is waited out in steps of at most
 *  max_step ms, each re-measured against the deadline so it never fires early;
 *  a delay of 0 or less fires at the next pass of the loop. Destroying it before
 *  it fires means func never runs. */
class QtRPCTimerBase : public QObject, public RPCTimerBase
{
    Q_OBJECT

public:
    static constexpr int64_t MAX_STEP_MS{2147483647};

    QtRPCTimerBase(std::function<void()>& func, int64_t millis, int64_t max_step = MAX_STEP_MS);
    ~QtRPCTimerBase() override = default;

private:
    void expired();

    QTimer m_timer;
    std::function<void()> m_func;
    const std::chrono::steady_clock::time_point m_deadline;
    const int64_t m_max_step;
};

class QtRPCTimerInterface : public RPCTimerInterface
{
public:
    ~QtRPCTimerInterface() override = default;
    const char* Name() override { return "Qt"; }
    RPCTimerBase* NewTimer(std::function<void()>& func, int64_t millis) override
    {
        return new QtRPCTimerBase(func, millis);
    }
};

#endif // ZELNO_QT_RPCCONSOLE_EXECUTOR_H
