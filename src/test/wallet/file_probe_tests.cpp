// Telling wallet files from outside, and listing the wallet directory.

#include <test/lib/child_process.h>
#include <test/wallet/wallet_test_setup.h>
#include <util/translation.h>
#include <wallet/sqlite.h>

#include <algorithm>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace wallet;

namespace {

// Checks how wallet files are recognised by size and leading bytes, how a data file's path is
// derived, and what a listing of a wallet directory returns. The helpers either write synthetic
// files with chosen bytes at chosen offsets or create a real SQLite database, and the tests then
// run the probes on the results. The listing test also changes file modes and owners, and lists
// from a child process so that dropping root does not affect the test itself.
class WalletFileProbeTest : public test::WalletStorageTest
{
protected:
    /** A file of size bytes, zero but for the given bytes at the given offset. */
    void MakeFile(const fs::path& path, size_t size, const std::vector<std::pair<size_t, std::string>>& at)
    {
        fs::create_directories(path.parent_path());
        std::string bytes(size, '\0');
        // Swaps in as many bytes as it takes out, so the file keeps its size as long as offset +
        // data.size() does not exceed it.
        for (const auto& [offset, data] : at) bytes.replace(offset, data.size(), data);
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before it is probed. Opening it also truncates an earlier file at the same path.
        std::ofstream(path.string(), std::ios::binary) << bytes;
    }
    static const std::string& SqliteHeader()
    {
        // The explicit length 16 keeps the final zero byte, which a plain C string would drop.
        static const std::string header("SQLite format 3\0", 16);
        return header;
    }
    void MakeSqliteWallet(const fs::path& dir)
    {
        DatabaseStatus status;
        bilingual_str error;
        // The database object is a temporary too and is gone before the caller probes its file.
        ASSERT_TRUE(MakeSQLiteDatabase(dir, DatabaseOptions{}, status, error)) << error.original;
    }
    // 4096 bytes is the smallest size the probe accepts, as the table below shows with 4095
    // refused.
    void MakeOldFormat(const fs::path& path) { MakeFile(path, 4096, {{12, std::string("\x62\x31\x05\x00", 4)}}); }
};

TEST_F(WalletFileProbeTest, SizesAndHeaders)
{
    struct Case {
        const char* name;
        size_t size;
        std::vector<std::pair<size_t, std::string>> bytes;
        bool sqlite;
        bool old_format;
    };
    // The explicit lengths are needed for the zero bytes; without its length magic_be would be
    // empty, as it starts with one.
    const std::string magic_le("\x62\x31\x05\x00", 4), magic_be("\x00\x05\x31\x62", 4);
    // Most rows change one property of a recognised file: a size one byte too small, another id at
    // offset 68, or the magic moved from offset 12 to 16.
    const Case cases[] = {
        {"sqlite 511", 511, {{0, SqliteHeader()}, {68, "ZLNR"}}, false, false},
        {"sqlite 512", 512, {{0, SqliteHeader()}, {68, "ZLNR"}}, true, false},
        {"sqlite of another network", 4096, {{0, SqliteHeader()}, {68, "ZLNM"}}, false, false},
        {"sqlite without application id", 4096, {{0, SqliteHeader()}}, false, false},
        {"header without its zero byte", 4096, {{0, "SQLite format 3 "}, {68, "ZLNR"}}, false, false},
        {"old format 4095", 4095, {{12, magic_le}}, false, false},
        {"old format 4096", 4096, {{12, magic_le}}, false, true},
        {"old format swapped", 4096, {{12, magic_be}}, false, true},
        {"old format at another offset", 8192, {{16, magic_le}}, false, false},
        {"empty", 0, {}, false, false},
    };
    for (const Case& c : cases) {
        const fs::path file = Dir() / "probe.dat";
        MakeFile(file, c.size, c.bytes);
        // Both probes run on each file, so one format being taken for the other would show as
        // well.
        EXPECT_EQ(IsSQLiteFile(file), c.sqlite) << c.name;
        EXPECT_EQ(IsBDBFile(file), c.old_format) << c.name;
    }
    EXPECT_FALSE(IsSQLiteFile(Dir() / "missing"));
    EXPECT_FALSE(IsBDBFile(Dir() / "missing"));
    EXPECT_FALSE(IsSQLiteFile(Dir())); // a directory is no file
}

TEST_F(WalletFileProbeTest, DataFileNames)
{
    // The file has to exist: BDBDataFile keeps a path that names a file and appends wallet.dat
    // otherwise, while SQLiteDataFile appends it even here.
    MakeOldFormat(Dir() / "file.dat");
    EXPECT_EQ(BDBDataFile(Dir() / "file.dat"), Dir() / "file.dat");
    EXPECT_EQ(BDBDataFile(Dir()), Dir() / "wallet.dat");
    EXPECT_EQ(BDBDataFile(Dir() / "missing"), Dir() / "missing" / "wallet.dat");
    EXPECT_EQ(SQLiteDataFile(Dir() / "file.dat"), Dir() / "file.dat" / "wallet.dat");
}

TEST_F(WalletFileProbeTest, RealWalletFileIsRecognisedOnItsNetworkOnly)
{
    MakeSqliteWallet(Dir() / "w");
    EXPECT_TRUE(IsSQLiteFile(Dir() / "w" / "wallet.dat"));
    // The selected network is global state, so it is set back below for the tests that follow.
    // EXPECT rather than ASSERT in between makes sure that line is reached.
    SelectParams(CBaseChainParams::TESTNET);
    EXPECT_FALSE(IsSQLiteFile(Dir() / "w" / "wallet.dat"));
    SelectParams(CBaseChainParams::REGTEST);
}

TEST_F(WalletFileProbeTest, ListDatabasesWalksNestedWalletsAndSkipsWhatItCannotRead)
{
    const fs::path root = Dir() / "wallets";
    // A wallet directory may contain another wallet; both must be listed.
    MakeSqliteWallet(root / "alice");
    MakeSqliteWallet(root / "alice" / "nested");
    MakeSqliteWallet(root / "bob");
    MakeOldFormat(root / "wallet.dat");          // the old default wallet: the empty name
    MakeOldFormat(root / "stray.dat");           // a stray old-format file: its own name
    MakeOldFormat(root / "old" / "wallet.dat");  // found through its directory
    MakeOldFormat(root / "deeper" / "x" / "stray.dat"); // not at the top: nothing
    MakeFile(root / "notes.txt", 10, {});
    MakeSqliteWallet(root / "locked" / "inside");
    MakeSqliteWallet(root / "zeta");

    // A directory that can be passed through but not read fails when the walk
    // descends. As root nothing is unreadable, so the listing runs in a child
    // that gives up root first.
    ::chmod(Dir().string().c_str(), 0755);
    // The owner has to be the same id the child switches to, or the child's rights would not be
    // those of the owner.
    if (::geteuid() == 0) test::RunCommand("chown -R 65534:65534 '" + root.string() + "'");
    ::chmod((root / "locked").string().c_str(), 0111);
    const auto list = [&](const fs::path& dir) {
        // Giving up root cannot be undone, so it happens in a child that passes its result back as
        // a string.
        return test::InChild([&] {
            // The group goes first; once the user id is dropped, the process may no longer change
            // its group.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return std::string("cannot drop root");
            std::vector<std::string> names;
            // The brackets make the empty name of the default wallet visible as [].
            for (const auto& p : ListDatabases(dir)) names.push_back("[" + p.string() + "]");
            // The order of a directory walk is not fixed. The brackets take part in the sorting,
            // so [alice/nested] comes before [alice], because '/' sorts before ']'.
            std::sort(names.begin(), names.end());
            std::string joined;
            for (const auto& n : names) joined += n;
            return joined;
        });
    };
    EXPECT_EQ(list(root), "[][alice/nested][alice][bob][old][stray.dat][zeta]");
    // Counted before the next listing, which meets the same locked directory again.
    EXPECT_EQ(m_log.Count("-- skipping."), 1u) << m_log.Text();
    EXPECT_TRUE(m_log.Has("ListDatabases: Permission denied " + (root / "locked").string() + " -- skipping.")) << m_log.Text();
    // A trailing separator changes no name.
    EXPECT_EQ(list(fs::path(root.string() + "/")), "[][alice/nested][alice][bob][old][stray.dat][zeta]");
    ::chmod((root / "locked").string().c_str(), 0755);
    // With reading allowed again the nested wallet appears, so its absence above was due to the
    // mode alone.
    EXPECT_EQ(list(root), "[][alice/nested][alice][bob][locked/inside][old][stray.dat][zeta]");
}

// In contrast to a locked directory, a missing one adds nothing to the log, so the text is
// compared before and after.
TEST_F(WalletFileProbeTest, MissingDirectoryListsNothingQuietly)
{
    const std::string before = m_log.Text();
    EXPECT_TRUE(ListDatabases(Dir() / "missing").empty());
    EXPECT_EQ(m_log.Text(), before);
}

} // namespace
