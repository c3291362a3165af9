/*
 * Drives the main window in its walletless form on regtest and checks what a user or a node thread
 * would meet: actions, menus, shortcuts, saved geometry, message boxes, progress and drops. The
 * fixture's Window() gives the current window and builds a new one after m_window is reset;
 * ShowActive() brings it to the front where focus or shortcuts matter. Message boxes block until
 * answered, so a test arms PressOnBox first, then raises the box, and the recorded Answer is
 * compared afterwards. Effects that arrive through the event loop are awaited with WaitFor rather
 * than checked at once.
 */
#include <qt/zelnogui.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <interfaces/node.h>
#include <node/context.h>
#include <node/ui_interface.h>
#include <qt/modaloverlay.h>
#include <qt/networkstyle.h>
#include <qt/notificator.h>
#include <qt/platformstyle.h>
#include <qt/rpcconsole.h>
#include <qt/zelnounits.h>
#include <util/translation.h>

#include <test/qt/zelnogui_fixture.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qt_tests {
namespace {

// The same table is checked twice, before and after the window is shown. Three rows change in
// between: "&About Zelno Core", "&Options…" and "Node window" go from disabled to enabled. Wallet
// actions such as "&Overview" stay disabled in both passes, as no wallet is loaded.
TEST_F(ZelnoGUI, ActionTable)
{
    // The text alone does not identify an action: "&Send" and "&Receive" each have two rows that
    // differ only in the shortcut, so the lookup uses both fields.
    struct Row {
        const char* text;
        const char* shortcut;
        const char* status_tip;
        QAction::MenuRole role;
        bool enabled_before_show;
        bool enabled_after_show;
    };
    // The role a QAction has unless another is set. On macOS Qt uses roles to place entries in the
    // application menu, and this one lets it decide by the text; the NoRole of the command-line
    // row switches that guess off.
    constexpr auto Plain = QAction::TextHeuristicRole;
    const std::vector<Row> rows = {
        {"&Overview", "Alt+1", "Show general overview of wallet", Plain, false, false},
        {"&Send", "Alt+2", "Send coins to a Zelno address", Plain, false, false},
        {"&Send", "", "Send coins to a Zelno address", Plain, false, false},
        {"&Receive", "Alt+3", "Request payments (generates QR codes and zelno: URIs)", Plain, false, false},
        {"&Receive", "", "Request payments (generates QR codes and zelno: URIs)", Plain, false, false},
        {"&Transactions", "Alt+4", "Browse transaction history", Plain, false, false},
        {"E&xit", "Ctrl+Q", "Quit application", QAction::QuitRole, true, true},
        {"&About Zelno Core", "", "Show information about Zelno Core", QAction::AboutRole, false, true},
        {"About &Qt", "", "Show information about Qt", QAction::AboutQtRole, true, true},
        {"&Options…", "", "Modify configuration options for Zelno Core", QAction::PreferencesRole, false, true},
        {"&Show / Hide", "", "Show or hide the main Window", Plain, true, true},
        {"&Encrypt Wallet…", "", "Encrypt the private keys that belong to your wallet", Plain, false, false},
        {"&Backup Wallet…", "", "Backup wallet to another location", Plain, false, false},
        {"&Change Passphrase…", "", "Change the passphrase used for wallet encryption", Plain, false, false},
        {"Sign &message…", "", "Sign messages with your Zelno addresses to prove you own them", Plain, false, false},
        {"&Verify message…", "", "Verify messages to ensure they were signed with specified Zelno addresses", Plain,
         false, false},
        {"&Load PSBT from file…", "", "Load Partially Signed Zelno Transaction", Plain, true, true},
        {"Load PSBT from clipboard…", "", "Load Partially Signed Zelno Transaction from clipboard", Plain, true, true},
        {"Node window", "", "Open node debugging and diagnostic console", Plain, false, true},
        {"&Sending addresses", "", "Show the list of used sending addresses and labels", Plain, false, false},
        {"&Receiving addresses", "", "Show the list of used receiving addresses and labels", Plain, false, false},
        {"Open &URI…", "", "Open a zelno: URI", Plain, false, false},
        {"Open Wallet", "", "Open a wallet", Plain, false, false},
        {"Close Wallet…", "", "Close wallet", Plain, false, false},
        {"Create Wallet…", "", "Create a new wallet", Plain, false, false},
        {"Close All Wallets…", "", "Close all wallets", Plain, false, false},
        {"&Command-line options", "",
         "Show the Zelno Core help message to get a list with possible Zelno command-line options", QAction::NoRole,
         true, true},
        {"&Mask values", "Ctrl+Shift+M", "Mask the values in the Overview tab", Plain, true, true},
    };
    // Returns void, so a missing action ends only the current pass: ASSERT_TRUE leaves the lambda
    // at that row, and the test goes on after the call.
    auto check = [&](bool shown) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.text) + " " + r.shortcut + (shown ? " shown" : " before show"));
            QAction* a = Action(r.text, QKeySequence(r.shortcut));
            ASSERT_TRUE(a);
            EXPECT_EQ(a->statusTip(), r.status_tip);
            EXPECT_EQ(a->menuRole(), r.role);
            EXPECT_EQ(a->isEnabled(), shown ? r.enabled_after_show : r.enabled_before_show);
        }
    };
    // Has to run before ShowActive(), since the enabled_before_show column describes a window that
    // was never shown.
    check(false);
    EXPECT_EQ(Action("Node window")->objectName(), "openRPCConsoleAction");
    // Tab actions are checkable, carry their status tip as tool tip and an icon.
    for (const char* text : {"&Overview", "&Send", "&Receive", "&Transactions"}) {
        SCOPED_TRACE(text);
        QAction* tab = nullptr;
        // Two actions may share the text, so the one with a shortcut is taken: for "&Send" that is
        // the Alt+2 action, not its twin.
        for (QAction* a : Window().findChildren<QAction*>()) {
            if (a->text() == text && !a->shortcut().isEmpty()) tab = a;
        }
        ASSERT_TRUE(tab);
        EXPECT_TRUE(tab->isCheckable());
        EXPECT_EQ(tab->toolTip(), tab->statusTip());
        EXPECT_FALSE(tab->icon().isNull());
    }
    EXPECT_TRUE(Action("&Mask values", QKeySequence("Ctrl+Shift+M"))->isCheckable());
    EXPECT_TRUE(Action("&Encrypt Wallet…")->isCheckable());

    ShowActive();
    check(true);
}

