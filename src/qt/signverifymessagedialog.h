#ifndef ZELNO_QT_SIGNVERIFYMESSAGEDIALOG_H
#define ZELNO_QT_SIGNVERIFYMESSAGEDIALOG_H

// Signs a message with a key-hash address of the wallet (sign tab) and checks a
// signature against an address and a message (verify tab, which needs no
// wallet). Only key-hash addresses take part: every other kind of address is
// refused before the wallet is asked to unlock. A signing that had to unlock the
// wallet locks it again when it is done. The sign tab's address book offers the
// receiving key-hash addresses, from a table made for that chooser alone; the
// verify tab's offers the sending entries of the wallet model's full table.
// GUI thread only.

#include <QDialog>

class PlatformStyle;
class QEvent;
class QObject;
class QString;
class WalletModel;

namespace Ui {
class SignVerifyMessageDialog;
}

class SignVerifyMessageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SignVerifyMessageDialog(const PlatformStyle* platformStyle, QWidget* parent);
    ~SignVerifyMessageDialog() override;

    /** Not owned; nothing else happens. */
    void setModel(WalletModel* model);
    /** Puts the address into the tab's address field and focuses its message. */
    void setAddress_SM(const QString& address);
    void setAddress_VM(const QString& address);

    /** Makes the tab current; with fShow also shows the dialog. */
    void showTab_SM(bool fShow);
    void showTab_VM(bool fShow);

protected:
    /** A press or focus into a field clears its tab's status; a press into the
     *  signature selects all of it. */
    bool eventFilter(QObject* object, QEvent* event) override;
    void changeEvent(QEvent* e) override;

private Q_SLOTS:
    void on_addressBookButton_SM_clicked();
    void on_pasteButton_SM_clicked();
    void on_signMessageButton_SM_clicked();
    void on_copySignatureButton_SM_clicked();
    void on_clearButton_SM_clicked();
    void on_addressBookButton_VM_clicked();
    void on_verifyMessageButton_VM_clicked();
    void on_clearButton_VM_clicked();

private:
    void setIcons();

    Ui::SignVerifyMessageDialog* ui;
    WalletModel* model{nullptr};
    const PlatformStyle* platformStyle;
};

#endif // ZELNO_QT_SIGNVERIFYMESSAGEDIALOG_H
