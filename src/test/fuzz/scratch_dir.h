#ifndef ZELNO_TEST_FUZZ_SCRATCH_DIR_H
#define ZELNO_TEST_FUZZ_SCRATCH_DIR_H

#include <cassert>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz_files {

/** The one directory where a target's files go, made on first use and removed
 *  when the process exits. It lies in memory (/dev/shm) where the machine has
 *  that: the databases, block files and settings sync on every write or close,
 *  and a sync to disk costs milliseconds, more than the rest of an input. */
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
        std::error_code ec;
        const std::filesystem::path shm{"/dev/shm"};
        const std::filesystem::path base = std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
        std::string name = (base / "zelno_fuzz_XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) {
            name = (std::filesystem::temp_directory_path() / "zelno_fuzz_XXXXXX").string();
            assert(mkdtemp(name.data()) != nullptr);
        }
        return std::filesystem::path(name);
    }()};
    return dir.path;
}

} // namespace fuzz_files

#endif // ZELNO_TEST_FUZZ_SCRATCH_DIR_H
