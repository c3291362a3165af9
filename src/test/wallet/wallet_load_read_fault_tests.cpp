// A wallet file that shrinks while it loads (a backup tool rewriting it, a network
// file system, a failing disk): the load fails with an error naming the file or
// succeeds, and the process goes on loading other wallets. The file is cut by a
// stand-in file system under SQLite at a chosen read of the load, so that the cut
// falls in the integrity check, in the record walk or after the load.

#include <test/wallet/wallet_by_name_setup.h>

#include <wallet/sqlite.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>

using namespace wallet;

namespace test {
namespace {

/** The default file system of SQLite, counting the reads of main database files
 *  (plain reads and mapped fetches alike) and truncating path to cut_to at the
 *  read numbered cut_at. */
struct CuttingVfs {
    static inline sqlite3_vfs* real{nullptr};
    static inline sqlite3_vfs vfs{};
    static inline sqlite3_io_methods methods{};
    static inline long reads{0};
    static inline long cut_at{std::numeric_limits<long>::max()};
    static inline off_t cut_to{0};
    static inline std::string path;

    struct File {
        sqlite3_file base;
        sqlite3_file* inner;
        bool main;
    };
    static sqlite3_file* Inner(sqlite3_file* f) { return reinterpret_cast<File*>(f)->inner; }

    static void CountRead(sqlite3_file* f)
    {
        if (!reinterpret_cast<File*>(f)->main) return;
        if (++reads == cut_at) {
            EXPECT_EQ(truncate(path.c_str(), cut_to), 0);
        }
    }

    static int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags)
    {
        File* file = reinterpret_cast<File*>(f);
        file->inner = reinterpret_cast<sqlite3_file*>(file + 1);
        file->main = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        file->base.pMethods = nullptr;
        const int rc = real->xOpen(real, name, file->inner, flags, out_flags);
        if (file->inner->pMethods) file->base.pMethods = &methods;
        return rc;
    }

    static void Install()
    {
        real = sqlite3_vfs_find(nullptr);
        ASSERT_TRUE(real);
        vfs = *real;
        vfs.zName = "zelno_test_cutting";
        vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
        vfs.xOpen = Open;
        methods.iVersion = 3;
        methods.xClose = [](sqlite3_file* f) {
            const int rc = Inner(f)->pMethods->xClose(Inner(f));
            f->pMethods = nullptr;
            return rc;
        };
        methods.xRead = [](sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
            CountRead(f);
            return Inner(f)->pMethods->xRead(Inner(f), buf, n, off);
        };
        methods.xWrite = [](sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
            return Inner(f)->pMethods->xWrite(Inner(f), buf, n, off);
        };
        methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return Inner(f)->pMethods->xTruncate(Inner(f), size); };
        methods.xSync = [](sqlite3_file* f, int flags) { return Inner(f)->pMethods->xSync(Inner(f), flags); };
        methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return Inner(f)->pMethods->xFileSize(Inner(f), size); };
        methods.xLock = [](sqlite3_file* f, int lock) { return Inner(f)->pMethods->xLock(Inner(f), lock); };
        methods.xUnlock = [](sqlite3_file* f, int lock) { return Inner(f)->pMethods->xUnlock(Inner(f), lock); };
        methods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
            return Inner(f)->pMethods->xCheckReservedLock(Inner(f), out);
        };
        methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
            return Inner(f)->pMethods->xFileControl(Inner(f), op, arg);
        };
        methods.xSectorSize = [](sqlite3_file* f) { return Inner(f)->pMethods->xSectorSize(Inner(f)); };
        methods.xDeviceCharacteristics = [](sqlite3_file* f) {
            return Inner(f)->pMethods->xDeviceCharacteristics(Inner(f));
        };
        methods.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
            return Inner(f)->pMethods->xShmMap(Inner(f), region, size, extend, out);
        };
        methods.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            return Inner(f)->pMethods->xShmLock(Inner(f), offset, n, flags);
        };
        methods.xShmBarrier = [](sqlite3_file* f) { Inner(f)->pMethods->xShmBarrier(Inner(f)); };
        methods.xShmUnmap = [](sqlite3_file* f, int del) { return Inner(f)->pMethods->xShmUnmap(Inner(f), del); };
        methods.xFetch = [](sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
            CountRead(f);
            return Inner(f)->pMethods->xFetch(Inner(f), off, n, out);
        };
        methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 off, void* p) {
            return Inner(f)->pMethods->xUnfetch(Inner(f), off, p);
        };
        ASSERT_EQ(sqlite3_vfs_register(&vfs, /*makeDflt=*/1), SQLITE_OK);
    }
    static void Remove()
    {
        if (real) sqlite3_vfs_unregister(&vfs);
        real = nullptr;
    }
};

