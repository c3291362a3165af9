#ifndef ZELNO_QT_PEERTABLESORTPROXY_H
#define ZELNO_QT_PEERTABLESORTPROXY_H

// Sorts the peer table by each column's raw statistic (numbers as numbers with
// their own signedness, texts byte by byte), not by the display text.

#include <QSortFilterProxyModel>

class PeerTableSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit PeerTableSortProxy(QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left_index, const QModelIndex& right_index) const override;
};

#endif // ZELNO_QT_PEERTABLESORTPROXY_H
