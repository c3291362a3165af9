#ifndef ZELNO_QT_TRAFFICGRAPHWIDGET_H
#define ZELNO_QT_TRAFFICGRAPHWIDGET_H

// The node's recent traffic: received (green) and sent (red) rates as filled
// curves on black, on a self-scaling kB/s axis. 800 samples span the width,
// so the sampling period is the range divided by 800. GUI thread only.

#include <QQueue>
#include <QWidget>

#include <cstdint>

class ClientModel;
class QPaintEvent;
class QPainterPath;
class QTimer;

class TrafficGraphWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TrafficGraphWidget(QWidget* parent = nullptr);
    /** The totals read now become the baseline; null stops the sampling's reads. */
    void setClientModel(ClientModel* model);
    int getGraphRangeMins() const;

protected:
    void paintEvent(QPaintEvent*) override;

public Q_SLOTS:
    /** One sample: the rates since the last one, in kB/s (bytes per ms). */
    void updateRates();
    /** Samples every mins x 75 ms from now on, starting afresh. */
    void setGraphRangeMins(int mins);
    /** Drops the history and takes a new baseline. */
    void clear();

private:
    void paintPath(QPainterPath& path, QQueue<float>& samples);

    QTimer* timer;
    float maxRate{0};
    int rangeMins{0};
    QQueue<float> receivedRates;
    QQueue<float> sentRates;
    uint64_t lastBytesReceived{0};
    uint64_t lastBytesSent{0};
    ClientModel* clientModel{nullptr};
};

#endif // ZELNO_QT_TRAFFICGRAPHWIDGET_H
