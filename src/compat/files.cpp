#include <compat/files.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

} // namespace compat
