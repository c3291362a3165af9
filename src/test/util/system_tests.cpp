#include <compat/signals.h>
#include <fs.h>
#include <logging.h>
#include <util/system.h>
#include <util/time.h>

#include <test/lib/paths.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

TEST(SetupEnvironmentTest, PathsConvertAsUtf8WhateverTheLocale)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process whose environment names a locale that does not exist:
    // without the set-up, the path type's first wide conversion throws.
    EXPECT_EXIT(
        {
            setenv("LC_ALL", "xx_XX.NOSUCH", 1);
            SetupEnvironment();
            const fs::path wide(L"\u0434\u0430\u043d\u043d\u044b\u0435");
            std::exit(wide.string() == "\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // A data directory with a Cyrillic name opens the right files.
    SetupEnvironment();
    test::TempDir dir;
    const fs::path datadir = fs::path(dir.path().string()) / "\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5";
    fs::create_directories(datadir);
    FILE* file = fsbridge::fopen(datadir / "zelno.conf", "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5/zelno.conf"));
    EXPECT_EQ(datadir.filename().wstring(), L"\u0434\u0430\u043d\u043d\u044b\u0435");
}

#if defined(__GLIBC__)
namespace {
/** In this process: the allocator's arenas once threads threads have each
 *  allocated while all of them live (each new thread takes an arena of its own
 *  while the bound allows), as malloc_info lists them. */
int ArenasAfterThreads(int threads)
{
    std::atomic<int> started{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&] {
            void* volatile block = std::malloc(256);
            ++started;
            while (!go) std::this_thread::yield();
            std::free(block);
        });
    }
    while (started < threads) std::this_thread::yield();
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    malloc_info(0, out);
    std::fclose(out);
    go = true;
    for (std::thread& t : pool) t.join();
    int heaps = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")); ++at) ++heaps;
    std::free(text);
    return heaps;
}
} // namespace

// Each thread's arena keeps the memory a burst grew it to: the set-up bounds
// them at 8, in a fresh process with 24 threads allocating at once; an
// operator's MALLOC_ARENA_MAX is left to the allocator.
TEST(SetupEnvironmentTest, AllocatorArenasAreBoundedUnlessTheOperatorSaysSo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("MALLOC_ARENA_MAX");
            SetupEnvironment();
            const int arenas = ArenasAfterThreads(24);
            std::fprintf(stderr, "arenas: %d\n", arenas);
            std::exit(arenas >= 1 && arenas <= 8 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "arenas: [1-8]\n");
    // The allocator's own bound is 8 per core: with two cores or more it lets
    // the 24 threads have more than 8.
    if (std::thread::hardware_concurrency() < 2) return;
    EXPECT_EXIT(
        {
            setenv("MALLOC_ARENA_MAX", "64", 1);
            SetupEnvironment();
            std::exit(ArenasAfterThreads(24) > 8 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

namespace {
/** When the kernel started this process, in seconds since the epoch: the boot
 *  time of /proc/stat plus the start of /proc/self/stat in clock ticks since boot.
 *  (ps's elapsed time wraps to about 2^32 seconds for a process younger than the
 *  last tick of the uptime it subtracts from.) */
int64_t KernelStartTime()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may hold spaces; the start is the 20th field after it.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 20; ++i) fields >> field;
    const int64_t ticks = std::stoll(field);
    std::ifstream system_stat("/proc/stat");
    int64_t boot = -1;
    for (std::string key; system_stat >> key;) {
        if (key == "btime") {
            system_stat >> boot;
            break;
        }
    }
    if (boot < 0) throw std::runtime_error("no btime in /proc/stat");
    return boot + ticks / sysconf(_SC_CLK_TCK);
}
} // namespace

TEST(ProcessFactsTest, StartupTimeCoresAndNetworking)
{
    // The boot time is whole seconds, and a loaded machine may start the
    // process's main late.
    EXPECT_NEAR(GetStartupTime(), KernelStartTime(), 5);
    int status = 0;

    const std::string online = test::RunCommand("getconf _NPROCESSORS_ONLN", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(GetNumCores(), std::stoi(online));

    EXPECT_TRUE(SetupNetworking());
}

TEST(ProcessFactsTest, BatchPriorityForTheCallingThreadOnly)
{
    test::LogInstanceCapture log;
    const auto policy_of = [](long tid) {
        int status = 0;
        return test::RunCommand("chrt -p " + std::to_string(tid), &status);
    };
    const long main_tid = syscall(SYS_gettid);
    std::thread([&] {
        ScheduleBatchPriority();
        EXPECT_NE(policy_of(syscall(SYS_gettid)).find("SCHED_BATCH"), std::string::npos);
        EXPECT_EQ(policy_of(main_tid).find("SCHED_BATCH"), std::string::npos);
    }).join();
    EXPECT_EQ(log.Written(), "");
}

TEST(PrintExceptionContinueTest, ReportsToLogAndStandardError)
{
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    test::LogInstanceCapture log;
    const std::runtime_error error("database corrupted");

    ::testing::internal::CaptureStderr();
    PrintExceptionContinue(&error, "loadblk");
    PrintExceptionContinue(nullptr, "Runaway exception");
    const std::string err = ::testing::internal::GetCapturedStderr();

    const std::string expected =
        "\n\n************************\n"
        "EXCEPTION: St13runtime_error       \ndatabase corrupted       \n" + exe + " in loadblk       \n\n"
        "\n\n************************\n"
        "UNKNOWN EXCEPTION       \n" + exe + " in Runaway exception       \n\n";
    EXPECT_EQ(err, expected);
    EXPECT_EQ(log.Written(), expected);
}

namespace {
std::atomic<bool> g_shutdown_requested{false};
void RequestShutdown() { g_shutdown_requested = true; }
} // namespace

TEST(SignalHandlersTest, FlagsOnlyAndTheLogFollowsRotation)
{
    ASSERT_TRUE(compat::InstallSignalHandlers(RequestShutdown, LogInstance().m_reopen_file));

    // The ending signals an operator or the system sends go through the shutdown;
    // the hang-up, the ignored SIGPIPE and the process's own faults do not.
    const auto listed = [](int sig) {
        const std::span<const int> all = compat::TerminationSignals();
        return std::find(all.begin(), all.end(), sig) != all.end();
    };
    for (const int sig : {SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU}) EXPECT_TRUE(listed(sig)) << sig;
    for (const int sig : {SIGHUP, SIGPIPE, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGPROF, SIGCHLD}) {
        EXPECT_FALSE(listed(sig)) << sig;
    }

    // Termination signals only request the shutdown; the process goes on.
    for (const int sig : compat::TerminationSignals()) {
        g_shutdown_requested = false;
        ASSERT_EQ(raise(sig), 0);
        EXPECT_TRUE(g_shutdown_requested) << sig;
    }
    g_shutdown_requested = false;

    // A hang-up from outside reopens the log before its next line.
    test::LogInstanceCapture log;
    LogPrintf("before rotation\n");
    test::TempDir dir;
    const std::string path = LogInstance().m_file_path.string();
    const std::string rotated = (dir.path() / "debug.log.1").string();
    std::filesystem::rename(path, rotated);
    int status = 0;
    test::RunCommand("kill -HUP " + std::to_string(getpid()), &status);
    ASSERT_EQ(status, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{30};
    while (!LogInstance().m_reopen_file && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    LogPrintf("after rotation\n");
    EXPECT_EQ(test::ReadFileToString(rotated), "\n\n\n\n\nbefore rotation\n");
    EXPECT_EQ(test::ReadFileToString(path), "after rotation\n");
    EXPECT_FALSE(g_shutdown_requested);
}
