// The main window's node indicators and sync progress against a real regtest node.
#include <qt/clientmodel.h>
#include <qt/guiutil/windows.h>
#include <qt/modaloverlay.h>
#include <qt/rpcconsole.h>
#include <qt/zelnogui.h>

#include <shutdown.h>

#include <test/qt/zelnogui_fixture.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace qt_tests {
namespace {

// These tests start a regtest node, build the main window over it and compare its status bar,
// overlay, menus and dialogs with the expected text, icon or state. Some pass chosen values
// straight to setNumBlocks or setNumConnections, with Wrap() fixing what the node answers. Others
// mine a block or click, then wait until the window has followed. The window keeps the node
// interface it was built over, so wrapping comes before the first call that makes the window.
// Where a call blocks in a dialog or event loop, the code that ends it is queued beforehand.
constexpr auto DOWNLOAD = SynchronizationState::INIT_DOWNLOAD;

// The status bar's parts as the user sees them.
struct StatusBar {
    // These pointers belong to the window and are valid only while it lives. findChild gives null
    // when no child has the name, so a renamed widget shows up here as a null pointer.
    QLabel* connections;
    QLabel* blocks;
    QLabel* proxy;
    QLabel* label;
    QProgressBar* bar;
};

// The leading :: selects the window class, because inside qt_tests the plain name ZelnoGUI is the
// test fixture.
StatusBar Parts(::ZelnoGUI& window)
{
    // The values fill the struct by position. Four of the five fields are QLabel pointers, so a
    // changed order would still compile and mix up the labels.
    return {window.findChild<QLabel*>("connectionsIcon"), window.findChild<QLabel*>("blocksIcon"),
            window.findChild<QLabel*>("proxyIcon"), window.findChild<QLabel*>("progressLabel"),
            window.findChild<QProgressBar*>("progressBar")};
}

// The icon a status-bar label shows, as the platform style tints it at 16 x 16.
class ZelnoGUIIcons
{
public:
    // Only a reference is kept, so the style must outlive this object. The tests pass the
    // fixture's style, which outlives their local variables.
    explicit ZelnoGUIIcons(const PlatformStyle& style) : m_style(style) {}
    QImage operator()(const QString& path) const
    {
        // Converted to QImage because its == compares the pixels, which is how the tests tell one
        // icon from another.
        return m_style.SingleColorIcon(path).pixmap(16, 16).toImage();
    }

private:
    const PlatformStyle& m_style;
};

// Covers both states in one run: the genesis block's age puts the window behind, and a single
// mined block brings it up to date.
TEST_F(ZelnoGUI, FollowsTheNodeFromBehindToUpToDate)
{
    ZELNO_START_NODE();
    const ZelnoGUIIcons icon(*m_platform_style);
    Window().resize(900, 600);
    // Shown before the checks because isVisible() is true only when the parents are visible too.
    // Tests that leave the window hidden use isVisibleTo() instead.
    ShowActive();
    Attach();
    const StatusBar s = Parts(Window());
    ASSERT_TRUE(s.connections && s.blocks && s.label && s.bar);

    // A fresh chain: only the genesis block, generated long ago.
    EXPECT_TRUE(s.label->isVisible());
    EXPECT_EQ(s.label->text(), "Connecting to peers…");
    EXPECT_TRUE(s.bar->isVisible());
    EXPECT_TRUE(s.bar->format().endsWith(" behind")) << s.bar->format().toStdString();
    EXPECT_EQ(s.bar->maximum(), 1'000'000'000);
    // The bar counts in billionths, which still fits an int. Adding 0.5 before the cast rounds to
    // the nearest step instead of cutting off.
    EXPECT_EQ(s.bar->value(), static_cast<int>(Node().getVerificationProgress() * 1'000'000'000 + 0.5));
    EXPECT_TRUE(s.blocks->toolTip().startsWith("<nobr>Catching up…<br>Processed 0 block(s) of transaction history."))
        << s.blocks->toolTip().toStdString();
    EXPECT_TRUE(s.blocks->toolTip().endsWith("Transactions after this will not yet be visible.</nobr>"));
    EXPECT_EQ(s.bar->toolTip(), s.blocks->toolTip());
    EXPECT_EQ(::GUIUtil::GetImage(s.connections), icon(":/icons/connect_0"));
    EXPECT_EQ(s.connections->toolTip(),
              "<nobr>0 active connection(s) to Zelno network.<br>Click for more actions.</nobr>");
    // No proxy is set.
    EXPECT_FALSE(s.proxy->isVisible());

    // The overlay slides over the node window and the page actions are off meanwhile.
    ModalOverlay* overlay = Window().modalOverlay();
    EXPECT_TRUE(overlay->isLayerVisible());
    auto* pages = Window().findChild<QActionGroup*>();
    ASSERT_TRUE(pages);
    EXPECT_FALSE(pages->isEnabled());
    // isLayerVisible() has already changed while the overlay is still sliding, so the picture
    // waits until it rests at the top left corner.
    ASSERT_TRUE(WaitFor([&] { return overlay->pos() == QPoint(0, 0); }));
    SaveScreen(Window(), "main-syncing");

    // One block stamped now: up to date.
    m_node->Generate(1);
    // The window learns of the block some time after Generate() returns. The checks below read
    // their values at once and rely on this wait.
    ASSERT_TRUE(WaitFor([&] { return s.blocks->toolTip().contains("Up to date"); }));
    EXPECT_EQ(s.blocks->toolTip(), "<nobr>Up to date.<br>Processed 1 block(s) of transaction history.</nobr>");
    EXPECT_EQ(::GUIUtil::GetImage(s.blocks), icon(":/icons/synced"));
    EXPECT_FALSE(s.label->isVisible());
    EXPECT_FALSE(s.bar->isVisible());
    EXPECT_FALSE(overlay->isLayerVisible());
    EXPECT_TRUE(pages->isEnabled());
    // Without wallets the page actions stay off.
    EXPECT_FALSE(Action("&Overview", QKeySequence("Alt+1"))->isEnabled());
    // Hidden means parked one full height below the top, so this position marks the end of the
    // slide out.
    ASSERT_TRUE(WaitFor([&] { return overlay->pos() == QPoint(0, overlay->height()); }));
    SaveScreen(Window(), "main-synced");
}

// The window is never shown here, so the cases call setNumBlocks directly and ask isVisibleTo()
// whether a widget would appear with its window.
TEST_F(ZelnoGUI, BlockAgeThresholdAndHeaderSyncText)
{
    ZELNO_START_NODE();
    ChosenCountsNode& node = Wrap();
    Attach();
    const StatusBar s = Parts(Window());
    const qint64 now = QDateTime::currentSecsSinceEpoch();

    struct Case {
        // Seconds between the block's time and now: 5400 is 90 * 60. The age 0 case stands between
        // two late ones, so the progress parts must go away and come back.
        qint64 age;
        bool behind;
        // Compared only when behind is true, so the other cases leave it empty.
        const char* bar_format;
    };
    // 90 minutes is behind; a second less is not.
    for (const Case& c : {Case{5399, false, ""}, Case{5400, true, "90 minute(s) behind"}, Case{0, false, ""},
                          Case{86400 * 3, true, "3 day(s) behind"}}) {
        SCOPED_TRACE(c.age);
        Window().setNumBlocks(7, QDateTime::fromSecsSinceEpoch(now - c.age), 0.25, false, DOWNLOAD);
        EXPECT_EQ(s.bar->isVisibleTo(&Window()), c.behind);
        EXPECT_EQ(s.label->isVisibleTo(&Window()), c.behind);
        EXPECT_EQ(s.blocks->toolTip().contains("Up to date"), !c.behind);
        if (c.behind) {
            EXPECT_EQ(s.bar->format(), c.bar_format);
            EXPECT_EQ(s.bar->value(), 250'000'000);
        }
    }

    // From a peer: the header sync's progress, 25 headers estimated missing
    // behind a best header at 975.
    node.connections = 1;
    // A height of 0 or more switches the wrapper to its own header tip. Until then header_time is
    // ignored and the real node answers.
    node.header_height = 975;
    // 25 block intervals of age stand for 25 headers still to come: 975 / (975 + 25) = 97.5%, the
    // figure expected below.
    node.header_time = now - 25 * Params().GetConsensus().nTargetSpacing;
    ::ClientModel model(node, nullptr);
    // Detached first, so the window does not hold a pointer to the model destroyed on the next
    // line.
    Window().setClientModel(nullptr);
    m_client_model.reset();
    // Taken after the header values were chosen, so that the tip carries height 975 and the
    // matching time.
    interfaces::BlockAndHeaderTipInfo tip = TipInfo();
    Window().setClientModel(&model, &tip);
    EXPECT_EQ(s.label->text(), "Syncing Headers (97.5%)…");
    // A header update changes nothing but the label then.
    Window().setNumBlocks(975, QDateTime::fromSecsSinceEpoch(node.header_time), 0, true, DOWNLOAD);
    EXPECT_EQ(s.label->text(), "Syncing Headers (97.5%)…");
    // 24 missing: the label stays as the block source set it.
    node.header_time = now - 24 * Params().GetConsensus().nTargetSpacing + 60;
    ::ClientModel fresh(node, nullptr);
    // Both models are locals and die before TearDown destroys the window, so the window must let
    // go of this one before the test ends.
    Window().setClientModel(&fresh, &tip);
    EXPECT_EQ(s.label->text(), "Synchronizing with network…");
    // Detached at shutdown: the window no longer offers to show or hide itself.
    Window().setClientModel(nullptr);
    EXPECT_FALSE(Action("&Show / Hide")->isEnabled());
}

// Chooses the node's state for each row, then sends one tip and reads which label the window
// picked.
TEST_F(ZelnoGUI, ProgressLabelByBlockSource)
{
    ZELNO_START_NODE();
    ChosenCountsNode& node = Wrap();
    // Headers all in: the network case shows no header progress.
    node.header_height = 10;
    node.header_time = QDateTime::currentSecsSinceEpoch();
    Attach();
    const StatusBar s = Parts(Window());
    // A day is well past the 90 minute limit, so every row stays behind and the label remains in
    // use.
    const QDateTime old = QDateTime::currentDateTime().addDays(-1);
    struct Case {
        bool reindex, importing;
        int connections;
        bool header;
        const char* label; // null: left as it was
    };
    // The rows also show precedence: reindexing wins over importing, as with {true, true}, and
    // importing wins over the peer count. With neither, the number of peers decides, and a header
    // update leaves the label alone.
    const std::vector<Case> cases = {
        {false, false, 0, false, "Connecting to peers…"},
        {false, false, 0, true, nullptr},
        {false, false, 2, false, "Synchronizing with network…"},
        {false, false, 2, true, nullptr},
        {false, true, 0, false, "Processing blocks on disk…"},
        {false, true, 2, true, "Indexing blocks on disk…"},
        {true, true, 2, false, "Reindexing blocks on disk…"},
        {true, false, 0, true, "Reindexing blocks on disk…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reindex " << c.reindex << " importing " << c.importing << " peers "
                                        << c.connections << " header " << c.header);
        node.reindex = c.reindex;
        node.importing = c.importing;
        node.connections = c.connections;
        // A marker text the window does not use itself, so a row with a null label can prove that
        // nothing was written.
        s.label->setText("before");
        Window().statusBar()->showMessage("passing");
        Window().setNumBlocks(5, old, 0.5, c.header, DOWNLOAD);
        EXPECT_EQ(s.label->text(), c.label ? QString(c.label) : QString("before"));
        // The passing message goes in every case.
        EXPECT_EQ(Window().statusBar()->currentMessage(), "");
    }
}

TEST_F(ZelnoGUI, ConnectionsIconByCount)
{
    ZELNO_START_NODE();
    ChosenCountsNode& node = Wrap();
    // Zero is a chosen answer, since only negative values pass through to the real node. Set
    // before Attach() so the window starts from it.
    node.connections = 0;
    Attach();
    const ZelnoGUIIcons icon(*m_platform_style);
    const StatusBar s = Parts(Window());
    struct Case {
        int count;
        bool active;
        const char* icon;
    };
    // The counts sit on both sides of each step: 3 and 4, 6 and 7, 9 and 10. The last two rows
    // show that a disabled network wins over the count, even with 10 connections.
    const std::vector<Case> cases = {
        {0, true, ":/icons/connect_0"},  {1, true, ":/icons/connect_1"},          {3, true, ":/icons/connect_1"},
        {4, true, ":/icons/connect_2"},  {6, true, ":/icons/connect_2"},          {7, true, ":/icons/connect_3"},
        {9, true, ":/icons/connect_3"},  {10, true, ":/icons/connect_4"},         {125, true, ":/icons/connect_4"},
        {0, false, ":/icons/network_disabled"}, {10, false, ":/icons/network_disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.active ? " active" : " off"));
        node.connections = c.count;
        // The bool becomes 1 or 0. Both differ from the unset -1, so false means switched off and
        // not "ask the real node".
        node.network_active = c.active;
        // Changing the wrapper's fields notifies nobody, so the window has to be told by this
        // call.
        Window().setNumConnections(c.count);
        EXPECT_EQ(::GUIUtil::GetImage(s.connections), icon(c.icon));
        const QString tip = c.active ? QString("%1 active connection(s) to Zelno network.").arg(c.count)
                                     : QString("Network activity disabled.");
        EXPECT_EQ(s.connections->toolTip(), "<nobr>" + tip + "<br>Click for more actions.</nobr>");
    }
}

TEST_F(ZelnoGUI, SpinnerAdvancesOnlyWhenTheCountChanges)
{
    ZELNO_START_NODE();
    Attach();
    const ZelnoGUIIcons icon(*m_platform_style);
    const StatusBar s = Parts(Window());
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    std::vector<QImage> shown;
    // Each repeated count sends a second update without a new block. The five pictures should
    // therefore show frames 0, 0, 1, 1, 2.
    for (int count : {10, 10, 11, 11, 12}) {
        Window().setNumBlocks(count, old, 0.1, false, DOWNLOAD);
        shown.push_back(::GUIUtil::GetImage(s.blocks));
    }
    EXPECT_EQ(shown[0], icon(":/animation/spinner-000"));
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(shown[2], icon(":/animation/spinner-001"));
    EXPECT_EQ(shown[3], shown[2]);
    EXPECT_EQ(shown[4], icon(":/animation/spinner-002"));
    // Guards the comparisons above: if the two frames had equal pixels, they could not show that
    // the spinner moved.
    EXPECT_NE(shown[0], shown[2]);
    // Header updates never touch the blocks icon.
    Window().setNumBlocks(13, old, 0.1, true, DOWNLOAD);
    EXPECT_EQ(::GUIUtil::GetImage(s.blocks), shown[4]);
}

TEST_F(ZelnoGUI, NetworkMenuSwitchesTheNodeOff)
{
    ZELNO_START_NODE();
    ShowActive();
    Attach();
    const ZelnoGUIIcons icon(*m_platform_style);
    const StatusBar s = Parts(Window());
    ASSERT_TRUE(m_node->Rpc("getnetworkinfo")["networkactive"].get_bool());

    QTest::mouseClick(s.connections, Qt::LeftButton);
    QMenu* menu = nullptr;
    // The lambda refills menu on each try, so after the wait it points to the open popup. The
    // second round below replaces the old pointer the same way before using it.
    ASSERT_TRUE(WaitFor([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    EXPECT_EQ(Texts(menu->actions()), QStringList({"Show Peers tab", "Disable network activity"}));
    QAction* off = menu->actions().value(1);
    // actionGeometry() is in the menu's own coordinates, as mouseClick() expects, so the entry is
    // chosen by a real click and not by trigger().
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(off).center());

    // The node is checked before the icon, so a failure tells whether the switch did not reach the
    // node or the window did not follow it.
    ASSERT_TRUE(WaitFor([&] { return !m_node->Rpc("getnetworkinfo")["networkactive"].get_bool(); }));
    ASSERT_TRUE(WaitFor([&] { return ::GUIUtil::GetImage(s.connections) == icon(":/icons/network_disabled"); }));
    EXPECT_EQ(s.connections->toolTip(), "<nobr>Network activity disabled.<br>Click for more actions.</nobr>");

    // The menu now offers the way back, and the peers tab.
    QTest::mouseClick(s.connections, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    EXPECT_EQ(Texts(menu->actions()), QStringList({"Show Peers tab", "Enable network activity"}));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().value(0)).center());
    auto* tabs = Window().debugWindow()->findChild<QTabWidget*>("tabWidget");
    EXPECT_TRUE(WaitFor([&] { return tabs->currentIndex() == static_cast<int>(RPCConsole::TabTypes::Peers); }));
}

TEST_F(ZelnoGUI, StatusTipsDoNotCoverTheSyncProgress)
{
    ZELNO_START_NODE();
    ShowActive();
    Attach();
    const StatusBar s = Parts(Window());
    ASSERT_TRUE(s.bar->isVisible());
    // Opens the File menu, moves onto its first entry and returns the status bar's message. The
    // message is read before the menu is hidden, while the entry is still active.
    auto hover_exit = [&] {
        QMenu* file = Menu("&File");
        file->popup(Window().mapToGlobal(QPoint(0, 0)));
        EXPECT_TRUE(WaitFor([&] { return file->isVisible(); }));
        // The pointer moving onto the entry (the offscreen platform moves no pointer itself).
        const QPoint at = file->actionGeometry(file->actions().value(0)).center();
        // Two points one pixel apart, so that the second event is a movement and does not repeat
        // the first position.
        for (const QPoint& p : {at + QPoint(0, 1), at}) {
            QMouseEvent move(QEvent::MouseMove, p, file->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(file, &move);
        }
        EXPECT_TRUE(WaitFor([&] { return file->activeAction() == file->actions().value(0); }));
        // Lets pending events run before the message is read. Otherwise an empty result could just
        // mean that the tip had not arrived yet.
        QApplication::processEvents();
        const QString shown = Window().statusBar()->currentMessage();
        file->hide();
        return shown;
    };
    EXPECT_EQ(hover_exit(), "");
    EXPECT_TRUE(s.bar->isVisible());

    m_node->Generate(1);
    ASSERT_TRUE(WaitFor([&] { return !s.bar->isVisible(); }));
    // The same hover now gives a text, which also shows that the empty result above did not come
    // from a hover that failed to work.
    EXPECT_EQ(hover_exit(), "Quit application");
}

TEST_F(ZelnoGUI, ProxyIconShowsTheProxy)
{
    // Nothing listens there, and the node dials nobody.
    const std::string proxy = "127.0.0.1:" + std::to_string(FreePort());
    ZELNO_START_NODE({"-proxy=" + proxy});
    ShowActive();
    Attach();
    const StatusBar s = Parts(Window());
    EXPECT_TRUE(s.proxy->isVisible());
    EXPECT_EQ(::GUIUtil::GetImage(s.proxy), ZelnoGUIIcons(*m_platform_style)(":/icons/proxy"));
    EXPECT_EQ(s.proxy->toolTip(), QString("Proxy is <b>enabled</b>: %1").arg(QString::fromStdString(proxy)));
}

TEST_F(ZelnoGUI, OverlayHiddenByTheUserComesBackFromTheBlocksIcon)
{
    ZELNO_START_NODE();
    ShowActive();
    Attach();
    const StatusBar s = Parts(Window());
    ModalOverlay* overlay = Window().modalOverlay();
    ASSERT_TRUE(overlay->isLayerVisible());

    // Esc clicks the overlay's Hide button (with a short animation).
    QTest::keyClick(&Window(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !overlay->isLayerVisible(); }));
    // Still behind: the next tip does not bring it back.
    Window().setNumBlocks(0, QDateTime::currentDateTime().addDays(-3), 0.5, false, DOWNLOAD);
    EXPECT_FALSE(overlay->isLayerVisible());

    // Both indicators toggle the overlay: the click on the icon opens it and the click on the bar
    // closes it again.
    QTest::mouseClick(s.blocks, Qt::LeftButton);
    EXPECT_TRUE(overlay->isLayerVisible());
    QTest::mouseClick(s.bar, Qt::LeftButton);
    EXPECT_FALSE(overlay->isLayerVisible());

    // Once up to date the indicators no longer open it.
    m_node->Generate(1);
    ASSERT_TRUE(WaitFor([&] { return !s.bar->isVisible(); }));
    QTest::mouseClick(s.blocks, Qt::LeftButton);
    EXPECT_FALSE(overlay->isLayerVisible());
}

TEST_F(ZelnoGUI, AboutBoxNeedsTheNodeModel)
{
    ZELNO_START_NODE();
    ShowActive();
    QAction* about = Action("&About Zelno Core");
    ASSERT_TRUE(about);
    about->trigger();
    // Gives a dialog the chance to appear, so the null check means that none was opened.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    Attach();
    QString title;
    // Set up before trigger(), which returns only once the dialog has closed. The handler notes
    // the title and then sends Esc, without which the call would not come back.
    OnModal([&title](QWidget* modal) {
        title = modal->windowTitle();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    about->trigger();
    EXPECT_EQ(title, "About Zelno Core");
}

TEST_F(ZelnoGUI, OptionsDialogFromTheActionAndTheProxyIcon)
{
    const std::string proxy = "127.0.0.1:" + std::to_string(FreePort());
    ZELNO_START_NODE({"-proxy=" + proxy});
    ShowActive();
    QAction* options = Action("&Options…");
    ASSERT_TRUE(options);
    // No settings model yet: nothing opens.
    options->trigger();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    AttachWithOptions();
    // The page the modal dialog that open() brings up starts on.
    auto open_tab = [&](const std::function<void()>& open) {
        // Stays empty if the dialog has no tab widget, and then the comparison with the expected
        // page name fails.
        QString tab;
        OnModal([&tab](QWidget* modal) {
            EXPECT_TRUE(modal->inherits("OptionsDialog"));
            if (auto* tabs = modal->findChild<QTabWidget*>("tabWidget")) tab = tabs->currentWidget()->objectName();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        open();
        return tab;
    };
    EXPECT_EQ(open_tab([&] { options->trigger(); }), "tabMain");
    const StatusBar s = Parts(Window());
    ASSERT_TRUE(s.proxy->isVisible());
    // The entry point decides the page: the same dialog opened on tabMain from the action.
    EXPECT_EQ(open_tab([&] { QTest::mouseClick(s.proxy, Qt::LeftButton); }), "tabNetwork");
}

TEST_F(ZelnoGUI, CloseQuitsOrMinimisesAsTheSettingsSay)
{
    ZELNO_START_NODE();
    // Written before AttachWithOptions(), because the settings model made there takes its values
    // from this store.
    QSettings().setValue("fMinimizeOnClose", true);
    ShowActive();
    AttachWithOptions();

    // Minimise on close: the window goes down and the program keeps running.
    QTimer::singleShot(0, [&] { EXPECT_FALSE(Window().close()); });
    // 7 is a marker: had closing the window ended the program, exec() would have returned 0
    // instead.
    QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 7);
    EXPECT_TRUE(Window().isMinimized());

    // Without it closing ends the program.
    m_options_model->setData(m_options_model->index(::OptionsModel::MinimizeOnClose), false);
    Window().showNormal();
    QTimer::singleShot(0, [&] { EXPECT_TRUE(Window().close()); });
    // If closing does not end the loop, this does so with 1, and the check fails instead of
    // hanging.
    QTimer::singleShot(PATIENCE_MS, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(Window().isVisible());
}

TEST_F(ZelnoGUI, DetectShutdownEndsTheLoopOnceTheNodeIsAskedToStop)
{
    ZELNO_START_NODE();
    ShowActive();
    Attach();
    // Not asked: the check does nothing.
    Window().detectShutdown();
    EXPECT_TRUE(Window().debugWindow()->isVisible());

    bool quit_by_window = false;
    // Runs from inside the loop, because a request to quit made before exec() has started has no
    // effect. The node must be asked to stop first, since detectShutdown() acts only on that.
    QTimer::singleShot(0, [&] {
        Node().startShutdown();
        Window().detectShutdown();
        quit_by_window = true;
    });
    // A stuck loop ends after the patience (and fails the test below).
    QTimer::singleShot(PATIENCE_MS, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(quit_by_window);
    EXPECT_FALSE(Window().debugWindow()->isVisible());
    // The stop request is global to the process, so it is withdrawn for the tests that follow. The
    // checks after exec() are EXPECTs, so this line is reached even when one fails.
    AbortShutdown();
}

} // namespace
} // namespace qt_tests
