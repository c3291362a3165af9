/*
 * Checks logging at two levels: one fixture drives a Logger of its own through LogPrintStr, the
 * other sends the macros, error() and the timers through the process's logger, redirected to a
 * temporary file. The usual path is to set the options, call StartLogging, log, and compare the
 * file's text after the five newlines a start writes; what is logged earlier waits in a buffer.
 * The process's logger and the mock time are shared by the tests, so the fixtures put them back at
 * the end. The category tests work on the mask alone and need no file.
 */
#include <logging.h>
#include <logging/timer.h>
#include <util/time.h>

#include <test/lib/paths.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A logger of its own writing into a fresh directory; the file is read back whole.
class LoggerFileTest : public ::testing::Test
{
protected:
    test::TempDir m_dir;
    // Built from m_dir, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    fs::path m_path{(m_dir.path() / "debug.log").string()};
    // Declared last and so destroyed first, before the directory that holds its file.
    BCLog::Logger m_logger;

    void SetUp() override
    {
        m_logger.m_to_file = true;
        m_logger.m_file_path = m_path;
    }
    // The mock time is global, and a test that stops at a failed ASSERT would otherwise leave it
    // set for the tests after it.
    void TearDown() override { SetMockTime(0); }

    // The default location serves the tests that do not look at it.
    void Log(const std::string& msg, std::string_view file = "init/common", int line = 135, std::string_view func = "StartLogging")
    {
        // The function name comes before file and line here, unlike in the helper's own
        // parameters.
        m_logger.LogPrintStr(msg, func, file, line);
    }
    // The file after the five separator newlines of the start.
    std::string Written()
    {
        const std::string all = test::ReadFileToString(m_path.string());
        EXPECT_EQ(all.substr(0, 5), "\n\n\n\n\n");
        // On a file of fewer than five bytes substr(5) would throw; the short text is returned
        // instead, and the check above has already recorded the failure.
        return all.size() >= 5 ? all.substr(5) : all;
    }
};

// The logger of the process, pointed at a fresh file and returned to buffering afterwards.
class LogInstanceTest : public ::testing::Test
{
protected:
    // As a member it is built before the test body and destroyed after TearDown, so the
    // redirection covers both.
    test::LogInstanceCapture m_capture;

    // The capture does not touch the categories, so those a test switched on are cleared here.
    void TearDown() override { LogInstance().DisableCategory(BCLog::ALL); }
    std::string Written() { return m_capture.Written(); }
};

// Counts how often a value is formatted, to show when a log call formats nothing.
struct Counted {
    // Points to a counter in the test, so that formatting can change it through a const object.
    int* count;
};

// Returns the text up to the first space. Without a space, find gives npos and the whole line
// comes back.
std::string Stamp(const std::string& line)
{
    return line.substr(0, line.find(' '));
}

} // namespace

// This specialisation has to be declared before the first log call that formats a Counted, hence
// its place ahead of the tests.
template <>
struct fmt::printf_formatter<Counted> {
    template <typename ParseContext>
    constexpr auto parse(ParseContext& ctx) { return ctx.begin(); }
    template <typename FormatContext>
    auto format(const Counted& c, FormatContext& ctx) const
    {
        // Counts first and prints afterwards, so the first formatting yields "1".
        ++*c.count;
        return fmt::format_to(ctx.out(), "{}", *c.count);
    }
};

TEST_F(LoggerFileTest, LinePrefixesAndContinuations)
{
    m_logger.m_timestamps = false;
    m_logger.m_source_locations = true;
    ASSERT_TRUE(m_logger.StartLogging());

    Log("abc");                          // leaves the line open: the next message is appended bare
    Log("def\n", "net", 1, "Other");
    Log("", "net", 2, "Empty");          // an empty message opens a line and leaves it open
    // The empty message before it opened the line, so the prefix shows net:2 and Empty, not this
    // call's location. The newline inside the message starts no new prefix either.
    Log("ghi\nstill the same message\n", "./net_processing", 7, "ProcessMessage");
    // The leading "./" is dropped from the file name in the prefix.
    Log("x\n", "./init/common", 135, "StartLogging");
    EXPECT_EQ(Written(),
              "[init/common:135] [StartLogging] abcdef\n"
              "[net:2] [Empty] ghi\nstill the same message\n"
              "[init/common:135] [StartLogging] x\n");
}

