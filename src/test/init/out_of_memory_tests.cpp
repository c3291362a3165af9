// The allocation-failure handler that basic initialisation installs: with every
// allocation failing, its line still reaches standard error and debug.log, and
// the process ends.

#include <init.h>
#include <logging.h>
#include <util/args.h>

#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/** The process's address space in bytes, from /proc (0 when unreadable). */
uint64_t AddressSpace()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

/** Takes what malloc can still give, from large blocks down to the smallest,
 *  so that no allocation of any size succeeds afterwards. Never freed: the
 *  process ends next. */
void ExhaustMemory()
{
    // Through a volatile: the compiler may not drop an allocation it sees unused.
    void* volatile block;
    for (size_t size = size_t{64} << 20; size >= 16; size /= 4) {
        do {
            block = std::malloc(size);
        } while (block != nullptr);
    }
}

/** In a child: debug.log at log_path, standard error to stderr_path, basic
 *  initialisation, an address space 64 MiB above what it uses, all of it taken,
 *  then one small new. Never returns. */
[[noreturn]] void RunOutOfMemory(const std::string& log_path, const std::string& stderr_path)
{
    const int err = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(10);
    BCLog::Logger& logger = LogInstance();
    logger.DisconnectTestLogger();
    logger.m_to_console = false;
    logger.m_to_file = true;
    logger.m_timestamps = true;
    logger.m_file_path = fs::path(log_path);
    if (!logger.StartLogging()) ::_exit(11);
    LogPrintf("before the failure\n");
    ArgsManager args;
    if (!AppInitBasicSetup(args)) ::_exit(12);
    const uint64_t room = AddressSpace() + (uint64_t{64} << 20);
    const struct rlimit limit{room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(13);
    ExhaustMemory();
    // Seen by the compiler as used, so the allocation is made.
    char* volatile small = new char[24];
    small[0] = 1;
    ::_exit(14);
}

} // namespace

TEST(OutOfMemoryTest, LineReachesStandardErrorAndDebugLogWhenNothingCanBeAllocated)
{
    test::TempDir dir;
    const std::string log_path = (dir.path() / "debug.log").string();
    const std::string stderr_path = (dir.path() / "stderr.txt").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) RunOutOfMemory(log_path, stderr_path);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGABRT);

    const std::string line = "Error: Out of memory. Terminating.\n";
    const std::string err = test::ReadFileToString(stderr_path);
    EXPECT_EQ(err.rfind(line, 0), 0U) << err;
    const std::string log = test::ReadFileToString(log_path);
    const size_t before = log.find("Z before the failure\n");
    ASSERT_NE(before, std::string::npos) << log;
    // Its own line, stamped as every line is: "YYYY-MM-DDTHH:MM:SSZ ".
    const size_t at = log.find("Z " + line, before);
    ASSERT_NE(at, std::string::npos) << log;
    const size_t start = log.rfind('\n', at);
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(at - start, 20U) << log;
    EXPECT_EQ(log[start + 5], '-');
    EXPECT_EQ(log[start + 11], 'T');
}
