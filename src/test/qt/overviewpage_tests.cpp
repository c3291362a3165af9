// The overview page over a wallet interface answering from memory and a node
// interface without a node: balances per wallet kind, privacy masking, the five
// recent transactions with their clicks, and the delegate's painting.

#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/overviewpage.h>
#include <qt/overviewpage/txviewdelegate.h>
#include <qt/platformstyle.h>
#include <qt/transactionoverviewwidget.h>
#include <qt/transactiontablemodel.h>
#include <qt/walletmodel.h>
#include <qt/zelnounits.h>

#include <script/standard.h>

#include <test/qt/stub_wallet_fixture.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace qt_tests {
namespace {

using Style = ::ZelnoUnits::SeparatorStyle;

// Fixture for the page tests. Inside this namespace its name hides the widget's, so the widget
// under test is spelled ::OverviewPage throughout. Model(), m_style and m_client are inherited
// from StubWalletTest.
class OverviewPage : public StubWalletTest
{
protected:
    // The name has to be the object name of a QLabel below page; findChild returns null for any
    // other name, including that of a child of another class such as the two status buttons.
    static QLabel* Label(QWidget& page, const char* name) { return page.findChild<QLabel*>(name); }
    // Builds the expected label text with the formatter itself, so the tests compare amounts
    // without repeating digit grouping. With privacy set the digits are masked, which is why
    // callers pass 0 as the amount in that case.
    static QString Text(CAmount amount, bool privacy = false)
    {
        return ::ZelnoUnits::formatWithPrivacy(::ZelnoUnits::ZLN, amount, Style::ALWAYS, privacy);
    }
};

TEST_F(OverviewPage, BalancesPerWalletKind)
{
    // A descriptor wallet has no watch-only balances; a legacy one may have them.
    interfaces::WalletBalances desc;
    // The three amounts differ, so two labels filled the wrong way round would be noticed; their
    // sum, 13 coins, is the total expected for a descriptor wallet.
    desc.balance = 10 * COIN;
    desc.unconfirmed_balance = 2 * COIN;
    desc.immature_balance = COIN;
    interfaces::WalletBalances legacy = desc;
    // The wallet's own immature amount is zero while the watch-only one below is 5 coins. In the
    // case with keys the immature row can therefore show only on account of the watch-only column,
    // and the main total falls to 10 + 2 + 0 = 12.
    legacy.immature_balance = 0;
    legacy.have_watch_only = true;
    legacy.watch_only_balance = 3 * COIN;
    legacy.unconfirmed_watch_only_balance = COIN;
    legacy.immature_watch_only_balance = 5 * COIN;
    // One wallet kind with the page state expected for it. In the last case, a legacy wallet
    // without keys, the watch-only amounts move into the main column: 3, 1 and 5 coins with a
    // total of 9, and the separate column stays hidden.
    const struct Case {
        const char* name;
        bool legacy;
        bool keys_disabled;
        bool watch_only;
        CAmount main[4];     // available, pending, immature, total
        bool watch_column;   // the watch-only column is written and shows
        bool watch_immature; // labelWatchImmature shows
    } cases[] = {
        {"descriptor with keys", false, false, false, {10 * COIN, 2 * COIN, COIN, 13 * COIN}, false, false},
        {"descriptor watch-only", false, true, false, {10 * COIN, 2 * COIN, COIN, 13 * COIN}, false, false},
        {"legacy with keys", true, false, true, {10 * COIN, 2 * COIN, 0, 12 * COIN}, true, true},
        {"legacy without keys", true, true, true, {3 * COIN, COIN, 5 * COIN, 9 * COIN}, false, false},
    };
    // Same order as Case::main, since the loop below uses one index for both arrays.
    const char* main_labels[] = {"labelBalance", "labelUnconfirmed", "labelImmature", "labelTotal"};
    for (const Case& c : cases) {
        // Each case gets its own wallet, model and page, so visibility left by one case cannot
        // affect the next. The flags are set before the move, after which this pointer is null.
        auto wallet = std::make_unique<StubWallet>();
        wallet->balances = c.legacy ? legacy : desc;
        wallet->legacy = c.legacy;
        wallet->keys_disabled = c.keys_disabled;
        wallet->watch_only = c.watch_only;
        const std::unique_ptr<WalletModel> model = Model(std::move(wallet));
        ::OverviewPage page(m_style.get());
        // Without a model the labels hold their initial placeholder texts. The check of
        // labelWatchAvailable further down relies on this: a placeholder still in place shows that
        // the column was not written.
        EXPECT_EQ(Label(page, "labelBalance")->text(), "21 000 000 000.00000000 ZLN") << c.name;
        EXPECT_EQ(Label(page, "labelUnconfirmed")->text(), "0.00000000 ZLN") << c.name;
        page.setWalletModel(model.get());
        // isVisible() is true only when the widget and its parents are shown, so the page has to
        // be shown before any visibility check below.
        page.show();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Label(page, main_labels[i])->text(), Text(c.main[i])) << c.name << i;
        if (c.watch_column) {
            EXPECT_EQ(Label(page, "labelWatchAvailable")->text(), Text(3 * COIN)) << c.name;
            EXPECT_EQ(Label(page, "labelWatchPending")->text(), Text(COIN)) << c.name;
            EXPECT_EQ(Label(page, "labelWatchImmature")->text(), Text(5 * COIN)) << c.name;
            EXPECT_EQ(Label(page, "labelWatchTotal")->text(), Text(9 * COIN)) << c.name;
        } else {
            EXPECT_EQ(Label(page, "labelWatchAvailable")->text(), "21 000 000 000.00000000 ZLN") << c.name;
        }
        EXPECT_EQ(Label(page, "labelWatchonly")->isVisible(), c.watch_column) << c.name;
        EXPECT_EQ(Label(page, "labelWatchTotal")->isVisible(), c.watch_column) << c.name;
        EXPECT_EQ(Label(page, "labelWatchImmature")->isVisible(), c.watch_immature) << c.name;
        // Something immature (in either column) shows the immature row.
        EXPECT_TRUE(Label(page, "labelImmatureText")->isVisible()) << c.name;
        // A wallet without keys never shows the column, whatever the wallet says.
        Q_EMIT model->notifyWatchonlyChanged(true);
        // For the descriptor wallet with keys this signal turns a hidden column into a visible
        // one; for the two cases with keys disabled it has to change nothing.
        EXPECT_EQ(Label(page, "labelWatchonly")->isVisible(), !c.keys_disabled) << c.name;

        // Nothing immature: the row hides.
        interfaces::WalletBalances none = c.legacy ? legacy : desc;
        // Both amounts are cleared because either one alone keeps the row visible.
        none.immature_balance = 0;
        none.immature_watch_only_balance = 0;
        page.setBalance(none);
        EXPECT_FALSE(Label(page, "labelImmatureText")->isVisible()) << c.name;
        EXPECT_FALSE(Label(page, "labelImmature")->isVisible()) << c.name;
    }
}

