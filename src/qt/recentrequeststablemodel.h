#ifndef ZELNO_QT_RECENTREQUESTSTABLEMODEL_H
#define ZELNO_QT_RECENTREQUESTSTABLEMODEL_H

// The table of a wallet's payment requests. Each request lives in the wallet as
// an opaque value under the requested address and the key "rr" + id; the model
// reads them all once, adds new ones at the top and erases deleted ones. Ids
// start at 1 and are never reused while the model lives, also after deletions.
// GUI thread only.

#include <qt/sendcoinsrecipient.h>

#include <serialize.h>

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <string>

class WalletModel;

/** One stored payment request. Stored form: version (int32), id (int64), the
 *  date as unsigned seconds since 1970 (uint32), then the recipient's stored
 *  form. Reading checks no field. */
class RecentRequestEntry
{
public:
    static const int CURRENT_VERSION = 1;
    int nVersion{CURRENT_VERSION};
    int64_t id{0}; //!< 0: not a usable entry
    QDateTime date;
    SendCoinsRecipient recipient;

    SERIALIZE_METHODS(RecentRequestEntry, obj)
    {
        uint32_t date_secs;
        SER_WRITE(obj, date_secs = static_cast<uint32_t>(obj.date.toSecsSinceEpoch()));
        READWRITE(obj.nVersion, obj.id, date_secs, obj.recipient);
        SER_READ(obj, obj.date = QDateTime::fromSecsSinceEpoch(date_secs));
    }
};

/** Orders entries by one column of the table; any other column orders by id. */
class RecentRequestEntryLessThan
{
public:
    RecentRequestEntryLessThan(int column, Qt::SortOrder order) : column(column), order(order) {}
    bool operator()(const RecentRequestEntry& left, const RecentRequestEntry& right) const;

private:
    int column;
    Qt::SortOrder order;
};

class RecentRequestsTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    /** Reads every request the wallet stores; those that cannot be read are
     *  skipped with a warning in the log. */
    explicit RecentRequestsTableModel(WalletModel* parent);

    enum ColumnIndex {
        Date = 0,
        Label = 1,
        Message = 2,
        Amount = 3,
        NUMBER_OF_COLUMNS
    };

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    /** Changes nothing. */
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    /** Erases the rows' requests from the wallet, in order. False, with the table
     *  unchanged, for an empty or out-of-range span and at the first erasure the
     *  wallet refuses (those erased before it stay erased). */
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    const RecentRequestEntry& entry(int row) const { return list[row]; }
    /** Stores a new request with the next id and shows it as row 0; a request
     *  the wallet refuses to store is dropped silently, its id used up. The
     *  address must be in the wallet's address book. */
    void addNewRequest(const SendCoinsRecipient& recipient);
    /** Reads one stored request and shows it as row 0; an entry with id 0 is
     *  dropped. Throws the serialization error of a value that cannot be read. */
    void addNewRequest(const std::string& recipient);
    void addNewRequest(RecentRequestEntry& recipient);

public Q_SLOTS:
    void updateDisplayUnit();

private:
    WalletModel* walletModel;
    QStringList columns;
    QList<RecentRequestEntry> list;
    int64_t nReceiveRequestsMaxId{0};

    void updateAmountColumnTitle();
    /** "Requested (<unit>)"; empty without a settings model. */
    QString getAmountTitle();
};

#endif // ZELNO_QT_RECENTREQUESTSTABLEMODEL_H