TEST_F(ZelnoGUI, WalletlessWindowHasNodeWindowInTheCentreAndNodeMenus)
{
    EXPECT_EQ(Window().windowTitle(), "Zelno Core - [regtest]");
    EXPECT_EQ(Window().centralWidget(), Window().debugWindow());
    EXPECT_TRUE(Window().findChildren<QToolBar*>().isEmpty());

    QStringList titles;
    for (QAction* a : Window().menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, QStringList({"&File", "&Settings", "&Window", "&Help"}));
    EXPECT_EQ(Texts(Menu("&File")->actions()), QStringList({"E&xit"}));
    EXPECT_EQ(Texts(Menu("&Settings")->actions()), QStringList({"&Options…"}));
    // Texts() gives a separator as "--", so the list pins the grouping as well as the order.
    EXPECT_EQ(Texts(Menu("&Help")->actions()),
              QStringList({"&Command-line options", "--", "&About Zelno Core", "About &Qt"}));

    const QList<QAction*> window_menu = Menu("&Window")->actions();
    // Fatal on a mismatch because fixed positions are read below: 0 is Minimize, 1 the separator,
    // and 2 to 5 the four tabs.
    ASSERT_EQ(window_menu.size(), 6);
    EXPECT_EQ(window_menu[0]->text(), "Minimize");
    EXPECT_EQ(window_menu[0]->shortcut(), QKeySequence("Ctrl+M"));
    EXPECT_TRUE(window_menu[1]->isSeparator());
    const std::vector<std::pair<const char*, const char*>> tabs = {
        {"&Information", "Ctrl+I"}, {"&Console", "Ctrl+T"}, {"&Network Traffic", "Ctrl+N"}, {"&Peers", "Ctrl+P"}};
    auto* tab_widget = Window().debugWindow()->findChild<QTabWidget*>("tabWidget");
    ASSERT_TRUE(tab_widget);
    ShowActive();
    for (size_t i = 0; i < tabs.size(); ++i) {
        SCOPED_TRACE(tabs[i].first);
        // The entries follow the tab order after an offset of two, so i = 3 reads position 5,
        // "&Peers", and must select tab 3.
        QAction* entry = window_menu[2 + static_cast<int>(i)];
        EXPECT_EQ(entry->text(), tabs[i].first);
        EXPECT_EQ(entry->shortcut(), QKeySequence(tabs[i].second));
        // Starts from a different tab each time, so that only the trigger can make the check pass.
        // For i = 0 the start is tab 1; for the others it is tab 0.
        tab_widget->setCurrentIndex(i == 0 ? 1 : 0);
        entry->trigger();
        EXPECT_EQ(tab_widget->currentIndex(), static_cast<int>(i));
    }

    // The command-line help is the window's own dialog, shown without blocking.
    Action("&Command-line options")->trigger();
    QWidget* help = Window().findChild<QWidget*>("HelpMessageDialog");
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), "Command-line options");
    // No modal widget is active although the help is visible, so the main window can still be used
    // beside it.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    help->close();
    // The help dialog took the focus. A window shortcut is matched only in the active window, so
    // the key press below would not reach the main window without this.
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));

    // Ctrl+Shift+C goes to the console tab.
    tab_widget->setCurrentIndex(0);
    QTest::keyClick(&Window(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tab_widget->currentIndex(), static_cast<int>(RPCConsole::TabTypes::Console));
}

