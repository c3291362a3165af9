/*
 * Times one traffic sample plus one off-screen paint of the graph, fed by a node whose byte totals
 * climb with every query. The real node behind it is made on an otherwise untouched context, and
 * the widget reaches the moving totals through a ClientModel.
 */
#include <qt/clientmodel.h>
#include <qt/trafficgraphwidget.h>

#include <interfaces/node.h>
#include <node/context.h>

#include <test/qt/forwarding_node.h>

#include "qt_application.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdint>
#include <memory>

// Each tick of the traffic graph takes a sample, rescans both queues for the
// maximum and repaints: one tick plus one paint with 800 samples per queue.
namespace {

class MovingTotals : public qt_tests::ForwardingNode
{
public:
    using ForwardingNode::ForwardingNode;
    // The remainder term makes the steps uneven: from zero the totals run 37,000, then 81,081
    // (37,000 + 37,000 + 7,081).
    int64_t getTotalBytesRecv() override { return received += 37'000 + (received % 9'973); }
    int64_t getTotalBytesSent() override { return sent += 11'000 + (sent % 4'999); }
    int64_t received{0};
    int64_t sent{0};
};

void TrafficGraphTickAndPaint(benchmark::State& state)
{
    bench::EnsureQtApplication();
    node::NodeContext context;
    const std::unique_ptr<interfaces::Node> inner = interfaces::MakeNode(&context);
    MovingTotals node(*inner);
    ClientModel model(node, nullptr);
    TrafficGraphWidget widget;
    widget.resize(820, 300);
    widget.setClientModel(&model);
    widget.setGraphRangeMins(5);
    // Run before the timed loop, so filling the queues is not measured.
    for (int i = 0; i < 800; ++i) widget.updateRates();
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        widget.updateRates();
        widget.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

BENCHMARK(TrafficGraphTickAndPaint)->Unit(benchmark::kMicrosecond);
