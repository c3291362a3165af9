// Payment URIs reaching the window's send page on the real node and wallets:
// one handed over by a second zelno-qt, paid through the confirmation, and one
// typed into File > Open URI…. The payment server is wired to the window as the
// application wires it once the window is up.

#include <test/qt/confirmation_countdown.h>
#include <test/qt/tied_process.h>
#include <test/qt/zelnogui_wallet_fixture.h>

#include <qt/paymentserver.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/sendcoinsdialog.h>
#include <qt/sendcoinsentry.h>
#include <qt/sendconfirmationdialog.h>
#include <qt/zelnoamountfield.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qt_tests {
namespace {

// Adds lookups of the visible send page to the wallet window fixture. Both tolerate a page that is
// not there yet, so they can be polled while the window is still changing.
class PaymentHandOff : public WalletWindowTest
{
protected:
    /** The send page of the wallet shown, and its first row. */
    ::SendCoinsDialog* ShownSendPage()
    {
        // The window may hold several send pages, so the visible one is picked; null when none is
        // shown.
        for (auto* page : Window().findChildren<::SendCoinsDialog*>()) {
            if (page->isVisible()) return page;
        }
        return nullptr;
    }
    static QString PayTo(::SendCoinsDialog* page)
    {
        // Without a page or row the answer is an empty string, which simply fails a comparison
        // with an address instead of crashing the poll.
        auto* row = page ? page->findChild<::SendCoinsEntry*>() : nullptr;
        return row ? row->findChild<QValidatedLineEdit*>("payTo")->text() : QString();
    }
};

TEST_F(PaymentHandOff, URIsReachTheCurrentWalletsSendPageAndArePaid)
{
    ZELNO_START_NODE();
    WalletModel* payer = Model("payer");
    ASSERT_TRUE(payer);
    auto shop = CreateWallet("shop");
    ASSERT_TRUE(shop);
    Fund("payer");
    // Lets the wallets catch up with the blocks that Fund relied on before the balance is spent.
    m_node->Rpc("syncwithvalidationinterfacequeue");
    const QString address =
        QString::fromStdString(WalletRpc("shop", "getnewaddress", {"\"\"", "\"slhdsa\""}).get_str());

    Window().addWallet(payer);
    Window().show();
    ::PaymentServer server(nullptr, true);
    // The server must be listening before the second process starts, or that process would find
    // nobody to hand its URI to.
    ASSERT_NE(server.localServer(), nullptr);
    // Both directions are connected before uiReady(), since that call emits whatever was saved
    // until then.
    QObject::connect(&server, &::PaymentServer::receivedPaymentRequest, &Window(), &::ZelnoGUI::handlePaymentRequest);
    QObject::connect(&Window(), &::ZelnoGUI::receivedURI, &server, &::PaymentServer::handleURIOrFile);
    server.uiReady();

    // The second process gets this node's data directory and network, from which the socket's name
    // is derived, so it finds the server above.
    TiedProcess second;
    second.start(ZELNO_QT_PATH, {"-regtest", "-datadir=" + QString::fromStdString(m_node->dataDir().string()),
                                 "zelno:" + address + "?amount=1.5&label=Shop"});
    // Process exit and arrival of the URI can come in either order, so both are awaited together.
    ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning && PayTo(ShownSendPage()) == address; }))
        << second.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(Action("&Send", QKeySequence("Alt+2"))->isChecked());
    ::SendCoinsDialog* page = ShownSendPage();
    auto* row = page->findChild<::SendCoinsEntry*>();
    EXPECT_EQ(row->findChild<QLineEdit*>("addAsLabel")->text(), "Shop");
    // Amounts count in units of 1/100,000,000: 1.5 is 150,000,000.
    EXPECT_EQ(row->findChild<ZelnoAmountField*>("payAmount")->value(), 150'000'000);
    SaveScreen(Window(), "payment-uri-send-page");

    std::vector<uint256> sent;
    QObject::connect(page, &::SendCoinsDialog::coinsSent, [&sent](const uint256& id) { sent.push_back(id); });
    // The answer is registered before the click, because the click does not return until the
    // confirmation has been dealt with. The ASSERTs inside leave only this lambda, not the test.
    OnModal([](QWidget* modal) {
        auto* box = qobject_cast<SendConfirmationDialog*>(modal);
        ASSERT_TRUE(box);
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        // Yes is clicked only after the confirmation's countdown has run out.
        ASSERT_TRUE(CountedDown(*box));
        QTest::mouseClick(yes, Qt::LeftButton);
    });
    QTest::mouseClick(page->findChild<QPushButton*>("sendButton"), Qt::LeftButton);
    // Checked right after the click without waiting: coinsSent has to be emitted before the click
    // returns.
    ASSERT_EQ(sent.size(), 1U);
    const UniValue mempool = m_node->Rpc("getrawmempool");
    bool in_mempool = false;
    for (const UniValue& id : mempool.getValues()) in_mempool |= id.get_str() == sent[0].GetHex();
    EXPECT_TRUE(in_mempool);
    // The shop's wallet learns of the payment through queued notifications; asking before they are
    // processed could miss the transaction.
    m_node->Rpc("syncwithvalidationinterfacequeue");
    EXPECT_EQ(WalletRpc("shop", "gettransaction", {"\"" + sent[0].GetHex() + "\""})["amount"].getValStr(),
              "1.50000000");

    // File > Open URI… fills the cleared page.
    ASSERT_TRUE(WaitFor([&] { return PayTo(ShownSendPage()).isEmpty(); }));
    // Registered first again, since trigger() opens the dialog and returns after it is closed. The
    // page can therefore be checked directly afterwards.
    OnModal([&](QWidget* modal) {
        auto* field = modal->findChild<QValidatedLineEdit*>("uriEdit");
        ASSERT_TRUE(field);
        QTest::keyClicks(field, "zelno:" + address + "?amount=0.25");
        QTest::mouseClick(modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    Action("Open &URI…")->trigger();
    EXPECT_EQ(PayTo(ShownSendPage()), address);
    // 0.25 in the smallest units is 25,000,000.
    EXPECT_EQ(ShownSendPage()->findChild<::SendCoinsEntry*>()->findChild<ZelnoAmountField*>("payAmount")->value(),
              25'000'000);
}

} // namespace
} // namespace qt_tests
