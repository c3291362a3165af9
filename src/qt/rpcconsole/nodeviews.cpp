// The node window's views of the node: the attachment of the node status model,
// the information tab's figures, the traffic totals and range, and the tabs.
// The peers tab is in peers.cpp.

#include <qt/rpcconsole.h>

#include <chainparams.h>
#include <interfaces/node.h>
#include <qt/bantablemodel.h>
#include <qt/clientmodel.h>
#include <qt/guiutil.h>
#include <qt/guiutil/paths.h>
#include <qt/peertablemodel.h>
#include <qt/guiutil/system.h>
#include <qt/peertablesortproxy.h>
#include <qt/trafficgraphwidget.h>
#include <qt/walletmodel.h>

#include "ui_rpcconsole.h"

#include <QAction>
#include <QCompleter>
#include <QDateTime>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QStringList>
#include <QStyledItemDelegate>

#include <cassert>
#include <string>

namespace {

/** The peer id with a gap before the next column. */
class PeerIdViewDelegate : public QStyledItemDelegate
{
public:
    explicit PeerIdViewDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        return QStyledItemDelegate::displayText(value, locale) + "   ";
    }
};

} // namespace

void RPCConsole::setClientModel(ClientModel* model, int bestblock_height, int64_t bestblock_date,
                                double verification_progress)
{
    m_client_model = model;

    if (model && !WalletModel::isWalletEnabled()) {
        // The main window's centre shows the node's warnings itself.
        connect(model, &ClientModel::alertsChanged, this, &RPCConsole::updateAlerts);
        updateAlerts(model->getStatusBarWarnings());
    }
    ui->trafficGraph->setClientModel(model);

    if (!model) {
        // Before shutdown: the executor's thread ends, and with it the executor.
        m_executor_thread.quit();
        m_executor_thread.wait();
        return;
    }
    if (!model->getPeerTableModel() || !model->getBanTableModel()) return;

    setNumConnections(model->getNumConnections());
    connect(model, &ClientModel::numConnectionsChanged, this, &RPCConsole::setNumConnections);

    setNumBlocks(bestblock_height, QDateTime::fromTime_t(bestblock_date), verification_progress, false);
    connect(model, &ClientModel::numBlocksChanged, this, &RPCConsole::setNumBlocks);

    updateNetworkState();
    connect(model, &ClientModel::networkActiveChanged, this, &RPCConsole::setNetworkActive);

    interfaces::Node& node = model->node();
    updateTrafficStats(node.getTotalBytesRecv(), node.getTotalBytesSent());
    // The model emits these two on its poll thread, so they come as queued
    // calls. Connected by name: Qt 5 leaks the slot object of a queued call to a
    // member function when the window's deletion disconnects it while that
    // thread is emitting; a connection by name has no slot object.
    connect(model, SIGNAL(bytesChanged(quint64, quint64)), this, SLOT(updateTrafficStats(quint64, quint64)));
    connect(model, SIGNAL(mempoolSizeChanged(long, size_t)), this, SLOT(setMempoolSize(long, size_t)));

    // Peers.
    ui->peerWidget->setModel(model->peerTableSortProxy());
    ui->peerWidget->verticalHeader()->hide();
    ui->peerWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->peerWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui->peerWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    if (!ui->peerWidget->horizontalHeader()->restoreState(m_peer_header_state)) {
        ui->peerWidget->setColumnWidth(PeerTableModel::Address, 200);
        ui->peerWidget->setColumnWidth(PeerTableModel::UserAgent, 150);
        ui->peerWidget->setColumnWidth(PeerTableModel::Ping, 80);
    }
    ui->peerWidget->horizontalHeader()->setStretchLastSection(true);
    ui->peerWidget->setItemDelegateForColumn(PeerTableModel::Peer, new PeerIdViewDelegate(this));

    m_peers_menu = new QMenu(this);
    m_peers_menu->addAction(tr("&Disconnect"), this, &RPCConsole::disconnectSelectedNode);
    const struct {
        const char* text;
        int seconds;
    } bans[] = {
        {QT_TR_NOOP("1 &hour"), 60 * 60},
        {QT_TR_NOOP("1 d&ay"), 60 * 60 * 24},
        {QT_TR_NOOP("1 &week"), 60 * 60 * 24 * 7},
        {QT_TR_NOOP("1 &year"), 60 * 60 * 24 * 365},
    };
    for (const auto& ban : bans) {
        const int seconds = ban.seconds;
        m_peers_menu->addAction(m_translated.ban_for_text + " " + tr(ban.text),
                                [this, seconds] { banSelectedNode(seconds); });
    }
    connect(ui->peerWidget, &QTableView::customContextMenuRequested, this, &RPCConsole::showPeersTableContextMenu);
    connect(ui->peerWidget->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RPCConsole::updateDetailWidget);
    // Gone with the window: the model may outlive it and refresh for a later one.
    connect(model->getPeerTableModel(), &QAbstractItemModel::dataChanged, this, [this] { updateDetailWidget(); },
            Qt::DirectConnection);

    // Bans.
    ui->banlistWidget->setModel(model->getBanTableModel());
    ui->banlistWidget->verticalHeader()->hide();
    ui->banlistWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->banlistWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->banlistWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    if (!ui->banlistWidget->horizontalHeader()->restoreState(m_ban_header_state)) {
        ui->banlistWidget->setColumnWidth(BanTableModel::IpNetmask, 200);
        ui->banlistWidget->setColumnWidth(BanTableModel::BannedUntil, 250);
    }
    ui->banlistWidget->horizontalHeader()->setStretchLastSection(true);

    m_ban_menu = new QMenu(this);
    m_ban_menu->addAction(tr("&Unban"), this, &RPCConsole::unbanSelectedNode);
    connect(ui->banlistWidget, &QTableView::customContextMenuRequested, this, &RPCConsole::showBanTableContextMenu);
    connect(ui->banlistWidget, &QTableView::clicked, this, &RPCConsole::clearSelectedNode);
    connect(model->getBanTableModel(), &QAbstractItemModel::layoutChanged, this,
            &RPCConsole::showOrHideBanTableIfRequired);
    showOrHideBanTableIfRequired();

    // Information, set once.
    ui->clientVersion->setText(model->formatFullVersion());
    ui->clientUserAgent->setText(model->formatSubVersion());
    ui->dataDir->setText(model->dataDir());
    ui->blocksDir->setText(model->blocksDir());
    ui->startupTime->setText(model->formatClientStartupTime());
    ui->networkName->setText(QString::fromStdString(Params().NetworkIDString()));

    // The console.
    QStringList words;
    for (const std::string& command : m_node.listRpcCommands()) {
        words << QString::fromStdString(command) << ("help " + QString::fromStdString(command));
    }
    words << "help-console";
    words.sort(Qt::CaseSensitive);
    m_completer = new QCompleter(words, this);
    m_completer->setModelSorting(QCompleter::CaseSensitivelySortedModel);
    ui->lineEdit->setEnabled(true);
    ui->lineEdit->setCompleter(m_completer);
    m_completer->popup()->installEventFilter(this);
    startExecutor();
}

