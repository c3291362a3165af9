// Start at login as an XDG autostart entry, the configuration file and the
// debug log handed to the desktop, and the Qt report in the log.
#include <qt/guiutil_system.h>

#include <logging.h>
#include <util/args.h>

#include <test/lib/log_capture.h>
#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/qt/node_fixture.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

/** Takes the URLs the desktop would have opened. */
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    UrlRecorder() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

namespace qt_tests {

/** The debug-log tests need the node's logger as the node set it up. */
class GUIUtilLog : public NodeTest
{
};

namespace {

std::string Read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST_F(GUIUtil, StartAtLoginEntryPerChain)
{
    const QString autostart = m_settings_dir->filePath("autostart");
    struct Case {
        const char* chain;
        const char* file;
        const char* name;
    };
    const Case cases[] = {
        {"main", "zelno-qt.desktop", "Zelno"},
        {"test", "zelno-qt-testnet.desktop", "Zelno (testnet)"},
        {"regtest", "zelno-qt-regtest.desktop", "Zelno (regtest)"},
        {"signet", "zelno-qt-signet.desktop", "Zelno (signet)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain);
        const test::ScopedArg chain("-chain", c.chain);
        const QString path = autostart + "/" + c.file;
        EXPECT_EQ(::GUIUtil::StartupShortcutPath(), path);
        EXPECT_FALSE(::GUIUtil::GetStartOnSystemStartup());
        ASSERT_TRUE(::GUIUtil::SetStartOnSystemStartup(true));
        ASSERT_TRUE(::GUIUtil::SetStartOnSystemStartup(true)); // replaces it
        EXPECT_TRUE(::GUIUtil::GetStartOnSystemStartup());
        EXPECT_EQ(Entries(autostart), QStringList{c.file}) << "one file, no temporary left";
        EXPECT_EQ(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
        const std::string entry = Read(path);
        EXPECT_NE(entry.find(std::string("\nName=") + c.name + "\n"), std::string::npos) << entry;
        const std::string exec = "\nExec=\"" + QCoreApplication::applicationFilePath().toStdString() +
                                 "\" -min -chain=" + c.chain + "\n";
        EXPECT_NE(entry.find(exec), std::string::npos) << entry;
        EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos) << entry;
        EXPECT_NE(entry.find("\nTerminal=false\n"), std::string::npos) << entry;
        int status = -1;
        const std::string report = test::RunCommand("desktop-file-validate '" + path.toStdString() + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << report;
        EXPECT_EQ(report, "");

        // Another chain has no entry of its own.
        gArgs.ForceSetArg("-chain", std::string(c.chain) == "main" ? "test" : "main");
        EXPECT_FALSE(::GUIUtil::GetStartOnSystemStartup());
        gArgs.ForceSetArg("-chain", c.chain);
        EXPECT_TRUE(::GUIUtil::SetStartOnSystemStartup(false));
        EXPECT_FALSE(::GUIUtil::GetStartOnSystemStartup());
        EXPECT_TRUE(::GUIUtil::SetStartOnSystemStartup(false)) << "nothing to remove";
        EXPECT_TRUE(Entries(autostart).isEmpty());
    }
}

TEST_F(GUIUtil, StartAtLoginUnwritable)
{
    const test::ScopedArg chain("-chain", "main");
    const QString autostart = m_settings_dir->filePath("autostart");
    // (The tests may run as root, so permissions would not stop them: the
    // obstacles are things in the way.)
    {
        // The directory cannot be made: a file has its name.
        QFile blocker(autostart);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        EXPECT_FALSE(::GUIUtil::SetStartOnSystemStartup(true));
        EXPECT_FALSE(::GUIUtil::GetStartOnSystemStartup());
        ASSERT_TRUE(QFile::remove(autostart));
    }
    {
        // The file cannot be written: a directory has the temporary's name.
        ASSERT_TRUE(QDir().mkpath(autostart + "/.zelno-qt.desktop.tmp"));
        EXPECT_FALSE(::GUIUtil::SetStartOnSystemStartup(true));
        EXPECT_FALSE(::GUIUtil::GetStartOnSystemStartup());
        EXPECT_EQ(Entries(autostart), QStringList{});
    }
}

TEST_F(GUIUtil, StartAtLoginWithoutXdgConfigHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    const test::ScopedArg chain("-chain", "main");
    EXPECT_EQ(::GUIUtil::StartupShortcutPath(), QDir::homePath() + "/.config/autostart/zelno-qt.desktop");
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(GUIUtil, OpenConfigurationFile)
{
    const test::TempDir dir;
    const test::ScopedArg datadir("-datadir", dir.path().string());
    gArgs.ClearPathCache();
    UrlRecorder recorder;
    const std::filesystem::path conf = dir.path() / "zelno.conf";

    ASSERT_TRUE(::GUIUtil::openZelnoConf());
    ASSERT_TRUE(std::filesystem::exists(conf));
    EXPECT_EQ(std::filesystem::file_size(conf), 0U);
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0], QUrl::fromLocalFile(QString::fromStdString(conf.string())));

    std::ofstream(conf) << "server=1\n";
    ASSERT_TRUE(::GUIUtil::openZelnoConf());
    EXPECT_EQ(test::ReadFileToString(conf), "server=1\n");

    // -conf names another file, relative to the data directory.
    {
        const test::ScopedArg other("-conf", "other.conf");
        ASSERT_TRUE(::GUIUtil::openZelnoConf());
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "other.conf"));
        EXPECT_EQ(recorder.urls.back(), QUrl::fromLocalFile(QString::fromStdString((dir.path() / "other.conf").string())));
    }
    // A file that cannot be made: its directory is missing.
    {
        const test::ScopedArg missing("-conf", (dir.path() / "no" / "such.conf").string());
        const int before = recorder.urls.size();
        EXPECT_FALSE(::GUIUtil::openZelnoConf());
        EXPECT_EQ(recorder.urls.size(), before);
    }
    gArgs.ClearPathCache();
}

TEST_F(GUIUtil, LogQtInfo)
{
    const test::TempDir dir;
    const test::LogCapture log(dir.path());
    ::GUIUtil::LogQtInfo();
    const std::string text = log.Text();
    EXPECT_NE(text.find(std::string("Qt ") + qVersion() + " (dynamic), plugin=" +
                        QGuiApplication::platformName().toStdString() + " (dynamic)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("plugin=offscreen"), std::string::npos) << "the tests' platform";
    EXPECT_NE(text.find("No static plugins.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Style: "), std::string::npos) << text;
    EXPECT_NE(text.find("System: "), std::string::npos) << text;
    EXPECT_EQ(log.Count("Screen: "), static_cast<size_t>(QGuiApplication::screens().size())) << text;
    EXPECT_LT(text.find("Qt "), text.find("No static plugins."));
    EXPECT_LT(text.find("System: "), text.find("Screen: "));
}

TEST_F(GUIUtilLog, OpensTheFileTheLoggerWrites)
{
    ZELNO_START_NODE({"-debuglogfile=other.log"});
    UrlRecorder recorder;
    ::GUIUtil::openDebugLogfile();
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0], QUrl::fromLocalFile(QString::fromStdString((m_node->netDir() / "other.log").string())));
    EXPECT_FALSE(std::filesystem::exists(m_node->netDir() / "debug.log"));
}

TEST_F(GUIUtilLog, OpensNothingWithoutALogFile)
{
    ZELNO_START_NODE({"-nodebuglogfile"});
    UrlRecorder recorder;
    ::GUIUtil::openDebugLogfile();
    EXPECT_TRUE(recorder.urls.isEmpty());
}

} // namespace qt_tests

#include "guiutil_system_tests.moc"
