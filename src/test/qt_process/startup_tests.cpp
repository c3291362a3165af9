// The GUI program's start-up paths, each in a process of its own: the box each
// failure shows and its exit code, help and version, the data-directory
// chooser, a data directory held by a running zelnod, a failed main
// initialisation, and the ways a running GUI ends (Exit, the session's end,
// SIGTERM) with the node shut down in order, with and without wallets, and
// SIGTERM ending a zelno-qt that shows a start-up error box.

#include <test/qt_process/gui_process.h>

#include <test/lib/tied_children.h>

#include <interfaces/node.h>
#include <qt/walletcontroller.h>
#include <qt/walletframe.h>
#include <qt/walletmodel.h>
#include <qt/zelno.h>
#include <qt/zelnogui.h>

#include <univalue.h>

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>


using gui_process::CaseDirs;
using gui_process::NodeArgs;
using gui_process::RunGui;
using gui_process::Script;
using gui_process::Shown;

namespace {

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string ReadLog(const CaseDirs& dirs) { return test::ReadFileToString(dirs.netdir() / "debug.log"); }

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

/** The single box of a failed start: "Zelno Core", the text, exit code 1. */
void ExpectStartupBox(const std::vector<std::string>& args, const QString& text_start, const QString& text_end = "")
{
    std::vector<Shown> shown;
    EXPECT_EQ(RunGui(args, Script{}, shown), 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "box");
    EXPECT_EQ(shown[0].title, "Zelno Core");
    EXPECT_TRUE(shown[0].text.startsWith(text_start)) << shown[0].text.toStdString();
    EXPECT_TRUE(shown[0].text.endsWith(text_end)) << shown[0].text.toStdString();
}

void TriggerExit(ZelnoGUI* gui)
{
    for (QAction* action : gui->findChildren<QAction*>()) {
        if (action->text() == ZelnoGUI::tr("E&xit")) return action->trigger();
    }
    ADD_FAILURE() << "no Exit action";
}

/** A run that starts, shows the window, gets end, and ends with 0 after the
 *  node's ordered shutdown. */
void ExpectCleanRun(const std::function<void(ZelnoGUI*)>& end, const std::vector<std::string>& more = {},
                    bool splash = true)
{
    CaseDirs dirs;
    Script script;
    bool window_shown = false;
    script.on_window = [&](ZelnoGUI* gui) {
        window_shown = true;
        end(gui);
    };
    std::vector<Shown> shown;
    EXPECT_EQ(RunGui(With(With(NodeArgs(dirs.datadir()), {"-debug=qt"}), more), script, shown), 0);
    EXPECT_TRUE(window_shown);
    if (!splash) { EXPECT_FALSE(gui_process::SplashSeen()); }
    EXPECT_TRUE(shown.empty()) << shown[0].text.toStdString();
    // The window lets go of the node, then "qt-init" shuts it down, then the
    // thread ends.
    const std::string log = ReadLog(dirs);
    size_t at = 0;
    for (const char* line : {"requestShutdown : Requesting shutdown", "shutdown : Running Shutdown in thread",
                             "Shutdown: done", "shutdown : Shutdown finished", "~InitExecutor : Stopped thread"}) {
        const size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing in order: " << line;
        if (found != std::string::npos) at = found;
    }
    EXPECT_FALSE(std::filesystem::exists(dirs.netdir() / "zelnod.pid"));
}

/** Whether done() became true within limit, asked every 50 ms. */
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

/** A socket listening on 127.0.0.1, holding its port for its life. */
class TakenPort
{
public:
    TakenPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && ::listen(m_fd, 1) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            m_port = std::to_string(ntohs(addr.sin_port));
        }
    }
    ~TakenPort()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;
    /** Empty when no port could be taken. */
    const std::string& port() const { return m_port; }

private:
    int m_fd{-1};
    std::string m_port;
};

/** Reaps pid, waiting; its wait status. */
int Reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

/** A private X server (Xvfb, no TCP listener) for the life of the object, its
 *  display number written into dir; display() is empty when none could start. */
