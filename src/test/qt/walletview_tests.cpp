// The wallet view over a stub wallet that raises the wallet's notifications on
// demand and a node interface whose initial-download answer the test chooses:
// the notices of new transaction rows, the rescan progress dialog, and the
// wiring between the pages and to the wallet windows.

#include <qt/addressbookpage.h>
#include <qt/clientmodel.h>
#include <qt/guiutil.h>
#include <qt/optionsmodel.h>
#include <qt/overviewpage.h>
#include <qt/sendcoinsdialog.h>
#include <qt/signverifymessagedialog.h>
#include <qt/transactiontablemodel.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>
#include <qt/zelnounits.h>

#include <interfaces/handler.h>
#include <key_io.h>
#include <script/standard.h>
#include <uint256.h>

#include <test/lib/paths.h>
#include <test/qt/modal_answers.h>
#include <test/qt/node_fixture.h>
#include <test/qt/stub_wallet_fixture.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qt_tests {
namespace {

/** A stub that keeps every subscriber of the two notifications the view's
 *  models follow (the wallet model and its transaction table both subscribe),
 *  answers a name of its choice and counts the requests to stop a rescan. */
class NotifyingStub : public StubWallet
{
public:
    std::string name;
    int aborts{0};

    std::string getWalletName() override { return name; }
    void abortRescan() override { ++aborts; }
    std::unique_ptr<interfaces::Handler> handleShowProgress(ShowProgressFn fn) override
    {
        m_progress.push_back(std::move(fn));
        return interfaces::MakeHandler(std::function<void()>{});
    }
    std::unique_ptr<interfaces::Handler> handleTransactionChanged(TransactionChangedFn fn) override
    {
        m_changed.push_back(std::move(fn));
        return interfaces::MakeHandler(std::function<void()>{});
    }

    /** A transaction the wallet now holds, announced as the wallet does. */
    void arrive(const interfaces::WalletTx& wtx)
    {
        add(wtx, StubStatus(0));
        for (auto& fn : m_changed) fn(wtx.tx->GetHash(), wallet::CT_NEW);
    }
    void progress(int value)
    {
        for (auto& fn : m_progress) fn("Rescanning…", value);
    }

private:
    std::vector<ShowProgressFn> m_progress;
    std::vector<TransactionChangedFn> m_changed;
};

/** A node interface in initial block download while the test says so. */
class DownloadingNode : public FixedTipNode
{
public:
    using FixedTipNode::FixedTipNode;
    std::atomic<bool> downloading{false};
    bool isInitialBlockDownload() override { return downloading; }
};

struct Notice {
    QString date;
    int unit;
    CAmount amount;
    QString type;
    QString address;
    QString label;
    QString wallet;
};

class WalletView : public StubWalletTest
{
protected:
    void SetUp() override
    {
        StubWalletTest::SetUp();
        m_downloading = std::make_unique<DownloadingNode>(*m_inner);
        m_client_downloading = std::make_unique<ClientModel>(*m_downloading, m_options.get());
    }
    void TearDown() override
    {
        m_client_downloading.reset();
        m_downloading.reset();
        StubWalletTest::TearDown();
    }

