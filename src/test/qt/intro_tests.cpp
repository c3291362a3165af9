// The data-directory chooser: when start-up shows it, what accepting it does to
// the directory, the settings and -datadir, the checker's verdicts on what was
// typed (with its coalesced requests), pruning from -prune, and the free-space
// line's colours.

#include <test/qt/qt_fixture.h>

#include <qt/guiutil/paths.h>
#include <qt/guiutil/stored.h>
#include <qt/intro.h>
#include <qt/intro/form.h>
#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <util/args.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QSpinBox>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QPointer>
#include <QVariant>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

namespace qt_tests {
namespace {

constexpr quint64 GB = 1'000'000'000;

QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

QPushButton* OkButton(const ::Intro& intro) { return intro.form().buttonBox->button(QDialogButtonBox::Ok); }

/** Spins until the checker has answered the text in the path field. */
bool WaitForCheck(const ::Intro& intro)
{
    return QTest::qWaitFor([&] { return OkButton(intro)->isEnabled() || !intro.form().errorMessage->text().isEmpty(); },
                           30'000) &&
           QTest::qWaitFor([&] { return OkButton(intro)->isEnabled() || intro.form().freeSpace->text().isEmpty(); });
}

class Intro : public QtTest
{
protected:
    void SetUp() override
    {
        QtTest::SetUp();
        m_regtest.emplace("-regtest", "1");
    }
    void TearDown() override
    {
        gArgs.ClearPathCache();
        QtTest::TearDown();
    }

    /** showIfNeeded with the dialog (when it comes) answered by answer, once per showing. */
    bool ShowIfNeeded(bool& shown, int64_t& prune_MiB, const std::function<void(::Intro*)>& answer)
    {
        QTimer watcher;
        QPointer<QWidget> answered;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* intro = qobject_cast<::Intro*>(QApplication::activeModalWidget());
            if (!intro) answered = nullptr; // a box between two showings
            if (!intro || answered == intro) return;
            answered = intro;
            answer(intro);
        });
        watcher.start(10);
        return ::Intro::showIfNeeded(shown, prune_MiB);
    }

    static void Accept(::Intro* intro)
    {
        // Under load a new check can disable OK between the wait and the click,
        // which then does nothing: click again until the dialog is gone.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (WaitForCheck(*intro) && OkButton(*intro)->isEnabled()) {
                    QTest::mouseClick(OkButton(*intro), Qt::LeftButton);
                }
                return !intro->isVisible();
            },
            30'000));
    }

    test::TempDir m_dir;
    std::optional<test::ScopedArg> m_regtest;
};

