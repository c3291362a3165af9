/*
 * Drives the passphrase dialog through its child widgets and checks what a user would see: visible
 * fields, the OK button, message boxes and the final result. The first tests run the dialog
 * without a wallet model, so encryption can only write to an out parameter; the last one takes a
 * real wallet through encrypting, unlocking and changing. A click on OK may open modal boxes, so
 * ModalAnswers is created before the click and its record is read afterwards. After a processed
 * click the fields must be wiped, whatever the outcome.
 */
#include <qt/askpassphrasedialog.h>

#include <test/qt/modal_answers.h>
#include <test/qt/qt_fixture.h>
#include <test/qt/wallet_fixture.h>
#include <qt/walletmodel.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qt_tests {
namespace {

// The fixture has the same name as the class under test and hides it inside this namespace, which
// is why the tests use the Dialog alias with its leading colons.
class AskPassphraseDialog : public QtTest
{
};

// The dialog on a real wallet of the test node.
class AskPassphraseWallet : public WalletTest
{
};

using Dialog = ::AskPassphraseDialog;

// Fields are addressed by number, so n = 2 finds passEdit2. In the cases below field 1 takes the
// current passphrase, and fields 2 and 3 take the new one and its repetition.
QLineEdit* Edit(QDialog& dlg, int n)
{
    return dlg.findChild<QLineEdit*>(QString("passEdit%1").arg(n));
}

// Asks the button box for its standard button, so the lookup does not depend on the button's text.
QPushButton* Ok(QDialog& dlg)
{
    return dlg.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
}

// Checks the text and also the line edit's undo history, because clearing a field alone could
// leave the old text one undo away.
void ExpectFieldsWiped(QDialog& dlg, const QString& secret)
{
    for (int n = 1; n <= 3; ++n) {
        QLineEdit* edit = Edit(dlg, n);
        EXPECT_TRUE(edit->text().isEmpty()) << n;
        // Undoing the wipe brings back blanks at most, never the passphrase.
        edit->undo();
        // An empty secret is skipped because every string contains the empty string, which would
        // make the check fail for unused fields.
        EXPECT_FALSE(!secret.isEmpty() && edit->text().contains(secret)) << n;
        // The undo may have put blanks back. They must go before the OK check below, since a
        // filled field can enable the button.
        edit->clear();
    }
    EXPECT_FALSE(Ok(dlg)->isEnabled());
}

TEST_F(AskPassphraseDialog, ModesShowTheirFieldsAndEnableOkWhenTheyAreFilled)
{
    // The numbers in shown serve twice: they are the fields that must be visible and also the ones
    // that must be filled before OK is enabled.
    struct Case {
        Dialog::Mode mode;
        QString title;
        QString warning_start;
        std::vector<int> shown;
    };
    const std::vector<Case> cases = {
        {Dialog::Encrypt, "Encrypt wallet", "Enter the new passphrase for the wallet.<br/>", {2, 3}},
        {Dialog::Unlock, "Unlock wallet", "This operation needs your wallet passphrase", {1}},
        {Dialog::ChangePassphrase, "Change passphrase", "Enter the old passphrase and new passphrase", {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        Dialog dlg(c.mode, nullptr);
        // Child widgets report isVisible() as false until their window is shown, so the visibility
        // checks need this first.
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), c.title);
        EXPECT_TRUE(dlg.findChild<QLabel*>("warningLabel")->text().startsWith(c.warning_start));
        for (int n = 1; n <= 3; ++n) {
            const bool shown = std::find(c.shown.begin(), c.shown.end(), n) != c.shown.end();
            EXPECT_EQ(Edit(dlg, n)->isVisible(), shown) << n;
            EXPECT_EQ(dlg.findChild<QLabel*>(QString("passLabel%1").arg(n))->isVisible(), shown) << n;
        }
        EXPECT_FALSE(Ok(dlg)->isEnabled());
        // OK waits for every needed field; emptying one disables it again.
        for (size_t i = 0; i < c.shown.size(); ++i) {
            // Checked before each field is typed into: when changing the passphrase, OK is tested
            // with none, one and two of the three fields filled.
            EXPECT_FALSE(Ok(dlg)->isEnabled()) << i;
            QTest::keyClicks(Edit(dlg, c.shown[i]), "pw");
        }
        EXPECT_TRUE(Ok(dlg)->isEnabled());
        Edit(dlg, c.shown.back())->clear();
        EXPECT_FALSE(Ok(dlg)->isEnabled());
    }
}

TEST_F(AskPassphraseDialog, EncryptingForANewWalletFillsOnlyTheOutParameter)
{
    struct Case {
        const char* name;
        QString pass;
        QString repeat;
        QMessageBox::StandardButton answer;
        QStringList boxes;
        int result; // -1: still open
        std::string out;
    };
    // Text after a NUL is not part of a passphrase.
    const QString nul_a = QString("abc") + QChar(0) + "x";
    // Differs from nul_a only behind the NUL, so the two count as equal and the dialog hands out
    // the three characters "abc".
    const QString nul_b = QString("abc") + QChar(0) + "y";
    const std::vector<Case> cases = {
        {"cancel", "secret one", "secret one", QMessageBox::Cancel, {"Confirm wallet encryption"}, QDialog::Rejected, "previous"},
        {"mismatch", "secret one", "secret two", QMessageBox::Yes,
         {"Confirm wallet encryption", "Wallet encryption failed"}, -1, "previous"},
        {"equal", "secret one", "secret one", QMessageBox::Yes,
         {"Confirm wallet encryption", "Wallet to be encrypted"}, QDialog::Accepted, "secret one"},
        {"after nul", nul_a, nul_b, QMessageBox::Yes, {"Confirm wallet encryption", "Wallet to be encrypted"},
         QDialog::Accepted, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a known value, so that cancelling or mistyping can be seen to leave the
        // parameter untouched.
        SecureString out("previous");
        Dialog dlg(Dialog::Encrypt, nullptr, &out);
        // A new dialog's result is 0, the same as Rejected. With -1 set first, a Rejected read
        // later must come from the click.
        dlg.setResult(-1);
        dlg.show();
        // Only the confirmation box gets the case's answer. For the second box, the failure or the
        // notice, the callback returns false and clicks nothing itself.
        ModalAnswers answers([&c](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            return box && box->windowTitle() == "Confirm wallet encryption" && ModalAnswers::Click(modal, c.answer);
        });
        Edit(dlg, 2)->setText(c.pass);
        Edit(dlg, 3)->setText(c.repeat);
        QTest::mouseClick(Ok(dlg), Qt::LeftButton);
        EXPECT_EQ(answers.titles(), c.boxes);
        // Singles out the mismatch case: the user confirmed, a second box came up, and the dialog
        // stayed open.
        if (c.boxes.size() == 2 && c.result == -1) {
            EXPECT_EQ(answers.boxes()[1].text, "The supplied passphrases do not match.");
            EXPECT_EQ(answers.boxes()[1].icon, QMessageBox::Critical);
        }
        if (c.result == QDialog::Accepted) {
            EXPECT_TRUE(answers.boxes()[1].text.startsWith("<qt>Your wallet is about to be encrypted. Remember"));
        }
        // Fatal, because the next line reads the first box.
        ASSERT_FALSE(answers.boxes().empty());
        EXPECT_TRUE(answers.boxes()[0].text.contains("<b>LOSE ALL OF YOUR ZLN</b>!<br><br>Are you sure"));
        EXPECT_EQ(dlg.isVisible(), c.result == -1);
        if (c.result != -1) {
            EXPECT_EQ(dlg.result(), c.result);
        }
        EXPECT_EQ(std::string(out.begin(), out.end()), c.out);
        // The wipe is expected after cancelling and after a mismatch too, not just after success.
        ExpectFieldsWiped(dlg, c.pass);
    }
}

TEST_F(AskPassphraseDialog, WithoutAWalletModelUnlockAndChangeDoNothing)
{
    for (Dialog::Mode mode : {Dialog::Unlock, Dialog::ChangePassphrase}) {
        Dialog dlg(mode, nullptr);
        dlg.show();
        ModalAnswers answers;
        // Fills hidden fields as well, so OK is enabled in both modes and the click really reaches
        // the dialog's handler.
        for (int n = 1; n <= 3; ++n) Edit(dlg, n)->setText("kept");
        QTest::mouseClick(Ok(dlg), Qt::LeftButton);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(answers.boxes().empty());
        // Nothing was read, so nothing was wiped.
        EXPECT_EQ(Edit(dlg, 1)->text(), "kept");
    }
}

TEST_F(AskPassphraseDialog, FieldsTakeAtMost1024Characters)
{
    Dialog dlg(Dialog::Unlock, nullptr);
    dlg.show();
    // One key more than the limit: the 1025th must be dropped and the first 1024 kept.
    QTest::keyClicks(Edit(dlg, 1), QString(1025, 'k'));
    EXPECT_EQ(Edit(dlg, 1)->text(), QString(1024, 'k'));
}

TEST_F(AskPassphraseDialog, ShowPassphraseUnmasksAndMasksAllFields)
{
    Dialog dlg(Dialog::ChangePassphrase, nullptr);
    dlg.show();
    auto* toggle = dlg.findChild<QCheckBox*>("toggleShowPasswordButton");
    // Three clicks starting from masked fields: the first unmasks, the second masks again, and the
    // third shows that the toggle keeps working.
    for (const auto expected : {QLineEdit::Normal, QLineEdit::Password, QLineEdit::Normal}) {
        // A check box reacts only to clicks on its indicator and label. The default click position
        // is the widget's centre, which can lie beyond them when the layout stretches the box, so
        // the click goes near the left edge.
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(6, toggle->height() / 2));
        for (int n = 1; n <= 3; ++n) EXPECT_EQ(Edit(dlg, n)->echoMode(), expected) << n;
    }
}

// Caps Lock is inferred from the typed text: a capital without Shift or a small letter with Shift
// means it is on. A digit tells nothing and keeps the last state, and the Caps Lock key itself
// flips it.
TEST_F(AskPassphraseDialog, KeysTypedAgainstShiftWarnOfCapsLock)
{
    const QString warning = "Warning: The Caps Lock key is on!";
    struct Step {
        const char* what;
        Qt::Key key;
        const char* text;
        Qt::KeyboardModifiers modifiers;
        bool warns;
    };
    // The steps share one dialog and depend on their order. The digit 1 appears twice, once after
    // "a" and once after "A", to show that it keeps either state.
    const std::vector<Step> steps = {
        {"A without shift", Qt::Key_A, "A", Qt::NoModifier, true},
        {"a without shift", Qt::Key_A, "a", Qt::NoModifier, false},
        {"digit with warning off", Qt::Key_1, "1", Qt::NoModifier, false},
        {"A again", Qt::Key_A, "A", Qt::NoModifier, true},
        {"digit with warning on", Qt::Key_1, "1", Qt::NoModifier, true},
        {"caps lock inverts to off", Qt::Key_CapsLock, "", Qt::NoModifier, false},
        {"caps lock inverts to on", Qt::Key_CapsLock, "", Qt::NoModifier, true},
        {"A with shift", Qt::Key_A, "A", Qt::ShiftModifier, false},
        {"a with shift", Qt::Key_A, "a", Qt::ShiftModifier, true},
    };
    Dialog dlg(Dialog::Unlock, nullptr);
    dlg.show();
    auto* caps = dlg.findChild<QLabel*>("capsLabel");
    QLineEdit* edit = Edit(dlg, 1);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Built by hand so that the text and the modifiers can disagree, as they do when Caps Lock
        // is on.
        QKeyEvent press(QEvent::KeyPress, s.key, s.modifiers, QString::fromLatin1(s.text));
        // sendEvent delivers synchronously, so the label can be read on the next line.
        QApplication::sendEvent(edit, &press);
        EXPECT_EQ(caps->text(), s.warns ? warning : QString());
    }
    QTest::keyClicks(edit, "PASSPHRASE");
    SaveScreen(dlg, "passphrase");
}

