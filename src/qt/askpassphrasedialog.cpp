/*
 * Runs a passphrase dialog whose mode picks the visible fields, the condition for the OK button
 * and the work done on accept(). Edits in the fields reach textChanged(), which enables OK once
 * the mode's fields are filled. accept() copies the fields into secure strings, wipes the widgets
 * and hands the copies to one of three helpers, which call the wallet model or fill the caller's
 * string. Caps Lock is tracked on two paths, eventFilter() for keys typed in the fields and
 * event() for keys that reach the dialog, and they share fCapsLock.
 */
#include <qt/askpassphrasedialog.h>

#include <qt/guiutil/windows.h>
#include <qt/walletmodel.h>
#include <support/cleanse.h>

#include "ui_askpassphrasedialog.h"

#include <QByteArray>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <cstring>
#include <stdexcept>

namespace {

/** Overwrites the field's text with blanks, then clears it: the passphrase
 *  leaves the widget and its undo history, which then holds only blanks. */
void SecureClearQLineEdit(QLineEdit* edit)
{
    edit->setText(QString(edit->text().size(), QChar(' ')));
    edit->clear();
}

/** The field's text as UTF-8 up to its first NUL, into secure memory; the
 *  temporary UTF-8 copy is wiped. */
void ReadPassphrase(const QLineEdit* edit, SecureString& out)
{
    QByteArray utf8 = edit->text().toUtf8();
    // The size bounds the search when the text holds no NUL. The text "ab", NUL, "cd" comes out as
    // "ab".
    out.assign(utf8.constData(), strnlen(utf8.constData(), static_cast<size_t>(utf8.size())));
    memory_cleanse(utf8.data(), static_cast<size_t>(utf8.size()));
}

} // namespace

// The pointer passphrase_out is kept and written during accept(), so the caller's string must live
// until then.
AskPassphraseDialog::AskPassphraseDialog(Mode _mode, QWidget* parent, SecureString* passphrase_out)
    : QDialog(parent, GUIUtil::dialog_flags),
      ui(new Ui::AskPassphraseDialog),
      mode(_mode),
      m_passphrase_out(passphrase_out)
{
    ui->setupUi(this);

    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3}) {
        edit->setMinimumSize(edit->sizeHint());
        edit->setMaxLength(MAX_PASSPHRASE_SIZE);
        edit->installEventFilter(this);
    }

    // Encrypt uses the second and third field for the new passphrase, Unlock the first one, and
    // ChangePassphrase all three. accept() and textChanged() rely on the same assignment.
    switch (mode) {
    case Encrypt:
        ui->warningLabel->setText(tr("Enter the new passphrase for the wallet.<br/>Please use a passphrase of <b>ten or more random characters</b>, or <b>eight or more words</b>."));
        ui->passLabel1->hide();
        ui->passEdit1->hide();
        setWindowTitle(tr("Encrypt wallet"));
        break;
    case Unlock:
        ui->warningLabel->setText(tr("This operation needs your wallet passphrase to unlock the wallet."));
        ui->passLabel2->hide();
        ui->passEdit2->hide();
        ui->passLabel3->hide();
        ui->passEdit3->hide();
        setWindowTitle(tr("Unlock wallet"));
        break;
    case ChangePassphrase:
        setWindowTitle(tr("Change passphrase"));
        ui->warningLabel->setText(tr("Enter the old passphrase and new passphrase for the wallet."));
        break;
    }
    // Run once by hand because no field has changed yet: with all fields empty it disables OK.
    textChanged();

    connect(ui->toggleShowPasswordButton, &QCheckBox::toggled, this, &AskPassphraseDialog::toggleShowPassword);
    connect(ui->passEdit1, &QLineEdit::textChanged, this, &AskPassphraseDialog::textChanged);
    connect(ui->passEdit2, &QLineEdit::textChanged, this, &AskPassphraseDialog::textChanged);
    connect(ui->passEdit3, &QLineEdit::textChanged, this, &AskPassphraseDialog::textChanged);

    GUIUtil::handleCloseWindowShortcut(this);
}

AskPassphraseDialog::~AskPassphraseDialog()
{
    // Must run while ui still exists. Deleting ui frees the struct of pointers; the widgets are
    // children of the dialog and go with it afterwards.
    secureClearPassFields();
    delete ui;
}

