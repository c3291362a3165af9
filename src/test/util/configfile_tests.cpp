#include <chainparamsbase.h>
#include <util/args.h>

#include <test/lib/paths.h>
#include <test/util/args_helpers.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void Register(ArgsManager& args)
{
    args.AddArg("-foo", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
    args.AddArg("-str=<s>", "", ArgsManager::ALLOW_STRING, OptionsCategory::OPTIONS);
    args.AddArg("-rpcpassword=<pw>", "", ArgsManager::ALLOW_ANY | ArgsManager::SENSITIVE, OptionsCategory::RPC);
    args.AddArg("-conf=<file>", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
    args.AddArg("-datadir=<dir>", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
    args.AddArg("-includeconf=<file>", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
    SetupChainParamsBaseOptions(args);
}

// A manager whose data directory is a fresh directory.
class ConfigFilesTest : public ::testing::Test
{
protected:
    test::TempDir m_dir;
    ArgsManager m_args;

    void SetUp() override { Register(m_args); }

    bool Read(std::vector<std::string> words, std::string& error)
    {
        words.insert(words.begin(), "-datadir=" + m_dir.path().string());
        if (!test::ParseArgs(m_args, words, error)) return false;
        return m_args.ReadConfigFiles(error);
    }
    void Write(const std::string& name, const std::string& text) { test::WriteTextFile(m_dir.path() / name, text); }
};

} // namespace

TEST(ConfigStreamTest, ParseErrors)
{
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"\n# only comments\n   \n\t# and blanks\n", ""},
        {"testnet\n", "parse error on line 1: testnet"},
        {"\n# one\n  notestnet  \n", "parse error on line 3: notestnet, if you intended to specify a negated option, use notestnet=1 instead"},
        {"n\n", "parse error on line 1: n"},
        {"-testnet=1\n", "parse error on line 1: -testnet=1, options in configuration file must be specified without leading -"},
        {"rpcpassword=abc#def\n", "parse error on line 1, using # in rpcpassword can be ambiguous and should be avoided"},
        {"foo=1\n\nrpcpassword=abc # a comment\n", "parse error on line 3, using # in rpcpassword can be ambiguous and should be avoided"},
        {"[test]\nrpcpassword=x#\n", "parse error on line 2, using # in rpcpassword can be ambiguous and should be avoided"},
        {"foo=1 # comments may follow other values\n", ""},
        {"nostr=1\n", "Negating of -str is meaningless and therefore forbidden"},
        {"bogus=1\n", "Invalid configuration value bogus"},
        {"[test]\nbogus=1\n", "Invalid configuration value test.bogus"},
        {"Testnet=1\n", "Invalid configuration value Testnet"}, // names are case-sensitive
    };
    for (const auto& c : cases) {
        ArgsManager args;
        Register(args);
        std::istringstream stream(c.text);
        std::string error;
        EXPECT_EQ(args.ReadConfigStream(stream, "zelno.conf", error), c.error.empty()) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

TEST(ConfigStreamTest, ValuesAndSections)
{
    ArgsManager args;
    Register(args);
    std::istringstream stream(
        "foo = bar baz \n"
        "str=a=b\n"
        "rpcpassword=\n"
        "test.foo=dotted\n"
        "[test]\n"
        "main.foo=1\n"
        "[ test ]\n"
        "foo=spaced\n"
        "[signet]\n"
        "Testnet=1\n");
    std::string error;
    test::LogInstanceCapture capture;
    ASSERT_TRUE(args.ReadConfigStream(stream, "zelno.conf", error, /*ignore_invalid_keys=*/true)) << error;
    EXPECT_NE(capture.Written().find("Ignoring unknown configuration value signet.Testnet\n"), std::string::npos);

    EXPECT_EQ(args.GetArg("-foo", ""), "bar baz");
    EXPECT_EQ(args.GetArg("-str", ""), "a=b");
    EXPECT_TRUE(args.IsArgSet("-rpcpassword"));
    EXPECT_EQ(args.GetArg("-rpcpassword", "x"), "");
    args.SelectConfigNetwork("test");
    EXPECT_EQ(args.GetArg("-foo", ""), "dotted");

    const std::list<SectionInfo> unrecognized = args.GetUnrecognizedSections();
    std::vector<std::string> seen;
    for (const SectionInfo& s : unrecognized) seen.push_back(s.m_name + "@" + s.m_file + ":" + std::to_string(s.m_line));
    EXPECT_EQ(seen, (std::vector<std::string>{"test.main@zelno.conf:6", " test @zelno.conf:7"}));
}

TEST_F(ConfigFilesTest, MissingFiles)
{
    std::string error;
    EXPECT_TRUE(Read({}, error)) << error; // no zelno.conf and no -conf: nothing to read

    ArgsManager named;
    Register(named);
    ASSERT_TRUE(test::ParseArgs(named, {"-datadir=" + m_dir.path().string(), "-conf=missing.conf"}, error));
    EXPECT_FALSE(named.ReadConfigFiles(error));
    EXPECT_EQ(error, "specified config file \"missing.conf\" could not be opened.");

    // The configuration file may move the data directory, which must then exist.
    Write("zelno.conf", "datadir=" + (m_dir.path() / "nowhere").string() + "\n");
    ArgsManager moved;
    Register(moved);
    ASSERT_TRUE(test::ParseArgs(moved, {"-conf=" + (m_dir.path() / "zelno.conf").string()}, error));
    EXPECT_FALSE(moved.ReadConfigFiles(error));
    EXPECT_EQ(error, "specified data directory \"" + (m_dir.path() / "nowhere").string() + "\" does not exist.");
}

TEST_F(ConfigFilesTest, IncludesOneLevelDeep)
{
    Write("zelno.conf",
          "includeconf=first.conf\n"
          "foo=main-file\n"
          "[regtest]\n"
          "includeconf=regtest.conf\n");
    Write("first.conf", "str=from-first\nincludeconf=deeper.conf\n");
    Write("deeper.conf", "foo=never-read\n");
    Write("regtest.conf", "str=from-regtest\n");

    std::string error;
    test::LogInstanceCapture capture;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Read({}, error)) << error;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: -includeconf cannot be used from included files; ignoring -includeconf=deeper.conf\n");
    EXPECT_NE(capture.Written().find("Included configuration file first.conf\n"), std::string::npos);
    EXPECT_EQ(m_args.GetArg("-foo", ""), "main-file");
    EXPECT_EQ(m_args.GetArg("-str", ""), "from-first");

    // On regtest the chain's section is included first.
    ArgsManager regtest;
    Register(regtest);
    ASSERT_TRUE(test::ParseArgs(regtest, {"-datadir=" + m_dir.path().string(), "-regtest"}, error));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(regtest.ReadConfigFiles(error)) << error;
    testing::internal::GetCapturedStderr();
    regtest.SelectConfigNetwork("regtest");
    EXPECT_EQ(regtest.GetArgs("-str"), (std::vector<std::string>{"from-regtest", "from-first"}));

    // -noincludeconf on the command line turns every include off.
    ArgsManager none;
    Register(none);
    ASSERT_TRUE(test::ParseArgs(none, {"-datadir=" + m_dir.path().string(), "-noincludeconf"}, error));
    ASSERT_TRUE(none.ReadConfigFiles(error)) << error;
    EXPECT_FALSE(none.IsArgSet("-str"));
}

TEST_F(ConfigFilesTest, IncludeErrorsAndChainChanges)
{
    Write("zelno.conf", "includeconf=missing.conf\n");
    std::string error;
    EXPECT_FALSE(Read({}, error));
    EXPECT_EQ(error, "Failed to include configuration file missing.conf");

    // An included file that selects another chain: that chain's includes are
    // reported, not read.
    Write("zelno.conf", "includeconf=chain.conf\n");
    Write("chain.conf", "regtest=1\n[regtest]\nincludeconf=late.conf\n");
    Write("late.conf", "foo=late\n");
    ArgsManager args;
    Register(args);
    ASSERT_TRUE(test::ParseArgs(args, {"-datadir=" + m_dir.path().string()}, error));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(args.ReadConfigFiles(error)) << error;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: -includeconf cannot be used from included files; ignoring -includeconf=late.conf\n");
    EXPECT_EQ(args.GetChainName(), "regtest");
    EXPECT_FALSE(args.IsArgSet("-foo"));

    // A parse error in an included file fails the read.
    Write("chain.conf", "foo\n");
    ArgsManager broken;
    Register(broken);
    ASSERT_TRUE(test::ParseArgs(broken, {"-datadir=" + m_dir.path().string()}, error));
    EXPECT_FALSE(broken.ReadConfigFiles(error));
    EXPECT_EQ(error, "parse error on line 1: foo");
}
