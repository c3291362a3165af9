#include <qt/transactiontablemodel.h>

#include <qt/modellink.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>
#include <qt/zelnounits.h>

#include <interfaces/handler.h>
#include <interfaces/wallet.h>
#include <uint256.h>
#include <wallet/wallet.h>

#include <QDebug>
#include <QList>

#include <algorithm>
#include <cassert>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

/** More held-back changes than this are replayed with only the last ones announced. */
constexpr int MAX_ANNOUNCED_QUEUED = 10;

void Invoke(bool invoked) { assert(invoked && "invoked"); }

bool HashLess(const TransactionRecord& a, const TransactionRecord& b) { return a.hash < b.hash; }

struct TransactionNotification {
    uint256 hash;
    wallet::ChangeType status;
    bool showTransaction;

    void invoke(QObject* model) const
    {
        const QString strHash = QString::fromStdString(hash.GetHex());
        qDebug() << "NotifyTransactionChanged: " + strHash + " status= " + QString::number(status);
        Invoke(QMetaObject::invokeMethod(model, "updateTransaction", Qt::QueuedConnection, Q_ARG(QString, strHash),
                                         Q_ARG(int, status), Q_ARG(bool, showTransaction)));
    }
};

} // namespace

class TransactionTablePriv
{
public:
    explicit TransactionTablePriv(TransactionTableModel* parent) : parent(parent) {}

    TransactionTableModel* const parent;
    /** What the wallet's callbacks reach this through: cut before the model goes. */
    const std::shared_ptr<ModelLink<TransactionTablePriv>> link{
        std::make_shared<ModelLink<TransactionTablePriv>>(*this)};
    /** Every row, in ascending hash order; a transaction's rows adjacent. GUI thread only. */
    QList<TransactionRecord> cachedWallet;
    /** The transactions with a row whose shown state may follow the depth: not
     *  settled when last worked out, not worked out when last read (the wallet
     *  was busy), or changed since. A row never read is shown nowhere yet; all
     *  that a block needs to look at. */
    std::set<uint256> unsettled;
    /** Counts the wallet's blocks: a row worked out at another count is stale. */
    quint64 generation{0};

    std::mutex mutex;
    bool loaded{false};  // guarded by mutex
    bool loading{false}; // guarded by mutex
    std::vector<TransactionNotification> queuedNotifications; // guarded by mutex

    /** The one initial fill. Subscribed before, so changes made meanwhile queue up. */
    void refreshWallet(interfaces::Wallet& wallet)
    {
        for (const interfaces::WalletTx& wtx : wallet.getWalletTxs()) {
            if (TransactionRecord::showTransaction()) cachedWallet.append(TransactionRecord::decomposeTransaction(wtx));
        }
        // Bisection relies on hash order: sort when the wallet's listing is not in it.
        if (!std::is_sorted(cachedWallet.begin(), cachedWallet.end(), HashLess)) {
            std::stable_sort(cachedWallet.begin(), cachedWallet.end(), HashLess);
        }
        std::lock_guard<std::mutex> lock(mutex);
        loaded = true;
        DispatchNotifications();
    }

    /** On the wallet's thread. */
    void NotifyTransactionChanged(const uint256& hash, wallet::ChangeType status)
    {
        const TransactionNotification notification{hash, status, TransactionRecord::showTransaction()};
        std::lock_guard<std::mutex> lock(mutex);
        if (!loaded || loading) {
            queuedNotifications.push_back(notification);
            return;
        }
        notification.invoke(parent);
    }

    /** On the wallet's thread. */
    void ShowProgress(int progress)
    {
        std::lock_guard<std::mutex> lock(mutex);
        loading = progress < 100;
        if (loaded && !loading) DispatchNotifications();
    }

