#ifndef ZELNO_QT_ASKPASSPHRASEDIALOG_H
#define ZELNO_QT_ASKPASSPHRASEDIALOG_H

// Asks for wallet passphrases: a new one twice (encrypt), the current one
// (unlock), or the old one and a new one twice (change). The passphrases go to
// the wallet model, or, for a caller that encrypts a wallet it is about to
// create, only into the caller's secure string. The fields are wiped as soon as
// they are read and again on destruction; a passphrase ends at its first NUL
// character. Key presses into the dialog keep a belief of whether Caps Lock is
// on and warn while it is. GUI thread only.

#include <support/allocators/secure.h>

#include <QDialog>

class QEvent;
class QObject;
class QString;
class WalletModel;

namespace Ui {
class AskPassphraseDialog;
}

class AskPassphraseDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        Encrypt = 0,          //!< a new passphrase for a wallet that has none
        Unlock = 1,           //!< the passphrase, to unlock the wallet
        ChangePassphrase = 2, //!< the old passphrase and a new one
    };

    /** The longest passphrase the fields take, in characters. */
    static constexpr int MAX_PASSPHRASE_SIZE = 1024;

    /** passphrase_out, when not null, receives the new passphrase in Encrypt
     *  mode instead of the wallet model; it is not owned. */
    explicit AskPassphraseDialog(Mode mode, QWidget* parent, SecureString* passphrase_out = nullptr);
    ~AskPassphraseDialog() override;

    /** Not owned; the dialog names the model's wallet (setWalletName). */
    void setModel(WalletModel* model);
    /** Names the wallet the dialog acts on, in its title and below its text. */
    void setWalletName(const QString& name);

    /** Does the mode's work; see the class comment. The dialog stays open on
     *  every refusal, with its fields empty. */
    void accept() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private Q_SLOTS:
    void textChanged();
    void secureClearPassFields();
    void toggleShowPassword(bool show);

private:
    void acceptEncrypt(const SecureString& new_pass, const SecureString& new_pass2);
    void acceptUnlock(const SecureString& old_pass);
    void acceptChange(const SecureString& old_pass, const SecureString& new_pass, const SecureString& new_pass2);
    void setCapsWarning(bool on);

    Ui::AskPassphraseDialog* ui;
    Mode mode;
    WalletModel* model{nullptr};
    bool fCapsLock{false};
    SecureString* m_passphrase_out;
};

#endif // ZELNO_QT_ASKPASSPHRASEDIALOG_H
