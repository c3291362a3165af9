// Start at login as an XDG autostart entry, the configuration file and the
// debug log handed to the desktop, and the Qt report in the log.
#include <qt/guiutil/system.h>

#include <logging.h>
#include <util/args.h>

#include <test/lib/log_capture.h>
#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/qt/node_fixture.h>
#include <test/qt/url_recorder.h>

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


namespace qt_tests {

/** The debug-log tests need the node's logger as the node set it up. */
class GUIUtilLog : public NodeTest
{
};

namespace {

// A file that cannot be opened reads as empty, so the content checks of the caller fail rather
// than this function.
std::string Read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

// Hidden files are listed too, because the temporary file's name starts with a dot and a leftover
// would otherwise go unnoticed. Directories are not listed.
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
    // The chain argument stays "test" while the file and the name say testnet, and main has no
    // addition at all. The Exec line below uses the argument's form.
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
        // Writable by the owner and readable by everyone, 0644. Qt reports the rights of the
        // current user beside those of the owner, hence the User flags.
        EXPECT_EQ(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
        const std::string entry = Read(path);
        // The newlines on both sides pin the whole line; without the last one, Name=Zelno would
        // also be found in Name=Zelno (testnet).
        EXPECT_NE(entry.find(std::string("\nName=") + c.name + "\n"), std::string::npos) << entry;
        const std::string exec = "\nExec=\"" + QCoreApplication::applicationFilePath().toStdString() +
                                 "\" -min -chain=" + c.chain + "\n";
        EXPECT_NE(entry.find(exec), std::string::npos) << entry;
        EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos) << entry;
        EXPECT_NE(entry.find("\nTerminal=false\n"), std::string::npos) << entry;
        int status = -1;
        // The validator can print warnings and still exit with zero, so both the status and an
        // empty report are required. Its error output is joined in for that.
        const std::string report = test::RunCommand("desktop-file-validate '" + path.toStdString() + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << report;
        EXPECT_EQ(report, "");

        // Another chain has no entry of its own.
        gArgs.ForceSetArg("-chain", std::string(c.chain) == "main" ? "test" : "main");
        EXPECT_FALSE(::GUIUtil::GetStartOnSystemStartup());
        // Switched back first, because removal acts on the entry of the chain in force.
        gArgs.ForceSetArg("-chain", c.chain);
        EXPECT_TRUE(::GUIUtil::SetStartOnSystemStartup(false));
        EXPECT_FALSE(::GUIUtil::GetStartOnSystemStartup());
        EXPECT_TRUE(::GUIUtil::SetStartOnSystemStartup(false)) << "nothing to remove";
        EXPECT_TRUE(Entries(autostart).isEmpty());
    }
}

// The desktop's own reading of Exec, after the Desktop Entry rules: string
// escapes first, then quoted arguments with their four escapes, then %%.
constexpr const char* EXEC_READER = R"(
import sys
value = None
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("Exec="):
        value = line[len("Exec="):].rstrip("\n")
out, i = "", 0
escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
while i < len(value):
    if value[i] == "\\":
        out += escapes[value[i + 1]]
        i += 2
    else:
        out += value[i]
        i += 1
args, arg, quoted, i = [], "", False, 0
while i < len(out):
    c = out[i]
    if quoted and c == "\\" and out[i + 1] in "\"`$\\":
        arg += out[i + 1]
        i += 2
        continue
    if c == '"':
        quoted = not quoted
    elif c == " " and not quoted:
        args.append(arg)
        arg = ""
    else:
        arg += c
    i += 1
args.append(arg)
print("\n".join(a.replace("%%", "%") for a in args))
)";