    /** Replays the held-back changes; the caller holds mutex. */
    void DispatchNotifications()
    {
        if (!loaded || loading) return;
        const size_t size = queuedNotifications.size();
        if (size > static_cast<size_t>(MAX_ANNOUNCED_QUEUED)) {
            Invoke(QMetaObject::invokeMethod(parent, "setProcessingQueuedTransactions", Qt::QueuedConnection,
                                             Q_ARG(bool, true)));
        }
        for (size_t i = 0; i < size; ++i) {
            if (size - i <= static_cast<size_t>(MAX_ANNOUNCED_QUEUED)) {
                Invoke(QMetaObject::invokeMethod(parent, "setProcessingQueuedTransactions", Qt::QueuedConnection,
                                                 Q_ARG(bool, false)));
            }
            queuedNotifications[i].invoke(parent);
        }
        queuedNotifications.clear();
    }

    /** Applies one change on the GUI thread. */
    void updateWallet(interfaces::Wallet& wallet, const uint256& hash, int status, bool showTransaction)
    {
        qDebug() << "TransactionTablePriv::updateWallet: " + QString::fromStdString(hash.ToString()) + " " +
                        QString::number(status);
        const auto [lowerIndex, upperIndex] = rowsOf(hash);
        const bool inModel = lowerIndex != upperIndex;

        if (status == wallet::CT_UPDATED) {
            if (showTransaction && !inModel) status = wallet::CT_NEW;
            if (!showTransaction && inModel) status = wallet::CT_DELETED;
        }
        qDebug() << "    inModel=" + QString::number(inModel) + " Index=" + QString::number(lowerIndex) + "-" +
                        QString::number(upperIndex) + " showTransaction=" + QString::number(showTransaction) +
                        " derivedStatus=" + QString::number(status);

        switch (status) {
        case wallet::CT_NEW: {
            if (inModel) {
                qWarning() << "TransactionTablePriv::updateWallet: Warning: Got CT_NEW, but transaction is already in model";
                break;
            }
            if (!showTransaction) break;
            const interfaces::WalletTx wtx = wallet.getWalletTx(hash);
            if (!wtx.tx) {
                qWarning() << "TransactionTablePriv::updateWallet: Warning: Got CT_NEW, but transaction is not in wallet";
                break;
            }
            const QList<TransactionRecord> toInsert = TransactionRecord::decomposeTransaction(wtx);
            if (toInsert.isEmpty()) break;
            parent->beginInsertRows(QModelIndex(), lowerIndex, lowerIndex + toInsert.size() - 1);
            int insert_idx = lowerIndex;
            for (const TransactionRecord& rec : toInsert) cachedWallet.insert(insert_idx++, rec);
            unsettled.insert(hash);
            parent->endInsertRows();
            break;
        }
        case wallet::CT_DELETED:
            if (!inModel) {
                qWarning() << "TransactionTablePriv::updateWallet: Warning: Got CT_DELETED, but transaction is not in model";
                break;
            }
            parent->beginRemoveRows(QModelIndex(), lowerIndex, upperIndex - 1);
            cachedWallet.erase(cachedWallet.begin() + lowerIndex, cachedWallet.begin() + upperIndex);
            unsettled.erase(hash);
            parent->endRemoveRows();
            break;
        case wallet::CT_UPDATED:
            // Stale, and announced: the views and filters read these rows again.
            if (!inModel) break;
            for (int i = lowerIndex; i < upperIndex; ++i) cachedWallet[i].status.needsUpdate = true;
            unsettled.insert(hash);
            Q_EMIT parent->dataChanged(parent->index(lowerIndex, 0),
                                       parent->index(upperIndex - 1, parent->columnCount() - 1));
            break;
        }
    }

    int size() const { return cachedWallet.size(); }

    /** The rows of the transaction, [first, end), found by bisection. */
    std::pair<int, int> rowsOf(const uint256& hash) const
    {
        TransactionRecord probe(hash, 0);
        const auto lower = std::lower_bound(cachedWallet.begin(), cachedWallet.end(), probe, HashLess);
        const auto upper = std::upper_bound(lower, cachedWallet.end(), probe, HashLess);
        return {static_cast<int>(lower - cachedWallet.begin()), static_cast<int>(upper - cachedWallet.begin())};
    }

