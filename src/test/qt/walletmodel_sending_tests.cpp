#include <qt/walletmodel.h>

#include <core_io.h>
#include <interfaces/wallet.h>
#include <key_io.h>
#include <primitives/transaction.h>
#include <qt/askpassphrasedialog.h>
#include <qt/sendconfirmationdialog.h>
#include <qt/walletmodeltransaction.h>
#include <streams.h>
#include <test/qt/confirmation_countdown.h>
#include <test/qt/fake_wallet.h>
#include <test/qt/modal_answers.h>
#include <test/qt/send_fixture.h>
#include <util/strencodings.h>
#include <util/translation.h>
#include <version.h>
#include <wallet/coincontrol.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <sqlite3.h>

#include <string>
#include <vector>

namespace qt_tests {
namespace {

class WalletModelSending : public SendTest
{
protected:
    static SendCoinsRecipient Pay(const std::string& address, CAmount amount, const QString& label = {},
                                  bool subtract = false)
    {
        SendCoinsRecipient r;
        r.address = QString::fromStdString(address);
        r.amount = amount;
        r.label = label;
        r.subtractFeeFromAmount = subtract;
        return r;
    }
    /** What a fee-bump question showed, and how it was answered. */
    struct Question {
        int asked{0};
        QString title, text;
        bool yes_waited{false}; // Yes was disabled first and enabled by the countdown
    };
    /** Answers every fee-bump question with Yes after its countdown (or with
     *  Cancel); other boxes are recorded and closed with OK. */
    static ModalAnswers::Answer AnswerQuestion(Question& seen, bool yes)
    {
        return [&seen, yes](QWidget* modal) {
            auto* box = qobject_cast<SendConfirmationDialog*>(modal);
            if (!box) return false;
            ++seen.asked;
            seen.title = box->windowTitle();
            seen.text = box->text();
            QAbstractButton* yes_button = box->button(QMessageBox::Yes);
            if (!yes) {
                box->button(QMessageBox::Cancel)->click();
                return true;
            }
            seen.yes_waited = !yes_button->isEnabled() && CountedDown(*box);
            yes_button->click();
            return true;
        };
    }
    /** A payment from the wallet that signals replaceability (the send page's never do). */
    std::string PayReplaceable(const std::string& wallet, const std::string& address, const std::string& amount)
    {
        const std::string txid =
            WalletRpc(wallet, "sendtoaddress", {"\"" + address + "\"", amount, "\"\"", "\"\"", "false", "true"})
                .get_str();
        Sync();
        return txid;
    }
};

/** An answer from the wallet for the one check the real wallet never reaches: it
 *  refuses a fee above its maximum itself, so the model's own guard is fed here. */
class HighFeeWallet : public FakeWallet
{
public:
    CAmount getAvailableBalance(const wallet::CCoinControl&) override { return 100 * COIN; }
    CTransactionRef createTransaction(const std::vector<wallet::CRecipient>& recipients, const wallet::CCoinControl&,
                                      bool, int& change_pos, CAmount& fee, bilingual_str&) override
    {
        CMutableTransaction mtx;
        for (const auto& r : recipients) mtx.vout.emplace_back(r.nAmount, r.scriptPubKey);
        change_pos = -1;
        fee = max_fee + offset;
        return MakeTransactionRef(mtx);
    }
    CAmount getDefaultMaxTxFee() override { return max_fee; }
    CAmount max_fee{COIN / 10};
    CAmount offset{1};
};

TEST_F(WalletModelSending, PreparesInTheCheckOrderAndSendsWithTheAddressBookKept)
{
    ZELNO_START_NODE();
    auto payer_wallet = CreateWallet("payer");
    ASSERT_TRUE(CreateWallet("payee"));
    Fund("payer");
    Sync();
    auto model = MakeModel(std::move(payer_wallet));
    const CAmount balance = model->wallet().getAvailableBalance({});
    ASSERT_GT(balance, 0);
    const std::string a = NewAddress("payee", "mldsa");
    const std::string b = NewAddress("payee", "slhdsa");
    const std::string c = NewAddress("payee");
    const std::string invalid = "zlnrt1qinvalid";

    QSignalSpy messages(model.get(), &WalletModel::message);
    struct Case {
        const char* what;
        QList<SendCoinsRecipient> recipients;
        WalletModel::StatusCode status;
        bool message; // the wallet's own reason comes first
    };
    const std::vector<Case> cases{
        {"nothing to pay", {}, WalletModel::OK, false},
        {"address before amount", {Pay(invalid, 0)}, WalletModel::InvalidAddress, false},
        {"a first amount of 0 before a later invalid address", {Pay(a, 0), Pay(invalid, COIN)},
         WalletModel::InvalidAmount, false},
        {"negative", {Pay(a, -COIN)}, WalletModel::InvalidAmount, false},
        {"the same text twice", {Pay(a, COIN), Pay(b, COIN), Pay(a, COIN)}, WalletModel::DuplicateAddress, false},
        {"above the balance", {Pay(a, balance + 1)}, WalletModel::AmountExceedsBalance, false},
        // The wallet answers no fee when it cannot fund one, so its own reason is shown.
        {"the whole balance passes the balance check, not the fee", {Pay(a, balance)},
         WalletModel::TransactionCreationFailed, true},
        {"dust: the wallet refuses", {Pay(c, 1)}, WalletModel::TransactionCreationFailed, true},
        {"the whole balance less its fee", {Pay(a, balance, "", true)}, WalletModel::OK, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        messages.clear();
        WalletModelTransaction tx(test.recipients);
        const WalletModel::SendCoinsReturn result = model->prepareTransaction(tx, wallet::CCoinControl{});
        EXPECT_EQ(result.status, test.status);
        EXPECT_TRUE(result.reasonCommitFailed.isEmpty());
        ASSERT_EQ(messages.size(), test.message ? 1 : 0);
        if (test.message) {
            EXPECT_EQ(messages[0][0].toString(), "Send Coins");
            EXPECT_FALSE(messages[0][1].toString().isEmpty());
            EXPECT_EQ(messages[0][2].toUInt(), 0x10000402U);
        }
        if (test.status == WalletModel::OK && !test.recipients.isEmpty()) {
            // The fee came out of the amount: the recipient's amount is what its output pays.
            ASSERT_TRUE(tx.getWtx());
            EXPECT_EQ(tx.getRecipients()[0].amount + tx.getTransactionFee(), balance);
            EXPECT_GT(tx.getTransactionFee(), 0);
        }
    }

    // The model's own guard: a fee equal to the maximum passes, one above it is absurd.
    for (const CAmount offset : {0, 1}) {
        auto fake = std::make_unique<HighFeeWallet>();
        fake->offset = offset;
        WalletModel guarded(std::move(fake), sendClientModel(), platformStyle());
        WalletModelTransaction tx({Pay(a, COIN)});
        EXPECT_EQ(guarded.prepareTransaction(tx, {}).status, offset ? WalletModel::AbsurdFee : WalletModel::OK);
        EXPECT_TRUE(tx.getWtx()); // kept either way
    }

    // Sending: b already has another label in the payer's book, c the same one.
    WalletRpc("payer", "setlabel", {"\"" + b + "\"", "\"old\""});
    WalletRpc("payer", "setlabel", {"\"" + c + "\"", "\"same\""});
    QList<SendCoinsRecipient> recipients{Pay(a, COIN, "alice"), Pay(b, 2 * COIN, "bob"), Pay(c, 3 * COIN, "same")};
    recipients[0].message = "thanks";
    WalletModelTransaction tx(recipients);
    ASSERT_EQ(model->prepareTransaction(tx, {}).status, WalletModel::OK);
    QSignalSpy sent(model.get(), &WalletModel::coinsSent);
    EXPECT_EQ(model->sendCoins(tx).status, WalletModel::OK);
    ASSERT_EQ(sent.size(), 3);
    const uint256 txid = tx.getWtx()->GetHash();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i][1].value<SendCoinsRecipient>().address, recipients[i].address);
        const QByteArray bytes = sent[i][2].toByteArray();
        CDataStream ss(MakeUCharSpan(bytes), SER_NETWORK, PROTOCOL_VERSION);
        CMutableTransaction decoded;
        ss >> decoded;
        EXPECT_EQ(decoded.GetHash(), txid);
        EXPECT_FALSE(decoded.vin[0].scriptWitness.IsNull()); // the network form carries the witness
    }
    EXPECT_TRUE(InMempool(txid.GetHex()));
    interfaces::WalletTxStatus status;
    interfaces::WalletOrderForm order_form;
    bool in_mempool = false;
    int blocks = 0;
    model->wallet().getWalletTxDetails(txid, status, order_form, in_mempool, blocks);
    EXPECT_EQ(order_form, (interfaces::WalletOrderForm{{"Message", "thanks"}}));
    const UniValue gettx = WalletRpc("payer", "gettransaction", {"\"" + txid.GetHex() + "\""});
    EXPECT_EQ(gettx["txid"].get_str(), txid.GetHex());
    const auto label_of = [&](const std::string& address) {
        const UniValue info = WalletRpc("payer", "getaddressinfo", {"\"" + address + "\""});
        return info["labels"].size() ? info["labels"][0].get_str() : std::string();
    };
    EXPECT_EQ(label_of(a), "alice");
    EXPECT_EQ(label_of(b), "bob");
    EXPECT_EQ(label_of(c), "same");
    std::string purpose;
    ASSERT_TRUE(model->wallet().getAddress(DecodeDestination(a), nullptr, nullptr, &purpose));
    EXPECT_EQ(purpose, "send");

