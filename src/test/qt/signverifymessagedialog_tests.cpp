/*
 * Runs the sign and verify dialog on a real wallet and compares its status line, the colour of
 * that line and the fields marked invalid with the expected outcome. One long test shares a dialog
 * and a wallet, and its order matters: verifying reuses a signature from the signing part, and the
 * wallet is encrypted last so that the earlier signing needs no unlock. Signatures are also
 * checked by the node and by a Python script, so the dialog is not judged by its own answers
 * alone.
 */
#include <qt/signverifymessagedialog.h>

#include <qt/askpassphrasedialog.h>
#include <qt/platformstyle.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/walletmodel.h>
#include <test/lib/python_oracle.h>
#include <test/qt/modal_answers.h>
#include <test/qt/qt_fixture.h>
#include <test/qt/wallet_fixture.h>

#include <univalue.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qt_tests {
namespace {

// Hides the dialog class of the same name within this namespace; the alias Dialog below names the
// tested class.
class SignVerifyMessageDialog : public WalletTest
{
};

using Dialog = ::SignVerifyMessageDialog;

// Looks a widget up by type and object name. A missing one is reported by that name, and the null
// pointer is still returned.
template <typename T>
T* Child(QWidget& w, const char* name)
{
    T* child = w.findChild<T*>(name);
    EXPECT_TRUE(child) << name;
    return child;
}

void Click(QWidget& w, const char* button)
{
    QTest::mouseClick(Child<QPushButton>(w, button), Qt::LeftButton);
}

// Recovers the key from the compact signature over an independently built
// digest and compares its hash with the key hash inside the address.
const char* const RECOVER_SCRIPT = R"(
import base64, hashlib, sys
from ecdsa import SECP256k1, VerifyingKey
from ecdsa.util import sigdecode_string
from zelno_ser import b58decode_check, with_length
for line in sys.stdin:
    sig_b64, address, msg_hex = line.split()
    sig = base64.b64decode(sig_b64)
    msg = bytes.fromhex(msg_hex) if msg_hex != '-' else b''
    digest = hashlib.sha256(hashlib.sha256(with_length(b'Zelno Signed Message:\n') + with_length(msg)).digest()).digest()
    enc = 'compressed' if sig[0] >= 31 else 'uncompressed'
    keys = VerifyingKey.from_public_key_recovery_with_digest(sig[1:], digest, SECP256k1, sigdecode=sigdecode_string)
    want = b58decode_check(address)[1:]
    hashes = [hashlib.new('ripemd160', hashlib.sha256(k.to_string(enc)).digest()).digest() for k in keys]
    print('ok' if len(sig) == 65 and want in hashes else 'bad ' + line.strip())
)";

// Lower-case hex of the bytes, or "-" for an empty string. The script splits each line into
// exactly three words, so an empty message needs a word of its own, which the script turns back
// into no bytes.
std::string Hex(const std::string& s)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Taken as unsigned so that bytes from 0x80 up give an index of 0 to 15 after the shift; 0xe9
    // becomes "e9".
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

/** Whether the field shows its content as invalid. */
bool Flagged(const QLineEdit* field)
{
    // The mark is read from the style sheet, which is where the colour of an invalid field is set.
    return field->styleSheet().contains("#FF8080");
}

/** A message of about 1 MB in lines of 64 characters. */
QString LargeMessage()
{
    // 63 letters and a newline make 64 characters; 16,384 such lines make 1,048,576.
    return QString(QString(63, 'm') + "\n").repeated(1 << 14);
}

/** JSON text of a string. */
std::string Q(const std::string& s)
{
    // Only adds the quotes and escapes nothing, so it suits plain words, addresses and Base64.
    // Messages that may hold a newline go through UniValue instead.
    return "\"" + s + "\"";
}

