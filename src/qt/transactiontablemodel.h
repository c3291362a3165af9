#ifndef ZELNO_QT_TRANSACTIONTABLEMODEL_H
#define ZELNO_QT_TRANSACTIONTABLEMODEL_H

// One wallet's transaction history as a table: a row per TransactionRecord, kept
// in ascending transaction-hash order (byte-wise) so that a change finds its rows
// by bisection. Filled once at construction, then changed only by the wallet's
// transaction notifications, which arrive on wallet threads and reach the rows as
// queued calls; while the wallet rescans they are held back and replayed at the
// end, the first of a burst of more than ten with the processing flag set. A row's
// status is worked out only when a view makes an index for it, and only with a try
// of the wallet's lock: a busy wallet keeps the old status. GUI thread only,
// except for the notification callbacks.

#include <qt/transactionrecord.h>

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QModelIndex>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <utility>

namespace interfaces {
class Handler;
} // namespace interfaces

class PlatformStyle;
class TransactionTablePriv;
class WalletModel;

class TransactionTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    /** platformStyle is not null and outlives the model: the status icons are tinted with it here. */
    explicit TransactionTableModel(const PlatformStyle* platformStyle, WalletModel* parent = nullptr);
    ~TransactionTableModel() override;

    enum ColumnIndex {
        Status = 0,
        Watchonly = 1,
        Date = 2,
        Type = 3,
        ToAddress = 4,
        Amount = 5,
    };

    enum RoleIndex {
        TypeRole = Qt::UserRole,     //!< record type as int
        DateRole,                    //!< QDateTime
        WatchonlyRole,               //!< bool
        WatchonlyDecorationRole,     //!< the eye icon, or nothing
        LongDescriptionRole,         //!< the HTML details page
        AddressRole,                 //!< address text
        LabelRole,                   //!< the address book's label of the address
        AmountRole,                  //!< net amount in zelnits (qint64)
        TxHashRole,                  //!< txid hex
        TxHexRole,                   //!< the whole transaction in hex; empty when gone
        TxPlainTextRole,             //!< one-line plain text
        ConfirmedRole,               //!< Confirmed or Confirming
        FormattedAmountRole,         //!< amount text without brackets or separators
        StatusRole,                  //!< TransactionStatus::Status as int
        RawDecorationRole,           //!< untinted icon or colour by column
    };

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    /** Refreshes the row's status first when the tip moved or the row is stale. */
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;

    /** Whether a row in this state shows the same after another block: worked
     *  out, and confirmed past the recommended depth, conflicted, abandoned or
     *  replaced. Anything else changes only with a notification of its own. */
    static bool SettledStatus(const TransactionStatus& status);

    /** Set while a burst of held-back changes is replayed. */
    bool processingQueuedTransactions() const { return fProcessingQueuedTransactions; }

    WalletModel* getWalletModel() const { return walletModel; }

public Q_SLOTS:
    /** Applies one change of the wallet (hash as hex, ChangeType as int). */
    void updateTransaction(const QString& hash, int status, bool showTransaction);
    /** Marks every row stale (after the wallet processed a new block), works
     *  out again the rows whose shown state may follow the depth (those read
     *  and found unsettled, see SettledStatus, or read while the wallet was
     *  busy, or changed since) and announces the cells that changed: the status
     *  cell for a new depth, the whole row for a new kind of status or balance
     *  state. Costs what those rows cost, not the history's length. */
    void updateConfirmations();
    void updateDisplayUnit();
    void updateAmountColumnTitle();
    /** Set by the replay of held-back changes. */
    void setProcessingQueuedTransactions(bool value) { fProcessingQueuedTransactions = value; }

private:
    WalletModel* walletModel;
    std::unique_ptr<interfaces::Handler> m_handler_transaction_changed;
    std::unique_ptr<interfaces::Handler> m_handler_show_progress;
    QStringList columns;
    std::unique_ptr<TransactionTablePriv> priv;
    bool fProcessingQueuedTransactions{false};
    const PlatformStyle* platformStyle;
    /** The icons of resources, each made once: equal icons share one cache key,
     *  so that their tinted copies can be kept. */
    mutable QHash<QString, QIcon> m_resource_icons;
    /** The decorations tinted with the text colour, by icon and colour. */
    mutable std::map<std::pair<qint64, QRgb>, QIcon> m_tinted_icons;

    /** The settings model's display unit; ZLN without a settings model. */
    int displayUnit() const;
    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();

    /** Announces the cells of the row that show a change from before to after;
     *  all of them while the row is stale (the wallet was busy). */
    void announceStatusChange(int row, const TransactionStatus& before, const TransactionStatus& after, bool stale);
    QString lookupAddress(const std::string& address, bool tooltip) const;
    /** The wallet's label of the address; for a ", "-joined list (a payment to
     *  yourself) the labels its addresses have, joined the same way. */
    QString labelFor(const std::string& address) const;
    QVariant addressColor(const TransactionRecord* wtx) const;
    QString formatTxStatus(const TransactionRecord* wtx) const;
    QString formatTxDate(const TransactionRecord* wtx) const;
    QString formatTxType(const TransactionRecord* wtx) const;
    QString formatTxToAddress(const TransactionRecord* wtx, bool tooltip) const;
    QString formatTxAmount(const TransactionRecord* wtx, bool showUnconfirmed, int separators) const;
    QString formatTooltip(const TransactionRecord* rec) const;
    QString formatTxPlainText(const TransactionRecord* rec) const;
    QIcon ResourceIcon(const QString& path) const;
    /** The icon tinted with the text colour, tinted once per icon and colour. */
    QIcon TintedIcon(const QIcon& icon) const;
    /** Reads and tints the status column's icons ahead of their first use. */
    void PrepareStatusIcons() const;
    QVariant txStatusDecoration(const TransactionRecord* wtx) const;
    QVariant txWatchonlyDecoration(const TransactionRecord* wtx) const;
    QVariant txAddressDecoration(const TransactionRecord* wtx) const;

    friend class TransactionTablePriv;
};

#endif // ZELNO_QT_TRANSACTIONTABLEMODEL_H
