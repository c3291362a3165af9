/*
 * Drives the console window with simulated keys and reads back what it shows, stores and sends to
 * the node. A test opens the window with Open() and returns early when that gives false;
 * ShowActive() then makes it the active window, so that keys and focus behave as for a user.
 * Type() enters a line and can return while its command still runs. The recording node keeps the
 * calls it gets, which tests clear before the part they count. Font size tests also share the
 * stored consoleFontSize, which has to be set before the window opens.
 */
#include <qt/rpcconsole.h>

#include <test/qt/rpcconsole_helpers.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace qt_tests {

class ConsoleWindow : public ConsoleTest
{
protected:
    /** The message box a typed line brings up, as "title: text", closed at once. */
    QString RejectedLine(const QString& line)
    {
        QString seen;
        // The handler has to be in place before the line is typed, because the box comes up during
        // Type(). It fills seen by reference, so it must have run before this method returns.
        // Without a message box the result is an empty string.
        OnModal([&seen](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                seen = box->windowTitle() + ": " + box->text();
                box->close();
            }
        });
        Type(line);
        return seen;
    }

    // Counts in the whole output, echoed lines and replies alike, so a text that may already be
    // there needs a count taken beforehand.
    int Count(const QString& text) const { return Output()->toPlainText().count(text); }

    /** Shows the window on its console tab and makes it the active window. */
    void ShowActive()
    {
        m_console->setTabFocus(RPCConsole::TabTypes::Console);
        m_console->show();
        m_console->activateWindow();
        // ASSERT_TRUE needs a function that returns void, and a failure leaves just this helper,
        // not the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_console.get()));
    }
};

TEST_F(ConsoleWindow, ReturnRunsTheLineAndShowsTheReply)
{
    if (!Open()) return;
    ShowActive();
    const std::string hash = m_node->Rpc("getblockhash", {"0"}).get_str();

    m_recording->clearCalls();
    Run("   getblockhash 0  ");
    EXPECT_TRUE(Input()->text().isEmpty());
    EXPECT_EQ(Count("getblockhash 0"), 1);
    EXPECT_EQ(Count(QString::fromStdString(hash)), 1);
    // The progress text must be gone once the reply is there.
    EXPECT_EQ(Count(QString::fromUtf8("Executing\xE2\x80\xA6")), 0);
    EXPECT_EQ(Count("Executing command"), 0) << "no wallet before, none now: no announcement";
    ASSERT_EQ(m_recording->calls().size(), 1u);
    EXPECT_EQ(m_recording->calls()[0].params, "[0]");

    // A malformed line brings up the box and stays in the input; nothing runs.
    m_recording->clearCalls();
    // The two texts mirror the parser's two ways to refuse: "f(a,,b)" throws and its message is
    // shown, while the open quote below makes the parser return false, which gives the general
    // text.
    EXPECT_EQ(RejectedLine("f(a,,b)"), "Error: Error: Invalid Syntax");
    EXPECT_EQ(Input()->text(), "f(a,,b)");
    EXPECT_EQ(RejectedLine("getblockhash \"0"), "Error: Error: Invalid command line");
    EXPECT_EQ(Input()->text(), "getblockhash \"0");
    EXPECT_TRUE(m_recording->calls().empty());

    // The echo and the history hold the filtered line; the executor gets the whole.
    Run("walletpassphrase secret 60");
    EXPECT_EQ(Count(QString::fromUtf8("walletpassphrase(\xE2\x80\xA6)")), 1);
    EXPECT_EQ(Count("secret"), 0);
    // Calling back() on an empty vector is undefined, so the test has to stop here when no call
    // was recorded.
    ASSERT_FALSE(m_recording->calls().empty());
    EXPECT_EQ(m_recording->calls().back().params, "[\"secret\",60]");
    // The key brings back the newest history entry, which shows that the secret cannot be recalled
    // from there either.
    QTest::keyClick(Input(), Qt::Key_Up);
    EXPECT_EQ(Input()->text(), QString::fromUtf8("walletpassphrase(\xE2\x80\xA6)"));

    // Errors come back in their own category (shown red).
    const int errors = Count("Method not found (code -32601)");
    // In capitals this is not the console's own help-console: the line goes to the node, which
    // knows no such method.
    Run("HELP-CONSOLE");
    EXPECT_EQ(Count("Method not found (code -32601)"), errors + 1);
    const QTextCursor found = Output()->document()->find("Method not found");
    ASSERT_FALSE(found.isNull());
    EXPECT_EQ(found.charFormat().foreground().color(), QColor(Qt::red));

    // Every command name, and help for it, completes.
    auto* completer = m_console->findChild<QCompleter*>();
    ASSERT_NE(completer, nullptr);
    QStringList completions;
    for (int i = 0; i < completer->model()->rowCount(); ++i) {
        completions << completer->model()->index(i, 0).data().toString();
    }
    const std::vector<std::string> commands = m_recording->listRpcCommands();
    // Two entries for each command, the name and "help" with the name, plus help-console: three
    // commands would give seven. With the exact count, the contains checks below also rule out
    // extra entries.
    EXPECT_EQ(completions.size(), int(2 * commands.size() + 1));
    for (const std::string& command : commands) {
        EXPECT_TRUE(completions.contains(QString::fromStdString(command))) << command;
        EXPECT_TRUE(completions.contains("help " + QString::fromStdString(command))) << command;
    }
    EXPECT_TRUE(completions.contains("help-console"));
    QStringList sorted = completions;
    sorted.sort(Qt::CaseSensitive);
    EXPECT_EQ(completions, sorted);
}