void AskPassphraseDialog::setModel(WalletModel* _model)
{
    model = _model;
    if (model) setWalletName(model->getDisplayName());
}

// Appends to the title and the text the constructor set, so each further call adds another name.
// setModel() calls it for a non-null model.
void AskPassphraseDialog::setWalletName(const QString& name)
{
    // With several wallets open, the passphrase must not go to the wrong one.
    setWindowTitle(windowTitle() + " - " + name);
    ui->warningLabel->setText(ui->warningLabel->text() + "<br/><br/>" +
                              tr("Wallet: %1").arg("<b>" + name.toHtmlEscaped() + "</b>"));
}

void AskPassphraseDialog::accept()
{
    // Encrypting for a wallet still to be created needs no model, only the out-parameter.
    if (!model && !(mode == Encrypt && m_passphrase_out)) return;

    SecureString old_pass, new_pass, new_pass2;
    // Room for the longest ASCII passphrase is set aside first, so copying it in does not move the
    // string. Other characters take two or more bytes in UTF-8, so a long text of them can still
    // make it grow.
    old_pass.reserve(MAX_PASSPHRASE_SIZE);
    new_pass.reserve(MAX_PASSPHRASE_SIZE);
    new_pass2.reserve(MAX_PASSPHRASE_SIZE);
    ReadPassphrase(ui->passEdit1, old_pass);
    ReadPassphrase(ui->passEdit2, new_pass);
    ReadPassphrase(ui->passEdit3, new_pass2);
    // Wiped before a helper opens a message box, so the widgets hold nothing while the user reads
    // it. Clearing also ends in textChanged() disabling OK, and a retry after a mismatch starts
    // with empty fields.
    secureClearPassFields();

    switch (mode) {
    case Encrypt:
        acceptEncrypt(new_pass, new_pass2);
        break;
    case Unlock:
        acceptUnlock(old_pass);
        break;
    case ChangePassphrase:
        acceptChange(old_pass, new_pass, new_pass2);
        break;
    }
}

void AskPassphraseDialog::acceptEncrypt(const SecureString& new_pass, const SecureString& new_pass2)
{
    if (new_pass.empty() || new_pass2.empty()) return;
    // Cancel is the default button, so a stray Enter does not encrypt.
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Confirm wallet encryption"),
        tr("Warning: If you encrypt your wallet and lose your passphrase, you will <b>LOSE ALL OF YOUR ZLN</b>!") +
            "<br><br>" + tr("Are you sure you wish to encrypt your wallet?"),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Yes) {
        reject();
        return;
    }
    if (new_pass != new_pass2) {
        QMessageBox::critical(this, tr("Wallet encryption failed"), tr("The supplied passphrases do not match."));
        return;
    }
    const QString reminder = tr("Remember that encrypting your wallet cannot fully protect your ZLN from being stolen by malware infecting your computer.");
    // The caller's string takes precedence over the model, which may be null in this branch. In
    // the other branches it is set: accept() lets a null model through only with m_passphrase_out.
    if (m_passphrase_out) {
        // Assigning wipes the string's previous buffer when it is replaced.
        m_passphrase_out->assign(new_pass);
        QMessageBox::warning(this, tr("Wallet to be encrypted"),
                             "<qt>" + tr("Your wallet is about to be encrypted. ") + reminder + "</b></qt>");
    } else if (model->setWalletEncrypted(new_pass)) {
        QMessageBox::warning(this, tr("Wallet encrypted"),
                             "<qt>" + tr("Your wallet is now encrypted. ") + reminder + "<br><br><b>" +
                                 tr("IMPORTANT: Any previous backups you have made of your wallet file should be replaced with the newly generated, encrypted wallet file. For security reasons, previous backups of the unencrypted wallet file will become useless as soon as you start using the new, encrypted wallet.") +
                                 "</b></qt>");
    } else {
        QMessageBox::critical(this, tr("Wallet encryption failed"),
                              tr("Wallet encryption failed due to an internal error. Your wallet was not encrypted."));
    }
    QDialog::accept();
}

