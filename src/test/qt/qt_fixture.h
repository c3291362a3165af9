#ifndef ZELNO_TEST_QT_QT_FIXTURE_H
#define ZELNO_TEST_QT_QT_FIXTURE_H

// The GUI tests' process and per-test set-up. One TestApplication lives for the
// whole run (Qt allows one per process); it defaults to the offscreen platform
// when none is chosen, so the binary needs no display. Each test derives from
// QtTest, which gives it a settings store of its own (QSettings paths and
// XDG_CONFIG_HOME on a temporary directory, removed afterwards). Each component's
// suite is a fixture named after it in namespace qt_tests, so that CTest shows
// qt.<Component>.<Test>.

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QWidget;

/** The application object, with the two slots the slot guard reports to; each
 *  records the texts it received. */
class TestApplication : public QApplication
{
    Q_OBJECT

public:
    TestApplication(int& argc, char** argv);

    QStringList non_fatal;
    QStringList runaway;

public Q_SLOTS:
    void handleNonFatalException(const QString& message);
    void handleRunawayException(const QString& message);
};

TestApplication& TestApp();

/** Runs action on the application's modal dialog as soon as one is up (polled on
 *  the GUI thread every 10 ms). */
void OnModal(std::function<void(QWidget*)> action);

class QtTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Writes the widget's grab to $ZELNO_QT_SCREENS/<name>.png when that is set. */
    static void SaveScreen(QWidget& widget, const QString& name);
    static void SaveScreen(const class QImage& image, const QString& name);

    std::unique_ptr<QTemporaryDir> m_settings_dir;
};

namespace qt_tests {
/** The suite of the GUIUtil helpers, shared by their test files. Inside this
 *  namespace the name is the suite's: the helpers themselves are ::GUIUtil. */
class GUIUtil : public QtTest
{
};
} // namespace qt_tests

#endif // ZELNO_TEST_QT_QT_FIXTURE_H
