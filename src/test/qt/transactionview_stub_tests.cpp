// The transaction list page over histories answered by a stub wallet: the
// outside-link setting, the watch-only column and filter, the CSV export read
// back by Python's csv module, the stored header state and a page without a model.

#include <qt/optionsmodel.h>
#include <qt/transactiontablemodel.h>
#include <qt/transactionview.h>
#include <qt/walletmodel.h>

#include <test/lib/python_oracle.h>
#include <test/qt/modal_answers.h>
#include <test/qt/scoped_time_zone.h>
#include <test/qt/stub_wallet_fixture.h>
#include <test/qt/transactionview_helpers.h>
#include <test/qt/url_recorder.h>

#include <key_io.h>
#include <univalue.h>

#include <QFileDialog>
#include <QHeaderView>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qt_tests {
namespace {

class TransactionViewStub : public StubWalletTest
{
protected:
    void SetLinks(const QString& setting)
    {
        ASSERT_TRUE(m_options->setData(m_options->index(OptionsModel::ThirdPartyTxUrls, 0), setting));
    }
};

constexpr int64_t T0 = 1'700'000'000; // 2023-11-14T22:13:20Z

/** Three transactions: a confirmed receipt, an unconfirmed payment and a
 *  watch-only receipt. */
std::unique_ptr<StubWallet> ThreeTxs()
{
    auto wallet = std::make_unique<StubWallet>();
    wallet->add(StubTx(1, 3 * COIN, StubKey(1), T0), StubStatus(6));
    wallet->add(StubTx(2, -2 * COIN, StubKey(2), T0 + 3600), StubStatus(0));
    wallet->add(StubTx(3, COIN / 2, StubKey(3), T0 + 7200, wallet::ISMINE_WATCH_ONLY), StubStatus(2));
    return wallet;
}

QString Txid(const StubWallet& stub, int i) { return QString::fromStdString(stub.txs[i].tx->GetHash().GetHex()); }

/** The number of actions the menu has before any outside link. */
constexpr int FIXED_ACTIONS = 11;

TEST_F(TransactionViewStub, OutsideLinksComeOnlyFromWebTemplatesWithAHost)
{
    struct Case {
        QString setting;
        QStringList hosts;
        bool separator;
        QString first_opens; // with X for the id
    };
    const std::vector<Case> cases = {
        {"https://example.invalid/tx/%s|file:///x?%s|  |/path", {"example.invalid"}, true,
         "https://example.invalid/tx/X"},
        {"/path|https://a.example/tx/%s", {"a.example"}, false, "https://a.example/tx/X"},
        {"", {}, false, ""},
        {"https://a.example/%s%s|  |http://b.example/?id=%s", {"a.example", "b.example"}, true, "https://a.example/XX"},
        // A template with a host but another scheme would open a share or start a program.
        {"smb://share.example/x?%s|HTTP://B.Example/%s", {"b.example"}, false, "http://b.example/X"},
        {"javascript://x.example/%0Aalert(1)|ftp://f.example/%s", {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        SetLinks(c.setting);
        auto wallet = ThreeTxs();
        const QString first = Txid(*wallet, 0);
        const std::unique_ptr<WalletModel> model = Model(std::move(wallet));
        ::TransactionView page(m_style.get());
        page.setModel(model.get());
        TxPage ui(page);
        const QList<QAction*> actions = ui.menu->actions();
        ASSERT_GE(actions.size(), FIXED_ACTIONS);
        QList<QAction*> links = actions.mid(FIXED_ACTIONS);
        const bool separator = !links.isEmpty() && links.front()->isSeparator();
        if (separator) links.pop_front();
        QStringList hosts;
        for (QAction* a : links) hosts << a->text();
        EXPECT_EQ(hosts, c.hosts);
        EXPECT_EQ(separator, c.separator);

        if (c.hosts.isEmpty()) continue;
        // The link opens the template with the selected row's id in the browser.
        UrlRecorder web("https"), plain("http"), files("file");
        page.resize(900, 400);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        ui.RightClickRow(ui.Row(first));
        ASSERT_TRUE(ui.ClickAction(links.front()));
        EXPECT_EQ(web.urls + plain.urls, QList<QUrl>{QUrl(QString(c.first_opens).replace("X", first))});
        EXPECT_TRUE(files.urls.isEmpty());
    }
}

// The export as a spreadsheet or Python reads it: the columns, the local date in
// ISO form, and a label that would run as a formula kept as text.
const char* const READ_EXPORT = R"(
import csv, datetime, json, sys, time
with open(sys.stdin.readline().strip(), newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f))
print(json.dumps(rows[0]))
date = rows[0].index('Date')
for row in rows[1:]:
    local = datetime.datetime.fromisoformat(row[date])
    row[date] = str(int(time.mktime(local.timetuple())))
    print(json.dumps(row))
)";

using TransactionViewStubAtUtcPlus0530 = InTimeZone<TransactionViewStub, UTC_PLUS_0530>;

TEST_F(TransactionViewStubAtUtcPlus0530, WatchOnlyColumnFilterAndExport)
{
    auto wallet = ThreeTxs();
    StubWallet* stub = wallet.get();
    stub->watch_only = true;
    stub->book[StubKey(1)] = {"=HYPERLINK(\"x\")", wallet::ISMINE_SPENDABLE};
    stub->book[StubKey(3)] = {"watched", wallet::ISMINE_WATCH_ONLY};
    const QString id0 = Txid(*stub, 0), id1 = Txid(*stub, 1), id2 = Txid(*stub, 2);
    const std::unique_ptr<WalletModel> model = Model(std::move(wallet));
    ::TransactionView page(m_style.get());
    page.setModel(model.get());
    page.resize(900, 400);
    page.show();
    TxPage ui(page);

    // With watch-only addresses: the eye filter and the column show.
    EXPECT_TRUE(ui.watch->isVisible());
    EXPECT_FALSE(ui.table->isColumnHidden(TransactionTableModel::Watchonly));
    TxPage::Choose(ui.watch, 1);
    EXPECT_EQ(ui.Shown(), QSet<QString>({id2}));
    TxPage::Choose(ui.watch, 2);
    EXPECT_EQ(ui.Shown(), QSet<QString>({id0, id1}));
    TxPage::Choose(ui.watch, 0);
    EXPECT_EQ(ui.Shown().size(), 3);

    QSignalSpy messages(&page, &::TransactionView::message);
    const auto export_to = [&](const QString& path) {
        OnModal([path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_TRUE(dialog);
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            name->clear();
            QTest::keyClicks(name, path);
            QTest::keyClick(name, Qt::Key_Return);
        });
        page.exportClicked();
    };
    const auto read = [](const QString& path) {
        std::vector<UniValue> rows;
        for (const std::string& line : test::RunPython(READ_EXPORT, {path.toStdString()})) {
            UniValue row;
            EXPECT_TRUE(row.read(line)) << line;
            rows.push_back(row);
        }
        return rows;
    };
    const auto fields = [](const UniValue& row) {
        std::vector<std::string> out;
        for (size_t i = 0; i < row.size(); ++i) out.push_back(row[i].get_str());
        return out;
    };

    // Rows in the table's order: newest first.
    const QString with_watch = m_settings_dir->filePath("with-watch.csv");
    export_to(with_watch);
    std::vector<UniValue> rows = read(with_watch);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(fields(rows[0]), (std::vector<std::string>{"Confirmed", "Watch-only", "Date", "Type", "Label", "Address",
                                                          "Amount (ZLN)", "ID"}));
    const std::string a1 = EncodeDestination(StubKey(1)), a2 = EncodeDestination(StubKey(2)),
                      a3 = EncodeDestination(StubKey(3));
    EXPECT_EQ(fields(rows[1]), (std::vector<std::string>{"true", "1", std::to_string(T0 + 7200), "Received with",
                                                          "watched", a3, "0.50000000", id2.toStdString()}));
    EXPECT_EQ(fields(rows[2]), (std::vector<std::string>{"false", "0", std::to_string(T0 + 3600), "Sent to", "", a2,
                                                          "-2.00000000", id1.toStdString()}));
    EXPECT_EQ(fields(rows[3]), (std::vector<std::string>{"true", "0", std::to_string(T0), "Received with",
                                                          "'=HYPERLINK(\"x\")", a1, "3.00000000", id0.toStdString()}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][0].toString(), "Exporting Successful");
    EXPECT_EQ(messages[0][1].toString(), "The transaction history was successfully saved to " + with_watch + ".");
    EXPECT_EQ(messages[0][2].toUInt(), 0u);

    // The filters decide the rows written.
    TxPage::Choose(ui.type, 2); // "Sent to"
    const QString sent_only = m_settings_dir->filePath("sent.csv");
    export_to(sent_only);
    rows = read(sent_only);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][7].get_str(), id1.toStdString());

    // Without watch-only addresses the eye filter, the column and the export's column go.
    stub->watch_only = false;
    Q_EMIT model->notifyWatchonlyChanged(false);
    EXPECT_FALSE(ui.watch->isVisible());
    EXPECT_TRUE(ui.table->isColumnHidden(TransactionTableModel::Watchonly));
    const QString plain = m_settings_dir->filePath("plain.csv");
    export_to(plain);
    rows = read(plain);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(fields(rows[0]),
              (std::vector<std::string>{"Confirmed", "Date", "Type", "Label", "Address", "Amount (ZLN)", "ID"}));

    // A place that cannot be written: the error message, in the error style.
    messages.clear();
    export_to("/proc/zelno_test_export.csv");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][0].toString(), "Exporting Failed");
    EXPECT_EQ(messages[0][1].toString(),
              "There was an error trying to save the transaction history to /proc/zelno_test_export.csv.");
    EXPECT_EQ(messages[0][2].toUInt(), 0x10000402u);
}

