#include <qt/createwalletdialog.h>

#include <external_signer.h>
#include <qt/guiutil/windows.h>

#include "ui_createwalletdialog.h"

#include <QPushButton>

CreateWalletDialog::CreateWalletDialog(QWidget* parent)
    : QDialog(parent, GUIUtil::dialog_flags), ui(new Ui::CreateWalletDialog)
{
    ui->setupUi(this);
    GUIUtil::FitDialog(this);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Create"));
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    ui->wallet_name_line_edit->setFocus(Qt::ActiveWindowFocusReason);

    // Each setChecked that changes a box runs that box's handler at once,
    // nested; the end states rely on it.
    connect(ui->wallet_name_line_edit, &QLineEdit::textEdited, ui->wallet_name_line_edit, [this](const QString& text) {
        ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!text.isEmpty());
    });
    connect(ui->encrypt_wallet_checkbox, &QCheckBox::toggled, ui->encrypt_wallet_checkbox, [this](bool checked) {
        ui->disable_privkeys_checkbox->setEnabled(!checked);
        ui->external_signer_checkbox->setEnabled(!checked);
        if (!ui->disable_privkeys_checkbox->isEnabled()) ui->disable_privkeys_checkbox->setChecked(false);
        if (!ui->external_signer_checkbox->isEnabled()) ui->external_signer_checkbox->setChecked(false);
    });
    connect(ui->external_signer_checkbox, &QCheckBox::toggled, ui->external_signer_checkbox, [this](bool checked) {
        ui->encrypt_wallet_checkbox->setEnabled(!checked);
        ui->blank_wallet_checkbox->setEnabled(!checked);
        ui->disable_privkeys_checkbox->setEnabled(!checked);
        ui->encrypt_wallet_checkbox->setChecked(false);
        ui->disable_privkeys_checkbox->setChecked(checked);
        ui->blank_wallet_checkbox->setChecked(checked);
    });
    connect(ui->disable_privkeys_checkbox, &QCheckBox::toggled, ui->disable_privkeys_checkbox, [this](bool checked) {
        ui->encrypt_wallet_checkbox->setEnabled(!checked);
        if (checked) ui->blank_wallet_checkbox->setChecked(true);
        if (!ui->encrypt_wallet_checkbox->isEnabled()) ui->encrypt_wallet_checkbox->setChecked(false);
    });
    connect(ui->blank_wallet_checkbox, &QCheckBox::toggled, ui->blank_wallet_checkbox, [this](bool checked) {
        if (!checked) ui->disable_privkeys_checkbox->setChecked(false);
    });
}

CreateWalletDialog::~CreateWalletDialog() { delete ui; }

void CreateWalletDialog::setSigners(const std::vector<ExternalSigner>& signers)
{
    if (signers.empty()) {
        ui->external_signer_checkbox->setEnabled(false);
        return;
    }
    ui->external_signer_checkbox->setEnabled(true);
    ui->external_signer_checkbox->setChecked(true);
    ui->encrypt_wallet_checkbox->setEnabled(false);
    ui->encrypt_wallet_checkbox->setChecked(false);
    // Unchecking blank clears no private keys, which checking them sets again.
    ui->blank_wallet_checkbox->setEnabled(false);
    ui->blank_wallet_checkbox->setChecked(false);
    ui->disable_privkeys_checkbox->setEnabled(false);
    ui->disable_privkeys_checkbox->setChecked(true);
    // Only the first device is offered.
    ui->wallet_name_line_edit->setText(QString::fromStdString(signers.front().m_name));
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(true);
}

QString CreateWalletDialog::walletName() const { return ui->wallet_name_line_edit->text(); }
bool CreateWalletDialog::isEncryptWalletChecked() const { return ui->encrypt_wallet_checkbox->isChecked(); }
bool CreateWalletDialog::isDisablePrivateKeysChecked() const { return ui->disable_privkeys_checkbox->isChecked(); }
bool CreateWalletDialog::isMakeBlankWalletChecked() const { return ui->blank_wallet_checkbox->isChecked(); }
bool CreateWalletDialog::isExternalSignerChecked() const { return ui->external_signer_checkbox->isChecked(); }
