/*
 * Slides a progress layer over its parent and works out the sync rate from samples of time and
 * progress. tipUpdate adds the samples and fills the figures; setKnownBestHeight supplies the best
 * header, which decides whether a block count or the header-sync text is shown. Shows and hides
 * pass through showHide, governed by layerIsVisible, userClosed and m_show_pending, the last being
 * an automatic show held back until setWalletLoaded reports a wallet. A hidden layer sits below
 * the parent's visible area, so the event filter has to keep that position in step with the
 * parent's height.
 */
#include <qt/modaloverlay.h>

#include <chainparams.h>
#include <qt/guiutil.h>
#include <qt/packagename.h>

#include <QEasingCurve>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <utility>

namespace {

// Samples older than this are not needed to measure the rate.
constexpr qint64 SAMPLE_WINDOW_MS = 500 * 1000;
// Below this many headers behind, the block count left is trusted.
constexpr int HEADER_HEIGHT_DELTA_SYNC = 24;

QString Percent(double fraction) { return QString::number(fraction * 100, 'f', 2) + "%"; }

} // namespace

// setupForm has to come first, as later steps use the widgets it creates: closeButton for the
// connection and the two text labels in showTexts. The layer starts with the node's text even when
// enable_wallet is true; the wallet's warning waits for setWalletLoaded(true).
ModalOverlay::ModalOverlay(bool enable_wallet, QWidget* parent)
    : QWidget(parent), m_enable_wallet(enable_wallet), m_clock([] { return QDateTime::currentDateTime(); })
{
    setupForm();
    connect(closeButton, &QPushButton::clicked, this, &ModalOverlay::closeClicked);
    if (parent) {
        parent->installEventFilter(this);
        raise();
    }
    blockProcessTime.clear();
    setVisible(false);
    showTexts(false);
    m_animation.setTargetObject(this);
    m_animation.setPropertyName("pos");
    m_animation.setDuration(300 /* ms */);
    m_animation.setEasingCurve(QEasingCurve::OutQuad);
}

void ModalOverlay::showTexts(bool of_wallet)
{
    infoText->setVisible(of_wallet);
    infoTextStrong->setText(
        of_wallet ? tr("Attempting to spend ZLN affected by not-yet-displayed transactions will not be accepted by "
                       "the network.")
                  : tr("%1 is currently syncing.  It will download headers and blocks from peers and validate them "
                       "until reaching the tip of the block chain.")
                        .arg(PACKAGE_NAME));
}

void ModalOverlay::setWalletLoaded(bool loaded)
{
    if (!m_enable_wallet || loaded == m_wallet_loaded) return;
    // Set before showHide is called, since showHide reads it and would otherwise put the held show
    // back on hold.
    m_wallet_loaded = loaded;
    showTexts(loaded);
    if (loaded) {
        if (std::exchange(m_show_pending, false)) showHide(false, false);
    } else if (layerIsVisible) {
        // Out of the way of the call to create a wallet, back with the next wallet.
        showHide(true, false);
        // Has to follow showHide, which clears m_show_pending on a hide. A layer the user once
        // closed and then opened by hand is not brought back, as userClosed stays set.
        m_show_pending = !userClosed;
    }
}