    // A node that refuses the broadcast: the payment is reported as failed with the
    // node's reason, and nothing is announced; the wallet keeps nothing of it.
    WalletModelTransaction late({Pay(a, COIN / 2)});
    wallet::CCoinControl final_cc;
    final_cc.m_replaceable = false;
    ASSERT_EQ(model->prepareTransaction(late, final_cc).status, WalletModel::OK);
    // Spend the same coins first, without replaceability.
    for (const CTxIn& in : late.getWtx()->vin) model->wallet().lockCoin(in.prevout);
    std::vector<COutPoint> locked;
    model->wallet().listLockedCoins(locked);
    UniValue inputs(UniValue::VARR);
    for (const COutPoint& out : locked) {
        UniValue in(UniValue::VOBJ);
        in.pushKV("txid", out.hash.GetHex());
        in.pushKV("vout", (int)out.n);
        inputs.push_back(in);
        model->wallet().unlockCoin(out);
    }
    UniValue options(UniValue::VOBJ);
    options.pushKV("inputs", inputs);
    options.pushKV("replaceable", false);
    WalletRpc("payer", "send", {"{\"" + c + "\": 0.1}", "null", "\"unset\"", "null", options.write()});
    sent.clear();
    const interfaces::WalletBalances balances = model->wallet().getBalances();
    const WalletModel::SendCoinsReturn refused = model->sendCoins(late);
    EXPECT_EQ(refused.status, WalletModel::TransactionCommitFailed);
    EXPECT_TRUE(refused.reasonCommitFailed.contains("txn-mempool-conflict")) << refused.reasonCommitFailed.toStdString();
    EXPECT_EQ(sent.size(), 0);
    EXPECT_FALSE(InMempool(late.getWtx()->GetHash().GetHex()));
    EXPECT_FALSE(model->wallet().getTx(late.getWtx()->GetHash()));
    EXPECT_FALSE(model->wallet().getBalances().balanceChanged(balances));

