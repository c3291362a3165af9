/*
 * Runs the recipient side of the send page: it builds the widgets, adds and removes rows, shows
 * the balance and steers the keyboard focus. The constructor leaves a page that works without a
 * wallet; setModel then hands the wallet to the rows already there, and rows added later get it in
 * addEntry. Adding or removing a row ends in updateTabsAndLabels, which chains the controls anew
 * and refreshes the coin-control figures. A removed row is hidden at once but deleted only by the
 * event loop, so code that walks the rows may meet hidden ones.
 */
#include <qt/sendcoinsdialog.h>

#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <qt/exceptionsafeconnect.h>
#include <qt/guiutil/address.h>
#include <qt/guiutil/windows.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/sendcoinsdialog/form.h>
#include <qt/sendcoinsentry.h>
#include <qt/walletmodeltransaction.h>
#include <qt/zelnoamountfield.h>
#include <qt/zelnounits.h>
#include <util/args.h>
#include <wallet/coincontrol.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

SendCoinsDialog::SendCoinsDialog(const PlatformStyle* _platformStyle, QWidget* parent)
    : QDialog(parent, GUIUtil::dialog_flags),
      ui(new Ui_SendCoinsDialog),
      m_coin_control(new wallet::CCoinControl),
      platformStyle(_platformStyle)
{
    // Creates the widgets that ui points to, so it has to run before the lines below touch them.
    ui->setupUi(this);

    if (!_platformStyle->buttonImages()) {
        ui->addButton->setIcon(QIcon());
        ui->clearButton->setIcon(QIcon());
        ui->sendButton->setIcon(QIcon());
    } else {
        ui->addButton->setIcon(_platformStyle->SingleColorIcon(":/icons/add"));
        ui->clearButton->setIcon(_platformStyle->SingleColorIcon(":/icons/remove"));
        ui->sendButton->setIcon(_platformStyle->SingleColorIcon(":/icons/send"));
    }

    GUIUtil::setupAddressWidget(ui->lineEditCoinControlChange, this);

    // model is still null here, so the label refresh at the end of addEntry returns at once;
    // setModel gives this first row its wallet.
    addEntry();

    connect(ui->addButton, &QPushButton::clicked, this, &SendCoinsDialog::addEntry);
    connect(ui->clearButton, &QPushButton::clicked, this, &SendCoinsDialog::clear);
    setupCoinControlSection();
    setupFeeSection();
    // Qt does not support exceptions leaving a slot, so the send slot goes through a wrapper
    // instead of plain connect.
    GUIUtil::ExceptionSafeConnect(ui->sendButton, &QPushButton::clicked, this, &SendCoinsDialog::sendButtonClicked);
}

SendCoinsDialog::~SendCoinsDialog()
{
    delete ui;
}

// True when the loaded wallet can sign neither by itself nor through an external signer; false
// while no wallet is set.
bool SendCoinsDialog::unsignedMode() const
{
    return model && model->wallet().privateKeysDisabled() && !model->wallet().hasExternalSigner();
}

void SendCoinsDialog::setModel(WalletModel* _model)
{
    this->model = _model;
    if (!_model || !_model->getOptionsModel()) return;

    // Rows made before the wallet arrived, at least the one from the constructor, still hold a
    // null model.
    for (int i = 0; i < ui->entries->count(); ++i) {
        if (auto* entry = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget())) {
            entry->setModel(_model);
        }
    }

    setBalance(_model->wallet().getBalances());
    connect(_model, &WalletModel::balanceChanged, this, &SendCoinsDialog::setBalance);
    connect(_model->getOptionsModel(), &OptionsModel::displayUnitChanged, this, &SendCoinsDialog::updateDisplayUnit);
    // The signals connected above report later changes only, so the current unit is applied once
    // by hand.
    updateDisplayUnit();

    setModelCoinControlSection();
    setModelFeeSection();

    // The external signer is tested first: a wallet without private keys may still have one, and
    // the second branch would then label the button for unsigned transactions.
    if (_model->wallet().hasExternalSigner()) {
        ui->sendButton->setText(tr("Sign on device"));
        if (!gArgs.GetArg("-signer", "").empty()) {
            ui->sendButton->setEnabled(true);
            ui->sendButton->setToolTip(tr("Connect your hardware wallet first."));
        } else {
            ui->sendButton->setEnabled(false);
            ui->sendButton->setToolTip(tr("Set external signer script path in Options -> Wallet"));
        }
    } else if (_model->wallet().privateKeysDisabled()) {
        ui->sendButton->setText(tr("Cr&eate Unsigned"));
        ui->sendButton->setToolTip(tr("Creates a Partially Signed Zelno Transaction (PSBT) for use with e.g. an "
                                      "offline %1 wallet, or a PSBT-compatible hardware wallet.")
                                       .arg("Zelno Core"));
    }

    applyStoredConfTarget();
}

