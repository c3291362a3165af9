// The send page's coin-control section on a real wallet: the feature switch, the
// custom change address and its question, the figures' copy actions, and
// payments from coins picked in the coin control dialog, checked against the
// node's view of the transaction.
#include <qt/sendcoinsdialog.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <key_io.h>
#include <pubkey.h>
#include <qt/coincontroldialog.h>
#include <qt/optionsmodel.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/sendcoinsentry.h>
#include <qt/zelnoamountfield.h>
#include <qt/zelnounits.h>
#include <primitives/transaction.h>
#include <script/standard.h>
#include <test/lib/python_oracle.h>
#include <test/qt/modal_answers.h>
#include <test/qt/send_page_fixture.h>
#include <util/strencodings.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cmath>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qt_tests {
namespace {

const QChar APPROX(0x2248);
const QChar THIN_SPACE(0x2009);

class SendCoinControlSection : public SendPageTest
{
protected:
    struct Coin {
        COutPoint outpoint;
        std::string address;
        std::string amount; // as the wallet's RPC writes it
    };
    /** The wallet's unspent coins as listunspent reports them. */
    std::vector<Coin> Unspent(const std::string& wallet)
    {
        std::vector<Coin> coins;
        const UniValue listed = WalletRpc(wallet, "listunspent");
        for (const UniValue& u : listed.getValues()) {
            coins.push_back({COutPoint(uint256S(u["txid"].get_str()), static_cast<uint32_t>(u["vout"].get_int())),
                             u["address"].get_str(), u["amount"].getValStr()});
        }
        return coins;
    }
    static std::vector<Coin> At(const std::vector<Coin>& coins, const std::string& address)
    {
        std::vector<Coin> out;
        for (const Coin& c : coins) {
            if (c.address == address) out.push_back(c);
        }
        return out;
    }
    void SetCoinControlFeatures(bool on)
    {
        OptionsModel& options = *sendClientModel().getOptionsModel();
        ASSERT_TRUE(options.setData(options.index(OptionsModel::CoinControlFeatures), on, Qt::EditRole));
    }
    /** Opens "Inputs…", ticks each coin with Space as a user does and closes the
     *  dialog with OK; returns how many of the coins it listed. */
    static int PickCoins(::SendCoinsDialog& page, const std::vector<Coin>& coins)
    {
        int found = 0;
        OnModal([&](QWidget* modal) {
            auto* tree = modal->findChild<QTreeWidget*>("treeWidget");
            if (qobject_cast<CoinControlDialog*>(modal) && tree) {
                for (const Coin& coin : coins) {
                    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                        const int column = CoinControlDialog::COLUMN_ADDRESS;
                        const QString hash = (*it)->data(column, CoinControlDialog::TxHashRole).toString();
                        const uint32_t n = (*it)->data(column, CoinControlDialog::VOutRole).toUInt();
                        if (hash.toStdString() != coin.outpoint.hash.GetHex() || n != coin.outpoint.n) continue;
                        tree->setCurrentItem(*it);
                        QTest::keyClick(tree, Qt::Key_Space);
                        ++found;
                    }
                }
                if (auto* box = modal->findChild<QDialogButtonBox*>("buttonBox")) {
                    if (QAbstractButton* ok = box->button(QDialogButtonBox::Ok)) ok->click();
                }
            }
            // Whatever happened above, the dialog must not stay open.
            if (modal->isVisible()) modal->close();
        });
        QTest::mouseClick(Button(page, "pushButtonCoinControl"), Qt::LeftButton);
        return found;
    }
    /** The page on the wallet, shown as the wallet view shows it. */
    std::unique_ptr<::SendCoinsDialog> ShowPage(WalletModel& model)
    {
        auto page = std::make_unique<::SendCoinsDialog>(platformStyle());
        page->setClientModel(&sendClientModel());
        page->setModel(&model);
        page->resize(900, 640);
        page->show();
        return page;
    }
    static QLabel* Label(::SendCoinsDialog& page, const char* name) { return page.findChild<QLabel*>(name); }
    /** Replaces the change field's text as a user does: select all, then type. */
    static void TypeChange(::SendCoinsDialog& page, const std::string& text)
    {
        auto* edit = page.findChild<QValidatedLineEdit*>("lineEditCoinControlChange");
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        if (text.empty()) {
            QTest::keyClick(edit, Qt::Key_Delete);
        } else {
            QTest::keyClicks(edit, QString::fromStdString(text));
        }
    }
    /** Sends the page's rows through the confirmation; the new transaction's id,
     *  null when nothing was sent. */
    uint256 Send(::SendCoinsDialog& page)
    {
        uint256 sent;
        auto connection =
            QObject::connect(&page, &::SendCoinsDialog::coinsSent, [&sent](const uint256& id) { sent = id; });
        Confirmation seen;
        Answer(seen, true);
        QTest::mouseClick(Button(page, "sendButton"), Qt::LeftButton);
        QObject::disconnect(connection);
        return sent;
    }
    static std::set<COutPoint> Inputs(const UniValue& raw)
    {
        std::set<COutPoint> inputs;
        for (const UniValue& in : raw["vin"].getValues()) {
            inputs.emplace(uint256S(in["txid"].get_str()), static_cast<uint32_t>(in["vout"].get_int()));
        }
        return inputs;
    }
    /** The Bytes figure as a number. */
    static long BytesFigure(::SendCoinsDialog& page)
    {
        return Label(page, "labelCoinControlBytes")->text().remove(APPROX).toLong();
    }
    /** The size and fee estimate against the mempool's: each within 5 %. */
    void ExpectFiguresMatchTheMempool(long bytes, const QString& fee_text, const uint256& txid)
    {
        const UniValue entry = m_node->Rpc("getmempoolentry", {"\"" + txid.GetHex() + "\""});
        const long vsize = entry["vsize"].get_int();
        EXPECT_LE(std::abs(vsize - bytes), 0.05 * bytes) << "vsize " << vsize << " against Bytes " << bytes;
        CAmount fee_figure = 0, fee_paid = 0;
        ASSERT_TRUE(ParseFixedPoint(fee_text.toStdString(), 8, &fee_figure)) << fee_text.toStdString();
        ASSERT_TRUE(ParseFixedPoint(entry["fees"]["base"].getValStr(), 8, &fee_paid));
        EXPECT_LE(std::abs(fee_paid - fee_figure), 0.05 * fee_figure)
            << "fee " << fee_paid << " against " << fee_figure;
    }
};