TEST_F(OverviewPage, PrivacyMasksBalancesAndHidesTheList)
{
    ::OverviewPage early(m_style.get());
    early.show();
    // Before any balances: the placeholders stay, the list hides.
    early.setPrivacy(true);
    // The mode alone does not write the labels while there are no balances to format, whereas the
    // list reacts at once.
    EXPECT_EQ(Label(early, "labelBalance")->text(), "21 000 000 000.00000000 ZLN");
    EXPECT_FALSE(early.findChild<TransactionOverviewWidget*>("listTransactions")->isVisible());

    auto wallet = std::make_unique<StubWallet>();
    wallet->balances.balance = 7 * COIN;
    wallet->balances.unconfirmed_balance = COIN;
    wallet->balances.immature_balance = 2 * COIN;
    const std::unique_ptr<WalletModel> model = Model(std::move(wallet));
    early.setWalletModel(model.get());
    // The mode was switched on before the model came, so the first balances must arrive masked
    // without another setPrivacy() call.
    EXPECT_EQ(Label(early, "labelBalance")->text(), Text(0, true));

    ::OverviewPage page(m_style.get());
    page.setWalletModel(model.get());
    page.show();
    auto* list = page.findChild<TransactionOverviewWidget*>("listTransactions");
    // 7 available + 1 unconfirmed + 2 immature = 10 coins.
    EXPECT_EQ(Label(page, "labelTotal")->text(), Text(10 * COIN));
    page.setPrivacy(true);
    // One string serves for all four labels: the amounts 7, 1, 2 and 10 must give the same mask as
    // 0, so that not even the number of digits shows.
    const QString masked = Text(0, true);
    EXPECT_FALSE(masked.contains('0'));
    EXPECT_TRUE(masked.contains('#'));
    for (const char* name : {"labelBalance", "labelUnconfirmed", "labelImmature", "labelTotal"}) {
        EXPECT_EQ(Label(page, name)->text(), masked) << name;
    }
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(page.statusTip(), "Privacy mode activated for the Overview tab. To unmask the values, uncheck "
                                "Settings->Mask values.");
    // Later balances are masked as well; leaving the mode shows them.
    interfaces::WalletBalances more;
    // Differs from the earlier 7 coins, so the check after leaving the mode proves that the
    // balance set while masked was kept, not the one before it.
    more.balance = 8 * COIN;
    page.setBalance(more);
    EXPECT_EQ(Label(page, "labelBalance")->text(), masked);
    page.setPrivacy(false);
    EXPECT_EQ(Label(page, "labelBalance")->text(), Text(8 * COIN));
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(page.statusTip().isEmpty());
}

