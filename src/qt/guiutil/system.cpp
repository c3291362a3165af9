/*
 * Connects the GUI with the user's desktop through files, Qt's URL opener and the log. The
 * autostart functions share no variable: the file at StartupShortcutPath is itself the setting, so
 * reading it tests for that file and changing it removes or rewrites the file. Its path depends on
 * the chain gArgs reports, which has to be settled before they are called. The configuration file
 * and the debug log both reach the desktop through OpenInDesktop.
 */
#include <qt/guiutil/system.h>

#include <qt/guiutil/paths.h>

#include <fs.h>
#include <logging.h>
#include <util/args.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QPluginLoader>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QSysInfo>
#include <QUrl>
#include <QApplication>

#include <sys/stat.h>

namespace GUIUtil {

namespace {

/** A value of a desktop entry's Exec key holding one argument: quoted, with the
 *  characters the quoting reserves escaped, field codes' % doubled, then the
 *  backslashes of the result escaped once more as every string value's are. */
QString ExecArgument(const QString& arg)
{
    // For example, /opt/a$b becomes "/opt/a\$b" in the loop and "/opt/a\\$b" after the last step,
    // while 50% becomes "50%%".
    QString quoted = "\"";
    for (const QChar c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // Backslashes are doubled before newlines are replaced; the other way round, the backslash of
    // each new \n would be doubled too.
    return quoted.replace('\\', "\\\\").replace('\n', "\\n");
}

// The suffix serves both the file name and the displayed name: "test" gives
// zelno-qt-testnet.desktop and "Zelno (testnet)", while the Exec line keeps the chain's own name,
// -chain=test.
QString ChainSuffix(const std::string& chain)
{
    if (chain == "main") return {};
    if (chain == "test") return "testnet";
    return QString::fromStdString(chain);
}

// True means that the desktop took the request; the application it starts can still fail to show
// the file.
bool OpenInDesktop(const fs::path& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(boostPathToQString(path)));
}

} // namespace

QString StartupShortcutPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = QDir::homePath() + "/.config";
    const QString suffix = ChainSuffix(gArgs.GetChainName());
    return config + "/autostart/zelno-qt" + (suffix.isEmpty() ? QString() : "-" + suffix) + ".desktop";
}

bool GetStartOnSystemStartup() { return QFile::exists(StartupShortcutPath()); }

bool SetStartOnSystemStartup(bool fAutoStart)
{
    const fs::path path = qstringToBoostPath(StartupShortcutPath());
    // Removing a missing file is no error. As the old entry goes before the new one is written, a
    // later failure leaves none, and GetStartOnSystemStartup then reports false.
    fs::remove(path);
    if (!fAutoStart) return true;

    boost::system::error_code ec;
    // A directory that already exists does not set ec.
    fs::create_directories(path.parent_path(), ec);
    if (ec) return false;
    const std::string chain = gArgs.GetChainName();
    const QString suffix = ChainSuffix(chain);
    const QString name = suffix.isEmpty() ? QString("Zelno") : QString("Zelno (%1)").arg(suffix);
    // One arg() call fills the three places in a single pass, so a "%1" inside the program's path
    // is not taken for a placeholder.
    const QString entry = QString("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=%1\n"
                                  "Exec=%2 -min -chain=%3\n"
                                  "Terminal=false\n")
                              .arg(name, ExecArgument(QCoreApplication::applicationFilePath()),
                                   QString::fromStdString(chain));
    // Written whole under a temporary name, then renamed: a reader never sees half an entry.
    const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".tmp");
    {
        fs::ofstream out(temp, std::ios_base::out | std::ios_base::trunc);
        if (!out.good()) return false;
        out << entry.toStdString();
        // Flushing brings a write error, such as a full disk, to light while it can still be
        // checked; the stream's destructor would report nothing.
        out.flush();
        if (!out.good()) {
            out.close();
            fs::remove(temp, ec);
            return false;
        }
    }
    // chmod ignores the umask, so the entry gets mode 0644 whatever mask the process runs under.
    if (::chmod(temp.c_str(), 0644) != 0) {
        fs::remove(temp, ec);
        return false;
    }
    // The temporary file lies in the entry's own directory, so the rename does not have to cross
    // file systems.
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

bool openZelnoConf()
{
    const fs::path path = GetConfigFile(gArgs.GetArg("-conf", "zelno.conf"));
    if (path.empty()) return false;
    // Appending creates a missing file and leaves an existing one as it is.
    fs::ofstream file(path, std::ios_base::out | std::ios_base::app);
    if (!file.good()) return false;
    // Closed first, so this process no longer holds the file when an editor opens it.
    file.close();
    return OpenInDesktop(path);
}

void openDebugLogfile()
{
    // The logger's own path: -debuglogfile as the node resolved it.
    const BCLog::Logger& logger = LogInstance();
    if (!logger.m_to_file || logger.m_file_path.empty()) return;
    boost::system::error_code ec;
    // With ec given, a path that cannot be examined counts as missing instead of throwing.
    if (fs::exists(logger.m_file_path, ec)) OpenInDesktop(logger.m_file_path);
}

void LogQtInfo()
{
    // Debian's Qt and its plug-ins are shared libraries.
    LogPrintf("Qt %s (%s), plugin=%s (%s)\n", qVersion(), "dynamic", QGuiApplication::platformName().toStdString(),
              "dynamic");
    const auto plugins = QPluginLoader::staticPlugins();
    if (plugins.empty()) {
        LogPrintf("No static plugins.\n");
    } else {
        LogPrintf("Static plugins:\n");
        for (const QStaticPlugin& plugin : plugins) {
            // A key missing from the metadata logs as an empty class name or version 0.
            const QJsonObject meta = plugin.metaData();
            LogPrintf(" %s, version %d\n", meta.value("className").toString().toStdString(),
                      meta.value("version").toInt());
        }
    }
    if (QStyle* style = QApplication::style()) {
        LogPrintf("Style: %s / %s\n", style->objectName().toStdString(), style->metaObject()->className());
    }
    LogPrintf("System: %s, %s\n", QSysInfo::prettyProductName().toStdString(), QSysInfo::buildAbi().toStdString());
    for (const QScreen* screen : QGuiApplication::screens()) {
        LogPrintf("Screen: %s %dx%d, pixel ratio=%.1f\n", screen->name().toStdString(), screen->size().width(),
                  screen->size().height(), screen->devicePixelRatio());
    }
}

} // namespace GUIUtil
