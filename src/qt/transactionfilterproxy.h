#ifndef ZELNO_QT_TRANSACTIONFILTERPROXY_H
#define ZELNO_QT_TRANSACTIONFILTERPROXY_H

// Hides rows of the transaction table by status, type, watch-only involvement,
// an inclusive date range, search text and minimum amount, and can cap the number
// of rows it reports (after filtering and sorting). Reads the source rows only
// through the table's custom roles. GUI thread.

#include <consensus/amount.h>

#include <QDateTime>
#include <QSortFilterProxyModel>

#include <cstdint>

class TransactionFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TransactionFilterProxy(QObject* parent = nullptr);

    /** Time 0, the earliest date. */
    static const QDateTime MIN_DATE;
    /** Time 4294967295 (2106-02-07T06:28:15 UTC), the latest date. */
    static const QDateTime MAX_DATE;
    /** Every record type: bit n stands for type n. */
    static const quint32 ALL_TYPES = 0xFFFFFFFF;

    static quint32 TYPE(int type) { return 1u << type; }

    enum WatchOnlyFilter {
        WatchOnlyFilter_All,
        WatchOnlyFilter_Yes,
        WatchOnlyFilter_No,
    };

    /** Both ends inclusive. */
    void setDateRange(const QDateTime& from, const QDateTime& to);
    /** Matched case-insensitively in the address, the label and the txid. */
    void setSearchString(const QString&);
    void setTypeFilter(quint32 modes);
    /** Rows whose absolute net amount is below minimum are hidden. */
    void setMinAmount(const CAmount& minimum);
    void setWatchOnlyFilter(WatchOnlyFilter filter);
    /** -1 for no cap. Only stored: the views see it at their next row count. */
    void setLimit(int limit);
    /** Whether conflicted rows show. */
    void setShowInactive(bool showInactive);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    QDateTime dateFrom;
    QDateTime dateTo;
    /** The range as seconds since the epoch (MIN_DATE to MAX_DATE at first). */
    qint64 m_from_secs{0};
    qint64 m_to_secs{0xFFFFFFFF};
    QString m_search_string;
    quint32 typeFilter;
    WatchOnlyFilter watchOnlyFilter;
    CAmount minAmount;
    int limitRows;
    bool showInactive;
};

#endif // ZELNO_QT_TRANSACTIONFILTERPROXY_H
