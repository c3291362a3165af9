// A wallet file that shrinks while it loads (a backup tool rewriting it, a network
// file system, a failing disk): the load fails with an error naming the file or
// succeeds, and the process goes on loading other wallets. The file is cut by a
// stand-in file system under SQLite at a chosen read of the load, so that the cut
// falls in the integrity check, in the record walk or after the load.

#include <test/wallet/sqlite_vfs_shim.h>
#include <test/wallet/wallet_by_name_setup.h>

#include <wallet/sqlite.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>

using namespace wallet;

namespace test {
namespace {

/** Counts the reads of main database files (plain reads and mapped fetches
 *  alike) through the file system stand-in, and truncates path to cut_to at the
 *  read numbered cut_at. */
struct CuttingVfs {
    static inline long reads{0};
    static inline long cut_at{std::numeric_limits<long>::max()};
    static inline off_t cut_to{0};
    static inline std::string path;
    static inline std::unique_ptr<SqliteVfsShim> shim;

    static void Install()
    {
        shim = std::make_unique<SqliteVfsShim>([](SqliteVfsShim::File file, SqliteVfsShim::Op op, sqlite3_int64, int) {
            if (file == SqliteVfsShim::File::DATABASE && op == SqliteVfsShim::Op::READ && ++reads == cut_at) {
                EXPECT_EQ(truncate(path.c_str(), cut_to), 0);
            }
            return SQLITE_OK;
        });
    }
    static void Remove() { shim.reset(); }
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