// A false result is taken as a wrong passphrase, while a std::runtime_error shows its own message.
// It is caught here because Qt does not support exceptions passing through its event loop. After
// either one the dialog stays open for another try.
void AskPassphraseDialog::acceptUnlock(const SecureString& old_pass)
{
    try {
        if (model->setWalletLocked(false, old_pass)) {
            QDialog::accept();
        } else {
            QMessageBox::critical(this, tr("Wallet unlock failed"),
                                  tr("The passphrase entered for the wallet decryption was incorrect."));
        }
    } catch (const std::runtime_error& e) {
        QMessageBox::critical(this, tr("Wallet unlock failed"), QString::fromLatin1(e.what()));
    }
}

void AskPassphraseDialog::acceptChange(const SecureString& old_pass, const SecureString& new_pass,
                                       const SecureString& new_pass2)
{
    if (new_pass != new_pass2) {
        QMessageBox::critical(this, tr("Wallet encryption failed"), tr("The supplied passphrases do not match."));
        return;
    }
    if (model->changePassphrase(old_pass, new_pass)) {
        QMessageBox::information(this, tr("Wallet encrypted"), tr("Wallet passphrase was successfully changed."));
        QDialog::accept();
    } else {
        QMessageBox::critical(this, tr("Wallet encryption failed"),
                              tr("The passphrase entered for the wallet decryption was incorrect."));
    }
}

// Looks just at the fields the mode shows; testing a hidden one, which stays empty, would keep OK
// disabled. It does not compare the two new passphrases: "abc" and "abd" enable OK, and the
// mismatch is reported after accept().
void AskPassphraseDialog::textChanged()
{
    bool acceptable = false;
    switch (mode) {
    case Encrypt:
        acceptable = !ui->passEdit2->text().isEmpty() && !ui->passEdit3->text().isEmpty();
        break;
    case Unlock:
        acceptable = !ui->passEdit1->text().isEmpty();
        break;
    case ChangePassphrase:
        acceptable = !ui->passEdit1->text().isEmpty() && !ui->passEdit2->text().isEmpty() &&
                     !ui->passEdit3->text().isEmpty();
        break;
    }
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(acceptable);
}

void AskPassphraseDialog::setCapsWarning(bool on)
{
    if (on) {
        ui->capsLabel->setText(tr("Warning: The Caps Lock key is on!"));
    } else {
        ui->capsLabel->clear();
    }
}

bool AskPassphraseDialog::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        // The press flips a belief that starts as off; a letter typed into a field corrects it in
        // eventFilter() if Caps Lock was already on at the start.
        if (ke->key() == Qt::Key_CapsLock) fCapsLock = !fCapsLock;
        setCapsWarning(fCapsLock);
    }
    // Passed on so that the base class still handles keys such as Escape.
    return QDialog::event(event);
}

bool AskPassphraseDialog::eventFilter(QObject* object, QEvent* event)
{
    // Only a letter tells: one typed against Shift shows Caps Lock is on, one
    // that agrees with Shift shows it is off. A lone Caps Lock press reaches
    // the dialog's own event handler.
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        const QString str = ke->text();
        if (!str.isEmpty()) {
            const QChar c = str.at(0);
            const bool shift = (ke->modifiers() & Qt::ShiftModifier) != 0;
            // An 'a' with Shift or an 'A' without it means on; an 'a' without Shift or an 'A' with
            // it means off. A digit such as '7' changes nothing.
            if ((shift && c >= 'a' && c <= 'z') || (!shift && c >= 'A' && c <= 'Z')) {
                fCapsLock = true;
                setCapsWarning(true);
            } else if (c.isLetter()) {
                fCapsLock = false;
                setCapsWarning(false);
            }
        }
    }
    // Gives the base class's answer, so the field still receives the key; returning true would
    // swallow the letter.
    return QDialog::eventFilter(object, event);
}

void AskPassphraseDialog::secureClearPassFields()
{
    SecureClearQLineEdit(ui->passEdit1);
    SecureClearQLineEdit(ui->passEdit2);
    SecureClearQLineEdit(ui->passEdit3);
}

void AskPassphraseDialog::toggleShowPassword(bool show)
{
    ui->toggleShowPasswordButton->setDown(show);
    const auto mode_echo = show ? QLineEdit::Normal : QLineEdit::Password;
    ui->passEdit1->setEchoMode(mode_echo);
    ui->passEdit2->setEchoMode(mode_echo);
    ui->passEdit3->setEchoMode(mode_echo);
}