// The widgets get parents, so Qt deletes them with the layer. The names bgWidget and contentWidget
// must match the # selectors in the style sheets.
void ModalOverlay::setupForm()
{
    setObjectName("ModalOverlay");
    setWindowTitle("Form");
    resize(640, 385);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    bgWidget = new QWidget(this);
    bgWidget->setObjectName("bgWidget");
    bgWidget->setStyleSheet("#bgWidget { background: rgba(0,0,0,220); }");
    outer->addWidget(bgWidget);

    auto* bgLayout = new QVBoxLayout(bgWidget);
    bgLayout->setContentsMargins(60, 60, 60, 60);
    contentWidget = new QWidget(bgWidget);
    contentWidget->setObjectName("contentWidget");
    contentWidget->setStyleSheet("#contentWidget { background: rgba(255,255,255,240); border-radius: 6px; }\n\n"
                                 "QLabel { color: rgb(40,40,40);  }");
    bgLayout->addWidget(contentWidget);

    auto* content = new QVBoxLayout(contentWidget);
    content->setSpacing(0);
    content->setContentsMargins(10, 10, 10, 10);

    auto* infoRow = new QHBoxLayout;
    auto* iconColumn = new QVBoxLayout;
    auto* warningIcon = new QPushButton(contentWidget);
    warningIcon->setObjectName("warningIcon");
    warningIcon->setFlat(true);
    warningIcon->setIcon(QIcon(":/icons/warning"));
    warningIcon->setIconSize(QSize(48, 48));
    iconColumn->addWidget(warningIcon);
    iconColumn->addStretch();
    infoRow->addLayout(iconColumn);

    auto* textColumn = new QVBoxLayout;
    infoText = new QLabel(tr("Recent transactions may not yet be visible, and therefore your wallet's balance might "
                             "be incorrect. This information will be correct once your wallet has finished "
                             "synchronizing with the Zelno network, as detailed below."),
                          contentWidget);
    infoText->setObjectName("infoText");
    infoText->setTextFormat(Qt::RichText);
    infoText->setWordWrap(true);
    textColumn->addWidget(infoText);
    infoTextStrong = new QLabel(contentWidget);
    infoTextStrong->setObjectName("infoTextStrong");
    QFont bold = infoTextStrong->font();
    bold.setBold(true);
    infoTextStrong->setFont(bold);
    infoTextStrong->setTextFormat(Qt::RichText);
    infoTextStrong->setWordWrap(true);
    textColumn->addWidget(infoTextStrong);
    infoRow->addLayout(textColumn, 1);
    content->addLayout(infoRow);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setHorizontalSpacing(6);
    form->setContentsMargins(0, 10, 0, 0);
    // Returns the value label, which the update methods overwrite later. The placeholder of the
    // hourly rate stays until a second sample gives something to measure.
    auto row = [&](const QString& caption, const char* name, const QString& initial) {
        auto* label = new QLabel(caption, contentWidget);
        label->setFont(bold);
        auto* field = new QLabel(initial, contentWidget);
        field->setObjectName(name);
        form->addRow(label, field);
        return field;
    };
    numberOfBlocksLeft = row(tr("Number of blocks left"), "numberOfBlocksLeft", tr("Unknown…"));
    newestBlockDate = row(tr("Last block time"), "newestBlockDate", tr("Unknown…"));
    percentageProgress = row(tr("Progress"), "percentageProgress", "~");
    progressIncreasePerH = row(tr("Progress increase per hour"), "progressIncreasePerH", tr("calculating…"));
    expectedTimeLeft = row(tr("Estimated time left until synced"), "expectedTimeLeft", tr("calculating…"));
    content->addLayout(form);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(10, 10, 0, 0);
    buttonRow->addStretch();
    closeButton = new QPushButton(tr("Hide"), contentWidget);
    closeButton->setObjectName("closeButton");
    // Esc clicks the button, so it runs closeClicked and counts as closing by the user.
    closeButton->setShortcut(QKeySequence(tr("Esc")));
    closeButton->setFocusPolicy(Qt::StrongFocus);
    closeButton->setDefault(true);
    buttonRow->addWidget(closeButton);
    content->addLayout(buttonRow);
}

bool ModalOverlay::eventFilter(QObject* obj, QEvent* ev)
{
    if (obj == parent()) {
        if (ev->type() == QEvent::Resize) {
            const QResizeEvent* rev = static_cast<QResizeEvent*>(ev);
            resize(rev->size());
            // The resize above comes first, so height() is already the new one: under a parent 600
            // high, a hidden layer sits at y = 600, just out of view.
            if (!layerIsVisible) setGeometry(0, height(), width(), height());
            // A hide in progress must end out of view at the new height.
            if (m_animation.endValue().toPoint().y() > 0) m_animation.setEndValue(QPoint(0, height()));
        } else if (ev->type() == QEvent::ChildAdded) {
            // A new child is stacked above its siblings, so the layer has to be lifted over it
            // again.
            raise();
        }
    }
    return QWidget::eventFilter(obj, ev);
}

// ParentAboutToChange arrives while parent() is still the old parent, ParentChange once it is the
// new one, so the filter moves from one to the other. Either may be null.
bool ModalOverlay::event(QEvent* ev)
{
    if (ev->type() == QEvent::ParentAboutToChange) {
        if (parent()) parent()->removeEventFilter(this);
    } else if (ev->type() == QEvent::ParentChange) {
        if (parent()) {
            parent()->installEventFilter(this);
            raise();
        }
    }
    return QWidget::event(ev);
}

// Estimates the missing headers from the age of the best one: with a spacing of 600 seconds, a
// header 7200 seconds old gives 12. With no header known the date is invalid and secsTo gives 0,
// which is why tipUpdate tests the date separately.
int ModalOverlay::EstimatedHeadersLeft(const QDateTime& now) const
{
    const int64_t spacing = Params().GetConsensus().nTargetSpacing;
    return static_cast<int>(bestHeaderDate.secsTo(now) / spacing);
}

