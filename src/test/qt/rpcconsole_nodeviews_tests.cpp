/*
 * Drives a real node window over a running regtest node and compares what its tabs show with what
 * the node answers over RPC. ConsoleTest opens the window, and the fixture here adds ways to read
 * labels, find peer rows, click through the window and choose from context menus. The figures
 * arrive by polls and signals, so most checks wait for a condition instead of reading once.
 * Clicking needs the window shown first, which Show does after Open. Later tests destroy and
 * rebuild the window over the same model, to check saved settings and that a deleted window gets
 * no more signals.
 */
#include <qt/guiutil.h>
#include <qt/peertablemodel.h>
#include <qt/rpcconsole.h>
#include <qt/trafficgraphwidget.h>

#include <test/lib/scoped_arg.h>
#include <test/qt/rpcconsole_helpers.h>

#include <util/args.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QDateTime>
#include <QHeaderView>
#include <QHostAddress>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>
#include <QTcpSocket>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qt_tests {

// Looks each widget up by name in the current m_console on every call, so the helpers keep working
// after a test has replaced the window. They need a window to exist.
class NodeViews : public ConsoleTest
{
protected:
    QString Text(const char* label) const { return Find<QLabel>(label)->text(); }
    QTableView* Peers() const { return Find<QTableView>("peerWidget"); }
    QTableView* Bans() const { return Find<QTableView>("banlistWidget"); }

    /** The peer row whose address column reads address, -1 when there is none. */
    int RowOf(const std::string& address) const
    {
        // Goes through the view's own model, so the result is a row as the view shows it and can
        // be passed to Click. It holds only until the table next changes; the tests call this
        // again instead of keeping a number for long.
        QAbstractItemModel* model = Peers()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto* stats = model->index(row, 0).data(PeerTableModel::StatsRole).value<CNodeCombinedStats*>();
            if (stats && stats->node_stats.addr_name == address) return row;
        }
        return -1;
    }

    /** Clicks a cell of a table as a user would, through the window. */
    void Click(QTableView* view, int row, int column, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // visualRect gives viewport coordinates, which is what ClickAt expects.
        const QPoint at = view->visualRect(view->model()->index(row, column)).center();
        ClickAt(view, at, button, modifiers);
    }
    // Takes a point in the viewport's coordinates, so it can also hit space that belongs to no
    // cell.
    void ClickAt(QTableView* view, const QPoint& at, Qt::MouseButton button,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* viewport = view->viewport();
        // The click goes to the native window, and Qt finds the widget under the point and derives
        // the context menu event from a right click. Sent straight to the widget, a test click
        // would bring no such event. windowHandle() is there only once the window has been shown,
        // so Show has to come first.
        QTest::mouseClick(m_console->windowHandle(), button, modifiers,
                          viewport->mapTo(m_console.get(), at));
        // Lets selection changes and the like take effect before the caller checks them.
        QCoreApplication::processEvents();
    }

    /** Right-clicks the cell and triggers the menu action whose text is action. */
    void Choose(QTableView* view, int row, const QString& action)
    {
        bool found = false;
        // Set up before the click, because a menu may run an event loop of its own and the click
        // would then not return until it closes. The timer behind OnModal still fires inside that
        // loop.
        OnModal([&](QWidget* popup) {
            auto* menu = qobject_cast<QMenu*>(popup);
            ASSERT_NE(menu, nullptr);
            for (QAction* a : menu->actions()) {
                if (a->text() == action) {
                    // Recorded before the trigger, and the menu is closed first so that the action
                    // runs without a popup in the way. The return matters too, as the menu's
                    // action list is not to be walked on after the trigger.
                    found = true;
                    menu->close();
                    a->trigger();
                    return;
                }
            }
            // No action had this text. Closing the menu lets the test go on, found stays false,
            // and the wait below fails with the action's name.
            menu->close();
        });
        Click(view, row, 0, Qt::RightButton);
        EXPECT_TRUE(WaitFor([&] { return found; })) << action.toStdString();
    }

    // A failed ASSERT here returns from this helper only, and the calling test goes on. The active
    // window is needed for the keyboard focus that some tests check.
    void Show(RPCConsole::TabTypes tab)
    {
        m_console->setTabFocus(tab);
        m_console->resize(1000, 640);
        m_console->show();
        m_console->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_console.get()));
    }
};