TEST_F(TransactionViewStub, AHiddenColumnKeepsNoRoom)
{
    auto wallet = ThreeTxs();
    StubWallet* stub = wallet.get();
    const std::unique_ptr<WalletModel> model = Model(std::move(wallet));
    ::TransactionView page(m_style.get());
    page.setModel(model.get());
    page.resize(1280, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    TxPage ui(page);
    QHeaderView* header = ui.table->horizontalHeader();
    // Without watch-only addresses, with them, and without again.
    for (const bool watch : {false, true, false}) {
        SCOPED_TRACE(watch ? "with watch-only" : "without watch-only");
        if (stub->watch_only != watch) {
            stub->watch_only = watch;
            Q_EMIT model->notifyWatchonlyChanged(watch);
        }
        QTest::qWait(50);
        EXPECT_EQ(ui.table->isColumnHidden(TransactionTableModel::Watchonly), !watch);
        // Each shown column starts where the one left of it ends.
        int at = 0;
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (header->isSectionHidden(logical)) continue;
            EXPECT_EQ(header->sectionPosition(logical), at) << "column " << logical;
            at += header->sectionSize(logical);
        }
        EXPECT_EQ(header->length(), at);
        // Wide enough for every text: the label takes the rest, the amount ends at the right edge.
        EXPECT_EQ(at, ui.table->viewport()->width());
        EXPECT_EQ(header->sectionViewportPosition(TransactionTableModel::Amount) +
                      header->sectionSize(TransactionTableModel::Amount),
                  ui.table->viewport()->width());
    }
}

