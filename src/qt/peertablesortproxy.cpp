/*
 * Orders rows by fetching both peers' records through StatsRole and comparing the field behind the
 * sorted column, so 9 bytes sort before 10 whatever the formatted text says. Each comparison is a
 * strict less-than: equal values give false both ways, which the sort takes as a tie.
 */
#include <qt/peertablesortproxy.h>

#include <qt/peertablemodel.h>

#include <cassert>
#include <cstdint>
#include <string>

PeerTableSortProxy::PeerTableSortProxy(QObject* parent) : QSortFilterProxyModel(parent) {}

bool PeerTableSortProxy::lessThan(const QModelIndex& left_index, const QModelIndex& right_index) const
{
    const auto* left_rec = sourceModel()->data(left_index, PeerTableModel::StatsRole).value<CNodeCombinedStats*>();
    const auto* right_rec = sourceModel()->data(right_index, PeerTableModel::StatsRole).value<CNodeCombinedStats*>();
    // A source model that does not answer StatsRole with this pointer type yields null here.
    assert(left_rec && right_rec);
    const CNodeStats& left = left_rec->node_stats;
    const CNodeStats& right = right_rec->node_stats;
    // std::string compares as unsigned bytes, shorter first on a common prefix.
    switch (static_cast<PeerTableModel::Column>(left_index.column())) {
    case PeerTableModel::Peer:
        return left.node_id < right.node_id;
    case PeerTableModel::Address:
        return left.addr_name.compare(right.addr_name) < 0;
    case PeerTableModel::Type:
        // Types and networks follow the numeric order of their enums, not the alphabet of their
        // names.
        return static_cast<int>(left.conn_type) < static_cast<int>(right.conn_type);
    case PeerTableModel::Network:
        return static_cast<int>(left.network) < static_cast<int>(right.network);
    case PeerTableModel::Ping:
        return left.min_ping_time < right.min_ping_time;
    case PeerTableModel::Sent:
        return left.send_bytes < right.send_bytes;
    case PeerTableModel::Received:
        return left.recv_bytes < right.recv_bytes;
    case PeerTableModel::UserAgent:
        return left.clean_subver.compare(right.clean_subver) < 0;
    }
    return false;
}