TEST_F(NodeViews, InformationAndFiguresFollowTheNode)
{
    if (!Open()) return;
    Show(RPCConsole::TabTypes::Information);
    // Asked of the node directly and not through the window, so the two answers are independent.
    const UniValue network = m_node->Rpc("getnetworkinfo");
    EXPECT_EQ(Text("clientUserAgent").toStdString(), network["subversion"].get_str());
    EXPECT_NE(Text("clientVersion"), "N/A");
    EXPECT_EQ(Text("dataDir"), QString::fromStdString(m_node->netDir().string()));
    EXPECT_EQ(Text("blocksDir"), QString::fromStdString((m_node->netDir() / "blocks").string()));
    EXPECT_EQ(Text("networkName"), "regtest");
    EXPECT_NE(Text("startupTime"), "N/A");
    EXPECT_EQ(Text("numberOfConnections"), "0 (In: 0 / Out: 0)");
    EXPECT_EQ(Text("numberOfBlocks"), "0");
    EXPECT_TRUE(Find<QLabel>("label_alerts")->isHidden());

    // Generate returns the block hashes in order, so back() is the new tip, whose time the label
    // must show.
    const std::vector<std::string> hashes = m_node->Generate(3);
    ASSERT_TRUE(WaitFor([&] { return Text("numberOfBlocks") == "3"; }));
    const int64_t time = m_node->Rpc("getblock", {"\"" + hashes.back() + "\""})["time"].get_int64();
    // Read without a wait of its own, so it relies on the block time being set together with the
    // block count awaited above.
    EXPECT_EQ(Text("lastBlockTime"), QDateTime::fromTime_t(uint(time)).toString());

    // The poll fills the memory pool and traffic figures.
    ASSERT_TRUE(WaitFor([&] { return Text("mempoolNumberTxs") == "0"; }));
    EXPECT_TRUE(Text("mempoolSize").endsWith(" kB"));
    EXPECT_FALSE(Find<QLabel>("lblBytesIn")->text().isEmpty());
    EXPECT_FALSE(Find<QLabel>("lblBytesOut")->text().isEmpty());

    // The connection count stays the same and only the note behind it comes and goes, so the whole
    // text is compared both times.
    m_node->Rpc("setnetworkactive", {"false"});
    EXPECT_TRUE(WaitFor([&] { return Text("numberOfConnections") == "0 (In: 0 / Out: 0) (Network activity disabled)"; }));
    SaveScreen(*m_console, "node-info");
    m_node->Rpc("setnetworkactive", {"true"});
    EXPECT_TRUE(WaitFor([&] { return Text("numberOfConnections") == "0 (In: 0 / Out: 0)"; }));
}