    /** Whether the row's status must be worked out again before it is shown. */
    bool stale(const TransactionRecord& rec, const uint256& cur_block_hash) const
    {
        return cur_block_hash.IsNull() || rec.statusUpdateNeeded(cur_block_hash) || rec.status.generation != generation;
    }

    /** The row's record, its status refreshed first when stale and the wallet's lock is free. */
    TransactionRecord* index(interfaces::Wallet& wallet, const uint256& cur_block_hash, int idx)
    {
        if (idx < 0 || idx >= cachedWallet.size()) return nullptr;
        TransactionRecord* rec = &cachedWallet[idx];
        if (!cur_block_hash.IsNull() && stale(*rec, cur_block_hash)) {
            interfaces::WalletTxStatus wtx;
            int numBlocks;
            int64_t block_time;
            if (wallet.tryGetTxStatus(rec->hash, wtx, numBlocks, block_time)) {
                rec->updateStatus(wtx, cur_block_hash, numBlocks, block_time);
                rec->status.generation = generation;
                if (!TransactionTableModel::SettledStatus(rec->status)) {
                    unsettled.insert(rec->hash);
                } else if (unsettled.count(rec->hash)) {
                    forgetIfSettled(rec->hash);
                }
            } else {
                unsettled.insert(rec->hash);
            }
        }
        return rec;
    }

    /** Takes the transaction out of the unsettled ones once all its rows are settled. */
    void forgetIfSettled(const uint256& hash)
    {
        const auto [first, end] = rowsOf(hash);
        for (int row = first; row < end; ++row) {
            if (!TransactionTableModel::SettledStatus(cachedWallet[row].status)) return;
        }
        unsettled.erase(hash);
    }
};

TransactionTableModel::TransactionTableModel(const PlatformStyle* platformStyle, WalletModel* parent)
    : QAbstractTableModel(parent), walletModel(parent), priv(std::make_unique<TransactionTablePriv>(this)),
      platformStyle(platformStyle)
{
    subscribeToCoreSignals();
    columns << QString() << QString() << tr("Date") << tr("Type") << tr("Label")
            << ZelnoUnits::getAmountColumnTitle(displayUnit());
    priv->refreshWallet(walletModel->wallet());
    PrepareStatusIcons();
    if (OptionsModel* options = walletModel->getOptionsModel()) {
        connect(options, &OptionsModel::displayUnitChanged, this, &TransactionTableModel::updateDisplayUnit);
    }
}

int TransactionTableModel::displayUnit() const
{
    const OptionsModel* options = walletModel->getOptionsModel();
    return options ? options->getDisplayUnit() : ZelnoUnits::ZLN;
}

TransactionTableModel::~TransactionTableModel()
{
    unsubscribeFromCoreSignals();
}

void TransactionTableModel::subscribeToCoreSignals()
{
    const std::shared_ptr<ModelLink<TransactionTablePriv>> link = priv->link;
    m_handler_transaction_changed =
        walletModel->wallet().handleTransactionChanged([link](const uint256& hash, wallet::ChangeType status) {
            link->Call([&](TransactionTablePriv& p) { p.NotifyTransactionChanged(hash, status); });
        });
    m_handler_show_progress = walletModel->wallet().handleShowProgress([link](const std::string&, int progress) {
        link->Call([&](TransactionTablePriv& p) { p.ShowProgress(progress); });
    });
}

void TransactionTableModel::unsubscribeFromCoreSignals()
{
    m_handler_transaction_changed->disconnect();
    m_handler_show_progress->disconnect();
    // A callback that started before the disconnects may still run.
    priv->link->Cut();
}

