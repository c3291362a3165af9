// The PSBT operations dialog on the regtest wallet: PSBTs made over RPC (funded
// by the wallet, opened in a watch-only and in a foreign wallet, with a missing
// previous output, paying no fee or too much), the status line and buttons,
// signing, broadcasting into the mempool, copying and saving.
#include <qt/psbtoperationsdialog.h>

#include <core_io.h>
#include <rpc/util.h>
#include <span.h>
#include <wallet/walletutil.h>
#include <psbt.h>
#include <qt/clientmodel.h>
#include <qt/walletmodel.h>
#include <qt/zelnounits.h>
#include <util/strencodings.h>

#include <test/qt/wallet_fixture.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qt_tests {

// Shared helpers that read and drive the dialog through its child widgets. They find these by
// object name, so renaming a widget in the dialog means changing the name here too.
class PSBTOperationsDialog : public WalletTest
{
protected:
    static PartiallySignedTransaction Decode(const std::string& base64)
    {
        PartiallySignedTransaction psbt;
        std::string error;
        // An ASSERT cannot be used in a function that returns a value. A failed decode is
        // therefore recorded and the test goes on with whatever psbt holds.
        EXPECT_TRUE(DecodeBase64PSBT(psbt, base64, error)) << error;
        return psbt;
    }
    static std::string Status(::PSBTOperationsDialog& dialog)
    {
        return dialog.findChild<QLabel*>("statusBar")->text().toStdString();
    }
    static std::string Colour(::PSBTOperationsDialog& dialog)
    {
        // The dialog shows how serious a status is only by the label's background, so the style
        // sheet is compared as text.
        return dialog.findChild<QLabel*>("statusBar")->styleSheet().toStdString();
    }
    static bool Enabled(::PSBTOperationsDialog& dialog, const char* button)
    {
        return dialog.findChild<QPushButton*>(button)->isEnabled();
    }
    static QString Description(::PSBTOperationsDialog& dialog)
    {
        return dialog.findChild<QTextEdit*>("transactionDescription")->toPlainText();
    }
    /** Saves through the file dialog, typing path. */
    static void SaveAs(::PSBTOperationsDialog& dialog, const QString& path)
    {
        // The handler has to be in place before the click below: the click opens a modal file
        // dialog and does not come back until that is closed.
        OnModal([path](QWidget* modal) {
            auto* file_dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_TRUE(file_dialog);
            // This is the object name of the line edit inside Qt's own file dialog; a native one
            // would have no such child.
            auto* edit = file_dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_TRUE(edit);
            edit->setText(path);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QTest::mouseClick(dialog.findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    }
};

TEST_F(PSBTOperationsDialog, InspectsSignsSavesAndBroadcasts)
{
    ZELNO_START_NODE();
    // Four wallets stand for four relations to the same PSBT: "signer" owns the coins, "foreign"
    // has other keys, "watch" can hold no private keys and "blank" has none yet.
    auto model = MakeWalletModel(CreateWallet("signer"));
    auto foreign = MakeWalletModel(CreateWallet("foreign"));
    auto watch = MakeWalletModel(CreateWallet("watch", {}, wallet::WALLET_FLAG_DISABLE_PRIVATE_KEYS));
    auto blank = MakeWalletModel(CreateWallet("blank", {}, wallet::WALLET_FLAG_BLANK_WALLET));
    ASSERT_TRUE(model && foreign && watch && blank);
    // Six mature coinbases of the signer's, and a coin of the foreign wallet's.
    Fund("signer", 105);
    const std::string to = WalletRpc("foreign", "getnewaddress").get_str();
    // RPC arguments are passed as JSON text, so a string needs its own quotes inside the C++
    // string.
    WalletRpc("signer", "sendtoaddress", {"\"" + to + "\"", "2"});
    // Confirms the payment, so that listunspent of the foreign wallet finds it further down.
    m_node->Generate(1);

    // The empty input list leaves the choice of coins to the wallet, which also adds an output for
    // the change.
    const UniValue created = WalletRpc("signer", "walletcreatefundedpsbt", {"[]", "[{\"" + to + "\":1}]"});
    const std::string funded = created["psbt"].get_str();
    // The node's own figures: the fee, and the change (the outputs not paying to).
    const CAmount fee = AmountFromValue(created["fee"]);
    // The wallet picks the fee and so the change, hence both are taken from the node's answers
    // instead of being fixed numbers here.
    CAmount change = 0;
    const UniValue decoded = m_node->Rpc("decodepsbt", {"\"" + funded + "\""});
    for (const UniValue& out : decoded["tx"]["vout"].getValues()) {
        const UniValue& address = out["scriptPubKey"]["address"];
        ASSERT_TRUE(address.isStr()) << decoded.write();
        if (address.get_str() != to) change += AmountFromValue(out["value"]);
    }
    ASSERT_GT(change, 0);
    const std::string green = "QLabel { background-color : lightgreen }";
    const std::string orange = "QLabel { background-color : orange }";
    const std::string red = "QLabel { background-color : red }";

    // The wallet's own PSBT: described, signable, not yet broadcastable.
    auto* dialog = new ::PSBTOperationsDialog(nullptr, model.get(), &clientModel());
    // This dialog lives on the heap and deletes itself on close(), so the pointer must not be used
    // after the close() further down. The other dialogs are locals and do without the attribute.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->openWithPSBT(Decode(funded));
    EXPECT_EQ(dialog->windowTitle(), "PSBT Operations");
    EXPECT_EQ(Status(*dialog), "Transaction still needs signature(s).");
    EXPECT_EQ(Colour(*dialog), green);
    EXPECT_TRUE(Enabled(*dialog, "signTransactionButton"));
    EXPECT_FALSE(Enabled(*dialog, "broadcastTransactionButton"));
    const QString description = Description(*dialog);
    EXPECT_TRUE(description.contains(QString::fromStdString("Sends 1.00000000 ZLN to " + to))) << description.toStdString();
    // Only the first digits are compared here; the exact fee goes into the total checked next.
    EXPECT_TRUE(description.contains("Pays transaction fee: 0.000")) << description.toStdString();
    // The total is what leaves the wallet: the payment and the fee; the change is apart.
    EXPECT_TRUE(description.contains("Total Amount: " + ZelnoUnits::formatWithUnit(ZelnoUnits::ZLN, COIN + fee) + "\n"))
        << description.toStdString();
    EXPECT_TRUE(description.contains("Change to this wallet: " + ZelnoUnits::formatWithUnit(ZelnoUnits::ZLN, change)))
        << description.toStdString();
    // The amount is repeated in other units, and this piece of text shows that the list is there.
    EXPECT_TRUE(description.contains(" mZLN or ")) << description.toStdString();
    EXPECT_TRUE(description.contains("Transaction has 1 unsigned inputs.")) << description.toStdString();
    dialog->show();
    SaveScreen(*dialog, "psbt-dialog");

    QTest::mouseClick(dialog->findChild<QPushButton*>("signTransactionButton"), Qt::LeftButton);
    // One click both signs and completes the transaction, since its only input belongs to this
    // wallet. The two buttons swap: broadcasting opens up and signing closes.
    EXPECT_EQ(Status(*dialog), "Signed transaction successfully. Transaction is ready to broadcast.");
    EXPECT_TRUE(Enabled(*dialog, "broadcastTransactionButton"));
    EXPECT_FALSE(Enabled(*dialog, "signTransactionButton")) << "nothing is left to sign";
    EXPECT_FALSE(Description(*dialog).contains("unsigned inputs"));

    // The clipboard holds exactly the bytes that saving writes.
    QTest::mouseClick(dialog->findChild<QPushButton*>("copyToClipboardButton"), Qt::LeftButton);
    EXPECT_EQ(Status(*dialog), "PSBT copied to clipboard.");
    // The clipboard carries base64 while the file holds the raw bytes, so the file is encoded
    // before the two are compared.
    const std::string clipboard = QApplication::clipboard()->text().toStdString();
    const QString path = m_settings_dir->filePath("signed.psbt");
    SaveAs(*dialog, path);
    EXPECT_EQ(Status(*dialog), "PSBT saved to disk.");
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_EQ(EncodeBase64(MakeUCharSpan(bytes)), clipboard);
    // A binary PSBT starts with the four letters and the byte 0xff. The length is given so that
    // exactly these five bytes are compared.
    EXPECT_TRUE(bytes.startsWith(QByteArray("psbt\xff", 5)));
    // A file that cannot be written is reported, not claimed saved.
    const QString bad_path = m_settings_dir->filePath("no-such-folder/x.psbt");
    SaveAs(*dialog, bad_path);
    EXPECT_EQ(Status(*dialog), "Failed to save the PSBT to " + QDir::toNativeSeparators(bad_path).toStdString() + ".");
    EXPECT_EQ(Colour(*dialog), red);

    QTest::mouseClick(dialog->findChild<QPushButton*>("broadcastTransactionButton"), Qt::LeftButton);
    const std::string prefix = "Transaction broadcast successfully! Transaction ID: ";
    ASSERT_EQ(Status(*dialog).substr(0, prefix.size()), prefix);
    // The id is whatever follows the fixed text. The ASSERT before makes sure that this text is
    // there to cut off.
    const std::string txid = Status(*dialog).substr(prefix.size());
    const UniValue mempool = m_node->Rpc("getrawmempool");
    bool in_mempool = false;
    // The loop collects with |=, so a match is kept whatever entries follow it.
    for (size_t i = 0; i < mempool.size(); ++i) in_mempool |= mempool[i].get_str() == txid;
    EXPECT_TRUE(in_mempool) << txid;
    EXPECT_FALSE(Enabled(*dialog, "broadcastTransactionButton")) << "broadcast once";
    // Closing also deletes the dialog.
    dialog->close();
    // The wallets have seen the broadcast before their coins are listed again.
    m_node->Rpc("syncwithvalidationinterfacequeue");

    // The same unsigned PSBT in a watch-only wallet and in one without any keys.
    for (const auto& [wallet_model, addition] :
         {std::pair{watch.get(), "(But this wallet cannot sign transactions.)"},
          std::pair{blank.get(), "(But this wallet does not have the right keys.)"}}) {
        ::PSBTOperationsDialog other(nullptr, wallet_model, &clientModel());
        // Signing changed the dialog's own copy only. The string still holds the unsigned PSBT, so
        // it is decoded anew for each wallet.
        other.openWithPSBT(Decode(funded));
        SCOPED_TRACE(addition);
        // The first half of the text is the one the signer saw. The addition tells the two wallets
        // apart and turns the colour from green to orange.
        EXPECT_EQ(Status(other), std::string("Transaction still needs signature(s). ") + addition);
        EXPECT_EQ(Colour(other), orange);
        // Neither wallet could add a signature, so the button is off from the start.
        EXPECT_FALSE(Enabled(other, "signTransactionButton"));
        EXPECT_FALSE(Enabled(other, "broadcastTransactionButton"));
    }

    // A wallet with keys of its own counts every input it could fill as one it
    // could sign; signing then finds none of its keys.
    {
        ::PSBTOperationsDialog other(nullptr, foreign.get(), &clientModel());
        other.openWithPSBT(Decode(funded));
        // On opening, this status has no addition, just as for the signer. Only the click shows
        // the difference.
        EXPECT_EQ(Status(other), "Transaction still needs signature(s).");
        QTest::mouseClick(other.findChild<QPushButton*>("signTransactionButton"), Qt::LeftButton);
        EXPECT_EQ(Status(other), "Could not sign any more inputs.");
        EXPECT_EQ(Colour(other), orange);
    }

    // Two inputs, one of each wallet: the signer signs its own and no more.
    const UniValue mine = WalletRpc("signer", "listunspent")[0];
    // This is the confirmed coin of 2 ZLN. The 1 ZLN just broadcast has no confirmation yet, and
    // listunspent leaves such coins out by default.
    const UniValue theirs = WalletRpc("foreign", "listunspent")[0];
    auto input = [](const UniValue& coin) {
        // write() gives the output number as JSON, without quotes, while the txid needs them.
        return "{\"txid\":\"" + coin["txid"].get_str() + "\",\"vout\":" + coin["vout"].write() + "}";
    };
    std::string two = m_node->Rpc("createpsbt", {"[" + input(mine) + "," + input(theirs) + "]",
                                                 "[{\"" + to + "\":1}]"}).get_str();
    // createpsbt stores only which outputs are spent. This call adds the spent outputs themselves;
    // otherwise the dialog would report missing information, as it does for the unknown input
    // below.
    two = m_node->Rpc("utxoupdatepsbt", {"\"" + two + "\""}).get_str();
    {
        ::PSBTOperationsDialog half(nullptr, model.get(), &clientModel());
        half.openWithPSBT(Decode(two));
        EXPECT_TRUE(Enabled(half, "signTransactionButton"));
        QTest::mouseClick(half.findChild<QPushButton*>("signTransactionButton"), Qt::LeftButton);
        // One of two inputs is signed. That is progress, so the status is green, yet the
        // transaction cannot be sent.
        EXPECT_EQ(Status(half), "Signed 1 inputs, but more signatures are still required.");
        EXPECT_EQ(Colour(half), green);
        EXPECT_FALSE(Enabled(half, "broadcastTransactionButton"));
        // The second click finds nothing more to add, since the signer's input is done and the
        // other needs the foreign wallet. The status turns orange, although the PSBT itself has
        // not changed.
        QTest::mouseClick(half.findChild<QPushButton*>("signTransactionButton"), Qt::LeftButton);
        EXPECT_EQ(Status(half), "Could not sign any more inputs.");
        EXPECT_EQ(Colour(half), orange);
    }

    // An input whose previous output nobody knows, and an output without an address.
    const std::string unknown_input = "{\"txid\":\"" + std::string(63, '0') + "1\",\"vout\":0}";
    const std::string missing =
        m_node->Rpc("createpsbt", {"[" + unknown_input + "]", "[{\"data\":\"00\"}]"}).get_str();
    {
        ::PSBTOperationsDialog unknown(nullptr, model.get(), &clientModel());
        unknown.openWithPSBT(Decode(missing));
        EXPECT_EQ(Status(unknown), "Transaction is missing some information about inputs.");
        EXPECT_EQ(Colour(unknown), orange);
        const QStringList lines = Description(unknown).split('\n');
        // Guards the two accesses by index that follow.
        ASSERT_GE(lines.size(), 2);
        // A data output carries no value and has no address, so the line ends after "to".
        // trimmed() takes off the space left there.
        EXPECT_EQ(lines[0].trimmed(), "* Sends 0.00000000 ZLN to");
        // A fee is inputs minus outputs, and the value of this input is not known.
        EXPECT_EQ(lines[1].trimmed(), "* Unable to calculate transaction fee or total transaction amount.");
    }

    // Inputs equal to the outputs: a fee of exactly 0 is still a fee.
    const std::string amount = mine["amount"].getValStr();
    std::string no_fee = m_node->Rpc("createpsbt", {"[" + input(mine) + "]", "[{\"" + to + "\":" + amount + "}]"})
                             .get_str();
    no_fee = m_node->Rpc("utxoupdatepsbt", {"\"" + no_fee + "\""}).get_str();
    {
        ::PSBTOperationsDialog zero(nullptr, model.get(), &clientModel());
        zero.openWithPSBT(Decode(no_fee));
        // Zero must not be taken for "unknown": the line about being unable to calculate the fee
        // belongs to the case above only.
        EXPECT_TRUE(Description(zero).contains("Pays transaction fee: 0.00000000 ZLN"))
            << Description(zero).toStdString();
    }

    // Complete, but paying more than 100 ZLN of fee: the node refuses it.
    const UniValue coins = WalletRpc("signer", "listunspent");
    std::string inputs;
    CAmount total = 0;
    // Adds coins until their sum passes 101 ZLN. With coins of 50 each the sum goes 50, 100, 150
    // and three are taken. The coin in mine is passed over.
    for (size_t i = 0; i < coins.size() && total <= 100 * COIN + COIN; ++i) {
        if (coins[i]["txid"].get_str() == mine["txid"].get_str()) continue;
        // Puts a comma before each input but the first, to make a valid JSON list.
        inputs += (inputs.empty() ? "" : ",") + input(coins[i]);
        total += AmountFromValue(coins[i]["amount"]);
    }
    // With an output of 0.5, more than 101 ZLN of inputs leaves a fee above 100.5, which is surely
    // over the limit.
    ASSERT_GT(total, 101 * COIN);
    const std::string greedy = m_node->Rpc("createpsbt", {"[" + inputs + "]", "[{\"" + to + "\":0.5}]"}).get_str();
    // The wallet signs over RPC, so the dialog opens a PSBT that is already complete and offers
    // the broadcast at once.
    const UniValue processed = WalletRpc("signer", "walletprocesspsbt", {"\"" + greedy + "\""});
    ASSERT_TRUE(processed["complete"].get_bool());
    {
        ::PSBTOperationsDialog expensive(nullptr, model.get(), &clientModel());
        expensive.openWithPSBT(Decode(processed["psbt"].get_str()));
        EXPECT_EQ(Status(expensive), "Transaction is fully signed and ready for broadcast.");
        EXPECT_EQ(Colour(expensive), green);
        EXPECT_TRUE(Enabled(expensive, "broadcastTransactionButton"));
        EXPECT_FALSE(Enabled(expensive, "signTransactionButton"));
        QTest::mouseClick(expensive.findChild<QPushButton*>("broadcastTransactionButton"), Qt::LeftButton);
        // The fee limit is applied only on broadcasting. Until then the dialog calls the
        // transaction ready.
        EXPECT_EQ(Status(expensive),
                  "Transaction broadcast failed: Fee exceeds maximum configured by user (e.g. -maxtxfee, maxfeerate)");
        EXPECT_EQ(Colour(expensive), red);
    }

    // Complete, but its coin spent meanwhile by another payment in the mempool:
    // the node's reason is told, not the name of one of its functions.
    const UniValue coin = WalletRpc("signer", "listunspent")[0];
    // Both payments below spend this one coin. With add_inputs off the wallet may not add another,
    // so only one of the two can enter the mempool.
    const std::string spent_input = "[" + input(coin) + "]";
    const std::string first = WalletRpc("signer", "walletcreatefundedpsbt",
                                         {spent_input, "[{\"" + to + "\":1}]", "0", "{\"add_inputs\":false}"})["psbt"].get_str();
    const std::string second = WalletRpc("signer", "walletcreatefundedpsbt",
                                          {spent_input, "[{\"" + to + "\":2}]", "0", "{\"add_inputs\":false}"})["psbt"].get_str();
    const UniValue signed_first = WalletRpc("signer", "walletprocesspsbt", {"\"" + first + "\""});
    const UniValue signed_second = WalletRpc("signer", "walletprocesspsbt", {"\"" + second + "\""});
    // Both must be complete, so that the conflict is the only thing left that can stop the first.
    ASSERT_TRUE(signed_first["complete"].get_bool() && signed_second["complete"].get_bool());
    // sendrawtransaction takes a raw transaction, so the signed PSBT is first turned into its hex
    // form.
    const UniValue final_second = m_node->Rpc("finalizepsbt", {"\"" + signed_second["psbt"].get_str() + "\""});
    m_node->Rpc("sendrawtransaction", {"\"" + final_second["hex"].get_str() + "\""});
    {
        ::PSBTOperationsDialog conflicting(nullptr, model.get(), &clientModel());
        conflicting.openWithPSBT(Decode(signed_first["psbt"].get_str()));
        // The dialog does not notice the conflict on opening; it comes to light when the node is
        // asked to take the transaction.
        ASSERT_TRUE(Enabled(conflicting, "broadcastTransactionButton"));
        QTest::mouseClick(conflicting.findChild<QPushButton*>("broadcastTransactionButton"), Qt::LeftButton);
        EXPECT_EQ(Status(conflicting), "The node refused the transaction, so it was not broadcast: txn-mempool-conflict");
        EXPECT_EQ(Colour(conflicting), red);
        // After a refusal the button stays on, unlike after a successful broadcast, so the user
        // can try again.
        EXPECT_TRUE(Enabled(conflicting, "broadcastTransactionButton"));
    }
}

TEST_F(PSBTOperationsDialog, TheTotalIsWhatThePaymentPaysAndOnlyTheWalletsChangeIsApart)
{
    ZELNO_START_NODE();
    auto model = MakeWalletModel(CreateWallet("payer"));
    // The second wallet only supplies an address, so it needs no model.
    ASSERT_TRUE(model && CreateWallet("other"));
    Fund("payer", 102);
    const std::string theirs = WalletRpc("other", "getnewaddress").get_str();
    const std::string own = WalletRpc("payer", "getnewaddress").get_str();
    const UniValue coin = WalletRpc("payer", "listunspent")[0];
    // The whole coin is the one input of the last row, whose output asks for all of its amount.
    const std::string whole = "[{\"txid\":\"" + coin["txid"].get_str() + "\",\"vout\":" + coin["vout"].write() + "}]";
    const std::string all = coin["amount"].getValStr();

    // The three strings are JSON arguments for walletcreatefundedpsbt. has_change says what its
    // result must look like.
    struct Row {
        const char* name;
        std::string inputs, outputs, options;
        bool has_change;
    };
    const std::vector<Row> rows{
        {"to another wallet, with change", "[]", "[{\"" + theirs + "\":1}]", "{}", true},
        {"to an own receiving address, with change", "[]", "[{\"" + own + "\":1}]", "{}", true},
        {"to an own address, a whole coin, no change", whole, "[{\"" + own + "\":" + all + "}]",
         "{\"add_inputs\":false,\"subtractFeeFromOutputs\":[0]}", false},
    };
    // In the last row the fee comes out of output 0, so nothing is left for change. With a coin of
    // 50 and a fee of 0.0001, paid is 49.9999 and the total is 50 again.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The "0" is the locktime, which has to be given to reach the options after it.
        const UniValue created = WalletRpc("payer", "walletcreatefundedpsbt", {row.inputs, row.outputs, "0", row.options});
        const std::string psbt = created["psbt"].get_str();
        // The node's answers: the outputs and fee, and which addresses the wallet calls change.
        const CAmount fee = AmountFromValue(created["fee"]);
        CAmount paid = 0;
        CAmount change = 0;
        std::vector<std::string> to_own;
        const UniValue decoded = m_node->Rpc("decodepsbt", {"\"" + psbt + "\""});
        std::vector<std::string> change_addresses;
        for (const UniValue& out : decoded["tx"]["vout"].getValues()) {
            // The wallet itself says which address is change. Comparing with the payee would not
            // do, since in the second row payment and change both go to the payer's own wallet.
            const std::string address = out["scriptPubKey"]["address"].get_str();
            const UniValue info = WalletRpc("payer", "getaddressinfo", {"\"" + address + "\""});
            (info["ischange"].get_bool() ? change : paid) += AmountFromValue(out["value"]);
            // An own address that is not change received a payment, and its "Sends" line has to be
            // marked.
            if (info["ismine"].get_bool() && !info["ischange"].get_bool()) to_own.push_back(address);
            if (info["ischange"].get_bool()) change_addresses.push_back(address);
        }
        // Makes sure that the wallet built the kind of transaction the row describes before the
        // dialog's text is judged by it.
        ASSERT_EQ(change > 0, row.has_change) << decoded.write();

        ::PSBTOperationsDialog dialog(nullptr, model.get(), &clientModel());
        dialog.openWithPSBT(Decode(psbt));
        const QString description = Description(dialog);
        SCOPED_TRACE(description.toStdString());
        // The line break closes the amount, so a longer number that starts alike does not match.
        EXPECT_TRUE(description.contains("Total Amount: " + ZelnoUnits::formatWithUnit(ZelnoUnits::ZLN, paid + fee) + "\n"));
        EXPECT_EQ(description.contains("Change to this wallet: " + ZelnoUnits::formatWithUnit(ZelnoUnits::ZLN, change)),
                  row.has_change);
        // Looks for the label without an amount: in the row without change, the check before would
        // miss a line showing some other sum.
        EXPECT_EQ(description.contains("Change to this wallet"), row.has_change);
        // A "Sends" line per payment output; the change is told once, on its own line.
        EXPECT_EQ(description.count("* Sends "), static_cast<int>(decoded["tx"]["vout"].size() - change_addresses.size()));
        // A change address must not appear anywhere in the text, which also rules out a "Sends"
        // line for it.
        for (const std::string& address : change_addresses) {
            EXPECT_FALSE(description.contains(QString::fromStdString(address))) << address;
        }
        // A payment to the wallet's own address says so; no other output does.
        EXPECT_EQ(description.count("(to this wallet)"), static_cast<int>(to_own.size()));
        for (const std::string& address : to_own) {
            EXPECT_TRUE(description.contains(QString::fromStdString(address) + " (to this wallet)")) << address;
        }
        // Only the second row has both change and a payment to the wallet itself, so one picture
        // shows both lines.
        if (row.has_change && !to_own.empty()) {
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            // Delivers layout requests still waiting in the event queue, so the picture shows the
            // final layout.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            SaveScreen(dialog, "psbt-dialog-own-address");
        }
    }
}

TEST_F(PSBTOperationsDialog, SigningALockedWalletAsksForTheUnlock)
{
    ZELNO_START_NODE();
    const SecureString passphrase{"correct horse"};
    auto model = MakeWalletModel(CreateWallet("locked", passphrase));
    ASSERT_TRUE(model);
    Fund("locked");
    // The test means something only if funding has left the wallet locked.
    ASSERT_TRUE(model->wallet().isLocked());
    const std::string to = WalletRpc("locked", "getnewaddress").get_str();
    const std::string funded =
        WalletRpc("locked", "walletcreatefundedpsbt", {"[]", "[{\"" + to + "\":1}]"})["psbt"].get_str();

    int asked = 0;
    // Plays the part of the window that would ask for the passphrase. Signal and receiver live in
    // the same thread, so the lambda runs at once and the wallet is unlocked by the time the
    // signal returns to its sender.
    QObject::connect(model.get(), &WalletModel::requireUnlock, model.get(), [&] {
        ++asked;
        EXPECT_TRUE(model->setWalletLocked(false, passphrase));
    });
    ::PSBTOperationsDialog dialog(nullptr, model.get(), &clientModel());
    dialog.openWithPSBT(Decode(funded));
    // Signing is offered for a locked wallet too; the unlock is asked for only on the click.
    ASSERT_TRUE(Enabled(dialog, "signTransactionButton"));
    QTest::mouseClick(dialog.findChild<QPushButton*>("signTransactionButton"), Qt::LeftButton);
    // One click asks once, however many steps of the signing need the keys.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Status(dialog), "Signed transaction successfully. Transaction is ready to broadcast.");
    // Locked again once signed.
    EXPECT_TRUE(model->wallet().isLocked());
}

TEST_F(PSBTOperationsDialog, SaysWhyAPostQuantumInputCannotBeSignedHere)
{
    ZELNO_START_NODE();
    auto model = MakeWalletModel(CreateWallet("pq"));
    ASSERT_TRUE(model);
    Fund("pq", 101);
    // The first argument is an empty label, passed only to reach the address type in the second.
    const std::string mldsa = WalletRpc("pq", "getnewaddress", {"\"\"", "\"mldsa\""}).get_str();
    const std::string bech32 = WalletRpc("pq", "getnewaddress").get_str();
    // sendmany pays both addresses in one transaction, so the two coins share a txid and differ
    // only in their output number.
    const std::string txid =
        WalletRpc("pq", "sendmany", {"\"\"", "{\"" + mldsa + "\":3,\"" + bech32 + "\":2}"}).get_str();
    m_node->Generate(1);
    // A PSBT of the wallet's own coins made by hand (the wallet funds none with a
    // post-quantum coin): the ML-DSA coin first, then the bech32 one.
    const UniValue tx = WalletRpc("pq", "gettransaction", {"\"" + txid + "\"", "false", "true"})["decoded"];
    std::string inputs;
    int pq_vout = -1;
    // The wallet decides the order of the outputs, and there may be change among them, so the
    // coins are found by address and not by position.
    for (const UniValue& out : tx["vout"].getValues()) {
        const UniValue& address = out["scriptPubKey"]["address"];
        if (!address.isStr() || (address.get_str() != mldsa && address.get_str() != bech32)) continue;
        const std::string in = "{\"txid\":\"" + txid + "\",\"vout\":" + out["n"].write() + "}";
        if (address.get_str() == mldsa) {
            pq_vout = out["n"].get_int();
            // The ML-DSA coin goes to the front whichever output comes first. If the bech32 one
            // was met earlier, the list grows from "b" to "m,b"; otherwise it is "m" and the other
            // branch appends "b".
            inputs = in + (inputs.empty() ? "" : "," + inputs);
        } else {
            inputs += (inputs.empty() ? "" : ",") + in;
        }
    }
    // Without this output the PSBT would hold no post-quantum input and the test would prove
    // nothing.
    ASSERT_GE(pq_vout, 0);
    const std::string to = WalletRpc("pq", "getnewaddress").get_str();
    // The inputs are worth 3 + 2 = 5 ZLN, so 4.99 leaves a fee of 0.01.
    std::string psbt = m_node->Rpc("createpsbt", {"[" + inputs + "]", "[{\"" + to + "\":4.99}]"}).get_str();
    // The false keeps the wallet from signing: it only fills in what it knows about the inputs, so
    // the signing is left to the dialog.
    psbt = WalletRpc("pq", "walletprocesspsbt", {"\"" + psbt + "\"", "false"})["psbt"].get_str();
    // "Input 0" holds because the loop above put the ML-DSA coin first.
    const std::string why = "Input 0 spends a post-quantum coin, which cannot be signed here: a PSBT has no fields for "
                            "post-quantum keys and signatures.";
    ::PSBTOperationsDialog dialog(nullptr, model.get(), &clientModel());
    dialog.openWithPSBT(Decode(psbt));
    // On opening, the reason is only part of the status, so it is searched for and not compared
    // whole.
    EXPECT_NE(Status(dialog).find(why), std::string::npos) << Status(dialog);
    // Signing signs the bech32 input and says why the other stays unsigned.
    QTest::mouseClick(dialog.findChild<QPushButton*>("signTransactionButton"), Qt::LeftButton);
    EXPECT_EQ(Status(dialog), "Signed 1 inputs, but more signatures are still required. " + why);
    // The same partial success was green for the input of another wallet. Here it is orange, as no
    // other signer could complete this PSBT.
    EXPECT_EQ(Colour(dialog), "QLabel { background-color : orange }");
    QTest::mouseClick(dialog.findChild<QPushButton*>("signTransactionButton"), Qt::LeftButton);
    // The reason stays in the status on a further click, so the user does not lose sight of it.
    EXPECT_EQ(Status(dialog), "Could not sign any more inputs. " + why);
    // With input 0 unsigned the transaction is never complete, so the broadcast stays off through
    // both clicks.
    EXPECT_FALSE(Enabled(dialog, "broadcastTransactionButton"));
    SaveScreen(dialog, "psbt_post_quantum_input");
}

} // namespace qt_tests
