/*
 * Feeds the GUI from one wallet along two routes. Notifications run from a wallet callback through
 * the shared link to a Notify function, which invokes a slot or signal of the model by name.
 * Balances are pulled instead: a timer tick compares block hashes and asks the wallet for amounts,
 * and a changed transaction merely raises a flag that the next tick reads. Cached status and
 * balances keep unchanged values from being announced again. Subscribing comes last in
 * construction and unsubscribing first in destruction, so callbacks meet a model whose tables
 * exist.
 */
#include <qt/walletmodel.h>

#include <interfaces/handler.h>
#include <interfaces/node.h>
#include <key_io.h>
#include <qt/addresstablemodel.h>
#include <qt/clientmodel.h>
#include <qt/exceptionsafeconnect.h>
#include <qt/recentrequeststablemodel.h>
#include <qt/transactiontablemodel.h>
#include <util/args.h>

#include <QDebug>
#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>

#include <cassert>
#include <stdexcept>
#include <utility>

namespace {
constexpr int BALANCE_POLL_MS = 250;
} // namespace

WalletModel::WalletModel(std::unique_ptr<interfaces::Wallet> wallet, ClientModel& client_model,
                         const PlatformStyle* platform_style, QObject* parent)
    : QObject(parent),
      m_wallet(std::move(wallet)),
      m_client_model(&client_model),
      m_node(client_model.node()),
      m_options_model(client_model.getOptionsModel())
{
    // Qt can carry a type as a queued signal argument only once it is registered, so this comes
    // before any signal can be emitted.
    qRegisterMetaType<interfaces::WalletBalances>();
    qRegisterMetaType<SendCoinsRecipient>();
    // Created here but not started: startPollBalance does that.
    timer = new QTimer(this);
    fHaveWatchOnly = m_wallet->haveWatchOnly();
    m_address_table_model = new AddressTableModel(this);
    m_address_tables.append(m_address_table_model);
    m_transaction_table_model = new TransactionTableModel(platform_style, this);
    m_recent_requests_table_model = new RecentRequestsTableModel(this);
    // Last, because a notification may arrive as soon as the handlers exist and updateAddressBook
    // works on the tables made above.
    subscribeToCoreSignals();
}

WalletModel::~WalletModel()
{
    // Callbacks are stopped before anything they use goes away. The tables outlive m_wallet by a
    // moment, so their destructors must not reach for the wallet through this model.
    unsubscribeFromCoreSignals();
    m_handler_can_get_addrs_changed.reset();
    m_handler_watch_only_changed.reset();
    m_handler_show_progress.reset();
    m_handler_transaction_changed.reset();
    m_handler_address_book_changed.reset();
    m_handler_status_changed.reset();
    m_handler_unload.reset();
    // The children (tables, timer) go with the QObject base, after the wallet.
}

void WalletModel::startPollBalance()
{
    // The timeout is relayed through the model's own timerTimeout signal, and the poll hangs on
    // that. Each call adds both connections again, so a second call would make every tick poll
    // more than once.
    connect(timer, &QTimer::timeout, this, &WalletModel::timerTimeout);
    GUIUtil::ExceptionSafeConnect(this, &WalletModel::timerTimeout, this, &WalletModel::pollBalanceChanged);
    timer->start(BALANCE_POLL_MS);
}

void WalletModel::setClientModel(ClientModel* client_model)
{
    // Only this pointer changes: the node reference and the options model stay those taken at
    // construction. A null stops the poll, and setting a model later does not restart it.
    m_client_model = client_model;
    if (!m_client_model) timer->stop();
}

void WalletModel::updateStatus()
{
    const EncryptionStatus status = getEncryptionStatus();
    // The cache starts as Unencrypted, so the first call for a locked wallet emits and the first
    // call for an unencrypted one does not. Several notifications that leave the status unchanged
    // emit nothing.
    if (cachedEncryptionStatus != status) {
        cachedEncryptionStatus = status;
        Q_EMIT encryptionStatusChanged();
    }
}

