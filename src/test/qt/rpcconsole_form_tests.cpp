/*
 * Builds the generated node window form on a bare QWidget and checks what setupUi alone leaves
 * there: the order of the tabs, the class, text and tool tip of the listed widgets, and some
 * ranges, flags and colours. No node, model or RPCConsole takes part, so the values expected are
 * those from before anything is filled in. A table of rows drives the lookups by object name, and
 * TextOf turns widgets of different classes into one string to compare.
 */
#include <test/qt/qt_fixture.h>

#include "ui_rpcconsole.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QWidget>

#include <string>
#include <vector>

namespace qt_tests {

// Adds nothing to QtTest; the class name serves as the suite name the test is listed and filtered
// under.
class RPCConsoleForm : public QtTest
{
};

namespace {

/** The text a widget shows: a label's, a button's or a group box's title. */
QString TextOf(const QWidget* w)
{
    // The three classes are separate branches below QWidget, so at most one cast succeeds and
    // their order does not matter.
    if (const auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    // The cast to the abstract base takes in both QPushButton and QToolButton rows.
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
    if (const auto* box = qobject_cast<const QGroupBox*>(w)) return box->title();
    // The null string compares equal to the "" in the rows. A combo box or line edit therefore
    // always passes with "", whatever it holds: WalletSelector has "" in its row and its "(none)"
    // item is checked separately below.
    return {};
}

} // namespace

TEST_F(RPCConsoleForm, WidgetsNamesTextsAndToolTips)
{
    // The window owns the widgets that setupUi creates, while ui only holds pointers to them, so
    // ui must not be used once the window is gone.
    QWidget window;
    Ui_RPCConsole ui;
    ui.setupUi(&window);
    EXPECT_EQ(window.objectName(), "RPCConsole");
    EXPECT_EQ(window.windowTitle(), "Node window");
    // The window is never shown, so this is the size set by the form and not one a window manager
    // has adjusted.
    EXPECT_EQ(window.size(), QSize(1000, 620));

    // Tabs in their order: their indexes are the window's tab numbers.
    ASSERT_EQ(ui.tabWidget->count(), 4);
    // The count is asserted first because the loop below indexes this list and the tab widget with
    // the same fixed range, 0 to 3.
    const std::vector<std::pair<QWidget*, QString>> tabs = {
        {ui.tab_info, "&Information"},
        {ui.tab_console, "&Console"},
        {ui.tab_nettraffic, "&Network Traffic"},
        {ui.tab_peers, "&Peers"},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ui.tabWidget->widget(i), tabs[i].first);
        // tabText returns the mnemonic's ampersand too, so it is part of the expected title.
        EXPECT_EQ(ui.tabWidget->tabText(i), tabs[i].second);
    }
    EXPECT_EQ(ui.tabWidget->currentIndex(), 0);