TEST_F(LoggerFileTest, Timestamps)
{
    m_logger.m_timestamp_micros = true;
    ASSERT_TRUE(m_logger.StartLogging());

    const int64_t before = GetTimeMicros();
    Log("plain\n");
    SetMockTime(1234567890);
    // The note about the mock time belongs to the prefix, so the continuation that follows gets no
    // second one.
    Log("mocked");
    Log(" continued\n");
    SetMockTime(std::chrono::seconds{-5}); // no note for a mock time that is not positive
    Log("negative\n");
    // The mock time is still set here, but GetTimeMicros follows the system clock, as the
    // comparison with the stamps needs.
    const int64_t after = GetTimeMicros();

    const std::string text = Written();
    static const std::regex micro_stamp("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z");
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> rest;
    while (std::getline(lines, line)) {
        // A stamp has 27 characters: 19 for date and time to the second, a point, six digits and a
        // Z. The cuts at 0 and 20 below rely on these positions.
        const std::string stamp = Stamp(line);
        // Has to stop the test on a mismatch, because the parsing below assumes the exact form.
        ASSERT_TRUE(std::regex_match(stamp, micro_stamp)) << line;
        // The stamp is the system clock's, not the mock time, at the moment of the call.
        const int64_t micros = ParseISO8601DateTime(stamp.substr(0, 19) + "Z") * 1'000'000 + std::stoll(stamp.substr(20, 6));
        EXPECT_GE(micros, before);
        EXPECT_LE(micros, after);
        rest.push_back(line.substr(stamp.size()));
    }
    EXPECT_EQ(rest, (std::vector<std::string>{" plain", " (mocktime: 2009-02-13T23:31:30Z) mocked continued", " negative"}));
}

