#ifndef ZELNO_QT_PEERTABLEMODEL_H
#define ZELNO_QT_PEERTABLEMODEL_H

// The connected peers as a table, one row per peer in the node's order
// (ascending node id). A refresh diffs the new snapshot against the rows by
// position, so surviving rows keep their places and views their selection:
// gone peers are removed row by row, new ones appended as one block, and the
// model is never reset. GUI thread only.

#include <net/node.h>
#include <net_processing.h>

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

class QTimer;

namespace interfaces {
class Node;
}

struct CNodeCombinedStats {
    CNodeStats node_stats;
    CNodeStateStats state_stats;
    bool has_state_stats{false};
};
Q_DECLARE_METATYPE(CNodeCombinedStats*)

class PeerTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        Peer = 0,
        Address,
        Type,
        Network,
        Ping,
        Sent,
        Received,
        UserAgent,
    };

    /** A pointer to the row's CNodeCombinedStats, valid until the next refresh. */
    enum { StatsRole = Qt::UserRole };

    /** Filled from node at once; the refresh timer is idle. */
    explicit PeerTableModel(interfaces::Node& node, QObject* parent = nullptr);

    void startAutoRefresh();
    void stopAutoRefresh();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

public Q_SLOTS:
    void refresh();

private:
    interfaces::Node& m_node;
    QList<CNodeCombinedStats> m_peers;
    const QStringList m_columns;
    QTimer* m_refresh_timer;
};

#endif // ZELNO_QT_PEERTABLEMODEL_H
