/*
 * Runs one recipient row: it fills the fields from the clipboard, the address book or a given
 * recipient, checks them, and hands them back as a SendCoinsRecipient. A change of the address
 * text leads to on_payTo_textChanged and from there to updateLabel, whichever way the text got
 * there. The send page calls validate first and getValue only for a row that passed. Requests the
 * row cannot meet itself, such as its own removal, go out as signals carrying the row's pointer.
 * The model is null until setModel is called, and methods that use it test for that.
 */
#include <qt/sendcoinsentry.h>

#include <qt/addressbookpage.h>
#include <qt/addresstablemodel.h>
#include <qt/guiutil.h>
#include <qt/guiutil/address.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/sendcoinsentry/form.h>
#include <qt/walletmodel.h>
#include <qt/zelnoamountfield.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

SendCoinsEntry::SendCoinsEntry(const PlatformStyle* _platformStyle, QWidget* parent)
    : QStackedWidget(parent), ui(new Ui_SendCoinsEntry), platformStyle(_platformStyle)
{
    // Comes first because everything after it reads the widgets this creates.
    ui->setupUi(this);
    setIcons();
    setCurrentWidget(ui->SendCoins);

    if (platformStyle->extraSpacing()) ui->payToLayout->setSpacing(4);

    GUIUtil::setupAddressWidget(ui->payTo, this);
    ui->payTo_is->setFont(GUIUtil::fixedPitchFont());

    connect(ui->payAmount, &ZelnoAmountField::valueChanged, this, &SendCoinsEntry::payAmountChanged);
    connect(ui->checkboxSubtractFeeFromAmount, &QCheckBox::toggled, this,
            &SendCoinsEntry::subtractFeeFromAmountChanged);
    // The three delete buttons share one slot, so the row can be removed in the same way whichever
    // page of the stack is showing.
    connect(ui->deleteButton, &QToolButton::clicked, this, &SendCoinsEntry::deleteClicked);
    connect(ui->deleteButton_is, &QToolButton::clicked, this, &SendCoinsEntry::deleteClicked);
    connect(ui->deleteButton_s, &QToolButton::clicked, this, &SendCoinsEntry::deleteClicked);
    connect(ui->useAvailableBalanceButton, &QPushButton::clicked, this, &SendCoinsEntry::useAvailableBalanceClicked);
}

SendCoinsEntry::~SendCoinsEntry()
{
    delete ui;
}

void SendCoinsEntry::setIcons()
{
    ui->addressBookButton->setIcon(platformStyle->SingleColorIcon(":/icons/address-book"));
    ui->pasteButton->setIcon(platformStyle->SingleColorIcon(":/icons/editpaste"));
    ui->deleteButton->setIcon(platformStyle->SingleColorIcon(":/icons/remove"));
    ui->deleteButton_is->setIcon(platformStyle->SingleColorIcon(":/icons/remove"));
    ui->deleteButton_s->setIcon(platformStyle->SingleColorIcon(":/icons/remove"));
}

void SendCoinsEntry::on_pasteButton_clicked()
{
    // The text is taken as it is, without a check; validate judges it when the user sends.
    ui->payTo->setText(QApplication::clipboard()->text(QClipboard::Clipboard));
}

void SendCoinsEntry::on_addressBookButton_clicked()
{
    if (!model) return;
    AddressBookPage dlg(platformStyle, AddressBookPage::ChooseAddress, AddressBookPage::SendingAddresses, this);
    dlg.setModel(model->getAddressTableModel());
    // A cancelled dialog returns 0 and leaves the address and the focus alone.
    if (dlg.exec()) {
        ui->payTo->setText(dlg.chosenAddress());
        ui->payAmount->setFocus();
    }
}

void SendCoinsEntry::on_payTo_textChanged(const QString& address)
{
    updateLabel(address);
}

// The pointer is stored before clear runs, because clear ends by reading the display unit through
// it. A null model is accepted: the row is emptied and the unit stays as it is.
void SendCoinsEntry::setModel(WalletModel* _model)
{
    this->model = _model;
    if (_model && _model->getOptionsModel()) {
        connect(_model->getOptionsModel(), &OptionsModel::displayUnitChanged, this,
                &SendCoinsEntry::updateDisplayUnit);
    }
    clear();
}

void SendCoinsEntry::clear()
{
    // The address is emptied before the label: the change can trigger a label lookup, and clearing
    // the label afterwards leaves it empty in any case.
    ui->payTo->clear();
    ui->addAsLabel->clear();
    ui->payAmount->clear();
    ui->checkboxSubtractFeeFromAmount->setCheckState(Qt::Unchecked);
    ui->messageTextLabel->clear();
    ui->messageTextLabel->hide();
    ui->messageLabel->hide();
    ui->payTo_is->clear();
    ui->memoTextLabel_is->clear();
    ui->payAmount_is->clear();
    ui->payTo_s->clear();
    ui->memoTextLabel_s->clear();
    ui->payAmount_s->clear();
    // Emptying the amount resets its unit; the option's unit comes back.
    updateDisplayUnit();
}

void SendCoinsEntry::checkSubtractFeeFromAmount()
{
    ui->checkboxSubtractFeeFromAmount->setChecked(true);
}

