/*
 * Builds the application object all GUI tests share and resets what one test could leave to the
 * next. A global gtest environment redirects the cache, data and runtime directories to a
 * temporary one, then creates the application that TestApp hands out. Each test's set-up then
 * gives it a fresh settings directory and empties the recorded exception texts, and its tear-down
 * closes the windows left open. OnModal and SaveScreen help the tests to answer dialogs and to
 * keep pictures.
 */
#include <test/qt/qt_fixture.h>

#include <qt/resources.h>

#include <QDir>
#include <QImage>
#include <QSettings>
#include <QTimer>
#include <QWidget>

namespace {

// Caches (fontconfig and the like) go into a directory of the run, not $HOME.
std::unique_ptr<QTemporaryDir> g_run_dir;
// Set from the environment's SetUp to its TearDown; TestApp dereferences it without a check, so it
// must not be called outside that span.
TestApplication* g_app{nullptr};

class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Qt picks its platform while the application is constructed, so the environment has to be
        // complete before that.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        g_run_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(g_run_dir->isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(g_run_dir->filePath("cache")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(g_run_dir->filePath("data")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(g_run_dir->path()));
        // QApplication keeps referring to argc and argv as long as it lives, hence the statics.
        static int argc = 1;
        static char name[] = "test_qt";
        static char* argv[] = {name, nullptr};
        g_app = new TestApplication(argc, argv);
        InitZelnoResources();
    }

    void TearDown() override
    {
        delete g_app;
        g_app = nullptr;
        g_run_dir.reset();
    }
};

// The initializer registers the environment before main runs; gtest takes ownership of it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

TestApplication::TestApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void TestApplication::handleNonFatalException(const QString& message) { non_fatal << message; }
void TestApplication::handleRunawayException(const QString& message) { runaway << message; }

TestApplication& TestApp() { return *g_app; }

void OnModal(std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before action runs, because a nested event loop in there would let the timer
            // fire again. Deletion is deferred since this is the timer's own signal.
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start(10);
}

void QtTest::SetUp()
{
    m_settings_dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_settings_dir->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_settings_dir->path()));
    // A path set here applies to QSettings objects created afterwards.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings_dir->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings_dir->path());
    TestApp().non_fatal.clear();
    TestApp().runaway.clear();
}

void QtTest::TearDown()
{
    // Windows a test left open must not cover the next test's.
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    QApplication::processEvents();
    m_settings_dir.reset();
}

void QtTest::SaveScreen(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("ZELNO_QT_SCREENS");
    if (dir.isEmpty()) return;
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(image.save(QDir(dir).filePath(name + ".png"), "PNG"));
}

void QtTest::SaveScreen(QWidget& widget, const QString& name) { SaveScreen(widget.grab().toImage(), name); }
