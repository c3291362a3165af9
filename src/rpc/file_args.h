#ifndef ZELNO_RPC_FILE_ARGS_H
#define ZELNO_RPC_FILE_ARGS_H

// Arguments of RPC commands (and the command options they run) that name a file
// on the node's machine. A caller may be anyone who holds the RPC credentials, so
// the text is checked before it reaches the file system, and what is found under
// the name is looked at before it is opened: a FIFO, a device or a directory in
// place of a file would block the command, or feed it without end.

#include <fs.h>

#include <cstdint>
#include <string>

/** text as a path, unchanged. Throws -8 "Invalid <what>: a file name cannot hold a
 *  NUL character" for text the file system cannot hold as given (it would cut the
 *  name at the NUL and use a file the caller did not name). */
fs::path FileNameArgument(const std::string& text, const std::string& what);

/** Throws -8 "<path> is not a regular file" when something other than a regular
 *  file is at path (a directory, FIFO, device, socket or symbolic link, which is
 *  not followed). Nothing at path passes. The type is read without opening. */
void EnsureRegularFileOrNothing(const fs::path& path);

/** The largest file importwallet reads: 1 GiB, far above the dump of any real
 *  wallet, so a mistaken path cannot fill the node's memory. */
inline constexpr uint64_t MAX_IMPORT_FILE_SIZE = uint64_t{1} << 30;

#endif // ZELNO_RPC_FILE_ARGS_H