TEST_F(NodeViews, MempoolUsageText)
{
    if (!Open()) return;
    struct Case {
        long txs;
        size_t bytes;
        const char* text;
    };
    // Units are decimal, and the unit is chosen from the byte count before rounding: 999,999 bytes
    // is still below a million and rounds to "1000.00 kB", while one byte more gives "1.00 MB".
    // 1,234,567 bytes is 1.234567 MB, shown as "1.23 MB".
    for (const Case& c : {Case{0, 0, "0.00 kB"}, Case{12, 999'999, "1000.00 kB"}, Case{13, 1'000'000, "1.00 MB"},
                          Case{14, 1'234'567, "1.23 MB"}, Case{15, 1'500, "1.50 kB"}}) {
        // Called directly, and the labels are read before the event loop runs again, so an update
        // queued by the model's poll cannot come between.
        m_console->setMempoolSize(c.txs, c.bytes);
        EXPECT_EQ(Text("mempoolNumberTxs"), QString::number(c.txs));
        EXPECT_EQ(Text("mempoolSize"), c.text) << c.bytes;
    }
}

TEST_F(NodeViews, TabsAndTrafficRange)
{
    if (!Open()) return;
    Show(RPCConsole::TabTypes::Information);
    using T = RPCConsole::TabTypes;
    // The titles keep their mnemonic ampersand. The shortcut letter is not always the mnemonic's:
    // the console has Alt+C in its title but Ctrl+T here.
    const std::vector<std::tuple<T, QString, QString>> tabs = {
        {T::Information, "&Information", "Ctrl+I"},
        {T::Console, "&Console", "Ctrl+T"},
        {T::NetworkTraffic, "&Network Traffic", "Ctrl+N"},
        {T::Peers, "&Peers", "Ctrl+P"},
    };
    auto* tab_widget = Find<QTabWidget>("tabWidget");
    for (const auto& [tab, title, shortcut] : tabs) {
        EXPECT_EQ(m_console->tabTitle(tab), title);
        EXPECT_EQ(m_console->tabShortcut(tab), QKeySequence(shortcut));
        m_console->setTabFocus(tab);
        // The enum's values double as tab indexes, so the two orders have to stay the same.
        EXPECT_EQ(tab_widget->currentIndex(), int(tab));
    }
    // The loop ended on the peers tab, so this is a real change of tab. The input line can take
    // the focus only in an active window, hence the Show at the start.
    m_console->setTabFocus(T::Console);
    EXPECT_TRUE(WaitFor([&] { return Input()->hasFocus(); }));

    // The slider's starting value of 6 at five minutes a step.
    EXPECT_EQ(Text("lblGraphRange"), "30 m");
    auto* slider = Find<QSlider>("sldGraphRange");
    // Five minutes a step: 13 gives 65 minutes, shown as "1 h 5 m", and 288 gives 1440 minutes,
    // shown as "1 d". The label and the graph's own range have to agree for each value.
    for (const auto& [value, text] : std::vector<std::pair<int, QString>>{{1, "5 m"}, {13, "1 h 5 m"}, {288, "1 d"}}) {
        slider->setValue(value);
        EXPECT_EQ(Text("lblGraphRange"), text);
        EXPECT_EQ(Find<TrafficGraphWidget>("trafficGraph")->getGraphRangeMins(), value * 5);
    }
}

TEST_F(NodeViews, PeersDetailsBanAndUnban)
{
    if (!Open()) return;
    Show(RPCConsole::TabTypes::Peers);
    EXPECT_TRUE(Find<QWidget>("peersTabRightPanel")->isHidden());
    EXPECT_TRUE(Bans()->isHidden()) << "no bans, no ban table";
    EXPECT_TRUE(Find<QLabel>("banHeading")->isHidden());

    // One peer dials us; we dial the other, which listens on a loopback address of its own.
    ZelnodPeer inbound(m_node->port());
    // The port is fixed beforehand because the peer's arguments, the probe and addnode all need
    // the same one.
    const uint16_t other_port = FreePort();
    ZelnodPeer outbound(FreePort(), {"-listen=1", "-bind=127.0.0.2:" + std::to_string(other_port),
                                     "-port=" + std::to_string(other_port)});
    const std::string other = "127.0.0.2:" + std::to_string(other_port);
    // One attempt, once the peer listens: repeated attempts could race into two connections.
    QTcpSocket probe;
    ASSERT_TRUE(WaitFor([&] {
        // Drops what is left of the previous attempt, so that each round starts from an
        // unconnected socket.
        probe.abort();
        probe.connectToHost(QHostAddress("127.0.0.2"), other_port);
        return probe.waitForConnected(200);
    }));
    // The probe was only to learn that the port answers; it is closed before the node dials.
    probe.abort();
    // Arguments are given as JSON text, so strings carry their own quotes.
    m_node->Rpc("addnode", {"\"" + other + "\"", "\"onetry\""});
    // Until the table's last refresh holds both handshakes: the fields the panel
    // shows come with a peer's version message.
    const auto handshaken = [&] {
        QAbstractItemModel* model = Peers()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto* stats = model->index(row, 0).data(PeerTableModel::StatsRole).value<CNodeCombinedStats*>();
            // Version 0 means that the peer's version message has not arrived yet. For an empty
            // table the loop finds nothing to object to and the result is true, so the row count
            // is checked before this is called.
            if (!stats || stats->node_stats.version == 0) return false;
        }
        return true;
    };
    // Both the node and the table must have two peers, since the table lags behind the node until
    // its next refresh.
    ASSERT_TRUE(WaitFor([&] {
        return m_node->Rpc("getpeerinfo").size() == 2 && RowOf(other) >= 0 && Peers()->model()->rowCount() == 2 &&
               handshaken();
    })) << m_node->Rpc("getpeerinfo").write();

    // The panel shows the selected peer as getpeerinfo does.
    const int inbound_row = RowOf(other) == 0 ? 1 : 0;
    // With exactly two rows, the inbound peer is in the one that is not the outbound peer's.
    Click(Peers(), inbound_row, 1, Qt::LeftButton);
    ASSERT_FALSE(Find<QWidget>("peersTabRightPanel")->isHidden());
    const int64_t id = Peers()->model()->index(inbound_row, 0).data().toLongLong();
    UniValue info;
    const UniValue peers = m_node->Rpc("getpeerinfo");
    for (size_t i = 0; i < peers.size(); ++i) {
        // getpeerinfo need not list the peers in the table's order, so they are matched by id.
        if (peers[i]["id"].get_int64() == id) info = peers[i];
    }
    // Stops here if the peer is no longer listed: info would still be null and the lookups below
    // would have nothing to read.
    ASSERT_TRUE(info.isObject());
    EXPECT_TRUE(Text("peerHeading").startsWith(QString::fromStdString(info["addr"].get_str()) +
                                               QString(" (peer: %1)").arg(id)));
    // "addrlocal" may be absent, and find_value then gives a null value instead of throwing. The
    // reference may point into info, so info has to stay unchanged while it is used.
    const UniValue& local = find_value(info, "addrlocal");
    // Works both ways: with a local address the heading must hold "<br />via " and that address,
    // and without one it must not hold "<br />via " at all.
    EXPECT_EQ(Text("peerHeading").contains("<br />" + QString("via %1").arg(QString::fromStdString(local.isStr() ? local.get_str() : ""))),
              local.isStr());
    EXPECT_EQ(Text("peerVersion"), QString::number(info["version"].get_int()));
    EXPECT_EQ(Text("peerSubversion").toStdString(), info["subver"].get_str());
    EXPECT_EQ(Text("peerConnectionType"), "Inbound");
    EXPECT_EQ(info["connection_type"].get_str(), "inbound");
    // Loopback peers are not publicly routable.
    EXPECT_EQ(Text("peerNetwork"), "Unroutable");
    EXPECT_EQ(info["network"].get_str(), "not_publicly_routable");
    // The RPC gives the services as hexadecimal text, hence base 16. The window's own formatter
    // supplies the names, so this checks the bits shown and not the wording.
    EXPECT_EQ(Text("peerServices"),
              ::GUIUtil::formatServicesStr(std::stoull(info["services"].get_str(), nullptr, 16)));
    EXPECT_EQ(Text("peerRelayTxes"), info["relaytxes"].get_bool() ? "Yes" : "No");
    const bool to = info["zlp152_hb_to"].get_bool(), from = info["zlp152_hb_from"].get_bool();
    // From the node's side: "To" when only the zlp152_hb_to flag is set, "From" when only
    // zlp152_hb_from is, "To/From" for both.
    EXPECT_EQ(Text("peerHighBandwidth"), to && from ? "To/From" : to ? "To" : from ? "From" : "No");
    QStringList permissions;
    for (size_t i = 0; i < info["permissions"].size(); ++i) {
        permissions << QString::fromStdString(info["permissions"][i].get_str());
    }
    EXPECT_EQ(Text("peerPermissions"), permissions.isEmpty() ? "N/A" : permissions.join(" & "));
    EXPECT_EQ(Text("peerMappedAS"), "N/A");
    EXPECT_EQ(Text("peerHeight"), QString::number(info["startingheight"].get_int()));
    EXPECT_NE(Text("peerConnTime"), "N/A");

    // Two selected: no details.
    Click(Peers(), 1 - inbound_row, 1, Qt::LeftButton, Qt::ControlModifier);
    // Control adds to the selection instead of replacing it, so both rows are now selected.
    EXPECT_EQ(Peers()->selectionModel()->selectedRows().size(), 2);
    EXPECT_TRUE(Find<QWidget>("peersTabRightPanel")->isHidden());
    EXPECT_EQ(Text("peerHeading"), "Select a peer to view detailed information.");

    // A right-click on empty space below the rows opens nothing.
    bool opened = false;
    QTimer* watch = OnModal([&opened](QWidget* popup) {
        opened = true;
        popup->close();
    });
    // Five pixels above the viewport's lower edge, which the two rows do not reach at the height
    // Show sets.
    ClickAt(Peers(), QPoint(10, Peers()->viewport()->height() - 5), Qt::RightButton);
    // Gives the watch, which looks every 10 ms, about ten chances to see a menu.
    QTest::qWait(100);
    // Calls the watch off. Left running, it would catch the next menu, the one Choose opens below,
    // and close it before an action is chosen.
    delete watch;
    EXPECT_FALSE(opened);

    // Ban the outbound peer for a week from its menu: it goes, the ban table comes.
    Click(Peers(), RowOf(other), 1, Qt::LeftButton);
    // The action's text is compared with its ampersand. The row is looked up again, as the table
    // may have changed since.
    Choose(Peers(), RowOf(other), "Ban for 1 &week");
    const auto bans = m_recording->bans();
    ASSERT_EQ(bans.size(), 1u);
    // One week is 7 * 24 * 3600 = 604800 seconds. The recording node notes the address without a
    // port, while the node's own list below gives it as a /32 subnet.
    EXPECT_EQ(bans[0], std::make_pair(std::string("127.0.0.2"), int64_t{604800}));
    // The node drops the banned peer by itself and the table learns of it at a later refresh. One
    // row left, and not the outbound peer's, shows that the inbound peer stayed.
    EXPECT_TRUE(WaitFor([&] { return Peers()->model()->rowCount() == 1 && RowOf(other) < 0; }));
    const UniValue banned = m_node->Rpc("listbanned");
    ASSERT_EQ(banned.size(), 1u);
    EXPECT_EQ(banned[0]["address"].get_str(), "127.0.0.2/32");
    EXPECT_EQ(banned[0]["ban_duration"].get_int64(), 604800);
    EXPECT_FALSE(Bans()->isHidden());
    EXPECT_FALSE(Find<QLabel>("banHeading")->isHidden());
    ASSERT_EQ(Bans()->model()->rowCount(), 1);
    EXPECT_EQ(Bans()->model()->index(0, 0).data().toString(), "127.0.0.2/32");

    // Selects the remaining peer so that the panel is open again; otherwise the click on the ban
    // entry would have no selection to clear.
    Click(Peers(), 0, 1, Qt::LeftButton);
    EXPECT_FALSE(Find<QWidget>("peersTabRightPanel")->isHidden());
    SaveScreen(*m_console, "node-peers");

    // Clicking the ban entry clears the peer selection; unbanning empties the table.
    Click(Bans(), 0, 0, Qt::LeftButton);
    EXPECT_TRUE(Find<QWidget>("peersTabRightPanel")->isHidden());
    Choose(Bans(), 0, "&Unban");
    // The action runs inside Choose, so the node is asked at once, whereas the table and its
    // heading may be hidden a little later.
    EXPECT_TRUE(m_node->Rpc("listbanned").empty());
    EXPECT_TRUE(WaitFor([&] { return Bans()->isHidden() && Find<QLabel>("banHeading")->isHidden(); }));
}

TEST_F(NodeViews, StateRowsBelongToTheirPeer)
{
    if (!Open()) return;
    Show(RPCConsole::TabTypes::Peers);
    ZelnodPeer first(m_node->port()), second(m_node->port());
    ASSERT_TRUE(WaitFor([&] { return Peers()->model()->rowCount() == 2; }));
    // Labels fed from the peer's state figures, which hide_state_stats marks as not found while
    // the rest of its stats stays.
    const std::vector<const char*> state_rows = {"peerHeight", "peerSyncHeight", "peerCommonHeight", "peerPingWait"};
    Click(Peers(), 0, 1, Qt::LeftButton);
    // Waits for real figures first: "0" is the starting height of a peer without blocks. Values
    // taken while the rows still read "N/A" could not show that they are kept.
    ASSERT_TRUE(WaitFor([&] { return Text("peerHeight") == "0"; }));
    std::vector<QString> before;
    for (const char* row : state_rows) before.push_back(Text(row));

    // Without state figures the same peer keeps its rows through the refreshes...
    m_recording->hide_state_stats = true;
    // Waits for two changes of the peer table, counted from the call, so that the labels checked
    // next have been through updates made with the flag set. The connection must be cut before
    // returning, as its slot refers to the local counter.
    const auto refreshed = [&] {
        int changes = 0;
        const auto connection = QObject::connect(m_model->getPeerTableModel(), &QAbstractItemModel::dataChanged,
                                                 [&changes] { ++changes; });
        const bool ok = WaitFor([&] { return changes >= 2; });
        QObject::disconnect(connection);
        return ok;
    };
    ASSERT_TRUE(refreshed());
    for (size_t i = 0; i < state_rows.size(); ++i) EXPECT_EQ(Text(state_rows[i]), before[i]) << state_rows[i];

    // ...but another peer never shows the first one's.
    Click(Peers(), 1, 1, Qt::LeftButton);
    ASSERT_FALSE(Find<QWidget>("peersTabRightPanel")->isHidden());
    // Checked right after the click and again after more refreshes: neither the change of
    // selection nor a later update may bring up the first peer's values.
    for (const char* row : state_rows) EXPECT_EQ(Text(row), "N/A") << row;
    ASSERT_TRUE(refreshed());
    for (const char* row : state_rows) EXPECT_EQ(Text(row), "N/A") << row;

    m_recording->hide_state_stats = false;
    // Once figures are found again, the second peer's own height replaces the "N/A".
    EXPECT_TRUE(WaitFor([&] { return Text("peerHeight") == "0"; }));
}

TEST_F(NodeViews, HeaderAndSplitterStatesOutliveTheWindow)
{
    if (!Open()) return;
    // The window from Open is not needed here, as each mode builds its own. Whatever settings it
    // leaves are removed at the start of the loop.
    m_console->setClientModel(nullptr);
    m_console.reset();
    // With wallets the node window is a window of its own and keeps its place;
    // without, it is the main window's centre and keeps only its splitter.
    struct Mode {
        bool wallets;
        const char* splitter_key;
        const char* other_splitter_key;
    };
    // Each mode names the key it must write and the other mode's key, which must stay absent.
    for (const Mode& mode : {Mode{true, "RPCConsoleWindowPeersTabSplitterSizes", "RPCConsoleWidgetPeersTabSplitterSizes"},
                             Mode{false, "RPCConsoleWidgetPeersTabSplitterSizes", "RPCConsoleWindowPeersTabSplitterSizes"}}) {
        SCOPED_TRACE(mode.wallets ? "wallets" : "no wallets");
        // Starts each mode without stored settings, so that the default width is seen first and
        // nothing from the previous mode can satisfy the checks.
        for (const QString& key : QSettings().allKeys()) QSettings().remove(key);
        // Lives to the end of the loop body, so both windows of a round are built under the same
        // mode.
        const test::ScopedArg no_wallets("-disablewallet", mode.wallets ? "" : "1");
        m_console = std::make_unique<RPCConsole>(*m_recording, m_style.get(), nullptr);
        m_console->setClientModel(m_model.get(), 0, 0, 0.0);
        Show(RPCConsole::TabTypes::Peers);
        EXPECT_EQ(Peers()->columnWidth(PeerTableModel::Address), 200);
        // 321 and 123 are arbitrary widths unlike the default, so finding them again later proves
        // that they were restored.
        Peers()->horizontalHeader()->resizeSection(PeerTableModel::Address, 321);
        Bans()->horizontalHeader()->resizeSection(0, 123);
        m_console->hide();
        m_console->setClientModel(nullptr);
        m_console.reset();
        // Read only after the window has been hidden, detached and destroyed, so the check does
        // not depend on which of these steps writes the settings.
        QSettings settings;
        for (const char* key : {mode.splitter_key, "PeersTabPeerHeaderState", "PeersTabBanlistHeaderState"}) {
            EXPECT_FALSE(settings.value(key).toByteArray().isEmpty()) << key;
        }
        EXPECT_FALSE(settings.contains(mode.other_splitter_key));
        EXPECT_EQ(settings.contains("RPCConsoleWindowGeometry"), mode.wallets);

        m_console = std::make_unique<RPCConsole>(*m_recording, m_style.get(), nullptr);
        m_console->setClientModel(m_model.get(), 0, 0, 0.0);
        // This second window is never shown: the widths have to be back once it has its model.
        EXPECT_EQ(Peers()->columnWidth(PeerTableModel::Address), 321);
        EXPECT_EQ(Bans()->columnWidth(0), 123);
        m_console->setClientModel(nullptr);
        // Destroyed before the next round clears the settings, so that it cannot write its state
        // over the cleared store.
        m_console.reset();
    }
}

TEST_F(NodeViews, AWindowGoneHearsNothingMoreOfTheModel)
{
    if (!Open()) return;
    // The node status model outlives the window, as it outlives a main window
    // made again over it: a refresh then reaches only the window that is there.
    for (int i = 0; i < 3; ++i) {
        // The old window is destroyed with the model still attached; there is no
        // setClientModel(nullptr) first, unlike in the test above. Its connections to the model
        // have to end with it.
        m_console.reset();
        m_console = std::make_unique<RPCConsole>(*m_recording, m_style.get(), nullptr);
        m_console->setClientModel(m_model.get(), 0, 0, 0.0);
        // Sets the model's signals off at once, while a connection left by an earlier window would
        // still lead to a deleted object.
        m_model->getPeerTableModel()->refresh();
    }
    Show(RPCConsole::TabTypes::Peers);
    EXPECT_TRUE(WaitFor([&] { return Text("peerHeading").contains("Select a peer"); }));
}

TEST_F(NodeViews, WindowsGoneWhileThePollSignalsArriveLeaveNothingBehind)
{
    if (!Open()) return;
    // The model emits its poll signals on its poll thread; threads of the test
    // emit them as fast as they can while a window over the model is deleted
    // (and only then, so that the calls queued meanwhile die with it), racing
    // its deletion. Under AddressSanitizer the leak check at exit fails the test
    // for anything such a race left.
    enum Pace { Idle, Flood, Trickle, Stop };
    // Shared by the test and the emitters. Idle emits nothing and looks again every millisecond,
    // Flood emits without a pause, Trickle emits about once a millisecond, and Stop ends the
    // thread.
    std::atomic<Pace> pace{Idle};
    std::vector<std::thread> emitters;
    for (int t = 0; t < 2; ++t) {
        // The threads refer to pace and m_model, so they have to be joined before this test
        // returns and TearDown deletes the model.
        emitters.emplace_back([&] {
            for (;;) {
                // Read once a round, so that all three tests below act on the same value even if
                // the pace changes meanwhile.
                const Pace now = pace;
                if (now == Stop) return;
                if (now != Flood) std::this_thread::sleep_for(std::chrono::milliseconds{1});
                if (now == Idle) continue;
                // Emitted from this thread while the window lives in the main one, so the calls
                // are queued for the window and may still be pending when it is deleted.
                Q_EMIT m_model->bytesChanged(5'000'000, 6'000'000);
                Q_EMIT m_model->mempoolSizeChanged(7, 8'000);
            }
        });
    }
    // A race may miss its moment in one round, so it is given twenty.
    for (int i = 0; i < 20; ++i) {
        pace = Flood;
        m_console.reset();
        // Back to Idle before the new window is built, so that it does not start with a long queue
        // of calls to work off.
        pace = Idle;
        m_console = std::make_unique<RPCConsole>(*m_recording, m_style.get(), nullptr);
        m_console->setClientModel(m_model.get(), 0, 0, 0.0);
    }
    // The calls reach the window that is there (the model's own poll, four a
    // second, may come between).
    pace = Trickle;
    // The model's own poll can overwrite either label, so it is enough that both show the emitted
    // values at one moment. This must not be an ASSERT: returning here would destroy threads that
    // are still joinable, which ends the program.
    EXPECT_TRUE(WaitFor([&] { return Text("lblBytesIn") == "5 MB" && Text("mempoolNumberTxs") == "7"; }))
        << Text("lblBytesIn").toStdString() << ", " << Text("mempoolNumberTxs").toStdString();
    pace = Stop;
    // Stop has to be set before the joins, or the loops would never end.
    for (std::thread& emitter : emitters) emitter.join();
}

TEST_F(NodeViews, PeersRefreshOnlyWhileShown)
{
    // Open creates the window without showing it, which is the state the first half needs.
    if (!Open()) return;
    ZelnodPeer first(m_node->port());
    // Makes sure that the node has the peer, so that an empty table is due to the hidden window
    // and not to a missing connection.
    ASSERT_TRUE(WaitFor([&] { return m_node->Rpc("getpeerinfo").size() == 1; }));
    // That nothing happens cannot be waited for as a condition, so a fixed second gives a refresh
    // time to show itself.
    QTest::qWait(1000);
    EXPECT_EQ(Peers()->model()->rowCount(), 0) << "refreshed while hidden";
    Show(RPCConsole::TabTypes::Peers);
    EXPECT_TRUE(WaitFor([&] { return Peers()->model()->rowCount() == 1; }));

    m_console->hide();
    ZelnodPeer second(m_node->port());
    ASSERT_TRUE(WaitFor([&] { return m_node->Rpc("getpeerinfo").size() == 2; }));
    QTest::qWait(1000);
    // The node has two peers by now, so the one row is what the table held when the window was
    // hidden.
    EXPECT_EQ(Peers()->model()->rowCount(), 1) << "refreshed while hidden";
}

} // namespace qt_tests