TEST_F(OverviewPage, RecentTransactionsAlertsAndSyncButtons)
{
    auto wallet = std::make_unique<StubWallet>();
    // Ownership goes to Model() further down; this plain pointer is for filling the wallet until
    // then.
    StubWallet* stub = wallet.get();
    uint256 program;
    program.begin()[0] = 0x5a;
    const CTxDestination mldsa = WitnessV2MLDSA(program);
    stub->add(StubTx(1, 12 * COIN, StubKey(1), 1'700'000'100), StubStatus(30));
    stub->add(StubTx(2, -3 * COIN, StubKey(2), 1'700'000'200), StubStatus(20));
    stub->add(StubTx(3, 2 * COIN, mldsa, 1'700'000'300), StubStatus(8));
    stub->add(StubTx(4, COIN / 2, StubKey(4), 1'700'000'400, wallet::ISMINE_WATCH_ONLY), StubStatus(7));
    stub->add(StubTx(5, 4 * COIN, StubKey(5), 1'700'000'500), StubStatus(0));       // pending
    stub->add(StubTx(6, -COIN, StubKey(6), 1'700'000'600), StubStatus(-1));         // conflicted: hidden
    // Added last but with the earliest time, so a list ordered by insertion instead of time would
    // fail the checks below.
    stub->add(StubTx(7, COIN / 10, StubKey(7), 1'700'000'050), StubStatus(40));     // the oldest: beyond five
    stub->balances.balance = 12 * COIN;
    stub->balances.unconfirmed_balance = 4 * COIN;
    const std::unique_ptr<WalletModel> model = Model(std::move(wallet));
    TransactionTableModel* table = model->getTransactionTableModel();
    // The table keeps all seven, the conflicted one included; leaving rows out is up to the page's
    // list.
    ASSERT_EQ(table->rowCount(), 7);

    ::OverviewPage page(m_style.get());
    page.setClientModel(m_client.get());
    page.setWalletModel(model.get());
    page.resize(900, 420);
    page.show();
    // The click below needs a laid-out list, as its position comes from visualRect().
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* list = page.findChild<TransactionOverviewWidget*>("listTransactions");
    QAbstractItemModel* shown = list->model();
    // Seven rows less the conflicted one leaves six, and the limit of five drops the oldest.
    ASSERT_EQ(shown->rowCount(), 5);
    // Transactions 5, 4, 3, 2 and 1, by falling time. The amounts are all different, so each
    // identifies its transaction.
    const std::vector<CAmount> newest_first = {4 * COIN, COIN / 2, 2 * COIN, -3 * COIN, 12 * COIN};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(shown->index(row, 0).data(TransactionTableModel::AmountRole).toLongLong(), newest_first[row]) << row;
    }
    EXPECT_EQ(list->modelColumn(), TransactionTableModel::ToAddress);

    // A click on a row gives the table model's index of that transaction.
    QSignalSpy clicked(&page, &::OverviewPage::transactionClicked);
    // Row 1 is transaction 4, half a coin and watch-only. The column has to be the list's
    // modelColumn(), because a list view gives an empty rectangle for an index in another column.
    const QModelIndex second = shown->index(1, TransactionTableModel::ToAddress);
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(second).center());
    ASSERT_EQ(clicked.size(), 1);
    const QModelIndex source = clicked.at(0).at(0).value<QModelIndex>();
    EXPECT_EQ(source.model(), table);
    EXPECT_EQ(source.data(TransactionTableModel::AmountRole).toLongLong(), COIN / 2);
    EXPECT_TRUE(source.data(TransactionTableModel::WatchonlyRole).toBool());

    // Warnings show in the banner; the out-of-sync buttons follow the node.
    auto* alerts = Label(page, "labelAlerts");
    EXPECT_FALSE(alerts->isVisible());
    // Called by name through the meta-object system, so the slot's name and argument type must
    // match exactly. Page and test share a thread, so the call has finished before the next line.
    QMetaObject::invokeMethod(&page, "updateAlerts", Q_ARG(QString, "Warning: <b>test</b>"));
    EXPECT_TRUE(alerts->isVisible());
    EXPECT_EQ(alerts->text(), "Warning: <b>test</b>");
    // An empty string is what takes the banner away again.
    QMetaObject::invokeMethod(&page, "updateAlerts", Q_ARG(QString, QString()));
    EXPECT_FALSE(alerts->isVisible());
    auto* sync = page.findChild<QPushButton*>("labelWalletStatus");
    EXPECT_TRUE(sync->isVisible());
    QSignalSpy out_of_sync(&page, &::OverviewPage::outOfSyncWarningClicked);
    QTest::mouseClick(sync, Qt::LeftButton);
    EXPECT_EQ(out_of_sync.size(), 1);
    // One call switches both buttons, the one beside the balances and the one beside the
    // transactions.
    page.showOutOfSyncWarning(false);
    EXPECT_FALSE(sync->isVisible());
    EXPECT_FALSE(page.findChild<QPushButton*>("labelTransactionsStatus")->isVisible());
    page.showOutOfSyncWarning(true);
    QMetaObject::invokeMethod(&page, "updateAlerts", Q_ARG(QString, QString()));
    // Lets the event loop handle outstanding layout and paint events before the page is saved.
    QTest::qWait(50);
    SaveScreen(page, "overview");
}

/** The bounding box of the pixels of img inside area that pick accepts. */
QRect Pixels(const QImage& img, const QRect& area, const std::function<bool(QColor)>& pick)
{
    // Starts as a null rectangle, and uniting with a null one yields the other, so the first hit
    // sets the box. Hits at (50, 8) and (60, 12) give left 50 and right 60; no hit leaves it null,
    // which callers test with isNull(). The loops use <= because right() and bottom() are the last
    // pixels inside.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (pick(img.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

TEST_F(OverviewPage, DelegatePaintsAmountDateAndAddress)
{
    auto wallet = std::make_unique<StubWallet>();
    StubWallet* stub = wallet.get();
    // The first two differ in the watch-only flag but not in amount, so a difference in their
    // painting comes from the flag. The third is the only receipt and has no confirmations.
    stub->add(StubTx(1, -3 * COIN, StubKey(1), 1'700'000'000), StubStatus(10));
    stub->add(StubTx(2, -3 * COIN, StubKey(2), 1'700'000'000, wallet::ISMINE_WATCH_ONLY), StubStatus(10));
    stub->add(StubTx(3, 2 * COIN, StubKey(3), 1'700'000'000), StubStatus(0));
    const std::unique_ptr<WalletModel> model = Model(std::move(wallet));
    TransactionTableModel* table = model->getTransactionTableModel();

    // The eye in green, the date in blue; the bare address is grey, the payment red.
    QPalette app = QApplication::palette();
    QPalette green = app;
    green.setColor(QPalette::WindowText, Qt::green);
    // The palette applies to the whole application, so the copy in app is put back at the end of
    // the test.
    QApplication::setPalette(green);
    TxViewDelegate delegate(m_style.get());
    QStyleOptionViewItem option;
    option.palette.setColor(QPalette::Text, Qt::blue);
    option.rect = QRect(0, 0, 400, TxViewDelegate::DECORATION_SIZE);
    // Six pixels of margin above and below, the rest split into two equal lines: a height of 54
    // would give (54 - 12) / 2 = 21 each.
    const int half = (option.rect.height() - 12) / 2;
    const QRect first_line(TxViewDelegate::TEXT_OFFSET, 6, 400 - TxViewDelegate::TEXT_OFFSET, half);
    const QRect second_line(TxViewDelegate::TEXT_OFFSET, 6 + half, 400 - TxViewDelegate::TEXT_OFFSET, half);
    // Nearly equal channels mean grey; the limit of 200 keeps out the white background and the
    // palest edges of smoothed glyphs.
    const auto grey = [](QColor c) {
        return std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12 && c.red() < 200;
    };
    // The margin of 60 skips faint glyph edges: (255, 150, 150) counts as red, (255, 200, 200)
    // does not.
    const auto red = [](QColor c) { return c.red() > c.green() + 60 && c.red() > c.blue() + 60; };
    const auto blue = [](QColor c) { return c.blue() > c.red() + 60 && c.blue() > c.green() + 60; };
    const auto paint = [&](int source_row) {
        QImage img(400, TxViewDelegate::DECORATION_SIZE, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        delegate.paint(&painter, option, table->index(source_row, TransactionTableModel::ToAddress));
        return img;
    };
    // Rows are in hash order: find each transaction's row.
    int plain = -1, watch = -1, pending = -1;
    for (int row = 0; row < 3; ++row) {
        const QModelIndex idx = table->index(row, 0);
        // Watch-only has to be tested first: that transaction is a payment of 3 coins too and
        // would otherwise end up as the plain row.
        if (idx.data(TransactionTableModel::WatchonlyRole).toBool()) {
            watch = row;
        } else if (idx.data(TransactionTableModel::AmountRole).toLongLong() > 0) {
            pending = row;
        } else {
            plain = row;
        }
    }
    // Set up before the first paint, which is the one expected to send the signal.
    QSignalSpy widths(&delegate, &TxViewDelegate::width_changed);
    const QImage a = paint(plain);
    EXPECT_EQ(widths.size(), 1);
    // Searched over the whole image, so red anywhere outside the first line would stretch the box
    // and fail the contains() check.
    const QRect amount = Pixels(a, a.rect(), red);
    ASSERT_FALSE(amount.isNull());
    EXPECT_TRUE(first_line.contains(amount));
    // The image's last column is 399, so the amount must end within its last four columns, that
    // is, be right-aligned.
    EXPECT_GE(amount.right(), 400 - 4);
    const QRect date = Pixels(a, a.rect(), blue);
    ASSERT_FALSE(date.isNull());
    EXPECT_TRUE(first_line.contains(date));
    EXPECT_LE(date.left(), TxViewDelegate::TEXT_OFFSET + 3);
    const QRect address = Pixels(a, second_line, grey);
    ASSERT_FALSE(address.isNull());
    // The display text starts with a blank before the bracket.
    EXPECT_LE(address.left(), TxViewDelegate::TEXT_OFFSET + 12);
    // The same row again: its width is known, no new signal; the size hint has it.
    paint(plain);
    EXPECT_EQ(widths.size(), 1);
    EXPECT_GT(delegate.sizeHint(option, table->index(plain, 4)).width(), TxViewDelegate::TEXT_OFFSET);
    EXPECT_EQ(delegate.sizeHint(option, table->index(plain, 4)).height(), TxViewDelegate::DECORATION_SIZE);

    // Watch-only: the eye first, the address 21 pixels further right.
    const QImage w = paint(watch);
    // White, grey and pure blue have equal green and red, so only the icon, coloured by the green
    // palette, passes.
    const QRect eye = Pixels(w, second_line, [](QColor c) { return c.green() > c.red() + 60; });
    ASSERT_FALSE(eye.isNull());
    EXPECT_LT(eye.right(), TxViewDelegate::TEXT_OFFSET + TxViewDelegate::WATCH_ONLY_ICON_WIDTH);
    const QRect shifted = Pixels(w, second_line, grey);
    ASSERT_FALSE(shifted.isNull());
    // In both rows the first visible glyph is the opening bracket, so the difference of the left
    // edges is the shift alone, whatever the addresses are.
    EXPECT_EQ(shifted.left() - address.left(), TxViewDelegate::WATCH_ONLY_SHIFT);

    // A pending receipt: grey, in brackets, with its "+".
    const QImage p = paint(pending);
    EXPECT_TRUE(Pixels(p, first_line, red).isNull());
    // The area is the right end of the first line, columns 250 to 399, where the amount stands;
    // the date is blue and would not count.
    EXPECT_FALSE(Pixels(p, QRect(250, 6, 150, half), grey).isNull());
    const QModelIndex pidx = table->index(pending, TransactionTableModel::ToAddress);
    EXPECT_FALSE(pidx.data(TransactionTableModel::ConfirmedRole).toBool());
    // This checks the sign through the formatter, not in the painted pixels.
    EXPECT_EQ(::ZelnoUnits::formatWithUnit(0, 2 * COIN, true, Style::ALWAYS), "+2.00000000 ZLN");
    QApplication::setPalette(app);
}

} // namespace
} // namespace qt_tests
