#include <chainparamsbase.h>
#include <compat/files.h>
#include <util/args.h>

#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

//! Sets (or, with nullopt, removes) an environment variable for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

void Register(ArgsManager& args)
{
    args.AddArg("-datadir=<dir>", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
    args.AddArg("-blocksdir=<dir>", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
    args.AddArg("-settings=<file>", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
}

fs::path FsPath(const std::filesystem::path& p) { return fs::path(p.string()); }

} // namespace

TEST(DataDirTest, ApplicationDataFolder)
{
    const struct {
        std::optional<std::string> appdata, xdg, home;
        std::string folder;
    } cases[] = {
        {"/a", "/x", "/h", "/a"},
        {{}, "/x", "/h", "/x"},
        {"", "/x", "/h", "/x"},
        {"relative", "also/relative", "/h", "/h/.local/share"},
        {{}, {}, "/h", "/h/.local/share"},
        {{}, {}, {}, ""},
        {{}, {}, "home", ""},
    };
    for (const auto& c : cases) {
        ScopedEnv appdata("APPDATA", c.appdata), xdg("XDG_DATA_HOME", c.xdg), home("HOME", c.home);
        EXPECT_EQ(compat::AppDataFolder(), c.folder) << c.appdata.value_or("-") << " " << c.xdg.value_or("-") << " " << c.home.value_or("-");
    }
}

TEST(DataDirTest, DefaultLocationPerNetwork)
{
    test::TempDir dir;
    ScopedEnv appdata("APPDATA", dir.path().string());
    const std::filesystem::path base = dir.path() / "Zelno";
    EXPECT_EQ(GetDefaultDataDir(), FsPath(base));

    ArgsManager args;
    Register(args);
    args.SelectConfigNetwork("main");
    SelectBaseParams("main");
    EXPECT_EQ(args.GetDataDir(false), FsPath(base));
    EXPECT_EQ(args.GetDataDir(true), FsPath(base)); // main keeps its files in the base directory
    EXPECT_TRUE(std::filesystem::is_directory(base / "wallets"));

    SelectBaseParams("test");
    args.ClearPathCache();
    EXPECT_EQ(args.GetDataDir(true), FsPath(base / "testnet4"));
    EXPECT_TRUE(std::filesystem::is_directory(base / "testnet4" / "wallets"));
    EXPECT_EQ(args.GetBlocksDirPath(), FsPath(base / "testnet4" / "blocks"));
    EXPECT_TRUE(std::filesystem::is_directory(base / "testnet4" / "blocks"));

    // Cached: removing the directory goes unnoticed until the cache is cleared.
    std::filesystem::remove_all(base);
    EXPECT_EQ(args.GetDataDir(true), FsPath(base / "testnet4"));
    EXPECT_FALSE(std::filesystem::exists(base));
    args.ClearPathCache();
    args.GetDataDir(true);
    EXPECT_TRUE(std::filesystem::is_directory(base / "testnet4" / "wallets"));

    // An existing directory gets no "wallets" made later.
    std::filesystem::create_directories(dir.path() / "old" / "regtest");
    args.ForceSetArg("-datadir", (dir.path() / "old").string());
    SelectBaseParams("regtest");
    args.ClearPathCache();
    EXPECT_EQ(args.GetDataDir(true), FsPath(dir.path() / "old" / "regtest"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "old" / "regtest" / "wallets"));
}

TEST(DataDirTest, DatadirOption)
{
    test::TempDir dir;
    SelectBaseParams("signet");
    const struct {
        std::string datadir;
        std::filesystem::path expected;
    } spellings[] = {
        {dir.path().string() + "/", dir.path()},
        {dir.path().string() + "/.", dir.path()},
        {dir.path().string() + "//./", dir.path()},
        {dir.path().string(), dir.path()},
    };
    for (const auto& s : spellings) {
        ArgsManager args;
        Register(args);
        args.ForceSetArg("-datadir", s.datadir);
        EXPECT_EQ(args.GetDataDir(false), FsPath(s.expected)) << s.datadir;
        EXPECT_TRUE(fs::equivalent(args.GetDataDir(true), FsPath(s.expected / "signet"))) << s.datadir;
        EXPECT_TRUE(CheckDataDirOption(args));
    }

    // A regular file is no data directory; nothing is cached, so making the
    // directory afterwards works.
    const std::filesystem::path later = dir.path() / "later";
    std::ofstream(later) << "x";
    ArgsManager args;
    Register(args);
    args.ForceSetArg("-datadir", later.string());
    EXPECT_TRUE(args.GetDataDir(false).empty());
    EXPECT_FALSE(CheckDataDirOption(args));
    std::filesystem::remove(later);
    std::filesystem::create_directory(later);
    EXPECT_TRUE(CheckDataDirOption(args));
    EXPECT_EQ(args.GetDataDir(false), FsPath(later));

    // A relative -datadir is taken in the current directory of the first call.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directory("rel");
    ArgsManager relative;
    Register(relative);
    relative.ForceSetArg("-datadir", "rel");
    const fs::path got = relative.GetDataDir(false);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(got, FsPath(dir.path() / "rel"));

    // -blocksdir=D on signet: D/signet/blocks.
    std::filesystem::create_directory(dir.path() / "blk");
    args.ForceSetArg("-blocksdir", (dir.path() / "blk").string());
    EXPECT_EQ(args.GetBlocksDirPath(), FsPath(dir.path() / "blk" / "signet" / "blocks"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "blk" / "signet" / "blocks"));
    args.ForceSetArg("-blocksdir", (dir.path() / "missing").string());
    args.ClearPathCache();
    EXPECT_TRUE(args.GetBlocksDirPath().empty());
}

// Without a home directory there is no default data directory: every user of it
// gets a clear error instead of a directory made wherever the process runs.
TEST(DataDirTest, NoApplicationDataFolderIsRefused)
{
    test::TempDir dir;
    ScopedEnv appdata("APPDATA", std::nullopt), xdg("XDG_DATA_HOME", std::nullopt), home("HOME", std::nullopt);
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());

    SelectBaseParams("main");
    ArgsManager args;
    Register(args);
    args.AddArg("-conf=<file>", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
    const std::string why = "no default data directory: none of APPDATA, XDG_DATA_HOME and HOME names an absolute path; use -datadir=<dir>";
    EXPECT_TRUE(GetDefaultDataDir().empty());
    EXPECT_TRUE(args.GetDataDir(false).empty());
    EXPECT_TRUE(args.GetDataDir(true).empty());
    EXPECT_TRUE(args.GetBlocksDirPath().empty());
    EXPECT_TRUE(AbsPathForConfigVal(args, fs::path("x.dat")).empty());
    EXPECT_EQ(AbsPathForConfigVal(args, fs::path("/abs/x.dat")), fs::path("/abs/x.dat"));

    std::string error;
    EXPECT_FALSE(args.ReadConfigFiles(error));
    EXPECT_EQ(error, why);

    std::vector<std::string> errors;
    EXPECT_FALSE(args.ReadSettingsFile(&errors));
    EXPECT_EQ(errors, std::vector<std::string>{"Cannot locate the settings file: " + why});
    EXPECT_FALSE(args.InitSettings(error));
    EXPECT_EQ(error, "Failed loading settings file:\n- Cannot locate the settings file: " + why + "\n");

    std::filesystem::current_path(cwd);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
