/*
 * Builds the pages once, then works mostly as a relay between them, the wallet model and whoever
 * holds the view. The constructor connects page signals to the view's own; setWalletModel later
 * hands the model to the pages and connects its signals. From then on newly inserted table rows
 * pass through processNewTransaction, which stays silent until both models are set. The goto
 * methods switch the stack or open a sign/verify dialog, while the two address pages stay outside
 * the stack.
 */
#include <qt/walletview.h>

#include <qt/addressbookpage.h>
#include <qt/clientmodel.h>
#include <qt/guiutil.h>
#include <qt/guiutil/windows.h>
#include <qt/optionsmodel.h>
#include <qt/overviewpage.h>
#include <qt/platformstyle.h>
#include <qt/receivecoinsdialog.h>
#include <qt/sendcoinsdialog.h>
#include <qt/sendcoinsrecipient.h>
#include <qt/signverifymessagedialog.h>
#include <qt/transactiontablemodel.h>
#include <qt/transactionview.h>
#include <qt/walletmodel.h>

#include <interfaces/node.h>
#include <uint256.h>

#include <QAbstractItemModel>
#include <QHBoxLayout>
#include <QModelIndex>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

WalletView::WalletView(const PlatformStyle* _platformStyle, QWidget* parent)
    : QStackedWidget(parent),
      platformStyle(_platformStyle)
{
    overviewPage = new OverviewPage(platformStyle);

    transactionsPage = new QWidget(this);
    auto* vbox = new QVBoxLayout();
    auto* hbox_buttons = new QHBoxLayout();
    transactionView = new TransactionView(platformStyle, this);
    vbox->addWidget(transactionView);
    auto* exportButton = new QPushButton(tr("&Export"), this);
    exportButton->setToolTip(tr("Export the data in the current tab to a file"));
    if (platformStyle->buttonImages()) exportButton->setIcon(platformStyle->SingleColorIcon(":/icons/export"));
    hbox_buttons->addStretch();
    hbox_buttons->addWidget(exportButton);
    vbox->addLayout(hbox_buttons);
    // Setting the layout makes transactionsPage the parent of the history view and the button, so
    // they show and hide with that page although they were created with the stack as parent.
    transactionsPage->setLayout(vbox);

    receiveCoinsPage = new ReceiveCoinsDialog(platformStyle);
    sendCoinsPage = new SendCoinsDialog(platformStyle);

    // The two address pages are created once and kept for the life of the view; they are not added
    // to the stack but brought up as windows on request.
    usedSendingAddressesPage =
        new AddressBookPage(platformStyle, AddressBookPage::ManageAddresses, AddressBookPage::SendingAddresses, this);
    usedReceivingAddressesPage =
        new AddressBookPage(platformStyle, AddressBookPage::ManageAddresses, AddressBookPage::ReceivingAddresses, this);

    // Adding a page makes the stack its owner, which is why the overview, receive and send pages
    // can be created without a parent.
    addWidget(overviewPage);
    addWidget(transactionsPage);
    addWidget(receiveCoinsPage);
    addWidget(sendCoinsPage);

    // A click on a recent transaction shows it in the history.
    connect(overviewPage, &OverviewPage::transactionClicked, this, &WalletView::transactionClicked);
    // Connected after the relay above, so direct listeners of the view's transactionClicked run
    // before the row is focused. The lambda picks the focusTransaction overload for an index; the
    // one for a sent payment takes a transaction id.
    connect(overviewPage, &OverviewPage::transactionClicked, transactionView,
            [this](const QModelIndex& index) { transactionView->focusTransaction(index); });
    connect(overviewPage, &OverviewPage::outOfSyncWarningClicked, this, &WalletView::outOfSyncWarningClicked);

    // A payment just sent is selected in the history.
    connect(sendCoinsPage, &SendCoinsDialog::coinsSent, this, &WalletView::coinsSent);
    connect(sendCoinsPage, &SendCoinsDialog::coinsSent, transactionView,
            [this](const uint256& txid) { transactionView->focusTransaction(txid); });

    connect(exportButton, &QPushButton::clicked, transactionView, &TransactionView::exportClicked);

    connect(sendCoinsPage, &SendCoinsDialog::message, this, &WalletView::message);
    connect(transactionView, &TransactionView::message, this, &WalletView::message);

    // This one runs downwards: setPrivacy is a signal of the view itself, and emitting it passes
    // the setting to the overview page.
    connect(this, &WalletView::setPrivacy, overviewPage, &OverviewPage::setPrivacy);
}

WalletView::~WalletView()
{
    // The rescan dialog has no parent: a view going mid-rescan takes it along.
    delete progressDialog;
}

void WalletView::setClientModel(ClientModel* _clientModel)
{
    this->clientModel = _clientModel;

    overviewPage->setClientModel(_clientModel);
    sendCoinsPage->setClientModel(_clientModel);
    // setWalletModel does not pass the client model on, so a wallet model set after this call does
    // not receive it from here.
    if (walletModel) walletModel->setClientModel(_clientModel);
}