TEST_F(TransactionViewStub, HeaderStatePersistsAndNothingActsWithoutAModel)
{
    // Without a model: the filters, the focus and the export do nothing, and no
    // header state is stored.
    {
        ::TransactionView page(m_style.get());
        page.show();
        TxPage ui(page);
        TxPage::Choose(ui.date, 6);
        EXPECT_FALSE(ui.from->isVisible());
        TxPage::Choose(ui.type, 3);
        QTest::keyClicks(ui.search, "abc");
        QTest::keyClicks(ui.amount, "1");
        // Past the input delay, with nothing to filter.
        QTest::qWait(400);
        page.focusTransaction(uint256::ONE);
        page.focusTransaction(QModelIndex());
        ModalAnswers answers([](QWidget*) {
            ADD_FAILURE() << "a dialog came up";
            return false;
        });
        page.exportClicked();
        EXPECT_EQ(ui.table->model(), nullptr);
    }
    EXPECT_FALSE(QSettings().contains("TransactionViewHeaderState"));

    auto wallet = ThreeTxs();
    const QString id0 = Txid(*wallet, 0);
    const std::unique_ptr<WalletModel> model = Model(std::move(wallet));
    // Every column as wide as its widest text, the hidden watch-only one aside,
    // whatever a stored state said.
    const auto fitted = [](QTableView* table) {
        QHeaderView* header = table->horizontalHeader();
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c)) continue;
            if (c == TransactionTableModel::ToAddress) continue;
            const int content = std::max(static_cast<QAbstractItemView*>(table)->sizeHintForColumn(c), header->sectionSizeHint(c));
            if (header->sectionSize(c) != content) return false;
        }
        return !header->stretchLastSection();
    };
    // First run: the columns fit their texts; the user moves the amount first.
    {
        ::TransactionView page(m_style.get());
        page.setModel(model.get());
        page.show();
        TxPage ui(page);
        EXPECT_TRUE(QTest::qWaitFor([&] { return fitted(ui.table); }));
        EXPECT_TRUE(ui.table->isColumnHidden(TransactionTableModel::Watchonly));
        ui.table->horizontalHeader()->moveSection(TransactionTableModel::Amount, 0);
    }
    EXPECT_TRUE(QSettings().contains("TransactionViewHeaderState"));
    // Next run: the order comes back, the widths still follow the texts.
    {
        ::TransactionView page(m_style.get());
        page.setModel(model.get());
        page.show();
        TxPage ui(page);
        EXPECT_TRUE(QTest::qWaitFor([&] { return fitted(ui.table); }));
        EXPECT_EQ(ui.table->horizontalHeader()->visualIndex(TransactionTableModel::Amount), 0);
        // A row hidden by the filters cannot be focused.
        TxPage::Choose(ui.type, 4); // "Mined": none here
        page.focusTransaction(model->getTransactionTableModel()->index(0, 0));
        EXPECT_FALSE(ui.table->currentIndex().isValid());
        TxPage::Choose(ui.type, 0);
        page.focusTransaction(model->getTransactionTableModel()->index(0, 0));
        EXPECT_TRUE(ui.table->currentIndex().isValid());
    }
    // A stored value that does not restore gives the model's order again.
    QSettings().setValue("TransactionViewHeaderState", QByteArray("not a header state"));
    {
        ::TransactionView page(m_style.get());
        page.setModel(model.get());
        page.show();
        TxPage ui(page);
        EXPECT_TRUE(QTest::qWaitFor([&] { return fitted(ui.table); }));
        EXPECT_EQ(ui.table->horizontalHeader()->visualIndex(TransactionTableModel::Amount),
                  TransactionTableModel::Amount);
    }
}

} // namespace
} // namespace qt_tests
