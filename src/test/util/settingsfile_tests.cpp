/*
 * Exercises how ArgsManager finds, loads and saves its settings file, using real files in a
 * temporary directory. The fixture selects the test network, and Setup registers the options and
 * parses a command line, so a test can then call InitSettings, which loads the file and writes it
 * back. Changes go in through LockSettings and reach the disk only with WriteSettingsFile. The
 * tests compare exact file bytes, exact error texts and what becomes of the ".tmp" file that a
 * save writes first and then renames.
 */
#include <chainparamsbase.h>
#include <util/args.h>

#include <test/lib/paths.h>
#include <test/util/args_helpers.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A manager on the test network with a fresh data directory.
class ArgsSettingsFileTest : public ::testing::Test
{
protected:
    // Has to stay the first member: members are initialised in the order of declaration, and the
    // two paths below are built from this directory.
    test::TempDir m_dir;
    std::filesystem::path m_net_dir{m_dir.path() / "testnet4"};
    std::filesystem::path m_file{m_net_dir / "settings.json"};

    // The test framework runs this before each test body. Setup, spelled with a small u, is a
    // separate helper that a test calls itself for each manager.
    void SetUp() override { SelectBaseParams("test"); }

    // May be called for several managers in one test. They all get the same data directory, so a
    // later manager finds the file an earlier one saved. A failed ASSERT in here ends this helper,
    // not the test that called it.
    void Setup(ArgsManager& args, std::vector<std::string> words = {})
    {
        args.AddArg("-datadir=<dir>", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
        args.AddArg("-settings=<file>", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
        args.AddArg("-wallet=<path>", "", ArgsManager::ALLOW_ANY | ArgsManager::NETWORK_ONLY, OptionsCategory::WALLET);
        args.AddArg("-dbcache=<n>", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
        // Goes in front, so the words a test passes come after the data directory.
        words.insert(words.begin(), "-datadir=" + m_dir.path().string());
        std::string error;
        ASSERT_TRUE(test::ParseArgs(args, words, error)) << error;
        args.SelectConfigNetwork("test");
    }
};

} // namespace

TEST_F(ArgsSettingsFileTest, FirstStartWritesAnEmptyObject)
{
    ArgsManager args;
    Setup(args);
    std::string error;
    ASSERT_TRUE(args.InitSettings(error)) << error;
    // The three blanks before the closing brace belong to the fixed layout, which is compared byte
    // for byte.
    EXPECT_EQ(test::ReadFileToString(m_file), "{\n   }\n");
    // A finished save has renamed the temporary onto the final name, so nothing is left under the
    // old one.
    EXPECT_FALSE(std::filesystem::exists(m_file.string() + ".tmp"));
}

TEST_F(ArgsSettingsFileTest, LayoutAndRoundTrip)
{
    ArgsManager args;
    Setup(args);
    std::string error;
    ASSERT_TRUE(args.InitSettings(error)) << error;
    // The callback changes the settings in memory; the file stays as it was until
    // WriteSettingsFile runs. The quote inside the second wallet name makes the writer escape it.
    args.LockSettings([](util::Settings& s) {
        UniValue wallets(UniValue::VARR);
        wallets.push_back("w1");
        wallets.push_back("w\"2");
        s.rw_settings["wallet"] = wallets;
        // Built as a number from its text, so it is written as 300 without quotes.
        s.rw_settings["dbcache"] = UniValue(UniValue::VNUM, "300");
    });
    std::vector<std::string> errors;
    ASSERT_TRUE(args.WriteSettingsFile(&errors));
    EXPECT_TRUE(errors.empty());
    // Keys come out sorted: "dbcache" stands before "wallet" although it was set second.
    EXPECT_EQ(test::ReadFileToString(m_file),
              "{\n"
              "    \"dbcache\": 300,\n"
              "    \"wallet\": [\n"
              "     \"w1\",\n"
              "     \"w\\\"2\"\n"
              "    ]\n"
              "   }\n");

    // Python's JSON reader agrees on the content.
    int status = -1;
    // The file path arrives as argv[1], and the wallet list is joined with "|", so the quote must
    // come back unescaped.
    const std::string py = test::RunCommand(test::Python3() + " -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d[\"dbcache\"], \"|\".join(d[\"wallet\"]))' '" + m_file.string() + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(py, "300 w1|w\"2\n");

    // A new manager reads the values back, over its configuration values.
    ArgsManager again;
    // The same data directory is passed again, which is how this manager meets the file saved
    // above.
    Setup(again);
    ASSERT_TRUE(again.InitSettings(error)) << error;
    EXPECT_EQ(again.GetArgs("-wallet"), (std::vector<std::string>{"w1", "w\"2"}));
    EXPECT_EQ(again.GetArg("-dbcache", int64_t{0}), 300);
}

TEST_F(ArgsSettingsFileTest, DisabledAndRenamed)
{
    ArgsManager disabled;
    Setup(disabled, {"-nosettings"});
    std::string error;
    // With settings turned off there is no path. Loading then counts as a success that does
    // nothing, whereas an explicit save is a caller's mistake and throws.
    EXPECT_FALSE(disabled.GetSettingsPath());
    EXPECT_TRUE(disabled.InitSettings(error));
    EXPECT_TRUE(disabled.ReadSettingsFile());
    EXPECT_THROW(disabled.WriteSettingsFile(), std::logic_error);
    EXPECT_FALSE(std::filesystem::exists(m_file));

    ArgsManager relative;
    // A relative name is resolved against the network's directory, not the data directory above
    // it.
    Setup(relative, {"-settings=custom.json"});
    fs::path path, temp;
    ASSERT_TRUE(relative.GetSettingsPath(&path));
    // The temporary name is the final name plus ".tmp" in the same directory, which keeps the
    // later rename within one filesystem.
    ASSERT_TRUE(relative.GetSettingsPath(&temp, /*temp=*/true));
    EXPECT_EQ(path, fs::path((m_net_dir / "custom.json").string()));
    EXPECT_EQ(temp, fs::path((m_net_dir / "custom.json.tmp").string()));
    ASSERT_TRUE(relative.InitSettings(error)) << error;
    EXPECT_TRUE(std::filesystem::exists(m_net_dir / "custom.json"));

    ArgsManager absolute;
    const std::string elsewhere = (m_dir.path() / "elsewhere.json").string();
    // An absolute path is taken as it is, without the network directory in front.
    Setup(absolute, {"-settings=" + elsewhere});
    ASSERT_TRUE(absolute.GetSettingsPath(&path));
    EXPECT_EQ(path, fs::path(elsewhere));
}

TEST_F(ArgsSettingsFileTest, BadFilesAreNotOverwritten)
{
    // The file is planted before a manager has run, so its directory has to be made by hand.
    std::filesystem::create_directories(m_net_dir);
    const std::string duplicate = "{\"dbcache\": 1, \"dbcache\": 2}";
    test::WriteTextFile(m_file, duplicate);
    ArgsManager args;
    Setup(args);
    std::string error;
    // A repeated key refuses the whole load instead of choosing 1 or 2. InitSettings then stops
    // before its write step, which is why the bytes on disk are unchanged.
    EXPECT_FALSE(args.InitSettings(error));
    EXPECT_EQ(error, "Failed loading settings file:\n- Found duplicate key dbcache in settings file " + m_file.string() + "\n");
    EXPECT_EQ(test::ReadFileToString(m_file), duplicate);

    // Names with a section or "no" prefix load, are not reported, and do nothing;
    // unknown names are logged and kept.
    test::WriteTextFile(m_file, "{\"test.dbcache\": 5, \"nodbcache\": 6, \"zzz\": 7}");
    ArgsManager prefixed;
    Setup(prefixed);
    // Must exist before InitSettings, because the lines of interest are logged during the load.
    test::LogInstanceCapture capture;
    ASSERT_TRUE(prefixed.InitSettings(error)) << error;
    const std::string log = capture.Written();
    EXPECT_NE(log.find("Ignoring unknown rw_settings value zzz\n"), std::string::npos);
    EXPECT_EQ(log.find("Ignoring unknown rw_settings value test.dbcache"), std::string::npos);
    EXPECT_EQ(log.find("Ignoring unknown rw_settings value nodbcache"), std::string::npos);
    EXPECT_FALSE(prefixed.IsArgSet("-dbcache"));
    // InitSettings has rewritten the file by now, so this shows that the unknown entry survives a
    // load and save.
    EXPECT_NE(test::ReadFileToString(m_file).find("\"zzz\": 7"), std::string::npos);
}

// A save that cannot complete must report it and leave the good file alone.
TEST_F(ArgsSettingsFileTest, FailedSaveKeepsTheGoodFile)
{
    ArgsManager args;
    Setup(args);
    std::string error;
    ASSERT_TRUE(args.InitSettings(error)) << error;
    args.LockSettings([](util::Settings& s) { s.rw_settings["dbcache"] = "good"; });
    ASSERT_TRUE(args.WriteSettingsFile());
    const std::string good = test::ReadFileToString(m_file);
    const std::string tmp = m_file.string() + ".tmp";

    // Every write to the temporary fails (a full disk), even for root.
    std::filesystem::create_symlink("/dev/full", tmp);
    // Opening /dev/full works but writing to it gives "no space left", so the save breaks on the
    // data itself and never reaches the rename.
    args.LockSettings([](util::Settings& s) { s.rw_settings["dbcache"] = std::string(10000, 'x'); });
    std::vector<std::string> errors;
    EXPECT_FALSE(args.WriteSettingsFile(&errors));
    EXPECT_EQ(errors, std::vector<std::string>{"Failed writing settings file " + tmp});
    EXPECT_EQ(test::ReadFileToString(m_file), good);

    // The rename fails: the temporary stays, the file is not touched.
    std::filesystem::remove(tmp);
    // A directory that is not empty cannot be replaced by renaming a file onto it. The temporary
    // is an ordinary file again, so its write succeeds and only the rename fails.
    std::filesystem::remove(m_file);
    std::filesystem::create_directories(m_file / "keep");
    // Drops the text of the first failure, so the comparison sees this attempt alone.
    errors.clear();
    EXPECT_FALSE(args.WriteSettingsFile(&errors));
    EXPECT_EQ(errors, std::vector<std::string>{"Failed renaming settings file " + tmp + " to " + m_file.string() + "\n"});
    EXPECT_TRUE(std::filesystem::is_regular_file(tmp));
    EXPECT_TRUE(std::filesystem::is_directory(m_file / "keep"));

    // InitSettings passes the failure on.
    ArgsManager fresh;
    Setup(fresh);
    // The settings path is still a directory at this point.
    EXPECT_FALSE(fresh.InitSettings(error));
    // Searching backwards from position 0 is a "starts with" test; the detail after the dash is
    // left open.
    EXPECT_EQ(error.rfind("Failed loading settings file:\n- ", 0), 0u) << error;
}
