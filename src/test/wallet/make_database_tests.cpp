// The wallet database factory's decisions, row by row.

#include <test/wallet/wallet_test_setup.h>
#include <util/translation.h>
#include <wallet/sqlite.h>
#include <wallet/walletdb.h>

#include <fstream>

using namespace wallet;

namespace {

// Checks how MakeDatabase chooses between opening, creating and refusing, given what lies at a
// path and which options are set. A table covers combinations of the two, and each row builds its
// own path under Dir() before the call. The other tests take single cases further: a new database
// written to and read back by the sqlite3 tool, an old-format file named directly, and a plain
// file standing where a directory is needed. Refusals are judged by status and message together,
// since several share one status.
class MakeDatabaseTest : public test::WalletStorageTest
{
};

TEST_F(MakeDatabaseTest, DecisionTable)
{
    // "Both formats found" cannot be made on this platform: the two probes read
    // one "wallet.dat", and the SQLite header's bytes 12-15 are never the old magic.
    enum class Found { MISSING, NOTHING, SQLITE, OLD };
    // MISSING leaves the path uncreated, NOTHING makes an empty directory, and SQLITE and OLD put
    // a wallet.dat of that format into it.
    struct Row {
        Found found;
        bool must_exist;
        bool must_be_new;
        // With nullopt the caller demands no particular format.
        std::optional<DatabaseFormat> required;
        DatabaseStatus status;
        const char* message; // %s is the path; empty for success
    };
    constexpr auto S = DatabaseFormat::SQLITE;
    constexpr auto B = DatabaseFormat::BERKELEY;
    // These strings are named variables because the rows keep only c_str() pointers into them.
    const std::string not_found = "Failed to load database path '%s'. Path does not exist.";
    const std::string refused = "Failed to open database path '%s'. Build does not support Berkeley DB database format.";
    const std::string unrecognised = "Failed to load database path '%s'. Data is not in recognized format.";
    const std::string exists = "Failed to create database path '%s'. Database already exists.";
    const std::string not_required = "Failed to load database path '%s'. Data is not in required format.";
    // The rows also fix the order of the checks. An OLD file with must_be_new gives
    // ALREADY_EXISTS, whatever its format. An OLD file with SQLITE required gives the "not in
    // required format" message, and only without that mismatch does the missing Berkeley support
    // get reported.
    const Row rows[] = {
        {Found::MISSING, true, false, std::nullopt, DatabaseStatus::NOT_FOUND, not_found.c_str()},
        {Found::MISSING, false, false, std::nullopt, DatabaseStatus::OK, ""},
        {Found::MISSING, false, true, S, DatabaseStatus::OK, ""},
        {Found::MISSING, false, false, B, DatabaseStatus::BAD_FORMAT, refused.c_str()},
        {Found::NOTHING, true, false, std::nullopt, DatabaseStatus::BAD_FORMAT, unrecognised.c_str()},
        {Found::NOTHING, false, false, std::nullopt, DatabaseStatus::OK, ""},
        {Found::NOTHING, false, false, B, DatabaseStatus::BAD_FORMAT, refused.c_str()},
        {Found::SQLITE, false, true, std::nullopt, DatabaseStatus::ALREADY_EXISTS, exists.c_str()},
        {Found::OLD, false, true, S, DatabaseStatus::ALREADY_EXISTS, exists.c_str()},
        {Found::SQLITE, true, false, B, DatabaseStatus::BAD_FORMAT, not_required.c_str()},
        {Found::SQLITE, true, false, S, DatabaseStatus::OK, ""},
        {Found::OLD, true, false, S, DatabaseStatus::BAD_FORMAT, not_required.c_str()},
        {Found::OLD, true, false, std::nullopt, DatabaseStatus::BAD_FORMAT, refused.c_str()},
        {Found::OLD, false, false, B, DatabaseStatus::BAD_FORMAT, refused.c_str()},
    };

    int n = 0;
    for (const Row& row : rows) {
        // Each row has a fresh path, so no row sees another's files. n is already raised
        // afterwards, hence n - 1 in the messages: the first row uses "row0" and reports 0.
        const fs::path path = Dir() / ("row" + std::to_string(n++));
        if (row.found != Found::MISSING) fs::create_directories(path);
        if (row.found == Found::SQLITE) {
            DatabaseStatus s;
            bilingual_str e;
            // The returned database is a temporary and is gone before MakeDatabase opens the same
            // path.
            ASSERT_TRUE(MakeSQLiteDatabase(path, DatabaseOptions{}, s, e));
        }
        if (row.found == Found::OLD) {
            std::string bytes(4096, '\0');
            // The old magic at offset 12 in little-endian order. The length 4 is needed for the
            // final zero byte: without it three bytes would replace four and the file would shrink
            // to 4095.
            bytes.replace(12, 4, std::string("\x62\x31\x05\x00", 4));
            // The stream is a temporary, so the file is flushed and closed when the statement
            // ends.
            std::ofstream((path / "wallet.dat").string(), std::ios::binary) << bytes;
        }
        DatabaseOptions options;
        options.must_exist = row.must_exist;
        options.must_be_new = row.must_be_new;
        options.required_format = row.required;
        // Starts at a value that no row expects, so a call that never sets the status fails its
        // row.
        DatabaseStatus status = DatabaseStatus::CREATE_FAILED;
        bilingual_str error;
        auto db = MakeDatabase(path, options, status, error);
        EXPECT_EQ(status, row.status) << "row " << n - 1;
        EXPECT_EQ(error.original, strprintf(row.message, path.string())) << "row " << n - 1;
        EXPECT_EQ(error.translated, error.original);
        EXPECT_EQ(db != nullptr, row.status == DatabaseStatus::OK) << "row " << n - 1;
        if (db) {
            EXPECT_EQ(db->Format(), "sqlite");
            // Only rows that began with a SQLite file are held to the header here; the next test
            // checks it for a new path, after a write.
            EXPECT_TRUE(IsSQLiteFile(path / "wallet.dat") || row.found == Found::MISSING || row.found == Found::NOTHING);
        }
    }
}

TEST_F(MakeDatabaseTest, NewDatabaseIsAFileSqliteReads)
{
    DatabaseStatus status;
    bilingual_str error;
    {
        auto db = MakeDatabase(Dir() / "new", DatabaseOptions{}, status, error);
        ASSERT_TRUE(db);
        // The block closes the database before an outside program reads the file.
        ASSERT_TRUE(db->MakeBatch()->WriteKey(Stream("k"), Stream("v")));
    }
    EXPECT_TRUE(IsSQLiteFile(Dir() / "new" / "wallet.dat"));
    // The sqlite3 tool separates columns with "|" and ends each row with a newline.
    EXPECT_EQ(Sqlite3(Dir() / "new" / "wallet.dat", "SELECT key, value FROM main"), "k|v\n");
}

TEST_F(MakeDatabaseTest, OldFormatFileGivenDirectlyIsRefused)
{
    std::string bytes(4096, '\0');
    // The same magic in the opposite byte order from the table's file. Here the explicit length
    // matters even more, as the literal begins with a zero byte and would otherwise be an empty
    // string.
    bytes.replace(12, 4, std::string("\x00\x05\x31\x62", 4));
    std::ofstream((Dir() / "old.dat").string(), std::ios::binary) << bytes;
    DatabaseStatus status;
    bilingual_str error;
    EXPECT_FALSE(MakeDatabase(Dir() / "old.dat", DatabaseOptions{}, status, error));
    EXPECT_EQ(status, DatabaseStatus::BAD_FORMAT);
    // No format was required, so the message is the one about missing support, as in the table's
    // OLD row with nullopt.
    EXPECT_EQ(error.original, strprintf("Failed to open database path '%s'. Build does not support Berkeley DB database format.", (Dir() / "old.dat").string()));
}

TEST_F(MakeDatabaseTest, UnopenableFileIsALoadFailure)
{
    // A file where the wallet directory should be: the backend cannot make it.
    std::ofstream((Dir() / "file").string()) << "x";
    DatabaseStatus status;
    bilingual_str error;
    EXPECT_FALSE(MakeDatabase(Dir() / "file", DatabaseOptions{}, status, error));
    // The default options allow creation, so the failure comes from the attempt to make the
    // database and not from a format check.
    EXPECT_EQ(status, DatabaseStatus::LOAD_FAILED);
    // Only the path is looked for; the rest of the wording is left open.
    EXPECT_NE(error.original.find((Dir() / "file").string()), std::string::npos) << error.original;
}

} // namespace
