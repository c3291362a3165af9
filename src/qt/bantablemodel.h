#ifndef ZELNO_QT_BANTABLEMODEL_H
#define ZELNO_QT_BANTABLEMODEL_H

// The node's ban list as a table: subnet and end of the ban. Reloaded whole on
// every refresh (the node's notification, a ban or unban, a new sort order);
// the sort is stable, so equal rows keep the list's subnet order and do not
// jump between reloads. GUI thread only.

#include <addrdb.h>
#include <netaddress.h>

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <memory>

namespace interfaces {
class Node;
}

struct CCombinedBan {
    CSubNet subnet;
    CBanEntry banEntry;
};

/** Orders rows by one column; descending exchanges the two sides. */
class BannedNodeLessThan
{
public:
    BannedNodeLessThan(int column, Qt::SortOrder order) : m_column(column), m_order(order) {}
    bool operator()(const CCombinedBan& left, const CCombinedBan& right) const;

private:
    int m_column;
    Qt::SortOrder m_order;
};

class BanTablePriv;

class BanTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum ColumnIndex {
        IpNetmask = 0,
        BannedUntil = 1,
    };

    /** Loads the list at once; unsorted (subnet order) until sort is called. */
    explicit BanTableModel(interfaces::Node& node, QObject* parent = nullptr);
    ~BanTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    /** The index's internal pointer is its row's record, valid until the next refresh. */
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    /** Whether there is any ban to show. */
    bool shouldShow();

public Q_SLOTS:
    void refresh();

private:
    interfaces::Node& m_node;
    const QStringList m_columns;
    std::unique_ptr<BanTablePriv> m_priv;
};

#endif // ZELNO_QT_BANTABLEMODEL_H
