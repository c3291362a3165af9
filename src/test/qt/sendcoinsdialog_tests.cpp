/*
 * Drives the send page mainly through clicks and key presses, and checks what it asks, sends,
 * stores and tells. The payment tests start a node, create and fund wallets, hand the page its
 * model, fill a row and click Send. The confirmation is modal, so the handler that answers it is
 * put in place before that click, and the checks run once the click has returned. Results are read
 * from the page's coinsSent and message signals, from its rows and widgets, and from RPC replies.
 * QSettings is shared between the pages and the tests, so the tests of stored fee choices clear or
 * fill it before a page opens.
 */
#include <qt/sendcoinsdialog.h>

#include <interfaces/wallet.h>
#include <qt/optionsmodel.h>
#include <qt/psbtoperationsdialog.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/sendcoinsentry.h>
#include <qt/sendconfirmationdialog.h>
#include <qt/zelnoamountfield.h>
#include <qt/zelnounits.h>
#include <test/qt/confirmation_countdown.h>
#include <test/qt/send_page_fixture.h>
#include <consensus/amount.h>
#include <psbt.h>
#include <util/moneystr.h>
#include <util/strencodings.h>
#include <util/args.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <sqlite3.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace qt_tests {
namespace {

// This fixture has the same name as the page's class and hides it inside the namespace, which is
// why the page is written ::SendCoinsDialog throughout. Dropping the leading colons would name the
// fixture instead.
class SendCoinsDialog : public SendPageTest
{
protected:
    /** A send page on the funded wallet "payer", its one row filled to pay 0.5 to
     *  "payee", with what the page announces and tells. */
    struct PayerPage {
        // Not owned. It is taken from the wallet interface before that interface is moved into the
        // model, and lets a test reach the wallet's database and lock.
        wallet::CWallet* wallet{nullptr};
        // Members are destroyed in reverse order, so the page declared below goes before the model
        // it points to. Keep the model ahead of the page.
        std::unique_ptr<WalletModel> model;
        std::unique_ptr<::SendCoinsDialog> page;
        std::vector<uint256> sent;
        std::unique_ptr<QSignalSpy> messages;
    };
    /** Null (a failure reported) when the page does not show one row. */
    std::unique_ptr<PayerPage> OpenPayerPage()
    {
        auto payer = CreateWallet("payer");
        EXPECT_TRUE(CreateWallet("payee"));
        Fund("payer");
        Sync();
        auto p = std::make_unique<PayerPage>();
        // The raw pointer has to be read here, because the next line moves payer away and leaves
        // it null.
        p->wallet = payer->wallet();
        p->model = MakeModel(std::move(payer));
        p->page = std::make_unique<::SendCoinsDialog>(platformStyle());
        p->page->setClientModel(&sendClientModel());
        p->page->setModel(p->model.get());
        // The lambda holds the address of the vector inside the heap object. Returning the
        // unique_ptr does not move that object, so the address stays good for as long as the
        // PayerPage lives.
        QObject::connect(p->page.get(), &::SendCoinsDialog::coinsSent,
                         [sent = &p->sent](const uint256& id) { sent->push_back(id); });
        p->messages = std::make_unique<QSignalSpy>(p->page.get(), &::SendCoinsDialog::message);
        std::vector<::SendCoinsEntry*> rows = Rows(*p->page);
        EXPECT_EQ(rows.size(), 1U);
        // Rows are indexed without a check further on, so a page with no row or several ends here,
        // and the callers assert on the null.
        if (rows.size() != 1) return nullptr;
        Fill(rows[0], NewAddress("payee"), "0.5");
        return p;
    }
};

TEST_F(SendCoinsDialog, StoredFeeChoicesTheSectionNeverStoresAreNotUsed)
{
    // One store and what must be read from it: the pairs in stored are written to empty settings,
    // and choice lists the expected radio, custom fee, confirmation target and minimized flag in
    // that order.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, QVariant>> stored;
        StoredFeeChoice choice;
    };
    // Kept as a qint64 so that it converts to a QVariant directly: QVariant has a constructor for
    // long long but none for long, which a 64-bit amount may be on some platforms. One more than
    // this still fits the type.
    const qint64 max_money = MAX_MONEY;
    // A zero target or fee in the expected choice means that nothing usable was stored. Bad values
    // are dropped one by one, not together: with radio -1 and fee 5000 the radio falls back to 0
    // while the 5000 is kept. The limits themselves are accepted, so MAX_MONEY and 1008 are
    // returned and one more than either gives 0. Slider position 19 becomes a target of 6 blocks.
    const std::vector<Case> cases = {
        {"nothing stored", {}, {0, 0, 0, true}},
        {"the old slider at its lowest int", {{"nSmartFeeSliderPosition", -2147483648LL}}, {0, 0, 0, true}},
        {"the old slider past its end", {{"nSmartFeeSliderPosition", 24}}, {0, 0, 0, true}},
        {"the old slider as a word", {{"nSmartFeeSliderPosition", "fast"}}, {0, 0, 0, true}},
        {"the old slider in range", {{"nSmartFeeSliderPosition", 19}}, {0, 0, 6, true}},
        {"a radio that names no mode", {{"nFeeRadio", 2}}, {0, 0, 0, true}},
        {"a negative radio", {{"nFeeRadio", -1}, {"nTransactionFee", 5000}}, {0, 5000, 0, true}},
        {"the custom mode", {{"nFeeRadio", 1}, {"nTransactionFee", 5000}}, {1, 5000, 0, true}},
        {"a negative custom fee", {{"nFeeRadio", 1}, {"nTransactionFee", -1}}, {1, 0, 0, true}},
        {"a custom fee above all money", {{"nFeeRadio", 1}, {"nTransactionFee", max_money + 1}}, {1, 0, 0, true}},
        {"all money", {{"nFeeRadio", 1}, {"nTransactionFee", max_money}}, {1, MAX_MONEY, 0, true}},
        {"a fee of an older version selects custom", {{"nTransactionFee", 7}}, {1, 7, 0, true}},
        {"a target beyond the slowest", {{"nConfTarget", 1009}}, {0, 0, 0, true}},
        {"a negative target", {{"nConfTarget", -6}}, {0, 0, 0, true}},
        {"the slowest target", {{"nConfTarget", 1008}, {"fFeeSectionMinimized", false}}, {0, 0, 1008, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSettings settings;
        // Without this, a key left by the case before, such as nTransactionFee, would take part in
        // the next one.
        settings.clear();
        for (const auto& [key, value] : c.stored) settings.setValue(key, value);
        const StoredFeeChoice choice = ReadStoredFeeChoice(settings);
        EXPECT_EQ(choice.fee_radio, c.choice.fee_radio);
        EXPECT_EQ(choice.custom_fee, c.choice.custom_fee);
        EXPECT_EQ(choice.conf_target, c.choice.conf_target);
        EXPECT_EQ(choice.minimized, c.choice.minimized);
        // The old slider's key goes once read, whatever it held.
        EXPECT_FALSE(settings.contains("nSmartFeeSliderPosition"));
        // Read again: the same choice, the store brought up to date once.
        const StoredFeeChoice again = ReadStoredFeeChoice(settings);
        // By now the slider's key is gone, so in the case of position 19 the 6 can come only from
        // what the first read wrote back. A migration that removed the old key without storing its
        // result would pass the first read and fail here.
        EXPECT_EQ(again.fee_radio, choice.fee_radio);
        EXPECT_EQ(again.conf_target, choice.conf_target);
        EXPECT_EQ(again.custom_fee, choice.custom_fee);
    }
    QSettings().clear();
}

TEST_F(SendCoinsDialog, AStoreOutsideTheFeeSectionsRangesOpensTheDefaults)
{
    ZELNO_START_NODE();
    {
        QSettings settings;
        // The three fee values are all outside their ranges at once, while the minimized flag is a
        // valid one. The page has to open on usable values whatever the combination.
        settings.setValue("nSmartFeeSliderPosition", -2147483648LL);
        settings.setValue("nFeeRadio", 7);
        settings.setValue("nTransactionFee", -5);
        settings.setValue("fFeeSectionMinimized", false);
    }
    auto payer = CreateWallet("payer");
    ASSERT_TRUE(payer);
    auto model = MakeModel(std::move(payer));
    auto page = std::make_unique<::SendCoinsDialog>(platformStyle());
    page->setClientModel(&sendClientModel());
    page->setModel(model.get());
    EXPECT_TRUE(page->findChild<QRadioButton*>("radioSmartFee")->isChecked());
    // With no usable stored target the selector follows the wallet's own confirmation target,
    // converted to an index. The expected index is computed the same way, so the test does not
    // depend on the wallet's default.
    EXPECT_EQ(page->findChild<QComboBox*>("confTargetSelector")->currentIndex(),
              getIndexForConfTarget(model->wallet().getConfirmTarget()));
    // The stored -5 is not taken, and the field shows the fee the wallet requires for 1000 bytes,
    // which is its lowest rate per kvB.
    EXPECT_EQ(page->findChild<ZelnoAmountField*>("customFee")->value(), model->wallet().getRequiredFee(1000));
    EXPECT_FALSE(QSettings().contains("nSmartFeeSliderPosition"));
}

TEST_F(SendCoinsDialog, AFeeChosenOnOneOfTwoWalletsPagesIsTheNextStartsWhicheverPageClosesLast)
{
    ZELNO_START_NODE();
    auto first_wallet = CreateWallet("first");
    auto second_wallet = CreateWallet("second");
    ASSERT_TRUE(first_wallet && second_wallet);
    auto first_model = MakeModel(std::move(first_wallet));
    auto second_model = MakeModel(std::move(second_wallet));
    // Three times the minimum plus 7 is above the required rate, so the page has no reason to
    // raise it, and it differs from the minimum that an untouched page shows. Finding it later
    // therefore proves that it came from the typed choice.
    const CAmount chosen = 3 * first_model->wallet().getRequiredFee(1000) + 7;
    // The page is sized and shown because the test clicks at positions inside its widgets, which
    // need a layout. The caller owns the page, and the model must outlive it.
    const auto open = [&](WalletModel& model) {
        auto page = std::make_unique<::SendCoinsDialog>(platformStyle());
        page->setClientModel(&sendClientModel());
        page->setModel(&model);
        page->resize(900, 640);
        page->show();
        return page;
    };
    // Four rounds: the choice is made on either page, and that page closes either first or last.
    // The result must be the same in each.
    for (const bool on_first : {true, false}) {
        for (const bool chosen_closes_last : {true, false}) {
            SCOPED_TRACE(std::string("chosen on the ") + (on_first ? "first" : "second") + " page, which closes " +
                         (chosen_closes_last ? "last" : "first"));
            // Both pages must open on the defaults, not on the rate that the round before stored.
            QSettings().clear();
            auto first = open(*first_model);
            auto second = open(*second_model);
            ::SendCoinsDialog& page = on_first ? *first : *second;
            // As a user: open the section, pick the custom rate, type it, pick a target too.
            QTest::mouseClick(Button(page, "buttonChooseFee"), Qt::LeftButton);
            auto* custom = page.findChild<QRadioButton*>("radioCustomFee");
            // A radio button reacts on its indicator and text, not on its full width. The default
            // click goes to the middle of the widget, which may be empty space in a wide layout,
            // so this one aims 4 pixels from the left edge at half height.
            QTest::mouseClick(custom, Qt::LeftButton, {}, QPoint(4, custom->height() / 2));
            ASSERT_TRUE(custom->isChecked());
            auto* rate = page.findChild<ZelnoAmountField*>("customFee")->findChild<QAbstractSpinBox*>();
            rate->setFocus();
            // Select everything first, so that the typed rate replaces the value in the field
            // instead of being inserted into it.
            QTest::keyClick(rate, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(rate, ZelnoUnits::format(ZelnoUnits::ZLN, chosen));
            EXPECT_EQ(page.findChild<ZelnoAmountField*>("customFee")->value(), chosen);
            // The untouched page is closed last, as the window closes its wallets in turn.
            std::unique_ptr<::SendCoinsDialog>& touched = on_first ? first : second;
            // These are references to the owning pointers, so reset() below destroys the real
            // page. The page reference above dangles from then on and must not be used after the
            // closing.
            std::unique_ptr<::SendCoinsDialog>& untouched = on_first ? second : first;
            // With the untouched page closing last, anything it wrote from its own widgets would
            // replace the new choice with the defaults it opened with. The other order covers a
            // choice that is stored after the untouched page has gone.
            if (chosen_closes_last) {
                untouched.reset();
                touched.reset();
            } else {
                touched.reset();
                untouched.reset();
            }
            // The next start, with either wallet.
            for (WalletModel* model : {first_model.get(), second_model.get()}) {
                // This page closes at the end of the pass, before the second wallet's page opens.
                // The second pass thus also shows that opening and closing a page without a change
                // leaves the stored choice alone.
                auto next = open(*model);
                EXPECT_TRUE(next->findChild<QRadioButton*>("radioCustomFee")->isChecked());
                EXPECT_EQ(next->findChild<ZelnoAmountField*>("customFee")->value(), chosen);
                // The section was opened by the click on buttonChooseFee, and that state has to
                // come back along with the rate. isHidden() tells whether the widget was hidden
                // explicitly, whatever its parents do.
                EXPECT_FALSE(next->findChild<QWidget*>("frameFeeSelection")->isHidden());
            }
        }
    }
    QSettings().clear();
}

TEST_F(SendCoinsDialog, PaysPostQuantumRecipientsThroughTheConfirmation)
{
    ZELNO_START_NODE();
    // Stored choices of an older version: the slider and a custom fee below the minimum.
    {
        QSettings settings;
        // Position 19 stands for 6 blocks, which is index 2 of the selector. The fee of 1 is far
        // below the minimum, so the page must both choose the custom mode because of it and raise
        // it.
        settings.setValue("nSmartFeeSliderPosition", 19);
        settings.setValue("nTransactionFee", (qint64)1);
    }
    auto payer = CreateWallet("payer");
    ASSERT_TRUE(CreateWallet("payee"));
    Fund("payer");
    Sync();
    auto model = MakeModel(std::move(payer));
    const std::string mldsa = NewAddress("payee", "mldsa");
    const std::string slhdsa = NewAddress("payee", "slhdsa");

    auto page = std::make_unique<::SendCoinsDialog>(platformStyle());
    page->setClientModel(&sendClientModel());
    page->setModel(model.get());
    std::vector<uint256> sent;
    QObject::connect(page.get(), &::SendCoinsDialog::coinsSent, [&sent](const uint256& id) { sent.push_back(id); });
    QSignalSpy messages(page.get(), &::SendCoinsDialog::message);

    // The fee section: the migrated target, the stored radio, the raised custom fee,
    // and the fallback fee of a chain without estimates.
    auto* selector = page->findChild<QComboBox*>("confTargetSelector");
    // Nine entries, from 2 to 1008 blocks, match indexes 0 to 8 of getConfTargetForIndex().
    ASSERT_EQ(selector->count(), 9);
    EXPECT_EQ(selector->currentIndex(), 2);
    EXPECT_TRUE(selector->itemText(0).endsWith("(2 blocks)"));
    EXPECT_TRUE(selector->itemText(0).contains("20"));
    EXPECT_TRUE(selector->itemText(8).contains("7"));
    {
        QSettings settings;
        EXPECT_EQ(settings.value("nConfTarget").toInt(), 6);
        EXPECT_FALSE(settings.contains("nSmartFeeSliderPosition"));
        EXPECT_EQ(settings.value("nFeeRadio").toInt(), 1); // the stored custom fee chose the custom mode
    }
    EXPECT_TRUE(page->findChild<QRadioButton*>("radioCustomFee")->isChecked());
    EXPECT_EQ(page->findChild<ZelnoAmountField*>("customFee")->value(), model->wallet().getRequiredFee(1000));
    EXPECT_EQ(page->findChild<QLabel*>("labelSmartFee2")->text(), "(Using Zelno recommended fallback fee)");
    EXPECT_EQ(page->findChild<QLabel*>("labelFeeEstimation")->text(), "Recommended fee is being used automatically.");
    // With 100,000,000 of the smallest unit to one ZLN, 100000 is 0.001 ZLN per kvB.
    EXPECT_EQ(page->findChild<QLabel*>("labelSmartFee")->text(),
              ZelnoUnits::formatWithUnit(ZelnoUnits::ZLN, 100000) + "/kvB");
    // Back to the recommended fee for the payments.
    page->findChild<QRadioButton*>("radioSmartFee")->click();
    EXPECT_FALSE(page->findChild<ZelnoAmountField*>("customFee")->findChild<QAbstractSpinBox*>()->isEnabled());
    EXPECT_EQ(page->findChild<QLabel*>("labelBalance")->text(),
              ZelnoUnits::formatWithUnit(ZelnoUnits::ZLN, model->wallet().getBalances().balance, false,
                                         ZelnoUnits::SeparatorStyle::ALWAYS));

    // Bad input: an amount of 0 is marked at Send and nothing is asked.
    std::vector<::SendCoinsEntry*> rows = Rows(*page);
    ASSERT_EQ(rows.size(), 1U);
    // A row with a valid address and an amount of 0 has one fault, so the mark can only concern
    // the amount. No handler for a box is set up before the click, since none may open.
    Fill(rows[0], mldsa, "0");
    QTest::mouseClick(Button(*page, "sendButton"), Qt::LeftButton);
    auto* amount_box = rows[0]->findChild<ZelnoAmountField*>("payAmount")->findChild<QAbstractSpinBox*>();
    EXPECT_TRUE(amount_box->styleSheet().contains("#FF8080"));
    EXPECT_EQ(messages.size(), 0);
    amount_box->clear();
    QTest::keyClicks(amount_box, "1.5");

    QTest::mouseClick(Button(*page, "addButton"), Qt::LeftButton);
    // Rows() gives a list of the moment. It is fetched again after each change in the number of
    // rows, as the old vector would lack the new row or still point to a removed one.
    rows = Rows(*page);
    ASSERT_EQ(rows.size(), 2U);
    // The label has the characters <, > and &, so that the escaping in the details can be checked
    // below.
    Fill(rows[1], slhdsa, "0.25", "<Bob & Co>");
    page->resize(900, 640);
    SaveScreen(*page, "send-page");

    // Two recipients: the list goes to the details; a payment request while the box is
    // open is answered and dropped.
    SendCoinsRecipient request;
    request.address = QString::fromStdString(NewAddress("payee"));
    request.amount = COIN;
    bool answered = false;
    Confirmation seen;
    // Must come before the click, which does not return until the box has closed. The callback
    // runs while the box is open, and this is the one moment at which a payment request can meet a
    // pending confirmation.
    Answer(seen, true, [&](SendConfirmationDialog* box) {
        SaveScreen(*box, "send-confirm");
        answered = page->handlePaymentRequest(request);
    });
    QTest::mouseClick(Button(*page, "sendButton"), Qt::LeftButton);
    EXPECT_TRUE(answered);
    EXPECT_EQ(seen.title, "Confirm send coins");
    // The number is the start of the countdown during which the button cannot be pressed. The text
    // is recorded when the box opens, before the countdown has run.
    EXPECT_EQ(seen.yes_text, "Sign and send (3)");
    EXPECT_TRUE(seen.yes_disabled_first);
    EXPECT_TRUE(seen.text.startsWith("Are you sure you want to send?"));
    EXPECT_FALSE(seen.text.contains(QString::fromStdString(mldsa))); // the elements are in the details
    EXPECT_TRUE(seen.text.contains("Transaction fee"));
    EXPECT_TRUE(seen.text.contains("Total Amount"));
    // Every unit but the display unit, joined by "or".
    for (const int unit : {ZelnoUnits::mZLN, ZelnoUnits::uZLN, ZelnoUnits::ZELNIT}) {
        EXPECT_TRUE(seen.text.contains(ZelnoUnits::shortName(unit))) << unit;
    }
    // Two joins mean three amounts: the four units less the one on display.
    EXPECT_EQ(seen.text.count(" or "), 2);
    // The total in each unit with its digits grouped (1750.5… mZLN was not, beside 1 750 5… µZLN).
    const QString total_line = seen.text.mid(seen.text.indexOf("Total Amount"));
    // The lookbehind rejects a digit or a point before the match, so the digits of a fraction do
    // not count. "1750.5" matches on 1750, while "1 750.12345" does not match: its groups are
    // shorter than four digits, and the long run follows the point.
    EXPECT_FALSE(total_line.contains(QRegularExpression("(?<![\\d.])\\d{4,}"))) << total_line.toStdString();
    EXPECT_EQ(seen.informative, "To review recipient list click \"Show Details…\"");
    // Two wallets are loaded: each amount names the one it comes from; the label is escaped.
    const QString from = " from wallet 'payer'";
    // 150,000,000 and 25,000,000 are the 1.5 and 0.25 typed into the rows, listed in row order
    // with a blank line between them. The first row has no label and shows its bare address, while
    // the second puts the label first and the address in brackets.
    EXPECT_EQ(seen.detailed, ZelnoUnits::formatWithUnit(ZelnoUnits::ZLN, 150'000'000) + from + " to " +
                                 QString::fromStdString(mldsa) + "\n\n" +
                                 ZelnoUnits::formatWithUnit(ZelnoUnits::ZLN, 25'000'000) + from +
                                 " to '&lt;Bob &amp; Co&gt;' (" + QString::fromStdString(slhdsa) + ")");

    ASSERT_EQ(sent.size(), 1U);
    const uint256 txid = sent[0];
    const UniValue raw = RawTransaction(txid);
    // Change appears here too, under an address of the payer, so the test looks up the two
    // recipients and does not count entries. A recipient missing from the outputs gives an empty
    // string and fails the comparison.
    std::map<std::string, std::string> paid; // address -> amount
    for (const UniValue& out : raw["vout"].getValues()) {
        const UniValue& spk = out["scriptPubKey"];
        if (spk.exists("address")) paid[spk["address"].get_str()] = out["value"].getValStr();
    }
    EXPECT_EQ(paid[mldsa], "1.50000000");
    EXPECT_EQ(paid[slhdsa], "0.25000000");
    for (const UniValue& out : raw["vout"].getValues()) {
        const std::string hex = out["scriptPubKey"]["hex"].get_str();
        // In the script, 52 and 53 are the opcodes OP_2 and OP_3, the witness version, and 20
        // pushes the 32 bytes of the program.
        if (out["scriptPubKey"]["address"].get_str() == mldsa) { EXPECT_EQ(hex.substr(0, 4), "5220"); } // version 2
        if (out["scriptPubKey"]["address"].get_str() == slhdsa) { EXPECT_EQ(hex.substr(0, 4), "5320"); } // version 3
    }
    // Never replaceable: every input's sequence is 0xfffffffe.
    for (const UniValue& in : raw["vin"].getValues()) EXPECT_EQ(in["sequence"].get_int64(), 0xfffffffe);
    // The block confirms the payment, and its reward goes to the payer so that the payee's balance
    // remains the sum of the two payments: 1.5 + 0.25 = 1.75.
    m_node->Rpc("generatetoaddress", {"1", "\"" + NewAddress("payer") + "\""});
    Sync();
    EXPECT_EQ(WalletRpc("payee", "getbalance").getValStr(), "1.75000000");
    rows = Rows(*page);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_TRUE(rows[0]->isClear()); // cleared, and the request stayed out
    EXPECT_EQ(messages.size(), 0);

    // One recipient: its element stands in the question; Cancel keeps the row.
    Fill(rows[0], mldsa, "0.1");
    // Answered with Cancel. The box has still been recorded, so its texts can be checked although
    // nothing is sent.
    Answer(seen, false);
    QTest::mouseClick(Button(*page, "sendButton"), Qt::LeftButton);
    EXPECT_TRUE(seen.text.contains("<br /><br />" + ZelnoUnits::formatWithUnit(ZelnoUnits::ZLN, 10'000'000) + from +
                                   " to " + QString::fromStdString(mldsa)));
    // With one recipient the question says everything, so there is neither a hint at the details
    // nor any details. Both were filled in the confirmation for two recipients.
    EXPECT_TRUE(seen.informative.isEmpty());
    EXPECT_TRUE(seen.detailed.isEmpty());
    EXPECT_EQ(sent.size(), 1U);
    EXPECT_FALSE(Rows(*page)[0]->isClear());
    // Now the request is taken: the only row is not clear, so it gets a row of its own.
    EXPECT_TRUE(page->handlePaymentRequest(request));
    EXPECT_EQ(Rows(*page).size(), 2U);
    // Escape clears the page.
    QTest::keyClick(page.get(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(Rows(*page).size(), 1U);

    // The choices are stored when the page goes, and read back by the next one.
    page->findChild<QRadioButton*>("radioCustomFee")->click();
    // Index 4 is 24 blocks. Together with the custom mode it differs from what the page opened
    // with, index 2, so the values read below were stored by this page.
    selector->setCurrentIndex(4);
    // The page stores its choices at the latest when it is destroyed, so the settings are read
    // after this. The selector pointer belongs to the page and is invalid from here on.
    page.reset();
    QSettings settings;
    EXPECT_EQ(settings.value("nFeeRadio").toInt(), 1);
    EXPECT_EQ(settings.value("nConfTarget").toInt(), 24);
    // The stored 1 has been replaced by the raised fee, since the page stores what its field
    // holds.
    EXPECT_EQ(settings.value("nTransactionFee").toLongLong(), model->wallet().getRequiredFee(1000));
    ::SendCoinsDialog next(platformStyle());
    next.setModel(model.get());
    EXPECT_EQ(next.findChild<QComboBox*>("confTargetSelector")->currentIndex(), 4);
    EXPECT_TRUE(next.findChild<QRadioButton*>("radioCustomFee")->isChecked());
}

// Every amount line the window shows in several units groups its digits in each
// unit: the send confirmation's total and the PSBT dialog's, in every display
// unit, for a total four digits long in mZLN (1.75… ZLN), where the dialog wrote
// "1750.12345 mZLN" beside "1 750 123.45 µZLN".
TEST_F(SendCoinsDialog, EveryAmountLineInSeveralUnitsGroupsItsDigitsInEachUnit)
{
    ZELNO_START_NODE();
    auto payer = CreateWallet("payer");
    ASSERT_TRUE(payer && CreateWallet("payee"));
    Fund("payer");
    Sync();
    auto model = MakeModel(std::move(payer));
    // 1.75 ZLN, which is 1750 mZLN: the fourth digit before the point is what makes a missing
    // group show. Adding the fee changes the fraction but keeps the four digits.
    const CAmount amount = 175'000'000;
    OptionsModel& options = *sendClientModel().getOptionsModel();

    // The line's text as a user reads it, markup gone: "Total Amount: … (=… or …)".
    const auto total_line = [](const QString& html) {
        QTextDocument document;
        document.setHtml(html);
        const QString text = document.toPlainText();
        const int start = text.indexOf("Total Amount");
        // The cut runs from "Total Amount" up to and including the first closing bracket after it,
        // which ends the list of other units. If the text is missing, the result cannot pass the
        // startsWith check below.
        return text.mid(start, text.indexOf(')', start) + 1 - start);
    };
    struct Screen {
        const char* name;
        // Called once for each unit, after the unit has been set. It builds its window anew each
        // time, so the test does not rely on an open window following a change of unit.
        std::function<QString()> total_html;
    };
    const std::vector<Screen> screens{
        {"send confirmation",
         [&] {
             ::SendCoinsDialog page(platformStyle());
             page.setClientModel(&sendClientModel());
             page.setModel(model.get());
             // The field reads its text in the display unit, so the amount is written in that
             // unit, without group separators. The same 175,000,000 is thus paid in each round.
             Fill(Rows(page)[0], NewAddress("payee"),
                  ZelnoUnits::format(options.getDisplayUnit(), amount, false, ZelnoUnits::SeparatorStyle::NEVER));
             Confirmation seen;
             // Cancelled, so the wallet's coins are still there for the next unit.
             Answer(seen, false);
             QTest::mouseClick(Button(page, "sendButton"), Qt::LeftButton);
             return seen.text;
         }},
        {"PSBT dialog",
         [&] {
             const std::string to = NewAddress("payee");
             // The empty input list leaves the choice of coins to the wallet. FormatMoney writes
             // the amount as a decimal number of coins, which goes into the JSON without quotes.
             const UniValue created =
                 WalletRpc("payer", "walletcreatefundedpsbt", {"[]", "[{\"" + to + "\":" + FormatMoney(amount) + "}]"});
             PartiallySignedTransaction psbt;
             std::string error;
             EXPECT_TRUE(DecodeBase64PSBT(psbt, created["psbt"].get_str(), error)) << error;
             ::PSBTOperationsDialog dialog(nullptr, model.get(), &sendClientModel());
             dialog.openWithPSBT(psbt);
             return dialog.findChild<QTextEdit*>("transactionDescription")->toHtml();
         }},
    };
    for (const Screen& screen : screens) {
        for (const int unit : ZelnoUnits::availableUnits()) {
            SCOPED_TRACE(std::string(screen.name) + " in " + ZelnoUnits::shortName(unit).toStdString());
            // Set before the window is built, so that the page's field, the confirmation and the
            // PSBT dialog all start out in this unit.
            options.setDisplayUnit(unit);
            const QString line = total_line(screen.total_html());
            SCOPED_TRACE(line.toStdString());
            // The display unit first, then the others in their order, each once.
            ASSERT_TRUE(line.startsWith("Total Amount: "));
            QStringList order{ZelnoUnits::shortName(unit)};
            for (const int other : ZelnoUnits::availableUnits()) {
                if (other != unit) order.append(ZelnoUnits::shortName(other));
            }
            // Matches a number with its group spaces and optional fraction, then captures the word
            // after it. In "1 750.12345 mZLN" that is mZLN. The last unit is captured with the
            // closing bracket attached, which is removed before the comparison.
            const QRegularExpression amounts("[\\d ]+(?:\\.\\d+)? (\\S+)");
            QStringList seen_units;
            for (auto it = amounts.globalMatch(line); it.hasNext();) seen_units.append(it.next().captured(1).remove(')'));
            EXPECT_EQ(seen_units, order);
            EXPECT_EQ(line.count(" or "), 2);
            // No integer part of four digits or more without its groups.
            EXPECT_FALSE(line.contains(QRegularExpression("(?<![\\d.])\\d{4,}")));
        }
    }
    // The display unit was changed in the shared options, and clearing the settings keeps it from
    // reaching a later test through them.
    QSettings().clear();
}

// A payment the node refuses (its coins spent by another payment while the
// confirmation is open) is told as not sent, with the node's reason; nothing is
// announced, the row stays, and the wallet's balance and history are what the
// other payment left.
TEST_F(SendCoinsDialog, TellsAPaymentTheNodeRefusedAsNotSent)
{
    ZELNO_START_NODE();
    const auto payer = OpenPayerPage();
    ASSERT_TRUE(payer);
    ::SendCoinsDialog* const page = payer->page.get();
    const std::vector<uint256>& sent = payer->sent;
    QSignalSpy& messages = *payer->messages;
    std::string balance;
    size_t history = 0;
    Confirmation seen;
    // The page has prepared its payment by the time this runs. Spending the whole balance
    // elsewhere takes the coins it chose, and the node then finds a conflict in its mempool. The
    // argument true takes the fee out of the amount, without which the full balance could not be
    // sent; false turns replaceability off.
    Answer(seen, true, [&](SendConfirmationDialog*) {
        // Every coin of the wallet, without replaceability.
        const std::string all = WalletRpc("payer", "getbalance").getValStr();
        WalletRpc("payer", "sendtoaddress", {"\"" + NewAddress("payee") + "\"", all, "\"\"", "\"\"", "true", "false"});
        // Measured after the competing payment and before the page's own, so equality at the end
        // means that the refused payment left no trace in the balance or the history.
        balance = WalletRpc("payer", "getbalances").write();
        history = WalletRpc("payer", "listtransactions", {"\"*\"", "1000"}).size();
    });
    QTest::mouseClick(Button(*page, "sendButton"), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1);
    // The message signal carries a title, a text and a style, at positions 0, 1 and 2 of the
    // recorded arguments.
    const QString text = messages[0][1].toString();
    EXPECT_TRUE(text.startsWith("The node refused the transaction, so it was not sent: txn-mempool-conflict"))
        << text.toStdString();
    EXPECT_EQ(messages[0][2].toUInt(), unsigned{CClientUIInterface::STYLE_ERROR});
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(Rows(*page)[0]->isClear());
    // The refused payment must not keep its coins reserved or stay in the list. Comparing the full
    // reply also covers the pending amounts, not the spendable one alone.
    EXPECT_EQ(WalletRpc("payer", "getbalances").write(), balance);
    EXPECT_EQ(WalletRpc("payer", "listtransactions", {"\"*\"", "1000"}).size(), history);
    QMessageBox box(QMessageBox::Critical, messages[0][0].toString(), text, QMessageBox::Ok);
    // Shown with show() rather than exec(), which would wait for a user to close the box.
    box.show();
    SaveScreen(box, "send-refused");
}

// A payment the node refuses whose erase the wallet file does not take is told
// in the window's terms: the node's reason, kept in the file holding its coins,
// and the history's Abandon to release them, not "not sent" alone; nothing is announced,
// the row stays, and the wallet lists the payment it keeps.
TEST_F(SendCoinsDialog, TellsARefusedPaymentTheFileKeeps)
{
    ZELNO_START_NODE();
    const auto payer = OpenPayerPage();
    ASSERT_TRUE(payer && payer->wallet);
    wallet::CWallet* const payer_wallet = payer->wallet;
    ::SendCoinsDialog* const page = payer->page.get();
    const std::vector<uint256>& sent = payer->sent;
    QSignalSpy& messages = *payer->messages;
    size_t history = 0;
    // The record's commit goes through; the erase's and the abandoned mark's fail.
    struct Hook {
        // Counts the commits tried on the wallet's file after the hook is set. The hook changes it
        // through a pointer, so this object has to live until the hook is removed.
        int commits{0};
    } hook;
    // A commit hook needs the raw SQLite handle. The cast to a reference throws if the wallet uses
    // another kind of database, so the test cannot go on with a wrong handle.
    sqlite3* db = dynamic_cast<wallet::SQLiteDatabase&>(payer_wallet->GetDatabase()).m_db;
    Confirmation seen;
    Answer(seen, true, [&](SendConfirmationDialog*) {
        const std::string all = WalletRpc("payer", "getbalance").getValStr();
        WalletRpc("payer", "sendtoaddress", {"\"" + NewAddress("payee") + "\"", all, "\"\"", "\"\"", "true", "false"});
        history = WalletRpc("payer", "listtransactions", {"\"*\"", "1000"}).size();
        // The wallet's lock keeps its database still while the hook is set.
        LOCK(payer_wallet->m_wallet_lock);
        // SQLite turns a commit into a rollback when the hook returns nonzero. The first commit,
        // which stores the payment, gets 0 and goes through; the second, the erase, and the third,
        // the abandoned mark, get 1 and fail. The hook is set after sendtoaddress, as that
        // payment's own commits would otherwise be counted and shift the order. The lambda
        // captures nothing, which lets it convert to the function pointer SQLite takes.
        sqlite3_commit_hook(db, [](void* h) { return ++static_cast<Hook*>(h)->commits >= 2 ? 1 : 0; }, &hook);
    });
    QTest::mouseClick(Button(*page, "sendButton"), Qt::LeftButton);
    {
        // Removed before the RPC calls below and before the counter goes out of scope, so that no
        // later write fails or reaches a dead object.
        LOCK(payer_wallet->m_wallet_lock);
        sqlite3_commit_hook(db, nullptr, nullptr);
    }
    // Exactly the three expected writes. A change in how often the wallet writes would make the
    // hook fail a different step, and this count shows it.
    EXPECT_EQ(hook.commits, 3);
    ASSERT_EQ(messages.size(), 1);
    const QString text = messages[0][1].toString();
    const UniValue listed = WalletRpc("payer", "listtransactions", {"\"*\"", "1000"});
    ASSERT_EQ(listed.size(), history + 1);
    // listtransactions puts the newest entry last, and the payment the file kept was made after
    // the competing one.
    const std::string kept = listed[listed.size() - 1]["txid"].get_str();
    EXPECT_EQ(text.toStdString(),
              "The node refused the payment (txn-mempool-conflict), so it was not sent. The wallet could not take it "
              "out of its file: it stays in the history unsent and holds its coins, and each start of the wallet "
              "offers it to the node again. To release its coins, right-click it in the Transactions tab and choose "
              "Abandon transaction.");
    // The window's terms only: no option or command of the node's.
    EXPECT_FALSE(text.contains("-walletbroadcast") || text.contains("abandontransaction") || text.contains(QString::fromStdString(kept)));
    EXPECT_EQ(messages[0][2].toUInt(), unsigned{CClientUIInterface::STYLE_ERROR});
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(Rows(*page)[0]->isClear());
    // The commit of the abandoned mark failed as well, so the payment must not be listed as
    // abandoned. That is why the message tells the user to abandon it.
    EXPECT_FALSE(listed[listed.size() - 1]["abandoned"].get_bool());
    QMessageBox box(QMessageBox::Critical, messages[0][0].toString(), text, QMessageBox::Ok);
    box.show();
    SaveScreen(box, "send-refused-kept");
}

TEST_F(SendCoinsDialog, DraftsAnUnsignedPsbtForAWatchOnlyWallet)
{
    ZELNO_START_NODE();
    ASSERT_TRUE(CreateWallet("payer"));
    auto watch = WatchOnly("watch", "payer");
    Fund("payer");
    Sync();
    auto model = MakeModel(std::move(watch));
    const std::string dest = NewAddress("payer", "mldsa");
    ::SendCoinsDialog page(platformStyle());
    page.setClientModel(&sendClientModel());
    page.setModel(model.get());
    QSignalSpy messages(&page, &::SendCoinsDialog::message);
    // The ampersand marks the shortcut letter of the button and is part of text().
    EXPECT_EQ(Button(page, "sendButton")->text(), "Cr&eate Unsigned");
    EXPECT_TRUE(Button(page, "sendButton")->toolTip().startsWith("Creates a Partially Signed Zelno Transaction"));
    // A descriptor wallet's own coins are its balance.
    EXPECT_EQ(page.findChild<QLabel*>("labelBalanceName")->text(), "Balance:");
    EXPECT_EQ(page.findChild<QLabel*>("labelBalance")->text(),
              ZelnoUnits::formatWithUnit(ZelnoUnits::ZLN, model->wallet().getBalances().balance, false,
                                         ZelnoUnits::SeparatorStyle::ALWAYS));

    const QDir dir(m_settings_dir->filePath("psbt"));
    ASSERT_TRUE(QDir().mkpath(dir.path()));

    // One way through the two boxes after Send: the button pressed in the second one, the path
    // typed if a file is to be saved, and whether that file must exist afterwards.
    struct Round {
        QMessageBox::StandardButton choice;
        QString file; // typed into the save dialog
        bool saved;
    };
    // A successful save, a discard and a failed save. The last uses /proc, where ordinary files
    // cannot be created even by a privileged user, so the failure does not depend on who runs the
    // tests.
    const std::vector<Round> rounds{
        {QMessageBox::Save, dir.filePath("draft.psbt"), true},
        {QMessageBox::Discard, {}, false},
        {QMessageBox::Save, "/proc/zelno_test_draft.psbt", false}, // a folder where no file can be made
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.file.toStdString());
        // Messages and clipboard are emptied so that the counts and the PSBT checked below belong
        // to this round.
        messages.clear();
        QApplication::clipboard()->clear();
        Fill(Rows(page)[0], dest, "1", "rent/may");
        Confirmation seen;
        QString clipboard_at_box;
        QString suggested;
        // The boxes open one from within another. Each handler is therefore set up inside the one
        // before it, ahead of the click that opens the next box, because that click does not
        // return until the later boxes have closed.
        OnModal([&](QWidget* modal) {
            auto* box = qobject_cast<SendConfirmationDialog*>(modal);
            ASSERT_TRUE(box);
            // Recorded before the countdown is waited for, while the button still reads "(3)".
            seen = {box->windowTitle(), box->text(), {}, {}, box->button(QMessageBox::Yes)->text(), true};
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            // The button is disabled until the countdown ends, and click() does nothing on a
            // disabled button, so this wait has to come before yes->click().
            EXPECT_TRUE(CountedDown(*box));
            // The next modal is the Save/Discard box.
            OnModal([&](QWidget* next) {
                auto* psbt_box = qobject_cast<QMessageBox*>(next);
                ASSERT_TRUE(psbt_box);
                EXPECT_EQ(psbt_box->text(), "Unsigned Transaction");
                EXPECT_EQ(psbt_box->informativeText(), "The PSBT has been copied to the clipboard. You can also save it.");
                EXPECT_EQ(psbt_box->defaultButton(), psbt_box->button(QMessageBox::Discard));
                // Copied while the box is open, as its text says that the PSBT is already on the
                // clipboard. The comparison after the round shows that neither saving nor
                // discarding changes it.
                clipboard_at_box = QApplication::clipboard()->text();
                if (round.choice == QMessageBox::Save) {
                    OnModal([&](QWidget* dialog_widget) {
                        auto* dialog = qobject_cast<QFileDialog*>(dialog_widget);
                        ASSERT_TRUE(dialog);
                        // The object name belongs to Qt's own file dialog. A native dialog of the
                        // platform would have no such child, and the assertion below would stop
                        // the handler.
                        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
                        ASSERT_TRUE(edit);
                        suggested = edit->text();
                        // The suggested name is kept for the check and then removed, so that the
                        // typed path stands alone in the field.
                        edit->clear();
                        QTest::keyClicks(edit, round.file);
                        QTest::keyClick(edit, Qt::Key_Return);
                    });
                }
                psbt_box->button(round.choice)->click();
            });
            yes->click();
        });
        QTest::mouseClick(Button(page, "sendButton"), Qt::LeftButton);
        EXPECT_EQ(seen.title, "Confirm transaction proposal");
        EXPECT_EQ(seen.yes_text, "Create Unsigned (3)");
        EXPECT_TRUE(seen.text.startsWith("Do you want to draft this transaction?"));
        ASSERT_FALSE(clipboard_at_box.isEmpty());
        EXPECT_EQ(QApplication::clipboard()->text(), clipboard_at_box);
        // The text must parse as a PSBT, and the finalizepsbt call below must report it
        // incomplete, as nobody has signed it yet.
        const UniValue decoded = m_node->Rpc("decodepsbt", {"\"" + clipboard_at_box.toStdString() + "\""});
        EXPECT_EQ(decoded["tx"]["vout"].size() >= 1, true);
        EXPECT_FALSE(m_node->Rpc("finalizepsbt", {"\"" + clipboard_at_box.toStdString() + "\""})["complete"].get_bool());
        if (round.choice == QMessageBox::Save) {
            // The label's folder separator does not reach the file name.
            EXPECT_TRUE(suggested.startsWith("rent_may-1.00000000 ZLN")) << suggested.toStdString();
        }
        if (round.saved) {
            QFile file(round.file);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The clipboard has the PSBT in base64, while the file has its raw bytes. Decoding one
            // must give the other.
            const std::string bytes = DecodeBase64(clipboard_at_box.toStdString());
            ASSERT_FALSE(bytes.empty());
            EXPECT_EQ(file.readAll(), QByteArray(bytes.data(), bytes.size()));
            ASSERT_EQ(messages.size(), 1);
            EXPECT_EQ(messages[0][0].toString(), "PSBT saved");
            EXPECT_EQ(messages[0][1].toString(), "PSBT saved to disk");
            EXPECT_EQ(messages[0][2].toUInt(), 0U);
            // A saved draft counts as finished and clears the rows, as does a discarded one below.
            EXPECT_TRUE(Rows(page)[0]->isClear());
        } else if (round.choice == QMessageBox::Discard) {
            EXPECT_EQ(messages.size(), 0);
            EXPECT_TRUE(Rows(page)[0]->isClear());
        } else {
            ASSERT_EQ(messages.size(), 1);
            EXPECT_EQ(messages[0][1].toString(), "Failed to save the PSBT to " + round.file + ".");
            EXPECT_EQ(messages[0][2].toUInt(), 0x10000402U);
            EXPECT_FALSE(Rows(page)[0]->isClear()); // failed: the rows stay
            Rows(page)[0]->clear();
        }
    }
}

TEST_F(SendCoinsDialog, SignsOnAnExternalSigner)
{
    // The signer: the tests' stand-in device, its keys in the test's own folder.
    const QString state = m_settings_dir->filePath("signer");
    ASSERT_TRUE(QDir().mkpath(state));
    // Writes the state file that the signer script is pointed to. The stream is a temporary,
    // closed at the end of the statement, so the file is complete when the signer next runs.
    // Calling this again changes the device's behaviour without restarting the node.
    const auto configure = [&](const std::string& devices, const std::string& signtx) {
        std::ofstream(QString(state + "/signer.json").toStdString())
            << "{\"devices\": " << devices << ", \"signtx\": \"" << signtx << "\"}";
    };
    // A test key: the extended key of chain code 00..1f and private key 01..20.
    const std::string device = "[{\"xprv\": \"tprv8ZgxMBicQKsPcsbL9DeQ3zWViW4rT5xsxYNbWcnE56ZqZdagb8uMLc1aL1Zw9K9URi"
                               "LFD8aCuiVVts7ZdSycJjxurMNHtgNRTokknRkyDa4\", \"model\": \"test\"}]";
    configure(device, "sign");
    const std::string command = "/usr/bin/python3 " + std::string(ZELNO_SOURCE_DIR) +
                                "/test/functional/test_framework/signer.py --state " + state.toStdString();
    ZELNO_START_NODE({"-signer=" + command});
    ASSERT_TRUE(CreateWallet("payer"));
    Fund("payer");
    Sync();
    // The wallet is created without private keys of its own and with the external signer flag, the
    // last argument. The node runs the signer for this, so the state file and the -signer option
    // must be in place already.
    m_node->Rpc("createwallet", {"\"hw\"", "true", "false", "\"\"", "false", "true", "true", "true"});
    std::unique_ptr<interfaces::Wallet> hw;
    // The list yields interfaces that the caller owns. The one for "hw" is moved out, and the
    // others are released with the list.
    for (auto& w : walletClient().getWallets()) {
        if (w->getWalletName() == "hw") hw = std::move(w);
    }
    ASSERT_TRUE(hw);
    ASSERT_TRUE(hw->hasExternalSigner());
    const std::string hw_address = NewAddress("hw");
    WalletRpc("payer", "sendtoaddress", {"\"" + hw_address + "\"", "3"});
    Sync();
    // Confirms the 3 coins, so that the page can spend them.
    m_node->Rpc("generatetoaddress", {"1", "\"" + NewAddress("payer") + "\""});
    Sync();
    auto model = MakeModel(std::move(hw));
    const std::string dest = NewAddress("payer", "mldsa");

    ::SendCoinsDialog page(platformStyle());
    page.setModel(model.get());
    std::vector<uint256> sent;
    QObject::connect(&page, &::SendCoinsDialog::coinsSent, [&sent](const uint256& id) { sent.push_back(id); });
    EXPECT_EQ(Button(page, "sendButton")->text(), "Sign on device");
    EXPECT_TRUE(Button(page, "sendButton")->isEnabled());
    EXPECT_EQ(Button(page, "sendButton")->toolTip(), "Connect your hardware wallet first.");
    EXPECT_EQ(page.findChild<QLabel*>("labelBalanceName")->text(), "External balance:");

    // A signer that signs: broadcast and announced.
    Fill(Rows(page)[0], dest, "1");
    Confirmation seen;
    Answer(seen, true);
    QTest::mouseClick(Button(page, "sendButton"), Qt::LeftButton);
    EXPECT_EQ(seen.title, "Confirm send coins");
    ASSERT_EQ(sent.size(), 1U);
    // getmempoolentry throws for an unknown transaction, so its success shows that the signed
    // payment reached the node as well as being announced.
    EXPECT_NO_THROW(m_node->Rpc("getmempoolentry", {"\"" + sent[0].GetHex() + "\""}));
    EXPECT_TRUE(Rows(page)[0]->isClear());

    // A failing signer, then none at all: each its box, and the row stays.
    struct Fault {
        std::string devices, signtx;
        QString title, text;
    };
    // First a device that is present but fails while signing, then an empty device list with
    // signing set to work. Each round thus has a single cause of failure.
    const std::vector<Fault> faults{
        {device, "error", "External signer failure", "External signer failure"},
        {"[]", "sign", "Sign failed", "No external signers found"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.title.toStdString());
        configure(fault.devices, fault.signtx);
        // The successful payment cleared the row, so the first round fills it. The second finds it
        // still filled, because a failed signing keeps it.
        if (Rows(page)[0]->isClear()) Fill(Rows(page)[0], dest, "1");
        QString title, text;
        OnModal([&](QWidget* modal) {
            auto* box = qobject_cast<SendConfirmationDialog*>(modal);
            ASSERT_TRUE(box);
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            EXPECT_TRUE(CountedDown(*box));
            // Set up before the click on Yes, since the error box opens during that click.
            OnModal([&](QWidget* next) {
                auto* critical = qobject_cast<QMessageBox*>(next);
                ASSERT_TRUE(critical);
                title = critical->windowTitle();
                text = critical->text();
                critical->button(QMessageBox::Ok)->click();
            });
            yes->click();
        });
        QTest::mouseClick(Button(page, "sendButton"), Qt::LeftButton);
        EXPECT_EQ(title, fault.title);
        EXPECT_TRUE(text.contains(fault.text)) << text.toStdString();
        // Still the one payment from before: a failed signing announces nothing.
        EXPECT_EQ(sent.size(), 1U);
        EXPECT_FALSE(Rows(page)[0]->isClear());
    }

    // Without -signer the button stays disabled and says where to set it.
    const std::string saved = gArgs.GetArg("-signer", "");
    // The option is global to the process, so it is emptied just for the time in which the new
    // page is built and given its model, then put back before the checks. The button keeps the
    // state it was given then.
    gArgs.ForceSetArg("-signer", "");
    ::SendCoinsDialog unconfigured(platformStyle());
    unconfigured.setModel(model.get());
    gArgs.ForceSetArg("-signer", saved);
    EXPECT_FALSE(Button(unconfigured, "sendButton")->isEnabled());
    EXPECT_EQ(Button(unconfigured, "sendButton")->toolTip(), "Set external signer script path in Options -> Wallet");
}

} // namespace
} // namespace qt_tests
