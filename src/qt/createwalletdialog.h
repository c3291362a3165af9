#ifndef ZELNO_QT_CREATEWALLETDIALOG_H
#define ZELNO_QT_CREATEWALLETDIALOG_H

// The form in which the user describes a new wallet: a name, encryption, and
// the advanced options no private keys, blank and external signer. It creates
// nothing; the create-wallet activity reads the accessors after acceptance.
//
// Its check boxes keep each other consistent while the user clicks:
// encryption and disabled private keys exclude each other; disabled private
// keys imply a blank wallet, and clearing blank clears them; an external
// signer implies both and excludes encryption, locking those three boxes
// while it is checked. Create is enabled once a name was typed (spaces count)
// or a signer's name filled in. GUI thread only.

#include <QDialog>
#include <QString>

#include <vector>

class ExternalSigner;

namespace Ui {
class CreateWalletDialog;
}

class CreateWalletDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CreateWalletDialog(QWidget* parent);
    ~CreateWalletDialog() override;

    /** Called once before the dialog is shown. No signer disables the
     *  external-signer box; otherwise it is checked (with no private keys and
     *  blank, encryption off) and the name is the first device's. */
    void setSigners(const std::vector<ExternalSigner>& signers);

    /** The name as typed, not trimmed. */
    QString walletName() const;
    bool isEncryptWalletChecked() const;
    bool isDisablePrivateKeysChecked() const;
    bool isMakeBlankWalletChecked() const;
    bool isExternalSignerChecked() const;

private:
    Ui::CreateWalletDialog* ui;
};

#endif // ZELNO_QT_CREATEWALLETDIALOG_H
