#include <util/run_command.h>

#include <test/lib/paths.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <univalue.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

class RunCommandTest : public ::testing::Test
{
protected:
    test::TempDir m_dir;

    /** An executable /bin/sh script in the temp dir; its path is the command. */
    std::string Script(const std::string& name, const std::string& body)
    {
        const std::string path = (m_dir.path() / name).string();
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string Path(const std::string& name) const { return (m_dir.path() / name).string(); }
};

std::string ErrorOf(const std::string& command, const std::string& input = "", std::chrono::milliseconds timeout = 20s)
{
    try {
        RunCommandParseJSON(command, input, timeout);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

// Gone for good: neither running nor a zombie left unreaped.
bool Reaped(pid_t pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
}

pid_t ReadPid(const std::string& path)
{
    return static_cast<pid_t>(std::stol(test::ReadFileToString(path)));
}

} // namespace

TEST_F(RunCommandTest, FirstOutputLineIsTheAnswer)
{
    EXPECT_TRUE(RunCommandParseJSON("").isNull());

    const UniValue obj = RunCommandParseJSON(Script("obj.sh", R"(echo '{"fingerprint":"00000000","n":[1,2]}'; echo 'not json'; echo more >&2)"));
    ASSERT_TRUE(obj.isObject());
    EXPECT_EQ(obj["fingerprint"].get_str(), "00000000");
    EXPECT_EQ(obj["n"].size(), 2u);

    // Without a final line feed the whole output is the line.
    const std::string bare = Script("bare.sh", "printf '[true]'");
    EXPECT_EQ(RunCommandParseJSON(bare).write(), "[true]");
    // A limit beyond the clock's range means no limit.
    EXPECT_EQ(RunCommandParseJSON(bare, "", std::chrono::milliseconds::max()).write(), "[true]");
}

TEST_F(RunCommandTest, ErrorTexts)
{
    const std::string failing = Script("fail.sh", "echo 'device not found' >&2; echo 'second line' >&2; echo '{}'; exit 2");
    EXPECT_EQ(ErrorOf(failing), "RunCommandParseJSON error: process(" + failing + ") returned 2: device not found\n");

    const std::string silent = Script("silent.sh", "exit 0");
    EXPECT_EQ(ErrorOf(silent), "Unable to parse JSON: ");

    const std::string garbage = Script("garbage.sh", "echo '{not json'");
    EXPECT_EQ(ErrorOf(garbage), "Unable to parse JSON: {not json");

    // A signal's death is a failure too, reported as a shell would.
    const std::string killed = Script("killed.sh", "echo '{}'; kill -9 $$");
    EXPECT_EQ(ErrorOf(killed), "RunCommandParseJSON error: process(" + killed + ") returned 137: \n");
}

TEST_F(RunCommandTest, ProgramThatCannotStart)
{
    for (const std::string& command : {std::string("/nonexistent/signer --chain main"), std::string("  \t ")}) {
        try {
            RunCommandParseJSON(command);
            ADD_FAILURE() << "started: " << command;
        } catch (const std::system_error& e) {
            EXPECT_NE(e.code().value(), 0) << e.what();
        }
    }
    try {
        RunCommandParseJSON("/nonexistent/signer");
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
}

TEST_F(RunCommandTest, ArgumentsAreSplitWithoutShell)
{
    // Python's argv is the oracle for what the child was given.
    const std::string command = test::Python3() +
                                " -c \"import json,sys; print(json.dumps(sys.argv[1:]))\""
                                " plain \"two words\"  say\\\"hi\\\" \"\" --desc \"wpkh([d34db33f/84h]xpub/0/*)\"#c0de"
                                " $(id) `id` ;id |";
    const UniValue args = RunCommandParseJSON(command);
    EXPECT_EQ(args.write(), R"j(["plain","two words","say\"hi\"","","--desc","wpkh([d34db33f/84h]xpub/0/*)#c0de","$(id)","`id`",";id","|"])j");
}

TEST_F(RunCommandTest, StandardInput)
{
    // The child reports how many bytes reached it before the end of its input.
    const std::string count = Script("count.sh", "n=$(wc -c); echo \"[$n]\"");
    EXPECT_EQ(RunCommandParseJSON(count, "signtx \"cHNidP8B\"")[0].get_int(), 18); // with the line feed
    EXPECT_EQ(RunCommandParseJSON(count, "")[0].get_int(), 0);                      // nothing, and closed

    // A child that never reads its input, and is gone before we finish writing.
    const std::string deaf = Script("deaf.sh", "echo '{\"ok\":true}'");
    EXPECT_TRUE(RunCommandParseJSON(deaf, std::string(4'000'000, 'x'))["ok"].get_bool());
}

TEST_F(RunCommandTest, BusyStreamsDoNotDeadlock)
{
    // Several MB on standard error before the answer: the error pipe must be
    // drained while we wait for output.
    const std::string flood = Script("flood.sh", "i=0; while [ $i -lt 40 ]; do head -c 131072 /dev/zero | tr '\\0' e; echo; i=$((i+1)); done >&2; echo '{\"after\":\"flood\"}'");
    EXPECT_EQ(RunCommandParseJSON(flood, "", 20s)["after"].get_str(), "flood");

    // Much on standard error before the child reads a large input, much on
    // standard output after its answer: writing and reading go on together.
    const std::string busy = Script("busy.sh", "head -c 3000000 /dev/zero | tr '\\0' e >&2; n=$(wc -c); echo \"[$n]\"; head -c 3000000 /dev/zero");
    EXPECT_EQ(RunCommandParseJSON(busy, std::string(2'000'000, 'p'), 20s)[0].get_int(), 2'000'001);
}

TEST_F(RunCommandTest, TimeLimitKillsAndReaps)
{
    const std::string pidfile = Path("pid");
    const std::string hang = Script("hang.sh", "echo $$ > " + pidfile + "; exec sleep 60");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf(hang, "", 300ms), "RunCommandParseJSON error: process(" + hang + ") did not exit within 300 ms\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_TRUE(Reaped(ReadPid(pidfile)));

    // Answered, closed its streams, but never exits: the limit still holds.
    const std::string lingering = Script("linger.sh", "echo $$ > " + pidfile + "; echo '{}'; exec >&- 2>&-; exec sleep 60");
    EXPECT_EQ(ErrorOf(lingering, "", 300ms), "RunCommandParseJSON error: process(" + lingering + ") did not exit within 300 ms\n");
    EXPECT_TRUE(Reaped(ReadPid(pidfile)));

    // A child that exits while a descendant keeps its streams open is done.
    const std::string forks = Script("forks.sh", "sleep 60 & echo $! > " + pidfile + "; echo '{\"done\":1}'");
    const auto forked = std::chrono::steady_clock::now();
    EXPECT_EQ(RunCommandParseJSON(forks, "", 30s)["done"].get_int(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - forked, 20s);
    kill(ReadPid(pidfile), SIGKILL);
}

TEST_F(RunCommandTest, ChildrenInheritNoStrayDescriptors)
{
    // A descriptor opened without close-on-exec, as the log file is.
    const int fd = open(Path("stray").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, 200), 200);
    const std::string probe = Script("probe.sh", "if [ -e /proc/$$/fd/200 ]; then echo '\"leaked\"'; else echo '\"clean\"'; fi");
    EXPECT_EQ(RunCommandParseJSON(probe).get_str(), "clean");
    runCommand(probe + " > " + Path("shell_probe"));
    EXPECT_EQ(test::ReadFileToString(Path("shell_probe")), "\"clean\"\n");
    close(200);
    close(fd);
}

TEST_F(RunCommandTest, ShellCommands)
{
    test::LogInstanceCapture log;
    runCommand("");
    runCommand("echo ran > " + Path("out"));
    runCommand("exit 1");
    runCommand("-notacommand 2>/dev/null");
    EXPECT_EQ(test::ReadFileToString(Path("out")), "ran\n");
    EXPECT_EQ(log.Written(),
              "runCommand error: system(exit 1) returned 1\n"
              "runCommand error: system(-notacommand 2>/dev/null) returned 127\n");

    // Many at once, as detached notification threads do.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { runCommand("touch " + Path("t" + std::to_string(i))); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(std::filesystem::exists(Path("t" + std::to_string(i))));
}

TEST_F(RunCommandTest, ShellEscapeKeepsOutsideTextInert)
{
    const std::string canary = Path("pwned");
    const std::vector<std::string> texts{
        "",
        "plain-wallet",
        "it's",
        "''",
        "$(touch " + canary + ")",
        "`touch " + canary + "`",
        "\"; touch " + canary + "; echo \"",
        "'; touch " + canary + "; echo '",
        "line one\ntouch " + canary + "\n",
        "$HOME ${PATH} * ? [a] ~ & | > < \\ \\' !",
        "-n",
        "\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5 \x01\x7f",
    };
    // The real shell is the oracle: each text comes back byte for byte, and nothing ran.
    for (const std::string& text : texts) {
        runCommand("printf '%s' " + ShellEscape(text) + " > " + Path("echoed"));
        EXPECT_EQ(test::ReadFileToString(Path("echoed")), text) << ShellEscape(text);
    }
    EXPECT_FALSE(std::filesystem::exists(canary));

    EXPECT_EQ(ShellEscape("it's"), "'it'\\''s'");
    EXPECT_EQ(ShellEscape(std::string("a\0b", 3)), "'ab'");
}
