// The traffic graph: its sampling periods, the axis it draws for chosen
// maxima (probed pixel by pixel), the bound on its history, and real traffic
// between the node and a zelnod peer.
#include <qt/clientmodel.h>
#include <qt/trafficgraphwidget.h>

#include <interfaces/node.h>
#include <net.h>
#include <node/context.h>

#include <test/qt/forwarding_node.h>
#include <test/qt/node_fixture.h>

#include <QColor>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qt_tests {

class TrafficGraphWidget : public NodeTest
{
};

namespace {

/** Byte totals the test sets; atomic, as the model's poll thread reads them too. */
class TotalsNode : public ForwardingNode
{
public:
    using ForwardingNode::ForwardingNode;
    int64_t getTotalBytesRecv() override { return received; }
    int64_t getTotalBytesSent() override { return sent; }
    std::atomic<int64_t> received{0};
    std::atomic<int64_t> sent{0};
};

/** A graph over a node whose totals the test moves, 420 x 220 (a 400 x 200 plot). */
struct Graph {
    Graph()
    {
        widget.resize(420, 220);
        widget.setClientModel(&model);
    }
    /** The timer's interval in ms. */
    int Interval() { return widget.findChild<QTimer*>()->interval(); }
    /** One tick after bytes in and out. */
    void Tick(int64_t in, int64_t out = 0)
    {
        node.received += in;
        node.sent += out;
        widget.updateRates();
    }
    QImage Image() { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    node::NodeContext context;
    std::unique_ptr<interfaces::Node> inner{interfaces::MakeNode(&context)};
    TotalsNode node{*inner};
    ::ClientModel model{node, nullptr};
    ::TrafficGraphWidget widget;
};

const QColor GREY(Qt::gray);
const QColor DARK_GREY = QColor(Qt::gray).darker(200);

bool IsBlack(const QImage& image, int x, int y) { return (image.pixel(x, y) & 0xffffff) == 0; }

/** The colour of the grid line at row y, allowing one row of rounding. */
std::optional<QColor> LineAt(const QImage& image, int y)
{
    for (int row : {y, y - 1, y + 1}) {
        if (row < 0 || row >= image.height()) continue;
        const QColor c = image.pixelColor(100, row);
        if (c == GREY || c == DARK_GREY) return c;
    }
    return std::nullopt;
}

/** Whether text drawn in colour with its baseline at (10, baseline) shows in
 *  image, compared as a mask of lit pixels against a rendering of the text
 *  alone; rows that carry a grid line are left out. */
::testing::AssertionResult LabelAt(const QImage& image, const QFont& font, const QString& text, const QColor& colour,
                                   int baseline)
{
    QImage expected(image.size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    {
        QPainter painter(&expected);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(10, baseline, text);
    }
    const QFontMetrics metrics(font);
    const int right = 10 + metrics.horizontalAdvance(text);
    int lit = 0;
    for (int y = std::max(0, baseline - metrics.ascent()); y <= baseline && y < image.height(); ++y) {
        if (!IsBlack(image, right + 20, y)) continue; // a grid line's row
        for (int x = 10; x < right; ++x) {
            const bool want = !IsBlack(expected, x, y);
            if (want != !IsBlack(image, x, y)) {
                return ::testing::AssertionFailure() << "'" << text.toStdString() << "' differs at " << x << "," << y;
            }
            lit += want;
        }
    }
    if (lit == 0) return ::testing::AssertionFailure() << "'" << text.toStdString() << "' has no visible pixel";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(TrafficGraphWidget, SamplingPeriodFollowsTheRange)
{
    Graph graph;
    EXPECT_EQ(graph.widget.getGraphRangeMins(), 0);
    for (const auto& [mins, ms] : {std::pair{5, 375}, {30, 2'250}, {1'440, 108'000}}) {
        graph.widget.setGraphRangeMins(mins);
        EXPECT_EQ(graph.widget.getGraphRangeMins(), mins);
        EXPECT_EQ(graph.Interval(), ms);
        EXPECT_TRUE(graph.widget.findChild<QTimer*>()->isActive());
    }
}

TEST_F(TrafficGraphWidget, AxisForChosenMaxima)
{
    struct Case {
        int mins;
        int64_t bytes; // per tick
        std::vector<int> grey_rows, dark_rows;
        std::vector<std::pair<const char*, int>> grey_labels, dark_labels;
    };
    // A 400 x 200 plot: the zero line is row 210, a rate r sits at 210 - 200 r / max.
    const Case cases[] = {
        // 250 kB/s: lines at 100 and 200, tenths between them but not on them.
        {5, 93'750, {130, 50}, {202, 170, 138, 122, 18}, {{"100 kB/s", 128}}, {{"10 kB/s", 200}}},
        // 100 kB/s: no line at the top, tenths at 10 to 90.
        {5, 37'500, {}, {190, 170, 110, 30}, {{"100 kB/s", 8}}, {{"10 kB/s", 188}}},
        // 50,000 kB/s: four lines, no tenths.
        {5, 18'750'000, {170, 130, 90, 50}, {}, {{"10000 kB/s", 168}}, {}},
        // Below 1 kB/s the powers go negative.
        {1'440, 5'400, {170, 130, 90, 50}, {}, {{"0.01 kB/s", 168}}, {}},
        {800, 3, {170, 130, 90, 50}, {}, {{"1e-05 kB/s", 168}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes per " << c.mins << "-minute tick");
        Graph graph;
        graph.widget.setGraphRangeMins(c.mins);
        graph.Tick(c.bytes);
        const QImage image = graph.Image();
        EXPECT_EQ(image.pixelColor(100, 210), GREY) << "the zero line";
        for (int row : c.grey_rows) EXPECT_EQ(LineAt(image, row), GREY) << "row " << row;
        for (int row : c.dark_rows) EXPECT_EQ(LineAt(image, row), DARK_GREY) << "row " << row;
        if (c.dark_rows.empty()) {
            for (int y = 0; y < image.height(); ++y) {
                ASSERT_NE(image.pixelColor(100, y), DARK_GREY) << "no tenths expected, row " << y;
            }
        }
        for (const auto& [text, baseline] : c.grey_labels) {
            EXPECT_TRUE(LabelAt(image, graph.widget.font(), text, GREY, baseline));
        }
        for (const auto& [text, baseline] : c.dark_labels) {
            EXPECT_TRUE(LabelAt(image, graph.widget.font(), text, DARK_GREY, baseline));
        }
        // The one sample sits at the right edge: green up to the top of the plot.
        EXPECT_GT(image.pixelColor(410, 100).green(), 100);
        EXPECT_LT(image.pixelColor(410, 100).red(), 100);
    }
}

TEST_F(TrafficGraphWidget, NothingButBlackWithoutTraffic)
{
    Graph graph;
    graph.widget.setGraphRangeMins(5);
    const auto all_black = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (!IsBlack(image, x, y)) return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(all_black(graph.Image())) << "no sample";
    for (int n = 0; n < 5; ++n) graph.Tick(0, 0);
    EXPECT_TRUE(all_black(graph.Image())) << "zero rates";

    // Without a model the ticks record nothing; attaching one takes a baseline
    // and no sample.
    graph.widget.setClientModel(nullptr);
    graph.Tick(1'000'000);
    EXPECT_TRUE(all_black(graph.Image()));
    graph.widget.setClientModel(&graph.model);
    EXPECT_TRUE(all_black(graph.Image()));
    graph.Tick(0);
    EXPECT_TRUE(all_black(graph.Image())) << "the bytes before the model came are not counted";
}

TEST_F(TrafficGraphWidget, TheEightHundredAndFirstSampleDropsTheOldest)
{
    Graph graph;
    graph.widget.setGraphRangeMins(5);
    graph.Tick(93'750, 93'750); // 250 kB/s, then silence
    for (int n = 1; n < 800; ++n) graph.Tick(0, 0);
    QImage image = graph.Image();
    EXPECT_EQ(image.pixelColor(100, 130), GREY) << "the 250 kB/s sample still sets the scale";
    // The oldest sample lies at the left end, 400 x 799 / 800 pixels from the right edge.
    EXPECT_NE(image.pixelColor(11, 100), QColor(Qt::black));
    graph.Tick(0, 0);
    image = graph.Image();
    EXPECT_EQ(image.pixelColor(100, 130), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(100, 210), QColor(Qt::black)) << "all remaining rates are zero";

    // A clear drops the history and measures from the totals it read.
    graph.Tick(93'750);
    graph.node.received += 1'000'000'000;
    graph.widget.clear();
    graph.Tick(37'500);
    image = graph.Image();
    EXPECT_TRUE(LabelAt(image, graph.widget.font(), "100 kB/s", GREY, 8));
}

TEST_F(TrafficGraphWidget, RealTrafficWithAPeer)
{
    ZELNO_START_NODE();
    interfaces::Node& node = m_node->node();
    ZelnodPeer peer(m_node->port());
    ASSERT_TRUE(WaitFor([&] { return node.getNodeCount(ConnectionDirection::Both) == 1; }));
    ::ClientModel model(node, nullptr);
    ::TrafficGraphWidget widget;
    widget.resize(600, 300);
    widget.setClientModel(&model);
    widget.setGraphRangeMins(5);
    // Blocks for the peer to fetch, while the graph samples every 375 ms.
    QTimer miner;
    QObject::connect(&miner, &QTimer::timeout, [&] { m_node->Generate(1); });
    miner.start(200);
    // The sent curve is painted over the received one, half transparent: the
    // received curve shows as green in or beside it. Rates of zero would lie on
    // the zero line (row 290), left out here. Looked at as the samples come,
    // until both curves show (or half a minute went by).
    QImage image;
    int green = 0, red = 0;
    const auto both_show = [&] {
        image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        green = red = 0;
        for (int x = 560; x <= 590; ++x) {
            for (int y = 10; y < 289; ++y) {
                const QColor c = image.pixelColor(x, y);
                green += c.green() >= 60 && c.blue() < 60;
                red += c.red() >= 100 && c.blue() < 60;
            }
        }
        return green > 0 && red > 0 && image.pixelColor(300, 290) == GREY;
    };
    WaitFor(both_show, 30'000);
    miner.stop();
    SaveScreen(image, "traffic");
    EXPECT_GT(green, 0) << "nothing received";
    EXPECT_GT(red, 0) << "nothing sent";
    EXPECT_EQ(image.pixelColor(300, 290), GREY) << "the axis is drawn once there is traffic";
}

} // namespace qt_tests
