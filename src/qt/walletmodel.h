#ifndef ZELNO_QT_WALLETMODEL_H
#define ZELNO_QT_WALLETMODEL_H

// The GUI's model of one loaded wallet. It owns the wallet's interface, turns
// the wallet's notifications (raised on the wallet's threads) into queued calls
// on the GUI thread, polls the balances every 250 ms without ever waiting for
// the wallet's lock, reports and changes the encryption state, and owns the
// table models the wallet pages show. Preparing, sending and fee bumping are
// the other half of the class (walletmodel/sending.cpp).
//
// Everything here runs on the GUI thread. One model exists per loaded wallet;
// the wallet controller makes it, starts its poll and destroys it.

#include <interfaces/wallet.h>
#include <qt/modellink.h>
#include <qt/sendcoinsrecipient.h>
#include <support/allocators/secure.h>
#include <uint256.h>

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>

class AddressTableModel;
class ClientModel;
class OptionsModel;
class PlatformStyle;
class QTimer;
class RecentRequestsTableModel;
class TransactionTableModel;
class WalletModelTransaction;

namespace interfaces {
class Handler;
class Node;
} // namespace interfaces
namespace wallet {
class CCoinControl;
} // namespace wallet

class WalletModel : public QObject
{
    Q_OBJECT

public:
    /** Takes ownership of wallet; client_model must outlive the model or be
     *  replaced through setClientModel. platform_style is not null and outlives
     *  the model: the history tints its icons with it as it is made. */
    WalletModel(std::unique_ptr<interfaces::Wallet> wallet, ClientModel& client_model,
                const PlatformStyle* platform_style, QObject* parent = nullptr);
    ~WalletModel() override;

    enum StatusCode {
        OK,
        InvalidAmount,
        InvalidAddress,
        AmountExceedsBalance,
        AmountWithFeeExceedsBalance,
        DuplicateAddress,
        TransactionCreationFailed,
        AbsurdFee,
        PaymentRequestExpired,
        TransactionCommitFailed, // the node refused the transaction, so it was not sent; the reason says why
        TransactionNotStored,    // the wallet could not store the transaction, so it was not sent
        TransactionRefusedKept,  // not sent, yet the wallet file keeps it (refused, or its commit failed); the reason tells what became of it
    };

    enum EncryptionStatus {
        Unencrypted, // no encryption
        Locked,      // encrypted and locked
        Unlocked,    // encrypted and unlocked
    };

    /** What prepareTransaction and sendCoins answer; the reason is the node's refusal
     *  of TransactionCommitFailed, the window's account of TransactionRefusedKept,
     *  else empty. */
    struct SendCoinsReturn {
        SendCoinsReturn(StatusCode status = OK, QString reason = QString()) : status(status), reasonCommitFailed(std::move(reason)) {}
        StatusCode status;
        QString reasonCommitFailed;
    };

    OptionsModel* getOptionsModel() const { return m_options_model; }
    /** The full address book. */
    AddressTableModel* getAddressTableModel() const { return m_address_table_model; }
    /** Null until the transaction table model exists. */
    TransactionTableModel* getTransactionTableModel() const { return m_transaction_table_model; }
    /** Null until the receive request model exists. */
    RecentRequestsTableModel* getRecentRequestsTableModel() const { return m_recent_requests_table_model; }

    EncryptionStatus getEncryptionStatus() const;
    bool setWalletEncrypted(const SecureString& passphrase);
    /** locked: lock (the passphrase unused); otherwise unlock with it. */
    bool setWalletLocked(bool locked, const SecureString& passphrase = SecureString());
    /** Locks first, then changes the passphrase. */
    bool changePassphrase(const SecureString& old_pass, const SecureString& new_pass);

    /** Whether the text is a valid address of the selected chain. */
    bool validateAddress(const QString& address) const;
    /** Shows the address on the external signer; a signer's error becomes a box. */
    bool displayAddress(std::string address) const;

    /** Whether the GUI shows wallets: false with -disablewallet. */
    static bool isWalletEnabled();

    /** The wallet's name; empty for the unnamed default wallet. */
    QString getWalletName() const;
    /** The name, or "[default wallet]" for the unnamed one. */
    QString getDisplayName() const;
    /** Whether the node has more than one wallet loaded. */
    bool isMultiwallet() const;

    /** The node's best block, the zero hash without a node status model. */
    uint256 getLastBlockProcessed() const;
    /** A null model also stops the balance poll. */
    void setClientModel(ClientModel* client_model);

    interfaces::Wallet& wallet() const { return *m_wallet; }
    interfaces::Node& node() const { return m_node; }
    /** Null after setClientModel(nullptr). */
    ClientModel* getClientModel() const { return m_client_model; }