TEST_F(ZelnoGUI, MinimizeIsDisabledWhileADialogHasTheFocus)
{
    ShowActive();
    // value(0) yields a null pointer for an empty list, where operator[] would be out of range;
    // the next line then fails the test cleanly.
    QAction* minimize = Menu("&Window")->actions().value(0);
    ASSERT_TRUE(minimize);
    // Focus changes are reported through the event loop, so the enabled state is polled here and
    // after each later switch of window.
    EXPECT_TRUE(WaitFor([&] { return minimize->isEnabled(); }));

    // Has the window as parent but lives on the stack. It is destroyed at the end of the test,
    // before the fixture's window, and takes itself off the parent's child list, so it is not
    // deleted twice.
    QDialog dialog(&Window());
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_TRUE(WaitFor([&] { return !minimize->isEnabled(); }));

    dialog.close();
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    // Also a precondition for the key press below: the shortcut of a disabled action does not
    // fire.
    EXPECT_TRUE(WaitFor([&] { return minimize->isEnabled(); }));

    // Ctrl+M minimises the active window.
    QTest::keyClick(&Window(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return Window().isMinimized(); }));
}

TEST_F(ZelnoGUI, FirstStartCentresThenSavedGeometryRestores)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = Window().frameGeometry();
    // QRect::center() rounds to whole pixels, so a window with an odd width on a screen with an
    // even one can be a pixel off and still be centred.
    EXPECT_NEAR(frame.center().x(), area.center().x(), 1);
    EXPECT_NEAR(frame.center().y(), area.center().y(), 1);

    Window().setGeometry(40, 50, 700, 500);
    // The old window must be gone before Window() is called again: its destruction writes the
    // setting, and the next call builds the window that reads it.
    m_window.reset(); // saves "MainWindowGeometry"
    EXPECT_TRUE(QSettings().contains("MainWindowGeometry"));
    EXPECT_EQ(Window().geometry(), QRect(40, 50, 700, 500));
}

// A box raised on a node thread, answered by a key press on the GUI thread.
struct Answer {
    // An empty title also means that no box has been seen yet; MessageTitleAndTextByStyle waits on
    // it for boxes that are posted.
    QString title, text, detail;
    QMessageBox::Icon icon{QMessageBox::NoIcon};
    QMessageBox::StandardButtons buttons;
};

