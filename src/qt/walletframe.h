#ifndef ZELNO_QT_WALLETFRAME_H
#define ZELNO_QT_WALLETFRAME_H

// The wallet area of the main window: a stack of one WalletView per open wallet
// above a page, shown while no view is current, that offers to create a wallet.
// The main window adds a view when a wallet model appears, makes a wallet current
// when the user picks it and removes the view when the model goes. Navigation
// goes to every view, so switching wallets keeps the page the user was on; the
// wallet actions go to the current view only and do nothing without one.
//
// Everything here runs on the GUI thread. Models are not owned.

#include <QFrame>
#include <QMap>
#include <QSize>
#include <QString>

class ClientModel;
class PlatformStyle;
class QStackedWidget;
class SendCoinsRecipient;
class WalletModel;
class WalletView;

class WalletFrame : public QFrame
{
    Q_OBJECT

public:
    explicit WalletFrame(const PlatformStyle* platformStyle, QWidget* parent);
    ~WalletFrame() override;

    /** Stored and handed to every view, now and when added. */
    void setClientModel(ClientModel* clientModel);

    /** Gives the view the client model, its wallet model and the out-of-sync
     *  flag, opens it on the current view's page (the overview without one) and
     *  adds it to the stack without making it current. False, changing nothing,
     *  without a client model, for a null model or for a model already shown. */
    bool addWallet(WalletModel* walletModel, WalletView* walletView);

    /** Shows the model's view; a model without a view is ignored. */
    void setCurrentWallet(WalletModel* wallet_model);
    /** Takes the model's view out of the stack and deletes it. */
    void removeWallet(WalletModel* wallet_model);
    /** Takes every view out of the stack; they stay children of the stack. */
    void removeAllWallets();

    /** The current view's answer; false while no view is current. */
    bool handlePaymentRequest(const SendCoinsRecipient& recipient);

    /** Stored and handed to every view, now and when added. */
    void showOutOfSyncWarning(bool fShow);

    /** The stack's current widget when it is a wallet view, else null. */
    WalletView* currentWalletView() const;
    /** The current view's wallet model, else null. */
    WalletModel* currentWalletModel() const;

    /** An overview page's size hint, taken once at construction. */
    QSize sizeHint() const override { return m_size_hint; }

Q_SIGNALS:
    void createWalletButtonClicked();

public Q_SLOTS:
    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoReceiveCoinsPage();
    void gotoSendCoinsPage(QString addr = "");
    void gotoSignMessageTab(QString addr = "");
    void gotoVerifyMessageTab(QString addr = "");
    void gotoLoadPSBT(bool from_clipboard = false);
    void encryptWallet();
    void backupWallet();
    void changePassphrase();
    void unlockWallet();
    void usedSendingAddresses();
    void usedReceivingAddresses();

private:
    QStackedWidget* walletStack;
    ClientModel* clientModel{nullptr};
    /** One entry per view in the stack, ordered by model pointer. */
    QMap<WalletModel*, WalletView*> mapWalletViews;
    // A view added before the first tip report warns rather than showing an
    // undefined state.
    bool bOutOfSync{true};
    const PlatformStyle* platformStyle;
    const QSize m_size_hint;
};

#endif // ZELNO_QT_WALLETFRAME_H
