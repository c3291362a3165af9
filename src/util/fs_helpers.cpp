#include <util/fs_helpers.h>

#include <compat/file_open.h>
#include <compat/files.h>
#include <logging.h>
#include <random.h>
#include <sync.h>
#include <util/strencodings.h>

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

namespace {

//! Directories locked by this process, by the UTF-8 text of the lock file's path.
struct DirLocks {
    Mutex cs_dir_locks;
    std::map<std::string, std::unique_ptr<fsbridge::FileLock>> dir_locks;
};

DirLocks& GetDirLocks()
{
    static DirLocks locks;
    return locks;
}

} // namespace

bool LockDirectory(const fs::path& directory, const std::string& lockfile_name, bool probe_only)
{
    DirLocks& locks = GetDirLocks();
    LOCK(locks.cs_dir_locks);
    const fs::path pathLockFile = directory / lockfile_name;

    // Already held through this spelling: the lock is ours.
    if (locks.dir_locks.count(pathLockFile.string())) return true;

    // Create the lock file when there is none; never truncate an existing one.
    if (FILE* file = fsbridge::fopen(pathLockFile, "a")) std::fclose(file);

    auto file_lock = std::make_unique<fsbridge::FileLock>(pathLockFile);
    if (!file_lock->TryLock()) {
        return error("Error while attempting to lock directory %s: %s", directory.string(), file_lock->GetReason());
    }
    if (!probe_only) {
        locks.dir_locks.emplace(pathLockFile.string(), std::move(file_lock));
    }
    return true;
}

void UnlockDirectory(const fs::path& directory, const std::string& lockfile_name)
{
    DirLocks& locks = GetDirLocks();
    LOCK(locks.cs_dir_locks);
    locks.dir_locks.erase((directory / lockfile_name).string());
}

void ReleaseDirectoryLocks()
{
    DirLocks& locks = GetDirLocks();
    LOCK(locks.cs_dir_locks);
    locks.dir_locks.clear();
}

bool DirIsWritable(const fs::path& directory)
{
    const fs::path tmpFile = GetUniquePath(directory);
    FILE* file = fsbridge::fopen(tmpFile, "a");
    if (!file) return false;
    std::fclose(file);
    fs::remove(tmpFile);
    return true;
}

bool CheckDiskSpace(const fs::path& dir, uint64_t additional_bytes)
{
    const uint64_t free_bytes_available = fs::space(dir).available;
    // Compared without adding, which could wrap for a huge request.
    return free_bytes_available >= MIN_DISK_SPACE && free_bytes_available - MIN_DISK_SPACE >= additional_bytes;
}

bool RenameOver(fs::path src, fs::path dest)
{
    return compat::RenameFile(src.c_str(), dest.c_str());
}

namespace {

//! fs::create_directories with owner-only directories.
bool CreatePrivateDirectories(const fs::path& p)
{
    // "dir/." and "dir/" name dir itself.
    if (p.filename_is_dot()) return CreatePrivateDirectories(p.parent_path());
    boost::system::error_code ec;
    if (fs::is_directory(p, ec)) return false;
    const fs::path parent = p.parent_path();
    if (!parent.empty() && parent != p) CreatePrivateDirectories(parent);
    if (compat::MakePrivateDirectory(p.c_str())) return true;
    const int err = compat::LastErrorCode();
    if (err == EEXIST && fs::is_directory(p, ec)) return false;
    throw fs::filesystem_error("create_directories", p, boost::system::error_code(err, boost::system::system_category()));
}

} // namespace

bool TryCreateDirectories(const fs::path& p)
{
    try {
        return CreatePrivateDirectories(p);
    } catch (const fs::filesystem_error&) {
        if (!fs::exists(p) || !fs::is_directory(p)) throw;
    }
    // The directory exists: another process may have made it meanwhile.
    return false;
}

bool FileCommit(FILE* file)
{
    if (std::fflush(file) != 0) {
        LogPrintf("%s: fflush failed: %d\n", __func__, compat::LastErrorCode());
        return false;
    }
    if (!compat::SyncFile(compat::StreamHandle(file))) {
        LogPrintf("%s: fdatasync failed: %d\n", __func__, compat::LastErrorCode());
        return false;
    }
    return true;
}

void DirectoryCommit(const fs::path& dirname)
{
    compat::SyncDirectory(dirname.c_str());
}

bool TruncateFile(FILE* file, unsigned int length)
{
    return compat::SetFileSize(compat::StreamHandle(file), length);
}

void AllocateFileRange(FILE* file, unsigned int offset, unsigned int length)
{
    compat::AllocateFileRange(compat::StreamHandle(file), offset, length);
}

int RaiseFileDescriptorLimit(int min_fds)
{
    return compat::RaiseOpenFileLimit(min_fds);
}

std::streampos GetFileSize(const char* path, std::streamsize max)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) return 0;
    file.ignore(max);
    return file.gcount();
}

std::pair<bool, std::string> ReadBinaryFile(const fs::path& filename, size_t maxsize)
{
    FILE* f = fsbridge::fopen(filename, "rb");
    if (f == nullptr) return {false, ""};
    std::string retval;
    char buffer[128];
    do {
        const size_t n = std::fread(buffer, 1, sizeof(buffer), f);
        // Check for reading errors so we don't return any data if we couldn't
        // read the entire file (or up to maxsize).
        if (std::ferror(f)) {
            std::fclose(f);
            return {false, ""};
        }
        retval.append(buffer, buffer + n);
    } while (!std::feof(f) && retval.size() <= maxsize);
    std::fclose(f);
    return {true, retval};
}

bool WriteBinaryFile(const fs::path& filename, const std::string& data)
{
    // The file must never be seen half written, nor be readable by others even
    // for a moment: write a fresh private file and move it into place.
    const fs::path tmp = filename.string() + ".tmp";
    boost::system::error_code ec;
    fs::remove(tmp, ec); // a leftover of an interrupted write
    FILE* file = compat::CreatePrivateFile(tmp.c_str());
    if (file == nullptr) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    ok = ok && FileCommit(file);
    ok = (std::fclose(file) == 0) && ok;
    ok = ok && RenameOver(tmp, filename);
    if (!ok) {
        fs::remove(tmp, ec);
        return false;
    }
    DirectoryCommit(filename.parent_path().empty() ? fs::path(".") : filename.parent_path());
    return true;
}

fs::path GetUniquePath(const fs::path& base)
{
    FastRandomContext rnd;
    return base / HexStr(rnd.randbytes(8));
}
