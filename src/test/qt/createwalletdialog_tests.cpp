// The create-wallet dialog's interlocks, clicked as a user clicks them.
#include <qt/createwalletdialog.h>

#include <external_signer.h>
#include <test/qt/qt_fixture.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <optional>
#include <string>
#include <vector>

namespace qt_tests {
namespace {

// Drives the create-wallet dialog with mouse and key events and checks which of its boxes end up
// ticked and enabled. One test replays short click scripts, each on a fresh dialog, and compares a
// text snapshot of the four boxes with the expected one. The other follows the wallet name: when
// it lets the Create button be pressed, and how listed signers fill it in. The helpers find
// widgets by object name, and the order of BOXES ties the snapshots, the click letters and the
// accessor checks together.
class CreateWalletDialog : public QtTest
{
};

// The four boxes in form order, each written as checked ('x' or '.') and
// enabled ('e' or 'd'): encrypt, disable private keys, blank, external signer.
const char* const BOXES[] = {"encrypt_wallet_checkbox", "disable_privkeys_checkbox", "blank_wallet_checkbox",
                             "external_signer_checkbox"};

// The name must belong to a check box of the dialog: findChild gives null otherwise, and the
// callers dereference the result unchecked.
QCheckBox* Box(QWidget& dialog, const char* name) { return dialog.findChild<QCheckBox*>(name); }
QPushButton* Create(QWidget& dialog)
{
    return dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
}

// Joins two characters per box with single spaces, in BOXES order. After one click on disable
// private keys it gives ".d xe xe .e": encrypt clear and disabled, the next two ticked, the signer
// box clear but still clickable.
std::string State(QWidget& dialog)
{
    std::string out;
    for (const char* name : BOXES) {
        const QCheckBox* box = Box(dialog, name);
        if (!out.empty()) out += ' ';
        out += box->isChecked() ? 'x' : '.';
        out += box->isEnabled() ? 'e' : 'd';
    }
    return out;
}

ExternalSigner Signer(const std::string& name) { return ExternalSigner("unused", "regtest", "0badcafe", name); }

/** Clicks the box (by its short name) where a user would. */
void Click(QWidget& dialog, char which)
{
    // Letters other than E, D and B fall through to the external signer box, so a mistyped letter
    // in a case clicks that one.
    const char* name = which == 'E' ? BOXES[0] : which == 'D' ? BOXES[1] : which == 'B' ? BOXES[2] : BOXES[3];
    QCheckBox* box = Box(dialog, name);
    // Aims near the left edge because a check box reacts only over its indicator and label, and
    // the centre of a stretched one can miss both. A disabled box ignores the event, which cases
    // such as "DE" and "XEDB" rely on.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

} // namespace

TEST_F(CreateWalletDialog, InterlocksFollowEveryClick)
{
    struct Case {
        const char* what;
        // An empty vector differs from nullopt: it calls setSigners with no signers, which
        // disables the fourth box (".d" rather than ".e").
        std::optional<std::vector<std::string>> signers; // nullopt: setSigners never called
        const char* clicks; // E encrypt, D disable private keys, B blank, X external signer
        // The state after the last click. For "DB", D ticks no keys and blank and disables
        // encrypt; B then clears both ticks and enables encrypt again, giving ".e .e .e .e".
        const char* expected;
    };
    const Case cases[] = {
        {"fresh", std::nullopt, "", ".e .e .e .e"},
        {"no signer listed", std::vector<std::string>{}, "", ".e .e .e .d"},
        {"encrypt excludes no keys and signer", std::nullopt, "E", "xe .d .e .d"},
        {"encrypt undone enables a signer box setSigners disabled", std::vector<std::string>{}, "EE", ".e .e .e .e"},
        {"no keys imply blank and exclude encrypt", std::nullopt, "D", ".d xe xe .e"},
        {"clearing blank clears no keys", std::nullopt, "DB", ".e .e .e .e"},
        {"blank alone changes nothing else", std::nullopt, "B", ".e .e xe .e"},
        {"a blank wallet can be encrypted", std::nullopt, "BE", "xe .d xe .d"},
        {"no keys then encrypt: encrypt is disabled", std::nullopt, "DE", ".d xe xe .e"},
        {"encrypt then no keys: no keys is disabled", std::nullopt, "ED", "xe .d .e .d"},
        {"no keys undone directly keeps blank", std::nullopt, "DD", ".e .e xe .e"},
        {"signer locks its three boxes", std::nullopt, "X", ".d xd xd xe"},
        {"signer undone leaves all clear and enabled", std::nullopt, "XX", ".e .e .e .e"},
        {"locked boxes ignore clicks", std::nullopt, "XEDB", ".d xd xd xe"},
        {"encrypt clears a chosen signer", std::nullopt, "XXE", "xe .d .e .d"},
        {"one signer preselects", std::vector<std::string>{"stand-in"}, "", ".d xd xd xe"},
        {"signer preselection undone", std::vector<std::string>{"stand-in"}, "X", ".e .e .e .e"},
        {"then encrypt", std::vector<std::string>{"stand-in"}, "XE", "xe .d .e .d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::CreateWalletDialog dialog(nullptr);
        // Tests presence, not size, so an empty list still reaches setSigners.
        if (c.signers) {
            std::vector<ExternalSigner> signers;
            for (const std::string& name : *c.signers) signers.push_back(Signer(name));
            dialog.setSigners(signers);
        }
        dialog.show();
        // The clicks need a window on screen with its layout done. A failure here ends the whole
        // test, while a wrong state below only fails its own case.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        for (const char* k = c.clicks; *k; ++k) Click(dialog, *k);
        EXPECT_EQ(State(dialog), c.expected);
        // The accessors answer the boxes.
        EXPECT_EQ(dialog.isEncryptWalletChecked(), Box(dialog, BOXES[0])->isChecked());
        EXPECT_EQ(dialog.isDisablePrivateKeysChecked(), Box(dialog, BOXES[1])->isChecked());
        EXPECT_EQ(dialog.isMakeBlankWalletChecked(), Box(dialog, BOXES[2])->isChecked());
        EXPECT_EQ(dialog.isExternalSignerChecked(), Box(dialog, BOXES[3])->isChecked());
    }
}

TEST_F(CreateWalletDialog, CreateNeedsANameAndSignersNameTheWallet)
{
    ::CreateWalletDialog dialog(nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Create Wallet");
    EXPECT_EQ(Create(dialog)->text(), "Create");
    EXPECT_FALSE(Create(dialog)->isEnabled());
    auto* name = dialog.findChild<QLineEdit*>("wallet_name_line_edit");
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(name->placeholderText(), "Wallet");
    SaveScreen(dialog, "createwallet");

    QTest::keyClick(name, Qt::Key_A);
    EXPECT_TRUE(Create(dialog)->isEnabled());
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_FALSE(Create(dialog)->isEnabled());
    // Backspace left the field empty, so these two spaces and the "w " typed next make up the
    // whole name, "  w ".
    QTest::keyClicks(name, "  ");
    EXPECT_TRUE(Create(dialog)->isEnabled()); // spaces are a name
    QTest::keyClicks(name, "w ");
    EXPECT_EQ(dialog.walletName(), "  w "); // as typed

    // The spy has to be connected before the click, as it records only later signals.
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QTest::mouseClick(Create(dialog), Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 1);

    // Two devices: the first one names the wallet and Create is ready at once.
    ::CreateWalletDialog with_signers(nullptr);
    // This dialog is never shown or clicked, so the name, the enabled button and the ticked signer
    // box all come from setSigners.
    with_signers.setSigners({Signer("first device"), Signer("second device")});
    EXPECT_EQ(with_signers.walletName(), "first device");
    EXPECT_TRUE(Create(with_signers)->isEnabled());
    EXPECT_EQ(State(with_signers), ".d xd xd xe");
}

} // namespace qt_tests
