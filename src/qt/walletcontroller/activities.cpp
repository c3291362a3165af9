// The open and create runs of the wallet controller: dialogs and reports on the
// GUI thread, the wallet client's slow calls on the controller's thread.
#include <qt/walletcontroller.h>

#include <external_signer.h>
#include <interfaces/node.h>
#include <qt/askpassphrasedialog.h>
#include <qt/createwalletdialog.h>
#include <qt/guiutil/windows.h>
#include <qt/walletmodel.h>
#include <support/cleanse.h>
#include <util/string.h>
#include <wallet/walletutil.h>

#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

#include <cassert>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace {
// Waited once before the creation and once after it, so the busy dialog stays for at least a
// second (500 + 500 ms) however fast the creation is.
constexpr auto CREATE_DELAY = std::chrono::milliseconds{500};
} // namespace

WalletControllerActivity::WalletControllerActivity(WalletController* wallet_controller, QWidget* parent_widget)
    : QObject(wallet_controller), m_wallet_controller(wallet_controller), m_parent_widget(parent_widget)
{
}

// The pointer is null when report or the parent window has deleted the dialog already; deleting
// null does nothing.
WalletControllerActivity::~WalletControllerActivity() { delete m_progress_dialog; }

void WalletControllerActivity::showProgressDialog(const QString& label_text)
{
    assert(!m_progress_dialog);
    m_progress_dialog = new QProgressDialog(m_parent_widget);
    m_progress_dialog->setLabelText(label_text);
    // An empty range shows a busy bar without a percentage.
    m_progress_dialog->setRange(0, 0);
    m_progress_dialog->setCancelButton(nullptr);
    m_progress_dialog->setWindowModality(Qt::ApplicationModal);
    GUIUtil::PolishProgressDialog(m_progress_dialog);
    // Comes last, when the dialog is fully set up: on a modal progress dialog setValue may process
    // pending events.
    m_progress_dialog->setValue(0);
}

void WalletControllerActivity::destroyProgressDialog()
{
    delete m_progress_dialog;
    m_progress_dialog = nullptr;
}

// The model is written here and read by report, which is queued only after this returns, so the
// two threads need no lock for it. A null wallet leaves it null.
void WalletControllerActivity::takeWallet(std::unique_ptr<interfaces::Wallet> wallet)
{
    if (wallet) m_wallet_model = m_wallet_controller->getOrCreateWallet(std::move(wallet));
}

// An error takes precedence and the warnings are then not shown. The message box runs an event
// loop in which the wallet can be unloaded, so the model is checked only after the box has closed.
WalletModel* WalletControllerActivity::report(const QString& failed_title, const QString& warning_title)
{
    destroyProgressDialog();
    if (!m_error_message.empty()) {
        QMessageBox::critical(m_parent_widget, failed_title, QString::fromStdString(m_error_message.translated));
    } else if (!m_warning_message.empty()) {
        QMessageBox::warning(m_parent_widget, warning_title,
                             QString::fromStdString(Join(m_warning_message, Untranslated("\n")).translated));
    }
    // A model unloaded or closed meanwhile is gone and not handed on.
    return m_wallet_controller->settled(m_wallet_model);
}

CreateWalletActivity::CreateWalletActivity(WalletController* wallet_controller, QWidget* parent_widget)
    : WalletControllerActivity(wallet_controller, parent_widget)
{
    m_passphrase.reserve(AskPassphraseDialog::MAX_PASSPHRASE_SIZE);
}

CreateWalletActivity::~CreateWalletActivity()
{
    delete m_create_wallet_dialog;
    delete m_passphrase_dialog;
}

// Returns once the first dialog is shown; the dialogs' signals carry the run on from there.
void CreateWalletActivity::create()
{
    m_create_wallet_dialog = new CreateWalletDialog(m_parent_widget);

    std::vector<ExternalSigner> signers;
    try {
        signers = node().externalSigners();
    } catch (const std::runtime_error& e) {
        // The run goes on, with an empty signer list.
        QMessageBox::critical(nullptr, tr("Can't list signers"), e.what());
    }
    m_create_wallet_dialog->setSigners(signers);
    m_create_wallet_dialog->setWindowModality(Qt::ApplicationModal);
    m_create_wallet_dialog->show();

    // The parent window may delete the dialog first; clearing the pointer keeps the destructor
    // from deleting it again.
    connect(m_create_wallet_dialog, &QObject::destroyed, m_create_wallet_dialog,
            [this] { m_create_wallet_dialog = nullptr; });
    connect(m_create_wallet_dialog, &QDialog::rejected, m_create_wallet_dialog, [this] { Q_EMIT finished(); });
    // The dialog must survive being accepted, because askPassphrase and createWallet still read
    // the choices from it.
    connect(m_create_wallet_dialog, &QDialog::accepted, m_create_wallet_dialog, [this] {
        if (m_create_wallet_dialog->isEncryptWalletChecked()) {
            askPassphrase();
        } else {
            createWallet();
        }
    });
}