TEST_F(Intro, ShowIfNeededTable)
{
    const std::filesystem::path present = m_dir.path() / "present";
    std::filesystem::create_directories(present);
    const std::filesystem::path missing = m_dir.path() / "missing";
    struct Case {
        const char* what;
        std::string datadir_arg;
        std::optional<std::filesystem::path> stored;
        bool reset_flag;
        const char* option;
        bool expect_shown;
    };
    const std::vector<Case> cases{
        {"-datadir given", (m_dir.path() / "given").string(), missing, true, "-choosedatadir", false},
        {"stored directory present", "", present, false, nullptr, false},
        {"stored directory missing", "", missing, false, nullptr, true},
        {"-choosedatadir", "", present, false, "-choosedatadir", true},
        {"fReset", "", present, true, nullptr, true},
        {"-resetguisettings", "", present, false, "-resetguisettings", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSettings settings;
        settings.clear();
        if (c.stored) settings.setValue("strDataDir", Q(*c.stored));
        settings.setValue("fReset", c.reset_flag);
        settings.sync();
        test::ScopedArg datadir("-datadir", c.datadir_arg);
        std::optional<test::ScopedArg> option;
        if (c.option) option.emplace(c.option, "1");

        bool shown = true;
        int64_t prune_MiB = -1;
        bool saw_dialog = false;
        EXPECT_TRUE(ShowIfNeeded(shown, prune_MiB, [&](::Intro* intro) {
            saw_dialog = true;
            EXPECT_EQ(intro->getDataDirectory(), Q(c.stored.value_or(present)));
            Accept(intro);
        }));
        EXPECT_EQ(shown, c.expect_shown);
        EXPECT_EQ(saw_dialog, c.expect_shown);
        if (c.expect_shown) {
            EXPECT_EQ(prune_MiB, 0);
            EXPECT_FALSE(QSettings().value("fReset").toBool());
            EXPECT_TRUE(std::filesystem::is_directory(*c.stored));
        } else {
            EXPECT_EQ(prune_MiB, -1);
        }
        // The chosen directory (not the default one) becomes -datadir.
        EXPECT_EQ(gArgs.GetArg("-datadir", ""), c.datadir_arg.empty() ? c.stored->string() : c.datadir_arg);
        std::filesystem::remove_all(missing);
    }
}

TEST_F(Intro, StoredDirectoryTheChooserWouldRefuseIsNotUsed)
{
    const std::filesystem::path file = m_dir.path() / "a-file";
    std::ofstream(file) << "not a directory";
    const QString fallback = "/srv/fallback";
    const std::filesystem::path missing = m_dir.path() / "missing";
    const std::vector<std::pair<QVariant, QString>> cases = {
        {QString("relative/dir"), fallback},
        {Q(file), fallback},
        {QString(""), fallback},
        {QStringList{Q(missing), Q(missing)}, fallback},
        {Q(m_dir.path()), Q(m_dir.path())},
        {Q(missing), Q(missing)},
    };
    for (const auto& [stored, used] : cases) {
        SCOPED_TRACE(stored.toString().toStdString());
        QSettings settings;
        settings.setValue("strDataDir", stored);
        EXPECT_EQ(::GUIUtil::StoredDataDir(settings, fallback), used);
    }

    // At start the chooser offers the default directory instead of a file.
    QSettings().setValue("strDataDir", Q(file));
    test::ScopedArg choose("-choosedatadir", "1");
    bool shown = false;
    int64_t prune_MiB = -1;
    QString offered;
    EXPECT_FALSE(ShowIfNeeded(shown, prune_MiB, [&](::Intro* intro) {
        offered = intro->getDataDirectory();
        intro->reject();
    }));
    EXPECT_TRUE(shown);
    EXPECT_EQ(offered, ::GUIUtil::getDefaultDataDirectory());
}

TEST_F(Intro, TheSizesOfASmallChainAreNotZeroGigabytes)
{
    // A test network's chain, under 1 GB, and one of 1 + 1 GB.
    ::Intro small(nullptr, 0, 0);
    small.setStatus(0, "A new data directory will be created.", 5 * GB);
    const QString texts = small.form().lblExplanation1->text() + " " + small.form().sizeWarningLabel->text() + " " +
                          small.form().freeSpace->text();
    EXPECT_FALSE(texts.contains(" 0 GB")) << texts.toStdString();
    EXPECT_TRUE(small.form().lblExplanation1->text().contains("(less than 1 GB)")) << texts.toStdString();
    EXPECT_TRUE(small.form().sizeWarningLabel->text().contains("Less than 1 GB of data will be stored"))
        << texts.toStdString();
    EXPECT_EQ(small.form().freeSpace->text(), "5 GB of free space available (less than 1 GB needed for full chain).");

    ::Intro large(nullptr, 1, 1);
    EXPECT_TRUE(large.form().lblExplanation1->text().contains("(1 GB)")) << large.form().lblExplanation1->text().toStdString();
    EXPECT_TRUE(large.form().sizeWarningLabel->text().contains("At least 2 GB of data will be stored"));
}

TEST_F(Intro, AcceptedNewDirectoryGetsWalletsAnExistingOneStaysAsItIs)
{
    const std::filesystem::path fresh = m_dir.path() / "a" / "b" / "new";
    const std::filesystem::path existing = m_dir.path() / "existing";
    std::filesystem::create_directories(existing);
    for (const auto& [path, wallets] : {std::pair{fresh, true}, std::pair{existing, false}}) {
        SCOPED_TRACE(path.string());
        QSettings().setValue("strDataDir", Q(m_dir.path() / "nowhere"));
        test::ScopedArg datadir("-datadir", "");
        bool shown = false;
        int64_t prune_MiB = 0;
        EXPECT_TRUE(ShowIfNeeded(shown, prune_MiB, [path = path](::Intro* intro) {
            QLineEdit* edit = intro->form().dataDirectory;
            edit->clear();
            QTest::keyClicks(edit, Q(path));
            Accept(intro);
        }));
        EXPECT_TRUE(shown);
        EXPECT_TRUE(std::filesystem::is_directory(path));
        EXPECT_EQ(std::filesystem::is_directory(path / "wallets"), wallets);
        EXPECT_EQ(QSettings().value("strDataDir").toString(), Q(path));
    }
}

TEST_F(Intro, AFileIsRefusedAndAnUncreatablePathAsksAgain)
{
    const std::filesystem::path file = m_dir.path() / "a-file";
    std::ofstream(file) << "x";
    {
        ::Intro intro(nullptr, 0, 0);
        intro.show();
        intro.setDataDirectory(Q(file));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !intro.form().errorMessage->text().isEmpty(); }, 30'000));
        EXPECT_EQ(intro.form().errorMessage->text(), "Error: Path already exists, and is not a directory.");
        EXPECT_EQ(intro.form().errorMessage->styleSheet(), "QLabel { color: #800000 }");
        EXPECT_FALSE(OkButton(intro)->isEnabled());
        EXPECT_TRUE(intro.form().freeSpace->text().isEmpty());
        SaveScreen(intro, "intro_file_refused");
    }

    // Below a file: the checker lets it pass (nothing is there yet), creating it fails.
    QSettings().setValue("strDataDir", Q(m_dir.path() / "nowhere"));
    test::ScopedArg datadir("-datadir", "");
    const std::filesystem::path below_file = file / "sub";
    QStringList boxes;
    int runs = 0;
    bool shown = false;
    int64_t prune_MiB = 0;
    std::function<void(::Intro*)> answer = [&](::Intro* intro) {
        ++runs;
        if (runs == 1) {
            intro->form().dataDirectory->setText(Q(below_file));
            // The box comes once the dialog has been accepted.
            auto* timer = new QTimer(intro);
            QObject::connect(timer, &QTimer::timeout, [&, timer] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) return;
                timer->stop();
                boxes << box->text();
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            });
            timer->start(10);
            Accept(intro);
        } else {
            // The dialog again, with the user's text still there.
            EXPECT_EQ(intro->getDataDirectory(), Q(below_file));
            QTest::mouseClick(intro->form().buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        }
    };
    EXPECT_FALSE(ShowIfNeeded(shown, prune_MiB, answer));
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QString("Error: Specified data directory \"%1\" cannot be created.").arg(Q(below_file)));
    EXPECT_EQ(QSettings().value("strDataDir").toString(), Q(m_dir.path() / "nowhere"));
}

