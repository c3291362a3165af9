/*
 * Shows one payment request: a QR code with the address as caption, the URI as a link, and the
 * amount, label, message and wallet name where there are any. setInfo fills all of it from its own
 * copy of the recipient and reads the model on the way, so setModel goes first. A later change of
 * display unit rewrites only the amount.
 */
#include <qt/receiverequestdialog.h>
#include "ui_receiverequestdialog.h"

#include <interfaces/wallet.h>
#include <qt/guiutil.h>
#include <qt/guiutil/uri.h>
#include <qt/guiutil/views.h>
#include <qt/guiutil/windows.h>
#include <qt/optionsmodel.h>
#include <qt/qrimagewidget.h>
#include <qt/walletmodel.h>
#include <qt/zelnounits.h>

ReceiveRequestDialog::ReceiveRequestDialog(QWidget* parent)
    : QDialog(parent, GUIUtil::dialog_flags), ui(new Ui::ReceiveRequestDialog)
{
    ui->setupUi(this);
    // Its text breaks anywhere (setInfo); a selection is copied as the URI's own characters.
    GUIUtil::CopyWithoutBreaks(ui->uri_content);
    GUIUtil::FitDialog(this);
    GUIUtil::handleCloseWindowShortcut(this);
}

ReceiveRequestDialog::~ReceiveRequestDialog() { delete ui; }

void ReceiveRequestDialog::setModel(WalletModel* _model)
{
    this->model = _model;
    if (_model && _model->getOptionsModel()) {
        connect(_model->getOptionsModel(), &OptionsModel::displayUnitChanged, this, &ReceiveRequestDialog::updateDisplayUnit);
    }
    update();
}

// Meant for one call per dialog: rows hidden for an absent value are not shown again, and each
// call adds its connections.
void ReceiveRequestDialog::setInfo(const SendCoinsRecipient& _info)
{
    this->info = _info;
    setWindowTitle(tr("Request payment to %1").arg(info.label.isEmpty() ? info.address : info.label));
    const QString uri = GUIUtil::formatZelnoURI(info);

    // setQR fails for a URI longer than MAX_URI_LENGTH (255) or one that cannot be encoded; the
    // label then holds a message and there is no image to save.
    if (ui->qr_code->setQR(uri, info.address)) {
        connect(ui->btnSaveAs, &QPushButton::clicked, ui->qr_code, &QRImageWidget::saveImage);
    } else {
        ui->btnSaveAs->setEnabled(false);
    }

    // A URI has no blanks: it wraps anywhere, so that a long message does not widen the dialog.
    ui->uri_content->setText("<a href=\"" + uri + "\">" + GUIUtil::HtmlEscape(GUIUtil::BreakAnywhere(uri)) + "</a>");
    ui->address_content->setText(info.address);

    // An amount of 0 means that none was asked for, so its row is hidden.
    if (!info.amount) {
        ui->amount_tag->hide();
        ui->amount_content->hide();
    }
    updateDisplayUnit();

    if (!info.label.isEmpty()) {
        ui->label_content->setText(info.label);
    } else {
        ui->label_tag->hide();
        ui->label_content->hide();
    }

    if (!info.message.isEmpty()) {
        ui->message_content->setText(info.message);
    } else {
        ui->message_tag->hide();
        ui->message_content->hide();
    }

    const QString wallet_name = model ? model->getWalletName() : QString();
    if (!wallet_name.isEmpty()) {
        ui->wallet_content->setText(wallet_name);
    } else {
        ui->wallet_tag->hide();
        ui->wallet_content->hide();
    }

    // Without a model or an external signer the button stays hidden.
    ui->btnVerify->setVisible(model && model->wallet().hasExternalSigner());
    connect(ui->btnVerify, &QPushButton::clicked, [this] {
        if (model) model->displayAddress(info.address.toStdString());
    });
}

void ReceiveRequestDialog::updateDisplayUnit()
{
    // Without a model there is no unit to format in, and the amount text stays as it was.
    if (!model || !model->getOptionsModel()) return;
    ui->amount_content->setText(ZelnoUnits::formatWithUnit(model->getOptionsModel()->getDisplayUnit(), info.amount, false,
                                                           ZelnoUnits::SeparatorStyle::STANDARD));
}

// Built again from info, since the shown text is prepared for wrapping.
void ReceiveRequestDialog::on_btnCopyURI_clicked() { GUIUtil::setClipboard(GUIUtil::formatZelnoURI(info)); }

void ReceiveRequestDialog::on_btnCopyAddress_clicked() { GUIUtil::setClipboard(info.address); }
