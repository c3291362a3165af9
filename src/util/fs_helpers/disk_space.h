#ifndef ZELNO_UTIL_FS_HELPERS_DISK_SPACE_H
#define ZELNO_UTIL_FS_HELPERS_DISK_SPACE_H

// What a failed free-space check tells the user.

#include <fs.h>
#include <util/translation.h>

#include <cstdint>

/** "Disk space is too low!" with the directory of a failed CheckDiskSpace(dir,
 *  additional_bytes), the room it wants (additional_bytes and the reserve, in MiB
 *  rounded up) and what its volume has (rounded down). Never throws: a volume
 *  whose free space cannot be read is said to be so. */
bilingual_str DiskSpaceTooLow(const fs::path& dir, uint64_t additional_bytes);

#endif // ZELNO_UTIL_FS_HELPERS_DISK_SPACE_H