void WalletModel::pollBalanceChanged()
{
    // An idle wallet costs one hash comparison per tick.
    if (!fForceCheckBalanceChanged && getLastBlockProcessed() == m_cached_last_update_tip) return;

    // Never wait for the wallet's lock on the GUI thread: a busy wallet just
    // postpones the update to a later tick, the force flag kept.
    interfaces::WalletBalances new_balances;
    uint256 block_hash;
    // block_hash is the block the balances belong to, which may lag behind the node's tip. Say the
    // cache holds A, the node is at B and the wallet still at A: the hash test below finds no
    // change, and later ticks ask again until the wallet reports B.
    if (!m_wallet->tryGetBalances(new_balances, block_hash)) return;

    if (fForceCheckBalanceChanged || block_hash != m_cached_last_update_tip) {
        // The flag is cleared before anything is emitted, so a transaction notice handled during
        // the emit sets it again and is not lost.
        fForceCheckBalanceChanged = false;
        m_cached_last_update_tip = block_hash;
        checkBalanceChanged(new_balances);
        // Runs even when the amounts are unchanged, since a new block alone changes the number of
        // confirmations.
        if (m_transaction_table_model) m_transaction_table_model->updateConfirmations();
    }
}

void WalletModel::checkBalanceChanged(const interfaces::WalletBalances& new_balances)
{
    if (!new_balances.balanceChanged(m_cached_balances)) return;
    // The cache is updated before the emit, so a receiver that leads back here with the same
    // amounts ends at the test above.
    m_cached_balances = new_balances;
    Q_EMIT balanceChanged(new_balances);
}

void WalletModel::updateTransaction()
{
    // Cheap by design of the poll: ten notices between two ticks raise the same flag and cost one
    // balance request. The hash test is bypassed, so a change without a new block is seen too.
    fForceCheckBalanceChanged = true;
}

void WalletModel::updateAddressBook(const QString& address, const QString& label, bool isMine,
                                    const QString& purpose, int status)
{
    // Every table this model made follows the book, not only the current one.
    for (const QPointer<AddressTableModel>& table : m_address_tables) {
        // A table deleted by its user has turned its QPointer null and is skipped.
        if (table) table->updateEntry(address, label, isMine, purpose, status);
    }
}

void WalletModel::updateWatchOnlyFlag(bool fHaveWatchonly)
{
    fHaveWatchOnly = fHaveWatchonly;
    Q_EMIT notifyWatchonlyChanged(fHaveWatchonly);
}

bool WalletModel::validateAddress(const QString& address) const
{
    return IsValidDestinationString(address.toStdString());
}

WalletModel::EncryptionStatus WalletModel::getEncryptionStatus() const
{
    // Asks the wallet each time instead of reading the cache, so requestUnlock sees a change as
    // soon as it has happened. Encryption is tested first because locked or unlocked is reported
    // for an encrypted wallet only.
    if (!m_wallet->isCrypted()) return Unencrypted;
    return m_wallet->isLocked() ? Locked : Unlocked;
}

bool WalletModel::setWalletEncrypted(const SecureString& passphrase)
{
    // Does not emit encryptionStatusChanged; that is left to updateStatus.
    return m_wallet->encryptWallet(passphrase);
}

bool WalletModel::setWalletLocked(bool locked, const SecureString& passphrase)
{
    if (locked) return m_wallet->lock();
    return m_wallet->unlock(passphrase);
}

bool WalletModel::changePassphrase(const SecureString& old_pass, const SecureString& new_pass)
{
    // An unlocked wallet is locked as well, and the result returned is that of the change alone.
    m_wallet->lock();
    return m_wallet->changeWalletPassphrase(old_pass, new_pass);
}

