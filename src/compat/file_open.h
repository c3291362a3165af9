#ifndef ZELNO_COMPAT_FILE_OPEN_H
#define ZELNO_COMPAT_FILE_OPEN_H

// Opening files and making directories for what the node keeps, and for files it
// is pointed at from outside: owner-only modes whatever the umask, and outside
// files opened without waiting on whatever is under the name.

#include <cstdint>
#include <cstdio>

namespace compat {

/** How OpenRegularFile went. */
enum class RegularFileOpen { OK, CANNOT_OPEN, NOT_REGULAR, TOO_LARGE };

/** Opens the file at path for reading ("rb") when it is a regular file of at most
 *  max_size bytes; the type is that of what the name leads to, read from the open
 *  file. Anything else under the name (a FIFO, a device, a directory) is refused
 *  without blocking and without a byte read. Null on failure, with status saying
 *  why; size is set when the file was opened. */
FILE* OpenRegularFile(const char* path, uint64_t max_size, RegularFileOpen& status, uint64_t& size);

/** Opens path for writing ("wb"), created when missing and emptied when there,
 *  readable and writable by its owner only (mode 0600, also for a regular file
 *  that was there with other modes; a device under the name keeps its own). Null
 *  on failure (errno set). */
FILE* OpenPrivateFileForWrite(const char* path);

/** Makes the directory path, for its owner only (mode 0700) whatever the umask.
 *  False on failure (errno set; EEXIST when something has the name). */
bool MakePrivateDirectory(const char* path);

} // namespace compat

#endif // ZELNO_COMPAT_FILE_OPEN_H