    // A wallet that cannot store the payment: reported as not sent, nothing
    // announced, nothing handed to the node. Last: the wallet then takes no writes.
    WalletModelTransaction unstored({Pay(a, COIN / 4)});
    ASSERT_EQ(model->prepareTransaction(unstored, {}).status, WalletModel::OK);
    sqlite3* db = dynamic_cast<wallet::SQLiteDatabase&>(model->wallet().wallet()->GetDatabase()).m_db;
    sqlite3_commit_hook(db, [](void*) { return 1; }, nullptr);
    const WalletModel::SendCoinsReturn not_stored = model->sendCoins(unstored);
    sqlite3_commit_hook(db, nullptr, nullptr);
    EXPECT_EQ(not_stored.status, WalletModel::TransactionNotStored);
    EXPECT_EQ(sent.size(), 0);
    EXPECT_FALSE(InMempool(unstored.getWtx()->GetHash().GetHex()));
}

TEST_F(WalletModelSending, ReassignsAmountsAroundTheChange)
{
    WalletModelTransaction tx({SendCoinsRecipient{}, SendCoinsRecipient{}});
    CMutableTransaction mtx;
    mtx.vout = {CTxOut(7, CScript()), CTxOut(100, CScript()), CTxOut(200, CScript())};
    tx.setWtx(MakeTransactionRef(mtx));
    tx.reassignAmounts(0); // the change first
    EXPECT_EQ(tx.getRecipients()[0].amount, 100);
    EXPECT_EQ(tx.getRecipients()[1].amount, 200);
    tx.reassignAmounts(1);
    EXPECT_EQ(tx.getRecipients()[0].amount, 7);
    EXPECT_EQ(tx.getRecipients()[1].amount, 200);
}

