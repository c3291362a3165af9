#ifndef ZELNO_TEST_WALLET_SQLITE_VFS_SHIM_H
#define ZELNO_TEST_WALLET_SQLITE_VFS_SHIM_H

// SQLite's default file system with a stand-in in front of it: every read, write
// and sync of a database or journal file that SQLite opens while it is installed
// is shown to a hook first, which lets it through or fails it with an error code,
// as a failing disk would; and, when asked, what each file held at its last sync,
// as a crash leaves it.

#include <fs.h>

#include <sqlite3.h>

#include <functional>
#include <string>

namespace test {

class SqliteVfsShim
{
public:
    enum class File { DATABASE, JOURNAL, OTHER };
    /** Plain reads and mapped fetches are both READ. */
    enum class Op { READ, WRITE, SYNC };
    /** SQLITE_OK lets the operation through; any other code is what it returns. */
    using Hook = std::function<int(File file, Op op, sqlite3_int64 offset, int amount)>;

    /** Becomes SQLite's default file system until the shim is gone. SQLite must
     *  stay initialised meanwhile (an open database keeps it so): a new
     *  initialisation puts the library's own first again. */
    explicit SqliteVfsShim(Hook hook);
    /** With keep_synced, also the bytes each database and journal file held at
     *  its last sync that succeeded (or at its opening, before one) are kept:
     *  what the disk holds, without the operating system's cache. Those bytes
     *  then stand for the disk: a sync goes no further than the shim. */
    SqliteVfsShim(Hook hook, bool keep_synced);
    ~SqliteVfsShim();
    /** Writes the kept bytes of the database file db_file and of its journal into
     *  out_dir, under their own names: the files a crash (kill -9, power lost)
     *  would leave now. A file with none kept (never opened, or deleted) is not
     *  written. */
    void WriteSyncedFiles(const std::string& db_file, const fs::path& out_dir) const;
    SqliteVfsShim(const SqliteVfsShim&) = delete;
    SqliteVfsShim& operator=(const SqliteVfsShim&) = delete;
};

} // namespace test

#endif // ZELNO_TEST_WALLET_SQLITE_VFS_SHIM_H