class PrivateXServer
{
public:
    explicit PrivateXServer(const std::filesystem::path& dir)
    {
        const std::filesystem::path number = dir / "x-display";
        m_pid = test::SpawnTiedChild({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"},
                                     {.out_path = number.string()});
        if (m_pid <= 0) return;
        const auto read = [&] {
            const std::string text = std::filesystem::exists(number) ? test::ReadFileToString(number) : "";
            return text.find('\n') == std::string::npos ? std::string() : ":" + text.substr(0, text.find('\n'));
        };
        if (WaitUntil([&] { return !read().empty() || ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, std::chrono::seconds(20))) {
            m_display = read();
        }
    }
    ~PrivateXServer()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        Reap(m_pid);
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    const std::string& display() const { return m_display; }

    /** What xwininfo prints for args on this display. */
    std::string Info(const std::filesystem::path& dir, std::vector<std::string> args) const
    {
        const std::filesystem::path out = dir / "xwininfo.out";
        args.insert(args.begin(), {"/usr/bin/xwininfo", "-display", m_display});
        const pid_t pid = test::SpawnTiedChild(args, {.out_path = out.string(), .err_to_out = true});
        if (pid <= 0) return {};
        Reap(pid);
        return test::ReadFileToString(out);
    }
    /** Whether a top-level window of that exact title is mapped and viewable. */
    bool Shows(const std::filesystem::path& dir, const std::string& title) const
    {
        std::istringstream tree(Info(dir, {"-root", "-tree"}));
        for (std::string line; std::getline(tree, line);) {
            const size_t at = line.find(" \"" + title + "\":");
            if (at == std::string::npos) continue;
            std::istringstream words(line);
            std::string id;
            words >> id;
            if (Info(dir, {"-id", id}).find("Map State: IsViewable") != std::string::npos) return true;
        }
        return false;
    }

private:
    pid_t m_pid{-1};
    std::string m_display;
};

class GuiStartup : public ::testing::Test
{
};

TEST_F(GuiStartup, UnregisteredOptionShowsTheUntranslatedParseError)
{
    ZELNO_GUI_CASE();
    CaseDirs dirs;
    ExpectStartupBox(With(NodeArgs(dirs.datadir()), {"-nosuchoption"}), "Error parsing command line arguments: ",
                     "-nosuchoption.");
}

TEST_F(GuiStartup, MissingDataDirectory)
{
    ZELNO_GUI_CASE();
    CaseDirs dirs;
    const std::string missing = (dirs.datadir() / "missing").string();
    ExpectStartupBox({"-regtest", "-datadir=" + missing},
                     QString("Error: Specified data directory \"%1\" does not exist.").arg(QString::fromStdString(missing)));
}

TEST_F(GuiStartup, MalformedConfigurationFile)
{
    ZELNO_GUI_CASE();
    CaseDirs dirs;
    WriteFile(dirs.datadir() / "zelno.conf", "server=1\nthis line is no option\n");
    ExpectStartupBox(NodeArgs(dirs.datadir()), "Error: Cannot parse configuration file: ", ".");
}

TEST_F(GuiStartup, TwoChainOptions)
{
    ZELNO_GUI_CASE();
    CaseDirs dirs;
    ExpectStartupBox(With(NodeArgs(dirs.datadir()), {"-testnet"}), "Error: Invalid combination");
}

TEST_F(GuiStartup, TwoChainOptionsWhileTheChooserIsNeeded)
{
    ZELNO_GUI_CASE();
    CaseDirs dirs;
    // No -datadir and no stored directory: the chooser would be due.
    ExpectStartupBox({"-regtest", "-testnet"}, "Error: Invalid combination");
}

TEST_F(GuiStartup, UnknownChainName)
{
    ZELNO_GUI_CASE();
    CaseDirs dirs;
    ExpectStartupBox({"-chain=nosuchchain", "-datadir=" + dirs.datadir().string()}, "Error: ", "nosuchchain.");
}

TEST_F(GuiStartup, BrokenSettingsFile)
{
    ZELNO_GUI_CASE();
    CaseDirs dirs;
    WriteFile(dirs.netdir() / "settings.json", "{ not json");
    ExpectStartupBox(NodeArgs(dirs.datadir()), "Error initializing settings: ");
}

/** Help or version: its dialog, exit code 0, before the configuration file is read. */
void ExpectHelpDialog(const std::vector<std::string>& args, const QString& title)
{
    CaseDirs dirs;
    WriteFile(dirs.datadir() / "zelno.conf", "this line is no option\n");
    std::vector<Shown> shown;
    EXPECT_EQ(RunGui(With({"-datadir=" + dirs.datadir().string()}, args), Script{}, shown), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "HelpMessageDialog");
    EXPECT_EQ(shown[0].title, title);
}

TEST_F(GuiStartup, HelpShowsTheOptionsAndExitsZero)
{
    ZELNO_GUI_CASE();
    ExpectHelpDialog({"-help"}, "Command-line options");
}

TEST_F(GuiStartup, VersionShowsTheAboutTextAndExitsZero)
{
    ZELNO_GUI_CASE();
    ExpectHelpDialog({"-version"}, "About Zelno Core");
}

TEST_F(GuiStartup, HelpWithVersionShowsTheAboutText)
{
    ZELNO_GUI_CASE();
    ExpectHelpDialog({"-help", "-version"}, "About Zelno Core");
}

TEST_F(GuiStartup, CancelledChooserExitsZeroWithoutABox)
{
    ZELNO_GUI_CASE();
    CaseDirs dirs;
    std::vector<Shown> shown;
    EXPECT_EQ(RunGui({"-regtest", "-choosedatadir"}, Script{}, shown), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "Intro");
    EXPECT_EQ(shown[0].title, "Welcome");
}

TEST_F(GuiStartup, DataDirectoryLockedByARunningZelnod)
{
    ZELNO_GUI_CASE();
    CaseDirs dirs;
    std::vector<std::string> words{ZELNOD_PATH};
    const std::vector<std::string> args = NodeArgs(dirs.datadir());
    words.insert(words.end(), args.begin(), args.end());
    const pid_t pid = test::SpawnTiedChild(words, {.out_path = "/dev/null", .err_to_out = true});
    ASSERT_GT(pid, 0);
    // The PID file is written once the directory is locked.
    for (int i = 0; i < 600 && !std::filesystem::exists(dirs.netdir() / "zelnod.pid"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(std::filesystem::exists(dirs.netdir() / "zelnod.pid"));

    std::vector<Shown> shown;
    const int rc = RunGui(NodeArgs(dirs.datadir()), Script{}, shown);
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_EQ(rc, 1);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.back().text.contains("Cannot obtain a lock on data directory")) << shown.back().text.toStdString();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(GuiStartup, FailedMainInitialisationShutsTheNodeDownAndExitsOne)
{
    ZELNO_GUI_CASE();
    CaseDirs dirs;
    // A block index that cannot be opened: the node asks whether to rebuild it.
    WriteFile(dirs.netdir() / "blocks" / "index", "not a database");
    Script script;
    script.box_answer = QMessageBox::Abort;
    bool window_shown = false;
    script.on_window = [&](ZelnoGUI*) { window_shown = true; };
    std::vector<Shown> shown;
    EXPECT_EQ(RunGui(NodeArgs(dirs.datadir()), script, shown), 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains("Do you want to rebuild the block database now?")) << shown[0].text.toStdString();
    EXPECT_TRUE(gui_process::SplashSeen());
    EXPECT_FALSE(window_shown);
    const std::string log = ReadLog(dirs);
    EXPECT_NE(log.find("Aborted block database rebuild"), std::string::npos);
    EXPECT_NE(log.find("Shutdown: done"), std::string::npos);
}

TEST_F(GuiStartup, ExitEndsARunningGui)
{
    ZELNO_GUI_CASE();
    ExpectCleanRun(TriggerExit);
}

TEST_F(GuiStartup, ClosingTheWindowEndsARunningGui)
{
    ZELNO_GUI_CASE();
    ExpectCleanRun([](ZelnoGUI* gui) { gui->close(); });
}

TEST_F(GuiStartup, InternalErrorBoxEscapesTheMessageAndLinksTheTracker)
{
    ZELNO_GUI_CASE();
    CaseDirs dirs;
    Script script;
    script.on_window = [](ZelnoGUI* gui) {
        // As a slot guard reports a failed internal check; the program goes on.
        // From the event loop, so that the watcher can answer the box.
        QTimer::singleShot(0, gui, [gui] {
            QMetaObject::invokeMethod(qApp, "handleNonFatalException", Qt::DirectConnection,
                                      Q_ARG(QString, "check <b>x</b> failed; see https://github.com/zelno/zelno/issues"));
            TriggerExit(gui);
        });
    };
    std::vector<Shown> shown;
    EXPECT_EQ(RunGui(NodeArgs(dirs.datadir()), script, shown), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Internal error");
    EXPECT_TRUE(shown[0].text.startsWith("An internal error occurred. Zelno Core will attempt to continue safely."));
    EXPECT_TRUE(shown[0].text.endsWith("<br><br>check &lt;b&gt;x&lt;/b&gt; failed; see <a "
                                       "href=\"https://github.com/zelno/zelno/issues\">"
                                       "https://github.com/zelno/zelno/issues</a>"))
        << shown[0].text.toStdString();
}

TEST_F(GuiStartup, EndOfTheSessionEndsARunningGui)
{
    ZELNO_GUI_CASE();
    ExpectCleanRun([](ZelnoGUI*) {
        // The session manager's request as Qt delivers it; the handler does not
        // read the manager, which Qt gives no public way to make.
        alignas(QSessionManager) char manager[sizeof(QSessionManager)]{};
        EXPECT_TRUE(QMetaObject::invokeMethod(qApp, "commitDataRequest", Qt::DirectConnection,
                                              QGenericArgument("QSessionManager&", manager)));
    });
}

TEST_F(GuiStartup, TerminationSignalEndsARunningGui)
{
    ZELNO_GUI_CASE();
    ExpectCleanRun([](ZelnoGUI*) { ::raise(SIGTERM); });
}

TEST_F(GuiStartup, TerminationSignalClosesAStartupErrorBoxAndEndsTheProgram)
{
    ZELNO_GUI_CASE();
    // A program of its own, signalled from outside as a session's logout or a
    // service manager signals it, in both places a start-up error box stands:
    // shown from the init thread while the main loop runs (a P2P port another
    // program holds), and shown before the main loop starts (a data directory
    // a running zelnod holds).
    // On an X server of its own, where the box is seen as a user sees it: it must
    // stand on the screen before the signal comes (the node's line alone comes
    // before the box, and a program that showed no box would end at SIGTERM too).
    CaseDirs x_dirs;
    std::filesystem::create_directories(x_dirs.home());
    const PrivateXServer x(x_dirs.home());
    if (x.display().empty()) GTEST_SKIP() << "Xvfb did not start";
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    for (const bool before_the_loop : {false, true}) {
        SCOPED_TRACE(before_the_loop ? "locked data directory" : "port taken");
        CaseDirs dirs;
        // The P2P port and the onion service's, so that the node listens nowhere.
        TakenPort taken;
        TakenPort taken_onion;
        ASSERT_FALSE(taken.port().empty() || taken_onion.port().empty());
        std::vector<std::string> args;
        for (const std::string& arg : NodeArgs(dirs.datadir())) {
            if (before_the_loop || (arg.rfind("-bind=", 0) != 0 && arg.rfind("-port=", 0) != 0)) args.push_back(arg);
        }
        pid_t zelnod = -1;
        std::string report;
        if (before_the_loop) {
            std::vector<std::string> words{ZELNOD_PATH};
            words.insert(words.end(), args.begin(), args.end());
            zelnod = test::SpawnTiedChild(words, {.out_path = "/dev/null", .err_to_out = true});
            ASSERT_GT(zelnod, 0);
            EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(dirs.netdir() / "zelnod.pid"); },
                                  std::chrono::seconds(120)));
            report = "Cannot obtain a lock on data directory";
        } else {
            args.push_back("-bind=127.0.0.1:" + taken.port());
            args.push_back("-bind=127.0.0.1:" + taken_onion.port() + "=onion");
            args.push_back("-port=" + taken.port());
            report = "Unable to bind to 127.0.0.1:" + taken.port() + " on this computer";
        }
        const std::filesystem::path out = dirs.home() / "zelno-qt.out";
        std::vector<std::string> words{ZELNO_QT_PATH};
        words.insert(words.end(), args.begin(), args.end());
        const pid_t gui = test::SpawnTiedChild(words, {.out_path = out.string(), .err_to_out = true});
        ASSERT_GT(gui, 0);
        const auto printed = [&] { return std::filesystem::exists(out) ? test::ReadFileToString(out) : std::string(); };
        // The node writes the error to the console as it hands it to the window's box.
        EXPECT_TRUE(WaitUntil([&] { return printed().find(report) != std::string::npos; }, std::chrono::seconds(120)))
            << printed();
        EXPECT_TRUE(WaitUntil([&] { return x.Shows(x_dirs.home(), "Zelno Core - Error"); }, std::chrono::seconds(60)))
            << "no box on the screen:\n" << x.Info(x_dirs.home(), {"-root", "-tree"}) << printed();

        ASSERT_EQ(::kill(gui, SIGTERM), 0);
        int status = 0;
        const bool ended = WaitUntil([&] { return ::waitpid(gui, &status, WNOHANG) == gui; }, std::chrono::seconds(90));
        if (!ended) {
            ::kill(gui, SIGKILL);
            status = Reap(gui);
        }
        EXPECT_TRUE(ended) << "still running 90 s after SIGTERM:\n" << printed();
        // The start-up failed: its ordinary exit, not a death by the signal.
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == EXIT_FAILURE)
            << "wait status " << status << ", printed:\n" << printed() << "logged:\n"
            << (std::filesystem::exists(dirs.netdir() / "debug.log") ? ReadLog(dirs) : std::string());
        if (!before_the_loop) {
            EXPECT_NE(ReadLog(dirs).find("Shutdown: done"), std::string::npos);
        }
        if (zelnod > 0) {
            ::kill(zelnod, SIGTERM);
            const int node_status = Reap(zelnod);
            EXPECT_TRUE(WIFEXITED(node_status) && WEXITSTATUS(node_status) == 0);
        }
    }
}

TEST_F(GuiStartup, MinStartsWithoutTheSplash)
{
    ZELNO_GUI_CASE();
    ExpectCleanRun(TriggerExit, {"-min"}, /*splash=*/false);
}

TEST_F(GuiStartup, AWalletCreatedWhileRunningGetsItsViewAndTheShutdownReleasesIt)
{
    ZELNO_GUI_CASE();
    // The node's shutdown unloads the wallet and waits until the GUI has let go of it.
    ExpectCleanRun([](ZelnoGUI* gui) {
        auto* app = static_cast<ZelnoApplication*>(QCoreApplication::instance());
        ASSERT_TRUE(app->walletController());
        EXPECT_EQ(gui->getWalletController(), app->walletController());
        ASSERT_TRUE(gui->walletFrame());
        EXPECT_EQ(gui->centralWidget(), gui->walletFrame());
        UniValue params(UniValue::VARR);
        params.push_back("spare");
        app->node().executeRpc("createwallet", params, "");
        // The model arrives queued: wait for it from the event loop, then leave.
        auto* poll = new QTimer(gui);
        QObject::connect(poll, &QTimer::timeout, gui, [gui, poll] {
            WalletModel* current = gui->walletFrame()->currentWalletModel();
            if (!current) return;
            poll->stop();
            EXPECT_EQ(current->getWalletName(), "spare");
            EXPECT_EQ(gui->windowTitle(), "Zelno Core - spare - [regtest]");
            TriggerExit(gui);
        });
        poll->start(20);
    });
}

TEST_F(GuiStartup, DisableWalletRunsWithoutTheWalletController)
{
    ZELNO_GUI_CASE();
    ExpectCleanRun(
        [](ZelnoGUI* gui) {
            auto* app = static_cast<ZelnoApplication*>(QCoreApplication::instance());
            EXPECT_FALSE(WalletModel::isWalletEnabled());
            EXPECT_EQ(app->walletController(), nullptr);
            EXPECT_EQ(gui->getWalletController(), nullptr);
            EXPECT_EQ(gui->walletFrame(), nullptr);
            TriggerExit(gui);
        },
        {"-disablewallet"});
}

} // namespace
