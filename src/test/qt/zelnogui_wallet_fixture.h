#ifndef ZELNO_TEST_QT_ZELNOGUI_WALLET_FIXTURE_H
#define ZELNO_TEST_QT_ZELNOGUI_WALLET_FIXTURE_H

// The main window with wallets, over the in-process regtest node with its real
// wallet client: the window attached to a node status model over a settings
// model, as the application attaches it after start-up, and optionally the
// wallet controller the application makes then. Wallet models given to the
// window directly come from WalletTest::MakeWalletModel; the test keeps them
// alive until the window has let go of them (TearDown removes the window first).

#include <test/qt/wallet_fixture.h>

#include <qt/networkstyle.h>
#include <qt/walletcontroller.h>
#include <qt/zelnogui.h>

#include <chainparamsbase.h>

#include <QAction>
#include <QString>

#include <memory>

namespace qt_tests {

class WalletWindowTest : public WalletTest
{
protected:
    void TearDown() override
    {
        // As the application: the window, then the controller with its models.
        m_window.reset();
        m_controller.reset();
        m_models.clear();
        WalletTest::TearDown();
    }

    /** The window, made on first use over the started node with the node
     *  status model attached; a fresh block first, so that the node is up to
     *  date and the sync overlay leaves the page tabs enabled. */
    ::ZelnoGUI& Window()
    {
        if (!m_window) {
            Settings();
            m_node->Generate(1);
            m_window = std::make_unique<::ZelnoGUI>(m_node->node(), platformStyle(), m_network_style.get());
            interfaces::BlockAndHeaderTipInfo tip{};
            tip.block_height = m_node->node().getNumBlocks();
            tip.block_time = m_node->node().getLastBlockTime();
            m_node->node().getHeaderTip(tip.header_height, tip.header_time);
            tip.verification_progress = m_node->node().getVerificationProgress();
            m_window->setClientModel(&clientModel(), &tip);
        }
        return *m_window;
    }
    /** The controller over the node status model, handed to the window. */
    WalletController& Controller()
    {
        if (!m_controller) {
            Window();
            m_controller = std::make_unique<WalletController>(clientModel(), platformStyle(), nullptr);
            m_window->setWalletController(m_controller.get());
        }
        return *m_controller;
    }
    /** A new wallet's model, kept by the fixture. */
    WalletModel* Model(const std::string& name, const SecureString& passphrase = {}, uint64_t flags = 0)
    {
        Settings();
        auto wallet = CreateWallet(name, passphrase, flags);
        if (!wallet) return nullptr;
        m_models.push_back(MakeWalletModel(std::move(wallet)));
        return m_models.back().get();
    }
    /** The window's action with that text (and shortcut, for the two "&Send" and "&Receive"). */
    QAction* Action(const QString& text, const QKeySequence& shortcut = {})
    {
        for (QAction* a : Window().findChildren<QAction*>()) {
            if (a->text() == text && a->shortcut() == shortcut) return a;
        }
        return nullptr;
    }
    /** The settings model, made before anything makes the node status model. */
    OptionsModel& Settings()
    {
        if (!m_settings) m_settings = &optionsModel();
        return *m_settings;
    }
    template <typename T>
    T* Child(const char* name)
    {
        return Window().findChild<T*>(name);
    }

    std::unique_ptr<const NetworkStyle> m_network_style{NetworkStyle::instantiate(CBaseChainParams::REGTEST)};
    OptionsModel* m_settings{nullptr};
    std::vector<std::unique_ptr<WalletModel>> m_models;
    std::unique_ptr<WalletController> m_controller;
    std::unique_ptr<::ZelnoGUI> m_window;
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_ZELNOGUI_WALLET_FIXTURE_H
