/*
 * Each row is tested in filterAcceptsRow against the stored criteria, and a row stays only if it
 * passes every test. The setters store a criterion and, except for the row cap, have the base
 * class filter again at once. The cap takes no part in filtering: rowCount applies it to what the
 * base class has left after filtering and sorting.
 */
#include <qt/transactionfilterproxy.h>

#include <qt/transactionrecord.h>
#include <qt/transactiontablemodel.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

const QDateTime TransactionFilterProxy::MIN_DATE = QDateTime::fromSecsSinceEpoch(0);
const QDateTime TransactionFilterProxy::MAX_DATE = QDateTime::fromSecsSinceEpoch(0xFFFFFFFF);

// Every criterion starts open, so a new proxy hides nothing. The date range in seconds takes its
// start values from the header, which match MIN_DATE and MAX_DATE.
TransactionFilterProxy::TransactionFilterProxy(QObject* parent)
    : QSortFilterProxyModel(parent), dateFrom(MIN_DATE), dateTo(MAX_DATE), m_search_string(), typeFilter(ALL_TYPES),
      watchOnlyFilter(WatchOnlyFilter_All), minAmount(0), limitRows(-1), showInactive(true)
{
}

bool TransactionFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);

    const int status = index.data(TransactionTableModel::StatusRole).toInt();
    if (!showInactive && status == TransactionStatus::Conflicted) return false;

    const int type = index.data(TransactionTableModel::TypeRole).toInt();
    // The type number picks one bit of the mask: type 4 gives 16, so a mask of 48 (types 4 and 5)
    // lets it through and a mask of 4 (type 2) does not.
    if (!(TYPE(type) & typeFilter)) return false;

    const bool involvesWatchAddress = index.data(TransactionTableModel::WatchonlyRole).toBool();
    if (involvesWatchAddress && watchOnlyFilter == WatchOnlyFilter_No) return false;
    if (!involvesWatchAddress && watchOnlyFilter == WatchOnlyFilter_Yes) return false;

    // Compared as instants in seconds: a local date and time per row would look the
    // time zone up for each.
    const qint64 when = static_cast<uint32_t>(
        sourceModel()->index(sourceRow, TransactionTableModel::Date, sourceParent).data(Qt::EditRole).toLongLong());
    // The row's time was narrowed to 32 unsigned bits, so it lies between 0 and 4294967295 and the
    // initial range excludes no row.
    if (when < m_from_secs || when > m_to_secs) return false;

    // Every text holds the empty search: a history without one is not read for it.
    if (!m_search_string.isEmpty()) {
        const QString address = index.data(TransactionTableModel::AddressRole).toString();
        const QString label = index.data(TransactionTableModel::LabelRole).toString();
        const QString txid = index.data(TransactionTableModel::TxHashRole).toString();
        if (!address.contains(m_search_string, Qt::CaseInsensitive) &&
            !label.contains(m_search_string, Qt::CaseInsensitive) &&
            !txid.contains(m_search_string, Qt::CaseInsensitive)) {
            return false;
        }
    }

    if (minAmount > 0) {
        // Payments are negative, so the size is compared without its sign: with a minimum of 500,
        // a row of -500 stays and one of -499 goes.
        const qint64 amount = std::llabs(index.data(TransactionTableModel::AmountRole).toLongLong());
        if (amount < minAmount) return false;
    }

    return true;
}

void TransactionFilterProxy::setDateRange(const QDateTime& from, const QDateTime& to)
{
    dateFrom = from;
    dateTo = to;
    // The filter reads only these whole seconds, so they must be set before it runs again.
    m_from_secs = from.toSecsSinceEpoch();
    m_to_secs = to.toSecsSinceEpoch();
    invalidateFilter();
}

void TransactionFilterProxy::setSearchString(const QString& search_string)
{
    // An unchanged text returns early and spares a pass over all rows.
    if (m_search_string == search_string) return;
    m_search_string = search_string;
    invalidateFilter();
}

void TransactionFilterProxy::setTypeFilter(quint32 modes)
{
    // A mask joins TYPE bits with "or"; 0 hides every row.
    typeFilter = modes;
    invalidateFilter();
}

void TransactionFilterProxy::setMinAmount(const CAmount& minimum)
{
    minAmount = minimum;
    invalidateFilter();
}

void TransactionFilterProxy::setWatchOnlyFilter(WatchOnlyFilter filter)
{
    watchOnlyFilter = filter;
    invalidateFilter();
}

void TransactionFilterProxy::setLimit(int limit)
{
    limitRows = limit;
}

void TransactionFilterProxy::setShowInactive(bool _showInactive)
{
    showInactive = _showInactive;
    invalidateFilter();
}

int TransactionFilterProxy::rowCount(const QModelIndex& parent) const
{
    // With 40 rows left and a cap of 5 this gives 5, the first five in sort order; a cap of 0
    // shows none.
    if (limitRows != -1) return std::min(QSortFilterProxyModel::rowCount(parent), limitRows);
    return QSortFilterProxyModel::rowCount(parent);
}
