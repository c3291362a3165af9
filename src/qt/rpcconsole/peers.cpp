// The node window's peers tab: the selected peer's details, and disconnecting,
// banning and unbanning from the two tables' menus.

#include <qt/rpcconsole.h>

#include <interfaces/node.h>
#include <net/permissions.h>
#include <netbase.h>
#include <qt/bantablemodel.h>
#include <qt/clientmodel.h>
#include <qt/guiutil.h>
#include <qt/guiutil/views.h>
#include <qt/peertablemodel.h>
#include <util/time.h>

#include "ui_rpcconsole.h"

#include <QCursor>
#include <QMenu>
#include <QStringList>

#include <chrono>
#include <string>

void RPCConsole::updateDetailWidget()
{
    const QModelIndexList selected = GUIUtil::getEntryData(ui->peerWidget, PeerTableModel::Peer);
    if (!m_client_model || !m_client_model->getPeerTableModel() || selected.size() != 1) {
        ui->peersTabRightPanel->hide();
        ui->peerHeading->setText(tr("Select a peer to view detailed information."));
        return;
    }
    const auto* stats = selected.first().data(PeerTableModel::StatsRole).value<CNodeCombinedStats*>();
    if (!stats) {
        ui->peersTabRightPanel->hide();
        return;
    }
    const CNodeStats& node = stats->node_stats;
    const int64_t now = GetTimeSeconds();
    const auto elapsed = [&](int64_t time) {
        return time ? GUIUtil::formatDurationStr(int(now - time)) : tr("Never");
    };

    QString heading = GUIUtil::HtmlEscape(node.addr_name) + " " + tr("(peer: %1)").arg(node.node_id);
    if (!node.addr_local.empty()) heading += "<br />" + tr("via %1").arg(GUIUtil::HtmlEscape(node.addr_local));
    ui->peerHeading->setText(heading);

    ui->peerServices->setText(GUIUtil::formatServicesStr(node.services));
    ui->peerRelayTxes->setText(node.relay_txs ? m_translated.yes_text : m_translated.no_text);
    QString high_bandwidth;
    if (node.zlp152_hb_to) high_bandwidth = m_translated.to_text;
    if (node.zlp152_hb_from) {
        high_bandwidth += (high_bandwidth.isEmpty() ? "" : "/") + m_translated.from_text;
    }
    ui->peerHighBandwidth->setText(high_bandwidth.isEmpty() ? m_translated.no_text : high_bandwidth);
    ui->peerConnTime->setText(GUIUtil::formatDurationStr(int(now - node.time_connected)));
    ui->peerLastBlock->setText(elapsed(node.last_block_time));
    ui->peerLastTx->setText(elapsed(node.last_tx_time));
    ui->peerLastSend->setText(elapsed(node.last_send));
    ui->peerLastRecv->setText(elapsed(node.last_recv));
    ui->peerBytesSent->setText(GUIUtil::formatBytes(node.send_bytes));
    ui->peerBytesRecv->setText(GUIUtil::formatBytes(node.recv_bytes));
    ui->peerPingTime->setText(GUIUtil::formatPingTime(std::chrono::microseconds(node.last_ping_time)));
    ui->peerMinPing->setText(GUIUtil::formatPingTime(std::chrono::microseconds(node.min_ping_time)));
    ui->timeoffset->setText(GUIUtil::formatTimeOffset(node.time_offset));
    ui->peerVersion->setText(QString::number(node.version));
    ui->peerSubversion->setText(QString::fromStdString(node.clean_subver));
    ui->peerConnectionType->setText(GUIUtil::ConnectionTypeToQString(node.conn_type, /*prepend_direction=*/true));
    ui->peerNetwork->setText(GUIUtil::NetworkToQString(node.network));
    if (node.permission_flags == NetPermissionFlags::None) {
        ui->peerPermissions->setText(m_translated.not_available_text);
    } else {
        QStringList permissions;
        for (const std::string& name : NetPermissions::ToStrings(node.permission_flags)) {
            permissions << QString::fromStdString(name);
        }
        ui->peerPermissions->setText(permissions.join(" & "));
    }
    ui->peerMappedAS->setText(node.mapped_as ? QString::number(node.mapped_as) : m_translated.not_available_text);

    // The state rows keep their text through a refresh without state figures only
    // for the same peer; another peer's would be wrong.
    if (node.node_id != m_detail_node_id) {
        for (QLabel* label : {ui->peerSyncHeight, ui->peerCommonHeight, ui->peerHeight, ui->peerPingWait}) {
            label->setText(m_translated.not_available_text);
        }
        m_detail_node_id = node.node_id;
    }
    if (stats->has_state_stats) {
        const CNodeStateStats& state = stats->state_stats;
        ui->peerSyncHeight->setText(state.m_synced_headers_height < 0 ? m_translated.unknown_text
                                                                      : QString("%1").arg(state.m_synced_headers_height));
        ui->peerCommonHeight->setText(state.m_synced_blocks_height < 0 ? m_translated.unknown_text
                                                                       : QString("%1").arg(state.m_synced_blocks_height));
        ui->peerHeight->setText(QString::number(state.m_start_height));
        ui->peerPingWait->setText(GUIUtil::formatPingTime(state.m_ping_wait_time));
    }

    ui->peersTabRightPanel->show();
}

void RPCConsole::showPeersTableContextMenu(const QPoint& point)
{
    if (ui->peerWidget->indexAt(point).isValid()) m_peers_menu->exec(QCursor::pos());
}

void RPCConsole::showBanTableContextMenu(const QPoint& point)
{
    if (ui->banlistWidget->indexAt(point).isValid()) m_ban_menu->exec(QCursor::pos());
}

void RPCConsole::disconnectSelectedNode()
{
    const QModelIndexList rows = GUIUtil::getEntryData(ui->peerWidget, PeerTableModel::Peer);
    for (const QModelIndex& row : rows) {
        const NodeId id = row.data().toLongLong();
        if (m_node.disconnectById(id)) clearSelectedNode();
    }
}

void RPCConsole::banSelectedNode(int bantime)
{
    if (!m_client_model) return;
    for (const QModelIndex& row : GUIUtil::getEntryData(ui->peerWidget, PeerTableModel::Peer)) {
        const auto* stats = row.data(PeerTableModel::StatsRole).value<CNodeCombinedStats*>();
        if (!stats) continue;
        const CNetAddr address = stats->node_stats.addr;
        m_node.ban(address, bantime);
        m_node.disconnectByAddress(address);
    }
    clearSelectedNode();
    m_client_model->getBanTableModel()->refresh();
}

void RPCConsole::unbanSelectedNode()
{
    if (!m_client_model) return;
    for (const QModelIndex& row : GUIUtil::getEntryData(ui->banlistWidget, BanTableModel::IpNetmask)) {
        CSubNet subnet;
        if (LookupSubNet(row.data().toString().toStdString(), subnet) && subnet.IsValid() && m_node.unban(subnet)) {
            m_client_model->getBanTableModel()->refresh();
        }
    }
}

void RPCConsole::clearSelectedNode()
{
    if (ui->peerWidget->selectionModel()) ui->peerWidget->selectionModel()->clearSelection();
    updateDetailWidget();
}

void RPCConsole::showOrHideBanTableIfRequired()
{
    if (!m_client_model) return;
    const bool visible = m_client_model->getBanTableModel()->shouldShow();
    ui->banlistWidget->setVisible(visible);
    ui->banHeading->setVisible(visible);
}
