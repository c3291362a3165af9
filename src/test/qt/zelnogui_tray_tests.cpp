// The main window's tray icon, on a desktop that has a tray: run on a private X
// server with an XEmbed tray host (x11_tray.sh); elsewhere (offscreen) skipped.
#include <qt/guiutil/windows.h>
#include <qt/notificator.h>
#include <qt/zelnogui.h>

#include <test/qt/zelnogui_fixture.h>

#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTest>

namespace qt_tests {

class ZelnoGUITray : public ZelnoGUI
{
protected:
    void SetUp() override
    {
        ZelnoGUI::SetUp();
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "no desktop on " << QGuiApplication::platformName().toStdString();
        // The tray host may still be starting.
        if (!WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10'000)) GTEST_SKIP() << "no tray";
    }
};

namespace {

TEST_F(ZelnoGUITray, ClickTogglesTheWindowAndTheMenuComesWithTheNodeModel)
{
    ZELNO_START_NODE();
    auto* tray = Window().findChild<QSystemTrayIcon*>();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->toolTip(), "Zelno Core client [regtest]");
    EXPECT_EQ(Window().notificator()->mode(), Notificator::QSystemTray);
    // No menu while the node is starting.
    EXPECT_EQ(tray->contextMenu(), nullptr);

    ShowActive();
    Attach();
    ASSERT_TRUE(tray->contextMenu());
    EXPECT_EQ(Texts(tray->contextMenu()->actions()),
              QStringList({"&Show / Hide", "--", "&Options…", "Node window", "--", "E&xit"}));

    // A single click hides the visible window and brings it back.
    ASSERT_TRUE(WaitFor([&] { return !::GUIUtil::isObscured(&Window()); }));
    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(Window().isHidden());
    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(Window().isVisible());
    // Other activations are the tray's own.
    Q_EMIT tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(Window().isVisible());

    // A minimised window comes back on a click.
    Window().showMinimized();
    ASSERT_TRUE(WaitFor([&] { return Window().isMinimized(); }));
    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(WaitFor([&] { return !Window().isMinimized() && Window().isVisible(); }));

    // Detached at shutdown: the menu is emptied.
    Window().setClientModel(nullptr);
    EXPECT_TRUE(tray->contextMenu()->actions().isEmpty());
}

TEST_F(ZelnoGUITray, MinimiseToTrayHidesAndTheTrayBringsItBack)
{
    ZELNO_START_NODE();
    QSettings().setValue("fMinimizeToTray", true);
    ShowActive();
    auto* tray = Window().findChild<QSystemTrayIcon*>();
    ASSERT_TRUE(tray);
    // Invisible until the settings say otherwise.
    EXPECT_FALSE(tray->isVisible());
    AttachWithOptions();
    EXPECT_TRUE(tray->isVisible());

    Window().showMinimized();
    ASSERT_TRUE(WaitFor([&] { return Window().isHidden(); }));
    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(WaitFor([&] { return Window().isVisible() && !Window().isMinimized(); }));

    // Turning the tray icon off in the settings hides it at once.
    m_options_model->setData(m_options_model->index(::OptionsModel::ShowTrayIcon), false);
    EXPECT_FALSE(tray->isVisible());
}

} // namespace
} // namespace qt_tests
