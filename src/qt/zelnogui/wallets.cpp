// The main window's wallets: the controller's wallets as views in the wallet
// frame and entries of the tool-bar and node-window selectors, the wallet
// actions, the lock and HD icons of the current wallet, the Open Wallet submenu,
// creating wallets, the privacy switch and payment requests.

#include <qt/zelnogui.h>

#include <interfaces/wallet.h>
#include <qt/exceptionsafeconnect.h>
#include <qt/modaloverlay.h>
#include <qt/rpcconsole.h>
#include <qt/sendcoinsrecipient.h>
#include <qt/themedlabel.h>
#include <qt/walletcontroller.h>
#include <qt/walletframe.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>

#include <cassert>
#include <map>
#include <string>

namespace {

constexpr int STATUSBAR_ICONSIZE = 16;

} // namespace

// Accepts a controller only while none is set. The wallets it already has open take the same
// addWallet path as later ones.
void ZelnoGUI::setWalletController(WalletController* wallet_controller)
{
    assert(!m_wallet_controller);
    assert(wallet_controller);
    m_wallet_controller = wallet_controller;

    m_create_wallet_action->setEnabled(true);
    m_open_wallet_action->setEnabled(true);
    m_open_wallet_action->setMenu(m_open_wallet_menu);

    GUIUtil::ExceptionSafeConnect(wallet_controller, &WalletController::walletAdded, this, &ZelnoGUI::addWallet);
    connect(wallet_controller, &WalletController::walletRemoved, this, &ZelnoGUI::removeWallet);

    // A signal connection delivers only what is emitted afterwards, so wallets opened earlier have
    // to be added by hand.
    for (WalletModel* wallet_model : m_wallet_controller->getOpenWallets()) addWallet(wallet_model);
}

// The order matters: the frame must accept the view before anything else learns of the wallet, and
// the view's signals are connected before the selector lists it, because listing may select it at
// once. A refused wallet thus leaves no entry, action or connection behind.
void ZelnoGUI::addWallet(WalletModel* wallet_model)
{
    if (!m_wallet_frame) return;
    auto* wallet_view = new WalletView(m_platform_style, m_wallet_frame);
    if (!m_wallet_frame->addWallet(wallet_model, wallet_view)) {
        // Refused: nothing else holds the view.
        delete wallet_view;
        return;
    }
    m_debug_window->addWallet(wallet_model);

    // Counted before the new item goes in: 0 means this is the first wallet, which turns the
    // wallet actions on, and 1 means it is the second, which brings up the selector because there
    // is now a choice.
    const int wallets_before = m_wallet_selector->count();
    if (wallets_before == 0) {
        setWalletActionsEnabled(true);
        m_modal_overlay->setWalletLoaded(true);
    } else if (wallets_before == 1) {
        m_wallet_selector_label_action->setVisible(true);
        m_wallet_selector_action->setVisible(true);
    }
    connect(wallet_view, &WalletView::outOfSyncWarningClicked, this, &ZelnoGUI::showModalOverlay);
    connect(wallet_view, &WalletView::transactionClicked, this, &ZelnoGUI::gotoHistoryPage);
    connect(wallet_view, &WalletView::coinsSent, this, &ZelnoGUI::gotoHistoryPage);
    connect(wallet_view, &WalletView::message, [this](const QString& title, const QString& message, unsigned int style) {
        this->message(title, message, style);
    });
    // Both signals lead to a slot that reads the frame's current wallet and not the sender, so a
    // change in a background wallet does not put its state on the icons.
    connect(wallet_view, &WalletView::encryptionStatusChanged, this, &ZelnoGUI::updateWalletStatus);
    connect(wallet_view, &WalletView::hdEnabledStatusChanged, this, &ZelnoGUI::updateWalletStatus);
    connect(wallet_view, &WalletView::incomingTransaction, this, &ZelnoGUI::incomingTransaction);
    connect(this, &ZelnoGUI::setPrivacy, wallet_view, &WalletView::setPrivacy);
    // The connection above carries later changes only. Without this call, a wallet added while
    // values are masked would not be told to mask its own.
    wallet_view->setPrivacy(isPrivacyModeActivated());

    // Listed last: the first item becomes current and so selects its wallet,
    // whose view then reports its lock and HD state to the slots above.
    m_wallet_selector->addItem(wallet_model->getDisplayName(), QVariant::fromValue(wallet_model));
    // A match means the wallet was asked for before it was listed. The repeated call now finds its
    // index and clears the pending pointer.
    if (wallet_model == m_pending_current_wallet) setCurrentWallet(wallet_model);
}

