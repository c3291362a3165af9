// The wallet view's actions on real wallets of the in-process node, driven
// through their dialogs as a user would: backup (the copy loaded over RPC),
// PSBTs from the clipboard and from files at the size limit (made by Python),
// encryption, unlocking and passphrase change checked over RPC, and a rescan
// over RPC stopped by the progress dialog's Cancel.

#include <qt/askpassphrasedialog.h>
#include <qt/psbtoperationsdialog.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>

#include <util/strencodings.h>

#include <test/lib/python_oracle.h>
#include <test/qt/forwarding_wallet.h>
#include <test/qt/modal_answers.h>
#include <test/qt/wallet_fixture.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qt_tests {
namespace {

struct Message {
    QString title;
    QString text;
    unsigned int style;
};

constexpr unsigned int ERROR_STYLE = 0x10000402;

class WalletViewActions : public WalletTest
{
protected:
    /** A view over the model with the test's node status model; messages recorded. */
    std::unique_ptr<WalletView> View(WalletModel& model)
    {
        auto view = std::make_unique<WalletView>(platformStyle(), nullptr);
        view->setClientModel(&clientModel());
        view->setWalletModel(&model);
        QObject::connect(view.get(), &WalletView::message,
                         [this](const QString& title, const QString& text, unsigned int style) {
                             m_messages.push_back({title, text, style});
                         });
        return view;
    }

    /** Types path into a file dialog and confirms it; an empty path cancels. */
    static void Choose(QWidget* modal, const QString& path)
    {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_TRUE(dialog);
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(edit);
        edit->setText(path);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    std::vector<Message> m_messages;
};

/** Fills the passphrase dialog's fields (1 old, 2 and 3 new) and presses OK
 *  once the answering call has returned, so the boxes OK opens are answered too. */
void Answer(QWidget* modal, const std::vector<std::pair<int, QString>>& fields)
{
    for (const auto& [n, text] : fields) {
        auto* edit = modal->findChild<QLineEdit*>(QString("passEdit%1").arg(n));
        ASSERT_TRUE(edit);
        QTest::keyClicks(edit, text);
    }
    QPushButton* ok = modal->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
    QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
}

TEST_F(WalletViewActions, BackupWritesACopyAndReportsAFailure)
{
    ZELNO_START_NODE();
    optionsModel(); // the pages read the display unit from it
    auto model = MakeWalletModel(CreateWallet("original"));
    ASSERT_TRUE(model);
    std::set<std::string> addresses;
    for (const char* type : {"bech32", "legacy", "mldsa"}) {
        addresses.insert(WalletRpc("original", "getnewaddress", {"\"kept\"", std::string("\"") + type + "\""}).get_str());
    }
    const auto view = View(*model);

    test::TempDir dir;
    // The copy goes where the node loads wallets from.
    const std::filesystem::path wallets = m_node->netDir() / "wallets";
    const std::filesystem::path copy_dir = (std::filesystem::is_directory(wallets) ? wallets : m_node->netDir()) / "copy";
    std::filesystem::create_directory(copy_dir);
    QString chosen;
    ModalAnswers answers([&](QWidget* modal) {
        Choose(modal, chosen);
        return true;
    });

    // Cancelled: nothing written, nothing said.
    chosen.clear();
    view->backupWallet();
    EXPECT_TRUE(m_messages.empty());

    chosen = QString::fromStdString((copy_dir / "wallet.dat").string());
    view->backupWallet();
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].title, "Backup Successful");
    EXPECT_EQ(m_messages[0].text, "The wallet data was successfully saved to " + QDir::toNativeSeparators(chosen) + ".");
    EXPECT_EQ(m_messages[0].style, 0u);
    // The copy is a wallet of the same addresses.
    m_node->Rpc("loadwallet", {"\"copy\""});
    const UniValue copied = WalletRpc("copy", "getaddressesbylabel", {"\"kept\""});
    std::set<std::string> in_copy;
    for (const std::string& key : copied.getKeys()) in_copy.insert(key);
    EXPECT_EQ(in_copy, addresses);
    for (const std::string& address : addresses) {
        EXPECT_TRUE(WalletRpc("copy", "getaddressinfo", {"\"" + address + "\""})["ismine"].get_bool())
            << address;
    }
    m_node->Rpc("unloadwallet", {"\"copy\""});

