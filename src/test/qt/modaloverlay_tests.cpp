#include <qt/modaloverlay.h>

#include <chainparams.h>
#include <chainparamsbase.h>

#include <test/qt/node_fixture.h>
#include <test/qt/qt_fixture.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

namespace qt_tests {
namespace {

// The overlay over a parent widget, with a clock the test moves.
class ModalOverlay : public QtTest
{
protected:
    void SetUp() override
    {
        QtTest::SetUp();
        SelectParams(CBaseChainParams::REGTEST);
        Fresh();
    }
    // A new overlay over a new parent.
    void Fresh()
    {
        m_parent = std::make_unique<QWidget>();
        m_parent->resize(640, 480);
        m_overlay = new ::ModalOverlay(false, m_parent.get());
        m_overlay->setClock([this] { return m_now; });
    }
    void TearDown() override
    {
        m_parent.reset();
        QtTest::TearDown();
    }

    QString Field(const char* name) const
    {
        auto* label = m_overlay->findChild<QLabel*>(name);
        return label ? label->text() : QString("<no %1>").arg(name);
    }
    // A tip update after the clock moved to start + ms.
    void Tip(qint64 ms, double progress, int height = 100)
    {
        m_now = m_start.addMSecs(ms);
        m_overlay->tipUpdate(height, m_block_date, progress);
    }