    // One widget to check: its object name, the exact name of its class, its text as TextOf gives
    // it, and its tool tip.
    struct Row {
        const char* name;
        const char* cls;
        QString text;
        QString tool_tip;
    };
    // Serves twice: as the expected text of the value labels and, in the loop, as the mark by
    // which a label is recognised as one.
    const QString na = "N/A";
    // Tool tips are compared as setupUi leaves them, so a "%1" stands here literally, with no
    // argument put in. A widget that has no row here is not looked up by the loop.
    const std::vector<Row> rows = {
        {"label_alerts", "QLabel", "", ""},
        {"label_9", "QLabel", "General", ""},
        {"label_6", "QLabel", "Client version", ""},
        {"clientVersion", "QLabel", na, ""},
        {"labelClientUserAgent", "QLabel", "User Agent", ""},
        {"clientUserAgent", "QLabel", na, ""},
        {"label_12", "QLabel", "Datadir", ""},
        {"dataDir", "QLabel", na, "To specify a non-default location of the data directory use the '%1' option."},
        {"label_11", "QLabel", "Blocksdir", ""},
        {"blocksDir", "QLabel", na, "To specify a non-default location of the blocks directory use the '%1' option."},
        {"label_13", "QLabel", "Startup time", ""},
        {"startupTime", "QLabel", na, ""},
        {"labelNetwork", "QLabel", "Network", ""},
        {"label_8", "QLabel", "Name", ""},
        {"networkName", "QLabel", na, ""},
        {"label_7", "QLabel", "Number of connections", ""},
        {"numberOfConnections", "QLabel", na, ""},
        {"label_10", "QLabel", "Block chain", ""},
        {"label_3", "QLabel", "Current block height", ""},
        {"numberOfBlocks", "QLabel", na, ""},
        {"labelLastBlockTime", "QLabel", "Last block time", ""},
        {"lastBlockTime", "QLabel", na, ""},
        {"labelMempoolTitle", "QLabel", "Memory Pool", ""},
        {"labelNumberOfTransactions", "QLabel", "Current number of transactions", ""},
        {"mempoolNumberTxs", "QLabel", na, ""},
        {"labelMemoryUsage", "QLabel", "Memory usage", ""},
        {"mempoolSize", "QLabel", na, ""},
        {"labelDebugLogfile", "QLabel", "Debug log file", ""},
        {"openDebugLogfileButton", "QPushButton", "&Open",
         "Open the %1 debug log file from the current data directory. This can take a few seconds for large log files."},
        {"WalletSelectorLabel", "QLabel", "Wallet: ", ""},
        {"WalletSelector", "QComboBox", "", ""},
        {"fontSmallerButton", "QToolButton", "", "Decrease font size"},
        {"fontBiggerButton", "QToolButton", "", "Increase font size"},
        {"clearButton", "QToolButton", "", "Clear console"},
        {"messagesWidget", "QTextEdit", "", ""},
        {"promptIcon", "QPushButton", "", ""},
        {"lineEdit", "QLineEdit", "", ""},
        {"trafficGraph", "TrafficGraphWidget", "", ""},
        {"sldGraphRange", "QSlider", "", ""},
        {"lblGraphRange", "QLabel", "", ""},
        {"btnClearTrafficGraph", "QPushButton", "&Reset", ""},
        {"groupBox", "QGroupBox", "Totals", ""},
        {"line", "QFrame", "", ""},
        {"label_16", "QLabel", "Received", ""},
        {"lblBytesIn", "QLabel", "", ""},
        {"line_2", "QFrame", "", ""},
        {"label_17", "QLabel", "Sent", ""},
        {"lblBytesOut", "QLabel", "", ""},
        {"splitter", "QSplitter", "", ""},
        {"widget_1", "QWidget", "", ""},
        {"peerWidget", "QTableView", "", ""},
        {"banHeading", "QLabel", "Banned peers", ""},
        {"banlistWidget", "QTableView", "", ""},
        {"peersTabRightPanel", "QWidget", "", ""},
        {"peerHeading", "QLabel", "Select a peer to view detailed information.", ""},
        {"scrollArea", "QScrollArea", "", ""},
        {"detailWidget", "QWidget", "", ""},
        {"label_30", "QLabel", "Permissions", ""},
        {"peerPermissions", "QLabel", na, ""},
        {"peerConnectionTypeLabel", "QLabel", "Direction/Type", "The direction and type of peer connection: %1"},
        {"peerConnectionType", "QLabel", na, ""},
        {"peerNetworkLabel", "QLabel", "Network",
         "The network protocol this peer is connected through: IPv4, IPv6, Onion, I2P, or CJDNS."},
        {"peerNetwork", "QLabel", na, ""},
        {"label_21", "QLabel", "Version", ""},
        {"peerVersion", "QLabel", na, ""},
        {"label_28", "QLabel", "User Agent", ""},
        {"peerSubversion", "QLabel", na, ""},
        {"label_4", "QLabel", "Services", ""},
        {"peerServices", "QLabel", na, ""},
        {"peerRelayTxesLabel", "QLabel", "Wants Tx Relay", "Whether the peer requested us to relay transactions."},
        {"peerRelayTxes", "QLabel", na, ""},
        {"peerHighBandwidthLabel", "QLabel", "High Bandwidth", "High bandwidth ZLP152 compact block relay: %1"},
        {"peerHighBandwidth", "QLabel", na, ""},
        {"label_29", "QLabel", "Starting Block", ""},
        {"peerHeight", "QLabel", na, ""},
        {"label_27", "QLabel", "Synced Headers", ""},
        {"peerSyncHeight", "QLabel", na, ""},
        {"label_25", "QLabel", "Synced Blocks", ""},
        {"peerCommonHeight", "QLabel", na, ""},
        {"label_22", "QLabel", "Connection Time", ""},
        {"peerConnTime", "QLabel", na, ""},
        {"peerLastBlockLabel", "QLabel", "Last Block",
         "Elapsed time since a novel block passing initial validity checks was received from this peer."},
        {"peerLastBlock", "QLabel", na, ""},
        {"peerLastTxLabel", "QLabel", "Last Tx",
         "Elapsed time since a novel transaction accepted into our mempool was received from this peer."},
        {"peerLastTx", "QLabel", na, ""},
        {"label_15", "QLabel", "Last Send", ""},
        {"peerLastSend", "QLabel", na, ""},
        {"label_19", "QLabel", "Last Receive", ""},
        {"peerLastRecv", "QLabel", na, ""},
        {"label_18", "QLabel", "Sent", ""},
        {"peerBytesSent", "QLabel", na, ""},
        {"label_20", "QLabel", "Received", ""},
        {"peerBytesRecv", "QLabel", na, ""},
        {"label_26", "QLabel", "Ping Time", ""},
        {"peerPingTime", "QLabel", na, ""},
        {"peerPingWaitLabel", "QLabel", "Ping Wait", "The duration of a currently outstanding ping."},
        {"peerPingWait", "QLabel", na, ""},
        {"peerMinPingLabel", "QLabel", "Min Ping", ""},
        {"peerMinPing", "QLabel", na, ""},
        {"label_timeoffset", "QLabel", "Time Offset", ""},
        {"timeoffset", "QLabel", na, ""},
        {"peerMappedASLabel", "QLabel", "Mapped AS",
         "The mapped Autonomous System used for diversifying peer selection."},
        {"peerMappedAS", "QLabel", na, ""},
    };
    for (const Row& row : rows) {
        // Adds the widget's name to each failure in the body, since the checks themselves print
        // only the differing values.
        SCOPED_TRACE(row.name);
        const QList<QWidget*> found = window.findChildren<QWidget*>(row.name);
        // The search goes through all levels of the window, so a size of 1 also proves the name
        // unique. It has to be an ASSERT: first() on an empty list is not allowed. A failure here
        // ends the test and leaves the later rows unchecked.
        ASSERT_EQ(found.size(), 1);
        const QWidget* w = found.first();
        // className() names the object's own class, so a subclass in place of a listed QLabel
        // fails here although a qobject_cast would accept it.
        EXPECT_STREQ(w->metaObject()->className(), row.cls);
        EXPECT_EQ(TextOf(w), row.text);
        EXPECT_EQ(w->toolTip(), row.tool_tip);
        // Chosen by the text shown and not by the row, so captions and labels that start empty,
        // such as lblBytesIn, are left out.
        if (const auto* label = qobject_cast<const QLabel*>(w); label && label->text() == na) {
            // Value labels: plain text the user can select, under an I-beam.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            // Each flag is tested by itself, so a label may allow further kinds of interaction
            // without failing.
            EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
            EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByKeyboard);
            EXPECT_EQ(label->cursor().shape(), Qt::IBeamCursor);
        }
    }
    // 23 value labels in the details grid.
    EXPECT_EQ(ui.gridLayout_2->rowCount(), 24);

