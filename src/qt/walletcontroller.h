#ifndef ZELNO_QT_WALLETCONTROLLER_H
#define ZELNO_QT_WALLETCONTROLLER_H

// The GUI's only owner of wallet models: exactly one WalletModel per wallet
// the node's wallet client holds, whether it was loaded at start-up, by an RPC
// command, or opened or created through the activities below. A model goes
// when its wallet is closed here or unloaded elsewhere (an unload that
// arrives while a modal dialog is open waits for the first focus change with
// no modal widget left).
//
// Announcements: walletAdded(model) comes once per model, on the GUI thread,
// after the model is listed; walletRemoved(model) comes once before a model
// that was announced is deleted. A model found by a notification on another
// thread is listed at once and announced by a queued call, so no thread ever
// waits for the GUI thread here (the load notification arrives while the
// wallet client holds its list lock, which the GUI thread may want too).
// getOpenWallets answers the announced models, so a caller that connects
// walletAdded first and then reads getOpenWallets sees each model once.
//
// The activities run the slow wallet-client calls (loading, creating) on the
// controller's thread "qt-walletctrl" behind an application-modal busy
// dialog, report an error or the warnings in a message box on the GUI
// thread, hand on the model and then emit finished() (once per run; the
// creator deletes the activity).

#include <interfaces/wallet.h>
#include <qt/sendcoinsrecipient.h>
#include <support/allocators/secure.h>
#include <util/translation.h>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThread>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AskPassphraseDialog;
class ClientModel;
class CreateWalletDialog;
class PlatformStyle;
class QProgressDialog;
class QWidget;
class WalletModel;

namespace interfaces {
class Handler;
class Node;
} // namespace interfaces

class WalletController : public QObject
{
    Q_OBJECT

public:
    /** On the GUI thread, after node start-up: subscribes to the wallet
     *  client's load notifications, makes models of the wallets already
     *  loaded (announced directly, before anyone can be connected) and starts
     *  the activity thread. client_model and platform_style must outlive it. */
    WalletController(ClientModel& client_model, const PlatformStyle* platform_style, QObject* parent);
    /** Stops the activity thread, ends the subscription and deletes every model. */
    ~WalletController() override;

    /** The announced models, in the order they were created. Any thread. */
    std::vector<WalletModel*> getOpenWallets() const;
    /** Every wallet name in the wallet directory, with true where a model exists. */
    std::map<std::string, bool> listWalletDir() const;

    /** Asks the user, then closes the wallet and deletes its model. GUI thread. */
    void closeWallet(WalletModel* wallet_model, QWidget* parent = nullptr);
    /** Asks the user, then closes every wallet. GUI thread. */
    void closeAllWallets(QWidget* parent = nullptr);

    /** The model of the wallet, made when there is none; any thread. Null
     *  once the node status model is gone. */
    WalletModel* getOrCreateWallet(std::unique_ptr<interfaces::Wallet> wallet);

Q_SIGNALS:
    void walletAdded(WalletModel* wallet_model);
    void walletRemoved(WalletModel* wallet_model);
    void coinsSent(WalletModel* wallet_model, SendCoinsRecipient recipient, QByteArray transaction);

private:
    friend class WalletControllerActivity;

    /** Takes the model out of the list, announces its removal, deletes it. GUI thread. */
    void removeAndDeleteWallet(WalletModel* wallet_model);
    /** The unload request of a model: removed now, or after the modal dialogs. */
    void unloadRequested(WalletModel* wallet_model);
    /** Parents, starts and announces a listed model once. GUI thread. */
    void announce(WalletModel* wallet_model);
    /** The model after announcing it, or null when it is no longer listed. GUI thread. */
    WalletModel* settled(WalletModel* wallet_model);
    /** The listed model of that wallet; the mutex held. */
    WalletModel* findLocked(const std::string& name) const;

    QThread* const m_activity_thread;
    QObject* const m_activity_worker;
    ClientModel& m_client_model;
    interfaces::Node& m_node;
    const PlatformStyle* const m_platform_style;
    /** Set once the node status model is gone (the application deletes it
     *  when shutdown begins): no model is made or started afterwards, since a
     *  model reads the node status model. Guarded by m_client_model_mutex, held
     *  while a model is built. */
    std::mutex m_client_model_mutex;
    bool m_client_model_gone{false};
    /** Guards the list; a standard mutex, so that the thread checker sees it. */
    mutable std::mutex m_mutex;
    std::vector<WalletModel*> m_wallets;
    /** Listed but not announced yet, and of those the ones asked to unload. */
    QSet<WalletModel*> m_unannounced;
    QSet<WalletModel*> m_unload_waiting;
    std::unique_ptr<interfaces::Handler> m_handler_load_wallet;
};

/** One open or create run: the busy dialog, the job on the controller's
 *  thread and the report. Its Qt parent is the controller. */
class WalletControllerActivity : public QObject
{
    Q_OBJECT

public:
    WalletControllerActivity(WalletController* wallet_controller, QWidget* parent_widget);
    ~WalletControllerActivity() override;

Q_SIGNALS:
    void finished();

protected:
    interfaces::Node& node() const { return m_wallet_controller->m_node; }
    QObject* worker() const { return m_wallet_controller->m_activity_worker; }

    /** The application-modal busy dialog without cancel button, shown at once. */
    void showProgressDialog(const QString& label_text);
    void destroyProgressDialog();
    /** Runs on the activity thread: the model of a wallet the client handed back. */
    void takeWallet(std::unique_ptr<interfaces::Wallet> wallet);
    /** GUI thread: the busy dialog gone, the error or else the warnings shown
     *  under these titles; the model, when there is one still listed. */
    WalletModel* report(const QString& failed_title, const QString& warning_title);

    WalletController* const m_wallet_controller;
    // The window may go before a run has reported.
    const QPointer<QWidget> m_parent_widget;
    // Parented to the window, which may delete it first at shutdown.
    QPointer<QProgressDialog> m_progress_dialog;
    WalletModel* m_wallet_model{nullptr};
    bilingual_str m_error_message;
    std::vector<bilingual_str> m_warning_message;
};

class CreateWalletActivity : public WalletControllerActivity
{
    Q_OBJECT

public:
    CreateWalletActivity(WalletController* wallet_controller, QWidget* parent_widget);
    ~CreateWalletActivity() override;

    /** The create-wallet dialog, the passphrase dialog when encryption was
     *  chosen, then the creation; rejecting a dialog just finishes. */
    void create();

Q_SIGNALS:
    void created(WalletModel* wallet_model);

private:
    void askPassphrase();
    void createWallet();
    void finish();

    SecureString m_passphrase;
    CreateWalletDialog* m_create_wallet_dialog{nullptr};
    AskPassphraseDialog* m_passphrase_dialog{nullptr};
};

class OpenWalletActivity : public WalletControllerActivity
{
    Q_OBJECT

public:
    OpenWalletActivity(WalletController* wallet_controller, QWidget* parent_widget);

    /** Loads the wallet of that name (UTF-8; empty for the default wallet). */
    void open(const std::string& path);

Q_SIGNALS:
    void opened(WalletModel* wallet_model);

private:
    void finish();
};

#endif // ZELNO_QT_WALLETCONTROLLER_H
