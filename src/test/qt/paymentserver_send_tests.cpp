// A payment URI from a second zelno-qt paid through the send page, on the
// real node and wallets: the hand-off, the row it fills, and the payment.

#include <test/qt/send_fixture.h>

#include <qt/paymentserver.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/sendcoinsdialog.h>
#include <qt/sendcoinsentry.h>
#include <qt/sendconfirmationdialog.h>
#include <qt/zelnoamountfield.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qt_tests {
namespace {

class PaymentHandOff : public SendTest
{
};

TEST_F(PaymentHandOff, URIFromASecondZelnoQtIsPaidThroughTheSendPage)
{
    ZELNO_START_NODE();
    auto payer = CreateWallet("payer");
    ASSERT_TRUE(CreateWallet("shop"));
    Fund("payer");
    Sync();
    auto model = MakeModel(std::move(payer));
    const QString address =
        QString::fromStdString(WalletRpc("shop", "getnewaddress", {"\"\"", "\"slhdsa\""}).get_str());

    ::SendCoinsDialog page(platformStyle());
    page.setClientModel(&sendClientModel());
    page.setModel(model.get());
    std::vector<uint256> sent;
    QObject::connect(&page, &::SendCoinsDialog::coinsSent, [&sent](const uint256& id) { sent.push_back(id); });

    ::PaymentServer server(nullptr, true);
    ASSERT_NE(server.localServer(), nullptr);
    QObject::connect(&server, &::PaymentServer::receivedPaymentRequest, &page, &::SendCoinsDialog::handlePaymentRequest);
    server.uiReady();

    QProcess second;
    second.start(ZELNO_QT_PATH, {"-regtest", "-datadir=" + QString::fromStdString(m_node->dataDir().string()),
                                 "zelno:" + address + "?amount=1.5&label=Shop"});
    auto* row = page.findChild<::SendCoinsEntry*>();
    ASSERT_TRUE(row);
    auto* pay_to = row->findChild<QValidatedLineEdit*>("payTo");
    ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning && pay_to->text() == address; }))
        << second.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(row->findChild<QLineEdit*>("addAsLabel")->text(), "Shop");
    EXPECT_EQ(row->findChild<ZelnoAmountField*>("payAmount")->value(), 150'000'000);

    OnModal([](QWidget* modal) {
        auto* box = qobject_cast<SendConfirmationDialog*>(modal);
        ASSERT_TRUE(box);
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        ASSERT_TRUE(QTest::qWaitFor([yes] { return yes->isEnabled(); }, PATIENCE_MS));
        QTest::mouseClick(yes, Qt::LeftButton);
    });
    QTest::mouseClick(page.findChild<QPushButton*>("sendButton"), Qt::LeftButton);
    ASSERT_EQ(sent.size(), 1U);
    const UniValue mempool = m_node->Rpc("getrawmempool");
    bool found = false;
    for (const UniValue& id : mempool.getValues()) found |= id.get_str() == sent[0].GetHex();
    EXPECT_TRUE(found);
    Sync();
    const UniValue tx = WalletRpc("shop", "gettransaction", {"\"" + sent[0].GetHex() + "\""});
    EXPECT_EQ(tx["amount"].getValStr(), "1.50000000");
}

} // namespace
} // namespace qt_tests
