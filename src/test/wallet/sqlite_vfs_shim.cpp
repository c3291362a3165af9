/*
 * Puts a thin layer between SQLite and its real file system, so that a test can fail chosen
 * operations and see what a crash would leave. The constructor copies the real file system's
 * table, replaces open and delete, and registers the copy as default. Open then gives each file
 * the shim's method table, whose entries ask the hook where a read, write or sync is due and pass
 * the call to the real file behind. The state is global, since SQLite's callbacks are plain
 * function pointers, so one shim can exist at a time.
 */
#include <test/wallet/sqlite_vfs_shim.h>

#include <gtest/gtest.h>

#include <compat/files.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace test {
namespace {

// Also the sign that a shim is installed: the constructor expects null here and the destructor
// puts null back.
sqlite3_vfs* g_real{nullptr};
sqlite3_vfs g_vfs{};
sqlite3_io_methods g_methods{};
SqliteVfsShim::Hook g_hook;
bool g_keep_synced{false};
std::mutex g_synced_mutex;
/** By path as SQLite names the file: its bytes at its last sync. */
std::map<std::string, std::string> g_synced;

// SQLite handles this as a plain sqlite3_file, so base must stay the first member for the casts to
// hold. The real file's own structure lies directly behind this one, in the same allocation.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file* inner;
    SqliteVfsShim::File kind;
    const char* name; // SQLite keeps it valid until the file is closed
};

sqlite3_file* Inner(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->inner; }

/** Keeps the bytes the file holds now, as the disk's. */
void KeepSynced(sqlite3_file* f)
{
    const ShimFile* file = reinterpret_cast<const ShimFile*>(f);
    // SQLite passes a null name for a temporary file, which leaves no key to keep it under.
    if (!g_keep_synced || !file->name || file->kind == SqliteVfsShim::File::OTHER) return;
    sqlite3_int64 size = 0;
    if (file->inner->pMethods->xFileSize(file->inner, &size) != SQLITE_OK || size < 0) return;
    std::string bytes(static_cast<size_t>(size), '\0');
    // Reads through the inner file, not the shim's xRead, so the hook neither sees nor fails this
    // read.
    if (size > 0 && file->inner->pMethods->xRead(file->inner, bytes.data(), static_cast<int>(size), 0) != SQLITE_OK) {
        ADD_FAILURE() << "the shim could not read " << file->name;
        return;
    }
    std::lock_guard<std::mutex> lock(g_synced_mutex);
    g_synced[file->name] = std::move(bytes);
}

int Delete(sqlite3_vfs*, const char* name, int sync_dir)
{
    {
        std::lock_guard<std::mutex> lock(g_synced_mutex);
        // A deleted journal must not come back in WriteSyncedFiles, where it would look like one
        // left by a crash.
        g_synced.erase(name);
    }
    return g_real->xDelete(g_real, name, sync_dir);
}

int Ask(sqlite3_file* f, SqliteVfsShim::Op op, sqlite3_int64 offset, int amount)
{
    // Called without g_synced_mutex held, so a hook may itself call WriteSyncedFiles. From a SYNC
    // hook it gets the state of the sync before, as KeepSynced runs only after the hook's answer.
    return g_hook ? g_hook(reinterpret_cast<ShimFile*>(f)->kind, op, offset, amount) : SQLITE_OK;
}

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags)
{
    ShimFile* file = reinterpret_cast<ShimFile*>(f);
    file->inner = reinterpret_cast<sqlite3_file*>(file + 1);
    file->kind = (flags & SQLITE_OPEN_MAIN_DB)        ? SqliteVfsShim::File::DATABASE
                 : (flags & SQLITE_OPEN_MAIN_JOURNAL) ? SqliteVfsShim::File::JOURNAL
                                                      : SqliteVfsShim::File::OTHER;
    file->base.pMethods = nullptr;
    file->name = name;
    const int rc = g_real->xOpen(g_real, name, file->inner, flags, out_flags);
    // Depends on the inner methods, not on rc: SQLite calls xClose even after a failed open if
    // pMethods is set, and the real file may need that close.
    if (file->inner->pMethods) file->base.pMethods = &g_methods;
    // The starting point for a crash before the first sync; a file just created is kept as empty,
    // which differs from not kept.
    if (rc == SQLITE_OK && file->inner->pMethods) KeepSynced(f);
    return rc;
}

