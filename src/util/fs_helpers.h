#ifndef ZELNO_UTIL_FS_HELPERS_H
#define ZELNO_UTIL_FS_HELPERS_H

#include <fs.h>

#include <cstdint>
#include <cstdio>
#include <ios>
#include <limits>
#include <string>
#include <utility>

// Small file helpers for the storage code: durable writes, sizing, replacing,
// free-space and writability checks, whole-file reads and writes, and the
// process-wide table of locked directories. Paths are UTF-8. Only the lock table
// holds state; every other function may run on any thread.

/** Locks directory/lockfile_name (creating an empty lock file when there is none;
 *  an existing one is never truncated or deleted). The lock is exclusive: another
 *  process, or another spelling of the same path in this one, cannot take it.
 *  - The same path text locked again by this process: true at once.
 *  - probe_only: true when the lock could be taken, which is then released.
 *  - Otherwise the lock stays held until UnlockDirectory, ReleaseDirectoryLocks or
 *    the end of the process.
 *  False, with "Error while attempting to lock directory <dir>: <reason>" logged,
 *  when the lock cannot be taken. */
bool LockDirectory(const fs::path& directory, const std::string& lockfile_name, bool probe_only = false);

/** Releases a lock taken by LockDirectory with the same spelling; no lock is no error. */
void UnlockDirectory(const fs::path& directory, const std::string& lockfile_name);

/** Releases every lock taken by LockDirectory. */
void ReleaseDirectoryLocks();

/** True when a file can be created in directory (a probe file is created and
 *  removed). False for a missing directory. Raises fs::filesystem_error when the
 *  probe cannot be removed. */
bool DirIsWritable(const fs::path& directory);

/** Space reserved on top of every free-space check: 50 MiB. */
static constexpr uint64_t MIN_DISK_SPACE = 52428800;

/** True when the volume of dir has at least additional_bytes + MIN_DISK_SPACE
 *  bytes available to this process. Raises fs::filesystem_error when the query
 *  fails. */
bool CheckDiskSpace(const fs::path& dir, uint64_t additional_bytes = 0);

/** Atomically replaces dest by src (same volume only). True on success. */
bool RenameOver(fs::path src, fs::path dest);

/** Creates p with its missing parents, each directory it makes for its owner only
 *  (mode 0700, whatever the umask: the node's directories hold wallets, keys and
 *  settings). True when the final directory was made, false when it already was a
 *  directory. Raises fs::filesystem_error otherwise (for example when p is a
 *  regular file). */
bool TryCreateDirectories(const fs::path& p);

/** Writes out the stream's buffers and waits until its data is on the disk. False,
 *  with the failure logged, when either step fails; the stream stays open. */
bool FileCommit(FILE* file);

/** Makes the entries of dirname durable after a file in it was created or renamed. */
void DirectoryCommit(const fs::path& dirname);

/** Sets the file's size to length. True on success. */
bool TruncateFile(FILE* file, unsigned int length);

/** Reserves [offset, offset + length) of the file on disk where possible, and sets
 *  its size to exactly offset + length (computed in 64 bits; a longer file is cut).
 *  Reports nothing: callers close the file right after. */
void AllocateFileRange(FILE* file, unsigned int offset, unsigned int length);

/** Raises the limit on open files to min_fds when the system allows; returns the
 *  limit in force, which may be lower. */
int RaiseFileDescriptorLimit(int min_fds);

/** The number of bytes of the file at path, counting at most max; 0 when it cannot
 *  be opened. */
std::streampos GetFileSize(const char* path, std::streamsize max = std::numeric_limits<std::streamsize>::max());

/** Reads the whole file: (true, contents), or (false, "") when it cannot be opened
 *  or read. Reading stops once more than maxsize bytes are in, so a longer file
 *  gives up to 128 bytes more than maxsize: callers that need a bound compare the
 *  size themselves. */
std::pair<bool, std::string> ReadBinaryFile(const fs::path& filename,
                                            size_t maxsize = std::numeric_limits<size_t>::max());

/** Replaces filename with data, durably and atomically: a fresh file readable and
 *  writable by its owner only (these files hold private keys) is written under the
 *  name filename + ".tmp", committed to disk and renamed over filename. False, with
 *  filename untouched and the temporary removed, when any step fails. */
bool WriteBinaryFile(const fs::path& filename, const std::string& data);

/** base joined with 16 random lower-case hex characters: a name that is almost
 *  surely unused, for probe files. */
fs::path GetUniquePath(const fs::path& base);

#endif // ZELNO_UTIL_FS_HELPERS_H
