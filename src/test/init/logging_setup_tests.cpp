/*
 * Checks how logging is set up at start: which options are registered, how parsed values reach the
 * logger and its category mask, and what gets written or reported when the log file is opened.
 * Apart from the registration test, the tests use the InitStepsTest fixture and work on the
 * process-wide gArgs and LogInstance(), so state can carry over from row to row. The steps run in
 * a fixed order: Parse, SetLoggingOptions, SetLoggingCategories where categories matter, then
 * StartLogging. Where rows open log files in turn, DisconnectTestLogger ends one before the next
 * begins.
 */
#include <clientversion.h>
#include <init/common.h>
#include <logging.h>
#include <node/ui_interface.h>
#include <util/args.h>

#include <test/init/init_fixture.h>
#include <test/lib/paths.h>
#include <test/util/args_helpers.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using test::InitStepsTest;

// Spelled out in the order of the -debug help instead of being asked from the logger, so adding,
// renaming or moving a category fails the help comparison until this list follows.
const std::string CATEGORY_NAMES = "net, tor, mempool, http, bench, zmq, walletdb, rpc, estimatefee, addrman, selectcoins, reindex, "
                                   "cmpctblock, rand, prune, proxy, mempoolrej, libevent, coindb, qt, leveldb, validation, dandelion, i2p, ipc";

bool Contains(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

std::string ReadLog(const std::filesystem::path& path) { return test::ReadFileToString(path); }

} // namespace

TEST(LoggingArgsTest, RegistersTheLoggingOptions)
{
    ArgsManager args;
    init::AddLoggingArgs(args);

    const struct {
        const char* name;
        unsigned int flags;
    } table[] = {
        {"-debuglogfile", 0x07}, {"-debug", 0x07}, {"-debugexclude", 0x07}, {"-logips", 0x07}, {"-logtimestamps", 0x07},
        {"-logthreadnames", 0x07}, {"-logsourcelocations", 0x07}, {"-logtimemicros", 0x107}, {"-printtoconsole", 0x07},
        {"-shrinkdebugfile", 0x07},
    };
    for (const auto& row : table) {
        EXPECT_EQ(args.GetArgFlags(row.name), std::optional<unsigned int>(row.flags)) << row.name;
    }

    const std::string options = HelpMessageGroup("Options:") +
        HelpMessageOpt("-debuglogfile=<file>", "Specify location of debug log file. Relative paths will be prefixed by a net-specific datadir location. (-nodebuglogfile to disable; default: debug.log)");
    // The group is cut in two because options are listed by name: -logtimemicros belongs between
    // -logsourcelocations and -logtimestamps, and is put there only for the second comparison.
    const std::string debug_head = HelpMessageGroup("Debugging/Testing options:") +
        HelpMessageOpt("-debug=<category>", "Output debugging information (default: -nodebug, supplying <category> is optional). If <category> is not supplied or if <category> = 1, output all debugging information. <category> can be: " + CATEGORY_NAMES + ". This option can be specified multiple times to output multiple categories.") +
        HelpMessageOpt("-debugexclude=<category>", "Exclude debugging information for a category. Can be used in conjunction with -debug=1 to output debug logs for all categories except the specified category. This option can be specified multiple times to exclude multiple categories.") +
        HelpMessageOpt("-logips", "Include IP addresses in debug output (default: 0)") +
        HelpMessageOpt("-logsourcelocations", "Prepend debug output with name of the originating source location (source file, line number and function name) (default: 0)");
    const std::string micros = HelpMessageOpt("-logtimemicros", "Add microsecond precision to debug timestamps (default: 0)");
    const std::string debug_tail =
        HelpMessageOpt("-logtimestamps", "Prepend debug output with timestamp (default: 1)") +
        HelpMessageOpt("-printtoconsole", "Send trace/debug info to console (default: 1 when no -daemon. To disable logging to file, set -nodebuglogfile)") +
        HelpMessageOpt("-shrinkdebugfile", "Shrink debug.log file on client startup (default: 1 when no -debug)");

    // -logtimemicros is listed only with -help-debug; -logthreadnames never.
    EXPECT_EQ(args.GetHelpMessage(), options + debug_head + debug_tail);
    // Sets the option on the same object, which shows that the help level is looked up when
    // GetHelpMessage is called and not fixed at registration.
    args.ForceSetArg("-help-debug", "1");
    EXPECT_EQ(args.GetHelpMessage(), options + debug_head + micros + debug_tail);

    std::string error;
    // Absence from the help does not make -logthreadnames unknown to the parser, and -debuglogfile
    // accepts negation although it takes a path.
    EXPECT_TRUE(test::ParseArgs(args, {"-logthreadnames=1", "-nodebuglogfile", "-debug"}, error)) << error;
}

