/*
 * Keeps two records of the open wallets in step: the stack, which decides what is on screen, and a
 * map from model to view, which decides who receives a broadcast. Adding a wallet fills both and
 * removing one empties both, while putting an added view on screen is a separate call to
 * setCurrentWallet. The client model and the out-of-sync flag are kept in the frame as well, so a
 * view added late starts with the values the others already have. Wallet actions find their target
 * by casting the stack's current widget, so they reach nothing while the no-wallet page is in
 * front.
 */
#include <qt/walletframe.h>

#include <qt/overviewpage.h>
#include <qt/sendcoinsrecipient.h>
#include <qt/walletview.h>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cassert>

namespace {

/** The size of the largest page, measured on a page built only for that. */
QSize OverviewSizeHint(const PlatformStyle* platformStyle)
{
    // The page has no parent and lives on the stack, so it is destroyed on return, once its hint
    // has been copied out.
    OverviewPage page(platformStyle, nullptr);
    return page.sizeHint();
}

} // namespace

// The hint is const, so it has to be measured in the initializer list, before any of the frame's
// own widgets exist.
WalletFrame::WalletFrame(const PlatformStyle* _platformStyle, QWidget* parent)
    : QFrame(parent),
      platformStyle(_platformStyle),
      m_size_hint(OverviewSizeHint(_platformStyle))
{
    auto* walletFrameLayout = new QHBoxLayout(this);
    setContentsMargins(0, 0, 0, 0);
    walletStack = new QStackedWidget(this);
    // Both the frame and its layout drop their margins, so the stack fills the whole frame.
    walletFrameLayout->setContentsMargins(0, 0, 0, 0);
    walletFrameLayout->addWidget(walletStack);

    // The page shown while no wallet is open.
    auto* no_wallet_group = new QGroupBox(walletStack);
    auto* no_wallet_layout = new QVBoxLayout(no_wallet_group);

    auto* no_wallet_label = new QLabel(tr("No wallet has been loaded.\nGo to File > Open Wallet to load a wallet.\n- OR -"));
    no_wallet_label->setAlignment(Qt::AlignCenter);
    // Bottom alignment here and top alignment for the button make the two meet at the boundary
    // between their rows, however tall the page is.
    no_wallet_layout->addWidget(no_wallet_label, 0, Qt::AlignHCenter | Qt::AlignBottom);

    auto* create_wallet_button = new QPushButton(tr("Create a new wallet"), walletStack);
    // Signal to signal: the frame creates no wallet itself, it passes the click on to whoever
    // listens to createWalletButtonClicked.
    connect(create_wallet_button, &QPushButton::clicked, this, &WalletFrame::createWalletButtonClicked);
    no_wallet_layout->addWidget(create_wallet_button, 0, Qt::AlignHCenter | Qt::AlignTop);
    no_wallet_group->setLayout(no_wallet_layout);

    // The first widget added to an empty QStackedWidget becomes the current one. The page
    // therefore shows from the start, and views added behind it stay hidden until
    // setCurrentWallet.
    walletStack->addWidget(no_wallet_group);
}

WalletFrame::~WalletFrame() = default;

void WalletFrame::setClientModel(ClientModel* _clientModel)
{
    // Null is accepted and handed on too; from then on addWallet refuses new views until a model
    // is set again.
    this->clientModel = _clientModel;
    for (WalletView* view : mapWalletViews) view->setClientModel(_clientModel);
}

bool WalletFrame::addWallet(WalletModel* walletModel, WalletView* walletView)
{
    // On either refusal the view has not been touched or given a parent, so it still belongs to
    // the caller.
    if (!clientModel || !walletModel) return false;
    if (mapWalletViews.count(walletModel) > 0) return false;

    walletView->setClientModel(clientModel);
    walletView->setWalletModel(walletModel);
    walletView->showOutOfSyncWarning(bOutOfSync);

    // The new view opens on the page the user is on.
    WalletView* current_wallet_view = currentWalletView();
    if (current_wallet_view) {
        // With the user on index 2 of the current view, the new view opens on its own index 2.
        walletView->setCurrentIndex(current_wallet_view->currentIndex());
    } else {
        walletView->gotoOverviewPage();
    }

    // The stack becomes the view's parent here, and with that its owner.
    walletStack->addWidget(walletView);
    mapWalletViews[walletModel] = walletView;
    return true;
}

