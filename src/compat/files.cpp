#include <compat/files.h>

#include <compat/file_open.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace compat {

FILE* OpenFile(const char* path, const char* mode)
{
    return ::fopen(path, mode);
}

FileHandle OpenExistingFile(const char* path)
{
    return ::open(path, O_RDWR | O_CLOEXEC);
}

bool TryLockFile(FileHandle handle)
{
    // flock locks belong to the open file description, so a second open of the
    // same file in this process conflicts as well (fcntl locks would not).
    return ::flock(handle, LOCK_EX | LOCK_NB) == 0;
}

void CloseFile(FileHandle handle)
{
    ::close(handle);
}

std::string LastErrorText()
{
    return std::generic_category().message(errno);
}

int LastErrorCode()
{
    return errno;
}

FILE* CreatePrivateFile(const char* path)
{
    // O_EXCL also refuses to follow a link planted under the name.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

FILE* OpenPrivateFileForWrite(const char* path)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return nullptr;
    // A file that was there keeps its modes through open: narrowed here, a
    // regular file only (a device under the name is no file of ours to change).
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && S_ISREG(st.st_mode) && (st.st_mode & (S_IRWXG | S_IRWXO))) ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    FILE* file = ok ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

bool MakePrivateDirectory(const char* path)
{
    return ::mkdir(path, S_IRWXU) == 0;
}

FILE* OpenRegularFile(const char* path, uint64_t max_size, RegularFileOpen& status, uint64_t& size)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        status = RegularFileOpen::CANNOT_OPEN;
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        status = RegularFileOpen::CANNOT_OPEN;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        status = RegularFileOpen::NOT_REGULAR;
        return nullptr;
    }
    size = static_cast<uint64_t>(st.st_size);
    if (size > max_size) {
        ::close(fd);
        status = RegularFileOpen::TOO_LARGE;
        return nullptr;
    }
    // Reads of a regular file never wait for a writer; blocking mode back on so
    // that stdio does not see EAGAIN.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        status = RegularFileOpen::CANNOT_OPEN;
        return nullptr;
    }
    status = RegularFileOpen::OK;
    return file;
}

std::optional<std::string> ReadRegularFile(const char* path, size_t max_size)
{
    // The size on disk may grow while it is read: the read itself stops past max_size.
    RegularFileOpen status;
    uint64_t size = 0;
    FILE* file = OpenRegularFile(path, std::numeric_limits<uint64_t>::max(), status, size);
    if (!file) return std::nullopt;
    std::string data;
    char buf[4096];
    while (data.size() <= max_size) {
        const size_t want = std::min(sizeof(buf), max_size + 1 - data.size());
        const size_t n = std::fread(buf, 1, want, file);
        data.append(buf, n);
        if (n < want) break;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return std::nullopt;
    return data;
}

FileHandle StreamHandle(FILE* file)
{
    return ::fileno(file);
}

bool SyncFile(FileHandle handle)
{
    // fdatasync writes the data and the size, all a reader needs; the other
    // metadata (times) may lag.
    while (::fdatasync(handle) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

void SyncDirectory(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool SetFileSize(FileHandle handle, uint64_t length)
{
    if (length > static_cast<uint64_t>(INT64_MAX)) return false;
    return ::ftruncate(handle, static_cast<off_t>(length)) == 0;
}

void AllocateFileRange(FileHandle handle, uint64_t offset, uint64_t length)
{
    if (offset > static_cast<uint64_t>(INT64_MAX) || length > static_cast<uint64_t>(INT64_MAX) - offset) return;
    if (length > 0) ::posix_fallocate(handle, static_cast<off_t>(offset), static_cast<off_t>(length));
    // posix_fallocate never shrinks a file and may fail on some file systems; the
    // size must end up exactly at offset + length either way.
    ::ftruncate(handle, static_cast<off_t>(offset + length));
}

bool RenameFile(const char* src, const char* dst)
{
    return ::rename(src, dst) == 0;
}

int32_t RaiseOpenFileLimit(int32_t min_fds)
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return min_fds;
    if (min_fds > 0 && limit.rlim_cur < static_cast<rlim_t>(min_fds)) {
        limit.rlim_cur = static_cast<rlim_t>(min_fds);
        if (limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return min_fds;
    }
    return limit.rlim_cur > static_cast<rlim_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(limit.rlim_cur);
}

std::string AppDataFolder()
{
    const auto absolute = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value && value[0] == '/' ? value : "";
    };
    if (std::string dir = absolute("APPDATA"); !dir.empty()) return dir;
    if (std::string dir = absolute("XDG_DATA_HOME"); !dir.empty()) return dir;
    if (std::string home = absolute("HOME"); !home.empty()) return home + "/.local/share";
    return {};
}

} // namespace compat