TEST_F(InitStepsTest, LoggingOptionsReachTheLogger)
{
    const std::string datadir = m_datadir.path().string();
    const std::string abs_log = (m_datadir.path() / "elsewhere" / "x.log").string();
    const struct {
        std::vector<std::string> words;
        // Same order as the values in the rows. -daemon alone turns the console off, while -daemon
        // with -printtoconsole keeps it on, so an explicit choice beats the default.
        bool to_file, to_console, timestamps, micros, source_locations, log_ips;
        // A relative name lands below the chain's directory, as in testnet4/sub/x.log; an absolute
        // one is taken unchanged.
        std::string path; // "" when unused
    } cases[] = {
        {{}, true, true, true, false, false, false, datadir + "/debug.log"},
        {{"-logthreadnames=1"}, true, true, true, false, false, false, datadir + "/debug.log"},
        {{"-nodebuglogfile"}, false, true, true, false, false, false, ""},
        {{"-daemon"}, true, false, true, false, false, false, datadir + "/debug.log"},
        {{"-daemon", "-printtoconsole"}, true, true, true, false, false, false, datadir + "/debug.log"},
        {{"-printtoconsole=0", "-logtimestamps=0", "-logtimemicros", "-logsourcelocations", "-logips"}, true, false, false, true, true, true, datadir + "/debug.log"},
        {{"-debuglogfile=" + abs_log}, true, true, true, false, false, false, abs_log},
        {{"-testnet", "-debuglogfile=sub/x.log"}, true, true, true, false, false, false, datadir + "/testnet4/sub/x.log"},
    };
    for (const auto& c : cases) {
        Parse(c.words);
        // Has to write these settings anew, including those the row leaves at their defaults: the
        // logger is shared, and after -nodebuglogfile, for example, file output must come back on
        // for the next row.
        init::SetLoggingOptions(gArgs);
        const BCLog::Logger& logger = LogInstance();
        const std::string label = ::testing::PrintToString(c.words);
        EXPECT_EQ(logger.m_to_file, c.to_file) << label;
        EXPECT_EQ(logger.m_to_console, c.to_console) << label;
        EXPECT_EQ(logger.m_timestamps, c.timestamps) << label;
        EXPECT_EQ(logger.m_timestamp_micros, c.micros) << label;
        EXPECT_EQ(logger.m_source_locations, c.source_locations) << label;
        EXPECT_EQ(fLogIPs, c.log_ips) << label;
        if (!c.path.empty()) {
            EXPECT_EQ(logger.m_file_path.string(), c.path) << label;
        }
    }
}

