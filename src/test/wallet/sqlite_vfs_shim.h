#ifndef ZELNO_TEST_WALLET_SQLITE_VFS_SHIM_H
#define ZELNO_TEST_WALLET_SQLITE_VFS_SHIM_H

// SQLite's default file system with a stand-in in front of it: every read, write
// and sync of a database or journal file that SQLite opens while it is installed
// is shown to a hook first, which lets it through or fails it with an error code,
// as a failing disk would.

#include <sqlite3.h>

#include <functional>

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
    ~SqliteVfsShim();
    SqliteVfsShim(const SqliteVfsShim&) = delete;
    SqliteVfsShim& operator=(const SqliteVfsShim&) = delete;
};

} // namespace test

#endif // ZELNO_TEST_WALLET_SQLITE_VFS_SHIM_H