void TransactionTableModel::updateAmountColumnTitle()
{
    columns[Amount] = ZelnoUnits::getAmountColumnTitle(displayUnit());
    Q_EMIT headerDataChanged(Qt::Horizontal, Amount, Amount);
}

void TransactionTableModel::updateTransaction(const QString& hash, int status, bool showTransaction)
{
    uint256 updated;
    updated.SetHex(hash.toStdString());
    priv->updateWallet(walletModel->wallet(), updated, status, showTransaction);
}

void TransactionTableModel::updateConfirmations()
{
    // The wallet model calls this once the wallet has a new block. The node's tip
    // may have moved before the wallet got there, and a row worked out in between
    // would keep the older state until the next block: so every row is stale now,
    // by the count, without visiting it.
    // Only the unsettled rows are looked at, worked out again and announced, so
    // that a block costs the views and filters what those rows cost, not the
    // history's length; a settled row that changes otherwise (a reorg, a
    // conflict) comes with the wallet's notification.
    // All are worked out before any is announced: the readers of an announced
    // row read others (a sorting filter its neighbours), working them out.
    ++priv->generation;
    const uint256 tip = walletModel->getLastBlockProcessed();
    struct Change {
        int row;
        TransactionStatus before;
    };
    std::vector<Change> changes;
    const std::vector<uint256> hashes(priv->unsettled.begin(), priv->unsettled.end());
    for (const uint256& hash : hashes) {
        const auto [first, end] = priv->rowsOf(hash);
        if (first == end) priv->unsettled.erase(hash);
        for (int row = first; row < end; ++row) {
            const TransactionStatus& status = priv->cachedWallet[row].status;
            if (SettledStatus(status) && !status.needsUpdate) continue;
            changes.push_back({row, status});
            priv->index(walletModel->wallet(), tip, row);
        }
    }
    for (const Change& change : changes) {
        const TransactionRecord& rec = priv->cachedWallet[change.row];
        announceStatusChange(change.row, change.before, rec.status, priv->stale(rec, tip));
    }
}

void TransactionTableModel::announceStatusChange(int row, const TransactionStatus& before,
                                                 const TransactionStatus& after, bool stale)
{
    // Cell by cell: a view repaints a changed cell alone, but all it shows for a
    // changed range of cells. The kind of status and whether the row counts for
    // the balance show in every cell (colours, brackets, the overview's row); the
    // depth alone in the status cell's icon and sort value. Every cell's tool tip
    // tells the depth too, but a tool tip is read when it is shown, not kept.
    int last = -1;
    if (stale || before.curBlockHash.IsNull() || before.status != after.status ||
        before.countsForBalance != after.countsForBalance) {
        last = columns.size() - 1;
    } else if (before.depth != after.depth || before.maturesIn != after.maturesIn ||
               before.openFor != after.openFor || before.sortKey != after.sortKey) {
        last = Status;
    }
    for (int column = 0; column <= last; ++column) {
        const QModelIndex cell = index(row, column);
        Q_EMIT dataChanged(cell, cell);
    }
}

bool TransactionTableModel::SettledStatus(const TransactionStatus& status)
{
    // Worked out once and in a state another block does not change on screen.
    if (status.curBlockHash.IsNull()) return false;
    switch (status.status) {
    case TransactionStatus::Confirmed:
    case TransactionStatus::Conflicted:
    case TransactionStatus::Abandoned:
    case TransactionStatus::Replaced:
        return true;
    default:
        return false;
    }
}

void TransactionTableModel::updateDisplayUnit()
{
    updateAmountColumnTitle();
    Q_EMIT dataChanged(index(0, Amount), index(priv->size() - 1, Amount));
}

int TransactionTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    return priv->size();
}

int TransactionTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    return columns.length();
}

QModelIndex TransactionTableModel::index(int row, int column, const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    TransactionRecord* data = priv->index(walletModel->wallet(), walletModel->getLastBlockProcessed(), row);
    if (data) return createIndex(row, column, data);
    return QModelIndex();
}