TEST_F(InitStepsTest, DebugCategoriesAndTheirWarnings)
{
    constexpr uint32_t ALL = BCLog::ALL, NET = BCLog::NET, TOR = BCLog::TOR;
    const struct {
        std::vector<std::string> words;
        // Exclusions win whatever the order: -debugexclude=net before -debug=1 still gives ALL
        // without NET. A single 0 or none among the -debug values cancels the others, also when it
        // comes first, as in -debug=none -debug=net.
        uint32_t mask;
        // Names are case-sensitive: -debug=foo -debug=net -debug=NET sets the net bit from the
        // second word and warns about foo, then about NET.
        std::vector<std::string> warnings; // original texts, in order
    } cases[] = {
        {{}, 0, {}},
        {{"-debug=net", "-debug=tor"}, NET | TOR, {}},
        {{"-debug=net", "-debug=none"}, 0, {}},
        {{"-debug=none", "-debug=net"}, 0, {}},
        {{"-debug=0"}, 0, {}},
        {{"-debug=0", "-debug=foo"}, 0, {}}, // cancelled values are not looked at
        {{"-debug"}, ALL, {}},
        {{"-debug=1"}, ALL, {}},
        {{"-debug=all"}, ALL, {}},
        {{"-debug", "-debugexclude=net"}, ALL & ~NET, {}},
        {{"-debugexclude=net", "-debug=1"}, ALL & ~NET, {}},
        {{"-debug=foo", "-debug=net", "-debug=NET"}, NET,
         {"Unsupported logging category -debug=foo.", "Unsupported logging category -debug=NET."}},
        {{"-debugexclude=net"}, 0, {}},
        {{"-debug=tor", "-debugexclude=bar"}, TOR, {"Unsupported logging category -debugexclude=bar."}},
    };
    for (const auto& c : cases) {
        // The mask outlives a row. Without this, rows that expect 0 would see the bits set by the
        // rows before them.
        LogInstance().DisableCategory(BCLog::ALL);
        m_boxes.boxes.clear();
        Parse(c.words);
        init::SetLoggingCategories(gArgs);
        const std::string label = ::testing::PrintToString(c.words);
        EXPECT_EQ(LogInstance().GetCategoryMask(), c.mask) << label;
        ASSERT_EQ(m_boxes.boxes.size(), c.warnings.size()) << label;
        for (size_t i = 0; i < c.warnings.size(); ++i) {
            EXPECT_EQ(m_boxes.boxes[i].message.original, c.warnings[i]);
            // The "T:" prefix comes from the translation function installed for these tests;
            // finding it shows that the warning is translatable.
            EXPECT_EQ(m_boxes.boxes[i].message.translated, "T:" + c.warnings[i]);
            EXPECT_EQ(m_boxes.boxes[i].style, CClientUIInterface::STYLE_WARNING);
        }
    }
}

