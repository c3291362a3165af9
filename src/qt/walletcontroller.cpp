#include <qt/walletcontroller.h>

#include <interfaces/handler.h>
#include <interfaces/node.h>
#include <qt/clientmodel.h>
#include <qt/guiutil.h>
#include <qt/walletmodel.h>
#include <util/threadnames.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cassert>
#include <utility>

WalletController::WalletController(ClientModel& client_model, const PlatformStyle* platform_style, QObject* parent)
    : QObject(parent),
      m_activity_thread(new QThread(this)),
      m_activity_worker(new QObject),
      m_client_model(client_model),
      m_node(client_model.node()),
      m_platform_style(platform_style)
{
    // A wallet loaded by an RPC command or an activity while the node shuts
    // down must not get a model over the deleted node status model; the models
    // already made stop using it.
    connect(&client_model, &QObject::destroyed, this, [this] {
        {
            std::lock_guard<std::mutex> gone(m_client_model_mutex);
            m_client_model_gone = true;
        }
        std::vector<WalletModel*> models;
        {
            std::unique_lock<std::mutex> locker(m_mutex);
            models = m_wallets;
        }
        for (WalletModel* model : models) model->setClientModel(nullptr);
    }, Qt::DirectConnection);
    // For queued connections and signal spies of the announcements.
    qRegisterMetaType<WalletModel*>("WalletModel*");
    // Subscribed before the enumeration: a wallet loaded in between is
    // announced twice and still gets one model.
    m_handler_load_wallet = m_node.walletClient().handleLoadWallet(
        [this](std::unique_ptr<interfaces::Wallet> wallet) { getOrCreateWallet(std::move(wallet)); });
    for (std::unique_ptr<interfaces::Wallet>& wallet : m_node.walletClient().getWallets()) {
        getOrCreateWallet(std::move(wallet));
    }

    m_activity_worker->moveToThread(m_activity_thread);
    m_activity_thread->start();
    QTimer::singleShot(0, m_activity_worker, [] { util::ThreadRename("qt-walletctrl"); });
}

WalletController::~WalletController()
{
    m_activity_thread->quit();
    m_activity_thread->wait();
    delete m_activity_worker;
    // Waits for a load notification in flight; none comes afterwards.
    m_handler_load_wallet.reset();
    // The announced models are Qt children; the others are not yet.
    QSet<WalletModel*> unannounced;
    {
        std::unique_lock<std::mutex> locker(m_mutex);
        unannounced = std::move(m_unannounced);
        m_unannounced.clear();
    }
    qDeleteAll(unannounced);
}

std::vector<WalletModel*> WalletController::getOpenWallets() const
{
    std::unique_lock<std::mutex> locker(m_mutex);
    std::vector<WalletModel*> open;
    for (WalletModel* model : m_wallets) {
        if (!m_unannounced.contains(model)) open.push_back(model);
    }
    return open;
}

std::map<std::string, bool> WalletController::listWalletDir() const
{
    // The directory is read before the mutex is taken: nothing waits on it meanwhile.
    std::map<std::string, bool> wallets;
    for (std::string& name : m_node.walletClient().listWalletDir()) wallets.emplace(std::move(name), false);
    std::unique_lock<std::mutex> locker(m_mutex);
    for (WalletModel* model : m_wallets) {
        const auto it = wallets.find(model->wallet().getWalletName());
        if (it != wallets.end()) it->second = true;
    }
    return wallets;
}

void WalletController::closeWallet(WalletModel* wallet_model, QWidget* parent)
{
    QMessageBox box(parent);
    box.setWindowTitle(tr("Close wallet"));
    box.setText(tr("Are you sure you wish to close the wallet <i>%1</i>?")
                    .arg(GUIUtil::HtmlEscape(wallet_model->getDisplayName())));
    box.setInformativeText(
        tr("Closing the wallet for too long can result in having to resync the entire chain if pruning is enabled."));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Yes);
    // The question's own event loop can run a deferred unload of this very model.
    QPointer<WalletModel> model(wallet_model);
    if (box.exec() != QMessageBox::Yes || !model) return;

    model->wallet().remove();
    removeAndDeleteWallet(model);
}

void WalletController::closeAllWallets(QWidget* parent)
{
    const QMessageBox::StandardButton button =
        QMessageBox::question(parent, tr("Close all wallets"), tr("Are you sure you wish to close all wallets?"),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes);
    if (button != QMessageBox::Yes) return;

    // Out of the list under the mutex, closed outside it: remove takes the
    // wallet client's list lock, which a loading thread may hold while it
    // waits for this mutex.
    std::vector<WalletModel*> models;
    QSet<WalletModel*> unannounced;
    {
        std::unique_lock<std::mutex> locker(m_mutex);
        models = std::move(m_wallets);
        m_wallets.clear();
        unannounced = std::move(m_unannounced);
        m_unannounced.clear();
        m_unload_waiting.clear();
    }
    for (WalletModel* model : models) {
        model->wallet().remove();
        if (!unannounced.contains(model)) Q_EMIT walletRemoved(model);
        delete model;
    }
}

