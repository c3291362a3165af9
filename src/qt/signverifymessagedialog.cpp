#include <qt/signverifymessagedialog.h>

#include <interfaces/wallet.h>
#include <key_io.h>
#include <qt/addressbookpage.h>
#include <qt/addresstablemodel.h>
#include <qt/guiutil.h>
#include <qt/guiutil/address.h>
#include <qt/guiutil/views.h>
#include <qt/guiutil/windows.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>
#include <script/standard.h>
#include <util/message.h>

#include "ui_signverifymessagedialog.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>

#include <memory>
#include <string>
#include <variant>

SignVerifyMessageDialog::SignVerifyMessageDialog(const PlatformStyle* _platformStyle, QWidget* parent)
    : QDialog(parent, GUIUtil::dialog_flags),
      ui(new Ui::SignVerifyMessageDialog),
      platformStyle(_platformStyle)
{
    ui->setupUi(this);
    GUIUtil::FitDialog(this);
    setIcons();

    GUIUtil::setupAddressWidget(ui->addressIn_SM, this);
    GUIUtil::setupAddressWidget(ui->addressIn_VM, this);

    ui->addressIn_SM->installEventFilter(this);
    ui->messageIn_SM->installEventFilter(this);
    ui->signatureOut_SM->installEventFilter(this);
    ui->addressIn_VM->installEventFilter(this);
    ui->messageIn_VM->installEventFilter(this);
    ui->signatureIn_VM->installEventFilter(this);

    ui->signatureOut_SM->setFont(GUIUtil::fixedPitchFont(false));
    ui->signatureIn_VM->setFont(GUIUtil::fixedPitchFont(false));

    GUIUtil::handleCloseWindowShortcut(this);
}

SignVerifyMessageDialog::~SignVerifyMessageDialog()
{
    delete ui;
}

void SignVerifyMessageDialog::setIcons()
{
    ui->addressBookButton_SM->setIcon(platformStyle->SingleColorIcon(":/icons/address-book"));
    ui->pasteButton_SM->setIcon(platformStyle->SingleColorIcon(":/icons/editpaste"));
    ui->copySignatureButton_SM->setIcon(platformStyle->SingleColorIcon(":/icons/editcopy"));
    ui->signMessageButton_SM->setIcon(platformStyle->SingleColorIcon(":/icons/edit"));
    ui->clearButton_SM->setIcon(platformStyle->SingleColorIcon(":/icons/remove"));
    ui->addressBookButton_VM->setIcon(platformStyle->SingleColorIcon(":/icons/address-book"));
    ui->verifyMessageButton_VM->setIcon(platformStyle->SingleColorIcon(":/icons/transaction_0"));
    ui->clearButton_VM->setIcon(platformStyle->SingleColorIcon(":/icons/remove"));
}

void SignVerifyMessageDialog::setModel(WalletModel* _model)
{
    model = _model;
}

void SignVerifyMessageDialog::setAddress_SM(const QString& address)
{
    ui->addressIn_SM->setText(address);
    ui->messageIn_SM->setFocus(Qt::OtherFocusReason);
}

void SignVerifyMessageDialog::setAddress_VM(const QString& address)
{
    ui->addressIn_VM->setText(address);
    ui->messageIn_VM->setFocus(Qt::OtherFocusReason);
}

void SignVerifyMessageDialog::showTab_SM(bool fShow)
{
    ui->tabWidget->setCurrentIndex(0);
    if (fShow) show();
}

void SignVerifyMessageDialog::showTab_VM(bool fShow)
{
    ui->tabWidget->setCurrentIndex(1);
    if (fShow) show();
}

void SignVerifyMessageDialog::on_addressBookButton_SM_clicked()
{
    if (!model || !model->getAddressTableModel()) return;
    // A table of its own, of key-hash addresses only, for as long as the chooser
    // is open; the wallet model's full table stays with the other windows.
    const std::unique_ptr<AddressTableModel> keyHashOnly(model->refresh(/*filter_key_hash=*/true));
    AddressBookPage dlg(platformStyle, AddressBookPage::ChooseAddress, AddressBookPage::ReceivingAddresses, this);
    dlg.setModel(keyHashOnly.get());
    if (dlg.exec()) setAddress_SM(dlg.chosenAddress());
}

void SignVerifyMessageDialog::on_pasteButton_SM_clicked()
{
    setAddress_SM(QApplication::clipboard()->text());
}

namespace {
QString Nobr(const QString& text)
{
    return QString("<nobr>") + text + QString("</nobr>");
}
} // namespace

