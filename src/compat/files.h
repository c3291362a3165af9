#ifndef ZELNO_COMPAT_FILES_H
#define ZELNO_COMPAT_FILES_H

#include <cstdint>
#include <cstdio>
#include <optional>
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

/** The calling thread's last error number (errno). */
int LastErrorCode();

/** Creates a new file readable and writable by its owner only (mode 0600), failing
 *  when anything (even a dangling link) already has that name; opened for writing
 *  as with mode "wb". Null on failure (errno set). */
FILE* CreatePrivateFile(const char* path);

/** Reads a regular file of at most max_size bytes whole. Anything else under the
 *  name (a FIFO, a device) is refused unread and without blocking. Nothing when the
 *  file cannot be opened or read or is not a regular file; a longer file gives
 *  only its first max_size + 1 bytes, so the caller sees that it is too long. */
std::optional<std::string> ReadRegularFile(const char* path, size_t max_size);

/** The descriptor under a stdio stream. */
FileHandle StreamHandle(FILE* file);

/** Waits until the file's data (and what is needed to read it back) is on the
 *  disk. False on failure (errno set). */
bool SyncFile(FileHandle handle);

/** Makes the directory's entries (files created or renamed in it) durable. Errors
 *  are ignored: the caller has nothing to recover. */
void SyncDirectory(const char* path);

/** Sets the file's size to length, cutting or extending it. */
bool SetFileSize(FileHandle handle, uint64_t length);

/** Reserves disk space for [offset, offset + length) where the file system allows,
 *  then sets the file's size to exactly offset + length (a longer file is cut).
 *  Failures are ignored: a file that could not be reserved is extended sparsely. */
void AllocateFileRange(FileHandle handle, uint64_t offset, uint64_t length);

/** Renames src to dst atomically, replacing an existing dst. False on failure. */
bool RenameFile(const char* src, const char* dst);

/** Raises the process's limit on open files to at least min_fds when the hard
 *  limit allows; returns the limit now in force (at most INT32_MAX). */
int32_t RaiseOpenFileLimit(int32_t min_fds);

/** The folder for per-user application data: $APPDATA when set, else
 *  $XDG_DATA_HOME, else $HOME/.local/share; a variable that is empty or not an
 *  absolute path counts as unset. Empty when none gives a folder. */
std::string AppDataFolder();

} // namespace compat

#endif // ZELNO_COMPAT_FILES_H
