/*
 * Serves a node's peer statistics to Qt views from a list of records that refresh() replaces with
 * a new snapshot, first in the constructor and then on each timer tick or direct call. index()
 * puts a record's address into the model index and data() reads the record back through it.
 * Because refresh() swaps in new storage, an index taken earlier must be fetched again before its
 * data is read.
 */
#include <qt/peertablemodel.h>

#include <qt/guiutil.h>

#include <interfaces/node.h>

#include <QTimer>

#include <chrono>
#include <utility>

namespace {
constexpr int REFRESH_INTERVAL_MS = 250;
constexpr int RIGHT = Qt::AlignRight | Qt::AlignVCenter;
constexpr int CENTRE = Qt::AlignCenter;
} // namespace

PeerTableModel::PeerTableModel(interfaces::Node& node, QObject* parent)
    : QAbstractTableModel(parent), m_node(node),
      m_columns{tr("Peer"), tr("Address"), tr("Type"), tr("Network"), tr("Ping"), tr("Sent"), tr("Received"),
                tr("User Agent")},
      m_refresh_timer(new QTimer(this))
{
    // The registered name lets Qt find the pointer type at run time, as a queued signal carrying
    // it would need.
    qRegisterMetaType<CNodeCombinedStats*>("CNodeCombinedStats*");
    connect(m_refresh_timer, &QTimer::timeout, this, &PeerTableModel::refresh);
    m_refresh_timer->setInterval(REFRESH_INTERVAL_MS);
    refresh();
}

void PeerTableModel::startAutoRefresh() { m_refresh_timer->start(); }

void PeerTableModel::stopAutoRefresh() { m_refresh_timer->stop(); }

// A valid parent is a cell, and cells have no children in a table.
int PeerTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_peers.size(); }

int PeerTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns.size();
}

QModelIndex PeerTableModel::index(int row, int column, const QModelIndex&) const
{
    // The range check comes first because m_peers[row] must exist before its address is taken.
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return {};
    return createIndex(row, column, const_cast<CNodeCombinedStats*>(&m_peers[row]));
}

Qt::ItemFlags PeerTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant PeerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size()) {
        return m_columns[section];
    }
    return {};
}

QVariant PeerTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    auto* rec = static_cast<CNodeCombinedStats*>(index.internalPointer());
    const CNodeStats& stats = rec->node_stats;
    const auto column = static_cast<Column>(index.column());
    if (role == Qt::DisplayRole) {
        switch (column) {
        case Peer:
            return QVariant::fromValue<qint64>(stats.node_id);
        case Address:
            return QString::fromUtf8(stats.inbound ? "\u2193 " : "\u2191 ") + QString::fromStdString(stats.addr_name);
        case Type:
            return GUIUtil::ConnectionTypeToQString(stats.conn_type, /*prepend_direction=*/false);
        case Network:
            return GUIUtil::NetworkToQString(stats.network);
        case Ping:
            return GUIUtil::formatPingTime(std::chrono::microseconds{stats.min_ping_time});
        case Sent:
            return GUIUtil::formatBytes(stats.send_bytes);
        case Received:
            return GUIUtil::formatBytes(stats.recv_bytes);
        case UserAgent:
            return QString::fromStdString(stats.clean_subver);
        }
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        switch (column) {
        case Peer:
        case Ping:
        case Sent:
        case Received:
            return RIGHT;
        case Type:
        case Network:
            return CENTRE;
        case Address:
        case UserAgent:
            return {};
        }
        return {};
    }
    if (role == StatsRole) return QVariant::fromValue(rec);
    return {};
}

void PeerTableModel::refresh()
{
    interfaces::Node::NodesStats snapshot;
    m_node.getNodesStats(snapshot);
    QList<CNodeCombinedStats> peers;
    peers.reserve(static_cast<int>(snapshot.size()));
    // The snapshot's tuple has the flag in the middle and the record has it last, hence the
    // reordering. The binding is a non-const reference so that the moves can take the data out of
    // the snapshot.
    for (auto& [node_stats, found, state_stats] : snapshot) {
        peers.append(CNodeCombinedStats{std::move(node_stats), std::move(state_stats), found});
    }

    // The node lists peers by ascending id with new ones at the end: a row whose
    // id differs from the new entry at its position belongs to a peer that left.
    for (int i = 0; i < m_peers.size();) {
        // With rows 3, 5, 8 and a snapshot of 3, 8, 9, row 3 matches, 5 meets 8 and is removed,
        // and 8 then matches at position 1. i stays put after a removal because the next row
        // slides into its place.
        if (i < peers.size() && m_peers[i].node_stats.node_id == peers[i].node_stats.node_id) {
            ++i;
            continue;
        }
        beginRemoveRows(QModelIndex(), i, i);
        m_peers.removeAt(i);
        endRemoveRows();
    }
    if (m_peers.size() < peers.size()) {
        // What the snapshot has beyond the surviving rows is the new peers, in that example rows 2
        // to 2. The swap must lie between begin and end, where views expect the row count to
        // change.
        beginInsertRows(QModelIndex(), m_peers.size(), peers.size() - 1);
        m_peers.swap(peers);
        endInsertRows();
    } else {
        m_peers.swap(peers);
    }
    // The swap also brought new figures for the surviving rows, which the row signals do not
    // announce.
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}
