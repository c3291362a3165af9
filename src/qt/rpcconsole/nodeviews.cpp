// The node window's views of the node: the attachment of the node status model,
// the information tab's figures, the traffic totals and range, and the tabs.

#include <qt/rpcconsole.h>

#include <interfaces/node.h>
#include <qt/guiutil.h>

#include "ui_rpcconsole.h"

#include <QCompleter>
#include <QDateTime>
#include <QKeySequence>
#include <QStringList>

#include <algorithm>
#include <cassert>
#include <string>

void RPCConsole::setClientModel(ClientModel* model, int bestblock_height, int64_t bestblock_date,
                                double verification_progress)
{
    m_client_model = model;
    if (!model) {
        // Before shutdown: the executor's thread ends, and with it the executor.
        m_executor_thread.quit();
        m_executor_thread.wait();
        return;
    }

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
        ui->mempoolSize->setText(QString::number(dynUsage / 1000.0, 'f', 2) + " KB");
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
    ui->lblGraphRange->setText(GUIUtil::formatDurationStr(mins * 60));
}

void RPCConsole::on_tabWidget_currentChanged(int index)
{
    if (ui->tabWidget->widget(index) == ui->tab_console) ui->lineEdit->setFocus(Qt::OtherFocusReason);
}

void RPCConsole::on_openDebugLogfileButton_clicked() {}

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

void RPCConsole::setNumConnections(int) {}
void RPCConsole::setNetworkActive(bool) {}
void RPCConsole::updateNetworkState() {}
void RPCConsole::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
void RPCConsole::showEvent(QShowEvent* event) { QWidget::showEvent(event); }
void RPCConsole::hideEvent(QHideEvent* event) { QWidget::hideEvent(event); }
void RPCConsole::showPeersTableContextMenu(const QPoint&) {}
void RPCConsole::showBanTableContextMenu(const QPoint&) {}
void RPCConsole::showOrHideBanTableIfRequired() {}
void RPCConsole::clearSelectedNode() {}
void RPCConsole::disconnectSelectedNode() {}
void RPCConsole::banSelectedNode(int) {}
void RPCConsole::unbanSelectedNode() {}

void RPCConsole::updateDetailWidget()
{
    ui->peersTabRightPanel->hide();
    ui->peerHeading->setText(tr("Select a peer to view detailed information."));
}