// An external signer changes only the caption, not the figure. For a wallet that matches neither
// branch the caption stays as it was.
void SendCoinsDialog::setBalance(const interfaces::WalletBalances& balances)
{
    if (!model || !model->getOptionsModel()) return;
    CAmount balance = balances.balance;
    if (model->wallet().hasExternalSigner()) {
        ui->labelBalanceName->setText(tr("External balance:"));
    } else if (model->wallet().privateKeysDisabled() && model->wallet().isLegacy()) {
        // Only a legacy wallet keeps watch-only scripts apart; a descriptor wallet
        // without private keys holds its coins as its own balance.
        balance = balances.watch_only_balance;
        ui->labelBalanceName->setText(tr("Watch-only balance:"));
    }
    // Grouped as the overview, the history and the amount fields write amounts.
    ui->labelBalance->setText(ZelnoUnits::formatWithUnit(model->getOptionsModel()->getDisplayUnit(), balance, false,
                                                         ZelnoUnits::SeparatorStyle::ALWAYS));
}

// Needs model and its options model, which are used unchecked; setModel tests both before it
// connects or calls this slot.
void SendCoinsDialog::updateDisplayUnit()
{
    setBalance(model->wallet().getBalances());
    ui->customFee->setDisplayUnit(model->getOptionsModel()->getDisplayUnit());
    updateSmartFeeLabel();
}

SendCoinsEntry* SendCoinsDialog::addEntry()
{
    auto* entry = new SendCoinsEntry(platformStyle, this);
    entry->setModel(model);
    ui->entries->addWidget(entry);
    connect(entry, &SendCoinsEntry::removeEntry, this, &SendCoinsDialog::removeEntry);
    connect(entry, &SendCoinsEntry::useAvailableBalance, this, &SendCoinsDialog::useAvailableBalance);
    // The amount and the fee option both feed the coin-control figures, so a change to either
    // rebuilds them.
    connect(entry, &SendCoinsEntry::payAmountChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    connect(entry, &SendCoinsEntry::subtractFeeFromAmountChanged, this, &SendCoinsDialog::coinControlUpdateLabels);

    entry->clear();
    entry->setFocus();
    // Without the new size the scroll bar's maximum would not yet cover the added row. The
    // processEvents call that follows also delivers other pending events, so other slots may run
    // before this method goes on.
    ui->scrollAreaWidgetContents->resize(ui->scrollAreaWidgetContents->sizeHint());
    // The scroll area learns the new size only from the pending layout events.
    QCoreApplication::processEvents();
    if (QScrollBar* bar = ui->scrollArea->verticalScrollBar()) bar->setValue(bar->maximum());

    updateTabsAndLabels();
    return entry;
}

void SendCoinsDialog::updateTabsAndLabels()
{
    // A null start means the first control has no predecessor to be linked to.
    setupTabChain(nullptr);
    coinControlUpdateLabels();
}

void SendCoinsDialog::removeEntry(SendCoinsEntry* entry)
{
    // Hiding takes the row out of the sums at once, but the layout holds it until it is deleted.
    // The count below therefore still includes it: 1 means the last row is going, and a blank one
    // replaces it.
    entry->hide();
    // The page never shows zero rows.
    if (ui->entries->count() == 1) addEntry();
    // The request comes from a signal of this very row, so deleting it here would destroy the
    // sender while its own code is still running.
    entry->deleteLater();
    updateTabsAndLabels();
}

QWidget* SendCoinsDialog::setupTabChain(QWidget* prev)
{
    // Top to bottom as the page reads: coin control, the rows, the fee section
    // (both of its header buttons: only the shown one takes the focus), the buttons.
    const auto chain = [&prev](QWidget* next) {
        if (prev) QWidget::setTabOrder(prev, next);
        prev = next;
    };
    chain(ui->pushButtonCoinControl);
    chain(ui->checkBoxCoinControlChange);
    chain(ui->lineEditCoinControlChange);
    for (int i = 0; i < ui->entries->count(); ++i) {
        if (auto* entry = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget())) {
            // A row links its inner fields itself and returns the last of them, where the next
            // link starts.
            prev = entry->setupTabChain(prev);
        }
    }
    chain(ui->buttonChooseFee);
    chain(ui->buttonMinimizeFee);
    chain(ui->radioSmartFee);
    chain(ui->confTargetSelector);
    chain(ui->radioCustomFee);
    prev = ui->customFee->setupTabChain(prev);
    chain(ui->sendButton);
    chain(ui->clearButton);
    chain(ui->addButton);
    return ui->addButton;
}

