// The SQLite wallet database on real files, read back with the sqlite3 tool.

#include <test/wallet/wallet_test_setup.h>
#include <util/translation.h>
#include <wallet/sqlite.h>

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wallet;

namespace {

class SQLiteDatabaseTest : public test::WalletStorageTest
{
protected:
    std::unique_ptr<SQLiteDatabase> Open(const fs::path& dir, DatabaseStatus* status_out = nullptr, bilingual_str* error_out = nullptr)
    {
        DatabaseOptions options;
        DatabaseStatus status;
        bilingual_str error;
        auto db = MakeSQLiteDatabase(dir, options, status, error);
        if (status_out) *status_out = status;
        if (error_out) *error_out = error;
        return db;
    }
    fs::path WalletDir() const { return Dir() / "w"; }
    fs::path WalletFile() const { return WalletDir() / "wallet.dat"; }

    static std::string Read(DatabaseBatch& batch, const std::string& key)
    {
        CDataStream value(SER_STORAGE, CLIENT_VERSION);
        if (!batch.ReadKey(Stream(key), value)) return "<none>";
        return value.str();
    }
    static bool Write(DatabaseBatch& batch, const std::string& key, const std::string& value, bool overwrite = true)
    {
        return batch.WriteKey(Stream(key), Stream(value), overwrite);
    }
};

TEST_F(SQLiteDatabaseTest, NewFileCarriesTheNetworkAndSchemaAndReopensUnchanged)
{
    {
        auto db = Open(WalletDir());
        ASSERT_TRUE(db);
        EXPECT_EQ(db->Filename(), WalletFile().string());
        EXPECT_EQ(db->Format(), "sqlite");
        auto batch = db->MakeBatch();
        EXPECT_TRUE(Write(*batch, "k", "v"));
    }
    const auto& start = Params().MessageStart();
    const uint32_t expected = uint32_t{start[0]} << 24 | uint32_t{start[1]} << 16 | uint32_t{start[2]} << 8 | start[3];
    EXPECT_EQ(expected, 1514950226u); // "ZLNR"
    EXPECT_EQ(Sqlite3(WalletFile(), "PRAGMA application_id"), std::to_string(expected) + "\n");
    EXPECT_EQ(Sqlite3(WalletFile(), "PRAGMA user_version"), "0\n");
    const std::string schema = "CREATE TABLE main(key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL)\n";
    EXPECT_EQ(Sqlite3(WalletFile(), "SELECT sql FROM sqlite_master WHERE type='table'"), schema);
    // Owner-only: the file holds keys.
    EXPECT_EQ(fs::status(WalletFile()).permissions() & fs::perms_mask, fs::owner_read | fs::owner_write);
    // The four header bytes at offset 68 are the message start itself.
    std::ifstream in(WalletFile().string(), std::ios::binary);
    char header[72];
    in.read(header, sizeof(header));
    EXPECT_EQ(std::string(header + 68, 4), "ZLNR");

    auto db = Open(WalletDir());
    ASSERT_TRUE(db);
    EXPECT_EQ(Read(*db->MakeBatch(), "k"), "v");
    db.reset();
    EXPECT_EQ(Sqlite3(WalletFile(), "SELECT sql FROM sqlite_master WHERE type='table'"), schema);
    EXPECT_EQ(Sqlite3(WalletFile(), "SELECT hex(key), hex(value) FROM main"), "6B|76\n");
}

TEST_F(SQLiteDatabaseTest, RawOperations)
{
    auto db = Open(WalletDir());
    ASSERT_TRUE(db);
    auto batch = db->MakeBatch();

    EXPECT_TRUE(Write(*batch, "a", "1"));
    // Without overwrite an existing record stays as it was; the refusal is an
    // answer, not an error of the library (inside a transaction too).
    const std::string log_before = m_log.Text();
    EXPECT_FALSE(Write(*batch, "a", "2", /*overwrite=*/false));
    ASSERT_TRUE(batch->TxnBegin());
    EXPECT_FALSE(Write(*batch, "a", "2", /*overwrite=*/false));
    EXPECT_TRUE(Write(*batch, "b", "1", /*overwrite=*/false));
    ASSERT_TRUE(batch->TxnCommit());
    EXPECT_EQ(m_log.Text(), log_before);
    EXPECT_EQ(Read(*batch, "a"), "1");
    EXPECT_EQ(Read(*batch, "b"), "1");
    EXPECT_TRUE(batch->EraseKey(Stream("b")));
    EXPECT_TRUE(Write(*batch, "a", "3", /*overwrite=*/true));
    EXPECT_EQ(Read(*batch, "a"), "3");

    // Reads append; a missing key reads false without a log line.
    CDataStream value = Stream("xy");
    EXPECT_TRUE(batch->ReadKey(Stream("a"), value));
    EXPECT_EQ(value.str(), "xy3");
    const std::string before = m_log.Text();
    EXPECT_EQ(Read(*batch, "missing"), "<none>");
    EXPECT_FALSE(batch->HasKey(Stream("missing")));
    EXPECT_EQ(m_log.Text(), before);
    EXPECT_TRUE(batch->HasKey(Stream("a")));

    // Erasing a missing key succeeds; an erased key is gone.
    EXPECT_TRUE(batch->EraseKey(Stream("missing")));
    EXPECT_TRUE(batch->EraseKey(Stream("a")));
    EXPECT_FALSE(batch->HasKey(Stream("a")));

    // Bytes with zeros and empty values survive as they are.
    const std::string binary("\x00\x01\x00\xff", 4);
    EXPECT_TRUE(Write(*batch, binary, ""));
    EXPECT_EQ(Read(*batch, binary), "");
    EXPECT_TRUE(batch->HasKey(Stream(binary)));

    // A write that truly fails still says why, with or without overwrite.
    db->RefuseWrites();
    for (const bool overwrite : {false, true}) {
        EXPECT_FALSE(Write(*batch, "c", "1", overwrite));
    }
    EXPECT_TRUE(m_log.Has("WriteKey: Unable to execute statement: "));
    EXPECT_EQ(Read(*batch, "c"), "<none>");
}

TEST_F(SQLiteDatabaseTest, CursorWalk)
{
    auto db = Open(WalletDir());
    ASSERT_TRUE(db);
    auto batch = db->MakeBatch();
    CDataStream key(SER_STORAGE, CLIENT_VERSION), value(SER_STORAGE, CLIENT_VERSION);
    bool complete = true;

    EXPECT_FALSE(batch->ReadAtCursor(key, value, complete)); // no walk begun
    EXPECT_FALSE(complete);

    ASSERT_TRUE(batch->StartCursor());
    ASSERT_TRUE(batch->ReadAtCursor(key, value, complete));
    EXPECT_TRUE(complete); // empty table
    batch->CloseCursor();

    std::map<std::string, std::string> written;
    ASSERT_TRUE(batch->TxnBegin());
    for (int i = 0; i < 50; ++i) {
        written["k" + std::to_string(i)] = "v" + std::to_string(i * i);
        ASSERT_TRUE(Write(*batch, "k" + std::to_string(i), written["k" + std::to_string(i)]));
    }
    ASSERT_TRUE(batch->TxnCommit());
    for (int pass = 0; pass < 2; ++pass) { // a closed walk starts over
        std::map<std::string, std::string> seen;
        ASSERT_TRUE(batch->StartCursor());
        while (true) {
            CDataStream k(SER_STORAGE, CLIENT_VERSION), v(SER_STORAGE, CLIENT_VERSION);
            ASSERT_TRUE(batch->ReadAtCursor(k, v, complete));
            if (complete) break;
            seen[k.str()] = v.str();
        }
        batch->CloseCursor();
        EXPECT_EQ(seen, written);
    }
}

TEST_F(SQLiteDatabaseTest, ABatchMadeAfterOthersClosedStartsAfresh)
{
    auto db = Open(WalletDir());
    ASSERT_TRUE(db);
    const auto walk = [](DatabaseBatch& batch, size_t stop_after) {
        std::vector<std::string> keys;
        bool complete = false;
        if (!batch.StartCursor()) return keys;
        while (keys.size() < stop_after) {
            CDataStream k(SER_STORAGE, CLIENT_VERSION), v(SER_STORAGE, CLIENT_VERSION);
            if (!batch.ReadAtCursor(k, v, complete) || complete) break;
            keys.push_back(k.str());
        }
        return keys;
    };
    {
        auto batch = db->MakeBatch();
        for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(Write(*batch, key, std::string(key) + "1"));
    }
    std::vector<std::string> all{"a", "b", "c"};
    // Closed in the middle of a walk, of a read's binding and of a transaction.
    for (int round = 0; round < 3; ++round) {
        {
            auto batch = db->MakeBatch();
            EXPECT_EQ(walk(*batch, 2).size(), 2u); // cursor left open
            ASSERT_TRUE(batch->TxnBegin());
            ASSERT_TRUE(Write(*batch, "d", "never"));
        }
        auto batch = db->MakeBatch();
        EXPECT_EQ(walk(*batch, 10), all) << "round " << round;
        batch->CloseCursor();
        EXPECT_EQ(Read(*batch, "d"), "<none>");
        EXPECT_EQ(Read(*batch, "b"), "b1");
        ASSERT_TRUE(batch->TxnBegin());
        ASSERT_TRUE(Write(*batch, "e" + std::to_string(round), "x"));
        ASSERT_TRUE(batch->TxnCommit());
        all.push_back("e" + std::to_string(round));
    }
    // After a rewrite no statement prepared before it is used: SQLite would
    // prepare it again and log an error.
    ASSERT_TRUE(db->Rewrite());
    {
        auto batch = db->MakeBatch();
        ASSERT_TRUE(Write(*batch, "f", "1"));
        EXPECT_EQ(Read(*batch, "f"), "1");
    }
    EXPECT_FALSE(m_log.Has("SQLite Error")) << m_log.Text();
    all.push_back("f");
    // Nor are the statements of a batch alive across a rewrite handed on when it
    // closes after it.
    {
        auto across = db->MakeBatch();
        EXPECT_EQ(Read(*across, "a"), "a1");
        ASSERT_TRUE(db->Rewrite());
    }
    {
        auto batch = db->MakeBatch();
        EXPECT_EQ(Read(*batch, "f"), "1");
    }
    EXPECT_FALSE(m_log.Has("SQLite Error")) << m_log.Text();
    // More batches alive at once than are kept when they close: the connection
    // still closes, which it refuses while any statement is left.
    {
        std::vector<std::unique_ptr<DatabaseBatch>> batches;
        for (int i = 0; i < 20; ++i) batches.push_back(db->MakeBatch());
        for (auto& batch : batches) EXPECT_EQ(Read(*batch, "a"), "a1");
    }
    EXPECT_EQ(walk(*db->MakeBatch(), 10), all);
    EXPECT_NO_THROW(db->Close());
    EXPECT_EQ(db->m_db, nullptr);
}

TEST_F(SQLiteDatabaseTest, TransactionsDoNotNestAndBelongToTheBatchThatBeganThem)
{
    auto db = Open(WalletDir());
    ASSERT_TRUE(db);
    {
        auto a = db->MakeBatch();
        EXPECT_FALSE(a->TxnCommit());
        EXPECT_FALSE(a->TxnAbort());
        EXPECT_TRUE(a->TxnBegin());
        EXPECT_FALSE(a->TxnBegin());
        EXPECT_TRUE(a->TxnAbort());
    }

    // A begins, B writes and goes, A commits: both writes are in the file.
    {
        auto a = db->MakeBatch();
        ASSERT_TRUE(a->TxnBegin());
        ASSERT_TRUE(Write(*a, "a", "1"));
        {
            auto b = db->MakeBatch();
            EXPECT_FALSE(b->TxnBegin());
            EXPECT_FALSE(b->TxnCommit()); // not B's to end
            ASSERT_TRUE(Write(*b, "b", "2"));
        }
        EXPECT_TRUE(a->TxnCommit());
    }
    EXPECT_EQ(m_log.Count("Batch closed unexpectedly"), 0u);

    // A goes uncommitted: neither write is there, and the rollback is logged once.
    {
        auto a = db->MakeBatch();
        ASSERT_TRUE(a->TxnBegin());
        ASSERT_TRUE(Write(*a, "c", "3"));
        {
            auto b = db->MakeBatch();
            ASSERT_TRUE(Write(*b, "d", "4"));
        }
    }
    EXPECT_EQ(m_log.Count("SQLiteBatch: Batch closed unexpectedly without the transaction being explicitly committed or aborted"), 1u);
    db.reset();
    EXPECT_EQ(Sqlite3(WalletFile(), "SELECT key, value FROM main ORDER BY key"), "a|1\nb|2\n");
}

// A write that fails inside a transaction keeps the transaction from
// committing: the file then holds none of the operation, as its caller is told.
TEST_F(SQLiteDatabaseTest, AFailedWriteKeepsItsTransactionFromCommitting)
{
    auto db = Open(WalletDir());
    ASSERT_TRUE(db);
    const auto exec = [&](const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(db->m_db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    };
    {
        auto batch = db->MakeBatch();
        ASSERT_TRUE(Write(*batch, "kept", "0"));
    }
    struct Row {
        const char* what;
        const char* trigger_on; // the statement the trigger refuses
    };
    const Row rows[] = {{"a write fails", "INSERT"}, {"an erase fails", "DELETE"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        exec(std::string("CREATE TEMP TRIGGER zelno_test_refuse BEFORE ") + r.trigger_on +
             " ON main WHEN " + (std::string(r.trigger_on) == "INSERT" ? "NEW" : "OLD") +
             ".key = X'62' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        if (std::string(r.trigger_on) == "DELETE") {
            auto batch = db->MakeBatch();
            ASSERT_TRUE(Write(*batch, "b", "old"));
        }
        auto batch = db->MakeBatch();
        ASSERT_TRUE(batch->TxnBegin());
        ASSERT_TRUE(Write(*batch, "a", "1"));
        if (std::string(r.trigger_on) == "INSERT") {
            EXPECT_FALSE(Write(*batch, "b", "2"));
        } else {
            EXPECT_FALSE(batch->EraseKey(Stream("b")));
        }
        EXPECT_FALSE(batch->TxnCommit());
        EXPECT_TRUE(batch->TxnAbort());
        exec("DROP TRIGGER zelno_test_refuse;");
        EXPECT_EQ(Read(*batch, "a"), "<none>");
        // The next transaction commits as before.
        ASSERT_TRUE(batch->TxnBegin());
        ASSERT_TRUE(Write(*batch, "c", "3"));
        EXPECT_TRUE(batch->TxnCommit());
        EXPECT_TRUE(batch->EraseKey(Stream("b")));
        EXPECT_TRUE(batch->EraseKey(Stream("c")));
    }
    db.reset();
    EXPECT_EQ(Sqlite3(WalletFile(), "SELECT key, value FROM main ORDER BY key"), "kept|0\n");
}

TEST_F(SQLiteDatabaseTest, SecondProcessIsLockedOut)
{
    // The child is forked before this process touches SQLite, so it inherits none
    // of the library's state; it tries the file once told that it is held here.
    int go[2], result[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c;
        if (::read(go[0], &c, 1) != 1) ::_exit(1);
        DatabaseStatus status;
        bilingual_str error;
        auto other = MakeSQLiteDatabase(WalletDir(), DatabaseOptions{}, status, error);
        const std::string text = strprintf("%d %s", static_cast<int>(status), error.original);
        const bool ok = ::write(result[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(ok ? 0 : 1);
    }
    ::close(go[0]);
    ::close(result[1]);
    auto db = Open(WalletDir());
    ASSERT_TRUE(db);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    std::string answer;
    char buf[512];
    for (ssize_t n; (n = ::read(result[0], buf, sizeof(buf))) > 0;) answer.append(buf, n);
    ::close(go[1]);
    ::close(result[0]);
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    EXPECT_EQ(answer, strprintf("%d SQLiteDatabase: Unable to obtain an exclusive lock on the database, is it being used by another instance of Zelno Core?\n",
                                static_cast<int>(DatabaseStatus::LOAD_FAILED)));

    // A second connection in this process is refused alike.
    DatabaseStatus status;
    bilingual_str error;
    EXPECT_FALSE(Open(WalletDir(), &status, &error));
    EXPECT_EQ(status, DatabaseStatus::LOAD_FAILED);
    EXPECT_NE(error.original.find("Unable to obtain an exclusive lock"), std::string::npos);
    // The first connection is unharmed.
    EXPECT_TRUE(Write(*db->MakeBatch(), "k", "v"));
}

// A file whose header still says SQLite (and this network) but whose pages are
// cut off or damaged, or some other file under the wallet's name, is reported as
// that file, damaged or not a wallet file, never as a lock held elsewhere; the
// open leaves its bytes as they were.
TEST_F(SQLiteDatabaseTest, DamagedOrForeignFilesAreNamedAsSuch)
{
    const auto bytes = [](const fs::path& file) {
        std::ifstream in(file.string(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const auto store = [](const fs::path& file, const std::string& data) {
        std::ofstream(file.string(), std::ios::binary | std::ios::trunc) << data;
    };
    struct Case {
        const char* name;
        std::function<std::string(std::string)> damage;
        const char* sqlite_reason;
    };
    const std::vector<Case> cases{
        {"cut after its first page", [](std::string b) { return b.substr(0, 4096); }, "database disk image is malformed"},
        {"page size bytes flipped", [](std::string b) {
             return b.replace(16, 2, {static_cast<char>(b.at(16) ^ 0xff), static_cast<char>(b.at(17) ^ 0xff)});
         }, "file is not a database"},
        {"first page overwritten after the header",
         [](std::string b) { return b.replace(100, 4096 - 100, std::string(4096 - 100, '\xa5')); }, "database disk image is malformed"},
        {"a text file", [](std::string) { return std::string(600, 'x'); }, "file is not a database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = Dir() / c.name;
        {
            auto db = Open(dir);
            ASSERT_TRUE(db);
            auto batch = db->MakeBatch();
            for (int i = 0; i < 100; ++i) ASSERT_TRUE(Write(*batch, strprintf("key%04d", i), std::string(200, 'x')));
        }
        const fs::path file = dir / "wallet.dat";
        ASSERT_GT(fs::file_size(file), 3 * 4096U);
        store(file, c.damage(bytes(file)));
        const std::string before = bytes(file);
        DatabaseStatus status;
        bilingual_str error;
        EXPECT_FALSE(Open(dir, &status, &error));
        EXPECT_EQ(status, DatabaseStatus::LOAD_FAILED);
        EXPECT_EQ(error.original, strprintf("SQLiteDatabase: The wallet file %s is damaged or is not a wallet file (%s)\n",
                                            file.string(), c.sqlite_reason));
        EXPECT_EQ(bytes(file), before);
    }
}

TEST_F(SQLiteDatabaseTest, VerifyRefusesOtherNetworksSchemasAndDamage)
{
    // Other network: the application id rewritten outside.
    ASSERT_TRUE(Open(Dir() / "net"));
    Sqlite3(Dir() / "net" / "wallet.dat", "PRAGMA application_id = 1");
    // Another schema version.
    ASSERT_TRUE(Open(Dir() / "ver"));
    Sqlite3(Dir() / "ver" / "wallet.dat", "PRAGMA user_version = 1");
    // A damaged page: one stored record's key changed in the file, so the table
    // and its key index disagree.
    {
        auto db = Open(Dir() / "dmg");
        ASSERT_TRUE(db);
        auto batch = db->MakeBatch();
        ASSERT_TRUE(batch->TxnBegin());
        for (int i = 0; i < 400; ++i) ASSERT_TRUE(Write(*batch, strprintf("key%04d", i), std::string(200, 'x')));
        ASSERT_TRUE(batch->TxnCommit());
    }
    {
        const std::string path = (Dir() / "dmg" / "wallet.dat").string();
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const size_t at = bytes.find("key0123" + std::string(8, 'x')); // the table's copy, not the index's
        ASSERT_NE(at, std::string::npos);
        bytes[at + 2] = 'z';
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    struct Case {
        const char* dir;
        std::string error_prefix;
    };
    const Case cases[] = {
        {"net", "SQLiteDatabase: Unexpected application id. Expected 1514950226, got 1"},
        {"ver", "SQLiteDatabase: Unknown sqlite wallet schema version 1. Only version 0 is supported"},
        {"dmg", "Failed to verify database " + (Dir() / "dmg" / "wallet.dat").string() + ": the file is damaged"},
    };
    for (const Case& c : cases) {
        DatabaseStatus status;
        bilingual_str error;
        EXPECT_FALSE(Open(Dir() / c.dir, &status, &error)) << c.dir;
        EXPECT_EQ(status, DatabaseStatus::VERIFY_FAILED) << c.dir;
        EXPECT_EQ(error.original.substr(0, c.error_prefix.size()), c.error_prefix) << c.dir << ": " << error.original;
    }
    // The answer names the file and says it is damaged; SQLite's own lines go to
    // the log only.
    DatabaseStatus status;
    bilingual_str error;
    const std::string dmg = (Dir() / "dmg" / "wallet.dat").string();
    const size_t logged = m_log.Count("row 124 missing from index sqlite_autoindex_main_1");
    Open(Dir() / "dmg", &status, &error);
    EXPECT_EQ(error.original, "Failed to verify database " + dmg +
                                  ": the file is damaged (integrity check faults: 1, listed in debug.log)");
    EXPECT_EQ(error.original.find("sqlite_autoindex"), std::string::npos);
    EXPECT_EQ(m_log.Count("SQLiteDatabase: integrity check of " + dmg +
                          ": row 124 missing from index sqlite_autoindex_main_1\n"),
              logged + 1);

    // Without verification the other network's file opens.
    DatabaseOptions options;
    options.verify = false;
    bilingual_str e2;
    EXPECT_TRUE(MakeSQLiteDatabase(Dir() / "net", options, status, e2));
    EXPECT_EQ(status, DatabaseStatus::OK);
}

// A read fault under a mapping would be a signal that ends the process: the file is
// read with read calls in every phase, verified or not, during a walk and after.
TEST_F(SQLiteDatabaseTest, FileIsNeverReadThroughAMapping)
{
    const auto mapped_bytes = [](SQLiteDatabase& db) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db.m_db, "PRAGMA mmap_size", -1, &stmt, nullptr), SQLITE_OK);
        const sqlite3_int64 bytes = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        return bytes;
    };
    const auto walk = [&](SQLiteDatabase& db, DatabaseBatch& batch) {
        std::map<std::string, std::string> seen;
        bool complete = false;
        EXPECT_TRUE(batch.StartCursor());
        EXPECT_EQ(mapped_bytes(db), 0);
        while (!complete) {
            CDataStream k(SER_STORAGE, CLIENT_VERSION), v(SER_STORAGE, CLIENT_VERSION);
            if (!batch.ReadAtCursor(k, v, complete)) break;
            if (!complete) seen[k.str()] = v.str();
        }
        batch.CloseCursor();
        EXPECT_TRUE(complete);
        return seen;
    };
    {
        auto db = Open(WalletDir());
        ASSERT_TRUE(db);
        auto batch = db->MakeBatch();
        ASSERT_TRUE(batch->TxnBegin());
        for (int i = 0; i < 300; ++i) ASSERT_TRUE(Write(*batch, strprintf("key%04d", i), std::string(200, 'x')));
        ASSERT_TRUE(batch->TxnCommit());
    }
    {
        DatabaseOptions unverified;
        unverified.verify = false;
        DatabaseStatus status;
        bilingual_str error;
        auto db = MakeSQLiteDatabase(WalletDir(), unverified, status, error);
        ASSERT_TRUE(db);
        EXPECT_EQ(mapped_bytes(*db), 0);
    }
    {
        auto db = Open(WalletDir());
        ASSERT_TRUE(db);
        EXPECT_EQ(mapped_bytes(*db), 0);
        auto batch = db->MakeBatch();
        ASSERT_TRUE(Write(*batch, "key0007", "changed"));
        EXPECT_EQ(Read(*batch, "key0007"), "changed");
        const auto seen = walk(*db, *batch);
        EXPECT_EQ(seen.size(), 300U);
        EXPECT_EQ(seen.at("key0007"), "changed");
        EXPECT_EQ(mapped_bytes(*db), 0);
        ASSERT_TRUE(Write(*batch, "key0008", "after"));
        EXPECT_EQ(walk(*db, *batch).at("key0008"), "after");
        EXPECT_EQ(mapped_bytes(*db), 0);
    }
    EXPECT_EQ(Sqlite3(WalletFile(), "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(Sqlite3(WalletFile(), "SELECT value FROM main WHERE key IN (CAST('key0007' AS BLOB), CAST('key0008' AS BLOB)) ORDER BY key"),
              "changed\nafter\n");
    EXPECT_EQ(Sqlite3(WalletFile(), "SELECT count(*) FROM main"), "300\n");

    // Nothing to map in memory: the library reports no mapping size at all.
    auto mock = CreateMockWalletDatabase();
    bilingual_str error;
    EXPECT_TRUE(mock->Verify(error));
    EXPECT_LE(mapped_bytes(*mock), 0);
}

TEST_F(SQLiteDatabaseTest, StatementsThatFailToPrepareLeaveTheConnectionClosable)
{
    auto db = Open(WalletDir());
    ASSERT_TRUE(db);
    // A third column: the read statement still prepares, the insert no longer does.
    ASSERT_EQ(sqlite3_exec(db->m_db, "ALTER TABLE main ADD COLUMN extra BLOB", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        db->MakeBatch();
        FAIL() << "batch made over a table it cannot insert into";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("SQLiteDatabase: Failed to setup SQL statements: ", 0), 0u) << e.what();
    }
    EXPECT_NO_THROW(db->Close());
    EXPECT_EQ(db->m_db, nullptr);
}

TEST_F(SQLiteDatabaseTest, Backup)
{
    auto db = Open(WalletDir());
    ASSERT_TRUE(db);
    {
        auto batch = db->MakeBatch();
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(Write(*batch, strprintf("k%03d", i), strprintf("v%d", i)));
    }
    // The library reports the failed open through its own log hook; Backup
    // itself adds nothing.
    EXPECT_FALSE(db->Backup((Dir() / "no" / "such" / "dir" / "copy.dat").string()));
    EXPECT_FALSE(m_log.Has("Backup: "));

    const fs::path copy = Dir() / "copy.dat";
    const mode_t old_umask = ::umask(022);
    const bool backed_up = db->Backup(copy.string());
    ::umask(old_umask);
    ASSERT_TRUE(backed_up);
    // Owner-only even under a permissive umask: the copy holds the wallet's keys.
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms_mask, fs::owner_read | fs::owner_write);
    EXPECT_EQ(Sqlite3(copy, "SELECT count(*), min(key), max(key), sum(length(value)) FROM main"), "100|k000|k099|290\n");
    db.reset();
    EXPECT_EQ(Sqlite3(copy, "SELECT group_concat(hex(key) || hex(value)) FROM main ORDER BY key"),
              Sqlite3(WalletFile(), "SELECT group_concat(hex(key) || hex(value)) FROM main ORDER BY key"));
    EXPECT_EQ(Sqlite3(copy, "PRAGMA application_id"), "1514950226\n");
}

TEST_F(SQLiteDatabaseTest, InMemoryDatabaseMakesNoFile)
{
    auto db = CreateMockWalletDatabase();
    EXPECT_EQ(db->Filename(), "");
    auto batch = db->MakeBatch();
    EXPECT_TRUE(Write(*batch, "k", "v"));
    EXPECT_EQ(Read(*batch, "k"), "v");
    bilingual_str error;
    EXPECT_TRUE(db->Verify(error)) << error.original;
    EXPECT_TRUE(fs::is_empty(Dir()) || !fs::exists(Dir() / "wallet.dat"));
}

TEST_F(SQLiteDatabaseTest, LibraryLivesFromTheFirstDatabaseToTheLast)
{
    // The library accepts configuration only while it is shut down.
    const auto shut_down = [] { return sqlite3_config(SQLITE_CONFIG_SERIALIZED) == SQLITE_OK; };
    ASSERT_TRUE(shut_down());
    for (int round = 0; round < 2; ++round) {
        auto a = Open(Dir() / "a");
        auto b = CreateMockWalletDatabase();
        ASSERT_TRUE(a && b);
        EXPECT_FALSE(shut_down());
        a.reset();
        EXPECT_FALSE(shut_down());
        EXPECT_TRUE(Write(*b->MakeBatch(), "k", "v"));
        b.reset();
        EXPECT_TRUE(shut_down()); // and the next round sets it up again
    }
}

TEST_F(SQLiteDatabaseTest, ErasedRecordsAreOverwrittenInTheFile)
{
    const std::string secret = "SECRETSECRETSECRETSECRET0123456789";
    {
        auto db = Open(WalletDir());
        ASSERT_TRUE(db);
        auto batch = db->MakeBatch();
        ASSERT_TRUE(Write(*batch, "key", secret));
        ASSERT_TRUE(batch->EraseKey(Stream("key")));
    }
    std::ifstream in(WalletFile().string(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(secret), std::string::npos);
}

TEST_F(SQLiteDatabaseTest, KilledWriterLeavesAllOrNothing)
{
    // A child writes 1,000 records in one transaction and is killed: before the
    // commit, at an unknown moment during the writes, or after the commit. The
    // reopened file always verifies and holds none or all of each round.
    constexpr int ROUNDS = 40, RECORDS = 1000;
    int committed = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        const int kind = round % 3; // 0: before the commit, 1: mid-write, 2: after it
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            DatabaseStatus status;
            bilingual_str error;
            auto db = MakeSQLiteDatabase(WalletDir(), DatabaseOptions{}, status, error);
            if (!db) ::_exit(1);
            auto batch = db->MakeBatch();
            if (!batch->TxnBegin()) ::_exit(2);
            if (kind == 1 && ::write(ready[1], "b", 1) != 1) ::_exit(3);
            for (int i = 0; i < RECORDS; ++i) {
                if (!Write(*batch, strprintf("r%02d-%04d", round, i), std::string(100, 'v'))) ::_exit(4);
            }
            if (kind == 2 && !batch->TxnCommit()) ::_exit(5);
            if (kind != 1 && ::write(ready[1], "w", 1) != 1) ::_exit(6);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1) << "round " << round;
        ::close(ready[0]);
        if (kind == 1) ::usleep(static_cast<useconds_t>((round * 1777) % 20000));
        ::kill(child, SIGKILL);
        int wstatus = 0;
        ::waitpid(child, &wstatus, 0);
        ASSERT_TRUE(WIFSIGNALED(wstatus)) << "round " << round;

        DatabaseStatus status;
        bilingual_str error;
        auto db = MakeSQLiteDatabase(WalletDir(), DatabaseOptions{}, status, error);
        ASSERT_TRUE(db) << error.original;
        size_t count = 0;
        auto batch = db->MakeBatch();
        ASSERT_TRUE(batch->StartCursor());
        while (true) {
            CDataStream k(SER_STORAGE, CLIENT_VERSION), v(SER_STORAGE, CLIENT_VERSION);
            bool complete = false;
            ASSERT_TRUE(batch->ReadAtCursor(k, v, complete));
            if (complete) break;
            ++count;
        }
        batch->CloseCursor();
        if (kind == 2) ++committed;
        EXPECT_EQ(count, static_cast<size_t>(committed * RECORDS)) << "round " << round;
    }
    EXPECT_EQ(committed, 13);
}

} // namespace