TEST_F(SignVerifyMessageDialog, SignsWithKeyHashAddressesAndVerifiesEveryOutcome)
{
    ZELNO_START_NODE();
    std::unique_ptr<WalletModel> model = MakeWalletModel(CreateWallet("signer"));
    ASSERT_TRUE(model);
    // Parameters are given as JSON text, which is why strings are wrapped in Q().
    const auto rpc = [this](const std::string& method, const std::vector<std::string>& params = {}) {
        return WalletRpc("signer", method, params);
    };
    // One address of each kind from the same wallet. Only the legacy one can sign, so the refusals
    // below are due to the kind of address and not to a missing key.
    const std::string legacy = rpc("getnewaddress", {Q(""), Q("legacy")}).get_str();
    const std::string bech32 = rpc("getnewaddress", {Q(""), Q("bech32")}).get_str();
    const std::string mldsa = rpc("getnewaddress", {Q(""), Q("mldsa")}).get_str();
    const std::string script_hash = rpc("getnewaddress", {Q(""), Q("p2sh-segwit")}).get_str();

    Dialog dlg(platformStyle(), nullptr);
    dlg.setModel(model.get());
    dlg.showTab_SM(true);
    auto* address_sm = Child<QValidatedLineEdit>(dlg, "addressIn_SM");
    auto* message_sm = Child<QPlainTextEdit>(dlg, "messageIn_SM");
    auto* signature_sm = Child<QLineEdit>(dlg, "signatureOut_SM");
    auto* status_sm = Child<QLabel>(dlg, "statusLabel_SM");

    // Clears first, because keyClicks adds to what the field already holds and an old signature
    // could pass for a new one. The message is set in one go, since it can be large or have
    // several lines. Returns the signature field's text, which is empty when nothing was signed.
    const auto sign = [&](const std::string& address, const QString& message) {
        Click(dlg, "clearButton_SM");
        QTest::keyClicks(address_sm, QString::fromStdString(address));
        message_sm->setPlainText(message);
        Click(dlg, "signMessageButton_SM");
        return signature_sm->text().toStdString();
    };

    // A legacy address signs; the node and an independent check accept the signature.
    std::vector<std::string> oracle_lines;
    // An empty message can be signed too. The last one has a newline and a letter outside ASCII,
    // so the dialog, the node and the script must agree on the same UTF-8 bytes.
    for (const QString& message : {QString("Zelno test message"), QString(), QString("two\nlines, \u00e9")}) {
        SCOPED_TRACE(message.toStdString());
        const std::string sig = sign(legacy, message);
        EXPECT_EQ(status_sm->text(), "<nobr>Message signed.</nobr>");
        EXPECT_EQ(status_sm->styleSheet(), "QLabel { color: green; }");
        ASSERT_FALSE(sig.empty());
        // write() escapes the newline of the third message, which Q() would leave bare.
        EXPECT_TRUE(m_node->Rpc("verifymessage", {Q(legacy), Q(sig), UniValue(message.toStdString()).write()}).get_bool());
        oracle_lines.push_back(sig + " " + legacy + " " + Hex(message.toStdString()));
    }
    // One Python run checks all the lines, and each must come back as "ok".
    EXPECT_EQ(test::RunPython(RECOVER_SCRIPT, oracle_lines), std::vector<std::string>(oracle_lines.size(), "ok"));
    // Kept for the verifying part, where it is the good signature.
    const std::string signature = sign(legacy, "Zelno test message");
    // Lets pending layout and painting finish before the picture is taken.
    QApplication::processEvents();
    SaveScreen(dlg, "signverify");

    // Clicking into the signature selects all of it.
    QTest::mouseClick(signature_sm, Qt::LeftButton);
    EXPECT_EQ(signature_sm->selectedText().toStdString(), signature);
    // The same click also removes the "Message signed." left by the last call of sign.
    EXPECT_TRUE(status_sm->text().isEmpty());

    // Every other kind of address is refused before any unlock, and leaves the
    // signature field empty; text that is no address is refused as invalid.
    struct Refusal {
        std::string address;
        QString status;
        bool flags_field;
    };
    // Two different refusals: this one is for a valid address of another kind, the next for text
    // that cannot be read as an address.
    const QString no_key = "The entered address does not refer to a key. Please check the address and try again.";
    const QString invalid = "The entered address is invalid. Please check the address and try again.";
    for (const Refusal& r : std::vector<Refusal>{{bech32, no_key, true}, {mldsa, no_key, true},
                                                  {script_hash, no_key, true}, {"zlnrt1notanaddress", invalid, false}}) {
        SCOPED_TRACE(r.address);
        // Puts a signature in the field first; without one, finding the field empty after the
        // refusal would prove nothing.
        sign(legacy, "again");
        ASSERT_FALSE(signature_sm->text().isEmpty());
        // Set directly and not through sign, whose Clear click would empty the signature field by
        // itself.
        address_sm->setText(QString::fromStdString(r.address));
        Click(dlg, "signMessageButton_SM");
        EXPECT_EQ(status_sm->text(), r.status);
        EXPECT_EQ(status_sm->styleSheet(), "QLabel { color: red; }");
        EXPECT_TRUE(signature_sm->text().isEmpty());
        // Text that is no address is left to the field's own check.
        if (r.flags_field) {
            EXPECT_TRUE(Flagged(address_sm));
        }
    }

    // Verifying: the outcomes 0 to 5.
    dlg.showTab_VM(false);
    auto* address_vm = Child<QValidatedLineEdit>(dlg, "addressIn_VM");
    auto* message_vm = Child<QPlainTextEdit>(dlg, "messageIn_VM");
    auto* signature_vm = Child<QValidatedLineEdit>(dlg, "signatureIn_VM");
    auto* status_vm = Child<QLabel>(dlg, "statusLabel_VM");
    const std::string other = rpc("getnewaddress", {Q(""), Q("legacy")}).get_str();
    // Same message but another key, so the signature is well formed and only its signer is wrong.
    const std::string wrong_sig = sign(other, "Zelno test message");
    dlg.showTab_VM(false);
    // Valid Base64 of 65 bytes that holds no recoverable signature.
    const std::string not_recoverable = "IAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    // The two flags say which input gets the blame. A signature that simply does not belong to the
    // address or message flags neither, since each input is well formed on its own.
    struct Verify {
        const char* what;
        std::string address;
        std::string signature;
        QString message;
        QString status;
        bool address_flagged;
        bool signature_flagged;
    };
    const std::vector<Verify> verifies = {
        {"verified", legacy, signature, "Zelno test message", "<nobr>Message verified.</nobr>", false, false},
        {"invalid address", "zlnrt1notanaddress", signature, "Zelno test message", invalid, false, false},
        {"bech32", bech32, signature, "Zelno test message", no_key, true, false},
        {"ML-DSA", mldsa, signature, "Zelno test message", no_key, true, false},
        {"not base64", legacy, "***not base64***", "Zelno test message",
         "The signature could not be decoded. Please check the signature and try again.", false, true},
        {"no key recovered", legacy, not_recoverable, "Zelno test message",
         "The signature did not match the message digest. Please check the signature and try again.", false, true},
        {"another key", legacy, wrong_sig, "Zelno test message", "<nobr>Message verification failed.</nobr>", false, false},
        {"changed space", legacy, signature, "Zelno  test message", "<nobr>Message verification failed.</nobr>", false, false},
    };
    for (const Verify& v : verifies) {
        SCOPED_TRACE(v.what);
        // Starts each case without the texts and marks of the one before.
        Click(dlg, "clearButton_VM");
        address_vm->setText(QString::fromStdString(v.address));
        signature_vm->setText(QString::fromStdString(v.signature));
        message_vm->setPlainText(v.message);
        Click(dlg, "verifyMessageButton_VM");
        EXPECT_EQ(status_vm->text(), v.status);
        // Only the success text contains "verified."; the failure text says "verification failed."
        // and so expects red.
        EXPECT_EQ(status_vm->styleSheet(),
                  v.status.contains("verified.") ? "QLabel { color: green; }" : "QLabel { color: red; }");
        if (v.address != "zlnrt1notanaddress") {
            EXPECT_EQ(Flagged(address_vm), v.address_flagged);
        }
        EXPECT_EQ(Flagged(signature_vm), v.signature_flagged);
    }

    // Bad inputs: a long random signature and a large message are answered at once.
    std::mt19937 rng(7);
    const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string long_sig;
    for (int i = 0; i < 10000; ++i) long_sig += b64[rng() % 64];
    Click(dlg, "clearButton_VM");
    address_vm->setText(QString::fromStdString(legacy));
    signature_vm->setText(QString::fromStdString(long_sig));
    message_vm->setPlainText(LargeMessage());
    Click(dlg, "verifyMessageButton_VM");
    // Only the start is compared, because the texts for an undecodable signature and for one
    // without a recoverable key both begin this way.
    EXPECT_TRUE(status_vm->text().startsWith("The signature"));
    dlg.showTab_SM(false);
    EXPECT_FALSE(sign(legacy, LargeMessage()).empty());

    // A locked wallet asks for the passphrase: Cancel leaves it unsigned, the
    // right passphrase signs and the wallet is locked again afterwards.
    rpc("encryptwallet", {Q("sign pass")});
    // The model only signals that it needs unlocking; something else has to open the passphrase
    // dialog, and here the test does. With dlg as context, the connection ends when the dialog
    // does.
    QObject::connect(model.get(), &WalletModel::requireUnlock, &dlg, [&] {
        ::AskPassphraseDialog ask(::AskPassphraseDialog::Unlock, &dlg);
        ask.setModel(model.get());
        // Blocks until the dialog is answered, so the wallet is already unlocked, or still locked,
        // when the signal returns to the signing code.
        ask.exec();
    });
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "unlock");
        // Must exist before sign is called, because the click on the sign button does not return
        // while the passphrase dialog is open. Any other window is left alone and answered with
        // false.
        ModalAnswers answers([cancel](QWidget* modal) {
            auto* ask = qobject_cast<::AskPassphraseDialog*>(modal);
            if (!ask) return false;
            if (cancel) {
                ask->reject();
            } else {
                ask->findChild<QLineEdit*>("passEdit1")->setText("sign pass");
                ask->accept();
            }
            return true;
        });
        const std::string sig = sign(legacy, "locked");
        EXPECT_EQ(status_sm->text(), cancel ? "Wallet unlock was cancelled." : "<nobr>Message signed.</nobr>");
        // The signature is missing exactly when the unlock was cancelled.
        EXPECT_EQ(sig.empty(), cancel);
        // Zero means locked. After the successful case this shows that the unlock lasted only for
        // the one signature.
        EXPECT_EQ(rpc("getwalletinfo")["unlocked_until"].get_int64(), 0);
    }
}

} // namespace
} // namespace qt_tests
