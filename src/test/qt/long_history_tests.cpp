// The wallet's item views with a long history: fitting their columns and
// refreshing them after a block or a new transaction read the rows shown (and
// the rows that changed), so 10,000 rows cost what 100 cost. A counting proxy
// between the model and its readers tells how many cells were read.

#include <qt/guiutil/views.h>
#include <qt/transactionfilterproxy.h>
#include <qt/transactiontablemodel.h>
#include <qt/walletmodel.h>

#include <wallet/wallet.h>

#include <test/qt/stub_wallet_fixture.h>

#include <QApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <QCryptographicHash>
#include <QFont>
#include <QIcon>
#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qt_tests {
namespace {

/** Passes everything through and counts the cells read, also by column. */
class CountingProxy : public QIdentityProxyModel
{
public:
    mutable long calls{0};
    mutable std::map<int, long> by_column;
    QVariant data(const QModelIndex& index, int role) const override
    {
        ++calls;
        ++by_column[index.column()];
        return QIdentityProxyModel::data(index, role);
    }
};

/** The rows a view of that height shows at most, counting a part-shown one. */
int VisibleRows(const QAbstractItemView& view, int row_height)
{
    return view.viewport()->height() / std::max(1, row_height) + 2;
}

/** Lets queued measurements and paints run. */
void Settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(1);
    }
}

/** Reads per shown cell, at most, by fitting and painting it: a few roles for
 *  the measurement, as many for a paint. */
constexpr long READS_PER_SHOWN_CELL = 40;

struct Shape {
    const char* name;
    int columns;
    int stretch;
    bool tree;
    /** Whether a refresh announces every row (as the history and requests did),
     *  or one (coin control's only change while open: a coin ticked). */
    bool refresh_all;
};

/** The history's, the payment requests' and coin control's shapes: their column
 *  counts and stretch columns, coin control's rows under their addresses. */
const Shape SHAPES[] = {
    {"transactions", 6, 4, false, true},
    {"requests", 4, 2, false, true},
    {"coins", 9, 2, true, false},
};

std::unique_ptr<QStandardItemModel> Rows(const Shape& shape, int rows)
{
    auto model = std::make_unique<QStandardItemModel>(0, shape.columns);
    // Widths vary with the row, so that a fit must read rows to be right.
    const auto row_items = [&](int r) {
        QList<QStandardItem*> items;
        for (int c = 0; c < shape.columns; ++c) items << new QStandardItem(QString("r%1c%2%3").arg(r).arg(c).arg(QString(r % 7, 'w')));
        return items;
    };
    if (shape.tree) {
        // Addresses of ten coins each.
        for (int a = 0; a < rows / 10; ++a) {
            QList<QStandardItem*> parent = row_items(a);
            for (int k = 0; k < 10; ++k) parent.first()->appendRow(row_items(a * 10 + k));
            model->appendRow(parent);
        }
    } else {
        for (int r = 0; r < rows; ++r) model->appendRow(row_items(r));
    }
    return model;
}

class LongHistory : public StubWalletTest
{
};

