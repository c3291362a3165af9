// The wallet actions of a view that run dialogs: backup, encryption, passphrase
// change and unlocking, and the progress dialog of rescans.
#include <qt/walletview.h>

#include <qt/askpassphrasedialog.h>
#include <qt/guiutil/dialogs.h>
#include <qt/guiutil/windows.h>
#include <qt/walletmodel.h>

#include <interfaces/wallet.h>
#include <interfaces/node.h> // the message-box styles

#include <QProgressDialog>

void WalletView::backupWallet()
{
    if (!walletModel) return;
    const QString filename = GUIUtil::getSaveFileName(this, tr("Backup Wallet"), QString(),
                                                      tr("Wallet Data") + QLatin1String(" (*.dat)"), nullptr);
    if (filename.isEmpty()) return;

    // The name is handed on as the UTF-8 text the file system holds.
    if (!walletModel->wallet().backupWallet(filename.toStdString())) {
        Q_EMIT message(tr("Backup Failed"), tr("There was an error trying to save the wallet data to %1.").arg(filename),
                       CClientUIInterface::STYLE_ERROR);
    } else {
        Q_EMIT message(tr("Backup Successful"), tr("The wallet data was successfully saved to %1.").arg(filename),
                       CClientUIInterface::STYLE_INFORMATION);
    }
}

void WalletView::encryptWallet()
{
    if (!walletModel) return;
    AskPassphraseDialog dlg(AskPassphraseDialog::Encrypt, this);
    dlg.setModel(walletModel);
    dlg.exec();

    Q_EMIT encryptionStatusChanged();
}

void WalletView::changePassphrase()
{
    AskPassphraseDialog dlg(AskPassphraseDialog::ChangePassphrase, this);
    dlg.setModel(walletModel);
    dlg.exec();
}

void WalletView::unlockWallet()
{
    if (!walletModel) return;
    if (walletModel->getEncryptionStatus() != WalletModel::Locked) return;
    AskPassphraseDialog dlg(AskPassphraseDialog::Unlock, this);
    dlg.setModel(walletModel);
    dlg.exec();
}

void WalletView::showProgress(const QString& title, int nProgress)
{
    if (nProgress == 0) {
        // A dialog still open from an unfinished earlier report would stay
        // application-modal for ever once forgotten.
        closeProgressDialog();
        progressDialog = new QProgressDialog(title, tr("Cancel"), 0, 100);
        GUIUtil::PolishProgressDialog(progressDialog);
        progressDialog->setWindowModality(Qt::ApplicationModal);
        progressDialog->setAutoClose(false);
        progressDialog->setValue(0);
    } else if (nProgress == 100) {
        closeProgressDialog();
    } else if (progressDialog) {
        if (progressDialog->wasCanceled()) {
            walletModel->wallet().abortRescan();
        } else {
            progressDialog->setValue(nProgress);
        }
    }
}

void WalletView::closeProgressDialog()
{
    if (!progressDialog) return;
    progressDialog->close();
    progressDialog->deleteLater();
    progressDialog = nullptr;
}
