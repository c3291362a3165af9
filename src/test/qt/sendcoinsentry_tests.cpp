#include <qt/sendcoinsentry.h>

#include <interfaces/node.h>
#include <key_io.h>
#include <policy/policy.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/zelnoamountfield.h>
#include <script/standard.h>
#include <test/qt/send_fixture.h>
#include <qt/addresstablemodel.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

namespace qt_tests {
namespace {

class SendCoinsEntry : public SendTest
{
protected:
    static QValidatedLineEdit* PayTo(::SendCoinsEntry& row) { return row.findChild<QValidatedLineEdit*>("payTo"); }
    static QLineEdit* Label(::SendCoinsEntry& row) { return row.findChild<QLineEdit*>("addAsLabel"); }
    static ZelnoAmountField* Amount(::SendCoinsEntry& row) { return row.findChild<ZelnoAmountField*>("payAmount"); }
    static bool Marked(QWidget* w) { return w->styleSheet().contains("#FF8080"); }
    static bool AmountMarked(::SendCoinsEntry& row)
    {
        return Marked(Amount(row)->findChild<QAbstractSpinBox*>());
    }
    CAmount DustThreshold(const std::string& address)
    {
        const CTxOut out(0, GetScriptForDestination(DecodeDestination(address)));
        return GetDustThreshold(out, m_node->node().getDustRelayFee());
    }
};

TEST_F(SendCoinsEntry, ValidatesAndMarksExactlyTheFaultyFields)
{
    ZELNO_START_NODE();
    auto wallet = CreateWallet("payer");
    auto model = MakeModel(std::move(wallet));
    const std::string bech32 = WalletRpc("payer", "getnewaddress").get_str();
    const std::string mldsa = WalletRpc("payer", "getnewaddress", {"\"\"", "\"mldsa\""}).get_str();
    const CAmount dust = DustThreshold(bech32);
    const CAmount pq_dust = DustThreshold(mldsa);
    ASSERT_GT(dust, 0);
    ASSERT_GT(pq_dust, dust); // the longer program costs more to spend

    struct Case {
        std::string address;
        const char* amount; // typed in ZLN; nullptr leaves the field empty
        bool address_marked;
        bool amount_marked;
    };
    const auto zln = [](CAmount a) { return QString::number(a / 1e8, 'f', 8).toStdString(); };
    const std::string at_dust = zln(dust), below_dust = zln(dust - 1), above_dust = zln(dust + 1);
    const std::string pq_below = zln(pq_dust - 1), pq_at = zln(pq_dust);
    const std::vector<Case> cases{
        {bech32, "1", false, false},
        {bech32, "0", false, true},
        {bech32, nullptr, false, true},
        {bech32, below_dust.c_str(), false, true},
        {bech32, at_dust.c_str(), false, false},
        {bech32, above_dust.c_str(), false, false},
        {"zlnrt1qinvalid", "1", true, false},
        {"", "1", true, false},
        {"zlnrt1qinvalid", "0", true, true},
        {mldsa, "1", false, false},
        {mldsa, pq_below.c_str(), false, true},
        {mldsa, pq_at.c_str(), false, false},
        // The main network's address is not one of this network's.
        {"zln1qqqqsyqcyq5rqwzqfpg9scrgwpugpzysnjvzccz", "1", true, false},
        // The same program encoded for this network by hand.
        {"zlnrt1qqqqsyqcyq5rqwzqfpg9scrgwpugpzysnewjsll", "1", false, false},
    };
    ::SendCoinsEntry row(platformStyle());
    row.setModel(model.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + " / " + (c.amount ? c.amount : "empty"));
        row.clear();
        QTest::keyClicks(PayTo(row), QString::fromStdString(c.address));
        if (c.amount) QTest::keyClicks(Amount(row)->findChild<QAbstractSpinBox*>(), c.amount);
        EXPECT_EQ(row.validate(m_node->node()), !c.address_marked && !c.amount_marked);
        EXPECT_EQ(Marked(PayTo(row)), c.address_marked);
        EXPECT_EQ(AmountMarked(row), c.amount_marked);
    }
    // A negative amount set by the program is refused too.
    row.clear();
    row.setAddress(QString::fromStdString(bech32));
    row.setAmount(-5);
    EXPECT_FALSE(row.validate(m_node->node()));
    EXPECT_TRUE(AmountMarked(row));
    // Without a model nothing is valid and nothing is marked.
    ::SendCoinsEntry bare(platformStyle());
    bare.setAddress("nonsense");
    EXPECT_FALSE(bare.validate(m_node->node()));
    EXPECT_FALSE(Marked(PayTo(bare)));