class WalletReadFault : public WalletByNameTest
{
protected:
    void SetUp() override
    {
        WalletByNameTest::SetUp();
        // SQLite stays initialised while this in-memory database lives, so the
        // stand-in stays the default file system (a new initialisation would put
        // the library's own first again).
        m_keep_sqlite = CreateMockWalletDatabase();
        CuttingVfs::Install();
    }
    void TearDown() override
    {
        WalletByNameTest::TearDown();
        CuttingVfs::Remove();
        m_keep_sqlite.reset();
    }

    std::string Bytes(const fs::path& file) const
    {
        std::ifstream in(file.string(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void Restore(const fs::path& file, const std::string& bytes) const
    {
        std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::unique_ptr<SQLiteDatabase> m_keep_sqlite;
};

// A wallet of more pages than SQLite's page cache holds, so that the walk reads the
// file again after the check, cut at reads across its load to sizes across the
// file: every load fails with an error that names the file or succeeds, and after
// each another wallet loads and answers.
TEST_F(WalletReadFault, FileCutWhileItLoadsFailsThatLoadOnly)
{
    ASSERT_TRUE(Create("w", WALLET_FLAG_DESCRIPTORS)) << m_error.original;
    ASSERT_TRUE(Create("other", WALLET_FLAG_DESCRIPTORS)) << m_error.original;
    Unload(GetWallet("w"));
    Unload(GetWallet("other"));
    // Records of a type this version does not know are read and counted, not kept.
    Sqlite3(File("w"), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
                       "INSERT INTO main SELECT x'0666696c6c6572' || CAST(printf('%08d', i) AS BLOB), randomblob(1000) FROM n");
    const std::string intact = Bytes(File("w"));
    const off_t size = static_cast<off_t>(intact.size());
    ASSERT_GT(size, 6000000);
    CuttingVfs::path = File("w").string();

    // The reads of the check alone, then of a whole load, uncut.
    CuttingVfs::reads = 0;
    {
        DatabaseStatus status;
        bilingual_str error;
        ASSERT_TRUE(MakeSQLiteDatabase(WalletDir() / "w", DatabaseOptions{}, status, error)) << error.original;
    }
    const long check = CuttingVfs::reads;
    CuttingVfs::reads = 0;
    {
        auto w = Load("w");
        ASSERT_TRUE(w) << m_error.original;
        Unload(std::move(w));
    }
    const long total = CuttingVfs::reads;
    ASSERT_GT(check, 500);
    ASSERT_GT(total - check, 500) << "the walk reads the file again";

    struct Case {
        bool in_walk;
        double at; // of the phase's reads
        double to; // of the file's size
    };
    const Case cases[] = {{false, 0.02, 0.5}, {false, 0.3, 0.0}, {false, 0.5, 0.9}, {false, 0.8, 0.3},
                          {true, 0.02, 0.6},  {true, 0.3, 0.1},  {true, 0.5, 0.5},  {true, 0.8, 0.95},
                          {true, 0.99, 0.2}};
    int failed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(strprintf("cut in the %s at %.2f of its reads to %.2f of the file", c.in_walk ? "walk" : "check",
                               c.at, c.to));
        Restore(File("w"), intact);
        CuttingVfs::reads = 0;
        CuttingVfs::cut_at = c.in_walk ? check + static_cast<long>(c.at * (total - check)) : static_cast<long>(c.at * check);
        CuttingVfs::cut_to = static_cast<off_t>(c.to * size) / 4096 * 4096;
        if (auto w = Load("w")) {
            Unload(std::move(w));
        } else {
            ++failed;
            EXPECT_NE(m_error.original.find(File("w").string()), std::string::npos) << m_error.original;
        }
        EXPECT_GE(CuttingVfs::reads, CuttingVfs::cut_at) << "cut during the load";
        CuttingVfs::cut_at = std::numeric_limits<long>::max();
        auto other = Load("other");
        ASSERT_TRUE(other) << m_error.original;
        CTxDestination dest;
        std::string error;
        EXPECT_TRUE(other->GetNewDestination(OutputType::BECH32, "", dest, error)) << error;
        Unload(std::move(other));
    }
    EXPECT_GT(failed, 0);

    // Cut after the load: the loaded wallet goes on answering or fails its writes.
    Restore(File("w"), intact);
    CuttingVfs::reads = 0;
    auto w = Load("w");
    ASSERT_TRUE(w) << m_error.original;
    ASSERT_EQ(truncate(File("w").string().c_str(), size / 2), 0);
    CTxDestination dest;
    std::string error;
    (void)w->GetNewDestination(OutputType::BECH32, "", dest, error);
    Unload(std::move(w));
    auto other = Load("other");
    ASSERT_TRUE(other) << m_error.original;
    Unload(std::move(other));
}

} // namespace
} // namespace test