TEST_F(InitStepsTest, StartLoggingWritesTheStartupReport)
{
    const char* old_appdata = std::getenv("APPDATA");
    // Copied at once, since the pointer from getenv may stop being valid after setenv. An unset
    // variable is kept apart as nullopt, because a std::string cannot be made from a null pointer.
    const std::optional<std::string> saved = old_appdata ? std::optional<std::string>(old_appdata) : std::nullopt;
    // Makes the default data directory predictable: the report must then name /appdata/Zelno.
    setenv("APPDATA", "/appdata", 1);

    // Source locations let the loop below find the function behind a line, and with timestamps off
    // a line starts directly with its location. The "Startup time" line also depends on timestamps
    // being off.
    Parse({"-printtoconsole=0", "-logtimestamps=0", "-logsourcelocations"});
    init::SetLoggingOptions(gArgs);
    init::LogPackageVersion(); // buffered until the start
    ASSERT_TRUE(init::StartLogging(gArgs));
    if (saved) {
        setenv("APPDATA", saved->c_str(), 1);
    } else {
        unsetenv("APPDATA");
    }

    const std::string log = ReadLog(m_datadir.path() / "debug.log");
    ASSERT_EQ(log.substr(0, 5), "\n\n\n\n\n");

    // The lines of the start-up steps, in order, with the source location they name.
    std::vector<std::string> steps;
    std::string command_line;
    // Takes a line apart into source, function and message: "[init/common:12] [StartLogging]
    // Config file: x" gives init/common, StartLogging and "Config file: x". The number is matched
    // but not kept, so moving code does not break the test.
    const std::regex located(R"(\[([^\]]+):\d+\] \[([^\]]+)\] (.*))");
    size_t begin = 5;
    for (size_t end; (end = log.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string line = log.substr(begin, end - begin);
        std::smatch m;
        if (!std::regex_match(line, m, located)) continue;
        if (m[1] == "init/common") steps.push_back(m[2].str() + ": " + m[3].str());
        // Option lines count only once five steps have been seen, so an option logged before the
        // end of the report would be missing from command_line and fail the check below.
        if (m[3].str().starts_with("Command-line arg: ") && steps.size() == 5) command_line += m[3].str() + "\n";
    }
    const std::string datadir = m_datadir.path().string();
    ASSERT_EQ(steps.size(), 5U) << log;
    EXPECT_EQ(steps[0], "LogPackageVersion: Zelno Core version " + FormatFullVersion() + " (release build)");
    EXPECT_TRUE(std::regex_match(steps[1], std::regex(R"(StartLogging: Startup time: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << steps[1];
    EXPECT_EQ(steps[2], "StartLogging: Default data directory /appdata/Zelno");
    EXPECT_EQ(steps[3], "StartLogging: Using data directory " + datadir);
    EXPECT_EQ(steps[4], "StartLogging: Config file: " + datadir + "/zelno.conf (not found, skipping)");
    // The effective options follow the report.
    EXPECT_TRUE(Contains(command_line, "Command-line arg: logtimestamps=\"0\"\n")) << log;
    EXPECT_TRUE(m_boxes.boxes.empty());
}

TEST_F(InitStepsTest, StartLoggingReportsTheConfigFile)
{
    const struct {
        std::vector<std::string> words;
        const char* create_file; // relative to the data directory
        const char* create_dir;
        // The %s is filled with the data directory. A missing default file is logged as skipped,
        // while a missing file named by -conf gives a warning and no log line. The -testnet row
        // expects the file in the base directory, not in the chain's own.
        std::string logged; // after the data directory, "" for none
        std::string warned; // the path named, "" for no warning
    } cases[] = {
        {{}, nullptr, nullptr, "Config file: %s/zelno.conf (not found, skipping)\n", ""},
        {{}, "zelno.conf", nullptr, "Config file: %s/zelno.conf\n", ""},
        {{"-testnet"}, "zelno.conf", nullptr, "Config file: %s/zelno.conf\n", ""},
        {{"-conf=confdir"}, nullptr, "confdir", "Config file: %s/confdir\n", ""},
        {{"-conf=missing.conf"}, nullptr, nullptr, "", "%s/missing.conf"},
    };
    for (const auto& c : cases) {
        // A new directory per row keeps the zelno.conf of one row from being found by the next.
        test::TempDir dir;
        const std::string datadir = dir.path().string();
        if (c.create_file) test::WriteTextFile(dir.path() / c.create_file, "");
        if (c.create_dir) std::filesystem::create_directory(dir.path() / c.create_dir);
        m_boxes.boxes.clear();
        std::vector<std::string> words{"-printtoconsole=0", "-datadir=" + datadir};
        words.insert(words.end(), c.words.begin(), c.words.end());
        Parse(words);
        init::SetLoggingOptions(gArgs);
        ASSERT_TRUE(init::StartLogging(gArgs));
        // The path is asked from the logger because the -testnet row does not log directly into
        // the data directory.
        const std::string log = ReadLog(std::filesystem::path(LogInstance().m_file_path.string()));
        LogInstance().DisconnectTestLogger();

        const std::string label = ::testing::PrintToString(c.words);
        EXPECT_FALSE(Contains(log, "Startup time:")) << label; // timestamps are on
        EXPECT_EQ(Contains(log, "Config file: "), !c.logged.empty()) << label;
        if (!c.logged.empty()) {
            EXPECT_TRUE(Contains(log, strprintf(c.logged, datadir))) << label << log;
        }
        if (c.warned.empty()) {
            EXPECT_TRUE(m_boxes.boxes.empty()) << label;
        } else {
            const std::string text = "The specified config file " + strprintf(c.warned, datadir) + " does not exist";
            ASSERT_EQ(m_boxes.boxes.size(), 1U) << label;
            EXPECT_EQ(m_boxes.boxes[0].message.original, text);
            EXPECT_EQ(m_boxes.boxes[0].message.translated, "T:" + text);
            EXPECT_EQ(m_boxes.boxes[0].style, CClientUIInterface::STYLE_WARNING);
        }
    }
}

TEST_F(InitStepsTest, StartLoggingOpensTheConfiguredFile)
{
    test::TempDir other;
    const std::filesystem::path datadir = m_datadir.path();
    const struct {
        std::vector<std::string> words;
        std::optional<std::filesystem::path> file; // none: no file output
    } cases[] = {
        {{}, datadir / "debug.log"},
        {{"-testnet", "-debuglogfile=net.log"}, datadir / "testnet4" / "net.log"},
        {{"-debuglogfile=" + (other.path() / "abs.log").string()}, other.path() / "abs.log"},
        {{"-nodebuglogfile"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The first row writes this file, and the -nodebuglogfile row would find it and fail.
        std::filesystem::remove(datadir / "debug.log");
        std::vector<std::string> words{"-printtoconsole=0"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        Parse(words);
        init::SetLoggingOptions(gArgs);
        const std::string label = ::testing::PrintToString(c.words);
        ASSERT_TRUE(init::StartLogging(gArgs)) << label;
        // A line logged now shows that the file goes on receiving output, beyond what was buffered
        // before the start.
        LogPrintf("after the start\n");
        LogInstance().DisconnectTestLogger();
        if (c.file) {
            const std::string log = ReadLog(*c.file);
            EXPECT_EQ(log.substr(0, 5), "\n\n\n\n\n") << label;
            EXPECT_TRUE(Contains(log, "Using data directory ")) << label;
            EXPECT_TRUE(Contains(log, "after the start\n")) << label;
        } else {
            EXPECT_FALSE(std::filesystem::exists(datadir / "debug.log")) << label;
        }
        EXPECT_TRUE(m_boxes.boxes.empty()) << label;
    }
}

TEST_F(InitStepsTest, StartLoggingFailsWhenTheFileCannotBeOpened)
{
    // The parent directories are missing, and the expected failure shows that opening the log does
    // not create them.
    const std::string unopenable = (m_datadir.path() / "no" / "such" / "dir.log").string();
    const struct {
        std::vector<std::string> words;
        std::string named;
    } cases[] = {
        {{"-debuglogfile=" + unopenable}, unopenable},
        // Without a data directory a relative log file has nowhere to go.
        {{"-datadir=" + (m_datadir.path() / "absent").string()}, "debug.log"},
    };
    for (const auto& c : cases) {
        m_boxes.boxes.clear();
        std::vector<std::string> words{"-printtoconsole=0"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        Parse(words);
        init::SetLoggingOptions(gArgs);
        EXPECT_FALSE(init::StartLogging(gArgs));
        ASSERT_EQ(m_boxes.boxes.size(), 1U);
        // Untranslated, though a translation function is installed.
        EXPECT_EQ(m_boxes.boxes[0].message, Untranslated("Could not open debug log file " + c.named));
        EXPECT_EQ(m_boxes.boxes[0].style, CClientUIInterface::STYLE_ERROR);
    }
}

TEST_F(InitStepsTest, StartLoggingShrinksPerOption)
{
    // 11,000,001 bytes: just over the limit, cut to the last 10,000,000.
    const std::string head(1'000'001, 'a');
    std::string tail(10'000'000, 'b');
    tail.back() = '\n';
    const std::filesystem::path path = m_datadir.path() / "debug.log";
    const struct {
        std::vector<std::string> words;
        bool shrunk;
    } cases[] = {
        {{}, true},
        {{"-shrinkdebugfile=0"}, false},
        {{"-debug=net"}, false},
        {{"-debug=net", "-shrinkdebugfile"}, true},
    };
    for (const auto& c : cases) {
        test::WriteTextFile(path, head + tail);
        // Clears categories an earlier row or test left on, as shrinking is off by default when
        // debugging is on: -debug=net alone keeps the file whole, and -shrinkdebugfile beside it
        // forces the cut.
        LogInstance().DisableCategory(BCLog::ALL);
        std::vector<std::string> words{"-printtoconsole=0"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        Parse(words);
        init::SetLoggingOptions(gArgs);
        init::SetLoggingCategories(gArgs);
        ASSERT_TRUE(init::StartLogging(gArgs));
        LogInstance().DisconnectTestLogger();

        const std::string log = ReadLog(path);
        const std::string label = ::testing::PrintToString(c.words);
        // The second branch is a temporary, so the result is one in both cases; binding it to a
        // const reference keeps it alive to the end of the turn.
        const std::string& kept = c.shrunk ? tail : head + tail;
        // Must stop here on a short log, since substr below throws when its start lies past the
        // end. The strict comparison also asks for report text after the five line breaks.
        ASSERT_GT(log.size(), kept.size() + 5) << label;
        // A plain EXPECT_EQ would print both texts on failure, at least ten million characters
        // each.
        EXPECT_TRUE(log.compare(0, kept.size(), kept) == 0) << label;
        EXPECT_EQ(log.substr(kept.size(), 5), "\n\n\n\n\n") << label;
    }
}
