#ifndef ZELNO_TEST_FUZZ_SCRATCH_DIR_H
#define ZELNO_TEST_FUZZ_SCRATCH_DIR_H

#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace fuzz_files {

/** Where scratch directories go: memory (/dev/shm) where the machine has that,
 *  else the temporary directory. */
inline std::filesystem::path ScratchBase()
{
    std::error_code ec;
    const std::filesystem::path shm{"/dev/shm"};
    return std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
}

/** Removes, under base, the scratch directories of this user's fuzz processes
 *  that no longer run: a run that crashed or was killed never reached the
 *  removal at exit. A directory is "zelno_fuzz_<pid>_XXXXXX"; one whose process
 *  lives (or whose pid now belongs to another process) is kept. Returns how many
 *  were removed. */
inline int RemoveOrphanedScratchDirs(const std::filesystem::path& base)
{
    static const std::string prefix{"zelno_fuzz_"};
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it{base, ec}, end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t digits_end = name.find('_', prefix.size());
        if (digits_end == std::string::npos || digits_end == prefix.size() || digits_end > prefix.size() + 9) continue;
        const std::string digits = name.substr(prefix.size(), digits_end - prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st;
        if (lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code rm_ec;
        std::filesystem::remove_all(it->path(), rm_ec);
        if (!rm_ec) ++removed;
    }
    return removed;
}

/** The one directory where a target's files go, made on first use and removed
 *  when the process exits. It lies in memory (/dev/shm) where the machine has
 *  that: the databases, block files and settings sync on every write or close,
 *  and a sync to disk costs milliseconds, more than the rest of an input. Its
 *  name carries the process id, so that the next fuzz process removes it if
 *  this one crashes. */
inline const std::filesystem::path& ScratchDir()
{
    static const struct Dir {
        std::filesystem::path path;
        ~Dir()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } dir{[] {
        const std::filesystem::path base = ScratchBase();
        RemoveOrphanedScratchDirs(base);
        const std::string leaf = "zelno_fuzz_" + std::to_string(getpid()) + "_XXXXXX";
        std::string name = (base / leaf).string();
        if (mkdtemp(name.data()) == nullptr) {
            name = (std::filesystem::temp_directory_path() / leaf).string();
            assert(mkdtemp(name.data()) != nullptr);
        }
        return std::filesystem::path(name);
    }()};
    return dir.path;
}

} // namespace fuzz_files

#endif // ZELNO_TEST_FUZZ_SCRATCH_DIR_H