// Wallet notifications arrive on the wallet's threads: they only queue calls.
namespace {
void NotifyUnload(WalletModel* model)
{
    qDebug() << "NotifyUnload";
    // The member is looked up by name at run time, so renaming the signal or slot compiles but
    // makes invokeMethod return false. The call stands outside the assert so that it does not
    // depend on asserts being compiled in. The functions below follow the same pattern.
    const bool invoked = QMetaObject::invokeMethod(model, "unload");
    assert(invoked);
}

void NotifyKeyStoreStatusChanged(WalletModel* model)
{
    qDebug() << "NotifyKeyStoreStatusChanged";
    // Queued: the slot runs later from the model's event loop, and Qt discards calls still pending
    // for an object that has been destroyed.
    const bool invoked = QMetaObject::invokeMethod(model, "updateStatus", Qt::QueuedConnection);
    assert(invoked);
}

void NotifyAddressBookChanged(WalletModel* model, const CTxDestination& address, const std::string& label,
                              bool isMine, const std::string& purpose, wallet::ChangeType status)
{
    // Everything is turned into Qt's own strings first: a queued call copies its arguments, and
    // QString, bool and int need no registration for that. The Q_ARG types must match the slot's
    // parameters exactly, which is why the status travels as an int.
    const QString str_address = QString::fromStdString(EncodeDestination(address));
    const QString str_label = QString::fromStdString(label);
    const QString str_purpose = QString::fromStdString(purpose);
    qDebug() << "NotifyAddressBookChanged: " + str_address + " " + str_label + " isMine=" + QString::number(isMine) +
                    " purpose=" + str_purpose + " status=" + QString::number(status);
    const bool invoked = QMetaObject::invokeMethod(model, "updateAddressBook", Qt::QueuedConnection,
                                                   Q_ARG(QString, str_address), Q_ARG(QString, str_label),
                                                   Q_ARG(bool, isMine), Q_ARG(QString, str_purpose),
                                                   Q_ARG(int, status));
    assert(invoked);
}

void NotifyTransactionChanged(WalletModel* model, const uint256&, wallet::ChangeType)
{
    // The transaction id and the kind of change are dropped, since updateTransaction needs
    // neither.
    const bool invoked = QMetaObject::invokeMethod(model, "updateTransaction", Qt::QueuedConnection);
    assert(invoked);
}

void ShowProgress(WalletModel* model, const std::string& title, int nProgress)
{
    // showProgress is a signal; invoking it by name emits it on the model's thread.
    const bool invoked = QMetaObject::invokeMethod(model, "showProgress", Qt::QueuedConnection,
                                                   Q_ARG(QString, QString::fromStdString(title)),
                                                   Q_ARG(int, nProgress));
    assert(invoked);
}

void NotifyWatchonlyChanged(WalletModel* model, bool fHaveWatchonly)
{
    const bool invoked = QMetaObject::invokeMethod(model, "updateWatchOnlyFlag", Qt::QueuedConnection,
                                                   Q_ARG(bool, fHaveWatchonly));
    assert(invoked);
}

void NotifyCanGetAddressesChanged(WalletModel* model)
{
    const bool invoked = QMetaObject::invokeMethod(model, "canGetAddressesChanged");
    assert(invoked);
}
} // namespace

void WalletModel::subscribeToCoreSignals()
{
    // Each callback reaches the model through the link, which it shares.
    const std::shared_ptr<ModelLink<WalletModel>> link = m_link;
    // The outer lambdas hold the link by value, so it lives as long as any callback does, even
    // past the model. The inner ones that capture by reference borrow the callback's arguments and
    // must therefore be run before Call returns.
    m_handler_unload = m_wallet->handleUnload([link] { link->Call([](WalletModel& m) { NotifyUnload(&m); }); });
    m_handler_status_changed = m_wallet->handleStatusChanged(
        [link] { link->Call([](WalletModel& m) { NotifyKeyStoreStatusChanged(&m); }); });
    m_handler_address_book_changed = m_wallet->handleAddressBookChanged(
        [link](const CTxDestination& address, const std::string& label, bool is_mine, const std::string& purpose,
               wallet::ChangeType status) {
            link->Call([&](WalletModel& m) { NotifyAddressBookChanged(&m, address, label, is_mine, purpose, status); });
        });
    m_handler_transaction_changed =
        m_wallet->handleTransactionChanged([link](const uint256& txid, wallet::ChangeType status) {
            link->Call([&](WalletModel& m) { NotifyTransactionChanged(&m, txid, status); });
        });
    m_handler_show_progress = m_wallet->handleShowProgress([link](const std::string& title, int progress) {
        link->Call([&](WalletModel& m) { ShowProgress(&m, title, progress); });
    });
    m_handler_watch_only_changed = m_wallet->handleWatchOnlyChanged([link](bool have_watch_only) {
        link->Call([&](WalletModel& m) { NotifyWatchonlyChanged(&m, have_watch_only); });
    });
    m_handler_can_get_addrs_changed = m_wallet->handleCanGetAddressesChanged(
        [link] { link->Call([](WalletModel& m) { NotifyCanGetAddressesChanged(&m); }); });
}