void ModalOverlay::tipUpdate(int count, const QDateTime& blockDate, double nVerificationProgress)
{
    const QDateTime now = m_clock();
    const qint64 now_ms = now.toMSecsSinceEpoch();
    blockProcessTime.insert(0, qMakePair(now_ms, nVerificationProgress));

    if (blockProcessTime.size() >= 2) {
        const double progressLeft = 1.0 - nVerificationProgress;
        // The rate is measured against the newest sample older than the window,
        // else against the oldest one kept.
        int i = 1;
        while (i + 1 < blockProcessTime.size() && now_ms - blockProcessTime[i].first <= SAMPLE_WINDOW_MS) ++i;
        const QPair<qint64, double>& sample = blockProcessTime[i];
        const double progressDelta = blockProcessTime[0].second - sample.second;
        const qint64 timeDelta = blockProcessTime[0].first - sample.first;
        // Progress is a fraction, time is in milliseconds. Going from 0.50 to 0.51 in 600000 ms
        // gives 0.06 an hour, shown as 6.00%; the 0.49 left then takes 29400000 ms, or 8 hours 10
        // minutes.
        const double progressPerHour = progressDelta / static_cast<double>(timeDelta) * 1000 * 3600;
        // -1 stands for no estimate: without progress since the older sample there is no rate to
        // extend, and the label says unknown.
        const qint64 remainingMSecs =
            progressDelta > 0 ? static_cast<qint64>(progressLeft / progressDelta * timeDelta) : -1;

        progressIncreasePerH->setText(Percent(progressPerHour));
        expectedTimeLeft->setText(remainingMSecs >= 0
                                      ? GUIUtil::formatNiceTimeOffset(static_cast<qint64>(remainingMSecs / 1000.0))
                                      : QObject::tr("unknown"));

        // The newest sample is at the front, so the cut drops the oldest ones.
        if (blockProcessTime.size() > MAX_SAMPLES) blockProcessTime.resize(MAX_SAMPLES);
    }

    newestBlockDate->setText(blockDate.toString(Qt::TextDate));
    percentageProgress->setText(Percent(nVerificationProgress));

    if (!bestHeaderDate.isValid()) return;

    // An exact count needs nearly complete headers and a best header not below the block count,
    // which would make the difference negative. A best header of 1000 and a count of 990 show 10.
    if (EstimatedHeadersLeft(now) < HEADER_HEIGHT_DELTA_SYNC && bestHeaderHeight >= count) {
        numberOfBlocksLeft->setText(QString::number(bestHeaderHeight - count));
    } else {
        UpdateHeaderSyncLabel();
        // Replaces the estimate written above, as the number of blocks to come is not known while
        // headers are still arriving.
        expectedTimeLeft->setText(tr("Unknown…"));
    }
}

// Shows the known headers as a share of known plus estimated ones: 600000 known and 200000 missing
// give 75.0. Both callers have a best header above height 0 by this time.
void ModalOverlay::UpdateHeaderSyncLabel()
{
    const int est_headers_left = EstimatedHeadersLeft(m_clock());
    numberOfBlocksLeft->setText(
        tr("Unknown. Syncing Headers (%1, %2%)…")
            .arg(bestHeaderHeight)
            .arg(QString::number(100.0 / (bestHeaderHeight + est_headers_left) * bestHeaderHeight, 'f', 1)));
}

void ModalOverlay::setKnownBestHeight(int count, const QDateTime& blockDate)
{
    if (count > bestHeaderHeight) {
        bestHeaderHeight = count;
        bestHeaderDate = blockDate;
        UpdateHeaderSyncLabel();
    }
}

void ModalOverlay::toggleVisibility()
{
    showHide(layerIsVisible, true);
    if (!layerIsVisible) userClosed = true;
}

void ModalOverlay::showHide(bool hide, bool userRequested)
{
    if (!hide && !userRequested && m_enable_wallet && !m_wallet_loaded) {
        m_show_pending = !userClosed;
        return;
    }
    // Stands before the early return, so a hide withdraws a held show even when the layer is not
    // on screen.
    if (hide) m_show_pending = false;
    if ((layerIsVisible && !hide) || (!layerIsVisible && hide) || (!hide && userClosed && !userRequested)) return;

    // Sent before layerIsVisible changes: a slot called directly that asks isLayerVisible still
    // gets the old state, while the argument gives the new one.
    Q_EMIT triggered(hide);

    // The widget stays visible from its first show on; later hides move it out of view and do not
    // call setVisible(false).
    if (!isVisible() && !hide) setVisible(true);

    m_animation.setStartValue(QPoint(0, hide ? 0 : height()));
    // The end point of the animation stays in the object for the resize handling.
    m_animation.setEndValue(QPoint(0, hide ? height() : 0));
    m_animation.start(QAbstractAnimation::KeepWhenStopped);
    layerIsVisible = !hide;
}

void ModalOverlay::closeClicked()
{
    showHide(true);
    userClosed = true;
}
