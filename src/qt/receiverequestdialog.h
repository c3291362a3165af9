#ifndef ZELNO_QT_RECEIVEREQUESTDIALOG_H
#define ZELNO_QT_RECEIVEREQUESTDIALOG_H

// One payment request: its URI as a link and as a QR code with the address
// under it, then address, amount, label, message and wallet, with copy and
// save buttons and, for a wallet with an external signer, a button that shows
// the address on the signer. Not modal; openers set Qt::WA_DeleteOnClose.

#include <qt/sendcoinsrecipient.h>

#include <QDialog>

class WalletModel;

namespace Ui {
class ReceiveRequestDialog;
}

class ReceiveRequestDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ReceiveRequestDialog(QWidget* parent = nullptr);
    ~ReceiveRequestDialog();

    void setModel(WalletModel* model);
    /** Fills the dialog; setModel first. */
    void setInfo(const SendCoinsRecipient& info);

private Q_SLOTS:
    void on_btnCopyURI_clicked();
    void on_btnCopyAddress_clicked();
    void updateDisplayUnit();

private:
    Ui::ReceiveRequestDialog* ui;
    WalletModel* model{nullptr};
    SendCoinsRecipient info;
};

#endif // ZELNO_QT_RECEIVEREQUESTDIALOG_H