void RPCConsole::updateNetworkState()
{
    if (!m_client_model) return;
    QString text = QString("%1 (%2 %3 / %4 %5)")
                       .arg(m_client_model->getNumConnections(CONN_ALL))
                       .arg(tr("In:"))
                       .arg(m_client_model->getNumConnections(CONN_IN))
                       .arg(tr("Out:"))
                       .arg(m_client_model->getNumConnections(CONN_OUT));
    if (!m_client_model->node().getNetworkActive()) {
        text += " (" + tr("Network activity disabled") + ")";
    }
    ui->numberOfConnections->setText(text);
}

void RPCConsole::setNumConnections(int)
{
    if (!m_client_model) return;
    updateNetworkState();
}

void RPCConsole::setNetworkActive(bool) { updateNetworkState(); }

void RPCConsole::setNumBlocks(int count, const QDateTime& blockDate, double, bool headers)
{
    if (headers) return;
    ui->numberOfBlocks->setText(QString::number(count));
    ui->lastBlockTime->setText(blockDate.toString());
}

void RPCConsole::setMempoolSize(long numberOfTxs, size_t dynUsage)
{
    ui->mempoolNumberTxs->setText(QString::number(numberOfTxs));
    if (dynUsage <= 999999) {
        ui->mempoolSize->setText(QString::number(dynUsage / 1000.0, 'f', 2) + " kB");
    } else {
        ui->mempoolSize->setText(QString::number(dynUsage / 1000000.0, 'f', 2) + " MB");
    }
}

void RPCConsole::updateTrafficStats(quint64 totalBytesIn, quint64 totalBytesOut)
{
    ui->lblBytesIn->setText(GUIUtil::formatBytes(totalBytesIn));
    ui->lblBytesOut->setText(GUIUtil::formatBytes(totalBytesOut));
}

void RPCConsole::updateAlerts(const QString& warnings)
{
    ui->label_alerts->setVisible(!warnings.isEmpty());
    ui->label_alerts->setText(warnings);
}

void RPCConsole::on_sldGraphRange_valueChanged(int value) { setTrafficGraphRange(value * 5); }

void RPCConsole::setTrafficGraphRange(int mins)
{
    ui->trafficGraph->setGraphRangeMins(mins);
    ui->lblGraphRange->setText(GUIUtil::formatDurationStr(mins * 60));
}

void RPCConsole::on_tabWidget_currentChanged(int index)
{
    if (ui->tabWidget->widget(index) == ui->tab_console) ui->lineEdit->setFocus(Qt::OtherFocusReason);
}

void RPCConsole::on_openDebugLogfileButton_clicked() { GUIUtil::openDebugLogfile(); }

void RPCConsole::setTabFocus(enum TabTypes tabType) { ui->tabWidget->setCurrentIndex(int(tabType)); }

QString RPCConsole::tabTitle(TabTypes tab_type) const { return ui->tabWidget->tabText(int(tab_type)); }

QKeySequence RPCConsole::tabShortcut(TabTypes tab_type) const
{
    switch (tab_type) {
    case TabTypes::Information: return QKeySequence(QStringLiteral("Ctrl+I"));
    case TabTypes::Console: return QKeySequence(QStringLiteral("Ctrl+T"));
    case TabTypes::NetworkTraffic: return QKeySequence(QStringLiteral("Ctrl+N"));
    case TabTypes::Peers: return QKeySequence(QStringLiteral("Ctrl+P"));
    }
    assert(false);
    return {};
}

void RPCConsole::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

void RPCConsole::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_client_model && m_client_model->getPeerTableModel()) m_client_model->getPeerTableModel()->startAutoRefresh();
}

void RPCConsole::hideEvent(QHideEvent* event)
{
    m_shown_geometry.Hidden(*this);
    m_peer_header_state = ui->peerWidget->horizontalHeader()->saveState();
    m_ban_header_state = ui->banlistWidget->horizontalHeader()->saveState();
    QWidget::hideEvent(event);
    if (m_client_model && m_client_model->getPeerTableModel()) m_client_model->getPeerTableModel()->stopAutoRefresh();
}