void CreateWalletActivity::askPassphrase()
{
    // The dialog gets the address of m_passphrase, which createWallet's job reads later; without
    // this step the passphrase stays empty.
    m_passphrase_dialog = new AskPassphraseDialog(AskPassphraseDialog::Encrypt, m_parent_widget, &m_passphrase);
    m_passphrase_dialog->setWalletName(m_create_wallet_dialog->walletName());
    m_passphrase_dialog->setWindowModality(Qt::ApplicationModal);
    m_passphrase_dialog->show();

    connect(m_passphrase_dialog, &QObject::destroyed, m_passphrase_dialog, [this] { m_passphrase_dialog = nullptr; });
    connect(m_passphrase_dialog, &QDialog::accepted, m_passphrase_dialog, [this] { createWallet(); });
    connect(m_passphrase_dialog, &QDialog::rejected, m_passphrase_dialog, [this] { Q_EMIT finished(); });
}

void CreateWalletActivity::createWallet()
{
    showProgressDialog(tr("Creating Wallet <b>%1</b>…").arg(m_create_wallet_dialog->walletName().toHtmlEscaped()));

    // The name and flags are copied on the GUI thread, since the job on the activity thread must
    // not touch widgets.
    const std::string name = m_create_wallet_dialog->walletName().toStdString();
    // The choices add to the descriptor flag: a blank wallet without private keys gets three
    // flags.
    uint64_t flags = wallet::WALLET_FLAG_DESCRIPTORS;
    if (m_create_wallet_dialog->isDisablePrivateKeysChecked()) flags |= wallet::WALLET_FLAG_DISABLE_PRIVATE_KEYS;
    if (m_create_wallet_dialog->isMakeBlankWalletChecked()) flags |= wallet::WALLET_FLAG_BLANK_WALLET;
    if (m_create_wallet_dialog->isExternalSignerChecked()) flags |= wallet::WALLET_FLAG_EXTERNAL_SIGNER;

    // With the worker as context the job runs on the activity thread. It uses this object's
    // members, so the activity must live until finish has run.
    QTimer::singleShot(CREATE_DELAY, worker(), [this, name, flags] {
        // An empty passphrase leaves the wallet unencrypted.
        takeWallet(node().walletClient().createWallet(name, m_passphrase, flags, m_error_message, m_warning_message));
        // Not kept longer than needed: clear() alone would leave the characters in the buffer.
        memory_cleanse(m_passphrase.data(), m_passphrase.size());
        m_passphrase.clear();
        // This object lives on the GUI thread, so finish runs there and may open message boxes.
        QTimer::singleShot(CREATE_DELAY, this, &CreateWalletActivity::finish);
    });
}

void CreateWalletActivity::finish()
{
    WalletModel* model = report(tr("Create wallet failed"), tr("Create wallet warning"));
    // Emitted before finished, whose receiver may delete the activity; no member may be used after
    // that signal.
    if (model) Q_EMIT created(model);
    Q_EMIT finished();
}

OpenWalletActivity::OpenWalletActivity(WalletController* wallet_controller, QWidget* parent_widget)
    : WalletControllerActivity(wallet_controller, parent_widget)
{
}

void OpenWalletActivity::open(const std::string& path)
{
    QString name = QString::fromStdString(path);
    // Only the displayed name changes; loadWallet still gets path as it was given.
    if (path.empty()) name = "[" + tr("default wallet") + "]";
    showProgressDialog(tr("Opening Wallet <b>%1</b>…").arg(name.toHtmlEscaped()));

    // Unlike the creation, loading starts without a delay; the timer just passes the job to the
    // activity thread.
    QTimer::singleShot(0, worker(), [this, path] {
        takeWallet(node().walletClient().loadWallet(path, m_error_message, m_warning_message));
        QTimer::singleShot(0, this, &OpenWalletActivity::finish);
    });
}

void OpenWalletActivity::finish()
{
    // Null after a failed load, in which case only finished is emitted.
    WalletModel* model = report(tr("Open wallet failed"), tr("Open wallet warning"));
    if (model) Q_EMIT opened(model);
    Q_EMIT finished();
}
