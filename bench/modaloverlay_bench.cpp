#include <chainparams.h>
#include <chainparamsbase.h>
#include <qt/modaloverlay.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QWidget>

#include <cstdlib>
#include <memory>

// One tip update of the sync overlay with the sample list full (5,000 kept): the
// main window lets one through every 250 ms during initial sync, so an update
// has to cost far less than that. The clock moves 10 ms per update, so the
// window search walks every kept sample (none is 500 s old).
namespace {

QApplication& App()
{
    static std::unique_ptr<QApplication> app = [] {
        // Widgets need an application object; the benchmark needs no display.
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "zelno-bench";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

void ModalOverlayTipUpdateFull(benchmark::State& state)
{
    App();
    SelectParams(CBaseChainParams::REGTEST);
    QWidget parent;
    auto* overlay = new ModalOverlay(false, &parent);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    qint64 ms = 0;
    overlay->setClock([&] { return start.addMSecs(ms); });
    overlay->setKnownBestHeight(1'000'000, start);
    int height = 0;
    auto update = [&] {
        ms += 10;
        ++height;
        overlay->tipUpdate(height, start, height * 1e-7);
    };
    for (int i = 0; i < ModalOverlay::MAX_SAMPLES; ++i) update();
    for (auto _ : state) update();
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(ModalOverlayTipUpdateFull)->Unit(benchmark::kMicrosecond);