// The entry records the path of the running program, so the test runs a copy of its own binary
// under an awkward path. The same body serves both processes: with ZELNO_QT_ENTRY_OUT set it
// writes the entry and returns, without it it makes the copy, starts it and checks the result.
TEST_F(GUIUtil, StartAtLoginQuotesTheExecutablesPath)
{
    const test::ScopedArg chain("-chain", "main");
    // In the copy: write the entry where the parent asked.
    const QString out = qEnvironmentVariable("ZELNO_QT_ENTRY_OUT");
    if (!out.isEmpty()) {
        ASSERT_TRUE(::GUIUtil::SetStartOnSystemStartup(true));
        // QFile::copy() does not overwrite, so the path given by the parent must not exist yet.
        ASSERT_TRUE(QFile::copy(::GUIUtil::StartupShortcutPath(), out));
        return;
    }
    // This binary under a path with every character the quoting reserves.
    const test::TempDir dir;
    // A backslash before s would be read as a space if it were not escaped, and %%y would shrink
    // to %y if the percent signs were not doubled.
    const std::filesystem::path odd = dir.path() / "a b$c \"q\" `t` \\s %x%%y";
    std::filesystem::create_directories(odd);
    const std::filesystem::path exe = odd / "test_qt";
    std::error_code ec;
    // A symbolic link would not do, since /proc/self/exe resolves to its target and the odd path
    // would be lost. A hard link cannot cross file systems, hence the copy as a fallback.
    std::filesystem::create_hard_link(std::filesystem::read_symlink("/proc/self/exe"), exe, ec);
    if (ec) std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), exe);
    const std::filesystem::path entry = dir.path() / "entry.desktop";
    // Single quotes switch off the shell's own reading of every character but the quote itself,
    // which is closed, escaped and reopened: a'b becomes 'a'\''b'. The reader script contains such
    // quotes too.
    auto quote = [](const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    int status = -1;
    // Under the address sanitizer the copy's leak check at exit would hand this
    // path to the symbolizer, whose line protocol cannot carry its quotes.
    const std::string run = test::RunCommand("ZELNO_QT_ENTRY_OUT=" + quote(entry.string()) +
                                                 " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " + quote(exe.string()) +
                                                 " --gtest_filter=GUIUtil.StartAtLoginQuotesTheExecutablesPath 2>&1",
                                             &status);
    ASSERT_EQ(status, 0) << run;
    const std::string report = test::RunCommand("desktop-file-validate " + quote(entry.string()) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(report, "");
    const std::string args =
        test::RunCommand(test::Python3() + " -c " + quote(EXEC_READER) + " " + quote(entry.string()), &status);
    ASSERT_EQ(status, 0) << args;
    // The reader prints one argument per line, so a path split at its space would show as extra
    // lines. The last newline is print's own.
    EXPECT_EQ(args, exe.string() + "\n-min\n-chain=main\n");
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
        // The blocking file has to go, or the directory for the second obstacle could not be made.
        ASSERT_TRUE(QFile::remove(autostart));
    }
    {
        // The file cannot be written: a directory has the temporary's name.
        ASSERT_TRUE(QDir().mkpath(autostart + "/.zelno-qt.desktop.tmp"));
        EXPECT_FALSE(::GUIUtil::SetStartOnSystemStartup(true));
        EXPECT_FALSE(::GUIUtil::GetStartOnSystemStartup());
        // The obstacle is a directory and so is not listed; an empty list means that the failed
        // attempt left no entry behind.
        EXPECT_EQ(Entries(autostart), QStringList{});
    }
}

TEST_F(GUIUtil, StartAtLoginWithoutXdgConfigHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    const test::ScopedArg chain("-chain", "main");
    // EXPECT and not ASSERT, so that a failure still reaches the line that restores the variable
    // for later tests.
    EXPECT_EQ(::GUIUtil::StartupShortcutPath(), QDir::homePath() + "/.config/autostart/zelno-qt.desktop");
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(GUIUtil, OpenConfigurationFile)
{
    const test::TempDir dir;
    const test::ScopedArg datadir("-datadir", dir.path().string());
    // The paths worked out from the arguments are cached, so a new -datadir takes effect only
    // after this. The call at the end keeps this test's directory from staying in the cache.
    gArgs.ClearPathCache();
    UrlRecorder recorder;
    const std::filesystem::path conf = dir.path() / "zelno.conf";

    ASSERT_TRUE(::GUIUtil::openZelnoConf());
    ASSERT_TRUE(std::filesystem::exists(conf));
    // A missing file is created empty before it is handed over, so that the desktop has something
    // to open.
    EXPECT_EQ(std::filesystem::file_size(conf), 0U);
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0], QUrl::fromLocalFile(QString::fromStdString(conf.string())));

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call, which must not truncate it.
    std::ofstream(conf) << "server=1\n";
    ASSERT_TRUE(::GUIUtil::openZelnoConf());
    EXPECT_EQ(test::ReadFileToString(conf), "server=1\n");

    // -conf names another file, relative to the data directory.
    {
        const test::ScopedArg other("-conf", "other.conf");
        ASSERT_TRUE(::GUIUtil::openZelnoConf());
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "other.conf"));
        const QString other_conf = QString::fromStdString((dir.path() / "other.conf").string());
        EXPECT_EQ(recorder.urls.back(), QUrl::fromLocalFile(other_conf));
    }
    // A file that cannot be made: its directory is missing.
    {
        const test::ScopedArg missing("-conf", (dir.path() / "no" / "such.conf").string());
        // Counted beforehand, because the recorder still holds the URLs of the calls above; a
        // failure must add none.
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
    // find() gives the largest size_t for text that is absent, so these comparisons show the order
    // only together with the checks above that the texts are there.
    EXPECT_LT(text.find("Qt "), text.find("No static plugins."));
    EXPECT_LT(text.find("System: "), text.find("Screen: "));
}

TEST_F(GUIUtilLog, OpensTheFileTheLoggerWrites)
{
    // The log gets another name than the default, so a helper that simply opened debug.log would
    // hand over the wrong path. The node must be started first, since that sets up the logger.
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
    // With the log file turned off there is no path to open, and the desktop must not be handed an
    // empty or default one.
    EXPECT_TRUE(recorder.urls.isEmpty());
}

} // namespace qt_tests

