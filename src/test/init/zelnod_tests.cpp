// zelnod as a process on a temporary regtest data directory.
#include <test/lib/latch.h>
#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/** zelnod on dir's regtest network, bound nowhere, its output in dir/<name>.out. */
pid_t SpawnZelnod(const std::filesystem::path& dir, const std::string& name)
{
    const std::string datadir = "-datadir=" + dir.string();
    std::vector<std::string> words{ZELNOD_PATH, "-regtest", datadir, "-listen=0", "-connect=0", "-dnsseed=0",
                                   "-printtoconsole=0", "-maxsigcachesize=1", "-dbcache=4"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (dir / (name + ".out")).string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, ZELNOD_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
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