    std::unique_ptr<DownloadingNode> m_downloading;
    std::unique_ptr<ClientModel> m_client_downloading;
};

/** A payment to the wallet of one output per (destination, amount). */
interfaces::WalletTx Payment(int tag, const std::vector<std::pair<CTxDestination, CAmount>>& outputs)
{
    interfaces::WalletTx wtx = StubTx(tag, outputs[0].second, outputs[0].first, 1'700'000'000 + tag);
    CMutableTransaction mtx(*wtx.tx);
    mtx.vout.clear();
    wtx.output_destinations.clear();
    wtx.output_ownership.clear();
    wtx.output_destination_ownership.clear();
    wtx.credit = 0;
    for (const auto& [dest, amount] : outputs) {
        mtx.vout.emplace_back(amount, GetScriptForDestination(dest));
        wtx.output_destinations.push_back(dest);
        wtx.output_ownership.push_back(wallet::ISMINE_SPENDABLE);
        wtx.output_destination_ownership.push_back(wallet::ISMINE_SPENDABLE);
        wtx.credit += amount;
    }
    wtx.tx = MakeTransactionRef(std::move(mtx));
    return wtx;
}

TEST_F(WalletView, AnnouncesTheFirstNewRowOutsideDownloadAndReplay)
{
    auto wallet = std::make_unique<NotifyingStub>();
    NotifyingStub* stub = wallet.get();
    stub->name = "<i>savings</i>";
    // Three receiving addresses of the wallet, one of them with a label a
    // notice must not render as markup.
    const std::map<std::string, std::pair<std::string, CAmount>> mine = {
        {EncodeDestination(StubKey(1)), {"<b>rent</b> & co", 1 * COIN}},
        {EncodeDestination(StubKey(2)), {"food", 2 * COIN}},
        {EncodeDestination(StubKey(3)), {"", 3 * COIN}},
    };
    for (int k = 1; k <= 3; ++k) {
        stub->book[StubKey(k)] = {mine.at(EncodeDestination(StubKey(k))).first, wallet::ISMINE_SPENDABLE};
        stub->scripts[GetScriptForDestination(StubKey(k))] = wallet::ISMINE_SPENDABLE;
    }
    const std::unique_ptr<WalletModel> model = Model(std::move(wallet));
    m_options->setDisplayUnit(1); // mZLN: the notice carries the wallet's unit
    TransactionTableModel* table = model->getTransactionTableModel();

    ::WalletView view(m_style.get(), nullptr);
    std::vector<Notice> notices;
    QObject::connect(&view, &::WalletView::incomingTransaction,
                     [&](const QString& date, int unit, const CAmount& amount, const QString& type,
                         const QString& address, const QString& label, const QString& wallet_name) {
                         notices.push_back({date, unit, amount, type, address, label, wallet_name});
                     });
    std::vector<int> starts;
    QObject::connect(table, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int start, int) { starts.push_back(start); });

    // Before the view has both models a new row is not announced.
    view.setWalletModel(model.get());
    stub->arrive(Payment(1, {{StubKey(3), COIN / 2}}));
    ASSERT_TRUE(WaitFor([&] { return table->rowCount() == 1; }));
    EXPECT_TRUE(notices.empty());
    view.setClientModel(m_client_downloading.get());

    // One transaction of three records: three rows at once, one notice, for the
    // row the batch starts with.
    stub->arrive(Payment(2, {{StubKey(1), 1 * COIN}, {StubKey(2), 2 * COIN}, {StubKey(3), 3 * COIN}}));
    ASSERT_TRUE(WaitFor([&] { return table->rowCount() == 4; }));
    ASSERT_EQ(starts.size(), 2u);
    ASSERT_EQ(notices.size(), 1u);
    const Notice& first = notices[0];
    const QString first_address =
        table->index(starts[1], 0).data(TransactionTableModel::AddressRole).toString();
    EXPECT_EQ(first.address, first_address);
    const auto& [label, amount] = mine.at(first_address.toStdString());
    EXPECT_EQ(first.amount, amount);
    EXPECT_EQ(first.label.toStdString(), label == "<b>rent</b> & co" ? "&lt;b&gt;rent&lt;/b&gt; &amp; co" : label);
    EXPECT_EQ(first.type, "Received with");
    EXPECT_EQ(first.unit, 1);
    EXPECT_EQ(first.wallet, "&lt;i&gt;savings&lt;/i&gt;");
    EXPECT_FALSE(first.date.isEmpty());

    // The labelled address alone, so that its escaping is seen whatever the order.
    stub->arrive(Payment(3, {{StubKey(1), 7 * COIN}}));
    ASSERT_TRUE(WaitFor([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices[1].label, "&lt;b&gt;rent&lt;/b&gt; &amp; co");
    EXPECT_EQ(notices[1].address, QString::fromStdString(EncodeDestination(StubKey(1))));

    // A payment out is announced too, with the amount the table gives.
    stub->arrive(StubTx(4, -4 * COIN, StubKey(9), 1'700'000'004));
    ASSERT_TRUE(WaitFor([&] { return notices.size() == 3; }));
    EXPECT_EQ(notices[2].amount, -4 * COIN);
    EXPECT_EQ(notices[2].type, "Sent to");

    // During initial block download: rows, no notice.
    m_downloading->downloading = true;
    stub->arrive(Payment(5, {{StubKey(2), COIN}}));
    ASSERT_TRUE(WaitFor([&] { return table->rowCount() == 7; }));
    EXPECT_EQ(notices.size(), 3u);
    m_downloading->downloading = false;

    // Twelve changes held back during a rescan: the table replays them, the
    // first two flagged as a burst; only the ten announced ones give notices.
    stub->progress(0);
    for (int i = 0; i < 12; ++i) stub->arrive(Payment(100 + i, {{StubKey(3), COIN + i}}));
    QApplication::processEvents();
    EXPECT_EQ(table->rowCount(), 7);
    stub->progress(100);
    ASSERT_TRUE(WaitFor([&] { return table->rowCount() == 19; }));
    QApplication::processEvents();
    EXPECT_EQ(notices.size(), 13u);
    for (size_t i = 3; i < notices.size(); ++i) EXPECT_GE(notices[i].amount, COIN + 2) << i;
}

TEST_F(WalletView, ShowsRescanProgressAndCancelAbortsTheRescan)
{
    auto wallet = std::make_unique<NotifyingStub>();
    NotifyingStub* stub = wallet.get();
    const std::unique_ptr<WalletModel> model = Model(std::move(wallet));
    ::WalletView view(m_style.get(), nullptr);
    view.setClientModel(m_client.get());
    view.setWalletModel(model.get());

    const auto dialogs = [] {
        QList<QProgressDialog*> out;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QProgressDialog*>(w)) out << d;
        }
        return out;
    };
    const auto settle = [] {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    // A report between, before any 0, opens nothing.
    view.showProgress("Rescanning…", 50);
    EXPECT_TRUE(dialogs().isEmpty());

    // 0 opens the dialog at 0, reports between move it, 100 closes it.
    const struct {
        int report;
        bool shown;
        int value;
    } steps[] = {{0, true, 0}, {30, true, 30}, {60, true, 60}, {100, false, 0}};
    QPointer<QProgressDialog> dialog;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.report);
        view.showProgress("Rescanning…", step.report);
        settle();
        if (step.report == 0) {
            ASSERT_EQ(dialogs().size(), 1);
            dialog = dialogs()[0];
            EXPECT_EQ(dialog->labelText(), "Rescanning…");
            EXPECT_EQ(dialog->windowTitle(), "Zelno Core - [regtest]");
            EXPECT_EQ(dialog->minimum(), 0);
            EXPECT_EQ(dialog->maximum(), 100);
            EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
            EXPECT_FALSE(dialog->autoClose());
        }
        if (step.shown) {
            ASSERT_TRUE(dialog);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(dialog->value(), step.value);
        } else {
            EXPECT_TRUE(dialog.isNull());
        }
    }
    EXPECT_EQ(stub->aborts, 0);

    // The wallet's own reports reach it through the model; Cancel, clicked,
    // makes the next report a request to stop.
    stub->progress(0);
    ASSERT_TRUE(WaitFor([&] { return dialogs().size() == 1 && dialogs()[0]->isVisible(); }));
    dialog = dialogs()[0];
    stub->progress(20);
    ASSERT_TRUE(WaitFor([&] { return dialog->value() == 20; }));
    SaveScreen(*dialog, "wallet-view-rescan");
    QPushButton* cancel = dialog->findChild<QPushButton*>();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "Cancel");
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(dialog->wasCanceled());
    const int value = dialog->value();
    stub->progress(40);
    ASSERT_TRUE(WaitFor([&] { return stub->aborts == 1; }));
    EXPECT_EQ(dialog->value(), value);
    stub->progress(100);
    ASSERT_TRUE(WaitFor([&] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }));

