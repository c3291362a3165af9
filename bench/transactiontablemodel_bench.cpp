/*
 * Times the wallet's history table, the filter over it and the details page of a single
 * transaction. The table benchmarks get their WalletModel from a History, and the fill alone
 * builds it inside the timed loop; the others build it once and measure changes to it. Those
 * changes alternate between two states or undo themselves, so a round does not simply repeat the
 * state left by the one before. The details benchmark builds no model: it hands a stub wallet
 * straight to the HTML code.
 */
#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/transactiondesc.h>
#include <qt/transactionfilterproxy.h>
#include <qt/transactionrecord.h>
#include <qt/transactiontablemodel.h>
#include <qt/walletmodel.h>
#include <qt/zelnounits.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <interfaces/node.h>
#include <node/context.h>
#include <script/standard.h>
#include <util/args.h>
#include <util/settings.h>
#include <wallet/wallet.h>

#include <test/qt/forwarding_node.h>
#include <test/qt/stub_wallet.h>

#include "smoke.h"
#include "synthetic_history.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <string>

// The transaction history of a wallet of 10,000 transactions, its only input a
// wallet interface answering synthetic ones: the table's initial fill, a search
// and a date-range change on the filter over it, one insertion found by
// bisection; and the details page of a transaction of 500 inputs.
namespace {

using bench::History;
using bench::Receipt;

// The date window and the extra receipt's number are computed from this too, so they shrink along
// with the history when the smaller count of 200 applies.
int Size() { return bench::SmokeOr(10'000, 200); }

void TransactionTableFill10k(benchmark::State& state)
{
    History history;
    qt_tests::StubWallet* stub;
    for (auto _ : state) {
        // The model is scoped to the loop body, so its destruction is timed together with its
        // construction and fill.
        std::unique_ptr<WalletModel> model = history.Model(Size(), stub);
        benchmark::DoNotOptimize(model->getTransactionTableModel()->rowCount());
    }
}

void TransactionFilterSearch10k(benchmark::State& state)
{
    History history;
    qt_tests::StubWallet* stub;
    const std::unique_ptr<WalletModel> model = history.Model(Size(), stub);
    TransactionFilterProxy filter;
    filter.setSourceModel(model->getTransactionTableModel());
    bool flip = false;
    for (auto _ : state) {
        // The first round searches for "ab", the next for "c", so the filter is handed a text
        // different from the previous round's and has to evaluate the rows again.
        filter.setSearchString((flip = !flip) ? "ab" : "c");
        benchmark::DoNotOptimize(filter.rowCount());
    }
}

void TransactionFilterDateRange10k(benchmark::State& state)
{
    History history;
    qt_tests::StubWallet* stub;
    const std::unique_ptr<WalletModel> model = history.Model(Size(), stub);
    TransactionFilterProxy filter;
    filter.setSourceModel(model->getTransactionTableModel());
    // With 10,000 transactions the window opens 150,000 seconds after the base time and closes at
    // 300,000; with 200 it runs from 3,000 to 6,000.
    const QDateTime from = QDateTime::fromSecsSinceEpoch(1'600'000'000 + 60 * Size() / 4);
    const QDateTime to = QDateTime::fromSecsSinceEpoch(1'600'000'000 + 60 * Size() / 2);
    bool flip = false;
    for (auto _ : state) {
        if ((flip = !flip)) {
            filter.setDateRange(from, to);
        } else {
            filter.setDateRange(TransactionFilterProxy::MIN_DATE, TransactionFilterProxy::MAX_DATE);
        }
        benchmark::DoNotOptimize(filter.rowCount());
    }
}

/** One new transaction placed by bisection, then taken out again the same way. */
void TransactionTableInsert10k(benchmark::State& state)
{
    History history;
    qt_tests::StubWallet* stub;
    const std::unique_ptr<WalletModel> model = history.Model(Size(), stub);
    TransactionTableModel* table = model->getTransactionTableModel();
    const interfaces::WalletTx extra = Receipt(Size() + 1);
    // Added after the model is built, so the extra receipt is not among the rows of the initial
    // fill and the first CT_NEW below is a real insertion.
    stub->add(extra);
    const QString hash = QString::fromStdString(extra.tx->GetHash().GetHex());
    for (auto _ : state) {
        table->updateTransaction(hash, wallet::CT_NEW, true);
        // Restores the table for the next round; without it, later CT_NEW updates would concern a
        // transaction that is already listed.
        table->updateTransaction(hash, wallet::CT_DELETED, true);
        benchmark::DoNotOptimize(table->rowCount());
    }
}

/** A mixed transaction (one input not the wallet's): one wallet call per input. */
void TransactionDescription500Inputs(benchmark::State& state)
{
    History history;
    qt_tests::StubWallet wallet;
    interfaces::WalletTx wtx = Receipt(1, 500);
    wtx.input_ownership.assign(500, wallet::ISMINE_SPENDABLE);
    wtx.input_ownership[0] = wallet::ISMINE_NO;
    // Ownership and credit are set before the transaction is handed to the stub. Input 0 is
    // foreign and the other 499 are spendable, which gives the mixed case.
    wtx.credit = 0;
    wallet.add(wtx);
    TransactionRecord rec = TransactionRecord::decomposeTransaction(wallet.txs[0]).first();
    for (auto _ : state) {
        benchmark::DoNotOptimize(TransactionDesc::toHTML(*history.node, wallet, &rec, ZelnoUnits::ZLN));
    }
}

} // namespace

BENCHMARK(TransactionTableFill10k)->Unit(benchmark::kMillisecond);
BENCHMARK(TransactionFilterSearch10k)->Unit(benchmark::kMillisecond);
BENCHMARK(TransactionFilterDateRange10k)->Unit(benchmark::kMillisecond);
BENCHMARK(TransactionTableInsert10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(TransactionDescription500Inputs)->Unit(benchmark::kMicrosecond);
