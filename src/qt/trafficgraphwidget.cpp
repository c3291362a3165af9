/*
 * Polls the node's byte totals on a timer, turns the differences into rates and paints them with
 * the newest at the right edge. setGraphRangeMins has to come first, as it gives the timer its
 * interval and, through clear, starts it. Each updateRates call puts one rate at the front of both
 * queues and recomputes maxRate, the shared scale by which the axis and both curves are divided.
 * The queues are filled, trimmed and cleared together, so they stay equally long.
 */
#include <qt/trafficgraphwidget.h>

#include <qt/clientmodel.h>

#include <interfaces/node.h>

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {
constexpr int TRAFFIC_GRAPH_SAMPLES = 800;
constexpr int TRAFFIC_GRAPH_MARGIN = 10;
} // namespace

TrafficGraphWidget::TrafficGraphWidget(QWidget* parent) : QWidget(parent), timer(new QTimer(this))
{
    // Connected but not started here; clear() starts the timer.
    connect(timer, &QTimer::timeout, this, &TrafficGraphWidget::updateRates);
}

void TrafficGraphWidget::setClientModel(ClientModel* model)
{
    clientModel = model;
    if (model) {
        // Without this baseline the first sample would count the node's whole past traffic as one
        // interval's.
        lastBytesReceived = model->node().getTotalBytesRecv();
        lastBytesSent = model->node().getTotalBytesSent();
    }
}

int TrafficGraphWidget::getGraphRangeMins() const { return rangeMins; }

// Traces the area under one curve: up from the bottom right corner, leftwards through the samples
// from newest to oldest, then down at the last x. maxRate must be above zero, which paintEvent
// checks. In a widget 820 wide and 220 high, w is 800 and h is 200, so sample 0 lies at x = 810,
// sample 799 at x = 11, and half the maximum at y = 110.
void TrafficGraphWidget::paintPath(QPainterPath& path, QQueue<float>& samples)
{
    const int sampleCount = samples.size();
    if (sampleCount == 0) return;
    const int h = height() - TRAFFIC_GRAPH_MARGIN * 2;
    const int w = width() - TRAFFIC_GRAPH_MARGIN * 2;
    int x = TRAFFIC_GRAPH_MARGIN + w;
    path.moveTo(x, TRAFFIC_GRAPH_MARGIN + h);
    for (int i = 0; i < sampleCount; ++i) {
        x = TRAFFIC_GRAPH_MARGIN + w - w * i / TRAFFIC_GRAPH_SAMPLES;
        const int y = TRAFFIC_GRAPH_MARGIN + h - static_cast<int>(h * samples.at(i) / maxRate);
        path.lineTo(x, y);
    }
    path.lineTo(x, TRAFFIC_GRAPH_MARGIN + h);
}

void TrafficGraphWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // With no traffic, or just after clear(), the graph stays plain black; going on would take the
    // logarithm of zero and divide by it.
    if (maxRate <= 0.0f) return;

    const int h = height() - TRAFFIC_GRAPH_MARGIN * 2;
    QColor axisCol(Qt::gray);
    painter.setPen(axisCol);
    painter.drawLine(TRAFFIC_GRAPH_MARGIN, TRAFFIC_GRAPH_MARGIN + h, width() - TRAFFIC_GRAPH_MARGIN,
                     TRAFFIC_GRAPH_MARGIN + h);

    // One grid line per power of ten below the maximum; a tenth of that too
    // when there would be three lines or fewer.
    const int base = static_cast<int>(std::floor(std::log10(maxRate)));
    // At a peak of 250, base is 2 and val is 100, giving lines at 100 and 200; 250 / 100 is at
    // most 3, so finer lines follow every 10. floor matters below 1: a peak of 0.5 needs base -1,
    // where a bare cast would give 0 and a line above the peak.
    const float val = std::pow(10.0f, base);
    const QString units = tr("kB/s");
    const auto label_y = [&](float value) {
        return static_cast<int>(TRAFFIC_GRAPH_MARGIN + h - h * value / maxRate - 2);
    };
    const auto line_y = [&](float value) { return static_cast<int>(TRAFFIC_GRAPH_MARGIN + h - h * value / maxRate); };
    painter.drawText(TRAFFIC_GRAPH_MARGIN, label_y(val), QString("%1 %2").arg(val).arg(units));
    for (float y = val; y < maxRate; y += val) {
        const int yy = line_y(y);
        painter.drawLine(TRAFFIC_GRAPH_MARGIN, yy, width() - TRAFFIC_GRAPH_MARGIN, yy);
    }
    if (maxRate / val <= 3.0f) {
        axisCol = axisCol.darker();
        const float sub = std::pow(10.0f, base - 1);
        painter.setPen(axisCol);
        painter.drawText(TRAFFIC_GRAPH_MARGIN, label_y(sub), QString("%1 %2").arg(sub).arg(units));
        // Lines are counted because y gathers rounding errors and could not be compared with
        // multiples of val reliably.
        int count = 1;
        for (float y = sub; y < maxRate; y += sub, ++count) {
            // Every tenth line is already drawn in the lighter grey.
            if (count % 10 == 0) continue;
            const int yy = line_y(y);
            painter.drawLine(TRAFFIC_GRAPH_MARGIN, yy, width() - TRAFFIC_GRAPH_MARGIN, yy);
        }
    }

    painter.setRenderHint(QPainter::Antialiasing);
    if (!receivedRates.isEmpty()) {
        QPainterPath p;
        paintPath(p, receivedRates);
        painter.fillPath(p, QColor(0, 255, 0, 128));
        painter.setPen(Qt::green);
        painter.drawPath(p);
    }
    if (!sentRates.isEmpty()) {
        QPainterPath p;
        paintPath(p, sentRates);
        painter.fillPath(p, QColor(255, 0, 0, 128));
        painter.setPen(Qt::red);
        painter.drawPath(p);
    }
}

void TrafficGraphWidget::updateRates()
{
    if (!clientModel) return;
    const uint64_t bytesReceived = clientModel->node().getTotalBytesRecv();
    const uint64_t bytesSent = clientModel->node().getTotalBytesSent();
    // Bytes per millisecond equal kB/s with 1000 bytes to the kB: 150000 bytes in a 1500 ms
    // interval give 100.
    const auto interval = static_cast<float>(timer->interval());
    const float in_rate_kilobytes_per_sec = static_cast<float>(bytesReceived - lastBytesReceived) / interval;
    const float out_rate_kilobytes_per_sec = static_cast<float>(bytesSent - lastBytesSent) / interval;
    receivedRates.push_front(in_rate_kilobytes_per_sec);
    sentRates.push_front(out_rate_kilobytes_per_sec);
    lastBytesReceived = bytesReceived;
    lastBytesSent = bytesSent;

    while (receivedRates.size() > TRAFFIC_GRAPH_SAMPLES) receivedRates.pop_back();
    while (sentRates.size() > TRAFFIC_GRAPH_SAMPLES) sentRates.pop_back();

    // Searched afresh each time, since the old peak may just have been dropped from the back; the
    // scale then shrinks again.
    float tmax = 0.0f;
    for (const float f : receivedRates) {
        if (f > tmax) tmax = f;
    }
    for (const float f : sentRates) {
        if (f > tmax) tmax = f;
    }
    maxRate = tmax;
    update();
}

void TrafficGraphWidget::setGraphRangeMins(int mins)
{
    rangeMins = mins;
    // 5 minutes give 300000 / 800 = 375 ms. mins must be at least 1, as the interval is the
    // divisor in updateRates. The old samples have to go because they were taken at another
    // spacing.
    const int msecsPerSample = rangeMins * 60 * 1000 / TRAFFIC_GRAPH_SAMPLES;
    timer->stop();
    timer->setInterval(msecsPerSample);
    clear();
}

void TrafficGraphWidget::clear()
{
    timer->stop();
    sentRates.clear();
    receivedRates.clear();
    maxRate = 0.0f;
    if (clientModel) {
        // Read again so that bytes moved before the clearing do not show up in the first new
        // sample.
        lastBytesReceived = clientModel->node().getTotalBytesRecv();
        lastBytesSent = clientModel->node().getTotalBytesSent();
    }
    timer->start();
}