bool SendCoinsDialog::focusNextPrevChild(bool next)
{
    // Qt's own search from the ends would enter the rows' compound widgets
    // (each focuses its address) wherever they sit in the window's chain.
    QWidget* const first = ui->pushButtonCoinControl;
    QWidget* const last = ui->addButton;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus)) return QDialog::focusNextPrevChild(next);
    const auto takes_tab = [](QWidget* w) {
        // A widget with a focus proxy only passes the focus on, so the walk skips it and stops at
        // a real field.
        if (w->focusProxy() || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled()) return false;
        // A group of exclusive radio buttons is one stop, at its checked button.
        auto* radio = qobject_cast<QRadioButton*>(w);
        return !radio || radio->isChecked() || !radio->autoExclusive();
    };
    QWidget* w = focus;
    // At most once round the window's chain.
    for (int steps = 0; steps < 10000; ++steps) {
        // The ends are joined: Tab on addButton goes on at pushButtonCoinControl, and Shift+Tab
        // there goes back to addButton.
        if (w == (next ? last : first)) {
            w = next ? first : last;
        } else {
            w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        }
        // Back at the start, no other control can take the focus; it stays put and the key counts
        // as handled.
        if (w == focus) return true;
        if (!isAncestorOf(w)) return QDialog::focusNextPrevChild(next);
        if (takes_tab(w)) break;
    }
    // The reason matters to the receiver: a line edit, for example, selects its text when reached
    // by Tab.
    w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (ui->scrollArea->widget()->isAncestorOf(w)) ui->scrollArea->ensureWidgetVisible(w);
    return true;
}

// With one filled row, or with two rows even if both are blank, the address goes into a new row.
void SendCoinsDialog::setAddress(const QString& address)
{
    SendCoinsEntry* entry = nullptr;
    // A single row that holds no address takes it.
    if (ui->entries->count() == 1) {
        auto* first = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(0)->widget());
        if (first && first->isClear()) entry = first;
    }
    if (!entry) entry = addEntry();
    entry->setAddress(address);
}

void SendCoinsDialog::pasteEntry(const SendCoinsRecipient& rv)
{
    if (!fNewRecipientAllowed) return;

    SendCoinsEntry* entry = nullptr;
    if (ui->entries->count() == 1) {
        auto* first = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(0)->widget());
        if (first && first->isClear()) entry = first;
    }
    if (!entry) entry = addEntry();
    entry->setValue(rv);
    // addEntry refreshed the figures before rv was in the row, so they are built again.
    updateTabsAndLabels();
}

bool SendCoinsDialog::handlePaymentRequest(const SendCoinsRecipient& rv)
{
    pasteEntry(rv);
    return true;
}

void SendCoinsDialog::useAvailableBalance(SendCoinsEntry* entry)
{
    // The available balance is asked for with this coin control, so its fee fields must be current
    // first.
    updateCoinControlState();
    CAmount amount = model->wallet().getAvailableBalance(*m_coin_control);

    // Rows being removed are hidden and do not count.
    for (int i = 0; i < ui->entries->count(); ++i) {
        auto* e = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget());
        // The row's own old amount is left out because it is about to be replaced. With 10
        // available and other rows of 3 and 2, this row gets 5; with others adding up to 12, the
        // result is -2 and the row is set to 0.
        if (e && !e->isHidden() && e != entry) amount -= e->getValue().amount;
    }

    if (amount > 0) {
        entry->checkSubtractFeeFromAmount();
        entry->setAmount(amount);
    } else {
        entry->setAmount(0);
    }
}

void SendCoinsDialog::clear()
{
    m_current_transaction.reset();

    m_coin_control->UnselectAllInputs();
    // If the box was checked, this also runs coinControlChangeChecked, which drops the change
    // destination.
    ui->checkBoxCoinControlChange->setChecked(false);
    ui->lineEditCoinControlChange->clear();
    coinControlUpdateLabels();

    while (QLayoutItem* item = ui->entries->takeAt(0)) {
        // takeAt removes the row from the layout and hands over the item, so the item is deleted
        // here and the widget by the event loop. The loop ends when takeAt returns null.
        item->widget()->deleteLater();
        delete item;
    }
    addEntry();

    updateTabsAndLabels();
}

// Escape reaches a QDialog as reject, which would hide the page; clearing it instead keeps it in
// place.
void SendCoinsDialog::reject()
{
    clear();
}

void SendCoinsDialog::accept()
{
    clear();
}