    // getValue hands the texts back as they are.
    row.clear();
    QTest::keyClicks(PayTo(row), QString::fromStdString(mldsa));
    QTest::keyClicks(Label(row), " spaced ");
    QTest::keyClicks(Amount(row)->findChild<QAbstractSpinBox*>(), "2.5");
    row.checkSubtractFeeFromAmount();
    const SendCoinsRecipient value = row.getValue();
    EXPECT_EQ(value.address.toStdString(), mldsa);
    EXPECT_EQ(value.label, " spaced ");
    EXPECT_EQ(value.amount, 250'000'000);
    EXPECT_TRUE(value.subtractFeeFromAmount);
    EXPECT_FALSE(row.isClear());
    row.setAddress("");
    EXPECT_TRUE(row.isClear()); // a label and an amount alone leave it clear
}

TEST_F(SendCoinsEntry, LabelsFromTheBookSetValueChooserAndPaste)
{
    ZELNO_START_NODE();
    auto wallet = CreateWallet("payer");
    auto model = MakeModel(std::move(wallet));
    const std::string known = WalletRpc("payer", "getnewaddress", {"\"\"", "\"slhdsa\""}).get_str();
    const std::string unknown = WalletRpc("payer", "getnewaddress").get_str();
    // A sending entry of the book (any address; this one the node's own).
    WalletRpc("payer", "setlabel", {"\"" + known + "\"", "\"rent\""});
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return model->getAddressTableModel() &&
               model->getAddressTableModel()->labelForAddress(QString::fromStdString(known)) == "rent";
    }));

    ::SendCoinsEntry row(platformStyle());
    row.setModel(model.get());
    row.show(); // the buttons take clicks only when shown
    QTest::keyClicks(Label(row), "typed");
    QTest::keyClicks(PayTo(row), QString::fromStdString(unknown));
    EXPECT_EQ(Label(row)->text(), "typed"); // not in the book: the typed label stays
    PayTo(row)->clear();
    QTest::keyClicks(PayTo(row), QString::fromStdString(known));
    EXPECT_EQ(Label(row)->text(), "rent");

    // setValue: the recipient's own label wins, an empty one leaves the book's.
    SendCoinsRecipient r;
    r.address = QString::fromStdString(known);
    r.amount = 12345;
    r.label = "from the link";
    r.message = "for the rent";
    row.setValue(r);
    EXPECT_EQ(Label(row)->text(), "from the link");
    EXPECT_EQ(Amount(row)->value(), 12345);
    auto* message = row.findChild<QLabel*>("messageTextLabel");
    EXPECT_EQ(message->text(), "for the rent");
    EXPECT_FALSE(message->isHidden());
    r.label.clear();
    r.message.clear();
    row.setValue(r);
    EXPECT_EQ(Label(row)->text(), "rent");
    EXPECT_TRUE(message->isHidden());
    EXPECT_TRUE(row.findChild<QLabel*>("messageLabel")->isHidden());
    EXPECT_EQ(row.getValue().message, "");

    // Cancelling the chooser leaves the row as it was.
    OnModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QTest::mouseClick(row.findChild<QToolButton*>("addressBookButton"), Qt::LeftButton);
    EXPECT_EQ(PayTo(row)->text().toStdString(), known);
    EXPECT_EQ(Label(row)->text(), "rent");

    // Pasting: the clipboard's text replaces the address, an empty one empties it.
    QApplication::clipboard()->setText(QString::fromStdString(unknown));
    QTest::mouseClick(row.findChild<QToolButton*>("pasteButton"), Qt::LeftButton);
    EXPECT_EQ(PayTo(row)->text().toStdString(), unknown);
    QApplication::clipboard()->clear();
    QTest::mouseClick(row.findChild<QToolButton*>("pasteButton"), Qt::LeftButton);
    EXPECT_EQ(PayTo(row)->text(), "");
}

} // namespace
} // namespace qt_tests