void FillMethods()
{
    using Op = SqliteVfsShim::Op;
    g_methods.iVersion = 3;
    g_methods.xClose = [](sqlite3_file* f) {
        const int rc = Inner(f)->pMethods->xClose(Inner(f));
        f->pMethods = nullptr;
        return rc;
    };
    g_methods.xRead = [](sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
        const int rc = Ask(f, Op::READ, off, n);
        return rc != SQLITE_OK ? rc : Inner(f)->pMethods->xRead(Inner(f), buf, n, off);
    };
    g_methods.xWrite = [](sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
        const int rc = Ask(f, Op::WRITE, off, n);
        return rc != SQLITE_OK ? rc : Inner(f)->pMethods->xWrite(Inner(f), buf, n, off);
    };
    // Not shown to the hook. The kept bytes stay as they were until the next sync, so a journal
    // cut to 0 bytes still has its old contents after a crash.
    g_methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return Inner(f)->pMethods->xTruncate(Inner(f), size); };
    g_methods.xSync = [](sqlite3_file* f, int flags) {
        const int rc = Ask(f, Op::SYNC, 0, 0);
        if (rc != SQLITE_OK) return rc;
        // Kept bytes are the disk's: the real sync, the slow part, adds nothing.
        if (g_keep_synced) {
            KeepSynced(f);
            return SQLITE_OK;
        }
        return Inner(f)->pMethods->xSync(Inner(f), flags);
    };
    g_methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return Inner(f)->pMethods->xFileSize(Inner(f), size); };
    g_methods.xLock = [](sqlite3_file* f, int lock) { return Inner(f)->pMethods->xLock(Inner(f), lock); };
    g_methods.xUnlock = [](sqlite3_file* f, int lock) { return Inner(f)->pMethods->xUnlock(Inner(f), lock); };
    g_methods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
        return Inner(f)->pMethods->xCheckReservedLock(Inner(f), out);
    };
    g_methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
        return Inner(f)->pMethods->xFileControl(Inner(f), op, arg);
    };
    g_methods.xSectorSize = [](sqlite3_file* f) { return Inner(f)->pMethods->xSectorSize(Inner(f)); };
    g_methods.xDeviceCharacteristics = [](sqlite3_file* f) {
        return Inner(f)->pMethods->xDeviceCharacteristics(Inner(f));
    };
    g_methods.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return Inner(f)->pMethods->xShmMap(Inner(f), region, size, extend, out);
    };
    g_methods.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        return Inner(f)->pMethods->xShmLock(Inner(f), offset, n, flags);
    };
    g_methods.xShmBarrier = [](sqlite3_file* f) { Inner(f)->pMethods->xShmBarrier(Inner(f)); };
    g_methods.xShmUnmap = [](sqlite3_file* f, int del) { return Inner(f)->pMethods->xShmUnmap(Inner(f), del); };
    g_methods.xFetch = [](sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
        const int rc = Ask(f, Op::READ, off, n);
        return rc != SQLITE_OK ? rc : Inner(f)->pMethods->xFetch(Inner(f), off, n, out);
    };
    g_methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 off, void* p) {
        return Inner(f)->pMethods->xUnfetch(Inner(f), off, p);
    };
}

} // namespace

SqliteVfsShim::SqliteVfsShim(Hook hook) : SqliteVfsShim(std::move(hook), false) {}

SqliteVfsShim::SqliteVfsShim(Hook hook, bool keep_synced)
{
    g_keep_synced = keep_synced;
    EXPECT_FALSE(g_real) << "one shim at a time";
    // Must come before the registration below: afterwards the default would be the shim, and Open
    // would call itself.
    g_real = sqlite3_vfs_find(nullptr);
    EXPECT_TRUE(g_real);
    if (!g_real) return;
    g_hook = std::move(hook);
    g_vfs = *g_real;
    g_vfs.zName = "zelno_test_shim";
    // SQLite allocates this many bytes per file. If ShimFile takes 32 and the real structure 120,
    // it sets aside 152, and Open places the inner file at byte 32.
    g_vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_real->szOsFile;
    g_vfs.xOpen = Open;
    g_vfs.xDelete = Delete;
    FillMethods();
    EXPECT_EQ(sqlite3_vfs_register(&g_vfs, /*makeDflt=*/1), SQLITE_OK);
}

SqliteVfsShim::~SqliteVfsShim()
{
    // Databases opened through the shim must be closed by now, as Open and Delete use g_real, null
    // from the next line on.
    if (g_real) sqlite3_vfs_unregister(&g_vfs);
    g_real = nullptr;
    g_hook = nullptr;
    g_keep_synced = false;
    std::lock_guard<std::mutex> lock(g_synced_mutex);
    g_synced.clear();
}

void SqliteVfsShim::WriteSyncedFiles(const std::string& db_file, const fs::path& out_dir) const
{
    std::lock_guard<std::mutex> lock(g_synced_mutex);
    for (const std::string& suffix : {std::string(), std::string("-journal")}) {
        // Both sides are made canonical because SQLite's name for a file may be spelled
        // differently from the caller's, for example through a symbolic link.
        const fs::path wanted = fs::weakly_canonical(fs::path(db_file + suffix));
        for (const auto& [name, bytes] : g_synced) {
            if (fs::weakly_canonical(fs::path(name)) != wanted) continue;
            // Owner-only, as the wallet's own files: they hold its keys.
            const std::string path = (out_dir / wanted.filename()).string();
            FILE* out = compat::CreatePrivateFile(path.c_str());
            ASSERT_TRUE(out) << path;
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size()) << path;
            EXPECT_EQ(std::fclose(out), 0) << path;
        }
    }
}

} // namespace test