void WalletView::setWalletModel(WalletModel* _walletModel)
{
    this->walletModel = _walletModel;

    transactionView->setModel(_walletModel);
    overviewPage->setWalletModel(_walletModel);
    receiveCoinsPage->setModel(_walletModel);
    sendCoinsPage->setModel(_walletModel);
    usedReceivingAddressesPage->setModel(_walletModel ? _walletModel->getAddressTableModel() : nullptr);
    usedSendingAddressesPage->setModel(_walletModel ? _walletModel->getAddressTableModel() : nullptr);

    // A null model still reaches the pages above, but it has no signals to connect. The
    // connections below are neither undone nor made unique, so a second call with the same model
    // would deliver each signal twice.
    if (!_walletModel) return;

    connect(_walletModel, &WalletModel::message, this, &WalletView::message);
    connect(_walletModel, &WalletModel::encryptionStatusChanged, this, &WalletView::encryptionStatusChanged);
    // Emitted by hand because the model reached its present state before these connections
    // existed. It comes after the pages and walletModel are set, so a listener that asks for the
    // model finds it.
    Q_EMIT encryptionStatusChanged();
    Q_EMIT hdEnabledStatusChanged();

    // Rows already in the table raise no notice; only insertions from here on do.
    if (TransactionTableModel* table = _walletModel->getTransactionTableModel()) {
        connect(table, &QAbstractItemModel::rowsInserted, this, &WalletView::processNewTransaction);
    }
    // Runs the passphrase dialog before the model's request returns.
    connect(_walletModel, &WalletModel::requireUnlock, this, &WalletView::unlockWallet);
    connect(_walletModel, &WalletModel::showProgress, this, &WalletView::showProgress);
}

void WalletView::processNewTransaction(const QModelIndex& parent, int start, int /*end*/)
{
    // A wallet catching up with the chain, or one replaying held-back changes,
    // would flood the user with notices of old payments.
    if (!walletModel || !clientModel || clientModel->node().isInitialBlockDownload()) return;

    TransactionTableModel* ttm = walletModel->getTransactionTableModel();
    if (!ttm || ttm->processingQueuedTransactions()) return;

    const QString date = ttm->index(start, TransactionTableModel::Date, parent).data().toString();
    // The edit role yields the number itself, since the signal carries an amount together with the
    // display unit; date and type are read as the display text.
    const qint64 amount = ttm->index(start, TransactionTableModel::Amount, parent).data(Qt::EditRole).toLongLong();
    const QString type = ttm->index(start, TransactionTableModel::Type, parent).data().toString();
    const QModelIndex index = ttm->index(start, 0, parent);
    const QString address = ttm->data(index, TransactionTableModel::AddressRole).toString();
    // Labels and wallet names are free text, so they are escaped to appear literally where a
    // receiver renders HTML.
    const QString label = GUIUtil::HtmlEscape(ttm->data(index, TransactionTableModel::LabelRole).toString());

    Q_EMIT incomingTransaction(date, walletModel->getOptionsModel()->getDisplayUnit(), amount, type, address, label,
                               GUIUtil::HtmlEscape(walletModel->getWalletName()));
}

void WalletView::gotoOverviewPage()
{
    setCurrentWidget(overviewPage);
}

void WalletView::gotoHistoryPage()
{
    setCurrentWidget(transactionsPage);
}

void WalletView::gotoReceiveCoinsPage()
{
    setCurrentWidget(receiveCoinsPage);
}

void WalletView::gotoSendCoinsPage(QString addr)
{
    setCurrentWidget(sendCoinsPage);
    // An empty address, the default, only switches the page and leaves the form as it was.
    if (!addr.isEmpty()) sendCoinsPage->setAddress(addr);
}

void WalletView::gotoSignMessageTab(QString addr)
{
    SignVerifyMessageDialog* dialog = openSignVerifyDialog();
    dialog->showTab_SM(true);
    if (!addr.isEmpty()) dialog->setAddress_SM(addr);
}

void WalletView::gotoVerifyMessageTab(QString addr)
{
    SignVerifyMessageDialog* dialog = openSignVerifyDialog();
    dialog->showTab_VM(true);
    if (!addr.isEmpty()) dialog->setAddress_VM(addr);
}

SignVerifyMessageDialog* WalletView::openSignVerifyDialog()
{
    auto* dialog = new SignVerifyMessageDialog(platformStyle, this);
    // The dialog frees itself on closing, so callers must not keep the pointer. One still open
    // when the view goes is deleted as its child.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModel(walletModel);
    return dialog;
}

bool WalletView::handlePaymentRequest(const SendCoinsRecipient& recipient)
{
    return sendCoinsPage->handlePaymentRequest(recipient);
}

void WalletView::showOutOfSyncWarning(bool fShow)
{
    overviewPage->showOutOfSyncWarning(fShow);
}

void WalletView::updateEncryptionStatus()
{
    // The signal carries no status: listeners have to read the current one from the model.
    Q_EMIT encryptionStatusChanged();
}

void WalletView::usedSendingAddresses()
{
    // Without a wallet model the address page has no table to show, so the request is dropped
    // silently.
    if (!walletModel) return;
    GUIUtil::bringToFront(usedSendingAddressesPage);
}

void WalletView::usedReceivingAddresses()
{
    if (!walletModel) return;
    GUIUtil::bringToFront(usedReceivingAddressesPage);
}