TEST_F(SendCoinControlSection, FollowsTheSwitchChecksTheChangeAddressAndCopiesTheFigures)
{
    ZELNO_START_NODE();
    auto payer = CreateWallet("payer");
    ASSERT_TRUE(CreateWallet("other"));
    const std::string mined_to = Fund("payer");
    Sync();
    auto model = MakeModel(std::move(payer));
    const std::vector<Coin> coins = At(Unspent("payer"), mined_to);
    ASSERT_EQ(coins.size(), 1U);

    const std::unique_ptr<::SendCoinsDialog> shown = ShowPage(*model);
    ::SendCoinsDialog& page = *shown;
    auto* frame = page.findChild<QFrame*>("frameCoinControl");
    auto* figures = page.findChild<QWidget*>("widgetCoinControl");
    auto* automatic = Label(page, "labelCoinControlAutomaticallySelected");
    auto* change_box = page.findChild<QCheckBox*>("checkBoxCoinControlChange");
    auto* change_edit = page.findChild<QValidatedLineEdit*>("lineEditCoinControlChange");
    auto* change_status = Label(page, "labelCoinControlChangeLabel");

    // Off by default; the setting shows the frame with nothing picked yet.
    EXPECT_FALSE(frame->isVisible());
    SetCoinControlFeatures(true);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(automatic->isVisible());
    EXPECT_FALSE(figures->isVisible());

    // A picked coin brings up its figures.
    EXPECT_EQ(PickCoins(page, coins), 1);
    EXPECT_FALSE(automatic->isVisible());
    EXPECT_TRUE(figures->isVisible());
    EXPECT_EQ(Label(page, "labelCoinControlQuantity")->text(), "1");
    EXPECT_EQ(Label(page, "labelCoinControlAmount")->text(), QString::fromStdString(coins[0].amount) + " ZLN");

    // A recipient makes fee and change estimates; a second one raises the spent amount
    // and, once removed (hidden until deleted), no longer counts.
    std::vector<::SendCoinsEntry*> rows = Rows(page);
    Fill(rows[0], NewAddress("other"), "1");
    const QString change_one_row = Label(page, "labelCoinControlChange")->text();
    QTest::mouseClick(Button(page, "addButton"), Qt::LeftButton);
    rows = Rows(page);
    ASSERT_EQ(rows.size(), 2U);
    Fill(rows[1], NewAddress("other"), "2");
    EXPECT_NE(Label(page, "labelCoinControlChange")->text(), change_one_row);
    QTest::mouseClick(rows[1]->findChild<QAbstractButton*>("deleteButton"), Qt::LeftButton);
    EXPECT_EQ(Label(page, "labelCoinControlChange")->text(), change_one_row);

    // The copy actions: the bare number of each amount (no sign, no unit), the
    // other figures whole but for the sign.
    struct CopyCase {
        const char* action;
        const char* label;
        bool approximate; // the label carries the sign
        bool amount;      // the label ends with the unit
    };
    const CopyCase copies[] = {
        {"Copy quantity", "labelCoinControlQuantity", false, false},
        {"Copy amount", "labelCoinControlAmount", false, true},
        {"Copy fee", "labelCoinControlFee", true, true},
        {"Copy after fee", "labelCoinControlAfterFee", true, true},
        {"Copy bytes", "labelCoinControlBytes", true, false},
        {"Copy dust", "labelCoinControlLowOutput", false, false},
        {"Copy change", "labelCoinControlChange", true, true},
    };
    const auto copy = [&page](const CopyCase& c) {
        QLabel* label = Label(page, c.label);
        EXPECT_EQ(label->contextMenuPolicy(), Qt::ActionsContextMenu);
        const QList<QAction*> actions = label->actions();
        EXPECT_EQ(actions.size(), 1) << c.label;
        if (actions.size() != 1 || actions[0]->text() != c.action) {
            ADD_FAILURE() << c.label << " has no action " << c.action;
            return QString();
        }
        QApplication::clipboard()->clear();
        actions[0]->trigger();
        return QApplication::clipboard()->text();
    };
    for (const int unit : {ZelnoUnits::ZLN, ZelnoUnits::uZLN}) {
        OptionsModel& options = *sendClientModel().getOptionsModel();
        options.setData(options.index(OptionsModel::DisplayUnit), unit, Qt::EditRole);
        const QString suffix = " " + ZelnoUnits::shortName(unit);
        for (const CopyCase& c : copies) {
            QString expected = Label(page, c.label)->text();
            EXPECT_EQ(expected.startsWith(APPROX), c.approximate) << c.label << " " << expected.toStdString();
            if (c.approximate) expected = expected.mid(1);
            if (c.amount) {
                EXPECT_TRUE(expected.endsWith(suffix)) << c.label << " " << expected.toStdString();
                expected.chop(suffix.size());
            }
            EXPECT_EQ(copy(c), expected) << c.action << " in unit " << unit;
        }
    }
    // In the smaller unit the amounts carry thin-space separators, which stay; the
    // copies read back as the coin's amount with fee and after-fee adding up to it.
    QString amount_copy = copy(copies[1]);
    EXPECT_TRUE(amount_copy.contains(THIN_SPACE));
    OptionsModel& options = *sendClientModel().getOptionsModel();
    options.setData(options.index(OptionsModel::DisplayUnit), ZelnoUnits::ZLN, Qt::EditRole);
    CAmount amount = 0, fee = 0, after_fee = 0;
    ASSERT_TRUE(ParseFixedPoint(copy(copies[1]).toStdString(), 8, &amount));
    ASSERT_TRUE(ParseFixedPoint(copy(copies[2]).toStdString(), 8, &fee));
    ASSERT_TRUE(ParseFixedPoint(copy(copies[3]).toStdString(), 8, &after_fee));
    CAmount coin_amount = 0;
    ASSERT_TRUE(ParseFixedPoint(coins[0].amount, 8, &coin_amount));
    EXPECT_EQ(amount, coin_amount);
    EXPECT_GT(fee, 0);
    EXPECT_EQ(fee + after_fee, amount);
    EXPECT_EQ(copy(copies[5]), "no");

    // A custom rate chosen in the fee section (above the wallet's required rate)
    // prices the Bytes figure at once: that rate's fee for the size, rounded up
    // (worked out by Python's integers).
    ASSERT_LT(model->wallet().getRequiredFee(1000), 123457);
    QTest::mouseClick(Button(page, "buttonChooseFee"), Qt::LeftButton);
    QTest::mouseClick(page.findChild<QRadioButton*>("radioCustomFee"), Qt::LeftButton);
    auto* rate_box = page.findChild<ZelnoAmountField*>("customFee")->findChild<QAbstractSpinBox*>();
    QTest::keyClick(rate_box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(rate_box, "0.00123457");
    const std::vector<std::string> priced = test::RunPython(
        "import sys\n"
        "b = int(sys.stdin.readline())\n"
        "fee = (123457 * b + 999) // 1000\n"
        "print('%d.%08d' % divmod(fee, 10**8))\n",
        {copy(copies[4]).toStdString()});
    ASSERT_EQ(priced.size(), 1U);
    EXPECT_EQ(copy(copies[2]).toStdString(), priced[0]);

    // The custom change address against the wallet.
    const std::string labelled = WalletRpc("payer", "getnewaddress", {"\"Savings\"", "\"bech32\""}).get_str();
    const std::string unlabelled = NewAddress("payer", "mldsa");
    const std::string foreign = NewAddress("other");
    std::string invalid = labelled;
    invalid.back() = invalid.back() == 'q' ? 'p' : 'q'; // the checksum no longer holds
    EXPECT_FALSE(change_edit->isEnabled());
    QTest::keyClick(change_box, Qt::Key_Space);
    EXPECT_TRUE(change_box->isChecked());
    EXPECT_TRUE(change_edit->isEnabled());

    QMessageBox::StandardButton reply = QMessageBox::Cancel;
    bool default_is_cancel = false;
    ModalAnswers answers([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return false;
        default_is_cancel = box->defaultButton() == box->button(QMessageBox::Cancel);
        return ModalAnswers::Click(modal, reply);
    });
    const struct ChangeCase {
        std::string typed;
        QMessageBox::StandardButton reply;
        bool asked;
        QString status;
        bool red;
        bool kept; // the text stays in the field
    } cases[] = {
        {labelled, QMessageBox::Cancel, false, "Savings", false, true},
        {unlabelled, QMessageBox::Cancel, false, "(no label)", false, true},
        {foreign, QMessageBox::Cancel, true, "", false, false},
        {invalid, QMessageBox::Cancel, false, "Warning: Invalid Zelno address", true, true},
        {"", QMessageBox::Cancel, false, "", true, true},
        {foreign, QMessageBox::Yes, true, "Warning: Unknown change address", true, true},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.typed + " " + c.status.toStdString());
        answers.clear();
        reply = c.reply;
        TypeChange(page, c.typed);
        ASSERT_EQ(answers.boxes().size(), c.asked ? 1U : 0U);
        if (c.asked) {
            EXPECT_EQ(answers.titles()[0], "Confirm custom change address");
            EXPECT_EQ(answers.texts()[0], "The address you selected for change is not part of this wallet. Any or all "
                                          "funds in your wallet may be sent to this address. Are you sure?");
            EXPECT_TRUE(default_is_cancel);
        }
        EXPECT_EQ(change_status->text(), c.status);
        EXPECT_EQ(change_status->styleSheet(), c.red ? "QLabel{color:red;}" : "QLabel{color:black;}");
        EXPECT_EQ(change_edit->text().toStdString(), c.kept ? c.typed : "");
    }
    SaveScreen(page, "send-coin-control");

    // Unticked, the text stays but counts for nothing; ticked again it is checked
    // again, so the foreign address is asked about once more.
    QTest::keyClick(change_box, Qt::Key_Space);
    EXPECT_FALSE(change_edit->isEnabled());
    EXPECT_EQ(change_status->text(), "");
    EXPECT_EQ(change_edit->text().toStdString(), foreign);
    answers.clear();
    reply = QMessageBox::Cancel;
    QTest::keyClick(change_box, Qt::Key_Space);
    ASSERT_EQ(answers.boxes().size(), 1U);
    EXPECT_EQ(change_edit->text(), "");
    EXPECT_TRUE(change_edit->isEnabled());

    // Switched off, the frame goes and with it the selection and the change address.
    reply = QMessageBox::Yes;
    TypeChange(page, foreign);
    EXPECT_EQ(change_edit->text().toStdString(), foreign);
    answers.clear();
    SetCoinControlFeatures(false);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(change_box->isChecked());
    EXPECT_EQ(change_edit->text(), "");
    EXPECT_EQ(change_status->text(), "");
    SetCoinControlFeatures(true);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(automatic->isVisible());
    EXPECT_FALSE(figures->isVisible());
    EXPECT_FALSE(change_box->isChecked());
    EXPECT_FALSE(change_edit->isEnabled());
    EXPECT_TRUE(answers.boxes().empty()); // switching asked nothing
}

