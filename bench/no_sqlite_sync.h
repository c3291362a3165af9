#ifndef ZELNO_BENCH_NO_SQLITE_SYNC_H
#define ZELNO_BENCH_NO_SQLITE_SYNC_H

#include <util/args.h>
#include <util/settings.h>

namespace bench {

/** While it lives, wallet files are not synced to disk after each write, so a
 *  figure shows the wallet's own work rather than the disk's. */
struct NoSqliteSync {
    NoSqliteSync() { gArgs.ForceSetArg("-unsafesqlitesync", "1"); }
    ~NoSqliteSync()
    {
        gArgs.LockSettings([](util::Settings& s) { s.forced_settings.erase("unsafesqlitesync"); });
    }
};

} // namespace bench

#endif // ZELNO_BENCH_NO_SQLITE_SYNC_H