    // The sending half (walletmodel/sending.cpp).
    /** Checks the recipients in order and builds the transaction into it. */
    SendCoinsReturn prepareTransaction(WalletModelTransaction& transaction, const wallet::CCoinControl& coin_control);
    /** Commits a prepared transaction; TransactionCommitFailed with the node's
     *  reason when the node refused it, TransactionNotStored when the wallet could
     *  not store it (either way nothing was sent and the wallet keeps nothing),
     *  TransactionRefusedKept when it was not sent (the node refused it, or its
     *  commit reported a failure) and the file keeps it. */
    SendCoinsReturn sendCoins(WalletModelTransaction& transaction);
    /** The window's account of an unsent payment the file keeps (refused, or its
     *  commit reported a failure), from the wallet's error (the node's reason
     *  taken from it) and whether it is kept abandoned: what happened and, when
     *  it holds its coins, the history's Abandon. */
    static QString RefusedKeptText(const std::string& error, bool abandoned);
    /** Replaces hash with a higher-fee transaction after asking the user, or
     *  copies its draft as a PSBT for a wallet without private keys. */
    bool bumpFee(uint256 hash, uint256& new_hash);

    /** A scope that locks the wallet again when it was unlocked for it. Handed on
     *  by moving: exactly one holder keeps the duty to relock. */
    class UnlockContext
    {
    public:
        UnlockContext(WalletModel* wallet, bool valid, bool relock);
        ~UnlockContext();
        UnlockContext(UnlockContext&& obj) noexcept { CopyFrom(std::move(obj)); }
        UnlockContext& operator=(UnlockContext&& rhs) noexcept
        {
            CopyFrom(std::move(rhs));
            return *this;
        }
        UnlockContext(const UnlockContext&) = delete;
        UnlockContext& operator=(const UnlockContext&) = delete;

        bool isValid() const { return valid; }

    private:
        void CopyFrom(UnlockContext&& rhs);

        WalletModel* wallet;
        bool valid;
        mutable bool relock;
    };

    /** Asks the user to unlock a locked wallet (requireUnlock, answered at once on
     *  this thread); valid when the wallet is not locked afterwards. */
    UnlockContext requestUnlock();

    /** A new address table for the caller, key-hash-only when filter_key_hash;
     *  owned by this model, which keeps answering its own full table from
     *  getAddressTableModel and forwards every address-book notification to each
     *  table it made. */
    AddressTableModel* refresh(bool filter_key_hash = false);

Q_SIGNALS:
    void balanceChanged(const interfaces::WalletBalances& balances);
    void encryptionStatusChanged();
    /** The receiver runs the passphrase dialog before the emit returns. */
    void requireUnlock();
    void message(const QString& title, const QString& message, unsigned int style);
    void coinsSent(WalletModel* wallet, SendCoinsRecipient recipient, QByteArray transaction);
    void showProgress(const QString& title, int nProgress);
    void notifyWatchonlyChanged(bool fHaveWatchonly);
    /** The wallet asks to drop this model. */
    void unload();
    void canGetAddressesChanged();
    void timerTimeout();

public Q_SLOTS:
    /** Starts the 250 ms balance poll; called once by the wallet controller. */
    void startPollBalance();
    void updateStatus();
    void updateTransaction();
    void updateAddressBook(const QString& address, const QString& label, bool isMine, const QString& purpose,
                           int status);
    void updateWatchOnlyFlag(bool fHaveWatchonly);
    /** One poll tick: recomputes only when forced or when the tip moved, and
     *  only when the wallet's lock is free at once. */
    void pollBalanceChanged();

private:
    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();
    /** Emits balanceChanged when one of the six amounts differs from the cache. */
    void checkBalanceChanged(const interfaces::WalletBalances& new_balances);

    std::unique_ptr<interfaces::Wallet> m_wallet;
    /** What the wallet's callbacks reach the model through: cut when the model goes. */
    const std::shared_ptr<ModelLink<WalletModel>> m_link{std::make_shared<ModelLink<WalletModel>>(*this)};
    std::unique_ptr<interfaces::Handler> m_handler_unload;
    std::unique_ptr<interfaces::Handler> m_handler_status_changed;
    std::unique_ptr<interfaces::Handler> m_handler_address_book_changed;
    std::unique_ptr<interfaces::Handler> m_handler_transaction_changed;
    std::unique_ptr<interfaces::Handler> m_handler_show_progress;
    std::unique_ptr<interfaces::Handler> m_handler_watch_only_changed;
    std::unique_ptr<interfaces::Handler> m_handler_can_get_addrs_changed;
    ClientModel* m_client_model;
    interfaces::Node& m_node;

    bool fHaveWatchOnly;
    bool fForceCheckBalanceChanged{false};

    OptionsModel* m_options_model;
    AddressTableModel* m_address_table_model{nullptr};
    /** Every address table made, the full one first; a table deleted by its user drops out. */
    QList<QPointer<AddressTableModel>> m_address_tables;
    TransactionTableModel* m_transaction_table_model{nullptr};
    RecentRequestsTableModel* m_recent_requests_table_model{nullptr};

    interfaces::WalletBalances m_cached_balances;
    EncryptionStatus cachedEncryptionStatus{Unencrypted};
    QTimer* timer;
    uint256 m_cached_last_update_tip{};
};

Q_DECLARE_METATYPE(interfaces::WalletBalances)

#endif // ZELNO_QT_WALLETMODEL_H
