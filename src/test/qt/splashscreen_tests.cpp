// The splash screen: its picture (size, the baselines of title and version, the
// network's name top right), init messages and progress from node threads, the
// progress of wallets loading, and the user's shutdown requests by Q and by
// closing.

#include <test/lib/scoped_arg.h>
#include <test/qt/forwarding_node.h>
#include <test/qt/qt_fixture.h>
#include <test/qt/wallet_fixture.h>

#include <node/context.h>
#include <node/ui_interface.h>
#include <qt/networkstyle.h>
#include <qt/splashscreen.h>

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>

namespace qt_tests {
namespace {

/** Counts shutdown requests instead of raising the process's flag. */
class ShutdownCountingNode : public ForwardingNode
{
public:
    using ForwardingNode::ForwardingNode;
    void startShutdown() override { ++shutdown_requests; }
    int shutdown_requests{0};
};

class SplashScreen : public QtTest
{
protected:
    void SetUp() override
    {
        QtTest::SetUp();
        m_inner = interfaces::MakeNode(&m_context);
        m_node = std::make_unique<ShutdownCountingNode>(*m_inner);
    }

    /** A widget's own picture at one device pixel per logical pixel. */
    static QImage Picture(const ::SplashScreen& splash)
    {
        QImage image = splash.pixmap().toImage();
        return image.scaled(480, 320);
    }

    /** The lowest row in [y0, y1) with a text pixel (grey, darker than the
     *  background; the icon is coloured) from x0 on. */
    static int LowestTextRow(const QImage& image, int y0, int y1, int x0 = 275)
    {
        int lowest = -1;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                const bool grey = std::abs(qRed(p) - qGreen(p)) < 16 && std::abs(qGreen(p) - qBlue(p)) < 16;
                if (grey && qRed(p) < 200) lowest = y;
            }
        }
        return lowest;
    }

    node::NodeContext m_context;
    std::unique_ptr<interfaces::Node> m_inner;
    std::unique_ptr<ShutdownCountingNode> m_node;
};

TEST_F(SplashScreen, IsASplashWindowWithoutAFrame)
{
    const std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    ::SplashScreen splash(style.get());
    EXPECT_EQ(splash.windowType(), Qt::SplashScreen);
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(splash.windowFlags().testFlag(Qt::WindowTitleHint));
}

TEST_F(SplashScreen, DrawsNameVersionAndTheNetworkTopRight)
{
    const std::unique_ptr<const NetworkStyle> regtest(NetworkStyle::instantiate("regtest"));
    const std::unique_ptr<const NetworkStyle> main_style(NetworkStyle::instantiate("main"));
    ::SplashScreen splash(regtest.get());
    ::SplashScreen main_splash(main_style.get());
    EXPECT_EQ(splash.size(), QSize(480, 320));
    EXPECT_EQ(splash.windowTitle(), "Zelno Core [regtest]");
    EXPECT_EQ(main_splash.windowTitle(), "Zelno Core ");

    const QImage image = Picture(splash);
    // Baselines: the lowest pixels of the title (no descenders) sit on row 50,
    // those of the version line on row 67 (give or take the antialiased edge).
    EXPECT_NEAR(LowestTextRow(image, 20, 52), 49, 1);
    EXPECT_NEAR(LowestTextRow(image, 52, 80), 66, 1);
    // "[regtest]" top right, above the title; nothing there on main.
    EXPECT_GE(LowestTextRow(image, 0, 18, 400), 10);
    EXPECT_EQ(LowestTextRow(Picture(main_splash), 0, 18, 400), -1);

    splash.showMessage("Loading block index…", Qt::AlignBottom | Qt::AlignHCenter, QColor(55, 55, 55));
    SaveScreen(splash, "splash_regtest");
    SaveScreen(main_splash, "splash_main");
}

