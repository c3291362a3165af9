// The filter over the transaction table, on a history answered by a stub wallet:
// each setting's edge cases as one table.

#include <qt/transactionfilterproxy.h>
#include <qt/transactionrecord.h>
#include <qt/transactiontablemodel.h>
#include <qt/walletmodel.h>

#include <test/qt/stub_wallet_fixture.h>

#include <QDateTime>

#include <functional>
#include <memory>
#include <vector>

namespace qt_tests {
namespace {

// Adds nothing to the stub wallet fixture. It has the same name as the proxy under test, which
// hides that class inside the test bodies, so the proxy is reached there as
// ::TransactionFilterProxy.
class TransactionFilterProxy : public StubWalletTest
{
};

// Base time of the history. The transactions follow it in steps of 100 seconds, which lets a date
// range end exactly on a row or one second beside it.
constexpr int64_t T0 = 1'700'000'000;

TEST_F(TransactionFilterProxy, EdgeTable)
{
    // The wallet is filled through the raw pointer while it is still owned here; ownership moves
    // into the model further down, so all transactions and ids are settled before that move.
    auto wallet = std::make_unique<StubWallet>();
    StubWallet* stub = wallet.get();
    stub->add(StubTx(1, 5 * COIN, StubKey(1), T0), StubStatus(10));                              // received
    stub->add(StubTx(2, -5 * COIN, StubKey(2), T0 + 100), StubStatus(3));                        // paid 5 ZLN
    // One smallest unit below 5 ZLN, so that together with the row above it brackets the minimum
    // amount from both sides.
    stub->add(StubTx(3, -(5 * COIN - 1), StubKey(3), T0 + 200), StubStatus(3));                  // 4.99999999
    stub->add(StubTx(4, COIN, StubKey(4), T0 + 300, wallet::ISMINE_WATCH_ONLY), StubStatus(1));  // watch-only
    stub->add(StubTx(5, -COIN, StubKey(5), T0 + 400), StubStatus(-1));                           // conflicted
    // Depth 0 alone would read as plain unconfirmed, so the flag is set by hand to make the row
    // abandoned.
    interfaces::WalletTxStatus abandoned = StubStatus(0);
    abandoned.is_abandoned = true;
    stub->add(StubTx(6, -2 * COIN, StubKey(6), T0 + 500), abandoned);
    // A transaction id with letters, for the case-insensitive search.
    const std::string id4 = stub->txs[3].tx->GetHash().GetHex();
    // Picks the first id holding a hex letter. Upper-casing a fragment made of digits alone
    // changes nothing, and the search would then pass without testing case at all.
    const std::string id_letters = [&] {
        for (const auto& wtx : stub->txs) {
            const std::string hex = wtx.tx->GetHash().GetHex();
            if (hex.find_first_of("abcdef") != std::string::npos) return hex;
        }
        return std::string();
    }();
    ASSERT_FALSE(id_letters.empty());
    const size_t at = id_letters.find_first_of("abcdef");
    // Starts at the letter, so at least one character differs in case from the id. The fragment is
    // up to six characters long, shorter if the letter stands near the end.
    const QString upper_fragment = QString::fromStdString(id_letters.substr(at, 6)).toUpper();

    const std::unique_ptr<WalletModel> model = Model(std::move(wallet));
    TransactionTableModel* table = model->getTransactionTableModel();
    // One row per transaction; the row counts expected below rest on this.
    ASSERT_EQ(table->rowCount(), 6);

    using F = ::TransactionFilterProxy;
    const auto at_time = [](int64_t t) { return QDateTime::fromSecsSinceEpoch(t); };
    struct Case {
        const char* name;
        std::function<void(F&)> set;
        // Expected row count, or -1 where the count depends on the ids and the rows are checked
        // one by one instead.
        int rows;
    };
    // The counts follow from the history above. The range T0 + 100 to T0 + 300 holds transactions
    // 2, 3 and 4, while one second inside each end leaves only the one at T0 + 200. The minimum
    // compares sizes without sign: +5 and -5 pass, -4.99999999, 1, -1 and -2 do not.
    const std::vector<Case> cases = {
        {"a fresh proxy shows every row", [](F&) {}, 6},
        {"inactive hidden: conflicted goes, abandoned stays", [](F& f) { f.setShowInactive(false); }, 5},
        {"type mask 0 hides all", [](F& f) { f.setTypeFilter(0); }, 0},
        {"all types hide none", [](F& f) { f.setTypeFilter(F::ALL_TYPES); }, 6},
        {"receipts only",
         [](F& f) { f.setTypeFilter(F::TYPE(TransactionRecord::RecvWithAddress)); }, 2},
        {"watch-only only", [](F& f) { f.setWatchOnlyFilter(F::WatchOnlyFilter_Yes); }, 1},
        {"watch-only hidden", [](F& f) { f.setWatchOnlyFilter(F::WatchOnlyFilter_No); }, 5},
        {"dates inclusive at both ends",
         [&](F& f) { f.setDateRange(at_time(T0 + 100), at_time(T0 + 300)); }, 3},
        {"one second inside each end", [&](F& f) { f.setDateRange(at_time(T0 + 101), at_time(T0 + 299)); }, 1},
        {"upper-case fragment of a lower-case id", [&](F& f) { f.setSearchString(upper_fragment); }, -1},
        {"the whole id", [&](F& f) { f.setSearchString(QString::fromStdString(id4)); }, 1},
        {"text in no address, label or id", [](F& f) { f.setSearchString("not-there"); }, 0},
        {"minimum 5 ZLN: -5 passes, -4.99999999 does not",
         [](F& f) { f.setMinAmount(5 * COIN); }, 2},
        {"limit 5 over 6 rows", [](F& f) { f.setLimit(5); }, 5},
        {"limit 5 over 3 rows",
         [&](F& f) {
             // The dates leave three rows, fewer than the limit, so the limit must not raise the
             // count to five.
             f.setDateRange(at_time(T0 + 100), at_time(T0 + 300));
             f.setLimit(5);
         },
         3},
    };
    for (const Case& c : cases) {
        // A new proxy for each case, so that no setting carries over to the next.
        F filter;
        filter.setSourceModel(table);
        c.set(filter);
        if (c.rows >= 0) {
            EXPECT_EQ(filter.rowCount(), c.rows) << c.name;
        } else {
            // Several ids may contain the fragment, so at least one row is asked for, and each row
            // left must contain it.
            EXPECT_GE(filter.rowCount(), 1) << c.name;
            for (int row = 0; row < filter.rowCount(); ++row) {
                EXPECT_TRUE(filter.index(row, 0)
                                .data(TransactionTableModel::TxHashRole)
                                .toString()
                                .contains(upper_fragment, Qt::CaseInsensitive))
                    << c.name;
            }
        }
    }

    // Abandoned rows pass the inactive filter; the conflicted one is the one hidden.
    F inactive;
    inactive.setSourceModel(table);
    inactive.setShowInactive(false);
    for (int row = 0; row < inactive.rowCount(); ++row) {
        EXPECT_NE(inactive.index(row, 0).data(TransactionTableModel::StatusRole).toInt(), TransactionStatus::Conflicted);
    }

    // A limit is only stored: the next row count shows it, without a reset.
    F capped;
    capped.setSourceModel(table);
    capped.sort(TransactionTableModel::Date, Qt::DescendingOrder);
    capped.setSortRole(Qt::EditRole);
    // Counted only from here on: sorting above emits layout signals of its own, which would spoil
    // the zero expected after the limit is set.
    int resets = 0;
    QObject::connect(&capped, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&capped, &QAbstractItemModel::layoutChanged, [&] { ++resets; });
    capped.setLimit(2);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(capped.rowCount(), 2);
    // Transaction 6 is the newest, so the limit keeps the top rows of the sorted view and not the
    // first rows of the source.
    EXPECT_EQ(capped.index(0, 0).data(TransactionTableModel::DateRole).toDateTime(), at_time(T0 + 500));
    // A negative limit means no limit, so all six rows return.
    capped.setLimit(-1);
    EXPECT_EQ(capped.rowCount(), 6);
}

} // namespace
} // namespace qt_tests
