// The wallet frame over wallet models of stub wallets: which views it takes,
// the page a new view opens on, navigation that reaches every view, actions and
// payment requests that reach only the current one, and the no-wallet page.

#include <qt/sendcoinsrecipient.h>
#include <qt/walletframe.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>

#include <test/qt/modal_answers.h>
#include <test/qt/stub_wallet_fixture.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <iterator>
#include <memory>
#include <vector>

namespace qt_tests {
namespace {

constexpr int OVERVIEW = 0;
constexpr int HISTORY = 1;
constexpr int RECEIVE = 2;
constexpr int SEND = 3;

class WalletFrame : public StubWalletTest
{
protected:
    std::unique_ptr<WalletModel> NewModel() { return Model(std::make_unique<StubWallet>()); }
    WalletView* NewView(::WalletFrame& frame) { return new WalletView(m_style.get(), &frame); }

    /** The texts in the pay-to fields of the view's send page, in order. */
    static QStringList PayTo(WalletView& view)
    {
        QStringList out;
        for (auto* edit : view.widget(SEND)->findChildren<QLineEdit*>("payTo")) out << edit->text();
        return out;
    }
    /** Whether the overview page of the view would show its out-of-sync warning. */
    static bool Warns(WalletView& view)
    {
        return !view.widget(OVERVIEW)->findChild<QWidget*>("labelWalletStatus")->isHidden();
    }
};

TEST_F(WalletFrame, TakesEachModelOnceAndOnlyWithAClientModel)
{
    ::WalletFrame frame(m_style.get(), nullptr);
    const std::unique_ptr<WalletModel> a = NewModel();
    const std::unique_ptr<WalletModel> b = NewModel();

    // Without a client model nothing is taken; a refused view stays the caller's.
    WalletView* early = NewView(frame);
    EXPECT_FALSE(frame.addWallet(a.get(), early));
    EXPECT_EQ(early->getWalletModel(), nullptr);
    delete early;

    frame.setClientModel(m_client.get());
    WalletView* null_view = NewView(frame);
    EXPECT_FALSE(frame.addWallet(nullptr, null_view));
    delete null_view;

    // Out of sync until told otherwise.
    QPointer<WalletView> first = NewView(frame);
    ASSERT_TRUE(frame.addWallet(a.get(), first));
    EXPECT_EQ(first->getWalletModel(), a.get());
    EXPECT_TRUE(Warns(*first));
    // Added, but the no-wallet page stays until a wallet is made current.
    EXPECT_EQ(frame.currentWalletView(), nullptr);
    EXPECT_EQ(frame.currentWalletModel(), nullptr);

    QPointer<WalletView> twice = NewView(frame);
    EXPECT_FALSE(frame.addWallet(a.get(), twice));
    EXPECT_EQ(twice->getWalletModel(), nullptr);
    delete twice;
    frame.setCurrentWallet(a.get());
    EXPECT_EQ(frame.currentWalletView(), first.data());
    EXPECT_EQ(frame.currentWalletModel(), a.get());

    // The flag reaches the views there and the views to come.
    frame.showOutOfSyncWarning(false);
    EXPECT_FALSE(Warns(*first));
    QPointer<WalletView> second = NewView(frame);
    ASSERT_TRUE(frame.addWallet(b.get(), second));
    EXPECT_FALSE(Warns(*second));
    frame.showOutOfSyncWarning(true);
    EXPECT_TRUE(Warns(*first));
    EXPECT_TRUE(Warns(*second));

    // A model without a view is ignored.
    const std::unique_ptr<WalletModel> stranger = NewModel();
    frame.setCurrentWallet(stranger.get());
    frame.removeWallet(stranger.get());
    EXPECT_EQ(frame.currentWalletView(), first.data());

    // Removing deletes the view; the other one is shown.
    frame.removeWallet(a.get());
    EXPECT_TRUE(first.isNull());
    frame.setCurrentWallet(b.get());
    EXPECT_EQ(frame.currentWalletView(), second.data());
    frame.removeWallet(b.get());
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(frame.currentWalletView(), nullptr);
}

TEST_F(WalletFrame, NewViewsOpenOnThePageTheUserIsOn)
{
    ::WalletFrame frame(m_style.get(), nullptr);
    frame.setClientModel(m_client.get());
    std::vector<std::unique_ptr<WalletModel>> models;
    for (int i = 0; i < 4; ++i) models.push_back(NewModel());

    // With the no-wallet page shown: the overview, whatever page the view was on.
    WalletView* first = NewView(frame);
    first->setCurrentIndex(RECEIVE);
    ASSERT_TRUE(frame.addWallet(models[0].get(), first));
    EXPECT_EQ(first->currentIndex(), OVERVIEW);
    frame.setCurrentWallet(models[0].get());

    // Each page of the current view is the page a new view opens on.
    const struct {
        void (::WalletFrame::*go)();
        int page;
    } pages[] = {
        {&::WalletFrame::gotoHistoryPage, HISTORY},
        {&::WalletFrame::gotoReceiveCoinsPage, RECEIVE},
        {&::WalletFrame::gotoOverviewPage, OVERVIEW},
    };
    std::vector<WalletView*> views{first};
    for (size_t i = 0; i < std::size(pages); ++i) {
        SCOPED_TRACE(pages[i].page);
        (frame.*pages[i].go)();
        for (WalletView* view : views) EXPECT_EQ(view->currentIndex(), pages[i].page);
        WalletView* view = NewView(frame);
        ASSERT_TRUE(frame.addWallet(models[i + 1].get(), view));
        EXPECT_EQ(view->currentIndex(), pages[i].page);
        views.push_back(view);
    }

    // Switching wallets keeps the page.
    frame.gotoSendCoinsPage();
    frame.setCurrentWallet(models[2].get());
    EXPECT_EQ(frame.currentWalletView()->currentIndex(), SEND);
}

TEST_F(WalletFrame, SendsAnAddressToEveryViewAndRequestsToTheCurrentOne)
{
    ::WalletFrame frame(m_style.get(), nullptr);
    frame.setClientModel(m_client.get());
    const std::unique_ptr<WalletModel> a = NewModel();
    const std::unique_ptr<WalletModel> b = NewModel();

    // The no-wallet page: its button asks for a new wallet; requests and
    // wallet actions find no view and open nothing.
    auto* stack = frame.findChild<QStackedWidget*>();
    ASSERT_TRUE(stack);
    QSignalSpy create(&frame, &::WalletFrame::createWalletButtonClicked);
    QPushButton* button = nullptr;
    for (auto* candidate : stack->currentWidget()->findChildren<QPushButton*>()) {
        if (candidate->text() == "Create a new wallet") button = candidate;
    }
    ASSERT_TRUE(button);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(create.count(), 1);
    auto* label = stack->currentWidget()->findChild<QLabel*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "No wallet has been loaded.\nGo to File > Open Wallet to load a wallet.\n- OR -");
    SaveScreen(frame, "wallet-frame-no-wallet");

