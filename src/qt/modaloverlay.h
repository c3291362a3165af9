#ifndef ZELNO_QT_MODALOVERLAY_H
#define ZELNO_QT_MODALOVERLAY_H

// The layer that slides over the main window's central area while the node
// catches up: blocks left, newest block time, progress, progress per hour and the
// time left. It follows its parent's size and stays on top of its children.

#include <QDateTime>
#include <QPair>
#include <QPropertyAnimation>
#include <QVector>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

class ModalOverlay : public QWidget
{
    Q_OBJECT

public:
    /** Wall-clock time; the tests substitute their own. */
    using Clock = std::function<QDateTime()>;

    /** Over a wallet window (enable_wallet) the layer starts as with no wallet
     *  loaded: see setWalletLoaded. */
    explicit ModalOverlay(bool enable_wallet, QWidget* parent);

    /** With no wallet loaded the window shows its call to create one, which an
     *  automatic show would cover, and there is no wallet balance to warn of:
     *  the layer then speaks of the node only, slides out if it was shown
     *  automatically and keeps automatic shows until a wallet is loaded, when
     *  it shows (unless the user closed it). The user's own toggle still shows
     *  it. Does nothing over a window without wallets. */
    void setWalletLoaded(bool loaded);

    /** Records a sample (now, progress) and refreshes every figure. */
    void tipUpdate(int count, const QDateTime& blockDate, double nVerificationProgress);
    /** Raises the best header; lower or equal heights change nothing. */
    void setKnownBestHeight(int count, const QDateTime& blockDate);
    /** Slides out (hide) or in; an automatic show (userRequested false) does
     *  nothing once the user has closed the layer. */
    void showHide(bool hide = false, bool userRequested = false);
    bool isLayerVisible() const { return layerIsVisible; }

    void setClock(Clock clock) { m_clock = std::move(clock); }

    /** Samples kept at most. */
    static constexpr int MAX_SAMPLES = 5000;

public Q_SLOTS:
    void toggleVisibility();
    void closeClicked();

Q_SIGNALS:
    /** On every real show or hide, with the hide flag. */
    void triggered(bool hidden);

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;
    bool event(QEvent* ev) override;

private:
    void setupForm();
    /** The warning of a wallet's balance, or of the node's syncing alone. */
    void showTexts(bool of_wallet);
    void UpdateHeaderSyncLabel();
    int EstimatedHeadersLeft(const QDateTime& now) const;

    QWidget* bgWidget{nullptr};
    QWidget* contentWidget{nullptr};
    QLabel* infoText{nullptr};
    QLabel* infoTextStrong{nullptr};
    QLabel* numberOfBlocksLeft{nullptr};
    QLabel* newestBlockDate{nullptr};
    QLabel* percentageProgress{nullptr};
    QLabel* progressIncreasePerH{nullptr};
    QLabel* expectedTimeLeft{nullptr};
    QPushButton* closeButton{nullptr};

    int bestHeaderHeight{0};
    QDateTime bestHeaderDate;
    QVector<QPair<qint64, double>> blockProcessTime;
    bool layerIsVisible{false};
    bool userClosed{false};
    bool m_enable_wallet{false};
    bool m_wallet_loaded{false};
    //! An automatic show kept while no wallet is loaded.
    bool m_show_pending{false};
    QPropertyAnimation m_animation;
    Clock m_clock;
};

#endif // ZELNO_QT_MODALOVERLAY_H