    // A second 0 while a dialog is open replaces it rather than leaving a
    // modal window nobody closes.
    view.showProgress("first", 0);
    view.showProgress("second", 0);
    settle();
    ASSERT_EQ(dialogs().size(), 1);
    EXPECT_EQ(dialogs()[0]->labelText(), "second");
    view.showProgress("second", 100);
    settle();
    EXPECT_TRUE(dialogs().isEmpty());
}

TEST_F(WalletView, OverviewAndSendPageWriteOneBalanceAlike)
{
    struct Case {
        CAmount balance;
        int unit;
        QString text;
    };
    // "_" stands for the thin space between groups.
    const auto text = [](const char* s) { return QString(s).replace('_', QChar(0x2009)); };
    const std::vector<Case> cases = {
        {504'784'771'046, ZelnoUnits::ZLN, text("5_047.84771046 ZLN")},
        {1'250'000'000, ZelnoUnits::ZLN, text("12.50000000 ZLN")},
        {123'456'789'012'345, ZelnoUnits::ZLN, text("1_234_567.89012345 ZLN")},
        {504'784'771'046, ZelnoUnits::mZLN, text("5_047_847.71046 mZLN")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        m_options->setDisplayUnit(c.unit);
        auto wallet = std::make_unique<StubWallet>();
        wallet->balances.balance = c.balance;
        const std::unique_ptr<WalletModel> model = Model(std::move(wallet));
        ::WalletView view(m_style.get(), nullptr);
        view.setClientModel(m_client.get());
        view.setWalletModel(model.get());
        auto* overview = view.findChild<::OverviewPage*>()->findChild<QLabel*>("labelBalance");
        auto* send = view.findChild<::SendCoinsDialog*>()->findChild<QLabel*>("labelBalance");
        ASSERT_TRUE(overview && send);
        // The overview's blanks before the figure only keep its column's width.
        EXPECT_EQ(overview->text().trimmed().toStdString(), c.text.toStdString());
        EXPECT_EQ(send->text().toStdString(), c.text.toStdString());
        if (c.balance == 504'784'771'046 && c.unit == ZelnoUnits::ZLN) {
            view.resize(900, 600);
            view.gotoOverviewPage();
            SaveScreen(view, "wallet-view-balance-overview");
            view.gotoSendCoinsPage();
            SaveScreen(view, "wallet-view-balance-send");
        }
    }
    m_options->setDisplayUnit(ZelnoUnits::ZLN);
}

TEST_F(WalletView, WiresItsPagesToEachOtherAndOpensTheWalletWindows)
{
    // Without a wallet model the wallet actions open nothing.
    {
        ::WalletView bare(m_style.get(), nullptr);
        bool opened = false;
        ModalAnswers answers([&](QWidget* modal) {
            opened = true;
            modal->close();
            return true;
        });
        bare.encryptWallet();
        bare.unlockWallet();
        bare.usedSendingAddresses();
        bare.usedReceivingAddresses();
        QTest::qWait(30);
        EXPECT_FALSE(opened);
        for (auto* page : bare.findChildren<AddressBookPage*>()) EXPECT_FALSE(page->isVisible());
    }

    auto wallet = std::make_unique<NotifyingStub>();
    NotifyingStub* stub = wallet.get();
    for (int i = 1; i <= 3; ++i) stub->add(StubTx(i, i * COIN, StubKey(i), 1'700'000'000 + 600 * i), StubStatus(3));
    const std::unique_ptr<WalletModel> model = Model(std::move(wallet));
    TransactionTableModel* table = model->getTransactionTableModel();
    ::WalletView view(m_style.get(), nullptr);
    view.setClientModel(m_client.get());
    view.setWalletModel(model.get());
    std::vector<std::pair<QString, QString>> messages;
    QObject::connect(&view, &::WalletView::message,
                     [&](const QString& title, const QString& text, unsigned int) { messages.emplace_back(title, text); });
    int clicked = 0, sent = 0;
    QObject::connect(&view, &::WalletView::transactionClicked, [&] { ++clicked; });
    QObject::connect(&view, &::WalletView::coinsSent, [&] { ++sent; });
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    auto* history = view.widget(1)->findChild<QTableView*>("transactionView");
    ASSERT_TRUE(history);
    const auto selected_hashes = [&] {
        QStringList out;
        for (const QModelIndex& index : history->selectionModel()->selectedRows()) {
            out << index.data(TransactionTableModel::TxHashRole).toString();
        }
        return out;
    };

    // A click on a recent transaction: the view says so and the history
    // makes that transaction its current row.
    auto* recent = view.widget(0)->findChild<QListView*>("listTransactions");
    ASSERT_TRUE(recent);
    ASSERT_TRUE(WaitFor([&] { return recent->model() && recent->model()->rowCount() == 3; }));
    const QModelIndex first = recent->model()->index(0, TransactionTableModel::ToAddress);
    const QString clicked_hash = first.data(TransactionTableModel::TxHashRole).toString();
    QString emitted_hash;
    QObject::connect(qobject_cast<OverviewPage*>(view.widget(0)), &OverviewPage::transactionClicked,
                     [&](const QModelIndex& index) { emitted_hash = index.data(TransactionTableModel::TxHashRole).toString(); });
    QTest::mouseClick(recent->viewport(), Qt::LeftButton, {}, recent->visualRect(first).center());
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(emitted_hash, clicked_hash);
    EXPECT_EQ(history->currentIndex().data(TransactionTableModel::TxHashRole).toString(), clicked_hash);

    // A payment sent from the send page: said, and selected in the history.
    const QString paid = table->index(2, 0).data(TransactionTableModel::TxHashRole).toString();
    auto* send = qobject_cast<SendCoinsDialog*>(view.widget(3));
    ASSERT_TRUE(send);
    Q_EMIT send->coinsSent(uint256S(paid.toStdString()));
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(selected_hashes(), QStringList{paid});

    // The export button under the history exports it; a file that cannot be
    // written is the history's message, passed on by the view.
    view.gotoHistoryPage();
    QPushButton* export_button = nullptr;
    for (auto* button : view.widget(1)->findChildren<QPushButton*>()) {
        if (button->text() == "&Export") export_button = button;
    }
    ASSERT_TRUE(export_button);
    SaveScreen(view, "wallet-view-history");
    EXPECT_EQ(export_button->toolTip(), "Export the data in the current tab to a file");
    test::TempDir dir;
    const QString bad = QString::fromStdString((dir.path() / "no-such-folder" / "history.csv").string());
    {
        ModalAnswers answers([&](QWidget* modal) {
            auto* file_dialog = qobject_cast<QFileDialog*>(modal);
            if (!file_dialog) return false;
            auto* edit = file_dialog->findChild<QLineEdit*>("fileNameEdit");
            edit->setText(bad);
            QTest::keyClick(edit, Qt::Key_Return);
            return true;
        });
        QTest::mouseClick(export_button, Qt::LeftButton);
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "Exporting Failed");

    // Masking reaches the overview's amounts.
    auto* balance = view.widget(0)->findChild<QLabel*>("labelBalance");
    ASSERT_TRUE(balance);
    Q_EMIT view.setPrivacy(true);
    const QString masked = balance->text();
    Q_EMIT view.setPrivacy(false);
    EXPECT_NE(balance->text(), masked);

    // The address windows come to the front, each with its half of the book.
    view.usedSendingAddresses();
    view.usedReceivingAddresses();
    QStringList address_windows;
    for (auto* page : view.findChildren<AddressBookPage*>()) {
        if (page->isVisible()) address_windows << page->windowTitle();
    }
    address_windows.sort();
    EXPECT_EQ(address_windows, (QStringList{"Receiving addresses", "Sending addresses"}));

    // Each sign or verify request opens a dialog of its own on its tab, with
    // the address filled in, deleted once closed.
    const QString address = QString::fromStdString(EncodeDestination(StubKey(1)));
    view.gotoSignMessageTab(address);
    view.gotoVerifyMessageTab(address);
    view.gotoVerifyMessageTab();
    const QList<SignVerifyMessageDialog*> dialogs = view.findChildren<SignVerifyMessageDialog*>();
    ASSERT_EQ(dialogs.size(), 3);
    const struct {
        int tab;
        const char* field;
        QString text;
    } expected[] = {{0, "addressIn_SM", address}, {1, "addressIn_VM", address}, {1, "addressIn_VM", ""}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(dialogs[i]->isVisible());
        EXPECT_EQ(dialogs[i]->findChild<QTabWidget*>("tabWidget")->currentIndex(), expected[i].tab);
        EXPECT_EQ(dialogs[i]->findChild<QLineEdit*>(expected[i].field)->text(), expected[i].text);
    }
    QPointer<SignVerifyMessageDialog> closed = dialogs[0];
    closed->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    for (auto* page : view.findChildren<AddressBookPage*>()) page->close();
}

} // namespace
} // namespace qt_tests
