// The GUI end to end, in one process, by keys and clicks only: a wallet created
// with encryption through File > Create Wallet…, two post-quantum addresses
// from its receive page, a payment to both from a second wallet through the
// node window's console, then a payment out of exactly those two coins chosen
// by coin control, unlocked with the passphrase and confirmed after the
// countdown; the node's own record of the transaction is the oracle.

#include <qt/askpassphrasedialog.h>
#include <qt/coincontroldialog.h>
#include <qt/createwalletdialog.h>
#include <qt/optionsmodel.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/receiverequestdialog.h>
#include <qt/rpcconsole.h>
#include <qt/sendcoinsdialog.h>
#include <qt/sendconfirmationdialog.h>
#include <qt/walletframe.h>
#include <qt/walletview.h>
#include <qt/zelnoamountfield.h>

#include <test/qt/confirmation_countdown.h>
#include <test/qt/modal_answers.h>
#include <test/qt/zelnogui_wallet_fixture.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QMessageBox>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <set>
#include <string>
#include <utility>

namespace qt_tests {

class ZelnoGUIJourney : public WalletWindowTest
{
protected:
    WalletView* View() { return Window().walletFrame()->currentWalletView(); }
    template <typename T>
    T* InView(const char* name)
    {
        T* w = View()->findChild<T*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    /** Types the line into the node window's console and waits for its reply. */
    QString Console(const QString& line)
    {
        RPCConsole* console = Window().debugWindow();
        auto* input = console->findChild<QLineEdit*>("lineEdit");
        auto* output = console->findChild<QTextEdit*>("messagesWidget");
        QTest::keyClicks(input, line);
        QTest::keyClick(input, Qt::Key_Return);
        EXPECT_TRUE(WaitFor([&] { return !output->toPlainText().contains(QString::fromUtf8("Executing\u2026")); }));
        return output->toPlainText();
    }
};

TEST_F(ZelnoGUIJourney, CreateReceiveFundAndSpendThePostQuantumCoinsByCoinControl)
{
    ZELNO_START_NODE();
    const QString passphrase = "seven wide rivers";
    OptionsModel& settings = Settings();
    ASSERT_TRUE(settings.setData(settings.index(OptionsModel::CoinControlFeatures), true, Qt::EditRole));
    Controller();
    ASSERT_TRUE(CreateWallet("payer"));
    Fund("payer", 101);
    Window().resize(1000, 700);
    Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));