// Through the wallet model: encrypt, unlock wrong then right, change wrong then right.
TEST_F(AskPassphraseWallet, EncryptsUnlocksAndChangesTheWalletsPassphrase)
{
    ZELNO_START_NODE();
    std::unique_ptr<WalletModel> wallet_model = MakeWalletModel(CreateWallet("pass"));
    ASSERT_TRUE(wallet_model);
    WalletModel& model = *wallet_model;
    const auto info = [this] { return WalletRpc("pass", "getwalletinfo"); };
    // Runs one complete dialog session. Every call builds a new dialog on the same model, so only
    // the wallet carries state from one step to the next.
    const auto run = [&model](Dialog::Mode mode, const std::vector<QString>& fields,
                              QMessageBox::StandardButton answer = QMessageBox::Yes) {
        Dialog dlg(mode, nullptr);
        dlg.setModel(&model);
        dlg.setResult(-1);
        dlg.show();
        auto answers = std::make_unique<ModalAnswers>([answer](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            return box && box->windowTitle() == "Confirm wallet encryption" && ModalAnswers::Click(modal, answer);
        });
        for (int n = 1; n <= 3; ++n) {
            // An empty entry stands for a field the mode does not use, and that field is left
            // alone.
            if (!fields[n - 1].isEmpty()) Edit(dlg, n)->setText(fields[n - 1]);
        }
        QTest::mouseClick(Ok(dlg), Qt::LeftButton);
        // For an empty entry this still checks that the fields are empty and OK is disabled; only
        // the search for the secret is skipped.
        for (const QString& f : fields) ExpectFieldsWiped(dlg, f);
        struct Outcome {
            bool open;
            int result;
            std::vector<SeenBox> boxes;
        };
        // The values are copied out here because the dialog and the recorder end with this call.
        return Outcome{dlg.isVisible(), dlg.result(), answers->boxes()};
    };

    // Encrypting: the warning box, and the wallet is locked afterwards.
    auto out = run(Dialog::Encrypt, {"", "first pass", "first pass"});
    EXPECT_EQ(out.result, QDialog::Accepted);
    ASSERT_EQ(out.boxes.size(), 2u);
    EXPECT_EQ(out.boxes[1].title, "Wallet encrypted");
    EXPECT_TRUE(out.boxes[1].text.contains("IMPORTANT: Any previous backups"));
    EXPECT_EQ(info()["unlocked_until"].get_int64(), 0);

    // Unlocking: a wrong passphrase keeps the dialog open, the right one unlocks.
    out = run(Dialog::Unlock, {"wrong pass", "", ""});
    EXPECT_TRUE(out.open);
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_EQ(out.boxes[0].title, "Wallet unlock failed");
    EXPECT_EQ(out.boxes[0].text, "The passphrase entered for the wallet decryption was incorrect.");
    // Typed into a new dialog, so this also shows that the failed attempt did not affect the
    // wallet.
    out = run(Dialog::Unlock, {"first pass", "", ""});
    EXPECT_EQ(out.result, QDialog::Accepted);
    EXPECT_TRUE(out.boxes.empty());
    EXPECT_FALSE(model.wallet().isLocked());

    // Changing: a wrong old passphrase is refused; the right one changes it, and
    // either way the wallet ends locked.
    out = run(Dialog::ChangePassphrase, {"wrong pass", "second pass", "second pass"});
    EXPECT_TRUE(out.open);
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_EQ(out.boxes[0].title, "Wallet encryption failed");
    out = run(Dialog::ChangePassphrase, {"first pass", "second pass", "second pass"});
    EXPECT_EQ(out.result, QDialog::Accepted);
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_EQ(out.boxes[0].title, "Wallet encrypted");
    EXPECT_EQ(out.boxes[0].text, "Wallet passphrase was successfully changed.");
    EXPECT_TRUE(model.wallet().isLocked());
    // The new passphrase, set with text after a NUL, unlocks with the text before it.
    EXPECT_ANY_THROW(WalletRpc("pass", "walletpassphrase", {"\"first pass\"", "60"}));
    // Both new entries end at the NUL and become "third", so they match although x and y differ.
    out = run(Dialog::ChangePassphrase, {"second pass", QString("third") + QChar(0) + "x", QString("third") + QChar(0) + "y"});
    EXPECT_EQ(out.result, QDialog::Accepted);
    // The change left the wallet locked, so unlocking with plain "third" proves which passphrase
    // was stored.
    out = run(Dialog::Unlock, {"third", "", ""});
    EXPECT_EQ(out.result, QDialog::Accepted);
    EXPECT_FALSE(model.wallet().isLocked());
}

} // namespace
} // namespace qt_tests