// Presses button on the next modal box and records what it showed.
void PressOnBox(Answer& seen, QMessageBox::StandardButton button)
{
    // Must be called before the box is raised, as the raising call may not return until the box is
    // answered. The callback keeps a reference to seen, which therefore has to outlive the box,
    // while button is copied.
    OnModal([&seen, button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_TRUE(box);
        // Read before the click, because the click closes the box. The button has to be one the
        // box offers, since QMessageBox::button() returns null for others.
        seen = {box->windowTitle(), box->text(), box->detailedText(), box->icon(), box->standardButtons()};
        QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
}

TEST_F(ZelnoGUI, NodeThreadWaitsForTheModalBox)
{
    // Builds the window on the GUI thread, where widgets must live, and before the node thread
    // starts, so that a listener for the node's messages is in place.
    Window();
    Answer seen;
    PressOnBox(seen, QMessageBox::Ok);
    // The answer is a bool stored as 0 or 1, so -1 can stand for "not answered yet". Atomic
    // because the node thread writes it while this thread polls.
    std::atomic<int> result{-1};
    std::thread node_thread([&] {
        result = uiInterface.ThreadSafeMessageBox(Untranslated("Disk space is low"), "",
                                                  CClientUIInterface::STYLE_ERROR);
    });
    // Waiting comes before join() because the box needs this thread's event loop. Joining first
    // would block both threads: this one on the node thread, and that one on a box nobody can
    // show.
    EXPECT_TRUE(WaitFor([&] { return result != -1; }));
    node_thread.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen.title, "Zelno Core - Error");
    EXPECT_EQ(seen.text, "Error: Disk space is low");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    EXPECT_EQ(seen.detail, "");

    // A question with Ok and Abort is answered true only by Ok.
    for (auto [button, expected] : {std::pair{QMessageBox::Ok, 1}, std::pair{QMessageBox::Abort, 0}}) {
        SCOPED_TRACE(button);
        PressOnBox(seen, button);
        // Reset before the thread starts; otherwise the wait below would end at once on the
        // previous answer.
        result = -1;
        std::thread asking([&] {
            // The second text does not reach the box, which shows the first one. "Confirm" becomes
            // the part of the title after the dash, and with a caption given the text gets no
            // "Warning: " prefix.
            result = uiInterface.ThreadSafeQuestion(
                Untranslated("Rebuild the block database?"), "not shown", "Confirm",
                CClientUIInterface::STYLE_ICON_WARNING | CClientUIInterface::STYLE_BTN_OK |
                    CClientUIInterface::STYLE_BTN_ABORT | CClientUIInterface::STYLE_MODAL);
        });
        EXPECT_TRUE(WaitFor([&] { return result != -1; }));
        asking.join();
        EXPECT_EQ(result, expected);
        EXPECT_EQ(seen.title, "Zelno Core - Confirm");
        EXPECT_EQ(seen.text, "Rebuild the block database?");
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
        EXPECT_EQ(seen.buttons, QMessageBox::Ok | QMessageBox::Abort);
    }

    // Unsubscribed (shutdown): nobody shows the node's messages.
    Window().unsubscribeFromCoreSignals();
    // Called directly on the GUI thread with no PressOnBox armed, as no box may appear. With no
    // listener left the answer is false.
    EXPECT_FALSE(uiInterface.ThreadSafeMessageBox(Untranslated("late"), "", CClientUIInterface::STYLE_ERROR));
}

// Calls the window's message function directly on the GUI thread. Modal styles open the box inside
// the call, while the others return false first and show their box, if there is one, from the
// event loop.
TEST_F(ZelnoGUI, MessageTitleAndTextByStyle)
{
    using UI = CClientUIInterface;
    struct Case {
        const char* caption;
        unsigned int style;
        bilingual_str message;
        // Empty title: no box expected.
        const char* title;
        const char* text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        const char* detail;
    };
    const bilingual_str plain = Untranslated("Disk full");
    // Only a message whose two texts differ gets a detail section. The box shows "Platte voll" and
    // keeps "Disk full" as the original; for plain both are the same and the detail stays empty.
    const bilingual_str translated{"Disk full", "Platte voll"};
    const std::vector<Case> cases = {
        {"", UI::STYLE_ERROR, plain, "Zelno Core - Error", "Error: Disk full", QMessageBox::Critical, QMessageBox::Ok, ""},
        {"", UI::STYLE_WARNING, plain, "Zelno Core - Warning", "Warning: Disk full", QMessageBox::Warning,
         QMessageBox::Ok, ""},
        // The no-log bit is dropped before the style is read.
        {"", UI::STYLE_ERROR | UI::STYLE_NO_LOG, plain, "Zelno Core - Error", "Error: Disk full", QMessageBox::Critical,
         QMessageBox::Ok, ""},
        // Not one of the composite styles: no type, and Ok when no button is asked for.
        {"", UI::STYLE_ICON_ERROR | UI::STYLE_MODAL, plain, "Zelno Core", "Disk full", QMessageBox::Critical,
         QMessageBox::Ok, ""},
        {"", UI::STYLE_MODAL | UI::STYLE_BTN_YES | UI::STYLE_BTN_NO, plain, "Zelno Core", "Disk full",
         QMessageBox::Information, QMessageBox::Yes | QMessageBox::No, ""},
        // A caption is the type, and the text stays as it is.
        {"Storage", UI::STYLE_ERROR, plain, "Zelno Core - Storage", "Disk full", QMessageBox::Critical,
         QMessageBox::Ok, ""},
        {"", UI::STYLE_ERROR, translated, "Zelno Core - Error", "Error: Platte voll", QMessageBox::Critical,
         QMessageBox::Ok, "Original message:\nDisk full"},
        // Without a tray an error notification becomes a critical box with the plain title.
        {"", UI::STYLE_ICON_ERROR, plain, "Zelno Core", "Disk full", QMessageBox::Critical, QMessageBox::Ok, ""},
        // Information and warning notifications show nothing.
        {"", UI::STYLE_INFORMATION, plain, "", "", QMessageBox::NoIcon, {}, ""},
        {"", UI::STYLE_ICON_WARNING, plain, "", "", QMessageBox::NoIcon, {}, ""},
    };
    Window();
    // The rows without STYLE_MODAL hold only when there is no notification channel, so the table
    // makes no sense in any other mode.
    ASSERT_EQ(Window().notificator()->mode(), Notificator::None);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " " + std::to_string(c.style) + " " + c.message.translated);
        Answer seen;
        const bool modal = c.style & UI::STYLE_MODAL;
        // Armed only when a box is expected, and before the call, which for a modal style returns
        // only after the click. Ok is pressed where offered; the Yes/No row has no Ok, so Yes is
        // pressed there.
        if (*c.title) PressOnBox(seen, c.buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes);
        const bool answer = ThreadSafeMessageBox(&Window(), c.message, c.caption, c.style);
        if (!modal) {
            // Posted: shown once the event loop runs.
            EXPECT_FALSE(answer);
            if (*c.title) {
                EXPECT_TRUE(WaitFor([&] { return !seen.title.isEmpty(); }));
            } else {
                // The second round gives events queued by handlers of the first a chance to run
                // before the absence of a box is taken as the result.
                QApplication::processEvents();
                QApplication::processEvents();
                EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
                continue;
            }
        }
        EXPECT_EQ(seen.title, c.title);
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.detail, c.detail);
    }
}

