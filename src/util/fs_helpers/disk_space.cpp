/*
 * Words the message for a failed disk space check, converting byte counts to MiB and querying the
 * volume again for its current free space.
 */
#include <util/fs_helpers/disk_space.h>

#include <util/fs_helpers.h>
#include <util/strprintf.h>

#include <boost/system/error_code.hpp>

namespace {

constexpr uint64_t MIB = 1024 * 1024;

} // namespace

bilingual_str DiskSpaceTooLow(const fs::path& dir, uint64_t additional_bytes)
{
    // Rounded up, so that what is asked for is never less than what is needed.
    const uint64_t wanted = additional_bytes / MIB + (additional_bytes % MIB != 0);
    // Divides exactly: 52428800 / 1048576 = 50. A request of 1048577 bytes gives wanted = 2, so
    // the message asks for 52 MiB.
    const uint64_t reserve = MIN_DISK_SPACE / MIB;
    boost::system::error_code ec;
    // The error_code overload reports failure through ec instead of throwing.
    const fs::space_info space = fs::space(dir, ec);
    if (ec) {
        return strprintf(_("Disk space is too low! %s needs %u MiB free (%u MiB to write and a reserve of %u MiB); "
                           "the free space of its volume cannot be read."),
                         dir.string(), wanted + reserve, wanted, reserve);
    }
    return strprintf(_("Disk space is too low! %s needs %u MiB free (%u MiB to write and a reserve of %u MiB); "
                       "its volume has %u MiB."),
                     dir.string(), wanted + reserve, wanted, reserve, space.available / MIB);
}
