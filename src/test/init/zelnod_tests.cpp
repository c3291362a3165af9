// zelnod as a process on a temporary regtest data directory.
#include <test/lib/latch.h>
#include <test/lib/paths.h>
#include <test/lib/tied_children.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/** zelnod on dir's regtest network, bound nowhere, its output (standard output
 *  and error) in dir/<name>.out. */
pid_t SpawnZelnod(const std::filesystem::path& dir, const std::string& name, const std::vector<std::string>& extra = {})
{
    const std::string datadir = "-datadir=" + dir.string();
    std::vector<std::string> words{ZELNOD_PATH, "-regtest", datadir, "-listen=0", "-connect=0", "-dnsseed=0",
                                   "-printtoconsole=0", "-maxsigcachesize=1", "-dbcache=4"};
    words.insert(words.end(), extra.begin(), extra.end());
    return test::SpawnTiedChild(words, {.out_path = (dir / (name + ".out")).string(), .err_to_out = true});
}

/** The exit code of pid, -1 when it did not exit normally. */
int Wait(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

/** Polls file for text until the patience runs out. */
bool WaitForText(const std::filesystem::path& file, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + test::PATIENCE;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(file) && Contains(test::ReadFileToString(file), text)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(ZelnodTest, RunsUntilSigtermAndRefusesASecondInstance)
{
    const test::TempDir dir;
    const std::filesystem::path net = dir.path() / "regtest";
    const pid_t node = SpawnZelnod(dir.path(), "first");
    ASSERT_GT(node, 0);
    const bool loaded = WaitForText(net / "debug.log", "init message: Done loading\n");
    if (!loaded) {
        ::kill(node, SIGKILL);
        Wait(node);
        FAIL() << "never done loading";
    }
    EXPECT_EQ(test::ReadFileToString(net / "zelnod.pid"), std::to_string(node) + "\n");

    const pid_t second = SpawnZelnod(dir.path(), "second");
    ASSERT_GT(second, 0);
    EXPECT_EQ(Wait(second), 1);
    EXPECT_TRUE(Contains(test::ReadFileToString(dir.path() / "second.out"),
                         "Cannot obtain a lock on data directory " + net.string() + ". Zelno Core is probably already running."));
    // The running node's PID file is not the second one's to remove.
    EXPECT_TRUE(std::filesystem::exists(net / "zelnod.pid"));

    ASSERT_EQ(::kill(node, SIGTERM), 0);
    EXPECT_EQ(Wait(node), 0);
    EXPECT_TRUE(Contains(test::ReadFileToString(net / "debug.log"), "Shutdown: done\n"));
    EXPECT_FALSE(std::filesystem::exists(net / "zelnod.pid"));
}

/** Reads what a writer puts into the named pipe until it closes its end; empty
 *  when nothing came within the patience. */
std::string DrainFifo(const std::filesystem::path& fifo)
{
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return {};
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + test::PATIENCE;
    while (std::chrono::steady_clock::now() < deadline) {
        char buf[64];
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
        } else if (n == 0 && !text.empty()) {
            break; // the writer came and went
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ::close(fd);
    return text;
}

/** A loopback port something listens on, held for the object's life. */
class BusyPort
{
public:
    BusyPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(m_fd, 1) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            m_port = ntohs(addr.sin_port);
        }
    }
    ~BusyPort() { ::close(m_fd); }
    BusyPort(const BusyPort&) = delete;
    BusyPort& operator=(const BusyPort&) = delete;
    int port() const { return m_port; }

private:
    int m_fd{-1};
    int m_port{0};
};

TEST(ZelnodTest, StopDuringStartUpExitsZeroAndAFailedStartUpStillFails)
{
    // The PID file is a named pipe: start-up waits at it, its signal handlers
    // installed (the data directory's lock is taken after them), until the pipe
    // is read, so the signal surely comes while it starts.
    const BusyPort busy;
    ASSERT_NE(busy.port(), 0);
    struct Case {
        const char* name;
        int signal;
        std::vector<std::string> args;
        int exit_code;
        std::string output; // expected in the console output; empty: none at all
    };
    const std::vector<Case> cases{
        {"SIGTERM", SIGTERM, {}, 0, ""},
        {"SIGINT", SIGINT, {}, 0, ""},
        {"SIGTERM, then the RPC port is taken", SIGTERM,
         {"-server", "-rpcbind=127.0.0.1", "-rpcallowip=127.0.0.1", "-rpcport=" + std::to_string(busy.port())}, 1,
         "Error: Unable to start HTTP server. See debug log for details.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir dir;
        const std::filesystem::path net = dir.path() / "regtest";
        const std::filesystem::path fifo = dir.path() / "zelnod.pid";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> args{"-pid=" + fifo.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const pid_t node = SpawnZelnod(dir.path(), "node", args);
        ASSERT_GT(node, 0);
        // The lock file appears once the handlers are in place.
        if (!WaitForText(net / ".lock", "")) {
            ::kill(node, SIGKILL);
            DrainFifo(fifo);
            Wait(node);
            FAIL() << "never took the data directory's lock";
        }
        ASSERT_EQ(::kill(node, c.signal), 0);
        EXPECT_EQ(DrainFifo(fifo), std::to_string(node) + "\n");
        EXPECT_EQ(Wait(node), c.exit_code);

        const std::string output = test::ReadFileToString(dir.path() / "node.out");
        if (c.output.empty()) {
            EXPECT_EQ(output, "");
        } else {
            EXPECT_TRUE(Contains(output, c.output)) << output;
        }
        const std::string log = test::ReadFileToString(net / "debug.log");
        EXPECT_FALSE(Contains(log, "init message: Done loading")) << "the signal came after start-up";
        EXPECT_TRUE(Contains(log, "Shutdown: done\n")) << log;
    }
}

TEST(ZelnodTest, BadCommandLineExitsWithOne)
{
    const test::TempDir dir;
    const std::string datadir = "-datadir=" + (dir.path() / "missing").string();
    std::vector<std::string> words{ZELNOD_PATH, datadir};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&pid, ZELNOD_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(Wait(pid), 1);
}

} // namespace