TEST_F(SendCoinControlSection, DoesNothingBeforeAWalletIsAttached)
{
    // Before setModel the section has no wallet to list or to check against.
    SelectParams(CBaseChainParams::REGTEST);
    ::SendCoinsDialog page(platformStyle());
    page.resize(900, 640);
    page.show();
    std::vector<QString> opened;
    ModalAnswers answers([&opened](QWidget* modal) {
        opened.push_back(modal->metaObject()->className());
        modal->close();
        return true;
    });
    auto* change_box = page.findChild<QCheckBox*>("checkBoxCoinControlChange");
    QTest::keyClick(change_box, Qt::Key_Space);
    TypeChange(page, "zlnrt1qnotvalid");
    EXPECT_EQ(Label(page, "labelCoinControlChangeLabel")->text(), "");
    // A dialog would run modally inside the click, answered (and closed) there.
    QTest::mouseClick(Button(page, "pushButtonCoinControl"), Qt::LeftButton);
    EXPECT_TRUE(opened.empty()) << opened.front().toStdString();
    EXPECT_EQ(Label(page, "labelCoinControlQuantity")->text(), "0"); // the form's text, never computed
}

TEST_F(SendCoinControlSection, PaysFromExactlyThePickedCoinsWithFiguresMatchingTheWallet)
{
    ZELNO_START_NODE();
    auto payer = CreateWallet("payer");
    ASSERT_TRUE(CreateWallet("payee"));
    const std::string mined_to = Fund("payer", 103);
    const std::string mldsa = NewAddress("payer", "mldsa");
    const std::string slhdsa = NewAddress("payer", "slhdsa");
    WalletRpc("payer", "sendtoaddress", {"\"" + mldsa + "\"", "1.5"});
    WalletRpc("payer", "sendtoaddress", {"\"" + slhdsa + "\"", "2.5"});
    m_node->Generate(1);
    Sync();
    auto model = MakeModel(std::move(payer));
    const std::vector<Coin> unspent = Unspent("payer");
    const std::vector<Coin> mined = At(unspent, mined_to);
    ASSERT_GE(mined.size(), 2U);
    ASSERT_EQ(At(unspent, mldsa).size(), 1U);
    ASSERT_EQ(At(unspent, slhdsa).size(), 1U);

    SetCoinControlFeatures(true);
    const std::unique_ptr<::SendCoinsDialog> shown = ShowPage(*model);
    ::SendCoinsDialog& page = *shown;
    auto* change_box = page.findChild<QCheckBox*>("checkBoxCoinControlChange");

    // Two bech32 coins; an own change address typed and then broken by one
    // keystroke must not stay the change destination.
    const std::vector<Coin> picked_bech32{mined[0], mined[1]};
    EXPECT_EQ(PickCoins(page, picked_bech32), 2);
    const std::string abandoned = NewAddress("payer");
    QTest::keyClick(change_box, Qt::Key_Space);
    TypeChange(page, abandoned);
    EXPECT_EQ(Label(page, "labelCoinControlChangeLabel")->text(), "(no label)");
    QTest::keyClick(page.findChild<QValidatedLineEdit*>("lineEditCoinControlChange"), Qt::Key_Backspace);
    EXPECT_EQ(Label(page, "labelCoinControlChangeLabel")->text(), "Warning: Invalid Zelno address");
    const std::string payee_first = NewAddress("payee");
    Fill(Rows(page)[0], payee_first, "10");
    long bytes = BytesFigure(page);
    QString fee_text = CoinControlDialog::figureClipboardText(Label(page, "labelCoinControlFee")->text(), true, true);
    uint256 txid = Send(page);
    ASSERT_FALSE(txid.IsNull());
    UniValue raw = RawTransaction(txid);
    EXPECT_EQ(Inputs(raw), (std::set<COutPoint>{mined[0].outpoint, mined[1].outpoint}));
    ASSERT_EQ(raw["vout"].size(), 2U);
    for (const UniValue& out : raw["vout"].getValues()) {
        const std::string address = out["scriptPubKey"]["address"].get_str();
        EXPECT_NE(address, abandoned);
        if (address == payee_first) continue;
        EXPECT_TRUE(WalletRpc("payer", "getaddressinfo", {"\"" + address + "\""})["ismine"].get_bool()); // new change
    }
    ExpectFiguresMatchTheMempool(bytes, fee_text, txid);

    // One ML-DSA and one SLH-DSA coin, change to a chosen address of the wallet.
    const Coin pq_one = At(unspent, mldsa)[0];
    const Coin pq_two = At(unspent, slhdsa)[0];
    EXPECT_EQ(PickCoins(page, {pq_one, pq_two}), 2);
    const std::string chosen_change = WalletRpc("payer", "getnewaddress", {"\"change here\"", "\"bech32\""}).get_str();
    EXPECT_FALSE(change_box->isChecked()); // the sent page was cleared
    QTest::keyClick(change_box, Qt::Key_Space);
    TypeChange(page, chosen_change);
    EXPECT_EQ(Label(page, "labelCoinControlChangeLabel")->text(), "change here");
    const std::string payee_second = NewAddress("payee");
    Fill(Rows(page)[0], payee_second, "0.5");
    EXPECT_EQ(Label(page, "labelCoinControlQuantity")->text(), "2");
    bytes = BytesFigure(page);
    fee_text = CoinControlDialog::figureClipboardText(Label(page, "labelCoinControlFee")->text(), true, true);
    txid = Send(page);
    ASSERT_FALSE(txid.IsNull());
    raw = RawTransaction(txid);
    EXPECT_EQ(Inputs(raw), (std::set<COutPoint>{pq_one.outpoint, pq_two.outpoint}));
    const UniValue entry = m_node->Rpc("getmempoolentry", {"\"" + txid.GetHex() + "\""});
    CAmount paid_fee = 0, to_change = -1, to_payee = -1;
    ASSERT_TRUE(ParseFixedPoint(entry["fees"]["base"].getValStr(), 8, &paid_fee));
    ASSERT_EQ(raw["vout"].size(), 2U);
    for (const UniValue& out : raw["vout"].getValues()) {
        CAmount value = 0;
        ASSERT_TRUE(ParseFixedPoint(out["value"].getValStr(), 8, &value));
        const std::string address = out["scriptPubKey"]["address"].get_str();
        if (address == chosen_change) to_change = value;
        if (address == payee_second) to_payee = value;
    }
    EXPECT_EQ(to_payee, COIN / 2);
    EXPECT_EQ(to_change, 4 * COIN - COIN / 2 - paid_fee);
    ExpectFiguresMatchTheMempool(bytes, fee_text, txid);
}

