// The test processes' children and temporary directories, tied to their life:
// a tied child dies with the process that started it, a sanitizer's end of a
// process takes its children and directories with it, and any other end its
// directories.
#include <test/lib/paths.h>
#include <test/lib/tied_children.h>
#include <test/lib/timeout_factor.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZELNO_TIED_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELNO_TIED_TEST_ASAN 1
#endif
#endif
#ifdef ZELNO_TIED_TEST_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

/** Whether pid has ended (a zombie has: it only waits for whoever reaps it). */
bool Ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const size_t paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] == 'Z' || text[paren + 2] == 'X';
}

bool EndsWithin(pid_t pid, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!Ended(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return true;
}

/** What a forked middle process told through its pipe, and how it ended. */
struct Middle {
    pid_t grandchild{-1};
    std::string dir;
    int status{0};
};

/** Forks a middle process that runs fn(write end of a pipe) and then exits;
 *  fn writes the pid of the child it started, then the path of a directory. */
template <typename Fn>
Middle RunMiddle(Fn fn)
{
    Middle middle;
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return middle;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        fn(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof(buf))) > 0;) text.append(buf, n);
    ::close(fds[0]);
    ::waitpid(pid, &middle.status, 0);
    if (text.size() >= sizeof(pid_t)) {
        std::memcpy(&middle.grandchild, text.data(), sizeof(pid_t));
        middle.dir = text.substr(sizeof(pid_t));
    }
    return middle;
}

void Tell(int fd, pid_t child, const std::string& dir)
{
    std::string text(reinterpret_cast<const char*>(&child), sizeof(child));
    text += dir;
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(3);
    ::close(fd);
}

TEST(TiedChildren, DieWithTheProcessThatStartedThem)
{
    const Middle middle = RunMiddle([](int fd) { Tell(fd, test::SpawnTiedChild({"/bin/sleep", "600"}), ""); });
    ASSERT_TRUE(WIFEXITED(middle.status) && WEXITSTATUS(middle.status) == 0);
    ASSERT_GT(middle.grandchild, 0);
    EXPECT_TRUE(EndsWithin(middle.grandchild, test::Scaled(std::chrono::seconds{10})));
}

TEST(TiedChildren, AProgramThatCannotRunExits127)
{
    const pid_t pid = test::SpawnTiedChild({"/nonexistent/zelno-program"});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

TEST(TiedChildren, TheChildsOutputGoesWhereItIsSetUpToGoAndItKeepsNoOtherDescriptor)
{
    const test::TempDir dir;
    const std::string out = (dir.path() / "out").string();
    // A descriptor the child would inherit from a plain fork and exec: a pipe's
    // write end held by a child keeps its reader from seeing the end.
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const std::string fd = std::to_string(held[1]);
    const pid_t pid = test::SpawnTiedChild(
        {"/bin/sh", "-c", "echo to-output; echo to-error >&2; [ -e /proc/$$/fd/" + fd + " ] && echo kept " + fd},
        {.out_path = out, .err_to_out = true});
    ::close(held[0]);
    ::close(held[1]);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(test::ReadFileToString(out), "to-output\nto-error\n");
    EXPECT_EQ(std::filesystem::status(out).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// However a process ends without removing its temporary directories, they go
// once it has ended: an abort (as a failed lock assertion ends it), the alarm
// that halts a GUI case, SIGKILL.
TEST(TiedChildren, TemporaryDirectoriesGoWithAProcessThatEndsWithoutRemovingThem)
{
    const struct {
        const char* what;
        void (*end)();
        int signal;
    } rows[] = {
        {"an abort", [] { std::abort(); }, SIGABRT},
        {"an alarm", [] {
             // As the case's process has it, whatever this process's other tests did.
             ::signal(SIGALRM, SIG_DFL);
             sigset_t alarm_only;
             sigemptyset(&alarm_only);
             sigaddset(&alarm_only, SIGALRM);
             ::pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);
             ::alarm(1);
             for (;;) ::pause();
         }, SIGALRM},
        {"SIGKILL", [] { ::raise(SIGKILL); }, SIGKILL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Middle middle = RunMiddle([&](int fd) {
            // Never destroyed: the process ends first.
            auto* outer = new test::TempDir;
            auto* inner = new test::TempDir;
            std::ofstream(outer->path() / "file") << "left by the middle process";
            Tell(fd, 0, outer->path().string() + "\n" + inner->path().string());
            row.end();
        });
        ASSERT_TRUE(WIFSIGNALED(middle.status)) << middle.status;
        EXPECT_EQ(WTERMSIG(middle.status), row.signal);
        const size_t split = middle.dir.find('\n');
        ASSERT_NE(split, std::string::npos);
        for (const std::string& dir : {middle.dir.substr(0, split), middle.dir.substr(split + 1)}) {
            ASSERT_FALSE(dir.empty());
            const auto deadline = std::chrono::steady_clock::now() + test::Scaled(std::chrono::seconds{10});
            while (std::filesystem::exists(dir) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds{10});
            }
            EXPECT_FALSE(std::filesystem::exists(dir)) << dir;
        }
    }
}

#ifdef ZELNO_TIED_TEST_ASAN
TEST(TiedChildren, AnAddressSanitizerReportTakesTheChildrenAndDirectoriesWithTheProcess)
{
    // The middle process's report is expected: it goes here, not among the run's.
    const test::TempDir reports;
    const std::string report_path = (reports.path() / "report").string();
    const Middle middle = RunMiddle([&](int fd) {
        __sanitizer_set_report_path(report_path.c_str());
        const test::TempDir dir;
        std::ofstream(dir.path() / "file") << "left by the middle process";
        Tell(fd, test::SpawnTiedChild({"/bin/sleep", "600"}), dir.path().string());
        volatile char* bytes = new char[4];
        (void)bytes[4];
    });
    EXPECT_FALSE(WIFEXITED(middle.status) && WEXITSTATUS(middle.status) == 0);
    ASSERT_GT(middle.grandchild, 0);
    ASSERT_FALSE(middle.dir.empty());
    EXPECT_TRUE(EndsWithin(middle.grandchild, test::Scaled(std::chrono::seconds{10})));
    EXPECT_FALSE(std::filesystem::exists(middle.dir));
    bool reported = false;
    for (const auto& entry : std::filesystem::directory_iterator(reports.path())) {
        reported = reported || test::ReadFileToString(entry.path()).find("heap-buffer-overflow") != std::string::npos;
    }
    EXPECT_TRUE(reported);
}
#endif

} // namespace