    // A name outside ASCII is the file system's UTF-8 name.
    const std::filesystem::path accented = dir.path() / "sicherung-\xc3\xbc.dat";
    chosen = QString::fromStdString(accented.string());
    view->backupWallet();
    ASSERT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(m_messages[1].title, "Backup Successful");
    EXPECT_TRUE(std::filesystem::exists(accented));
    EXPECT_EQ(std::filesystem::file_size(accented), std::filesystem::file_size(copy_dir / "wallet.dat"));
    m_messages.erase(m_messages.begin() + 1);

    // A folder that is not there cannot take the copy.
    chosen = QString::fromStdString((dir.path() / "no-such-folder" / "wallet.dat").string());
    view->backupWallet();
    ASSERT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(m_messages[1].title, "Backup Failed");
    EXPECT_EQ(m_messages[1].text,
              "There was an error trying to save the wallet data to " + QDir::toNativeSeparators(chosen) + ".");
    EXPECT_EQ(m_messages[1].style, ERROR_STYLE);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no-such-folder"));
}

// Writes a PSBT grown to the byte size asked for by unknown global records of
// zeros, left as holes in a sparse file, and prints the file's size.
const char* const PYTHON_PADDED_PSBT =
    "import base64, os, sys\n"
    "b64, path, total = sys.stdin.read().split()\n"
    "raw = base64.b64decode(b64)\n"
    "assert raw[:5] == b'psbt\\xff'\n"
    "pad = int(total) - len(raw)\n"
    "sizes = [30000000] * 3\n"
    "sizes.append(pad - sum(s + 8 for s in sizes) - 8)\n"
    "assert sizes[-1] >= 65536\n"
    "with open(path, 'wb') as f:\n"
    "    f.write(raw[:5])\n"
    "    for i, size in enumerate(sizes):\n"
    "        f.write(bytes([2, 0x70, i, 0xfe]) + size.to_bytes(4, 'little'))\n"
    "        f.seek(size, 1)\n"
    "    f.write(raw[5:])\n"
    "print(os.path.getsize(path))\n";