TEST_F(SendCoinControlSection, TheDialogsFeeIsThePagesAndThePaidOneWithOrWithoutABlockBetween)
{
    ZELNO_START_NODE();
    auto payer = CreateWallet("payer");
    ASSERT_TRUE(CreateWallet("payee"));
    Fund("payer", 110);
    Sync();
    auto model = MakeModel(std::move(payer));
    SetCoinControlFeatures(true);
    const std::unique_ptr<::SendCoinsDialog> shown = ShowPage(*model);
    ::SendCoinsDialog& page = *shown;
    // Well above the fallback rate the estimate gives on a fresh chain.
    const CAmount custom_rate = 5 * model->wallet().getRequiredFee(1000) + 1'000;
    for (const bool custom : {false, true}) {
        for (const bool block_between : {false, true}) {
            SCOPED_TRACE(std::string(custom ? "custom" : "recommended") + (block_between ? ", a block between" : ""));
            QTest::mouseClick(Button(page, "buttonChooseFee"), Qt::LeftButton);
            auto* radio = page.findChild<QRadioButton*>(custom ? "radioCustomFee" : "radioSmartFee");
            QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(4, radio->height() / 2));
            ASSERT_TRUE(radio->isChecked());
            if (custom) page.findChild<ZelnoAmountField*>("customFee")->setValue(custom_rate);
            const std::vector<Coin> coins = Unspent("payer");
            ASSERT_FALSE(coins.empty());
            EXPECT_EQ(PickCoins(page, {coins.front()}), 1);
            Fill(Rows(page)[0], NewAddress("payee"), "1");
            if (block_between) {
                const int height = m_node->node().getNumBlocks() + 1;
                m_node->Generate(1);
                Sync();
                ASSERT_TRUE(WaitFor([&] { return sendClientModel().getNumBlocks() == height; }));
                QApplication::processEvents();
            }
            const QString page_fee = Label(page, "labelCoinControlFee")->text();
            // The dialog opened again, its figures read and closed unchanged.
            QString dialog_fee;
            OnModal([&](QWidget* modal) {
                if (qobject_cast<CoinControlDialog*>(modal)) {
                    if (auto* fee = modal->findChild<QLabel*>("labelCoinControlFee")) dialog_fee = fee->text();
                }
                modal->close();
            });
            QTest::mouseClick(Button(page, "pushButtonCoinControl"), Qt::LeftButton);
            EXPECT_EQ(dialog_fee.toStdString(), page_fee.toStdString());
            EXPECT_EQ(Label(page, "labelCoinControlFee")->text().toStdString(), page_fee.toStdString());
            QSignalSpy messages(model.get(), &WalletModel::message);
            const uint256 txid = Send(page);
            ASSERT_FALSE(txid.IsNull()) << (messages.empty() ? "" : messages.first()[1].toString().toStdString());
            // The figure is an estimate of the size; the rate is the page's.
            const UniValue entry = m_node->Rpc("getmempoolentry", {"\"" + txid.GetHex() + "\""});
            CAmount paid = 0, figure = 0;
            ASSERT_TRUE(ParseFixedPoint(entry["fees"]["base"].getValStr(), 8, &paid));
            const std::string figure_text = CoinControlDialog::figureClipboardText(dialog_fee, true, true).toStdString();
            ASSERT_TRUE(ParseFixedPoint(figure_text, 8, &figure)) << figure_text;
            EXPECT_NEAR(static_cast<double>(paid), static_cast<double>(figure), 0.1 * paid);
            if (custom) {
                EXPECT_NEAR(static_cast<double>(paid), custom_rate * entry["vsize"].get_int() / 1000.0, 0.02 * paid);
            }
            m_node->Generate(1);
            Sync();
        }
    }
}