TEST_F(WalletModelSending, BumpsTheFeeOrDraftsTheBumpAfterTheQuestion)
{
    ZELNO_START_NODE();
    try {
        auto payer_wallet = CreateWallet("payer");
        auto watch_wallet = WatchOnly("watch", "payer");
        ASSERT_TRUE(CreateWallet("payee"));
        Fund("payer");
        Sync();
        const std::string payee = NewAddress("payee");
        auto model = MakeModel(std::move(payer_wallet));
        auto watch_model = MakeModel(std::move(watch_wallet));

        // With keys, declined: nothing is replaced.
        const std::string first = PayReplaceable("payer", payee, "1");
        {
            Question seen;
            ModalAnswers boxes(AnswerQuestion(seen, false));
            uint256 untouched;
            EXPECT_FALSE(model->bumpFee(uint256S(first), untouched));
            EXPECT_EQ(seen.asked, 1);
            EXPECT_EQ(boxes.titles(), QStringList{"Confirm fee bump"}); // and no other box
            EXPECT_TRUE(untouched.IsNull());
            EXPECT_TRUE(InMempool(first));
        }

        // Confirmed, but the node counts the original as paying more than the
        // replacement does and refuses it: the box gives the node's reason, and the
        // original stays in the pool, unmarked and bumpable, with no replacement
        // record beside it.
        {
            const size_t records = WalletRpc("payer", "listtransactions", {"\"*\"", "1000"}).size();
            m_node->Rpc("prioritisetransaction", {"\"" + first + "\"", "0", "50000000"});
            Question seen;
            ModalAnswers boxes(AnswerQuestion(seen, true));
            uint256 refused;
            EXPECT_FALSE(model->bumpFee(uint256S(first), refused));
            EXPECT_EQ(seen.asked, 1);
            ASSERT_EQ(boxes.boxes().size(), 2U) << boxes.texts().join("|").toStdString();
            EXPECT_EQ(boxes.boxes()[1].title, "Fee bump error");
            EXPECT_EQ(boxes.boxes()[1].icon, QMessageBox::Critical);
            EXPECT_TRUE(boxes.boxes()[1].text.startsWith(
                "Could not commit transaction<br />(The mempool refused the replacement transaction: insufficient "
                "fee, rejecting replacement "))
                << boxes.boxes()[1].text.toStdString();
            EXPECT_TRUE(refused.IsNull());
            EXPECT_TRUE(InMempool(first));
            EXPECT_TRUE(model->wallet().transactionCanBeBumped(uint256S(first)));
            const UniValue original = WalletRpc("payer", "gettransaction", {"\"" + first + "\""});
            EXPECT_FALSE(original.exists("replaced_by_txid"));
            EXPECT_EQ(WalletRpc("payer", "listtransactions", {"\"*\"", "1000"}).size(), records);
            m_node->Rpc("prioritisetransaction", {"\"" + first + "\"", "0", "-50000000"});
        }

        // With keys, confirmed after the countdown: the replacement takes the original's place.
        {
            Question seen;
            ModalAnswers boxes(AnswerQuestion(seen, true));
            uint256 bumped;
            ASSERT_TRUE(model->bumpFee(uint256S(first), bumped));
            EXPECT_EQ(seen.asked, 1);
            EXPECT_EQ(seen.title, "Confirm fee bump");
            EXPECT_TRUE(seen.text.startsWith("Do you want to increase the fee?<br />")) << seen.text.toStdString();
            EXPECT_TRUE(seen.yes_waited);
            EXPECT_EQ(boxes.titles(), QStringList{"Confirm fee bump"}) << boxes.texts().join("|").toStdString();
            ASSERT_FALSE(bumped.IsNull());
            Sync();
            EXPECT_TRUE(InMempool(bumped.GetHex()));
            EXPECT_FALSE(InMempool(first));
            const UniValue replacement = WalletRpc("payer", "gettransaction", {"\"" + bumped.GetHex() + "\""});
            EXPECT_EQ(replacement["replaces_txid"].get_str(), first);
        }

        // Without private keys: the replacement is drafted on the clipboard, nothing
        // is replaced. The payer's change is confirmed first, so that the watched
        // payment spends confirmed coins only.
        m_node->Rpc("generatetoaddress", {"1", "\"" + NewAddress("payer") + "\""});
        Sync();
        const std::string second = PayReplaceable("payer", payee, "2");
        {
            QApplication::clipboard()->clear();
            QSignalSpy messages(watch_model.get(), &WalletModel::message);
            Question seen;
            ModalAnswers boxes(AnswerQuestion(seen, true));
            uint256 drafted;
            ASSERT_TRUE(watch_model->bumpFee(uint256S(second), drafted)) << boxes.texts().join("|").toStdString();
            EXPECT_TRUE(seen.text.startsWith("Do you want to draft a transaction with fee increase?"));
            EXPECT_EQ(boxes.titles(), QStringList{"Confirm fee bump"});
            EXPECT_TRUE(drafted.IsNull());
            ASSERT_EQ(messages.size(), 1);
            EXPECT_EQ(messages[0][0].toString(), "PSBT copied");
            EXPECT_EQ(messages[0][1].toString(), "Copied to clipboard");
            EXPECT_EQ(messages[0][2].toUInt(), 0U);
            const QString base64 = QApplication::clipboard()->text();
            QProcess python;
            python.start("/usr/bin/python3",
                         {"-c", "import base64,sys; print(base64.b64decode(sys.argv[1], validate=True)[:5].hex())",
                          base64});
            ASSERT_TRUE(python.waitForFinished(PATIENCE_MS));
            EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
            EXPECT_EQ(python.readAllStandardOutput().trimmed(), "70736274ff"); // "psbt" 0xff
            // A draft of the same payment at a higher fee, not signed.
            const UniValue decoded = m_node->Rpc("decodepsbt", {"\"" + base64.toStdString() + "\""});
            const UniValue original = m_node->Rpc("getrawtransaction", {"\"" + second + "\"", "true"});
            EXPECT_EQ(decoded["tx"]["vin"][0]["txid"].get_str(), original["vin"][0]["txid"].get_str());
            const double old_fee = -WalletRpc("payer", "gettransaction", {"\"" + second + "\""})["fee"].get_real();
            EXPECT_GT(decoded["fee"].get_real(), old_fee);
            EXPECT_FALSE(m_node->Rpc("finalizepsbt", {"\"" + base64.toStdString() + "\""})["complete"].get_bool());
            EXPECT_TRUE(InMempool(second));
        }

        // Paid to the payer's own address, which the watching wallet has no book
        // entry for: every output looks like its change, so the wallet refuses to
        // build the bump; the box says why and nothing is drafted.
        const std::string to_self = PayReplaceable("payer", NewAddress("payer"), "1");
        {
            QApplication::clipboard()->clear();
            Question seen;
            ModalAnswers boxes(AnswerQuestion(seen, true));
            uint256 drafted;
            EXPECT_FALSE(watch_model->bumpFee(uint256S(to_self), drafted));
            EXPECT_EQ(seen.asked, 0);
            ASSERT_EQ(boxes.boxes().size(), 1U);
            EXPECT_EQ(boxes.boxes()[0].title, "Fee bump error");
            EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Critical);
            EXPECT_EQ(boxes.boxes()[0].text, "Increasing transaction fee failed<br />(Unable to create transaction. "
                                             "Transaction must have at least one recipient)");
            EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
            EXPECT_TRUE(InMempool(to_self));
        }

        // A locked wallet whose user cancels the passphrase dialog: false, still locked.
        auto locked_wallet = CreateWallet("locked", "secret passphrase");
        const std::string locked_address = NewAddress("locked");
        WalletRpc("payer", "sendtoaddress", {"\"" + locked_address + "\"", "5"});
        m_node->Rpc("generatetoaddress", {"1", "\"" + payee + "\""});
        Sync();
        ASSERT_TRUE(locked_wallet->unlock("secret passphrase"));
        const std::string locked_tx = PayReplaceable("locked", payee, "1");
        ASSERT_TRUE(locked_wallet->lock());
        auto locked_model = MakeModel(std::move(locked_wallet));
        ASSERT_EQ(locked_model->getEncryptionStatus(), WalletModel::Locked);
        int asked = 0;
        // The wallet view's answer to the request: the passphrase dialog.
        QObject::connect(locked_model.get(), &WalletModel::requireUnlock, [&] {
            ++asked;
            AskPassphraseDialog dialog(AskPassphraseDialog::Unlock, nullptr);
            dialog.setModel(locked_model.get());
            dialog.exec();
        });
        Question seen;
        int cancelled = 0;
        const ModalAnswers::Answer yes = AnswerQuestion(seen, true);
        ModalAnswers boxes([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<AskPassphraseDialog*>(modal)) {
                QTest::keyClicks(dialog->findChild<QLineEdit*>("passEdit1"), "secret"); // typed, then cancelled
                QTest::keyClick(dialog, Qt::Key_Escape);
                ++cancelled;
                return true;
            }
            return yes(modal);
        });
        uint256 none;
        EXPECT_FALSE(locked_model->bumpFee(uint256S(locked_tx), none));
        EXPECT_EQ(seen.asked, 1);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(cancelled, 1);
        EXPECT_EQ(boxes.titles(), QStringList{"Confirm fee bump"}) << boxes.texts().join("|").toStdString();
        EXPECT_EQ(locked_model->getEncryptionStatus(), WalletModel::Locked);
        EXPECT_TRUE(none.IsNull());
        EXPECT_TRUE(InMempool(locked_tx));
    } catch (const UniValue& e) {
        FAIL() << e.write();
    }
}