TEST_F(WalletViewActions, LoadsPsbtsFromTheClipboardAndFromFiles)
{
    ZELNO_START_NODE();
    optionsModel(); // the pages read the display unit from it
    auto model = MakeWalletModel(CreateWallet("payer"));
    ASSERT_TRUE(model);
    Fund("payer");
    const std::string to = WalletRpc("payer", "getnewaddress").get_str();
    const std::string psbt =
        WalletRpc("payer", "walletcreatefundedpsbt", {"[]", "[{\"" + to + "\":1}]"})["psbt"].get_str();
    const auto view = View(*model);

    test::TempDir dir;
    QString chosen;
    QStringList statuses; // of each PSBT dialog shown
    ModalAnswers answers([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<::PSBTOperationsDialog*>(modal)) {
            statuses << dialog->findChild<QLabel*>("statusBar")->text();
            dialog->close();
        } else {
            Choose(modal, chosen);
        }
        return true;
    });

    // The clipboard: not Base64; Base64 of no PSBT, with the decoder's reason
    // as the node's decodepsbt gives it; a PSBT.
    const std::string not_psbt = EncodeBase64("a wallet backup, not a transaction");
    std::string reason;
    try {
        m_node->Rpc("decodepsbt", {"\"" + not_psbt + "\""});
    } catch (const UniValue& error) {
        reason = error["message"].get_str();
    }
    const std::string prefix = "TX decode failed ";
    ASSERT_EQ(reason.substr(0, prefix.size()), prefix) << reason;
    reason = reason.substr(prefix.size());
    const struct {
        std::string clipboard;
        QString text; // empty: the dialog opens
    } clips[] = {
        {"not base64!", "Unable to decode PSBT from clipboard (invalid base64)"},
        {not_psbt, QString::fromStdString("Unable to decode PSBT\n" + reason)},
        {psbt, ""},
        // Copied with the line's end, or with blanks around it.
        {psbt + "\n", ""},
        {" \t" + psbt + "\r\n", ""},
    };
    for (const auto& clip : clips) {
        SCOPED_TRACE(clip.clipboard);
        m_messages.clear();
        statuses.clear();
        QApplication::clipboard()->setText(QString::fromStdString(clip.clipboard));
        view->gotoLoadPSBT(true);
        if (clip.text.isEmpty()) {
            EXPECT_TRUE(m_messages.empty());
            EXPECT_EQ(statuses, QStringList{"Transaction still needs signature(s)."});
        } else {
            ASSERT_EQ(m_messages.size(), 1u);
            EXPECT_EQ(m_messages[0].title, "Error");
            EXPECT_EQ(m_messages[0].text, clip.text);
            EXPECT_EQ(m_messages[0].style, ERROR_STYLE);
            EXPECT_TRUE(statuses.isEmpty());
        }
    }

    // Files: one byte under the limit is read whole and decoded; at the limit
    // it is refused unread; a cancelled choice does nothing.
    const struct {
        long size;
        QString text;
    } files[] = {
        {99'999'999, ""},
        {100'000'000, "PSBT file must be smaller than 100 MiB"},
        {0, ""},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.size);
        m_messages.clear();
        statuses.clear();
        chosen.clear();
        if (file.size > 0) {
            // Named outside ASCII: opened by its UTF-8 name.
            const std::string path =
                (dir.path() / ("gepolstert-\xc3\xbc-" + std::to_string(file.size) + ".psbt")).string();
            const std::vector<std::string> out =
                test::RunPython(PYTHON_PADDED_PSBT, {psbt, path, std::to_string(file.size)});
            ASSERT_EQ(out, std::vector<std::string>{std::to_string(file.size)});
            chosen = QString::fromStdString(path);
        }
        view->gotoLoadPSBT(false);
        if (file.size == 0 || !file.text.isEmpty()) { EXPECT_TRUE(statuses.isEmpty()); }
        if (file.text.isEmpty()) {
            EXPECT_TRUE(m_messages.empty());
            if (file.size > 0) { EXPECT_EQ(statuses, QStringList{"Transaction still needs signature(s)."}); }
        } else {
            ASSERT_EQ(m_messages.size(), 1u);
            EXPECT_EQ(m_messages[0].title, "Error");
            EXPECT_EQ(m_messages[0].text, file.text);
            EXPECT_EQ(m_messages[0].style, ERROR_STYLE);
        }
        if (file.size > 0) std::filesystem::remove(chosen.toStdString());
    }
}

TEST_F(WalletViewActions, EncryptsUnlocksAndChangesThePassphrase)
{
    ZELNO_START_NODE();
    optionsModel(); // the pages read the display unit from it
    auto model = MakeWalletModel(CreateWallet("vault"));
    ASSERT_TRUE(model);
    const auto view = View(*model);
    int status_changes = 0;
    QObject::connect(view.get(), &WalletView::encryptionStatusChanged, [&] { ++status_changes; });
    const std::string key_hash = WalletRpc("vault", "getnewaddress", {"\"\"", "\"legacy\""}).get_str();
    // Signing needs the keys, so it tells whether the wallet is unlocked.
    const auto can_sign = [&] {
        try {
            WalletRpc("vault", "signmessage", {"\"" + key_hash + "\"", "\"probe\""});
            return true;
        } catch (const UniValue&) {
            return false;
        }
    };

    QStringList seen; // window titles of the modal windows, in order
    std::vector<std::pair<int, QString>> fields;
    ModalAnswers answers([&](QWidget* modal) {
        seen << modal->windowTitle();
        if (qobject_cast<::AskPassphraseDialog*>(modal)) {
            // Each passphrase dialog names the wallet it acts on.
            EXPECT_TRUE(modal->findChild<QLabel*>("warningLabel")->text().endsWith("<br/><br/>Wallet: <b>vault</b>"))
                << modal->findChild<QLabel*>("warningLabel")->text().toStdString();
            Answer(modal, fields);
            return true;
        }
        // The warning before encrypting is answered Yes; notices with OK.
        return ModalAnswers::Click(modal, QMessageBox::Yes);
    });

    // Unencrypted: unlocking asks nothing.
    view->unlockWallet();
    EXPECT_TRUE(seen.isEmpty());

    fields = {{2, "first secret"}, {3, "first secret"}};
    status_changes = 0;
    view->encryptWallet();
    EXPECT_EQ(seen.value(0), "Encrypt wallet - vault");
    EXPECT_GE(status_changes, 1);
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
    EXPECT_TRUE(WalletRpc("vault", "getwalletinfo").exists("unlocked_until"));
    EXPECT_FALSE(can_sign());

    seen.clear();
    fields = {{1, "first secret"}};
    view->unlockWallet();
    EXPECT_EQ(seen, QStringList{"Unlock wallet - vault"});
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Unlocked);
    EXPECT_TRUE(can_sign());
    // Already unlocked: nothing asked.
    seen.clear();
    view->unlockWallet();
    EXPECT_TRUE(seen.isEmpty());

    fields = {{1, "first secret"}, {2, "second secret"}, {3, "second secret"}};
    view->changePassphrase();
    EXPECT_EQ(seen.value(0), "Change passphrase - vault");
    // The node agrees: the old passphrase is refused, the new one accepted.
    const auto rekey = [&](const std::string& from, const std::string& to) {
        try {
            WalletRpc("vault", "walletpassphrasechange", {"\"" + from + "\"", "\"" + to + "\""});
            return 0;
        } catch (const UniValue& error) {
            return error["code"].get_int();
        }
    };
    EXPECT_EQ(rekey("first secret", "third secret"), -14);
    EXPECT_EQ(rekey("second secret", "third secret"), 0);
}