void SendCoinsEntry::deleteClicked()
{
    Q_EMIT removeEntry(this);
}

void SendCoinsEntry::useAvailableBalanceClicked()
{
    Q_EMIT useAvailableBalance(this);
}

// Checks address and amount independently, so one call can mark both. The dust test needs both to
// be good and is skipped otherwise.
bool SendCoinsEntry::validate(interfaces::Node& node)
{
    if (!model) return false;

    bool retval = true;
    if (!model->validateAddress(ui->payTo->text())) {
        ui->payTo->setValid(false);
        retval = false;
    }
    if (!ui->payAmount->validate()) {
        retval = false;
    }
    // Sending a zero amount is refused here.
    if (ui->payAmount->value(nullptr) <= 0) {
        ui->payAmount->setValid(false);
        retval = false;
    }
    // Dust needs a destination; an invalid address is already marked.
    if (retval && GUIUtil::isDust(node, ui->payTo->text(), ui->payAmount->value())) {
        ui->payAmount->setValid(false);
        retval = false;
    }
    return retval;
}

// Writes into the stored recipient and returns a copy of it, so anything in it that these lines do
// not set carries over from the last setValue.
SendCoinsRecipient SendCoinsEntry::getValue()
{
    recipient.address = ui->payTo->text();
    recipient.label = ui->addAsLabel->text();
    recipient.amount = ui->payAmount->value();
    recipient.message = ui->messageTextLabel->text();
    recipient.subtractFeeFromAmount = (ui->checkboxSubtractFeeFromAmount->checkState() == Qt::Checked);
    return recipient;
}

QWidget* SendCoinsEntry::setupTabChain(QWidget* prev)
{
    QWidget::setTabOrder(prev, ui->payTo);
    QWidget::setTabOrder(ui->payTo, ui->addAsLabel);
    // The amount field links its own inner widgets after the label and returns the last of them,
    // from which the chain goes on. The delete button is returned so that the caller can attach
    // whatever follows this row.
    QWidget* w = ui->payAmount->setupTabChain(ui->addAsLabel);
    QWidget::setTabOrder(w, ui->checkboxSubtractFeeFromAmount);
    QWidget::setTabOrder(ui->checkboxSubtractFeeFromAmount, ui->useAvailableBalanceButton);
    QWidget::setTabOrder(ui->useAvailableBalanceButton, ui->addressBookButton);
    QWidget::setTabOrder(ui->addressBookButton, ui->pasteButton);
    QWidget::setTabOrder(ui->pasteButton, ui->deleteButton);
    return ui->deleteButton;
}

void SendCoinsEntry::setValue(const SendCoinsRecipient& value)
{
    recipient = value;
    ui->messageTextLabel->setText(recipient.message);
    ui->messageTextLabel->setVisible(!recipient.message.isEmpty());
    ui->messageLabel->setVisible(!recipient.message.isEmpty());

    ui->addAsLabel->clear();
    // May already fill the label from the address book through the text-changed slot. The
    // recipient's own label is therefore written after this; written earlier, it could be
    // overwritten.
    ui->payTo->setText(recipient.address);
    if (!recipient.label.isEmpty()) { // the recipient's own label wins
        ui->addAsLabel->setText(recipient.label);
    } else {
        // The same address again changes no text, so the book is asked here.
        updateLabel(recipient.address);
    }
    ui->payAmount->setValue(recipient.amount);
}

void SendCoinsEntry::setAddress(const QString& address)
{
    ui->payTo->setText(address);
    ui->payAmount->setFocus();
}

void SendCoinsEntry::setAmount(const CAmount& amount)
{
    ui->payAmount->setValue(amount);
}

// Looks at the address fields of all three pages, not just the visible one.
bool SendCoinsEntry::isClear()
{
    return ui->payTo->text().isEmpty() && ui->payTo_is->text().isEmpty() && ui->payTo_s->text().isEmpty();
}

void SendCoinsEntry::setFocus()
{
    ui->payTo->setFocus();
}

void SendCoinsEntry::updateDisplayUnit()
{
    if (model && model->getOptionsModel()) {
        const int unit = model->getOptionsModel()->getDisplayUnit();
        ui->payAmount->setDisplayUnit(unit);
        ui->payAmount_is->setDisplayUnit(unit);
        ui->payAmount_s->setDisplayUnit(unit);
    }
}

void SendCoinsEntry::changeEvent(QEvent* e)
{
    // The icons are drawn in a single colour supplied by the platform style, so they are made
    // again when the palette changes. The base class still has to see the event.
    if (e->type() == QEvent::PaletteChange) setIcons();
    QStackedWidget::changeEvent(e);
}

// An address the book does not know leaves the label field untouched, so a label typed by hand
// survives further edits of the address. Returns true only when a label was put in.
bool SendCoinsEntry::updateLabel(const QString& address)
{
    if (!model) return false;
    AddressTableModel* table = model->getAddressTableModel();
    if (!table) return false;
    const QString associatedLabel = table->labelForAddress(address);
    if (!associatedLabel.isEmpty()) {
        ui->addAsLabel->setText(associatedLabel);
        return true;
    }
    return false;
}