// An unsent payment the file keeps, told in the window's terms from the wallet's
// account of it: the node's reason (or the file's failure), what became of it,
// and the history's Abandon only while it holds its coins; never the node's
// options or commands.
TEST(WalletModelRefusedKept, TellsTheReasonAndWhatTheWindowOffers)
{
    const std::string kept_abandoned = "The node refused the transaction (min relay fee not met, 100 < 141), and it "
                                       "could not be removed from the wallet file: it stays there marked abandoned, so "
                                       "it will not be sent, and its coins can be spent again";
    const std::string kept_holding = "The node refused the transaction (txn-mempool-conflict), and it could not be "
                                     "removed from the wallet file: it stays there unsent and holds its coins. A start "
                                     "or load of the wallet with broadcasting on offers it to the node again: start "
                                     "with -walletbroadcast=0 and call abandontransaction " + std::string(64, 'a') +
                                     " to release its coins";
    const std::string not_stored = "The wallet file reported a failure while storing the transaction, so it was "
                                   "not sent, but the file holds it: ";
    const std::string not_stored_abandoned = not_stored + "it stays there marked abandoned, so it will not be sent, "
                                                          "and its coins can be spent again";
    const std::string not_stored_holding = not_stored + kept_holding.substr(kept_holding.find("it stays there"));
    struct Case {
        std::string error;
        bool abandoned;
        std::string reason; // empty: not the node's refusal
        bool offers_abandon;
    };
    const Case cases[] = {
        {kept_abandoned, true, "(min relay fee not met, 100 < 141)", false},
        {kept_holding, false, "(txn-mempool-conflict)", true},
        // Worded otherwise: the whole text stands for the reason.
        {"bad-txns-spends-conflicting-tx", false, "(bad-txns-spends-conflicting-tx)", true},
        // Not refused: the commit reported a failure, yet the file holds it.
        {not_stored_abandoned, true, "", false},
        {not_stored_holding, false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const QString text = WalletModel::RefusedKeptText(c.error, c.abandoned);
        const QString opening = c.reason.empty() ? QString("The wallet file reported a failure while storing the payment, "
                                                           "so it was not sent, but the file holds it: ")
                                                 : "The node refused the payment " + QString::fromStdString(c.reason) +
                                                       ", so it was not sent.";
        EXPECT_TRUE(text.startsWith(opening)) << text.toStdString();
        EXPECT_EQ(text.contains("choose Abandon transaction"), c.offers_abandon) << text.toStdString();
        EXPECT_EQ(text.contains("marked abandoned"), c.abandoned) << text.toStdString();
        for (const char* operator_term : {"-walletbroadcast", "abandontransaction", "aaaaaaaa"}) {
            EXPECT_FALSE(text.contains(operator_term)) << text.toStdString();
        }
    }
}

} // namespace
} // namespace qt_tests
