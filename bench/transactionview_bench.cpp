#include <qt/transactiontablemodel.h>
#include <qt/transactionview.h>

#include "smoke.h"
#include "synthetic_history.h"

#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QTableView>

#include <memory>

// The transaction list page over a synthetic history of 10,000 receipts: a
// search typed into its filter bar applied (as when the input delay ends) and
// the shown rows sorted again by amount, each round alternating the search text
// and the sort order.
namespace {

void TransactionViewSearchAndSort10k(benchmark::State& state)
{
    bench::History history;
    qt_tests::StubWallet* stub;
    const std::unique_ptr<WalletModel> model = history.Model(bench::SmokeOr(10'000, 200), stub);
    TransactionView page(history.style.get());
    page.setModel(model.get());
    auto* search = page.findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly).value(0);
    auto* table = page.findChild<QTableView*>("transactionView");
    if (!search || !table) {
        state.SkipWithError("the page has no search field or table");
        return;
    }
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        search->setText(flip ? "1" : "zlnrt1q");
        page.changedSearch();
        table->sortByColumn(TransactionTableModel::Amount, flip ? Qt::AscendingOrder : Qt::DescendingOrder);
        benchmark::DoNotOptimize(table->model()->rowCount());
    }
}

} // namespace

BENCHMARK(TransactionViewSearchAndSort10k)->Unit(benchmark::kMillisecond);