TEST_F(ConsoleWindow, ShowsAnObjectAndANestedCall)
{
    if (!Open()) return;
    ShowActive();
    m_console->resize(900, 700);
    const std::string hash = m_node->Rpc("getblockhash", {"0"}).get_str();
    const std::string tx = m_node->Rpc("getblock", {"\"" + hash + "\"", "1"})["tx"][0].get_str();
    Run("getblockchaininfo");
    EXPECT_EQ(Count("\"chain\": \"regtest\""), 1) << "an object, indented";
    Run("getblock(getblockhash(0),1)[tx][0]");
    // The echoed line holds just the query, so the transaction id can appear once, as the reply.
    EXPECT_EQ(Count(QString::fromStdString(tx)), 1);
    SaveScreen(*m_console, "node-console");
}

TEST_F(ConsoleWindow, ReturnInTheCompletionListRunsTheLine)
{
    if (!Open()) return;
    ShowActive();
    m_recording->clearCalls();
    // The last letter is left out so that the name must come from the completion list.
    QTest::keyClicks(Input(), "getblockcoun");
    auto* completer = m_console->findChild<QCompleter*>();
    ASSERT_NE(completer, nullptr);
    ASSERT_TRUE(WaitFor([&] { return completer->popup()->isVisible(); }));
    // The keys go to the popup, not the input line: Down picks the first entry and Return accepts
    // it.
    QTest::keyClick(completer->popup(), Qt::Key_Down);
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    // The name is echoed once for each run, and the reply is a number without it. A count of two
    // would mean that Return was handled both by the list and by the input line.
    EXPECT_TRUE(WaitFor([&] { return Count("getblockcount") == 1 && !completer->popup()->isVisible(); }));
    // The echo can show before the command reaches the node, so the call is waited for separately.
    ASSERT_TRUE(WaitFor([this] { return !m_recording->calls().empty(); }));
    EXPECT_EQ(m_recording->calls()[0].method, "getblockcount");
}

TEST_F(ConsoleWindow, WalletSelectionIsAnnounced)
{
    if (!Open()) return;
    NamedWallet alpha("alpha", *m_model, *m_style), beta("beta", *m_model, *m_style);
    auto* selector = Find<QComboBox>("WalletSelector");
    // A hidden window takes the first wallet; the selector shows from the second on.
    m_console->addWallet(&alpha);
    EXPECT_EQ(selector->currentText(), "alpha");
    EXPECT_TRUE(selector->isHidden());
    ShowActive();

    m_recording->clearCalls();
    Run("getblockcount");
    Run("getblockcount");
    // The wallet is announced when it differs from that of the previous command, so two commands
    // with alpha give one announcement, though both calls carry its path.
    EXPECT_EQ(Count("Executing command using \"alpha\" wallet"), 1);
    ASSERT_EQ(m_recording->calls().size(), 2u);
    EXPECT_EQ(m_recording->calls()[1].uri, "/wallet/alpha");

    // Index 0 is the entry for no wallet. Going back to it is a change as well, so it is
    // announced, and the next call has an empty address.
    selector->setCurrentIndex(0);
    Run("getblockcount");
    EXPECT_EQ(Count("Executing command without any wallet"), 1);
    EXPECT_EQ(m_recording->calls().back().uri, "");

    m_console->addWallet(&beta);
    EXPECT_FALSE(selector->isHidden());
    EXPECT_EQ(selector->currentIndex(), 0) << "a visible window keeps the user's choice";
    m_console->removeWallet(&beta);
    EXPECT_TRUE(selector->isHidden());
    // What remains is the entry for no wallet and alpha.
    EXPECT_EQ(selector->count(), 2);
}

