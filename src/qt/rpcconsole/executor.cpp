#include <qt/rpcconsole/executor.h>

#include <interfaces/node.h>
#include <qt/rpcconsole.h>
#include <qt/walletmodel.h>
#include <util/threadnames.h>

#include <univalue.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

const char CONSOLE_HELP_TEXT[] =
    "\n"
    "This console accepts RPC commands using the standard syntax.\n"
    "   example:    getblockhash 0\n"
    "\n"
    "This console can also accept RPC commands using the parenthesized syntax.\n"
    "   example:    getblockhash(0)\n"
    "\n"
    "Commands may be nested when specified with the parenthesized syntax.\n"
    "   example:    getblock(getblockhash(0) 1)\n"
    "\n"
    "A space or a comma can be used to delimit arguments for either syntax.\n"
    "   example:    getblockhash 0\n"
    "               getblockhash,0\n"
    "\n"
    "Named results can be queried with a non-quoted key string in brackets using the parenthesized syntax.\n"
    "   example:    getblock(getblockhash(0) 1)[tx]\n"
    "\n"
    "Results without keys can be queried with an integer in brackets using the parenthesized syntax.\n"
    "   example:    getblock(getblockhash(0),1)[tx][0]\n"
    "\n";

QString RPCErrorText(const UniValue& error)
{
    try {
        const int code = find_value(error, "code").get_int();
        const std::string text = find_value(error, "message").get_str();
        return QString::fromStdString(text) + " (code " + QString::number(code) + ")";
    } catch (const std::runtime_error&) {
        // Not shaped as {code, message}: shown as it came.
        return QString::fromStdString(error.write());
    }
}

RPCExecutor::RPCExecutor(interfaces::Node& node) : m_node(node)
{
    // Requests cross to the executor's thread with the wallet as a queued argument.
    qRegisterMetaType<const WalletModel*>("const WalletModel*");
}

void RPCExecutor::request(const QString& command, const WalletModel* wallet_model)
{
    try {
        const std::string line = command.toStdString() + "\n";
        if (line == "help-console\n") {
            Q_EMIT reply(RPCConsole::CommandReply, QString::fromUtf8(CONSOLE_HELP_TEXT));
            return;
        }
        std::string result;
        if (!RPCConsole::RPCParseCommandLine(&m_node, result, line, true, nullptr, wallet_model)) {
            Q_EMIT reply(RPCConsole::CommandError, QString("Parse error: unbalanced ' or \""));
            return;
        }
        Q_EMIT reply(RPCConsole::CommandReply, QString::fromStdString(result));
    } catch (const UniValue& error) {
        Q_EMIT reply(RPCConsole::CommandError, RPCErrorText(error));
    } catch (const std::exception& e) {
        Q_EMIT reply(RPCConsole::CommandError, QString("Error: ") + QString::fromStdString(e.what()));
    }
}

QtRPCTimerBase::QtRPCTimerBase(std::function<void()>& func, int64_t millis, int64_t max_step)
    : m_func(func),
      m_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(millis, 0))),
      m_max_step(std::clamp<int64_t>(max_step, 1, MAX_STEP_MS))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QtRPCTimerBase::expired, Qt::DirectConnection);
    m_timer.start(int(std::clamp<int64_t>(millis, 0, m_max_step)));
}

void QtRPCTimerBase::expired()
{
    using namespace std::chrono;
    const auto left = m_deadline - steady_clock::now();
    if (left > steady_clock::duration::zero()) {
        // Round up: a step that ends before the deadline would only re-arm again.
        const int64_t ms = duration_cast<milliseconds>(left + milliseconds(1) - steady_clock::duration(1)).count();
        m_timer.start(int(std::min(ms, m_max_step)));
        return;
    }
    m_func();
}