TEST_F(LoggerFileTest, StampWithoutMicros)
{
    // No option is set here: stamps are on by default and their microseconds are off.
    ASSERT_TRUE(m_logger.StartLogging());
    const int64_t before = GetTimeSeconds();
    Log("line\n");
    const int64_t after = GetTimeSeconds();
    const std::string text = Written();
    // 20 characters of stamp, a space, "line" and the newline make 26.
    ASSERT_EQ(text.size(), 26u) << text;
    EXPECT_EQ(text.substr(19), "Z line\n");
    const int64_t stamp = ParseISO8601DateTime(text.substr(0, 20));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

TEST_F(LoggerFileTest, EscapesControlBytesLikePython)
{
    m_logger.m_timestamps = false;
    ASSERT_TRUE(m_logger.StartLogging());
    std::string all_bytes;
    // Covers the zero byte as well, so the text has to travel as a std::string and not as a C
    // string.
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    Log(all_bytes + "\n");

    // Independent rule: every byte below 0x20 except the newline, and 0x7f, as \x%02x.
    const fs::path script = m_dir.path().string() + "/escape.py";
    // The text is unescaped twice: four backslashes here are two in the script, which Python reads
    // as one in the output.
    std::ofstream(script.string()) << "import sys\n"
                                      "out = b''.join(bytes([b]) if (b >= 0x20 or b == 0x0a) and b != 0x7f else b'\\\\x%02x' % b for b in range(256))\n"
                                      "sys.stdout.buffer.write(out + b'\\n')\n";
    int status = -1;
    const std::string expected = test::RunCommand(test::Python3() + " " + script.string(), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Written(), expected);
    // Bytes from 0x80 up stay as they are, so UTF-8 text remains readable, while the tab, the
    // carriage return and 0x7f are escaped.
    EXPECT_EQ(BCLog::LogEscapeMessage("tab\there\r\x7f caf\xc3\xa9"), "tab\\x09here\\x0d\\x7f caf\xc3\xa9");
}

TEST_F(LoggerFileTest, BuffersUntilStartAndAppends)
{
    {
        std::ofstream old(m_path.string());
        old << "previous run\n";
    }
    m_logger.m_timestamps = true;
    m_logger.m_timestamp_micros = true;
    // A logger that is buffering counts as enabled, even though it has not been started.
    EXPECT_TRUE(m_logger.Enabled());
    Log("early one\n");
    Log("early two\n");
    // Read after both early lines, so it is an upper bound for their stamps.
    const int64_t logged_before_start = GetTimeMicros();
    EXPECT_EQ(test::ReadFileToString(m_path.string()), "previous run\n");

    ASSERT_TRUE(m_logger.StartLogging());
    Log("late\n");
    const std::string all = test::ReadFileToString(m_path.string());
    // "previous run" with its newline is 13 bytes, and the five separators bring it to 18. The
    // earlier content shows that the start appends to the file.
    ASSERT_EQ(all.substr(0, 18), "previous run\n\n\n\n\n\n");
    std::istringstream lines(all.substr(18));
    std::string line;
    std::vector<std::string> texts;
    while (std::getline(lines, line)) {
        texts.push_back(line.substr(Stamp(line).size()));
        if (texts.size() <= 2) {
            // Buffered lines carry the time they were logged, not the time of the start.
            const std::string stamp = Stamp(line);
            const int64_t micros = ParseISO8601DateTime(stamp.substr(0, 19) + "Z") * 1'000'000 + std::stoll(stamp.substr(20, 6));
            EXPECT_LE(micros, logged_before_start);
        }
    }
    // The buffered lines come out in their own order, ahead of what is logged after the start.
    EXPECT_EQ(texts, (std::vector<std::string>{" early one", " early two", " late"}));

    // Back to buffering: nothing reaches the file until the next start.
    m_logger.DisconnectTestLogger();
    Log("while disconnected\n");
    EXPECT_EQ(test::ReadFileToString(m_path.string()), all);
    ASSERT_TRUE(m_logger.StartLogging());
    const std::string again = test::ReadFileToString(m_path.string());
    // The second start appends another five newlines, followed by what was buffered in between.
    EXPECT_EQ(again.substr(0, all.size() + 5), all + "\n\n\n\n\n");
    EXPECT_NE(again.find(" while disconnected\n"), std::string::npos);
}

TEST_F(LoggerFileTest, FailedStartKeepsBuffering)
{
    m_logger.m_timestamps = false;
    // The parent directory does not exist, so the file cannot be opened.
    m_logger.m_file_path = m_dir.path().string() + "/missing/debug.log";
    Log("kept\n");
    EXPECT_FALSE(m_logger.StartLogging());
    EXPECT_TRUE(m_logger.Enabled());
    m_logger.m_file_path = m_path;
    // The same logger is started again with a usable path, and the message logged before the
    // failed start is still there.
    ASSERT_TRUE(m_logger.StartLogging());
    EXPECT_EQ(Written(), "kept\n");
}

TEST_F(LogInstanceTest, NothingFormattedWhenNothingIsWritten)
{
    BCLog::Logger& logger = LogInstance();
    int formatted = 0;
    int evaluated = 0;
    // Two counters tell evaluating the argument apart from formatting it.
    auto arg = [&] { ++evaluated; return Counted{&formatted}; };

    // NET is off at this point, so the macro does not even evaluate its argument.
    LogPrint(BCLog::NET, "net %s\n", arg());
    EXPECT_EQ(evaluated, 0);
    logger.EnableCategory(BCLog::NET);
    LogPrint(BCLog::NET, "net %s\n", arg());
    LogPrint(BCLog::TOR, "tor %s\n", arg());
    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(Written(), "net 1\n");

    // With file and console off after the start, calls return before formatting.
    logger.DisconnectTestLogger();
    logger.m_to_file = false;
    LogPrintf("dropped at the start %s\n", arg());
    EXPECT_EQ(formatted, 2); // formatted while buffering
    // The start finds neither file nor console to write to, and from here on the logger reports
    // itself as disabled.
    ASSERT_TRUE(logger.StartLogging());
    EXPECT_FALSE(logger.Enabled());
    LogPrintf("never formatted %s\n", arg());
    EXPECT_EQ(formatted, 2);
    logger.m_to_file = true;
}

TEST_F(LogInstanceTest, FormatErrorsAreLoggedNotThrown)
{
    // Two conversions with one argument, then a conversion that does not exist: both must end up
    // as a log line instead of an exception.
    LogPrintf("%d and %d\n", 1);
    LogPrintf("%y\n", 1);
    // error() returns false whether or not its text could be formatted.
    EXPECT_FALSE(error("cannot open %s: %s", "peers.dat"));
    EXPECT_FALSE(error("cannot open %s", "peers.dat"));
    const std::string text = Written();
    // The quoted reason is matched loosely, as its wording is left to the formatting library. The
    // format string itself has to appear unformatted after it.
    const std::regex expected(
        "Error \"[^\"\\n]+\" while formatting log message: %d and %d\n"
        "Error \"[^\"\\n]+\" while formatting log message: %y\n"
        "ERROR: Error \"[^\"\\n]+\" while formatting log message: cannot open %s: %s\n"
        "ERROR: cannot open peers.dat\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogInstanceTest, MacrosNameTheCallSite)
{
    LogInstance().m_source_locations = true;
    // Has to stay directly above the LogPrintf call, because the + 1 stands for the very next
    // line.
    const int line = __LINE__ + 1;
    LogPrintf("from the test %d\n", 42);
    LogInstance().m_source_locations = false;
    // GoogleTest turns a test's body into a method named TestBody, and that is the function name
    // logged.
    EXPECT_EQ(Written(), "[test/util/logging_tests:" + std::to_string(line) + "] [TestBody] from the test 42\n");

    // What counts is the part after the last "src/", without the extension, so the outer src
    // directory does not matter.
    static_assert(LogSourceFileName("/home/u/src/zelno/src/init/common.cpp") == "init/common");
    static_assert(LogSourceFileName("src/logging.h") == "logging");
    static_assert(LogSourceFileName("net_processing.cpp") == "net_processing");
    // The dot in "v1.2" comes before the last slash, so it does not begin an extension.
    static_assert(LogSourceFileName("/x/src/wallet/v1.2/db") == "wallet/v1.2/db");
}

TEST_F(LogInstanceTest, TimerLines)
{
    {
        // The timer writes its first line on construction and its second on destruction, so the
        // braces decide when it completes.
        BCLog::Timer<std::chrono::milliseconds> timer("FlushStateToDisk", "write coins cache to disk (3 coins, 1kB)");
    }
    {
        // NET is off in this test, so a timer tied to it writes neither line.
        BCLog::Timer<std::chrono::seconds> quiet("DumpAnchors", "Flush", BCLog::NET);
    }
    {
        BCLog::Timer<std::chrono::seconds> timer("DumpAnchors", "Flush 2 outbound block-relay-only peer addresses to anchors.dat");
    }
    const std::regex expected(
        "FlushStateToDisk: write coins cache to disk \\(3 coins, 1kB\\) started\n"
        "FlushStateToDisk: write coins cache to disk \\(3 coins, 1kB\\) completed \\(\\d+\\.\\d\\dms\\)\n"
        "DumpAnchors: Flush 2 outbound block-relay-only peer addresses to anchors.dat started\n"
        "DumpAnchors: Flush 2 outbound block-relay-only peer addresses to anchors.dat completed \\(0\\.\\d\\ds\\)\n");
    const std::string text = Written();
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(LogCategoryTest, LookupAndMask)
{
    struct Case {
        const char* name;
        bool known;
        uint32_t flag;
    } cases[] = {
        {"", true, 0xFFFFFFFF}, {"1", true, 0xFFFFFFFF}, {"all", true, 0xFFFFFFFF}, {"0", true, 0}, {"none", true, 0},
        {"net", true, 0x1}, {"ipc", true, 0x800000}, {"validation", true, 0x200000}, {"dandelion", true, 0x1000000},
        {"i2p", true, 0x400000}, {"NET", false, 0}, {"net ", false, 0}, {"foo", false, 0},
    };
    for (const Case& c : cases) {
        // Starts from a flag that no row of the table expects, so a lookup that fails can be seen
        // to leave it unchanged.
        BCLog::LogFlags flag = BCLog::TOR;
        EXPECT_EQ(GetLogCategory(flag, c.name), c.known) << c.name;
        EXPECT_EQ(flag, c.known ? c.flag : BCLog::TOR) << c.name;

        BCLog::Logger logger;
        logger.EnableCategory(BCLog::MEMPOOL);
        EXPECT_EQ(logger.EnableCategory(c.name), c.known);
        // Enabling adds to the mask: "net" gives 0x1 together with MEMPOOL, while "0" and unknown
        // names leave MEMPOOL alone.
        EXPECT_EQ(logger.GetCategoryMask(), (c.known ? c.flag : 0) | BCLog::MEMPOOL) << c.name;
        EXPECT_EQ(logger.DisableCategory(c.name), c.known);
        // Disabling clears the named bits only: "all" empties the mask, "net" leaves MEMPOOL, and
        // "0" clears nothing.
        EXPECT_EQ(logger.GetCategoryMask(), c.known ? (c.flag | BCLog::MEMPOOL) & ~c.flag : BCLog::MEMPOOL) << c.name;
    }

    BCLog::Logger logger;
    // The default is to shrink while no category is enabled; turning one on changes the answer,
    // and turning it off again restores it.
    EXPECT_TRUE(logger.DefaultShrinkDebugFile());
    logger.EnableCategory(BCLog::DANDELION);
    EXPECT_FALSE(logger.DefaultShrinkDebugFile());
    EXPECT_TRUE(logger.WillLogCategory(BCLog::DANDELION));
    // One enabled bit out of several is enough.
    EXPECT_TRUE(logger.WillLogCategory(static_cast<BCLog::LogFlags>(BCLog::DANDELION | BCLog::NET)));
    EXPECT_FALSE(logger.WillLogCategory(BCLog::NET));
    logger.DisableCategory(BCLog::DANDELION);
    EXPECT_TRUE(logger.DefaultShrinkDebugFile());
}

TEST(LogCategoryTest, CategoryListText)
{
    BCLog::Logger logger;
    logger.EnableCategory(BCLog::DANDELION);
    logger.EnableCategory(BCLog::NET);
    const std::vector<LogCategory> list = logger.LogCategoriesList();
    ASSERT_EQ(list.size(), 25u);
    // dandelion has a higher bit than i2p and ipc but stands before them, so the list does not
    // follow the order of the bits.
    EXPECT_EQ(list[22].category, "dandelion");
    std::string names;
    // The list names enabled and disabled categories alike and marks the two enabled ones as
    // active. Aliases such as "all" or "none" do not appear.
    for (const LogCategory& c : list) {
        names += (names.empty() ? "" : ", ") + c.category;
        EXPECT_EQ(c.active, c.category == "dandelion" || c.category == "net") << c.category;
    }
    EXPECT_EQ(names, "net, tor, mempool, http, bench, zmq, walletdb, rpc, estimatefee, addrman, selectcoins, reindex, "
                     "cmpctblock, rand, prune, proxy, mempoolrej, libevent, coindb, qt, leveldb, validation, dandelion, "
                     "i2p, ipc");
}

TEST_F(LoggerFileTest, ShrinkAtTheThreshold)
{
    auto make = [&](size_t size) {
        std::string content(size, '\0');
        // The letters repeat every 23 bytes, so text kept from a slightly wrong offset would not
        // match.
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 23);
        // The temporary stream is closed at the end of this statement, so the content is in the
        // file before the logger looks at it.
        std::ofstream(m_path.string(), std::ios::binary) << content;
        return content;
    };
    // Exactly 11,000,000 bytes is still within the threshold, and the file keeps its size.
    const std::string at_limit = make(11'000'000);
    m_logger.ShrinkDebugFile();
    EXPECT_EQ(fs::file_size(m_path), 11'000'000u);

    // One byte more triggers the cut: the first 1,000,001 bytes go and the last 10,000,000 stay.
    const std::string over = make(11'000'001);
    m_logger.ShrinkDebugFile();
    EXPECT_TRUE(test::ReadFileToString(m_path.string()) == over.substr(1'000'001));

    // A missing file stays missing.
    fs::remove(m_path);
    m_logger.ShrinkDebugFile();
    EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(LoggerFileTest, ReopensForRotationWhenAsked)
{
    m_logger.m_timestamps = false;
    ASSERT_TRUE(m_logger.StartLogging());
    Log("before\n");
    const fs::path rotated = m_path.string() + ".1";
    // A rename does not affect the open handle, so the logger goes on writing to the moved file.
    fs::rename(m_path, rotated);
    Log("to the moved file\n"); // nothing asked yet: the open file goes on
    m_logger.m_reopen_file = true;
    Log("after\n");
    // The write that carried out the reopening also cleared the request.
    EXPECT_FALSE(m_logger.m_reopen_file);
    EXPECT_EQ(test::ReadFileToString(rotated.string()), "\n\n\n\n\nbefore\nto the moved file\n");
    // Reopening, unlike a start, writes no separator newlines.
    EXPECT_EQ(test::ReadFileToString(m_path.string()), "after\n");

    // A reopen that fails keeps the open file.
    const fs::path moved_again = m_path.string() + ".2";
    fs::rename(m_path, moved_again);
    // A directory in the log file's place makes the reopening fail.
    fs::create_directory(m_path);
    m_logger.m_reopen_file = true;
    Log("kept\n");
    EXPECT_EQ(test::ReadFileToString(moved_again.string()), "after\nkept\n");
}

// The out-of-memory writer: not into the file before the start, on a line of
// its own, and into the new file after a rotation, not the moved one.
TEST_F(LoggerFileTest, UnlockedWritesReachTheOpenFileAcrossARotation)
{
    m_logger.m_timestamps = false;
    m_logger.WriteWithoutAllocating("while buffering\n");
    ASSERT_TRUE(m_logger.StartLogging());
    // Left without a newline, so the next writer has to end this line before its own text, giving
    // "open line\nfirst\n".
    Log("open line");
    m_logger.WriteWithoutAllocating("first\n");
    const fs::path rotated = m_path.string() + ".1";
    fs::rename(m_path, rotated);
    m_logger.m_reopen_file = true;
    // This ordinary message carries out the reopening; the unlocked write after it then has to use
    // the new file.
    Log("after\n");
    m_logger.WriteWithoutAllocating("second\n");
    EXPECT_EQ(test::ReadFileToString(rotated.string()), "\n\n\n\n\nopen line\nfirst\n");
    EXPECT_EQ(test::ReadFileToString(m_path.string()), "after\nsecond\n");
    // After the close nothing goes to the file.
    m_logger.DisconnectTestLogger();
    m_logger.WriteWithoutAllocating("closed\n");
    EXPECT_EQ(test::ReadFileToString(m_path.string()), "after\nsecond\n");
}

TEST_F(LoggerFileTest, ConcurrentLinesStayWhole)
{
    m_logger.m_timestamps = false;
    ASSERT_TRUE(m_logger.StartLogging());
    constexpr int THREADS = 4, LINES = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < LINES; ++i) {
                if (i == LINES / 2) m_logger.EnableCategory(BCLog::NET); // categories switch while others log
                // A whole line with its newline goes out in one call, which is the unit that must
                // not be split.
                Log(strprintf("thread %d line %d %s\n", t, i, std::string(40, 'x')), "net", i, "Worker");
                (void)m_logger.WillLogCategory(BCLog::NET);
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::istringstream lines(Written());
    std::string line;
    std::vector<int> next(THREADS, 0);
    static const std::regex form("thread (\\d) line (\\d+) x{40}");
    int count = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        // A line mixed from two messages would not fit this pattern.
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        const int t = std::stoi(m[1]);
        // Lines of different threads may alternate freely. For one thread the expected number
        // starts at 0 and grows by one, so a lost, repeated or swapped line fails here.
        EXPECT_EQ(std::stoi(m[2]), next[t]++); // each thread's lines in its own order
        ++count;
    }
    // 4 threads with 500 lines make 2000; this also catches lines missing at a thread's end.
    EXPECT_EQ(count, THREADS * LINES);
}