// The selector gives up its entry before the frame drops the view, so if the current wallet goes,
// the combo box can move to another entry first.
void ZelnoGUI::removeWallet(WalletModel* wallet_model)
{
    if (!m_wallet_frame) return;
    const int index = m_wallet_selector->findData(QVariant::fromValue(wallet_model));
    if (index >= 0) m_wallet_selector->removeItem(index);
    // Counted after the removal, as the reverse of addWallet: 0 means the last wallet went, and 1
    // means there is nothing left to choose between.
    if (m_wallet_selector->count() == 0) {
        setWalletActionsEnabled(false);
        m_overview_action->setChecked(true);
        m_modal_overlay->setWalletLoaded(false);
    } else if (m_wallet_selector->count() == 1) {
        m_wallet_selector_label_action->setVisible(false);
        m_wallet_selector_action->setVisible(false);
    }
    // A stale pointer could match a later model created at the same address and make that wallet
    // current by mistake.
    if (wallet_model == m_pending_current_wallet) m_pending_current_wallet = nullptr;
    m_debug_window->removeWallet(wallet_model);
    m_wallet_frame->removeWallet(wallet_model);
    updateWindowTitle();
    // The icons show the wallet still on screen, whichever wallet went.
    if (m_wallet_frame->currentWalletModel()) {
        updateWalletStatus();
    } else {
        m_encryption_icon->hide();
        m_hd_status_icon->hide();
    }
}

void ZelnoGUI::removeAllWallets()
{
    if (!m_wallet_frame) return;
    setWalletActionsEnabled(false);
    m_modal_overlay->setWalletLoaded(false);
    m_wallet_frame->removeAllWallets();
}

// Moving the selector can lead back here through setCurrentWalletBySelectorIndex. The second pass
// sets the index that is already current, for which a combo box reports no change, so the
// recursion ends.
void ZelnoGUI::setCurrentWallet(WalletModel* wallet_model)
{
    if (!m_wallet_frame) return;
    const int index = m_wallet_selector->findData(QVariant::fromValue(wallet_model));
    // An activity can report its wallet while the window is still adding it
    // (building a view runs pending events): it becomes current once listed.
    m_pending_current_wallet = index < 0 ? wallet_model : nullptr;
    // Only the latest unlisted wallet is remembered, and a call for a listed one cancels it.
    if (index < 0) return;
    m_wallet_frame->setCurrentWallet(wallet_model);
    m_wallet_selector->setCurrentIndex(index);
    updateWindowTitle();
}

void ZelnoGUI::setCurrentWalletBySelectorIndex(int index)
{
    if (!m_wallet_selector) return;
    // An index without an item, such as the -1 of an emptied combo box, gives an invalid variant
    // and so a null pointer, and nothing is selected.
    if (WalletModel* wallet_model = m_wallet_selector->itemData(index).value<WalletModel*>()) {
        setCurrentWallet(wallet_model);
    }
}

// With no current wallet the icons stay as they are, which is why removeWallet hides them itself.
void ZelnoGUI::updateWalletStatus()
{
    if (!m_wallet_frame) return;
    WalletModel* wallet_model = m_wallet_frame->currentWalletModel();
    if (!wallet_model) return;
    setEncryptionStatus(wallet_model->getEncryptionStatus());
    setHDStatus(wallet_model->wallet().privateKeysDisabled(), wallet_model->wallet().hdEnabled());
}

// Disabled private keys decide the picture and the tool tip, but hdEnabled still decides the
// dimming: (true, 0) shows a dimmed eye.
void ZelnoGUI::setHDStatus(bool privkeyDisabled, int hdEnabled)
{
    if (privkeyDisabled) {
        m_hd_status_icon->setThemedPixmap(":/icons/eye", STATUSBAR_ICONSIZE, STATUSBAR_ICONSIZE);
        m_hd_status_icon->setToolTip(tr("Private key <b>disabled</b>"));
    } else {
        m_hd_status_icon->setThemedPixmap(hdEnabled ? ":/icons/hd_enabled" : ":/icons/hd_disabled",
                                          STATUSBAR_ICONSIZE, STATUSBAR_ICONSIZE);
        m_hd_status_icon->setToolTip(hdEnabled ? tr("HD key generation is <b>enabled</b>")
                                               : tr("HD key generation is <b>disabled</b>"));
    }
    m_hd_status_icon->show();
    // A disabled label is drawn dimmed.
    m_hd_status_icon->setEnabled(hdEnabled);
}

