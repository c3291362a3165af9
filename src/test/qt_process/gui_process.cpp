/*
 * Drives one run of the GUI program and, in the test runner's process, gives each case a process
 * to run in. RunGui publishes the script and the result list through file-level pointers and then
 * enters GuiMain. Constructing the Qt application there triggers Watch, whose timer answers modal
 * windows and hands the main window to the script. RunInOwnProcess starts this same binary again
 * with a marker in its environment and turns the child's exit status into the test's result.
 */
#include <test/qt_process/gui_process.h>

#include <test/lib/tied_children.h>

#include <qt/splashscreen.h>
#include <qt/zelno.h>
#include <qt/zelnogui.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>


namespace gui_process {
namespace {

constexpr const char* CASE_ENV = "ZELNO_GUI_CASE_PROCESS";
/** Never reached by a passing run, even on a loaded machine. */
constexpr unsigned CASE_PATIENCE_S = 180;

// Borrowed from RunGui's arguments, so both objects must outlive the run.
const Script* g_script{nullptr};
std::vector<Shown>* g_shown{nullptr};
bool g_splash_seen{false};

void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

void HandleBox(QMessageBox* box)
{
    g_shown->push_back({"box", box->windowTitle(), box->text()});
    // A box without the wanted button yields null here: with Ok wanted and just Yes and No
    // present, the first entry of buttons() is pressed.
    QAbstractButton* button = box->button(g_script->box_answer);
    if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
    if (button) Click(button);
}

void HandleDialog(QDialog* dialog)
{
    g_shown->push_back({dialog->metaObject()->className(), dialog->windowTitle(), QString()});
    // A script with its own handler takes over entirely, including closing the dialog.
    if (g_script->on_dialog) return g_script->on_dialog(dialog);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QPushButton* button = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
    if (!button && buttons) button = buttons->button(QDialogButtonBox::Ok);
    if (button) {
        Click(button);
    } else {
        dialog->reject();
    }
}

/** Polls on the GUI thread from the moment the application exists. */
void Watch()
{
    // The start-up hook fires for a Qt application created without RunGui too; with no script
    // there is nothing to watch.
    if (!g_script) return;
    auto* timer = new QTimer(qApp);
    // QPointer turns null when its widget is destroyed, so a later dialog allocated at the same
    // address still counts as new.
    auto handled = std::make_shared<QPointer<QWidget>>();
    auto window_done = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, [handled, window_done] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<SplashScreen*>(w) && w->isVisible()) g_splash_seen = true;
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // A modal window can stay active over several ticks; this keeps it from being recorded
            // and answered twice.
            if (*handled == modal) return;
            *handled = modal;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                HandleBox(box);
            } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                HandleDialog(dialog);
            }
            return;
        }
        // The window stays visible tick after tick, yet on_window must run once. It also waits
        // until no modal window is active, because that branch returns earlier.
        if (*window_done) return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* gui = qobject_cast<ZelnoGUI*>(w);
            if (gui && gui->isVisible()) {
                *window_done = true;
                if (g_script->on_window) g_script->on_window(gui);
            }
        }
    });
    timer->start(20);
}

uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    uint16_t port = 0;
    // The port in addr is 0, so bind lets the kernel pick one and getsockname reads it back. On
    // failure the result stays 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Watch)

bool InCaseProcess() { return std::getenv(CASE_ENV) != nullptr; }

// Changes the environment of the whole process, so construct it before RunGui. With several
// objects, the last one built decides HOME and the XDG directories.
CaseDirs::CaseDirs()
{
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(datadir());
    // The program's settings, caches and default data directory stay in here.
    ::setenv("HOME", home().c_str(), 1);
    // No display needed unless a platform is chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const std::filesystem::path dir = home() / var;
        std::filesystem::create_directories(dir);
        // Qt expects the runtime directory to be accessible to its owner alone, while the umask
        // may leave a new one at 0755.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        ::setenv(var, dir.c_str(), 1);
    }
}

std::vector<std::string> NodeArgs(const std::filesystem::path& datadir)
{
    // Each call picks a port anew, so two nodes given the same datadir do not share one by design.
    const std::string port = std::to_string(FreePort());
    return {"-regtest",       "-datadir=" + datadir.string(), "-bind=127.0.0.1:" + port, "-port=" + port,
            "-dnsseed=0",     "-fixedseeds=0",                "-listenonion=0",          "-discover=0",
            "-natpmp=0",      "-upnp=0",                      "-dbcache=4",              "-maxsigcachesize=1"};
}

int RunGui(const std::vector<std::string>& args, const Script& script, std::vector<Shown>& shown)
{
    g_script = &script;
    g_shown = &shown;
    g_splash_seen = false;
    std::vector<std::string> words{"zelno-qt"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into words, which must not change from here on. Two args give argc 3 and
    // four argv entries, the last null.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // A run that hangs (a box nobody answers) ends the case's process instead of the suite.
    ::alarm(CASE_PATIENCE_S);
    const int rc = GuiMain(static_cast<int>(words.size()), argv.data());
    ::alarm(0);
    return rc;
}

bool SplashSeen() { return g_splash_seen; }

void RunInOwnProcess()
{
    const ::testing::TestInfo& info = *::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info.test_suite_name() + "." + info.name();
    ::setenv(CASE_ENV, "1", 1);
    int out[2];
    // Close-on-exec, so that processes the case starts do not hold the pipe open.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = test::SpawnTiedChild({"/proc/self/exe", filter}, {.out_fd = out[1], .out_path = {}, .err_to_out = true});
    ::unsetenv(CASE_ENV);
    ::close(out[1]);
    std::string text;
    char buf[4096];
    // Reads until end of file, which needs the parent's write end closed. Draining comes before
    // waitpid because a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR);) {
        if (n > 0) text.append(buf, n);
    }
    ::close(out[0]);
    // Checked after the pipe is closed, since a failed assertion returns at once.
    ASSERT_GT(pid, 0) << "could not run the case in a process of its own";
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by the alarm did not exit normally and fails here with its output; a skipped
    // case exits with 0 and passes.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "in a process of its own:\n" << text;
}

} // namespace gui_process