TEST_F(ZelnoGUI, IncomingTransactionLines)
{
    const int unit = ZelnoUnits::ZLN;
    const QString amount = ZelnoUnits::formatWithUnit(unit, COIN, true);
    // Guards the expected strings below, which are built from this text: the third argument asks
    // for a plus sign, so one COIN starts with "+1".
    ASSERT_TRUE(amount.startsWith("+1"));
    struct Case {
        CAmount amount;
        const char* address;
        const char* label;
        const char* wallet;
        // The wallet line needs both this flag and a wallet name. "w1" with false gives no line,
        // "w1" with true gives "Wallet: w1".
        bool several_wallets;
        QString expected;
    };
    const std::vector<Case> cases = {
        {COIN, "zaddr", "Shop", "", false, "Date: d\nAmount: " + amount + "\nType: Received with\nLabel: Shop\n"},
        {COIN, "zaddr", "", "", false, "Date: d\nAmount: " + amount + "\nType: Received with\nAddress: zaddr\n"},
        {COIN, "", "", "w1", false, "Date: d\nAmount: " + amount + "\nType: Received with\n"},
        {COIN, "zaddr", "", "w1", true,
         "Date: d\nAmount: " + amount + "\nWallet: w1\nType: Received with\nAddress: zaddr\n"},
        // Several wallets but the unnamed one: no wallet line.
        {COIN, "zaddr", "", "", true, "Date: d\nAmount: " + amount + "\nType: Received with\nAddress: zaddr\n"},
    };
    // A label takes the place of the address: "Shop" with "zaddr" yields only the label line. With
    // neither, the text ends after the type.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(IncomingTransactionText("d", unit, c.amount, "Received with", c.address, c.label, c.wallet,
                                          c.several_wallets),
                  c.expected);
    }
    // With no tray the notification (information class) shows nothing.
    Window().incomingTransaction("d", unit, COIN, "Received with", "zaddr", "", "");
    Window().incomingTransaction("d", unit, -COIN, "Sent to", "zaddr", "", "");
    // Lets anything posted by the two calls come up before the check that no box is open.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Follows the dialog through its life: 0 creates it, values in between move the bar, and 100 hides
