#ifndef ZELNO_QT_WALLETVIEW_H
#define ZELNO_QT_WALLETVIEW_H

// One wallet's pages: a stack of overview (index 0), transaction history (1),
// receive (2) and send (3), in that order in every view. The view wires the
// pages to its wallet model and the node status model, turns the first row of
// each batch of new transaction rows into incomingTransaction (none during
// initial block download or a replay of held-back changes), carries out the
// wallet actions (backup, loading a PSBT, encryption, passphrase change,
// unlocking, the address windows, signing and verifying messages) and shows
// the wallet's rescans in a progress dialog whose Cancel aborts the rescan.
//
// Everything here runs on the GUI thread. Models are not owned.

#include <consensus/amount.h>

#include <QStackedWidget>
#include <QString>

class AddressBookPage;
class ClientModel;
class OverviewPage;
class PlatformStyle;
class QModelIndex;
class QProgressDialog;
class ReceiveCoinsDialog;
class SendCoinsDialog;
class SendCoinsRecipient;
class SignVerifyMessageDialog;
class TransactionView;
class WalletModel;

class WalletView : public QStackedWidget
{
    Q_OBJECT

public:
    explicit WalletView(const PlatformStyle* platformStyle, QWidget* parent);
    ~WalletView() override;

    /** Handed to the overview and send pages, and to the wallet model once set. */
    void setClientModel(ClientModel* clientModel);
    /** Set once, by the wallet frame: handed to every page and the address
     *  windows, its signals connected to the view's. */
    void setWalletModel(WalletModel* walletModel);
    WalletModel* getWalletModel() const { return walletModel; }

    /** The send page's answer; the view stays on its page. */
    bool handlePaymentRequest(const SendCoinsRecipient& recipient);

    void showOutOfSyncWarning(bool fShow);

Q_SIGNALS:
    void setPrivacy(bool privacy);
    void transactionClicked();
    void coinsSent();
    /** A report for the user: title, text and the node's message-box style. */
    void message(const QString& title, const QString& message, unsigned int style);
    void encryptionStatusChanged();
    void hdEnabledStatusChanged();
    /** A new transaction row; label and wallet name are HTML-escaped, the
     *  address is not. */
    void incomingTransaction(const QString& date, int unit, const CAmount& amount, const QString& type,
                             const QString& address, const QString& label, const QString& walletName);
    void outOfSyncWarningClicked();

public Q_SLOTS:
    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoReceiveCoinsPage();
    /** Every view's send page; a non-empty address fills its first free row. */
    void gotoSendCoinsPage(QString addr = "");
    /** Opens a new sign/verify dialog on that tab, deleted when closed. */
    void gotoSignMessageTab(QString addr = "");
    void gotoVerifyMessageTab(QString addr = "");
    /** Reads a PSBT from the clipboard's Base64 or a chosen file (refused at
     *  100,000,000 bytes) and runs the PSBT dialog on it; every refusal is one
     *  message. */
    void gotoLoadPSBT(bool from_clipboard = false);

    /** Emits incomingTransaction for row start only. */
    void processNewTransaction(const QModelIndex& parent, int start, int end);
    void encryptWallet();
    /** Writes a copy of the wallet to a chosen file and reports the outcome. */
    void backupWallet();
    void changePassphrase();
    /** Asks for the passphrase only when the wallet is locked. */
    void unlockWallet();
    void usedSendingAddresses();
    void usedReceivingAddresses();
    void updateEncryptionStatus();
    /** 0 opens the dialog, 100 closes it, values between move it, or, once the
     *  user pressed Cancel, ask the wallet to stop the rescan. */
    void showProgress(const QString& title, int nProgress);

private:
    /** A new sign/verify dialog over the wallet, deleted when closed; not shown yet. */
    SignVerifyMessageDialog* openSignVerifyDialog();
    /** Closes the rescan dialog, if any, and schedules its deletion. */
    void closeProgressDialog();

    ClientModel* clientModel{nullptr};
    WalletModel* walletModel{nullptr};

    OverviewPage* overviewPage;
    QWidget* transactionsPage;
    ReceiveCoinsDialog* receiveCoinsPage;
    SendCoinsDialog* sendCoinsPage;
    AddressBookPage* usedSendingAddressesPage;
    AddressBookPage* usedReceivingAddressesPage;

    TransactionView* transactionView;

    QProgressDialog* progressDialog{nullptr};
    const PlatformStyle* platformStyle;
};

#endif // ZELNO_QT_WALLETVIEW_H
