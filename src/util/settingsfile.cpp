#include <util/args.h>

#include <logging.h>
#include <util/fs_helpers.h>
#include <util/strprintf.h>
#include <util/string.h>

#include <stdexcept>

using Lock = UniqueLock<RecursiveMutex>;

namespace {

//! Hands errors to the caller, or logs them when the caller gave no list.
void SaveErrors(const std::vector<std::string> errors, std::vector<std::string>* error_out)
{
    for (const std::string& error : errors) {
        if (error_out) {
            error_out->emplace_back(error);
        } else {
            LogPrintf("%s\n", error);
        }
    }
}

//! Waits until a file that was written and closed is on the disk.
bool CommitClosedFile(const fs::path& path)
{
    FILE* file = fsbridge::fopen(path, "rb+");
    if (!file) return false;
    const bool committed = FileCommit(file);
    return (std::fclose(file) == 0) && committed;
}

} // namespace

bool ArgsManager::GetSettingsPath(fs::path* filepath, bool temp) const
{
    if (IsArgNegated("-settings")) return false;
    if (filepath) {
        std::string settings = GetArg("-settings", ZELNO_SETTINGS_FILENAME);
        if (temp) settings += ".tmp";
        *filepath = AbsPathForConfigVal(*this, fs::path(settings), /*net_specific=*/true);
    }
    return true;
}

bool ArgsManager::ReadSettingsFile(std::vector<std::string>* errors)
{
    fs::path path;
    if (!GetSettingsPath(&path, /*temp=*/false)) return true; // disabled

    Lock lock(cs_args);
    m_settings.rw_settings.clear();
    std::vector<std::string> read_errors;
    if (path.empty()) {
        read_errors.emplace_back("Cannot locate the settings file: " + DataDirErrorText(*this));
        SaveErrors(read_errors, errors);
        return false;
    }
    if (!util::ReadSettings(path, m_settings.rw_settings, read_errors)) {
        SaveErrors(read_errors, errors);
        return false;
    }
    for (const auto& [name, value] : m_settings.rw_settings) {
        std::string section;
        std::string key = name;
        InterpretOption(section, key, /*value=*/{});
        if (!GetArgFlags('-' + key)) {
            LogPrintf("Ignoring unknown rw_settings value %s\n", name);
        }
    }
    return true;
}

bool ArgsManager::WriteSettingsFile(std::vector<std::string>* errors) const
{
    fs::path path, path_tmp;
    if (!GetSettingsPath(&path, /*temp=*/false) || !GetSettingsPath(&path_tmp, /*temp=*/true)) {
        throw std::logic_error("Attempt to write settings file when dynamic settings are disabled.");
    }

    Lock lock(cs_args);
    std::vector<std::string> write_errors;
    if (path.empty() || path_tmp.empty()) {
        write_errors.emplace_back("Cannot locate the settings file: " + DataDirErrorText(*this));
        SaveErrors(write_errors, errors);
        return false;
    }
    // The good file is replaced only by a complete new one that is on the disk.
    if (!util::WriteSettings(path_tmp, m_settings.rw_settings, write_errors)) {
        SaveErrors(write_errors, errors);
        return false;
    }
    if (!CommitClosedFile(path_tmp)) {
        SaveErrors({strprintf("Failed writing settings file %s to disk", path_tmp.string())}, errors);
        return false;
    }
    if (!RenameOver(path_tmp, path)) {
        SaveErrors({strprintf("Failed renaming settings file %s to %s\n", path_tmp.string(), path.string())}, errors);
        return false;
    }
    DirectoryCommit(path.parent_path());
    return true;
}

bool ArgsManager::InitSettings(std::string& error)
{
    if (!GetSettingsPath()) return true; // Do nothing if settings file disabled.

    std::vector<std::string> errors;
    if (!ReadSettingsFile(&errors)) {
        error = strprintf("Failed loading settings file:\n- %s\n", Join(errors, "\n- "));
        return false;
    }
    if (!WriteSettingsFile(&errors)) {
        error = strprintf("Failed saving settings file:\n- %s\n", Join(errors, "\n- "));
        return false;
    }
    return true;
}
