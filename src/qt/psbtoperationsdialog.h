#ifndef ZELNO_QT_PSBTOPERATIONSDIALOG_H
#define ZELNO_QT_PSBTOPERATIONSDIALOG_H

// The PSBT operations dialog: shows what one partially signed transaction pays,
// its fee and totals and what it needs next, and lets the user sign it with the
// wallet, copy it as Base64, save it as a binary .psbt file and broadcast it once
// complete. Every operation works on the dialog's own copy of the PSBT.

#include <psbt.h>

#include <QDialog>
#include <QString>

#include <cstddef>
#include <string>

class ClientModel;
class Ui_PSBTOperationsDialog;
class WalletModel;

class PSBTOperationsDialog : public QDialog
{
    Q_OBJECT

public:
    /** Neither model is owned; both must outlive the dialog. */
    explicit PSBTOperationsDialog(QWidget* parent, WalletModel* walletModel, ClientModel* clientModel);
    ~PSBTOperationsDialog() override;

    /** Takes psbtx as the held PSBT, lets the wallet fill what it knows (no
     *  signing) and shows it. */
    void openWithPSBT(PartiallySignedTransaction psbtx);

    enum StatusLevel { Info, Warning, Error };

public Q_SLOTS:
    void signTransaction();
    void broadcastTransaction();
    void copyToClipboard();
    void saveTransaction();

private:
    Ui_PSBTOperationsDialog* m_ui;
    PartiallySignedTransaction m_transaction_data;
    WalletModel* m_wallet_model;
    ClientModel* m_client_model;

    void showStatus(const QString& msg, StatusLevel level);
    /** How many inputs the wallet could sign; 0 when it cannot fill the PSBT. */
    size_t couldSignInputs(const PartiallySignedTransaction& psbtx);
    /** Why the held PSBT's unsigned post-quantum inputs cannot be signed here, after
     *  one blank; empty when it has none. */
    QString postQuantumNote() const;
    /** The HTML description of the outputs, fee, totals and unsigned inputs. */
    std::string renderTransaction(const PartiallySignedTransaction& psbtx);
    void showTransactionStatus(const PartiallySignedTransaction& psbtx);
    void updateTransactionDisplay();
};

#endif // ZELNO_QT_PSBTOPERATIONSDIALOG_H
