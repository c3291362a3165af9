#ifndef ZELNO_COMPAT_FILES_H
#define ZELNO_COMPAT_FILES_H

#include <cstdio>
#include <string>

namespace compat {

/** Opens a file by its UTF-8 path with a stdio mode; null on failure (errno set). */
FILE* OpenFile(const char* path, const char* mode);

/** A system file descriptor; INVALID_FILE_HANDLE when none is open. */
using FileHandle = int;
constexpr FileHandle INVALID_FILE_HANDLE = -1;

/** Opens an existing file for reading and writing, never creating it. */
FileHandle OpenExistingFile(const char* path);

/** Takes an exclusive lock on the whole file without waiting. The lock belongs to
 *  this handle: another handle on the same file, in this process or another,
 *  cannot take it until this one is closed. */
bool TryLockFile(FileHandle handle);

/** Closes the handle, releasing its lock. */
void CloseFile(FileHandle handle);

/** The system's text for the calling thread's last error (errno). */
std::string LastErrorText();

} // namespace compat

#endif // ZELNO_COMPAT_FILES_H