TEST_F(LongHistory, FittingColumnsReadsOnlyTheShownRows)
{
    struct Counts {
        long set, changed, added;
    };
    for (const Shape& shape : SHAPES) {
        std::map<int, Counts> by_size;
        for (const int size : {100, 10'000}) {
            SCOPED_TRACE(std::string(shape.name) + " " + std::to_string(size));
            const std::unique_ptr<QStandardItemModel> source = Rows(shape, size);
            CountingProxy counter;
            counter.setSourceModel(source.get());
            std::unique_ptr<QAbstractItemView> view;
            if (shape.tree) {
                auto tree = std::make_unique<QTreeView>();
                tree->setModel(&counter);
                view = std::move(tree);
            } else {
                auto table = std::make_unique<QTableView>();
                table->setModel(&counter);
                view = std::move(table);
            }
            view->resize(900, 600);
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            Settle();
            auto* header = shape.tree ? static_cast<QTreeView*>(view.get())->header()
                                      : static_cast<QTableView*>(view.get())->horizontalHeader();
            if (shape.tree) static_cast<QTreeView*>(view.get())->expandAll();
            Settle();
            const int shown = VisibleRows(*view, view->visualRect(counter.index(0, 0)).height());
            const long bound = READS_PER_SHOWN_CELL * shape.columns * shown;

            // Setting the fit up, as the pages do once their view has its model.
            counter.calls = 0;
            ::GUIUtil::FitColumnsToContent(header, shape.stretch);
            Settle();
            Counts counts{};
            counts.set = counter.calls;
            // A wide text in a shown row widens its column.
            const int before = header->sectionSize(1);
            source->setData(source->index(0, 1), QString(200, 'W'));
            Settle();
            EXPECT_GT(header->sectionSize(1), before);

            // Every row's data changed, as a block used to announce, or a shown one.
            counter.calls = 0;
            const int last = shape.refresh_all ? source->rowCount() - 1 : 1;
            Q_EMIT source->dataChanged(source->index(shape.refresh_all ? 0 : 1, 0), source->index(last, shape.columns - 1));
            Settle();
            counts.changed = counter.calls;

            // One shown cell changed: no other column is read for it.
            if (!shape.tree) {
                counter.by_column.clear();
                source->setData(source->index(1, 1), QString("changed"));
                Settle();
                for (const auto& [column, reads] : counter.by_column) EXPECT_EQ(column == 1 ? reads : 0, reads) << column;
                EXPECT_GT(counter.by_column[1], 0);
            }

            // One new row.
            counter.calls = 0;
            QList<QStandardItem*> items;
            for (int c = 0; c < shape.columns; ++c) items << new QStandardItem("new");
            source->insertRow(0, items);
            Settle();
            counts.added = counter.calls;

            EXPECT_LE(counts.set, bound) << shown << " rows shown";
            EXPECT_LE(counts.changed, bound) << shown << " rows shown";
            EXPECT_LE(counts.added, bound) << shown << " rows shown";
            by_size[size] = counts;
        }
        // A screenful costs the same whatever the model's length.
        EXPECT_LE(by_size[10'000].set, by_size[100].set * 2 + 100) << shape.name;
        EXPECT_LE(by_size[10'000].changed, by_size[100].changed * 2 + 100) << shape.name;
        EXPECT_LE(by_size[10'000].added, by_size[100].added * 2 + 100) << shape.name;
    }
}

/** The history page's chain: the table model under a counter, the page's filter
 *  over it, a second counter for the view, and the view fitted as the page fits it. */
TEST_F(LongHistory, ABlockAndANewTransactionReadOnlyTheRowsTheyChange)
{
    struct Counts {
        long set_view, block_model, block_view, added_model, added_view;
    };
    std::map<int, Counts> by_size;
    for (const int size : {100, 10'000}) {
        SCOPED_TRACE(size);
        auto stub = std::make_unique<StubWallet>();
        // A settled history, the newest few still confirming.
        for (int i = 0; i < size; ++i) {
            stub->add(StubTx(i, COIN + i, StubKey(i), 1'600'000'000 + 60 * i), StubStatus(i >= size - 3 ? 1 : 100));
        }
        StubWallet* wallet = stub.get();
        const std::unique_ptr<WalletModel> model = Model(std::move(stub));
        TransactionTableModel* table = model->getTransactionTableModel();
        ASSERT_EQ(table->rowCount(), size);
        CountingProxy under;
        under.setSourceModel(table);
        TransactionFilterProxy filter;
        filter.setSourceModel(&under);
        filter.setDynamicSortFilter(true);
        filter.setSortRole(Qt::EditRole);
        CountingProxy over;
        over.setSourceModel(&filter);
        QTableView view;
        view.resize(900, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        Settle();

        Counts counts{};
        over.calls = 0;
        view.setModel(&over);
        ::GUIUtil::FitColumnsToContent(view.horizontalHeader(), TransactionTableModel::ToAddress);
        view.sortByColumn(TransactionTableModel::Date, Qt::DescendingOrder);
        Settle();
        counts.set_view = over.calls;
        const int shown = VisibleRows(view, view.rowHeight(0));
        const long bound = READS_PER_SHOWN_CELL * table->columnCount() * shown;

        // A block: every row one deeper.
        for (auto& [txid, status] : wallet->statuses) {
            status.depth_in_main_chain += 1;
            status.block_height -= 1;
        }
        under.calls = over.calls = 0;
        table->updateConfirmations();
        Settle();
        counts.block_model = under.calls;
        counts.block_view = over.calls;
        // The confirming rows show their new depth.
        const QModelIndex newest = over.index(0, TransactionTableModel::Status);
        EXPECT_EQ(newest.data(TransactionTableModel::StatusRole).toInt(), TransactionStatus::Confirming);
        EXPECT_NE(newest.data(Qt::ToolTipRole).toString().indexOf("2 of"), -1)
            << newest.data(Qt::ToolTipRole).toString().toStdString();

        // A new transaction, then a change to it the wallet announces.
        under.calls = over.calls = 0;
        interfaces::WalletTx extra = StubTx(size, 7 * COIN, StubKey(size), 1'600'000'000 + 60 * size);
        wallet->add(extra, StubStatus(0));
        const QString hash = QString::fromStdString(extra.tx->GetHash().GetHex());
        table->updateTransaction(hash, wallet::CT_NEW, true);
        Settle();
        ASSERT_EQ(over.index(0, 0).data(TransactionTableModel::TxHashRole).toString(), hash);
        EXPECT_EQ(over.index(0, 0).data(TransactionTableModel::StatusRole).toInt(), TransactionStatus::Unconfirmed);
        wallet->statuses[extra.tx->GetHash()] = StubStatus(1);
        table->updateTransaction(hash, wallet::CT_UPDATED, true);
        Settle();
        EXPECT_EQ(over.index(0, 0).data(TransactionTableModel::StatusRole).toInt(), TransactionStatus::Confirming);
        counts.added_model = under.calls;
        counts.added_view = over.calls;

        EXPECT_LE(counts.set_view, bound) << shown << " rows shown";
        EXPECT_LE(counts.block_model, bound) << shown << " rows shown";
        EXPECT_LE(counts.block_view, bound) << shown << " rows shown";
        EXPECT_LE(counts.added_model, bound) << shown << " rows shown";
        EXPECT_LE(counts.added_view, bound) << shown << " rows shown";
        by_size[size] = counts;
    }
    EXPECT_LE(by_size[10'000].set_view, by_size[100].set_view * 2 + 100);
    EXPECT_LE(by_size[10'000].block_model, by_size[100].block_model * 2 + 100);
    EXPECT_LE(by_size[10'000].block_view, by_size[100].block_view * 2 + 100);
    EXPECT_LE(by_size[10'000].added_model, by_size[100].added_model * 2 + 100);
    EXPECT_LE(by_size[10'000].added_view, by_size[100].added_view * 2 + 100);
}

/** What the cell shows (icons by their pixels), and with all, what it tells
 *  besides: its tool tip, sort value, status and text for copying. */
QString Shown(const QModelIndex& cell, bool all)
{
    QStringList parts;
    parts << cell.data(Qt::DisplayRole).toString();
    const QVariant decoration = cell.data(TransactionTableModel::RawDecorationRole);
    if (decoration.userType() == QMetaType::QIcon) {
        const QImage image = qvariant_cast<QIcon>(decoration).pixmap(16, 16).toImage();
        parts << QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()),
                                          QCryptographicHash::Sha256).toHex();
    } else {
        parts << decoration.toString();
    }
    parts << cell.data(Qt::ForegroundRole).toString();
    const QVariant font = cell.data(Qt::FontRole);
    parts << (font.isValid() && qvariant_cast<QFont>(font).strikeOut() ? "struck" : "");
    parts << QString::number(cell.data(Qt::TextAlignmentRole).toInt());
    if (all) {
        parts << cell.data(Qt::ToolTipRole).toString() << cell.data(Qt::EditRole).toString()
              << cell.data(TransactionTableModel::StatusRole).toString()
              << cell.data(TransactionTableModel::ConfirmedRole).toString()
              << cell.data(TransactionTableModel::TxPlainTextRole).toString();
    }
    return parts.join('|');
}

/** The status one block later: one confirmation more, in the same block (a
 *  mempool transaction mined). */
interfaces::WalletTxStatus OneBlockLater(const interfaces::WalletTxStatus& status)
{
    // A conflict grows deeper as the conflicting transaction does.
    if (status.depth_in_main_chain < 0) return StubStatus(status.depth_in_main_chain - 1);
    if (status.depth_in_main_chain == 0) return StubStatus(1);
    interfaces::WalletTxStatus later = StubStatus(status.depth_in_main_chain + 1);
    later.block_height = status.block_height;
    return later;
}

/** The history page's chain over a history of settled receipts and, newest, a
 *  transaction per case: after a block (and one while the wallet is busy) the
 *  table announces what each case changes, every cell whose look changed among
 *  them, and then reads as a table made afresh from the wallet does. */
TEST_F(LongHistory, ABlockAnnouncesTheCellsItChangesAndReadsAsAFreshTable)
{
    enum Announced { NONE, STATUS_CELL, ROW };
    struct Case {
        const char* name;
        int depth;
        Announced announced;
    };
    const Case cases[] = {
        {"confirming, one deeper", 1, STATUS_CELL},
        {"confirming, one deeper later on", 3, STATUS_CELL},
        {"mined", 0, ROW},
        {"confirmed from now on", 5, ROW},
        {"settled", 100, NONE},
        {"conflicted", -1, NONE},
    };
    constexpr int SETTLED = 100;
    const auto tx = [](int i) { return StubTx(i, COIN + i, StubKey(i), 1'600'000'000 + 60 * i); };
    const auto fill = [&](StubWallet& wallet) {
        for (int i = 0; i < SETTLED + static_cast<int>(std::size(cases)); ++i) {
            wallet.add(tx(i), i < SETTLED ? StubStatus(100 + i) : StubStatus(cases[i - SETTLED].depth));
        }
    };
    auto stub = std::make_unique<StubWallet>();
    fill(*stub);
    StubWallet* wallet = stub.get();
    const std::unique_ptr<WalletModel> model = Model(std::move(stub));
    TransactionTableModel* table = model->getTransactionTableModel();
    TransactionFilterProxy filter;
    filter.setSourceModel(table);
    filter.setDynamicSortFilter(true);
    filter.setSortRole(Qt::EditRole);
    QTableView view;
    view.setModel(&filter);
    ::GUIUtil::FitColumnsToContent(view.horizontalHeader(), TransactionTableModel::ToAddress);
    view.sortByColumn(TransactionTableModel::Date, Qt::DescendingOrder);
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    Settle();

    std::map<uint256, const Case*> case_of;
    for (size_t k = 0; k < std::size(cases); ++k) {
        case_of[tx(SETTLED + static_cast<int>(k)).tx->GetHash()] = &cases[k];
    }
    std::set<std::pair<int, int>> announced;
    QObject::connect(table, &QAbstractItemModel::dataChanged, [&](const QModelIndex& top, const QModelIndex& bottom) {
        for (int r = top.row(); r <= bottom.row(); ++r) {
            for (int c = top.column(); c <= bottom.column(); ++c) announced.emplace(r, c);
        }
    });
    const int rows = table->rowCount();
    const int columns = table->columnCount();
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "a block while the wallet is busy" : "a block");
        std::map<std::pair<int, int>, QString> looked;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) looked[{r, c}] = Shown(table->index(r, c), false);
        }
        for (auto& [txid, status] : wallet->statuses) status = OneBlockLater(status);
        announced.clear();
        wallet->lock_busy = busy;
        table->updateConfirmations();
        wallet->lock_busy = false;
        Settle();

        auto fresh_stub = std::make_unique<StubWallet>();
        fill(*fresh_stub);
        fresh_stub->statuses = wallet->statuses;
        const std::unique_ptr<WalletModel> fresh_model = Model(std::move(fresh_stub));
        const TransactionTableModel* fresh = fresh_model->getTransactionTableModel();
        ASSERT_EQ(fresh->rowCount(), rows);
        for (int r = 0; r < rows; ++r) {
            const uint256 txid = uint256S(table->index(r, 0).data(TransactionTableModel::TxHashRole).toString().toStdString());
            const auto it = case_of.find(txid);
            SCOPED_TRACE(it == case_of.end() ? std::string("settled receipt") : std::string(it->second->name));
            for (int c = 0; c < columns; ++c) {
                const QString now = Shown(table->index(r, c), true);
                EXPECT_EQ(now.toStdString(), Shown(fresh->index(r, c), true).toStdString()) << "column " << c;
                if (Shown(table->index(r, c), false) != looked[{r, c}]) {
                    EXPECT_TRUE(announced.count({r, c})) << "column " << c << " changed unannounced";
                }
            }
            Announced expected = it == case_of.end() ? NONE : it->second->announced;
            // A busy wallet leaves each row it could not work out announced whole, to be read again.
            if (busy && expected != NONE) expected = ROW;
            // The second block finds the first block's new states.
            if (busy && it != case_of.end() && it->second->depth + 1 >= 6) expected = NONE;
            std::set<int> want;
            for (int c = 0; c < (expected == ROW ? columns : expected == STATUS_CELL ? 1 : 0); ++c) want.insert(c);
            std::set<int> got;
            for (const auto& [ar, ac] : announced) {
                if (ar == r) got.insert(ac);
            }
            EXPECT_EQ(got, want);
        }
    }
}

} // namespace
} // namespace qt_tests
