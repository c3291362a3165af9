#include <qt/walletframe.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>

#include <test/qt/stub_wallet.h>

#include "smoke.h"
#include "synthetic_history.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

// Opening a wallet of 10,000 synthetic transactions in the main window's wallet
// area: from the wallet model's making (its history filled) to its view current
// and painted in a shown frame, then closed again.
namespace {

void WalletViewOpen10k(benchmark::State& state)
{
    bench::History history;
    WalletFrame frame(history.style.get(), nullptr);
    frame.setClientModel(history.client.get());
    frame.resize(900, 600);
    frame.show();
    QApplication::processEvents();
    const int size = bench::SmokeOr(10'000, 200);
    for (auto _ : state) {
        qt_tests::StubWallet* stub;
        std::unique_ptr<WalletModel> model = history.Model(size, stub);
        auto* view = new WalletView(history.style.get(), &frame);
        frame.addWallet(model.get(), view);
        frame.setCurrentWallet(model.get());
        QApplication::processEvents();
        frame.repaint();
        benchmark::DoNotOptimize(view->isVisible());

        state.PauseTiming();
        frame.removeWallet(model.get());
        model.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(WalletViewOpen10k)->Unit(benchmark::kMillisecond);