    std::set<std::pair<std::string, uint32_t>> chosen;
    // Clicked from the event loop, after the answer returns: the click may open
    // the next modal window, which the answers must be free to take.
    auto later = [](QAbstractButton* button) { QTimer::singleShot(0, button, &QAbstractButton::click); };
    ModalAnswers answers([&](QWidget* modal) {
        if (auto* create = qobject_cast<CreateWalletDialog*>(modal)) {
            QTest::keyClicks(create->findChild<QLineEdit*>("wallet_name_line_edit"), "journey");
            create->findChild<QCheckBox*>("encrypt_wallet_checkbox")->click();
            later(create->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
            return true;
        }
        if (auto* ask = qobject_cast<AskPassphraseDialog*>(modal)) {
            // A new passphrase twice, or the one to unlock with.
            for (const char* name : {"passEdit1", "passEdit2", "passEdit3"}) {
                auto* edit = ask->findChild<QLineEdit*>(name);
                if (edit->isVisible()) QTest::keyClicks(edit, passphrase);
            }
            later(ask->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok));
            return true;
        }
        if (auto* coins = qobject_cast<CoinControlDialog*>(modal)) {
            auto* tree = coins->findChild<QTreeWidget*>("treeWidget");
            for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                const std::string hash =
                    (*it)->data(CoinControlDialog::COLUMN_ADDRESS, CoinControlDialog::TxHashRole).toString().toStdString();
                const uint32_t n = (*it)->data(CoinControlDialog::COLUMN_ADDRESS, CoinControlDialog::VOutRole).toUInt();
                if (!chosen.count({hash, n})) continue;
                tree->setCurrentItem(*it);
                QTest::keyClick(tree, Qt::Key_Space);
            }
            later(coins->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok));
            return true;
        }
        if (auto* confirm = qobject_cast<SendConfirmationDialog*>(modal)) {
            QAbstractButton* yes = confirm->button(QMessageBox::Yes);
            EXPECT_FALSE(yes->isEnabled()) << "Yes before the countdown";
            EXPECT_TRUE(CountedDown(*confirm));
            later(yes);
            return true;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // The encryption warning: go on.
            if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                later(yes);
                return true;
            }
        }
        return false;
    });

    // File > Create Wallet… with encryption; the new wallet becomes current.
    Action("Create Wallet…")->trigger();
    ASSERT_TRUE(WaitFor([&] {
        WalletModel* current = Window().walletFrame()->currentWalletModel();
        return current && current->getWalletName() == "journey";
    }));
    EXPECT_TRUE(WalletRpc("journey", "getwalletinfo")["unlocked_until"].isNum()) << "not encrypted";
    EXPECT_EQ(Child<QComboBox>("walletSelector")->count(), 2);

    // The receive page: an ML-DSA and an SLH-DSA address.
    Action("&Receive", QKeySequence("Alt+3"))->trigger();
    std::vector<std::string> pq;
    for (int type = 1; type <= 2; ++type) {
        auto* kind = InView<QComboBox>("addressType");
        while (kind->currentIndex() < type) QTest::keyClick(kind, Qt::Key_Down);
        QTest::mouseClick(InView<QPushButton>("receiveButton"), Qt::LeftButton);
        ReceiveRequestDialog* dialog = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            for (auto* d : View()->findChildren<ReceiveRequestDialog*>()) {
                if (d->isVisible()) dialog = d;
            }
            return dialog != nullptr;
        }));
        pq.push_back(dialog->findChild<QLabel*>("address_content")->text().toStdString());
        dialog->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_EQ(pq.size(), 2u);
    for (size_t i = 0; i < pq.size(); ++i) {
        const UniValue info = WalletRpc("journey", "getaddressinfo", {"\"" + pq[i] + "\""});
        EXPECT_TRUE(info["ismine"].get_bool());
        EXPECT_EQ(info["witness_version"].get_int(), int(i) + 2) << pq[i];
    }

    // The node window's console, on the payer wallet: pay both and mine a block.
    Window().showDebugWindow();
    auto* console_wallets = Window().debugWindow()->findChild<QComboBox*>("WalletSelector");
    const int payer_index = console_wallets->findText("payer");
    ASSERT_GE(payer_index, 0);
    while (console_wallets->currentIndex() < payer_index) QTest::keyClick(console_wallets, Qt::Key_Down);
    while (console_wallets->currentIndex() > payer_index) QTest::keyClick(console_wallets, Qt::Key_Up);
    const std::string payer_address = WalletRpc("payer", "getnewaddress", {"\"\"", "\"bech32\""}).get_str();
    for (const std::string& address : pq) Console(QString::fromStdString("sendtoaddress " + address + " 1"));
    const QString output = Console(QString::fromStdString("generatetoaddress 1 " + payer_address));
    EXPECT_TRUE(output.contains("Executing command using \"payer\" wallet")) << output.toStdString();
    Window().debugWindow()->hide();
    const UniValue unspent = WalletRpc("journey", "listunspent", {"1"});
    ASSERT_EQ(unspent.size(), 2u);
    for (size_t i = 0; i < unspent.size(); ++i) {
        chosen.insert({unspent[i]["txid"].get_str(), uint32_t(unspent[i]["vout"].get_int())});
    }

    // The send page: both coins by coin control, to the payer's bech32 address.
    Action("&Send", QKeySequence("Alt+2"))->trigger();
    auto* page = InView<SendCoinsDialog>("SendCoinsDialog");
    ASSERT_TRUE(page);
    ASSERT_TRUE(WaitFor([&] { return InView<QPushButton>("pushButtonCoinControl")->isVisible(); }));
    QTest::mouseClick(InView<QPushButton>("pushButtonCoinControl"), Qt::LeftButton);
    const std::string payee = WalletRpc("payer", "getnewaddress", {"\"\"", "\"bech32\""}).get_str();
    QTest::keyClicks(page->findChild<QValidatedLineEdit*>("payTo"), QString::fromStdString(payee));
    QTest::keyClicks(page->findChild<ZelnoAmountField*>("payAmount")->findChild<QAbstractSpinBox*>(), "1.5");
    const size_t sent_before = WalletRpc("journey", "listtransactions", {"\"*\"", "100"}).size();
    QTest::mouseClick(InView<QPushButton>("sendButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return WalletRpc("journey", "listtransactions", {"\"*\"", "100"}).size() > sent_before; }));

    // The transactions page lists it; the node's record spends exactly the two coins.
    Action("&Transactions", QKeySequence("Alt+4"))->trigger();
    EXPECT_EQ(View()->currentIndex(), 1);
    const UniValue history = WalletRpc("journey", "listtransactions", {"\"*\"", "100"});
    std::string txid;
    for (size_t i = 0; i < history.size(); ++i) {
        if (history[i]["category"].get_str() == "send") txid = history[i]["txid"].get_str();
    }
    ASSERT_FALSE(txid.empty());
    auto* table = View()->findChild<QAbstractItemView*>("transactionView");
    ASSERT_TRUE(table);
    EXPECT_TRUE(WaitFor([&] { return table->model()->rowCount() == 3; })) << table->model()->rowCount();
    const UniValue tx = m_node->Rpc("getrawtransaction", {"\"" + txid + "\"", "true"});
    std::set<std::pair<std::string, uint32_t>> spent;
    for (size_t i = 0; i < tx["vin"].size(); ++i) {
        spent.insert({tx["vin"][i]["txid"].get_str(), uint32_t(tx["vin"][i]["vout"].get_int())});
    }
    EXPECT_EQ(spent, chosen);
    EXPECT_EQ(tx["vin"].size(), 2u);
}

} // namespace qt_tests