void WalletFrame::setCurrentWallet(WalletModel* wallet_model)
{
    if (mapWalletViews.count(wallet_model) == 0) return;

    // Only the shown view takes part in the frame's width.
    WalletView* view_about_to_hide = currentWalletView();
    if (view_about_to_hide) {
        // sizePolicy returns a copy, so the change takes effect only through setSizePolicy. The
        // view to hide may be the very one to show; this step has to come first, so that Preferred
        // is the policy that remains.
        QSizePolicy sp = view_about_to_hide->sizePolicy();
        sp.setHorizontalPolicy(QSizePolicy::Ignored);
        view_about_to_hide->setSizePolicy(sp);
    }

    // value looks the key up without inserting it, unlike the non-const operator[]. After the
    // count check a null can only mean that a null view was stored.
    WalletView* walletView = mapWalletViews.value(wallet_model);
    assert(walletView);

    QSizePolicy sp = walletView->sizePolicy();
    sp.setHorizontalPolicy(QSizePolicy::Preferred);
    walletView->setSizePolicy(sp);
    walletView->updateGeometry();

    walletStack->setCurrentWidget(walletView);
    walletView->updateEncryptionStatus();
}

void WalletFrame::removeWallet(WalletModel* wallet_model)
{
    if (mapWalletViews.count(wallet_model) == 0) return;

    // take drops the map entry before the view is deleted, so no later broadcast can reach a
    // dangling pointer. removeWidget only detaches the view, hence the explicit delete. If it was
    // the current one, the stack selects another page by itself.
    WalletView* walletView = mapWalletViews.take(wallet_model);
    walletStack->removeWidget(walletView);
    delete walletView;
}

void WalletFrame::removeAllWallets()
{
    // The map supplies the list of views, so it is cleared only after the loop. Afterwards
    // broadcasts reach no view, and the no-wallet page is what the stack has left to show.
    for (WalletView* view : mapWalletViews) walletStack->removeWidget(view);
    mapWalletViews.clear();
}

bool WalletFrame::handlePaymentRequest(const SendCoinsRecipient& recipient)
{
    WalletView* walletView = currentWalletView();
    if (!walletView) return false;
    return walletView->handlePaymentRequest(recipient);
}

void WalletFrame::showOutOfSyncWarning(bool fShow)
{
    // Stored even with no view open, because addWallet reads it for the next one.
    bOutOfSync = fShow;
    for (WalletView* view : mapWalletViews) view->showOutOfSyncWarning(fShow);
}

void WalletFrame::gotoOverviewPage()
{
    for (WalletView* view : mapWalletViews) view->gotoOverviewPage();
}

void WalletFrame::gotoHistoryPage()
{
    for (WalletView* view : mapWalletViews) view->gotoHistoryPage();
}

void WalletFrame::gotoReceiveCoinsPage()
{
    for (WalletView* view : mapWalletViews) view->gotoReceiveCoinsPage();
}

void WalletFrame::gotoSendCoinsPage(QString addr)
{
    for (WalletView* view : mapWalletViews) view->gotoSendCoinsPage(addr);
}

void WalletFrame::gotoSignMessageTab(QString addr)
{
    if (WalletView* walletView = currentWalletView()) walletView->gotoSignMessageTab(addr);
}

void WalletFrame::gotoVerifyMessageTab(QString addr)
{
    if (WalletView* walletView = currentWalletView()) walletView->gotoVerifyMessageTab(addr);
}

void WalletFrame::gotoLoadPSBT(bool from_clipboard)
{
    if (WalletView* walletView = currentWalletView()) walletView->gotoLoadPSBT(from_clipboard);
}

void WalletFrame::encryptWallet()
{
    if (WalletView* walletView = currentWalletView()) walletView->encryptWallet();
}

void WalletFrame::backupWallet()
{
    if (WalletView* walletView = currentWalletView()) walletView->backupWallet();
}

void WalletFrame::changePassphrase()
{
    if (WalletView* walletView = currentWalletView()) walletView->changePassphrase();
}

void WalletFrame::unlockWallet()
{
    if (WalletView* walletView = currentWalletView()) walletView->unlockWallet();
}

void WalletFrame::usedSendingAddresses()
{
    if (WalletView* walletView = currentWalletView()) walletView->usedSendingAddresses();
}

void WalletFrame::usedReceivingAddresses()
{
    if (WalletView* walletView = currentWalletView()) walletView->usedReceivingAddresses();
}

WalletView* WalletFrame::currentWalletView() const
{
    // qobject_cast gives null both for the no-wallet page, which is a QGroupBox, and for an empty
    // stack. This one test is what the wallet actions rely on to do nothing without a wallet.
    return qobject_cast<WalletView*>(walletStack->currentWidget());
}

WalletModel* WalletFrame::currentWalletModel() const
{
    WalletView* wallet_view = currentWalletView();
    return wallet_view ? wallet_view->getWalletModel() : nullptr;
}