TEST_F(Intro, PruneFromTheCommandLine)
{
    {
        test::ScopedArg prune("-prune", "550");
        ::Intro intro(nullptr, 0, 0);
        EXPECT_EQ(intro.form().pruneGB->value(), 1);
        EXPECT_TRUE(intro.form().prune->isChecked());
        EXPECT_FALSE(intro.form().prune->isEnabled());
        EXPECT_EQ(intro.getPruneMiB(), 953);
        // A check of less than the margin does not touch a box the command line set.
        intro.setStatus(0, "ok", 1 * GB);
        EXPECT_TRUE(intro.form().prune->isChecked());
    }
    {
        // 1 is manual pruning: the box stays free, the target the default.
        test::ScopedArg prune("-prune", "1");
        ::Intro intro(nullptr, 0, 0);
        EXPECT_EQ(intro.form().pruneGB->value(), 2);
        EXPECT_FALSE(intro.form().prune->isChecked());
        EXPECT_TRUE(intro.form().prune->isEnabled());
        EXPECT_EQ(intro.getPruneMiB(), 0);
        EXPECT_EQ(intro.form().lblPruneSuffix->text(), "(sufficient to restore backups 6 day(s) old)");
    }
}

TEST_F(Intro, QuickTypingQueuesAtMostOneCheckOfTheLastPath)
{
    ::Intro intro(nullptr, 0, 0);
    intro.show();
    intro.setDataDirectory(Q(m_dir.path()));
    ASSERT_TRUE(WaitForCheck(intro));

    // The checker's thread is held while the user types.
    QThread* thread = intro.findChild<QThread*>();
    ASSERT_TRUE(thread);
    QSemaphore held, release;
    QMetaObject::invokeMethod(thread->eventDispatcher(), [&] {
        held.release();
        release.acquire();
    });
    held.acquire();
    int requests = 0;
    QObject::connect(&intro, &::Intro::requestCheck, [&] { ++requests; });
    intro.form().dataDirectory->setText(Q(m_dir.path()) + "/");
    QTest::keyClicks(intro.form().dataDirectory, QString(99, 'x'));
    EXPECT_EQ(requests, 1);
    release.release();

    const QString last = Q(m_dir.path()) + "/" + QString(99, 'x');
    EXPECT_EQ(intro.getDataDirectory(), last);
    ASSERT_TRUE(QTest::qWaitFor([&] { return OkButton(intro)->isEnabled(); }, 30'000));
    EXPECT_EQ(intro.form().errorMessage->text(), "A new data directory will be created.");
    EXPECT_EQ(requests, 1);
}

TEST_F(Intro, FreeSpaceColours)
{
    // 2 GB needed; the prune target (2 GB) is above the chain's size, so
    // checking the prune box does not change that.
    ::Intro intro(nullptr, 1, 1);
    struct Case {
        quint64 available;
        QString text;
        QString style;
        bool prune_checked; // below the need plus the 10 GB margin
    };
    const std::vector<Case> cases{
        {1 * GB, "1 GB of free space available (of 2 GB needed).", "QLabel { color: #800000 }", true},
        {11 * GB, "11 GB of free space available (2 GB needed for full chain).", "QLabel { color: #999900 }", true},
        {12 * GB, "12 GB of free space available.", "", false},
        {500 * GB, "500 GB of free space available.", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        intro.setStatus(0, "A new data directory will be created.", c.available);
        EXPECT_EQ(intro.form().freeSpace->text().toStdString(), c.text.toStdString());
        EXPECT_EQ(intro.form().freeSpace->styleSheet().toStdString(), c.style.toStdString());
        EXPECT_EQ(intro.form().prune->isChecked(), c.prune_checked);
        EXPECT_TRUE(OkButton(intro)->isEnabled());
    }
    intro.setStatus(1, "Cannot create data directory here.", 0);
    EXPECT_EQ(intro.form().errorMessage->text(), "Error: Cannot create data directory here.");
    EXPECT_TRUE(intro.form().freeSpace->text().isEmpty());
    EXPECT_FALSE(OkButton(intro)->isEnabled());
}

} // namespace
} // namespace qt_tests