WalletModel* WalletController::findLocked(const std::string& name) const
{
    for (WalletModel* model : m_wallets) {
        if (model->wallet().getWalletName() == name) return model;
    }
    return nullptr;
}

WalletModel* WalletController::getOrCreateWallet(std::unique_ptr<interfaces::Wallet> wallet)
{
    const std::string name = wallet->getWalletName();
    {
        std::unique_lock<std::mutex> locker(m_mutex);
        if (WalletModel* listed = findLocked(name)) return listed;
    }

    // Built outside the list mutex, on the calling thread: building reads the
    // wallet, and no other thread should wait for that. The node status model
    // it reads cannot go meanwhile.
    WalletModel* model;
    {
        std::lock_guard<std::mutex> alive(m_client_model_mutex);
        if (m_client_model_gone) return nullptr;
        model = new WalletModel(std::move(wallet), m_client_model, m_platform_style, nullptr);
    }

    std::unique_lock<std::mutex> locker(m_mutex);
    if (WalletModel* listed = findLocked(name)) {
        // Another thread listed this wallet meanwhile; ours never left this thread.
        locker.unlock();
        delete model;
        return listed;
    }
    model->moveToThread(thread());
    // Connected before the model is listed, so that no unload request is lost.
    connect(model, &WalletModel::unload, model, [this, model] { unloadRequested(model); }, Qt::QueuedConnection);
    connect(model, &WalletModel::coinsSent, this, &WalletController::coinsSent);
    m_wallets.push_back(model);
    m_unannounced.insert(model);
    if (QThread::currentThread() == thread()) {
        locker.unlock();
        announce(model);
    } else {
        // Posted while the model is surely alive: only the GUI thread deletes
        // it, and only after taking it out under this mutex.
        const bool posted =
            QMetaObject::invokeMethod(model, [this, model] { announce(model); }, Qt::QueuedConnection);
        assert(posted);
    }
    return model;
}

void WalletController::announce(WalletModel* wallet_model)
{
    bool unload_waiting;
    {
        std::unique_lock<std::mutex> locker(m_mutex);
        if (!m_unannounced.remove(wallet_model)) return;
        unload_waiting = m_unload_waiting.remove(wallet_model);
    }
    wallet_model->setParent(this);
    bool client_model_gone;
    {
        std::lock_guard<std::mutex> alive(m_client_model_mutex);
        client_model_gone = m_client_model_gone;
    }
    if (client_model_gone) {
        // Made before the node status model went, announced after: it gets no poll.
        wallet_model->setClientModel(nullptr);
    } else {
        const bool invoked = QMetaObject::invokeMethod(wallet_model, "startPollBalance");
        assert(invoked);
    }
    Q_EMIT walletAdded(wallet_model);
    if (unload_waiting) unloadRequested(wallet_model);
}

WalletModel* WalletController::settled(WalletModel* wallet_model)
{
    if (!wallet_model) return nullptr;
    announce(wallet_model);
    std::unique_lock<std::mutex> locker(m_mutex);
    if (std::find(m_wallets.begin(), m_wallets.end(), wallet_model) == m_wallets.end()) return nullptr;
    return wallet_model;
}

void WalletController::unloadRequested(WalletModel* wallet_model)
{
    {
        std::unique_lock<std::mutex> locker(m_mutex);
        // The request is queued: the model may be gone already.
        if (std::find(m_wallets.begin(), m_wallets.end(), wallet_model) == m_wallets.end()) return;
        if (m_unannounced.contains(wallet_model)) {
            // Removed right after its announcement.
            m_unload_waiting.insert(wallet_model);
            return;
        }
    }
    if (!QApplication::activeModalWidget()) {
        removeAndDeleteWallet(wallet_model);
        return;
    }
    // A modal dialog may be working on this wallet; the connection ends with the model.
    connect(
        qApp, &QGuiApplication::focusWindowChanged, wallet_model,
        [this, wallet_model] {
            if (!QApplication::activeModalWidget()) removeAndDeleteWallet(wallet_model);
        },
        Qt::QueuedConnection);
}

void WalletController::removeAndDeleteWallet(WalletModel* wallet_model)
{
    bool announced;
    {
        std::unique_lock<std::mutex> locker(m_mutex);
        const auto it = std::find(m_wallets.begin(), m_wallets.end(), wallet_model);
        if (it == m_wallets.end()) return;
        m_wallets.erase(it);
        announced = !m_unannounced.remove(wallet_model);
        m_unload_waiting.remove(wallet_model);
    }
    if (announced) Q_EMIT walletRemoved(wallet_model);
    delete wallet_model;
}