// Also keeps the two passphrase actions opposed: an unencrypted wallet can be encrypted but has no
// passphrase to change, and an encrypted one is the reverse. An unknown status changes nothing.
void ZelnoGUI::setEncryptionStatus(int status)
{
    switch (status) {
    case WalletModel::Unencrypted:
        m_encryption_icon->hide();
        m_encrypt_wallet_action->setChecked(false);
        m_change_passphrase_action->setEnabled(false);
        m_encrypt_wallet_action->setEnabled(true);
        break;
    case WalletModel::Locked:
    case WalletModel::Unlocked: {
        const bool locked = status == WalletModel::Locked;
        m_encryption_icon->show();
        m_encryption_icon->setThemedPixmap(locked ? ":/icons/lock_closed" : ":/icons/lock_open", STATUSBAR_ICONSIZE,
                                           STATUSBAR_ICONSIZE);
        m_encryption_icon->setToolTip(locked ? tr("Wallet is <b>encrypted</b> and currently <b>locked</b>")
                                             : tr("Wallet is <b>encrypted</b> and currently <b>unlocked</b>"));
        m_encrypt_wallet_action->setChecked(true);
        m_change_passphrase_action->setEnabled(true);
        m_encrypt_wallet_action->setEnabled(false);
        break;
    }
    default:
        break;
    }
}

// Rebuilds the menu from scratch on each call, so entries do not pile up. Without a controller it
// stays empty, lacking even the placeholder.
void ZelnoGUI::fillOpenWalletMenu()
{
    m_open_wallet_menu->clear();
    if (!m_wallet_controller) return;
    for (const auto& [path, open] : m_wallet_controller->listWalletDir()) {
        // The label is for display only; the activity below gets the unchanged path, which is
        // empty for the default wallet.
        QString name = path.empty() ? "[" + tr("default wallet") + "]" : QString::fromStdString(path);
        // The first "&" is shown as such; a later one still marks a mnemonic.
        if (const int amp = name.indexOf('&'); amp >= 0) name.replace(amp, 1, "&&");
        QAction* entry = m_open_wallet_menu->addAction(name);
        if (open) {
            entry->setEnabled(false);
            continue;
        }
        // The path is copied into the lambda because the loop's variables are gone by the time the
        // entry is triggered.
        connect(entry, &QAction::triggered, [this, path = path] {
            auto* activity = new OpenWalletActivity(m_wallet_controller, this);
            // Connected before open() so that no result is missed. The wallet may be reported
            // before it is listed, which setCurrentWallet allows for.
            connect(activity, &OpenWalletActivity::opened, this, &ZelnoGUI::setCurrentWallet);
            connect(activity, &OpenWalletActivity::finished, activity, &QObject::deleteLater);
            activity->open(path);
        });
    }
    if (m_open_wallet_menu->isEmpty()) {
        QAction* none = m_open_wallet_menu->addAction(tr("No wallets available"));
        none->setEnabled(false);
    }
}

// Without switch_to_it the selection is left to addWallet, where a first wallet becomes current
// anyway.
void ZelnoGUI::createWallet(bool switch_to_it)
{
    if (!m_wallet_controller) return;
    auto* activity = new CreateWalletActivity(m_wallet_controller, this);
    if (switch_to_it) connect(activity, &CreateWalletActivity::created, this, &ZelnoGUI::setCurrentWallet);
    connect(activity, &CreateWalletActivity::finished, activity, &QObject::deleteLater);
    activity->create();
}

// The action's check mark holds the mode, so the action must exist before a wallet is added:
// addWallet asks here for each new view.
bool ZelnoGUI::isPrivacyModeActivated() const
{
    assert(m_mask_values_action);
    return m_mask_values_action->isChecked();
}

bool ZelnoGUI::handlePaymentRequest(const SendCoinsRecipient& recipient)
{
    if (!m_wallet_frame) return false;
    // The window is restored and the page changed only after the frame has taken the request, so a
    // refusal leaves the display as it was.
    if (!m_wallet_frame->handlePaymentRequest(recipient)) return false;
    showNormalIfMinimized();
    gotoSendCoinsPage();
    return true;
}