/** A wallet whose progress reports reach the GUI only once the user has
 *  pressed Cancel, and whose scan goes on only once the GUI asked it to stop:
 *  so the Cancel always lands while the scan runs. */
class HeldRescanWallet : public ForwardingWallet
{
public:
    using ForwardingWallet::ForwardingWallet;

    std::atomic<bool> cancel_clicked{false};
    std::atomic<bool> aborted{false};

    void abortRescan() override
    {
        aborted = true;
        ForwardingWallet::abortRescan();
    }
    std::unique_ptr<interfaces::Handler> handleShowProgress(ShowProgressFn fn) override
    {
        return ForwardingWallet::handleShowProgress([this, fn](const std::string& title, int progress) {
            if (progress > 0 && progress < 100) Until(cancel_clicked);
            fn(title, progress);
        });
    }
    /** Subscribed after the models: holds the scan at its first report between
     *  0 and 100 until the GUI asks for the stop. */
    std::unique_ptr<interfaces::Handler> holdScanUntilAborted()
    {
        return m_inner.handleShowProgress([this](const std::string&, int progress) {
            if (progress > 0 && progress < 100) Until(aborted);
        });
    }

private:
    static void Until(const std::atomic<bool>& flag)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PATIENCE_MS);
        while (!flag && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(WalletViewActions, CancelStopsARescanRunOverRpc)
{
    ZELNO_START_NODE();
    optionsModel(); // the pages read the display unit from it
    auto inner = CreateWallet("scanned");
    ASSERT_TRUE(inner);
    auto held = std::make_unique<HeldRescanWallet>(std::move(inner));
    HeldRescanWallet* wallet = held.get();
    auto model = MakeWalletModel(std::move(held));
    const auto hold = wallet->holdScanUntilAborted();
    Fund("scanned");
    const auto view = View(*model);

    std::string answer;
    std::atomic<bool> done{false};
    std::thread rpc([&] {
        try {
            WalletRpc("scanned", "rescanblockchain");
            answer = "completed";
        } catch (const UniValue& error) {
            answer = error["message"].get_str();
        }
        done = true;
    });
    const auto dialog = [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) return d;
        }
        return static_cast<QProgressDialog*>(nullptr);
    };
    EXPECT_TRUE(WaitFor([&] { return dialog() != nullptr; }));
    QPointer<QProgressDialog> shown = dialog();
    if (shown) {
        EXPECT_TRUE(shown->labelText().endsWith("Rescanning…")) << shown->labelText().toStdString();
        EXPECT_EQ(shown->value(), 0);
        QTest::mouseClick(shown->findChild<QPushButton*>(), Qt::LeftButton);
    }
    wallet->cancel_clicked = true;
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    rpc.join();
    EXPECT_EQ(answer, "Rescan aborted.");
    EXPECT_TRUE(wallet->aborted);
    // The scan's closing report closes the dialog.
    EXPECT_TRUE(WaitFor([&] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shown.isNull();
    }));
}

} // namespace
} // namespace qt_tests