TEST_F(SplashScreen, KeepsItsTextsClearOfTheLogo)
{
    for (const char* network : {"main", "regtest"}) {
        SCOPED_TRACE(network);
        const std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate(network));
        const ::SplashScreen splash(style.get());
        const QImage image = Picture(splash);
        // Over the rows of the name, version and copyright: the logo's rightmost
        // coloured pixel and the texts' leftmost grey one.
        int logo_right = -1;
        int text_left = image.width();
        for (int y = 20; y < 120; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                const bool coloured = std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 40;
                const bool grey = std::abs(qRed(p) - qGreen(p)) < 16 && std::abs(qGreen(p) - qBlue(p)) < 16 && qRed(p) < 200;
                if (coloured) logo_right = std::max(logo_right, x);
                if (grey) text_left = std::min(text_left, x);
            }
        }
        ASSERT_GE(logo_right, 0);
        EXPECT_GT(text_left, logo_right + 4) << "text from x " << text_left << ", logo to x " << logo_right;
        // And every text inside the splash: nothing grey in the last columns.
        for (int y = 20; y < 120; ++y) {
            const QRgb p = image.pixel(image.width() - 2, y);
            EXPECT_FALSE(std::abs(qRed(p) - qGreen(p)) < 16 && qRed(p) < 200) << "row " << y;
        }
    }
}

TEST_F(SplashScreen, InitMessagesAndProgressArriveQueuedFromNodeThreads)
{
    const std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    ::SplashScreen splash(style.get());
    splash.setNode(*m_node);

    std::thread([] { uiInterface.InitMessage("Loading wallet…"); }).join();
    EXPECT_TRUE(splash.message().isEmpty()) << "shown before the GUI thread took it";
    QApplication::processEvents();
    EXPECT_EQ(splash.message(), "Loading wallet…");

    std::thread([] { uiInterface.ShowProgress("Verifying blocks…", 45, true); }).join();
    QApplication::processEvents();
    EXPECT_EQ(splash.message(), "Verifying blocks…\n(press q to shutdown and continue later)\n45%");
    std::thread([] { uiInterface.ShowProgress("Rescanning…", 7, false); }).join();
    QApplication::processEvents();
    EXPECT_EQ(splash.message(), "Rescanning…\npress q to shutdown\n7%");
}

TEST_F(SplashScreen, QBeforeTheNodeIsKnownRequestsShutdownOnceItIs)
{
    const std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    ::SplashScreen splash(style.get());
    splash.show();
    QTest::keyClick(&splash, Qt::Key_Q);
    EXPECT_EQ(m_node->shutdown_requests, 0);
    splash.setNode(*m_node);
    EXPECT_EQ(m_node->shutdown_requests, 1);
    QTest::keyClick(&splash, Qt::Key_A);
    EXPECT_EQ(m_node->shutdown_requests, 1);
    QTest::keyClick(&splash, Qt::Key_Q);
    EXPECT_EQ(m_node->shutdown_requests, 2);
}

TEST_F(SplashScreen, ClosingRequestsShutdownAndTheWindowStays)
{
    const std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    auto* splash = new ::SplashScreen(style.get());
    splash->setNode(*m_node);
    splash->show();
    EXPECT_FALSE(splash->close());
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(m_node->shutdown_requests, 1);
    // The close shortcut ends in the same place.
    QApplication::setActiveWindow(splash);
    QTest::keyClick(splash, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(m_node->shutdown_requests, 2);

    QPointer<::SplashScreen> watched(splash);
    splash->finish();
    EXPECT_FALSE(splash->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

TEST_F(SplashScreen, WithoutWalletsFollowsNoWalletLoading)
{
    // The node has no wallet client under -disablewallet: it must not be asked for one.
    const test::ScopedArg no_wallets("-disablewallet", "1");
    const std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    ::SplashScreen splash(style.get());
    splash.setNode(*m_node);
    splash.handleLoadWallet();
    EXPECT_TRUE(splash.message().isEmpty());
}

class SplashScreenWallets : public WalletTest
{
};

TEST_F(SplashScreenWallets, ShowsTheRescanOfAWalletLoadedWhileItIsUp)
{
    ZELNO_START_NODE();
    ASSERT_TRUE(CreateWallet("before"));
    m_node->Generate(3);
    const std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    ::SplashScreen splash(style.get());
    splash.setNode(m_node->node());
    splash.handleLoadWallet();
    // A wallet loaded before the subscription is not followed.
    WalletRpc("before", "rescanblockchain");
    QApplication::processEvents();
    EXPECT_TRUE(splash.message().isEmpty()) << splash.message().toStdString();

    m_node->Rpc("createwallet", {"\"late\""});
    WalletRpc("late", "rescanblockchain");
    // A wallet's rescan cannot be resumed later.
    EXPECT_TRUE(WaitFor([&] {
        return splash.message().endsWith(QString::fromUtf8("Rescanning\u2026\npress q to shutdown\n100%"));
    })) << splash.message().toStdString();
}

} // namespace
} // namespace qt_tests