    // The slider counts steps of five minutes, as the traffic range test in the node views shows:
    // 1 is 5 minutes, 288 is 1440 minutes or one day, a page step of 12 is one hour, and the
    // starting value 6 is 30 minutes.
    EXPECT_EQ(ui.sldGraphRange->minimum(), 1);
    EXPECT_EQ(ui.sldGraphRange->maximum(), 288);
    EXPECT_EQ(ui.sldGraphRange->pageStep(), 12);
    EXPECT_EQ(ui.sldGraphRange->value(), 6);
    EXPECT_EQ(ui.WalletSelector->count(), 1);
    EXPECT_EQ(ui.WalletSelector->itemText(0), "(none)");
    // The "(none)" entry carries no item data, and an invalid QVariant is how the combo box
    // reports that.
    EXPECT_FALSE(ui.WalletSelector->itemData(0).isValid());
    EXPECT_EQ(ui.clearButton->shortcut(), QKeySequence("Ctrl+L"));
    EXPECT_FALSE(ui.lineEdit->isEnabled());
    EXPECT_FALSE(ui.promptIcon->isEnabled());
    EXPECT_TRUE(ui.messagesWidget->isReadOnly());
    // isHidden() tells whether the label itself was hidden. isVisible() would prove nothing here,
    // being false for all children of a window that was never shown.
    EXPECT_TRUE(ui.label_alerts->isHidden());
    // Without collapsing, dragging the splitter cannot push a side below its minimum width. The
    // two minimums checked next add up to 700, which fits in the form's width of 1000.
    EXPECT_FALSE(ui.splitter->childrenCollapsible());
    EXPECT_EQ(ui.widget_1->minimumWidth(), 400);
    EXPECT_EQ(ui.peersTabRightPanel->minimumWidth(), 300);
    EXPECT_TRUE(ui.peerWidget->isSortingEnabled());
    EXPECT_TRUE(ui.banlistWidget->isSortingEnabled());
    // Eliding in the middle keeps both ends of a text too long for its column.
    EXPECT_EQ(ui.peerWidget->textElideMode(), Qt::ElideMiddle);
    // The legend lines carry the graph's colours.
    EXPECT_EQ(ui.line->palette().color(QPalette::Active, QPalette::Light), QColor(0, 255, 0));
    // A palette stores a colour for each group separately, so this looks at the disabled group
    // only, as the check before it looks at the active one.
    EXPECT_EQ(ui.line_2->palette().color(QPalette::Disabled, QPalette::Light), QColor(255, 0, 0));
}

} // namespace qt_tests