void WalletModel::unsubscribeFromCoreSignals()
{
    // Pointers are listed because a unique_ptr cannot be copied into the list. The null test lets
    // this run when a handler was not set.
    for (auto* handler : {&m_handler_unload, &m_handler_status_changed, &m_handler_address_book_changed,
                          &m_handler_transaction_changed, &m_handler_show_progress, &m_handler_watch_only_changed,
                          &m_handler_can_get_addrs_changed}) {
        if (*handler) (*handler)->disconnect();
    }
    // A callback that started before the disconnects may still run.
    m_link->Cut();
}

WalletModel::UnlockContext WalletModel::requestUnlock()
{
    // Taken before the dialog, since only a wallet found locked may be locked again afterwards.
    const bool was_locked = getEncryptionStatus() == Locked;
    // The receiver lives on this thread: it has run the passphrase dialog when the emit returns.
    if (was_locked) Q_EMIT requireUnlock();
    const bool valid = getEncryptionStatus() != Locked;
    // Locked, then unlocked by the user, gives valid and relock both true. Locked and the dialog
    // cancelled gives valid false. A wallet already open or unencrypted gives valid true and
    // relock false, and is left as it was.
    return UnlockContext(this, valid, was_locked);
}

WalletModel::UnlockContext::UnlockContext(WalletModel* wallet, bool valid, bool relock)
    : wallet(wallet), valid(valid), relock(relock)
{
}

WalletModel::UnlockContext::~UnlockContext()
{
    // Locks only what was unlocked for this scope; after a cancelled dialog there is nothing to
    // undo. The plain pointer is used here, so the model has to outlive the context.
    if (valid && relock) wallet->setWalletLocked(true);
}

void WalletModel::UnlockContext::CopyFrom(UnlockContext&& rhs)
{
    // The duty to relock moves to this context.
    wallet = rhs.wallet;
    valid = rhs.valid;
    relock = rhs.relock;
    // Without this the moved-from context would lock the wallet when it is destroyed, while the
    // new holder still needs it open. Its valid flag stays as it was.
    rhs.relock = false;
}

bool WalletModel::displayAddress(std::string address) const
{
    const CTxDestination dest = DecodeDestination(address);
    try {
        // Only a runtime_error becomes a message box; other exceptions pass through to the caller.
        return m_wallet->displayAddress(dest);
    } catch (const std::runtime_error& e) {
        QMessageBox::critical(nullptr, tr("Can't display address"), e.what());
        return false;
    }
}

// The default of false means that wallets are on unless the option is given.
bool WalletModel::isWalletEnabled() { return !gArgs.GetBoolArg("-disablewallet", false); }

QString WalletModel::getWalletName() const
{
    return QString::fromStdString(m_wallet->getWalletName());
}

QString WalletModel::getDisplayName() const
{
    const QString name = getWalletName();
    // Only the words are translated, the brackets are added around them. A wallet named "savings"
    // shows as savings, the unnamed one as [default wallet] in the user's language.
    return name.isEmpty() ? "[" + tr("default wallet") + "]" : name;
}

bool WalletModel::isMultiwallet() const
{
    // Counted afresh on each call, so the answer follows wallets being loaded and unloaded: one
    // gives false, two give true.
    return m_node.walletClient().getWallets().size() > 1;
}

AddressTableModel* WalletModel::refresh(bool filter_key_hash)
{
    // The model keeps its own full table: replacing it would leave the address
    // book windows that show it without updates.
    auto* table = new AddressTableModel(this, filter_key_hash);
    // The list is what makes updateAddressBook reach the new table. The model is its parent, so a
    // table the caller does not delete goes with the model.
    m_address_tables.append(table);
    return table;
}

uint256 WalletModel::getLastBlockProcessed() const
{
    // This is the block the node status model reports, not the one the wallet has reached;
    // pollBalanceChanged therefore checks the wallet's own hash as well.
    return m_client_model ? m_client_model->getBestBlockHash() : uint256{};
}
