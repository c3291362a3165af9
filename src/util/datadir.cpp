#include <util/args.h>

#include <chainparamsbase.h>
#include <compat/files.h>
#include <logging.h>
#include <util/fs_helpers.h>
#include <util/strprintf.h>

#include <cassert>

using Lock = UniqueLock<RecursiveMutex>;

fs::path GetSpecialFolderPath(int nFolder, bool fCreate)
{
    const std::string folder = nFolder == CSIDL_APPDATA ? compat::AppDataFolder() : std::string();
    if (folder.empty()) {
        LogPrintf("GetSpecialFolderPath() failed, could not obtain requested path.\n");
        return {};
    }
    fs::path path(folder);
    if (fCreate) fs::create_directories(path);
    return path;
}

fs::path GetDefaultDataDir()
{
    const fs::path folder = GetSpecialFolderPath(CSIDL_APPDATA, true);
    // Without the folder, "Zelno" alone would be a directory in whatever the
    // current directory happens to be.
    if (folder.empty()) return {};
    return folder / "Zelno";
}

namespace {

//! p without trailing "." elements (what a trailing separator also gives).
fs::path StripRedundantLastElementsOfPath(const fs::path& path)
{
    fs::path result = path;
    while (result.filename().string() == ".") {
        result = result.parent_path();
    }
    assert(fs::equivalent(result, path));
    return result;
}

//! The absolute form of a -datadir or -blocksdir value when it names a directory.
fs::path ExistingDirectory(const std::string& value)
{
    fs::path path = fs::system_complete(value);
    return fs::is_directory(path) ? path : fs::path();
}

} // namespace

const fs::path& ArgsManager::GetDataDir(bool fNetSpecific) const
{
    Lock lock(cs_args);
    fs::path& path = fNetSpecific ? m_cached_network_datadir_path : m_cached_datadir_path;

    // Cached paths are nearly always there: most callers never touch the disk.
    if (!path.empty()) return path;

    const std::string datadir = GetArg("-datadir", "");
    path = datadir.empty() ? GetDefaultDataDir() : ExistingDirectory(datadir);
    // Nothing usable: stay empty, so the next call tries again.
    if (path.empty()) return path;

    if (fNetSpecific) path /= BaseParams().GetDataDirName();

    // Owner-only, made before the process's umask is set.
    if (TryCreateDirectories(path)) {
        // This is the first run, create wallets subdirectory too
        TryCreateDirectories(path / "wallets");
    }

    path = StripRedundantLastElementsOfPath(path);
    return path;
}

const fs::path& ArgsManager::GetBlocksDirPath() const
{
    Lock lock(cs_args);
    fs::path& path = m_cached_blocks_path;

    if (!path.empty()) return path;

    if (IsArgSet("-blocksdir")) {
        path = ExistingDirectory(GetArg("-blocksdir", ""));
    } else {
        path = GetDataDir(false);
    }
    if (path.empty()) return path;

    path /= BaseParams().GetDataDirName();
    path /= "blocks";
    TryCreateDirectories(path);
    path = StripRedundantLastElementsOfPath(path);
    return path;
}

void ArgsManager::ClearPathCache()
{
    Lock lock(cs_args);
    m_cached_datadir_path = fs::path();
    m_cached_network_datadir_path = fs::path();
    m_cached_blocks_path = fs::path();
}

bool CheckDataDirOption(const ArgsManager& args)
{
    const std::string datadir = args.GetArg("-datadir", "");
    return datadir.empty() || fs::is_directory(fs::system_complete(datadir));
}

bool CheckDataDirOption()
{
    return CheckDataDirOption(gArgs);
}

std::string DataDirErrorText(const ArgsManager& args)
{
    const std::string datadir = args.GetArg("-datadir", "");
    if (!datadir.empty()) return strprintf("specified data directory \"%s\" does not exist.", datadir);
    return "no default data directory: none of APPDATA, XDG_DATA_HOME and HOME names an absolute path; "
           "use -datadir=<dir>";
}