TEST_F(ConsoleWindow, HistoryKeepsFiftyDistinctLines)
{
    if (!Open()) return;
    ShowActive();
    for (const char* line : {"f a", "f b", "f c"}) Run(line);

    // Browsing: up goes back, down returns to the line typed before browsing.
    QTest::keyClicks(Input(), "draft");
    const auto key = [this](Qt::Key k) {
        QTest::keyClick(Input(), k);
        return Input()->text();
    };
    // The history is now "f a", "f b", "f c". Up walks towards the oldest line and stops there;
    // Down walks back and ends at the draft, where pressing it again changes nothing.
    EXPECT_EQ(key(Qt::Key_Up), "f c");
    EXPECT_EQ(key(Qt::Key_Up), "f b");
    EXPECT_EQ(key(Qt::Key_Down), "f c");
    EXPECT_EQ(key(Qt::Key_Down), "draft");
    EXPECT_EQ(key(Qt::Key_Down), "draft");
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(key(Qt::Key_Up), "f a");
    EXPECT_EQ(key(Qt::Key_Up), "f a");

    // The same line again moves to the newest place and is kept once.
    Run("f b");
    EXPECT_EQ(key(Qt::Key_Up), "f b");
    EXPECT_EQ(key(Qt::Key_Up), "f c");
    EXPECT_EQ(key(Qt::Key_Up), "f a");
    EXPECT_EQ(key(Qt::Key_Up), "f a");

    // 51 more distinct lines: only the newest 50 stay.
    for (int i = 0; i <= 50; ++i) Run(QString("f %1").arg(i));
    for (int i = 0; i < 60; ++i) key(Qt::Key_Up);
    EXPECT_EQ(Input()->text(), "f 1");
    EXPECT_EQ(key(Qt::Key_Down), "f 2");
}

TEST_F(ConsoleWindow, KeysMoveBetweenOutputAndInput)
{
    if (!Open()) return;
    ShowActive();
    for (int i = 0; i < 200; ++i) m_console->message(RPCConsole::CommandReply, QString("line %1").arg(i));
    // Pending events are handled first, so that the scroll range covers the new lines before the
    // view is moved to the end.
    QCoreApplication::processEvents();
    m_console->scrollToEnd();
    QScrollBar* bar = Output()->verticalScrollBar();
    // Without a scroll range, Page Up could not move anything and the waits below would fail for
    // the wrong reason.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Page Up and Down in the input line scroll the output.
    Input()->setFocus();
    QTest::keyClick(Input(), Qt::Key_PageUp);
    ASSERT_TRUE(WaitFor([&] { return bar->value() < bar->maximum(); }));
    QTest::keyClick(Input(), Qt::Key_PageDown);
    ASSERT_TRUE(WaitFor([&] { return bar->value() == bar->maximum(); }));
    EXPECT_TRUE(Input()->hasFocus());

    // Typing into the output types into the input line; Tab and keys without text do not.
    Input()->clear();
    Output()->setFocus();
    QTest::keyClick(Output(), Qt::Key_Tab);
    QTest::keyClick(Output(), Qt::Key_F5);
    // A key that was wrongly passed on gets the chance to arrive before the input line is found
    // empty.
    QCoreApplication::processEvents();
    EXPECT_EQ(Input()->text(), "");
    Output()->setFocus();
    QTest::keyClick(Output(), Qt::Key_Z);
    ASSERT_TRUE(WaitFor([&] { return Input()->text() == "z"; }));
    EXPECT_TRUE(Input()->hasFocus());
    QGuiApplication::clipboard()->setText("pasted");
    // Passing a key on moves the focus to the input line, so the output needs the focus again
    // before each further key. Both paste shortcuts add to what is there: "z", then "zpasted",
    // then "zpastedpasted".
    Output()->setFocus();
    QTest::keyClick(Output(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return Input()->text() == "zpasted"; }));
    Output()->setFocus();
    QTest::keyClick(Output(), Qt::Key_Insert, Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor([&] { return Input()->text() == "zpastedpasted"; }));
}