// it and schedules its deletion.
TEST_F(ZelnoGUI, ProgressDialogFromZeroToHundred)
{
    // Searches the application's top-level widgets, since a dialog is a window of its own; null
    // means that none exists.
    auto find = []() -> QProgressDialog* {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QProgressDialog*>(w)) return d;
        }
        return nullptr;
    };
    // 100 without a dialog does nothing.
    Window().showProgress("Verifying blocks…", 100);
    // A value in between does not create a dialog either; only a start at 0 does.
    Window().showProgress("Verifying blocks…", 50);
    EXPECT_EQ(find(), nullptr);

    Window().showProgress("Verifying blocks…", 0);
    // QPointer turns null when the dialog is deleted, which lets the last check see the deletion
    // without touching a dangling pointer.
    QPointer<QProgressDialog> dialog = find();
    ASSERT_TRUE(dialog);
    // Shown as soon as the event loop runs.
    EXPECT_TRUE(WaitFor([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->labelText(), "Verifying blocks…");
    // Titled as the main window is.
    EXPECT_EQ(dialog->windowTitle(), "Zelno Core - [regtest]");
    EXPECT_EQ(dialog->windowTitle(), Window().windowTitle());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->value(), 0);
    EXPECT_EQ(dialog->maximum(), 100);
    EXPECT_EQ(dialog->findChild<QPushButton*>(), nullptr); // no cancel button
    Window().showProgress("Verifying blocks…", 50);
    EXPECT_EQ(dialog->value(), 50);
    SaveScreen(*dialog, "progress");
    Window().showProgress("Verifying blocks…", 100);
    EXPECT_FALSE(dialog->isVisible());
    // A deleteLater() request waits for control to return to an event loop, which does not happen
    // inside the test body. Sending the DeferredDelete events by hand, for all objects, carries it
    // out now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(ZelnoGUI, DroppedUrlsBecomeUris)
{
    QSignalSpy uris(&Window(), &::ZelnoGUI::receivedURI);
    // Sends both events straight to the window and reports whether the drag was accepted. The drop
    // is sent even after a refusal, so the signal count also tests the drop handler by itself.
    auto drag = [&](QMimeData& data) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Window(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Window(), &drop);
        return enter.isAccepted();
    };
    QMimeData urls;
    urls.setUrls({QUrl("zelno:zaddr1?amount=1"), QUrl("zelno:zaddr2")});
    EXPECT_TRUE(drag(urls));
    // Each URL gives one signal, in the order of the list. The count is asserted first because the
    // entries are indexed next.
    ASSERT_EQ(uris.count(), 2);
    EXPECT_EQ(uris[0][0].toString(), "zelno:zaddr1?amount=1");
    EXPECT_EQ(uris[1][0].toString(), "zelno:zaddr2");

    QMimeData text;
    text.setText("zelno:zaddr3");
    // Plain text is refused even when it reads like a URI, because the mime data holds no URL
    // list. The count stays at 2.
    EXPECT_FALSE(drag(text));
    EXPECT_EQ(uris.count(), 2);
}

} // namespace
} // namespace qt_tests