TEST_F(SendCoinControlSection, TheBytesFigureIsTheSentTransactionsSizeForEveryRecipientType)
{
    ZELNO_START_NODE();
    auto payer = CreateWallet("payer");
    ASSERT_TRUE(CreateWallet("payee"));
    const std::string mined_to = Fund("payer", 108);
    Sync();
    auto model = MakeModel(std::move(payer));
    std::vector<Coin> mined = At(Unspent("payer"), mined_to);
    SetCoinControlFeatures(true);
    const std::unique_ptr<::SendCoinsDialog> shown = ShowPage(*model);
    ::SendCoinsDialog& page = *shown;

    // One bech32 coin pays each time. The figure counts that input at 67 + 1 and
    // the witness marker and flag at 2 bytes, where they weigh 50 + (2 + s) / 4
    // together, s the signature's length with its hash type: the figure is the
    // paid size plus 1 for s from 71 to 73 and plus 2 for s from 67 to 70 (a
    // low-R signature is 71 bytes, 70 when its s value is short). Outputs all
    // counted at 34 bytes miss by 4 or more, in either direction.
    const struct Case {
        const char* name;
        std::vector<std::string> types; // one recipient row per address type
    } cases[] = {
        {"P2WPKH", {"bech32"}},
        {"P2WSH", {"p2wsh"}},
        {"P2TR", {"p2tr"}},
        {"P2PKH", {"legacy"}},
        {"P2SH", {"p2sh-segwit"}},
        {"ML-DSA", {"mldsa"}},
        {"SLH-DSA", {"slhdsa"}},
        {"three recipients", {"mldsa", "legacy", "slhdsa"}},
    };
    // The wallet gives no P2WSH or P2TR addresses: those are paid to programs of no one's.
    const auto address = [&](const std::string& type) {
        uint256 program;
        program.SetHex("5eed");
        if (type == "p2wsh") return EncodeDestination(WitnessV0ScriptHash(program));
        if (type == "p2tr") return EncodeDestination(WitnessV1Taproot(XOnlyPubKey(program)));
        return NewAddress("payee", type);
    };
    ASSERT_GE(mined.size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Coin coin = mined.back();
        mined.pop_back();
        ASSERT_EQ(PickCoins(page, {coin}), 1);
        for (size_t i = 0; i < c.types.size(); ++i) {
            if (i > 0) QTest::mouseClick(Button(page, "addButton"), Qt::LeftButton);
            Fill(Rows(page)[i], address(c.types[i]), "1");
        }
        const long bytes = BytesFigure(page);
        const uint256 txid = Send(page);
        ASSERT_FALSE(txid.IsNull());
        const UniValue raw = RawTransaction(txid);
        EXPECT_EQ(Inputs(raw), std::set<COutPoint>{coin.outpoint});
        EXPECT_EQ(raw["vout"].size(), c.types.size() + 1); // with change
        const long vsize = raw["vsize"].get_int();
        EXPECT_GE(bytes - vsize, 0) << "Bytes " << bytes << " against vsize " << vsize;
        EXPECT_LE(bytes - vsize, 2) << "Bytes " << bytes << " against vsize " << vsize;
    }
}

} // namespace
} // namespace qt_tests