TEST_F(ConsoleWindow, StoredFontSizeNoButtonReachesIsNotUsed)
{
    // Any stored value outside 4 to 40 points gives the default size; the
    // icons are scaled to twice the size (4000 would allocate a gigabyte).
    const int fallback = QFont().pointSize();
    // The default must itself lie in the range for the cases to make sense. QFont gives -1 as
    // point size when a font is set in pixels, which stops the test here.
    ASSERT_GE(fallback, 4);
    ASSERT_LE(fallback, 40);
    // 3 and 41 lie just outside the limits, 4 and 40 on them. Doubling -2147483648 for the icon
    // side would overflow an int. A string counts when it reads as a whole number, so "17" is
    // used, while "1e9", "big" and a list give the default.
    const std::vector<std::pair<QVariant, int>> cases = {
        {4000, fallback}, {41, fallback}, {3, fallback}, {0, fallback}, {-2147483648LL, fallback},
        {QString("1e9"), fallback}, {QString("big"), fallback}, {QStringList{"12", "13"}, fallback},
        {4, 4}, {40, 40}, {QString("17"), 17},
    };
    for (const auto& [stored, size] : cases) {
        SCOPED_TRACE(stored.toString().toStdString());
        QSettings settings;
        settings.setValue("consoleFontSize", stored);
        EXPECT_EQ(RPCConsole::StoredFontSize(settings, fallback), size);
    }
    // Stored before the window opens, since the window takes its size from there.
    QSettings().setValue("consoleFontSize", 4000);
    if (!Open()) return;
    // A missing resource would give a null image of width 0 and fail the next check.
    const QImage icon =
        Output()->document()->resource(QTextDocument::ImageResource, QUrl("cmd-reply")).value<QImage>();
    EXPECT_EQ(icon.width(), 2 * fallback);
    EXPECT_TRUE(Output()->toHtml().contains(QString("font-size:%1pt").arg(fallback)));
    // The store keeps what it had until a button changes the size.
    EXPECT_EQ(QSettings().value("consoleFontSize").toInt(), 4000);
}

TEST_F(ConsoleWindow, FontSizeStaysWithinFourToForty)
{
    QSettings().setValue("consoleFontSize", 40);
    if (!Open()) return;
    ShowActive();
    for (int i = 0; i < 200; ++i) m_console->message(RPCConsole::CommandReply, QString("line %1").arg(i));
    QCoreApplication::processEvents();
    QScrollBar* bar = Output()->verticalScrollBar();
    const auto image_side = [this] {
        return Output()->document()->resource(QTextDocument::ImageResource, QUrl("cmd-reply")).value<QImage>().width();
    };
    const auto html = [this] { return Output()->toHtml(); };
    const auto stored = [] { return QSettings().value("consoleFontSize").toInt(); };
    // The buttons' shortcuts click them with a short animation.
    const auto press = [this, &stored](Qt::Key key, int expected) {
        QTest::keyClick(m_console.get(), key, Qt::ControlModifier);
        if (expected == stored()) {
            QTest::qWait(400);
        } else {
            EXPECT_TRUE(WaitFor([&] { return stored() == expected; }));
        }
        EXPECT_EQ(stored(), expected);
    };
    EXPECT_TRUE(html().contains("font-size:40pt"));
    // The icon side is twice the point size: 80 at 40 points, 78 at 39 and 10 at 5.
    EXPECT_EQ(image_side(), 80);

    press(Qt::Key_Plus, 40);
    EXPECT_TRUE(html().contains("font-size:40pt"));

    bar->setValue(bar->maximum() / 2);
    // The scroll range changes with the font size, so the place in the text is kept as a share of
    // it. From about 0.5, the share after the change may be between 0.45 and 0.55.
    const double fraction = double(bar->value()) / bar->maximum();
    press(Qt::Key_Minus, 39);
    EXPECT_TRUE(html().contains("font-size:39pt"));
    EXPECT_FALSE(html().contains("font-size:40pt"));
    EXPECT_EQ(image_side(), 78);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_NEAR(double(bar->value()) / bar->maximum(), fraction, 0.05);
    // Each button's second shortcut.
    press(Qt::Key_Equal, 40);

    // Goes straight to the lower limit. Both shortcuts for a smaller font must stay at 4, and the
    // step up to 5 shows that the size is not stuck there.
    m_console->setFontSize(4);
    EXPECT_TRUE(html().contains("font-size:4pt"));
    press(Qt::Key_Minus, 4);
    press(Qt::Key_Underscore, 4);
    press(Qt::Key_Plus, 5);
    EXPECT_EQ(image_side(), 10);
}