    SendCoinsRecipient request;
    request.address = "zlnrt1qanything";
    EXPECT_FALSE(frame.handlePaymentRequest(request));
    {
        ModalAnswers answers([](QWidget* modal) {
            modal->close();
            return true;
        });
        const auto visible_windows = [] {
            int n = 0;
            for (QWidget* w : QApplication::topLevelWidgets()) n += w->isVisible();
            return n;
        };
        const int before = visible_windows();
        bool opened = false;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] { opened |= QApplication::activeModalWidget() != nullptr; });
        probe.start(1);
        frame.gotoLoadPSBT(true);
        frame.gotoLoadPSBT(false);
        frame.backupWallet();
        frame.encryptWallet();
        frame.changePassphrase();
        frame.unlockWallet();
        frame.usedSendingAddresses();
        frame.usedReceivingAddresses();
        frame.gotoSignMessageTab();
        frame.gotoVerifyMessageTab();
        QTest::qWait(20);
        EXPECT_FALSE(opened);
        EXPECT_EQ(visible_windows(), before);
    }
    frame.hide();

    WalletView* va = NewView(frame);
    WalletView* vb = NewView(frame);
    ASSERT_TRUE(frame.addWallet(a.get(), va));
    ASSERT_TRUE(frame.addWallet(b.get(), vb));
    frame.setCurrentWallet(a.get());

    // An address goes into every view's send page; none only switches.
    frame.gotoSendCoinsPage("zlnrt1qfirst");
    for (WalletView* view : {va, vb}) {
        EXPECT_EQ(view->currentIndex(), SEND);
        EXPECT_EQ(PayTo(*view), QStringList{"zlnrt1qfirst"});
    }
    frame.gotoOverviewPage();
    frame.gotoSendCoinsPage();
    for (WalletView* view : {va, vb}) {
        EXPECT_EQ(view->currentIndex(), SEND);
        EXPECT_EQ(PayTo(*view), QStringList{"zlnrt1qfirst"});
    }

    // A payment request fills the current view only, which stays on its page.
    frame.gotoOverviewPage();
    request.address = "zlnrt1qrequest";
    EXPECT_TRUE(frame.handlePaymentRequest(request));
    EXPECT_EQ(va->currentIndex(), OVERVIEW);
    EXPECT_TRUE(PayTo(*va).contains("zlnrt1qrequest"));
    EXPECT_FALSE(PayTo(*vb).contains("zlnrt1qrequest"));
}

} // namespace
} // namespace qt_tests
