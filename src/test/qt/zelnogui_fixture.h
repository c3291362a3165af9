#ifndef ZELNO_TEST_QT_ZELNOGUI_FIXTURE_H
#define ZELNO_TEST_QT_ZELNOGUI_FIXTURE_H

// The main window's suite: the window over a node interface whose node has not
// started (no chain, no connection manager), or, once the test starts one, over
// the real regtest node, optionally through a wrapper that chooses some answers.
// The window runs as with -disablewallet here (set when it is made, after any
// node start, which resets the options); its wallet half has a suite of its own.

#include <qt/clientmodel.h>
#include <qt/networkstyle.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/zelnogui.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <interfaces/node.h>
#include <node/context.h>
#include <util/args.h>
#include <util/settings.h>

#include <test/lib/scoped_arg.h>
#include <test/qt/forwarding_node.h>
#include <test/qt/node_fixture.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qt_tests {

/** The real node with the connection count, network state, header tip and block
 *  source chosen by the test (each only once set). */
class ChosenCountsNode : public ForwardingNode
{
public:
    using ForwardingNode::ForwardingNode;

    size_t getNodeCount(ConnectionDirection direction) override
    {
        if (const int n = connections; n >= 0) return static_cast<size_t>(n);
        return ForwardingNode::getNodeCount(direction);
    }
    bool getNetworkActive() override
    {
        if (const int a = network_active; a >= 0) return a != 0;
        return ForwardingNode::getNetworkActive();
    }
    bool getReindex() override { return reindex || ForwardingNode::getReindex(); }
    bool getImporting() override { return importing || ForwardingNode::getImporting(); }
    bool getHeaderTip(int& height, int64_t& block_time) override
    {
        if (header_height >= 0) {
            height = header_height;
            block_time = header_time;
            return true;
        }
        return ForwardingNode::getHeaderTip(height, block_time);
    }

    std::atomic<bool> reindex{false};
    std::atomic<bool> importing{false};
    std::atomic<int> connections{-1};
    std::atomic<int> network_active{-1};
    std::atomic<int> header_height{-1};
    std::atomic<int64_t> header_time{0};
};

class ZelnoGUI : public NodeTest
{
protected:
    void SetUp() override
    {
        NodeTest::SetUp();
        SelectParams(CBaseChainParams::REGTEST);
        m_idle_node = interfaces::MakeNode(&m_idle_context);
        m_platform_style.reset(PlatformStyle::instantiate("other"));
        m_network_style.reset(NetworkStyle::instantiate(CBaseChainParams::REGTEST));
    }
    void TearDown() override
    {
        // Window, then model, then node.
        m_window.reset();
        m_no_wallets.reset();
        m_client_model.reset();
        m_options_model.reset();
        m_wrapper.reset();
        NodeTest::TearDown();
        // The settings model soft-sets node options: gone with it.
        if (m_forced_before) {
            gArgs.LockSettings([&](util::Settings& settings) { settings.forced_settings = *m_forced_before; });
        }
    }

    /** The node interface the window is built over. */
    interfaces::Node& Node()
    {
        if (m_wrapper) return *m_wrapper;
        return m_node ? m_node->node() : *m_idle_node;
    }
    /** Puts the wrapper between the running node and the window; before Window(). */
    ChosenCountsNode& Wrap()
    {
        m_wrapper = std::make_unique<ChosenCountsNode>(m_node->node());
        return *m_wrapper;
    }
    ::ZelnoGUI& Window()
    {
        if (!m_window) {
            if (!m_no_wallets) m_no_wallets.emplace("-disablewallet", "1");
            m_window = std::make_unique<::ZelnoGUI>(Node(), m_platform_style.get(), m_network_style.get());
        }
        return *m_window;
    }
    /** The node's start-up tip as the application hands it over. */
    interfaces::BlockAndHeaderTipInfo TipInfo()
    {
        interfaces::BlockAndHeaderTipInfo tip{};
        tip.block_height = Node().getNumBlocks();
        tip.block_time = Node().getLastBlockTime();
        Node().getHeaderTip(tip.header_height, tip.header_time);
        tip.verification_progress = Node().getVerificationProgress();
        return tip;
    }
    /** A status model over Node(), attached to the window with the node's tip. */
    void Attach()
    {
        m_client_model = std::make_unique<::ClientModel>(Node(), nullptr);
        interfaces::BlockAndHeaderTipInfo tip = TipInfo();
        Window().setClientModel(m_client_model.get(), &tip);
    }
    /** Attach() with a settings model over the test's store (values written
     *  beforehand with QSettings count). */
    void AttachWithOptions()
    {
        gArgs.LockSettings([&](util::Settings& settings) { m_forced_before = settings.forced_settings; });
        m_options_model = std::make_unique<::OptionsModel>();
        m_options_model->setNode(Node());
        m_client_model = std::make_unique<::ClientModel>(Node(), m_options_model.get());
        interfaces::BlockAndHeaderTipInfo tip = TipInfo();
        Window().setClientModel(m_client_model.get(), &tip);
    }
    void ShowActive()
    {
        Window().show();
        Window().activateWindow();
        // On an X server activation is a round trip: wait as long as the other waits, not Qt's 5 s.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window(), PATIENCE_MS));
    }
    QAction* Action(const QString& text, const QKeySequence& shortcut = {})
    {
        for (QAction* a : Window().findChildren<QAction*>()) {
            if (a->text() == text && a->shortcut() == shortcut) return a;
        }
        return nullptr;
    }
    static QStringList Texts(const QList<QAction*>& actions)
    {
        QStringList texts;
        for (QAction* a : actions) texts << (a->isSeparator() ? "--" : a->text());
        return texts;
    }
    QMenu* Menu(const QString& title)
    {
        for (QAction* a : Window().menuBar()->actions()) {
            if (a->text() == title) return a->menu();
        }
        return nullptr;
    }

    node::NodeContext m_idle_context;
    std::unique_ptr<interfaces::Node> m_idle_node;
    std::unique_ptr<ChosenCountsNode> m_wrapper;
    std::unique_ptr<const PlatformStyle> m_platform_style;
    std::unique_ptr<const NetworkStyle> m_network_style;
    std::optional<std::map<std::string, util::SettingsValue>> m_forced_before;
    std::unique_ptr<::OptionsModel> m_options_model;
    std::unique_ptr<::ClientModel> m_client_model;
    std::optional<test::ScopedArg> m_no_wallets;
    std::unique_ptr<::ZelnoGUI> m_window;
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_ZELNOGUI_FIXTURE_H