    const QDateTime m_start{QDateTime::fromSecsSinceEpoch(1'800'000'000)};
    QDateTime m_now{m_start};
    const QDateTime m_block_date{QDateTime::fromSecsSinceEpoch(1'700'000'000)};
    std::unique_ptr<QWidget> m_parent;
    ::ModalOverlay* m_overlay{nullptr};
};

TEST_F(ModalOverlay, EstimatesFromTheSamples)
{
    struct Sample {
        qint64 ms;
        double progress;
    };
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        const char* per_hour;
        const char* time_left;
        const char* percentage;
    };
    const std::vector<Case> cases = {
        {"one sample", {{0, 0.1}}, "calculating…", "calculating…", "10.00%"},
        {"no progress", {{0, 0.2}, {60'000, 0.2}}, "0.00%", "unknown", "20.00%"},
        // The newest sample older than 500 s (taken at 100 s) is the reference, not the oldest.
        {"window", {{0, 0.0}, {100'000, 0.125}, {700'000, 0.375}}, "150.00%", "25 minute(s)", "37.50%"},
        // None older than 500 s: the oldest kept one is the reference.
        {"young", {{0, 0.0}, {100'000, 0.125}, {400'000, 0.25}}, "225.00%", "20 minute(s)", "25.00%"},
        {"half", {{0, 0.25}, {3'600'000, 0.5}}, "25.00%", "2 hour(s)", "50.00%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        for (const Sample& s : c.samples) Tip(s.ms, s.progress);
        EXPECT_EQ(Field("progressIncreasePerH"), c.per_hour);
        EXPECT_EQ(Field("expectedTimeLeft"), c.time_left);
        EXPECT_EQ(Field("percentageProgress"), c.percentage);
        EXPECT_EQ(Field("newestBlockDate"), m_block_date.toString(Qt::TextDate));
    }
}

// 6,000 samples one millisecond apart, progress flat up to the 1,000th: with at
// most 5,000 kept (plus the newest) the reference is sample 999, taken 5,000 ms
// before the last; with all kept it would be sample 0, 5,999 ms before.
TEST_F(ModalOverlay, KeepsAtMostFiveThousandSamples)
{
    for (int i = 0; i < 6000; ++i) Tip(i, i <= 1000 ? 0.0 : (i - 1000) * 1e-5);
    // 0.04999 in 5 s is 35.9928 per hour; (1 - 0.04999) / 0.04999 * 5 s left.
    EXPECT_EQ(Field("progressIncreasePerH"), "3599.28%");
    EXPECT_EQ(Field("expectedTimeLeft"), "1 minute(s)");
    EXPECT_EQ(Field("percentageProgress"), "5.00%");
}

TEST_F(ModalOverlay, BlocksLeftFollowTheBestHeader)
{
    const qint64 spacing = Params().GetConsensus().nTargetSpacing;
    EXPECT_EQ(Field("numberOfBlocksLeft"), "Unknown…");
    // A recent header: the count is trusted.
    m_overlay->setKnownBestHeight(1000, m_start.addSecs(-10 * 60));
    EXPECT_EQ(Field("numberOfBlocksLeft"), "Unknown. Syncing Headers (1000, 99.9%)…");
    Tip(0, 0.5, 990);
    EXPECT_EQ(Field("numberOfBlocksLeft"), "10");
    EXPECT_EQ(Field("expectedTimeLeft"), "calculating…");

    // Lower or equal heights never replace the best header.
    m_overlay->setKnownBestHeight(900, m_start);
    m_overlay->setKnownBestHeight(1000, m_start.addSecs(-100 * spacing));
    Tip(1000, 0.6, 995);
    EXPECT_EQ(Field("numberOfBlocksLeft"), "5");

    // A tip above the best header: the header sync is still running.
    Tip(2000, 0.7, 1001);
    EXPECT_EQ(Field("numberOfBlocksLeft"), "Unknown. Syncing Headers (1000, 99.9%)…");
    EXPECT_EQ(Field("expectedTimeLeft"), "Unknown…");

    // A header 24 spacings old: 24 headers estimated missing.
    m_overlay->setKnownBestHeight(1100, m_start.addSecs(3 - 24 * spacing));
    Tip(3000, 0.8, 1050);
    EXPECT_EQ(Field("numberOfBlocksLeft"), "Unknown. Syncing Headers (1100, 97.9%)…");
    EXPECT_EQ(Field("expectedTimeLeft"), "Unknown…");
    // One second younger than that: 23 missing, the count is trusted.
    m_overlay->setKnownBestHeight(1101, m_start.addSecs(5 - 24 * spacing));
    Tip(4000, 0.8, 1050);
    EXPECT_EQ(Field("numberOfBlocksLeft"), "51");
}

TEST_F(ModalOverlay, EscapeHidesAndBlocksAutomaticShows)
{
    m_parent->show();
    m_parent->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_parent.get()));
    QSignalSpy triggered(m_overlay, &::ModalOverlay::triggered);

    m_overlay->showHide(false, false);
    EXPECT_TRUE(m_overlay->isLayerVisible());
    EXPECT_TRUE(m_overlay->isVisible());
    EXPECT_TRUE(WaitFor([&] { return m_overlay->pos() == QPoint(0, 0); }));
    EXPECT_EQ(m_overlay->size(), m_parent->size());
    m_overlay->showHide(false, false); // already shown: no signal
    ASSERT_EQ(triggered.count(), 1);
    EXPECT_EQ(triggered[0][0].toBool(), false);
    SaveScreen(*m_parent, "overlay");

    // The button's shortcut clicks it with a short animation.
    QTest::keyClick(m_parent.get(), Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return !m_overlay->isLayerVisible(); }));
    ASSERT_EQ(triggered.count(), 2);
    EXPECT_EQ(triggered[1][0].toBool(), true);
    EXPECT_TRUE(WaitFor([&] { return m_overlay->pos() == QPoint(0, m_parent->height()); }));

    // The node falling behind again does not bring it back; the user's toggle does.
    m_overlay->showHide(false, false);
    EXPECT_FALSE(m_overlay->isLayerVisible());
    EXPECT_EQ(triggered.count(), 2);
    m_overlay->toggleVisibility();
    EXPECT_TRUE(m_overlay->isLayerVisible());
    EXPECT_EQ(triggered.count(), 3);
    m_overlay->toggleVisibility();
    EXPECT_FALSE(m_overlay->isLayerVisible());
    m_overlay->showHide(false, false);
    EXPECT_FALSE(m_overlay->isLayerVisible());
}

// With no wallet loaded the layer neither covers the window's call to create a
// wallet nor speaks of a wallet's balance: every way in and out of that state.
TEST_F(ModalOverlay, WithNoWalletLoadedItNeitherCoversNorSpeaksOfAWallet)
{
    enum Step { BEHIND, CAUGHT_UP, LOAD, UNLOAD, TOGGLE, ESCAPE };
    struct Case {
        const char* name;
        bool enable_wallet;
        std::vector<Step> steps;
        bool shown;
        bool of_wallet;
    };
    const std::vector<Case> cases{
        {"a window without wallets, behind", false, {BEHIND}, true, false},
        {"a window without wallets is told nothing of wallets", false, {LOAD, BEHIND}, true, false},
        {"no wallet loaded, behind", true, {BEHIND}, false, false},
        {"no wallet, behind, then a wallet loaded", true, {BEHIND, LOAD}, true, true},
        {"a wallet loaded, then behind", true, {LOAD, BEHIND}, true, true},
        {"behind with a wallet, the wallet closed", true, {LOAD, BEHIND, UNLOAD}, false, false},
        {"the wallet closed and another loaded", true, {LOAD, BEHIND, UNLOAD, LOAD}, true, true},
        {"behind while no wallet, caught up before one is loaded", true, {BEHIND, CAUGHT_UP, LOAD}, false, true},
        {"no wallet, the user's toggle shows it", true, {BEHIND, TOGGLE}, true, false},
        {"no wallet, the user's toggle hides it and it stays hidden", true, {BEHIND, TOGGLE, TOGGLE, LOAD}, false, true},
        {"closed by the user, the wallet closed and loaded again", true, {LOAD, BEHIND, ESCAPE, UNLOAD, BEHIND, LOAD},
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        parent.resize(640, 480);
        auto* overlay = new ::ModalOverlay(c.enable_wallet, &parent);
        QSignalSpy triggered(overlay, &::ModalOverlay::triggered);
        for (const Step step : c.steps) {
            switch (step) {
            case BEHIND: overlay->showHide(false, false); break;
            case CAUGHT_UP: overlay->showHide(true, true); break;
            case LOAD: overlay->setWalletLoaded(true); break;
            case UNLOAD: overlay->setWalletLoaded(false); break;
            case TOGGLE: overlay->toggleVisibility(); break;
            case ESCAPE: overlay->closeClicked(); break;
            }
        }
        EXPECT_EQ(overlay->isLayerVisible(), c.shown);
        // The page actions follow what is shown: the last signal says it.
        EXPECT_EQ(triggered.isEmpty() ? false : !triggered.last()[0].toBool(), c.shown);
        auto* info = overlay->findChild<QLabel*>("infoText");
        auto* strong = overlay->findChild<QLabel*>("infoTextStrong");
        ASSERT_TRUE(info && strong);
        EXPECT_EQ(!info->isHidden(), c.of_wallet);
        EXPECT_EQ(strong->text().startsWith("Zelno Core is currently syncing."), !c.of_wallet)
            << strong->text().toStdString();
        EXPECT_EQ(strong->text().startsWith("Attempting to spend ZLN"), c.of_wallet) << strong->text().toStdString();
    }
}

TEST_F(ModalOverlay, StaysOutOfViewWhenResizedWhileHidden)
{
    m_parent->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_parent.get()));
    m_parent->resize(800, 600);
    QApplication::processEvents();
    EXPECT_EQ(m_overlay->geometry(), QRect(0, 600, 800, 600));

    // A resize during a hide makes the slide end below the new height.
    m_overlay->showHide(false, false);
    ASSERT_TRUE(WaitFor([&] { return m_overlay->pos() == QPoint(0, 0); }));
    m_overlay->showHide(true, true);
    m_parent->resize(700, 900);
    QApplication::processEvents();
    EXPECT_TRUE(WaitFor([&] { return m_overlay->pos() == QPoint(0, 900); }));
    EXPECT_EQ(m_overlay->size(), QSize(700, 900));
}

} // namespace
} // namespace qt_tests