TEST_F(ConsoleWindow, EscapeClosesOnlyTheSeparateWindow)
{
    if (!Open()) return;
    ShowActive();
    QTest::keyClick(m_console.get(), Qt::Key_Escape);
    EXPECT_FALSE(m_console->isVisible());

    // Embedded in another window, Escape does nothing.
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    // Adding the console to the layout makes it a child of frame, so it is no longer a window of
    // its own.
    layout->addWidget(m_console.get());
    frame.show();
    // Escape hid the console explicitly, so showing frame alone would not bring it back.
    m_console->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QTest::keyClick(m_console.get(), Qt::Key_Escape);
    EXPECT_TRUE(m_console->isVisible());
    layout->removeWidget(m_console.get());
    // removeWidget takes the console out of the layout but leaves frame as its parent. A QWidget
    // deletes its children, so without this line frame would destroy the console at the end of the
    // test while m_console still owns it.
    m_console->setParent(nullptr);
}

TEST_F(ConsoleWindow, StopRunsAtOnceWhileACommandRuns)
{
    if (!Open()) return;
    ShowActive();
    // The recording node holds this command until release(), so the test uses Type() and waits for
    // the command to start, not to finish.
    Type("slow");
    ASSERT_TRUE(WaitFor([this] { return m_recording->slowRunning(); }));
    // Another line waits in the input while a command runs.
    m_recording->clearCalls();
    Type("getblockcount");
    EXPECT_EQ(Input()->text(), "getblockcount");
    EXPECT_TRUE(m_recording->calls().empty());

    Type("stop");
    // Checked without waiting: stop has to take effect while the slow command is still held, not
    // queue behind it.
    EXPECT_TRUE(m_node->node().shutdownRequested());
    EXPECT_EQ(Input()->text(), "stop");
    // The calls were cleared after the slow command started, so stop is the one call left, and the
    // waiting getblockcount was not sent.
    ASSERT_EQ(m_recording->calls().size(), 1u);
    EXPECT_EQ(m_recording->calls()[0].method, "stop");

    // Lets the slow command finish, and its reply must still appear after the stop.
    m_recording->release();
    EXPECT_TRUE(WaitFor([this] { return Count("done") == 1; }));
}

TEST_F(ConsoleWindow, FailingStopShowsItsError)
{
    if (!Open()) return;
    ShowActive();
    m_recording->fail_stop = true;
    Type("stop");
    EXPECT_FALSE(m_node->node().shutdownRequested());
    // Read at once, since stop answers before Type() returns.
    EXPECT_EQ(Count("Loading block index... (code -28)"), 1);
    // In red, as every error.
    const QTextCursor found = Output()->document()->find("Loading block index");
    ASSERT_FALSE(found.isNull());
    EXPECT_EQ(found.charFormat().foreground().color(), QColor(Qt::red));
    // Neither echoed nor remembered.
    EXPECT_EQ(Input()->text(), "stop");
    // With an empty input line, Up would bring "stop" back if the history had kept it.
    Input()->clear();
    QTest::keyClick(Input(), Qt::Key_Up);
    EXPECT_EQ(Input()->text(), "");
}

} // namespace qt_tests