void SignVerifyMessageDialog::on_signMessageButton_SM_clicked()
{
    if (!model) return;

    // No earlier signature stays visible, whatever follows.
    ui->signatureOut_SM->clear();

    const CTxDestination destination = DecodeDestination(ui->addressIn_SM->text().toStdString());
    if (!IsValidDestination(destination)) {
        ui->statusLabel_SM->setStyleSheet("QLabel { color: red; }");
        ui->statusLabel_SM->setText(tr("The entered address is invalid.") + QString(" ") +
                                    tr("Please check the address and try again."));
        return;
    }
    const PKHash* pkhash = std::get_if<PKHash>(&destination);
    if (!pkhash) {
        ui->addressIn_SM->setValid(false);
        ui->statusLabel_SM->setStyleSheet("QLabel { color: red; }");
        ui->statusLabel_SM->setText(tr("The entered address does not refer to a key.") + QString(" ") +
                                    tr("Please check the address and try again."));
        return;
    }

    WalletModel::UnlockContext ctx(model->requestUnlock());
    if (!ctx.isValid()) {
        ui->statusLabel_SM->setStyleSheet("QLabel { color: red; }");
        ui->statusLabel_SM->setText(tr("Wallet unlock was cancelled."));
        return;
    }

    const std::string message = ui->messageIn_SM->document()->toPlainText().toStdString();
    std::string signature;
    const SigningResult res = model->wallet().signMessage(message, *pkhash, signature);

    switch (res) {
    case SigningResult::SIGN_OK:
        ui->statusLabel_SM->setStyleSheet("QLabel { color: green; }");
        ui->statusLabel_SM->setText(Nobr(tr("Message signed.")));
        ui->signatureOut_SM->setText(QString::fromStdString(signature));
        break;
    case SigningResult::SIGN_NO_PRIVATE_KEY:
        ui->statusLabel_SM->setStyleSheet("QLabel { color: red; }");
        ui->statusLabel_SM->setText(Nobr(tr("Private key for the entered address is not available.")));
        break;
    case SigningResult::SIGN_FAILED:
        ui->statusLabel_SM->setStyleSheet("QLabel { color: red; }");
        ui->statusLabel_SM->setText(Nobr(tr("Message signing failed.")));
        break;
    }
}

void SignVerifyMessageDialog::on_copySignatureButton_SM_clicked()
{
    GUIUtil::setClipboard(ui->signatureOut_SM->text());
}

void SignVerifyMessageDialog::on_clearButton_SM_clicked()
{
    ui->addressIn_SM->clear();
    ui->messageIn_SM->clear();
    ui->signatureOut_SM->clear();
    ui->statusLabel_SM->clear();
    ui->addressIn_SM->setFocus();
}

void SignVerifyMessageDialog::on_addressBookButton_VM_clicked()
{
    if (!model || !model->getAddressTableModel()) return;
    AddressBookPage dlg(platformStyle, AddressBookPage::ChooseAddress, AddressBookPage::SendingAddresses, this);
    dlg.setModel(model->getAddressTableModel());
    if (dlg.exec()) setAddress_VM(dlg.chosenAddress());
}

void SignVerifyMessageDialog::on_verifyMessageButton_VM_clicked()
{
    const std::string address = ui->addressIn_VM->text().toStdString();
    const std::string signature = ui->signatureIn_VM->text().toStdString();
    const std::string message = ui->messageIn_VM->document()->toPlainText().toStdString();

    const MessageVerificationResult res = MessageVerify(address, signature, message);
    if (res == MessageVerificationResult::VERIFY_OK) {
        ui->statusLabel_VM->setStyleSheet("QLabel { color: green; }");
        ui->statusLabel_VM->setText(Nobr(tr("Message verified.")));
        return;
    }

    ui->statusLabel_VM->setStyleSheet("QLabel { color: red; }");
    switch (res) {
    case MessageVerificationResult::VERIFY_INVALID_ADDRESS:
        ui->statusLabel_VM->setText(tr("The entered address is invalid.") + QString(" ") +
                                    tr("Please check the address and try again."));
        break;
    case MessageVerificationResult::VERIFY_ADDRESS_NO_KEY:
        ui->addressIn_VM->setValid(false);
        ui->statusLabel_VM->setText(tr("The entered address does not refer to a key.") + QString(" ") +
                                    tr("Please check the address and try again."));
        break;
    case MessageVerificationResult::VERIFY_MALFORMED_SIGNATURE:
        ui->signatureIn_VM->setValid(false);
        ui->statusLabel_VM->setText(tr("The signature could not be decoded.") + QString(" ") +
                                    tr("Please check the signature and try again."));
        break;
    case MessageVerificationResult::VERIFY_PUBKEY_NOT_RECOVERED:
        ui->signatureIn_VM->setValid(false);
        ui->statusLabel_VM->setText(tr("The signature did not match the message digest.") + QString(" ") +
                                    tr("Please check the signature and try again."));
        break;
    case MessageVerificationResult::VERIFY_NOT_SIGNED:
        ui->statusLabel_VM->setText(Nobr(tr("Message verification failed.")));
        break;
    case MessageVerificationResult::VERIFY_OK:
        break;
    }
}

void SignVerifyMessageDialog::on_clearButton_VM_clicked()
{
    ui->addressIn_VM->clear();
    ui->signatureIn_VM->clear();
    ui->messageIn_VM->clear();
    ui->statusLabel_VM->clear();
    ui->addressIn_VM->setFocus();
}

bool SignVerifyMessageDialog::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn) {
        if (ui->tabWidget->currentIndex() == 0) {
            ui->statusLabel_SM->clear();
            if (object == ui->signatureOut_SM) {
                // Kept from the field, so that the whole signature stays selected.
                ui->signatureOut_SM->selectAll();
                return true;
            }
        } else if (ui->tabWidget->currentIndex() == 1) {
            ui->statusLabel_VM->clear();
        }
    }
    return QDialog::eventFilter(object, event);
}

void SignVerifyMessageDialog::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::PaletteChange) setIcons();
    QDialog::changeEvent(e);
}
