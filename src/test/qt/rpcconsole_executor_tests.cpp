#include <qt/rpcconsole.h>
#include <qt/rpcconsole/executor.h>

#include <test/qt/node_fixture.h>
#include <test/qt/recording_node.h>

#include <QSignalSpy>
#include <QThread>

#include <string>
#include <utility>
#include <vector>

namespace qt_tests {

class ConsoleExecutor : public NodeTest
{
};

namespace {

/** The one reply a request gets, as (category, text). */
std::pair<int, std::string> Ask(RPCExecutor& executor, const QString& line)
{
    std::vector<std::pair<int, std::string>> replies;
    const auto connection = QObject::connect(&executor, &RPCExecutor::reply, [&](int category, const QString& text) {
        replies.emplace_back(category, text.toStdString());
    });
    executor.request(line, nullptr);
    QObject::disconnect(connection);
    EXPECT_EQ(replies.size(), 1u) << line.toStdString();
    return replies.empty() ? std::pair<int, std::string>{-1, ""} : replies.front();
}

} // namespace

TEST_F(ConsoleExecutor, RepliesOnTheNode)
{
    if (!StartNode()) return;
    RecordingNode node(m_node->node());
    RPCExecutor executor(node);
    const std::string hash = m_node->Rpc("getblockhash", {"0"}).get_str();
    const std::string block = m_node->Rpc("getblock", {"\"" + hash + "\""}).write(2);

    const auto help = Ask(executor, "help-console");
    EXPECT_EQ(help.first, RPCConsole::CommandReply);
    EXPECT_EQ(help.second.size(), 741u);
    EXPECT_EQ(help.second, CONSOLE_HELP_TEXT);
    EXPECT_TRUE(node.calls().empty()) << "the console's help never reaches the node";

    struct Case {
        QString line;
        int category;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"HELP-CONSOLE", RPCConsole::CommandError, "Method not found (code -32601)"},
        // A string without quotes, an object indented by two, null as null.
        {"getblockhash 0", RPCConsole::CommandReply, hash},
        {"getblock(getblockhash(0))", RPCConsole::CommandReply, block},
        {"ping", RPCConsole::CommandReply, "null"},
        {"getblockhash x", RPCConsole::CommandError, "Error: Error parsing JSON: x"},
        {"getblockhash \"0", RPCConsole::CommandError, "Parse error: unbalanced ' or \""},
        {"getblockcount()[0]", RPCConsole::CommandError, "Error: Invalid result query"},
        {"()", RPCConsole::CommandError, "Error: Empty command"},
        // A thrown value that is not an error object is shown as it came.
        {"odd", RPCConsole::CommandError, "\"odd\""},
        {"getblockhash 5", RPCConsole::CommandError, "Block height out of range (code -8)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ask(executor, c.line), std::make_pair(c.category, c.text)) << c.line.toStdString();
    }
}

// A known method given a malformed argument answers with that argument's own
// error, never "Method not found"; only an unknown method (also one written as
// an argument's call) does.
TEST_F(ConsoleExecutor, AMalformedArgumentGetsItsOwnErrorAndOnlyAnUnknownMethodIsNotFound)
{
    if (!StartNode()) return;
    RPCExecutor executor(m_node->node());
    struct Case {
        QString line;
        std::string text;
    };
    const std::string not_found = "Method not found (code -32601)";
    const std::vector<Case> cases = {
        // Not JSON where the method takes JSON: the conversion's error.
        {"getblockhash x", "Error: Error parsing JSON: x"},
        {"getblockheader 00 x", "Error: Error parsing JSON: x"},
        {"getrawmempool x", "Error: Error parsing JSON: x"},
        {"getblock(getblockhash(x))", "Error: Error parsing JSON: x"},
        {"getblockhash \"\"", "Error: Error parsing JSON: "},
        // JSON of the wrong type or value: the method's own check.
        {"getblockhash true", "JSON value is not an integer as expected (code -1)"},
        {"getblockhash 1.5", "JSON integer out of range (code -1)"},
        {"getrawmempool 1", "JSON value is not a boolean as expected (code -1)"},
        {"getblock abc", "blockhash must be of length 64 (not 3, for 'abc') (code -8)"},
        {"estimatesmartfee 1 x",
         "Invalid estimate_mode parameter, must be one of: \"unset\", \"economical\", \"conservative\" (code -8)"},
        {"estimatesmartfee true", "Expected type number, got bool (code -3)"},
        {"getblockheader " + QString(64, '0') + " 7", "JSON value is not a boolean as expected (code -1)"},
        // An unknown method, alone or as an argument's call.
        {"nosuchmethod 1", not_found},
        {"getblockhash nosuchmethod(0)", not_found},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ask(executor, c.line), std::make_pair(int{RPCConsole::CommandError}, c.text)) << c.line.toStdString();
    }
    // Too many arguments: the method's usage, not "Method not found".
    const auto usage = Ask(executor, "getblockhash 0 1");
    EXPECT_EQ(usage.first, RPCConsole::CommandError);
    EXPECT_EQ(usage.second.rfind("getblockhash height\n", 0), 0u) << usage.second;
    EXPECT_EQ(usage.second.find("Method not found"), std::string::npos);
}

TEST_F(ConsoleExecutor, QueuedLinesReplyInOrder)
{
    if (!StartNode()) return;
    QThread thread;
    auto* executor = new RPCExecutor(m_node->node());
    executor->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, executor, &QObject::deleteLater);
    QObject sender;
    QStringList replies;
    QObject::connect(executor, &RPCExecutor::reply, &sender,
                     [&](int, const QString& text) { replies << text.simplified(); });
    thread.start();
    for (int i = 0; i < 20; ++i) {
        QMetaObject::invokeMethod(executor, "request", Qt::QueuedConnection, Q_ARG(QString, QString("echo %1").arg(i)),
                                  Q_ARG(const WalletModel*, nullptr));
    }
    EXPECT_TRUE(WaitFor([&] { return replies.size() >= 20; }));
    QStringList expected;
    for (int i = 0; i < 20; ++i) expected << QString("[ \"%1\" ]").arg(i);
    EXPECT_EQ(replies, expected);
    thread.quit();
    thread.wait();
}

} // namespace qt_tests
