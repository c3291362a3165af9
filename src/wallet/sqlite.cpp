#include <wallet/sqlite.h>

#include <chainparams.h>
#include <compat/files.h>
#include <support/cleanse.h>
#include <logging.h>
#include <util/strprintf.h>
#include <util/args.h>
#include <util/fs_helpers.h>
#include <util/translation.h>

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace wallet {

namespace {

std::mutex g_sqlite_mutex;
int g_sqlite_count = 0; // guarded by g_sqlite_mutex

void ErrorLogCallback(void* arg, int code, const char* msg)
{
    // The library holds a mutex while it calls this: keep it short.
    assert(arg == nullptr);
    // A statement prepared before a rewrite of the file (the one after replaced
    // secrets) is prepared again at its next use, which SQLite reports as a
    // changed schema: no error of the wallet's, and a failed retry is reported
    // by the statement's own caller.
    if ((code & 0xff) == SQLITE_SCHEMA) return;
    LogPrintf("SQLite Error. Code: %d. Message: %s\n", code, msg);
}

/** The network's message start read big-endian: the file's application id. */
uint32_t ApplicationId()
{
    const auto& start = Params().MessageStart();
    return uint32_t{start[0]} << 24 | uint32_t{start[1]} << 16 | uint32_t{start[2]} << 8 | uint32_t{start[3]};
}

void SetPragma(sqlite3* db, const std::string& key, const std::string& value, const std::string& err_msg)
{
    const std::string stmt = strprintf("PRAGMA %s = %s", key, value);
    const int ret = sqlite3_exec(db, stmt.c_str(), nullptr, nullptr, nullptr);
    if (ret != SQLITE_OK) {
        throw std::runtime_error(strprintf("SQLiteDatabase: %s: %s\n", err_msg, sqlite3_errstr(ret)));
    }
}

std::optional<int> ReadPragmaInteger(sqlite3* db, const std::string& key, const std::string& description, bilingual_str& error)
{
    const std::string stmt_text = strprintf("PRAGMA %s", key);
    sqlite3_stmt* pragma_read_stmt{nullptr};
    int ret = sqlite3_prepare_v2(db, stmt_text.c_str(), -1, &pragma_read_stmt, nullptr);
    if (ret != SQLITE_OK) {
        sqlite3_finalize(pragma_read_stmt);
        error = Untranslated(strprintf("SQLiteDatabase: Failed to prepare the statement to fetch %s: %s", description, sqlite3_errstr(ret)));
        return std::nullopt;
    }
    ret = sqlite3_step(pragma_read_stmt);
    if (ret != SQLITE_ROW) {
        sqlite3_finalize(pragma_read_stmt);
        error = Untranslated(strprintf("SQLiteDatabase: Failed to fetch %s: %s", description, sqlite3_errstr(ret)));
        return std::nullopt;
    }
    const int result = sqlite3_column_int(pragma_read_stmt, 0);
    sqlite3_finalize(pragma_read_stmt);
    return result;
}

/** Whether a failed statement's result says the file's bytes are not a database
 *  SQLite can read (a damaged file, or some other file under the wallet's name),
 *  as opposed to a lock held elsewhere or a failing disk. */
bool IsDamagedFileResult(int ret)
{
    const int primary = ret & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

/** The error of a failed step of opening the file: a damaged or foreign file is
 *  named as such, so that nobody goes looking for another process or a disk fault. */
std::runtime_error OpenError(int ret, const std::string& file, const std::string& otherwise)
{
    if (IsDamagedFileResult(ret)) {
        return std::runtime_error(strprintf("SQLiteDatabase: The wallet file %s is damaged or is not a wallet file (%s)\n",
                                            file, sqlite3_errstr(ret)));
    }
    return std::runtime_error(otherwise);
}

/** Binds the unread bytes of data to parameter index without copying: the caller's
 *  buffer stays in use until the statement is reset. An empty stream still binds
 *  a (zero-length) blob, never NULL. */
int BindBlob(sqlite3_stmt* stmt, int index, const CDataStream& data)
{
    static const char EMPTY{0};
    const void* ptr = data.empty() ? static_cast<const void*>(&EMPTY) : static_cast<const void*>(data.data());
    return sqlite3_bind_blob(stmt, index, ptr, static_cast<int>(data.size()), SQLITE_STATIC);
}

/** Clears the bindings and resets the statement when the scope ends. */
class StatementReset
{
public:
    explicit StatementReset(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~StatementReset()
    {
        sqlite3_clear_bindings(m_stmt);
        sqlite3_reset(m_stmt);
    }
    StatementReset(const StatementReset&) = delete;
    StatementReset& operator=(const StatementReset&) = delete;

private:
    sqlite3_stmt* m_stmt;
};

/** The unread bytes of data, as a read-back compares them. */
CDataStream::vector_type StreamBytes(const CDataStream& data) { return {data.begin(), data.end()}; }

void AppendColumn(sqlite3_stmt* stmt, int col, CDataStream& out)
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, col));
    const int size = sqlite3_column_bytes(stmt, col);
    if (data == nullptr || size <= 0) return;
    // Grown and then copied into in one block: inserting the range copies byte
    // by byte through the stream's allocator, several times slower for a walk
    // that copies every record out.
    const size_t old_size = out.size();
    out.resize(old_size + static_cast<size_t>(size));
    std::memcpy(out.data() + old_size, data, static_cast<size_t>(size));
}

/** The key bytes of the DBKeys::REWRITE_PENDING record. */
CDataStream RewritePendingKey()
{
    CDataStream key(SER_STORAGE, CLIENT_VERSION);
    key << DBKeys::REWRITE_PENDING;
    return key;
}

/** Runs sql with the pending record's key bound as parameter 1; SQLite's result
 *  of the step (SQLITE_ROW, SQLITE_DONE or an error). */
int StepWithRewritePendingKey(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt{nullptr};
    int res = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (res == SQLITE_OK) {
        const CDataStream key = RewritePendingKey();
        res = BindBlob(stmt, 1, key);
        if (res == SQLITE_OK) res = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    return res;
}

bool HasRewritePendingRecord(sqlite3* db)
{
    return StepWithRewritePendingKey(db, "SELECT 1 FROM main WHERE key = ?") == SQLITE_ROW;
}

} // namespace

std::string SQLiteDatabaseVersion()
{
    return std::string(sqlite3_libversion());
}

SQLiteDatabase::SQLiteDatabase(const fs::path& dir_path, const fs::path& file_path, bool mock)
    : m_in_memory(mock), m_directory(dir_path.string()), m_data_file(file_path.string())
{
    {
        std::lock_guard<std::mutex> lock(g_sqlite_mutex);
        LogPrintf("Using SQLite Version %s\n", SQLiteDatabaseVersion());
        LogPrintf("Using wallet %s\n", m_directory);

        if (++g_sqlite_count == 1) {
            int ret = sqlite3_config(SQLITE_CONFIG_LOG, ErrorLogCallback, nullptr);
            if (ret != SQLITE_OK) {
                --g_sqlite_count;
                throw std::runtime_error(strprintf("SQLiteDatabase: Failed to setup error log: %s\n", sqlite3_errstr(ret)));
            }
            ret = sqlite3_config(SQLITE_CONFIG_SERIALIZED);
            if (ret != SQLITE_OK) {
                --g_sqlite_count;
                throw std::runtime_error(strprintf("SQLiteDatabase: Failed to configure serialized threading mode: %s\n", sqlite3_errstr(ret)));
            }
        }
        const int ret = sqlite3_initialize(); // a second call does nothing
        if (ret != SQLITE_OK) {
            --g_sqlite_count;
            throw std::runtime_error(strprintf("SQLiteDatabase: Failed to initialize SQLite: %s\n", sqlite3_errstr(ret)));
        }
    }

    try {
        Open();
    } catch (const std::runtime_error&) {
        Cleanup();
        throw;
    }
}

SQLiteDatabase::~SQLiteDatabase()
{
    Cleanup();
}

void SQLiteDatabase::Cleanup() noexcept
{
    try {
        Close();
    } catch (const std::runtime_error& e) {
        // A batch outlived its database; the connection leaks, the process goes on.
        LogPrintf("SQLiteDatabase: Failed to close database: %s\n", e.what());
    }

    std::lock_guard<std::mutex> lock(g_sqlite_mutex);
    if (--g_sqlite_count == 0) {
        const int ret = sqlite3_shutdown();
        if (ret != SQLITE_OK) {
            LogPrintf("SQLiteDatabase: Failed to shutdown SQLite: %s\n", sqlite3_errstr(ret));
        }
    }
}

void SQLiteDatabase::Open()
{
    int flags = SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (m_in_memory) flags |= SQLITE_OPEN_MEMORY;

    if (m_db == nullptr) {
        if (!m_in_memory) {
            TryCreateDirectories(fs::path(m_directory));
            // Created owner-only: the file holds keys. SQLite opens the empty file
            // as a new database, and its journals take the file's permissions.
            if (!fs::exists(fs::path(m_data_file))) {
                if (FILE* file = compat::CreatePrivateFile(m_data_file.c_str())) std::fclose(file);
            }
        }
        const int ret = sqlite3_open_v2(m_data_file.c_str(), &m_db, flags, nullptr);
        if (ret != SQLITE_OK) {
            // A handle is returned even on failure, except when out of memory.
            sqlite3_close(m_db);
            m_db = nullptr;
            throw std::runtime_error(strprintf("SQLiteDatabase: Failed to open database: %s\n", sqlite3_errstr(ret)));
        }
    }

    if (sqlite3_db_readonly(m_db, "main") != 0) {
        throw std::runtime_error("SQLiteDatabase: Database opened in readonly mode but read-write permissions are needed");
    }

    // Held for the connection's life: no other process may open the file.
    SetPragma(m_db, "locking_mode", "exclusive", "Unable to change database locking mode to exclusive");
    // Taking the lock is the first read of the file's header: a damaged or foreign
    // file fails here too, and must not be reported as a lock held elsewhere.
    int ret = sqlite3_exec(m_db, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr);
    if (ret != SQLITE_OK) {
        throw OpenError(ret, m_data_file, "SQLiteDatabase: Unable to obtain an exclusive lock on the database, is it being used by another instance of Zelno Core?\n");
    }
    ret = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (ret != SQLITE_OK) {
        throw OpenError(ret, m_data_file, strprintf("SQLiteDatabase: Unable to end exclusive lock transaction: %s\n", sqlite3_errstr(ret)));
    }

    SetPragma(m_db, "fullfsync", "true", "Failed to enable fullfsync");
    // Pages are read with read calls only, whatever the library's default: a file
    // that shrinks or fails to read under a mapping would end the whole process
    // with a signal instead of failing the one call.
    SetPragma(m_db, "mmap_size", "0", "Failed to turn off reads through a memory mapping");
    // Erased records (a plain key replaced by its encrypted form) are overwritten
    // in the file rather than left in free pages.
    SetPragma(m_db, "secure_delete", "true", "Failed to enable secure delete");
    // The copy a rewrite builds stays in memory, never in a temporary file.
    SetPragma(m_db, "temp_store", "MEMORY", "Failed to keep temporary tables in memory");
    if (gArgs.GetBoolArg("-unsafesqlitesync", false)) {
        LogPrintf("WARNING SQLite is configured to not wait for data to be flushed to disk. Data loss and corruption may occur.\n");
        SetPragma(m_db, "synchronous", "OFF", "Failed to set synchronous mode to OFF");
    }

    sqlite3_stmt* check_main_stmt{nullptr};
    ret = sqlite3_prepare_v2(m_db, "SELECT name FROM sqlite_master WHERE type='table' AND name='main'", -1, &check_main_stmt, nullptr);
    if (ret != SQLITE_OK) {
        throw OpenError(ret, m_data_file, strprintf("SQLiteDatabase: Failed to prepare statement to check table existence: %s\n", sqlite3_errstr(ret)));
    }
    ret = sqlite3_step(check_main_stmt);
    if (sqlite3_finalize(check_main_stmt) != SQLITE_OK) {
        throw OpenError(ret, m_data_file, strprintf("SQLiteDatabase: Failed to finalize statement checking table existence: %s\n", sqlite3_errstr(ret)));
    }
    if (ret == SQLITE_ROW) {
        // A rewrite after replaced secrets that did not happen is done now.
        if (HasRewritePendingRecord(m_db)) {
            m_rewrite_pending = true;
            LOCK(m_writer_lock);
            RewriteFreedParts();
        }
        return;
    }
    if (ret != SQLITE_DONE) {
        throw OpenError(ret, m_data_file, strprintf("SQLiteDatabase: Failed to execute statement to check table existence: %s\n", sqlite3_errstr(ret)));
    }

    // A new file: the table and both header numbers in one transaction, so that a
    // crash never leaves a table without them (which would not open again).
    ret = sqlite3_exec(m_db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    if (ret != SQLITE_OK) {
        throw std::runtime_error(strprintf("SQLiteDatabase: Failed to create new database: %s\n", sqlite3_errstr(ret)));
    }
    try {
        ret = sqlite3_exec(m_db, "CREATE TABLE main(key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL)", nullptr, nullptr, nullptr);
        if (ret != SQLITE_OK) {
            throw std::runtime_error(strprintf("SQLiteDatabase: Failed to create new database: %s\n", sqlite3_errstr(ret)));
        }
        SetPragma(m_db, "application_id", strprintf("%d", static_cast<int32_t>(ApplicationId())), "Failed to set the application id");
        SetPragma(m_db, "user_version", strprintf("%d", WALLET_SCHEMA_VERSION), "Failed to set the wallet schema version");
        ret = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (ret != SQLITE_OK) {
            throw std::runtime_error(strprintf("SQLiteDatabase: Failed to create new database: %s\n", sqlite3_errstr(ret)));
        }
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

bool SQLiteDatabase::Verify(bilingual_str& error)
{
    assert(m_db);

    const std::optional<int> read_app_id = ReadPragmaInteger(m_db, "application_id", "the application id", error);
    if (!read_app_id) return false;
    const uint32_t app_id = static_cast<uint32_t>(*read_app_id);
    if (app_id != ApplicationId()) {
        error = strprintf(_("SQLiteDatabase: Unexpected application id. Expected %u, got %u"), ApplicationId(), app_id);
        return false;
    }

    const std::optional<int> read_user_ver = ReadPragmaInteger(m_db, "user_version", "sqlite wallet schema version", error);
    if (!read_user_ver) return false;
    if (*read_user_ver != WALLET_SCHEMA_VERSION) {
        error = strprintf(_("SQLiteDatabase: Unknown sqlite wallet schema version %d. Only version %d is supported"), *read_user_ver, WALLET_SCHEMA_VERSION);
        return false;
    }

    sqlite3_stmt* stmt{nullptr};
    int ret = sqlite3_prepare_v2(m_db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    if (ret != SQLITE_OK) {
        sqlite3_finalize(stmt);
        error = strprintf(_("SQLiteDatabase: Failed to prepare statement to verify database: %s"), sqlite3_errstr(ret));
        return false;
    }
    unsigned int problems = 0;
    while (true) {
        ret = sqlite3_step(stmt);
        if (ret == SQLITE_DONE) break;
        if (ret != SQLITE_ROW) {
            // A file damaged or unreadable under the check (cut short, a read error)
            // is named, as when it is opened.
            if (IsDamagedFileResult(ret)) {
                error = Untranslated(OpenError(ret, m_data_file, "").what());
            } else if ((ret & 0xff) == SQLITE_IOERR) {
                error = Untranslated(strprintf("SQLiteDatabase: The wallet file %s could not be read (%s)\n", m_data_file, sqlite3_errstr(ret)));
            } else {
                error = strprintf(_("SQLiteDatabase: Failed to execute statement to verify database: %s"), sqlite3_errstr(ret));
            }
            break;
        }
        const char* msg = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        if (msg == nullptr) {
            error = strprintf(_("SQLiteDatabase: Failed to read database verification error: %s"), sqlite3_errstr(ret));
            break;
        }
        const std::string str_msg(msg);
        if (str_msg == "ok") continue;
        // SQLite's own lines (pages, rows, indexes) go to the log, not the answer.
        LogPrintf("SQLiteDatabase: integrity check of %s: %s\n", m_data_file, str_msg);
        ++problems;
    }
    sqlite3_finalize(stmt);
    if (error.empty() && problems > 0) {
        error = _("Failed to verify database") +
                Untranslated(strprintf(" %s: ", m_data_file)) +
                strprintf(_("the file is damaged (integrity check faults: %u, listed in debug.log)"), problems);
    }
    return error.empty();
}

void SQLiteDatabase::AddRef()
{
    assert(false);
}

void SQLiteDatabase::RemoveRef()
{
    assert(false);
}

bool SQLiteDatabase::Rewrite(const char*)
{
    LOCK(m_writer_lock);
    // Statements prepared before a rewrite are prepared again at their next use,
    // which SQLite logs as an error: the spare ones go, and so do those of batches
    // alive now or made meanwhile, when they close.
    FinalizeSpareStatements();
    const bool vacuumed = sqlite3_exec(m_db, "VACUUM", nullptr, nullptr, nullptr) == SQLITE_OK;
    FinalizeSpareStatements();
    return vacuumed;
}

bool SQLiteDatabase::Backup(const std::string& dest) const
{
    // Not in the middle of another thread's transaction.
    LOCK(m_writer_lock);
    // The copy holds the same keys: owner-only like the wallet file, whatever the umask.
    if (!fs::exists(fs::path(dest))) {
        if (FILE* file = compat::CreatePrivateFile(dest.c_str())) std::fclose(file);
    }
    sqlite3* db_copy{nullptr};
    int res = sqlite3_open(dest.c_str(), &db_copy);
    if (res != SQLITE_OK) {
        sqlite3_close(db_copy);
        return false;
    }
    sqlite3_backup* backup = sqlite3_backup_init(db_copy, "main", m_db, "main");
    if (!backup) {
        LogPrintf("%s: Unable to begin backup: %s\n", "Backup", sqlite3_errmsg(m_db));
        sqlite3_close(db_copy);
        return false;
    }
    res = sqlite3_backup_step(backup, -1);
    if (res != SQLITE_DONE) {
        LogPrintf("%s: Unable to backup: %s\n", "Backup", sqlite3_errstr(res));
        sqlite3_backup_finish(backup);
        sqlite3_close(db_copy);
        return false;
    }
    res = sqlite3_backup_finish(backup);
    sqlite3_close(db_copy);
    return res == SQLITE_OK;
}

void SQLiteDatabase::RefuseWrites(const std::string& after)
{
    LOCK(m_writer_lock);
    if (!m_db) return;
    if (!m_refusing_writes) m_refused_after = after;
    m_refusing_writes = true;
    if (sqlite3_exec(m_db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
        LogPrintf("SQLiteDatabase: could not make the connection query-only: %s\n", sqlite3_errmsg(m_db));
    }
}

void SQLiteDatabase::TruncateJournalAtCommit(bool on)
{
    AssertLockHeld(m_writer_lock);
    if (!m_db || on == m_journal_truncated) return;
    // 0 truncates the journal at the end of each commit, before its last sync;
    // -1, SQLite's default, keeps it at its size, which spares each commit the
    // journal's growth and the sync of its size.
    if (sqlite3_exec(m_db, on ? "PRAGMA journal_size_limit = 0" : "PRAGMA journal_size_limit = -1", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
        LogPrintf("SQLiteDatabase: could not set the journal's size limit: %s\n", sqlite3_errmsg(m_db));
        return;
    }
    m_journal_truncated = on;
}

bool SQLiteDatabase::RewriteFreedParts()
{
    AssertLockHeld(m_writer_lock);
    if (!m_rewrite_pending) return true;
    // Until the rewrite succeeds, pages a commit replaces may hold replaced
    // secrets in their freed parts: no journal keeps them.
    TruncateJournalAtCommit(true);
    if (!m_db || m_refusing_writes || sqlite3_get_autocommit(m_db) == 0) return false;
    // As Rewrite: statements prepared before it are not kept.
    FinalizeSpareStatements();
    int res = sqlite3_exec(m_db, "VACUUM", nullptr, nullptr, nullptr);
    FinalizeSpareStatements();
    // The record goes only after the rewrite: a crash between the two has the
    // next load rewrite the file again.
    if (res == SQLITE_OK) {
        res = StepWithRewritePendingKey(m_db, "DELETE FROM main WHERE key = ?");
        if (res == SQLITE_DONE) res = SQLITE_OK;
    }
    if (res != SQLITE_OK) {
        LogPrintf("SQLiteDatabase: The freed parts of the wallet file %s could not be rewritten (%s): replaced or "
                  "erased secrets may remain in them until the rewrite, tried again after each commit and at each "
                  "load, succeeds.\n", m_data_file, sqlite3_errstr(res));
        return false;
    }
    m_rewrite_pending = false;
    TruncateJournalAtCommit(false);
    return true;
}

std::string SQLiteDatabase::RefusedAfter() const
{
    LOCK(m_writer_lock);
    return m_refusing_writes ? m_refused_after : std::string();
}

void SQLiteDatabase::AllowWrites()
{
    LOCK(m_writer_lock);
    if (!m_db) return;
    m_refusing_writes = false;
    m_refused_after.clear();
    if (sqlite3_exec(m_db, "PRAGMA query_only = OFF", nullptr, nullptr, nullptr) != SQLITE_OK) {
        LogPrintf("SQLiteDatabase: could not make the connection writable again: %s\n", sqlite3_errmsg(m_db));
    }
}

bool SQLiteDatabase::TakeSpareStatements(SQLiteStatements& out, uint64_t& rewrites)
{
    std::lock_guard<std::mutex> lock(m_spare_mutex);
    if (m_spare_statements.empty()) return false;
    out = m_spare_statements.back();
    m_spare_statements.pop_back();
    rewrites = m_statement_rewrites;
    return true;
}

uint64_t SQLiteDatabase::StatementRewrites()
{
    std::lock_guard<std::mutex> lock(m_spare_mutex);
    return m_statement_rewrites;
}

void SQLiteDatabase::KeepSpareStatements(const SQLiteStatements& statements, uint64_t rewrites)
{
    // Enough for the batches an operation nests; more are seldom alive at once.
    constexpr size_t MAX_SPARE = 8;
    {
        std::lock_guard<std::mutex> lock(m_spare_mutex);
        if (m_db && rewrites == m_statement_rewrites && m_spare_statements.size() < MAX_SPARE) {
            m_spare_statements.push_back(statements);
            return;
        }
    }
    for (sqlite3_stmt* stmt : statements) sqlite3_finalize(stmt);
}

void SQLiteDatabase::FinalizeSpareStatements() noexcept
{
    std::lock_guard<std::mutex> lock(m_spare_mutex);
    for (const SQLiteStatements& statements : m_spare_statements) {
        for (sqlite3_stmt* stmt : statements) sqlite3_finalize(stmt);
    }
    m_spare_statements.clear();
    ++m_statement_rewrites;
}

void SQLiteDatabase::Close()
{
    FinalizeSpareStatements();
    const int res = sqlite3_close(m_db);
    if (res != SQLITE_OK) {
        throw std::runtime_error(strprintf("SQLiteDatabase: Failed to close database: %s\n", sqlite3_errstr(res)));
    }
    m_db = nullptr;
    m_txn_owner = nullptr;
}

std::unique_ptr<DatabaseBatch> SQLiteDatabase::MakeBatch(bool)
{
    return std::make_unique<SQLiteBatch>(*this);
}

SQLiteBatch::SQLiteBatch(SQLiteDatabase& database) : m_database(database)
{
    assert(m_database.m_db);
    SetupSQLStatements();
}

void SQLiteBatch::SetupSQLStatements()
{
    if (SQLiteStatements spare; m_database.TakeSpareStatements(spare, m_statements_rewrites)) {
        std::tie(m_read_stmt, m_insert_stmt, m_overwrite_stmt, m_delete_stmt, m_cursor_stmt) =
            std::tie(spare[0], spare[1], spare[2], spare[3], spare[4]);
        return;
    }
    // Read first: a rewrite that begins while these are prepared makes them not kept.
    m_statements_rewrites = m_database.StatementRewrites();
    const std::pair<sqlite3_stmt**, const char*> statements[]{
        {&m_read_stmt, "SELECT value FROM main WHERE key = ?"},
        // A row comes back only when the insert wrote one: meeting an existing
        // record is an answer, not an error.
        {&m_insert_stmt, "INSERT INTO main VALUES(?, ?) ON CONFLICT(key) DO NOTHING RETURNING 1"},
        {&m_overwrite_stmt, "INSERT or REPLACE into main values(?, ?)"},
        {&m_delete_stmt, "DELETE FROM main WHERE key = ?"},
        {&m_cursor_stmt, "SELECT key, value FROM main"},
    };
    for (const auto& [stmt_prepared, stmt_text] : statements) {
        if (*stmt_prepared != nullptr) continue;
        const int res = sqlite3_prepare_v2(m_database.m_db, stmt_text, -1, stmt_prepared, nullptr);
        if (res != SQLITE_OK) {
            // Release what this construction prepared, so the connection can
            // still be closed: the batch never comes to exist.
            for (const auto& [prepared, text] : statements) {
                sqlite3_finalize(*prepared);
                *prepared = nullptr;
            }
            throw std::runtime_error(strprintf("SQLiteDatabase: Failed to setup SQL statements: %s\n", sqlite3_errstr(res)));
        }
    }
}

void SQLiteBatch::Close()
{
    LOCK(m_database.m_writer_lock);
    if (m_database.m_db && m_database.m_txn_owner == this && sqlite3_get_autocommit(m_database.m_db) == 0) {
        if (TxnAbort()) {
            LogPrintf("SQLiteBatch: Batch closed unexpectedly without the transaction being explicitly committed or aborted\n");
        } else {
            LogPrintf("SQLiteBatch: Batch closed and failed to abort transaction\n");
        }
    }
    if (m_database.m_txn_owner == this) EndTxn();

    if (m_read_stmt && m_insert_stmt && m_overwrite_stmt && m_delete_stmt && m_cursor_stmt) {
        // A walk left open would go on where it stopped for the next batch.
        const SQLiteStatements kept{m_read_stmt, m_insert_stmt, m_overwrite_stmt, m_delete_stmt, m_cursor_stmt};
        for (sqlite3_stmt* stmt : kept) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
        m_database.KeepSpareStatements(kept, m_statements_rewrites);
        m_read_stmt = m_insert_stmt = m_overwrite_stmt = m_delete_stmt = m_cursor_stmt = nullptr;
    }
    const std::pair<const char*, sqlite3_stmt**> statements[]{
        {"read", &m_read_stmt},
        {"insert", &m_insert_stmt},
        {"overwrite", &m_overwrite_stmt},
        {"delete", &m_delete_stmt},
        {"cursor", &m_cursor_stmt},
    };
    for (const auto& [stmt_description, stmt_prepared] : statements) {
        const int res = sqlite3_finalize(*stmt_prepared);
        if (res != SQLITE_OK) {
            LogPrintf("SQLiteBatch: Batch closed but could not finalize %s statement: %s\n", stmt_description, sqlite3_errstr(res));
        }
        *stmt_prepared = nullptr;
    }
    m_cursor_init = false;
}

bool SQLiteBatch::ReadKey(CDataStream&& key, CDataStream& value)
{
    LOCK(m_database.m_writer_lock);
    if (!m_database.m_db) return false;
    assert(m_read_stmt);

    StatementReset reset(m_read_stmt);
    if (const int res = BindBlob(m_read_stmt, 1, key); res != SQLITE_OK) {
        LogPrintf("%s: Unable to bind statement: %s\n", "ReadKey", sqlite3_errstr(res));
        return false;
    }
    const int res = sqlite3_step(m_read_stmt);
    if (res == SQLITE_ROW) {
        AppendColumn(m_read_stmt, 0, value);
        return true;
    }
    if (res != SQLITE_DONE) {
        LogPrintf("%s: Unable to execute statement: %s\n", "ReadKey", sqlite3_errstr(res));
    }
    return false;
}

bool SQLiteBatch::WriteFailed()
{
    m_database.m_failure_may_be_stored = false;
    if (m_database.m_txn_owner) m_database.m_txn_write_failed = true;
    return false;
}

bool SQLiteBatch::TxnGone()
{
    // SQLite ends a transaction itself on some errors (a full disk, an I/O
    // error): the operation's later writes must not commit one by one.
    return m_database.m_txn_owner && sqlite3_get_autocommit(m_database.m_db) != 0;
}

bool SQLiteBatch::WriteKey(CDataStream&& key, CDataStream&& value, bool overwrite)
{
    LOCK(m_database.m_writer_lock);
    if (!m_database.m_db) return false;
    if (TxnGone()) return WriteFailed();
    assert(m_insert_stmt && m_overwrite_stmt);

    sqlite3_stmt* stmt = overwrite ? m_overwrite_stmt : m_insert_stmt;
    StatementReset reset(stmt);
    if (const int res = BindBlob(stmt, 1, key); res != SQLITE_OK) {
        LogPrintf("%s: Unable to bind key to statement: %s\n", "WriteKey", sqlite3_errstr(res));
        return WriteFailed();
    }
    if (const int res = BindBlob(stmt, 2, value); res != SQLITE_OK) {
        LogPrintf("%s: Unable to bind value to statement: %s\n", "WriteKey", sqlite3_errstr(res));
        return WriteFailed();
    }
    int res = sqlite3_step(stmt);
    const bool written = overwrite || res == SQLITE_ROW;
    if (res == SQLITE_ROW) res = sqlite3_step(stmt);
    if (res != SQLITE_DONE) {
        LogPrintf("%s: Unable to execute statement: %s\n", "WriteKey", sqlite3_errstr(res));
        if (m_database.m_txn_owner) return WriteFailed();
        // A write outside a transaction committed on its own: after a failing
        // disk its outcome is the file's.
        if ((res & 0xff) != SQLITE_IOERR) return NotStored();
        SQLiteWrites lone;
        lone.emplace(StreamBytes(key), StreamBytes(value));
        sqlite3_reset(stmt);
        return LoneWriteStored(lone);
    }
    if (written && m_database.m_txn_owner) m_database.m_txn_writes[StreamBytes(key)] = StreamBytes(value);
    // A write outside a transaction is a commit: a rewrite still pending is tried again.
    if (written && !m_database.m_txn_owner) m_database.RewriteFreedParts();
    return written;
}

bool SQLiteBatch::EraseKey(CDataStream&& key)
{
    LOCK(m_database.m_writer_lock);
    if (!m_database.m_db) return false;
    assert(m_delete_stmt);
    if (TxnGone()) return WriteFailed();

    StatementReset reset(m_delete_stmt);
    if (const int res = BindBlob(m_delete_stmt, 1, key); res != SQLITE_OK) {
        LogPrintf("%s: Unable to bind statement: %s\n", "EraseKey", sqlite3_errstr(res));
        return WriteFailed();
    }
    const int res = sqlite3_step(m_delete_stmt);
    if (res != SQLITE_DONE) {
        LogPrintf("%s: Unable to execute statement: %s\n", "EraseKey", sqlite3_errstr(res));
        if (m_database.m_txn_owner) return WriteFailed();
        if ((res & 0xff) != SQLITE_IOERR) return NotStored();
        SQLiteWrites lone;
        lone.emplace(StreamBytes(key), std::nullopt);
        sqlite3_reset(m_delete_stmt);
        return LoneWriteStored(lone);
    }
    if (m_database.m_txn_owner) {
        m_database.m_txn_writes[StreamBytes(key)] = std::nullopt;
    } else {
        m_database.RewriteFreedParts();
    }
    return true;
}

bool SQLiteBatch::HasKey(CDataStream&& key)
{
    LOCK(m_database.m_writer_lock);
    if (!m_database.m_db) return false;
    assert(m_read_stmt);

    // Nothing is logged: a missing key is an ordinary answer.
    StatementReset reset(m_read_stmt);
    return BindBlob(m_read_stmt, 1, key) == SQLITE_OK && sqlite3_step(m_read_stmt) == SQLITE_ROW;
}

bool SQLiteBatch::NotStored()
{
    m_database.m_failure_may_be_stored = false;
    return false;
}

bool SQLiteBatch::LoneWriteStored(const SQLiteWrites& lone)
{
    const Settled settled = ReadBackWrites(lone);
    m_database.m_failure_may_be_stored = settled == Settled::UNKNOWN;
    return settled == Settled::STORED;
}

namespace {

/** The 8 bytes a live rollback journal begins with. */
constexpr unsigned char JOURNAL_MAGIC[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

/** Whether the file at path begins as a live rollback journal does. */
bool LiveJournal(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[sizeof(JOURNAL_MAGIC)]{};
    return in.read(reinterpret_cast<char*>(head), sizeof(head)) && std::memcmp(head, JOURNAL_MAGIC, sizeof(head)) == 0;
}

/** The bytes of the file at path (empty when it cannot be read). */
std::vector<unsigned char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

SQLiteBatch::Settled SQLiteBatch::SettledByTheFilesBytes(const SQLiteWrites& writes) const
{
    if (LiveJournal(m_database.m_data_file + "-journal")) return Settled::NOT_STORED;
    // The bytes of the file as a copy of it taken now has them, read as a database
    // in memory: no second handle on the file, whose closing would drop the
    // connection's lock, and no journal played back.
    std::vector<unsigned char> bytes = FileBytes(m_database.m_data_file);
    sqlite3* raw{nullptr};
    const auto size = static_cast<sqlite3_int64>(bytes.size());
    const bool opened = !bytes.empty() && sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                        sqlite3_deserialize(raw, "main", bytes.data(), size, size, SQLITE_DESERIALIZE_READONLY) == SQLITE_OK;
    sqlite3_stmt* read{nullptr};
    bool readable =
        opened && sqlite3_prepare_v2(raw, "SELECT value FROM main WHERE key = ?", -1, &read, nullptr) == SQLITE_OK;
    // With no live journal the file is as before the commit or as after it, whole:
    // one record not as written means none of them is in the file.
    bool absent = false;
    for (auto it = writes.begin(); readable && !absent && it != writes.end(); ++it) {
        const auto& [key, value] = *it;
        sqlite3_reset(read);
        if (sqlite3_bind_blob(read, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC) != SQLITE_OK) {
            readable = false;
            break;
        }
        const int res = sqlite3_step(read);
        if (res == SQLITE_DONE) {
            absent = value.has_value();
        } else if (res == SQLITE_ROW) {
            const auto* held = static_cast<const char*>(sqlite3_column_blob(read, 0));
            const auto held_size = static_cast<size_t>(std::max(sqlite3_column_bytes(read, 0), 0));
            absent = !value || held_size != value->size() ||
                     (held_size > 0 && std::memcmp(held, value->data(), held_size) != 0);
        } else {
            readable = false;
        }
    }
    sqlite3_finalize(read);
    sqlite3_close(raw);
    // The file holds the wallet's keys: its copy is wiped.
    memory_cleanse(bytes.data(), bytes.size());
    return readable && absent ? Settled::NOT_STORED : Settled::UNKNOWN;
}

SQLiteBatch::Settled SQLiteBatch::ReadBackWrites(const SQLiteWrites& writes)
{
    AssertLockHeld(m_database.m_writer_lock);
    sqlite3* const db = m_database.m_db;
    if (sqlite3_get_autocommit(db) == 0 && sqlite3_exec(db, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK) {
        LogPrintf("SQLiteBatch: The wallet file %s could not be read back: the failed transaction stays open\n",
                  m_database.m_data_file);
        return SettledByTheFilesBytes(writes);
    }
    assert(m_read_stmt);
    for (const auto& [key, value] : writes) {
        StatementReset reset(m_read_stmt);
        if (sqlite3_bind_blob(m_read_stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC) != SQLITE_OK) {
            return Settled::UNKNOWN;
        }
        const int res = sqlite3_step(m_read_stmt);
        if (res == SQLITE_DONE) {
            if (value) return Settled::NOT_STORED;
            continue;
        }
        if (res != SQLITE_ROW) {
            LogPrintf("SQLiteBatch: The wallet file %s could not be read back: %s\n", m_database.m_data_file,
                      sqlite3_errstr(res));
            return SettledByTheFilesBytes(writes);
        }
        // One transaction: a record not as written means none of it is in the file.
        if (!value) return Settled::NOT_STORED;
        const auto* held = static_cast<const char*>(sqlite3_column_blob(m_read_stmt, 0));
        const auto size = static_cast<size_t>(std::max(sqlite3_column_bytes(m_read_stmt, 0), 0));
        if (size != value->size() || (size > 0 && std::memcmp(held, value->data(), size) != 0)) return Settled::NOT_STORED;
    }
    // The file holds it as the cache shows it: a commit that succeeds makes that
    // the disk's too, before anyone is told.
    if (m_database.m_refusing_writes) sqlite3_exec(db, "PRAGMA query_only = OFF", nullptr, nullptr, nullptr);
    const std::string settle = strprintf("BEGIN TRANSACTION; PRAGMA user_version = %d; COMMIT TRANSACTION",
                                         WALLET_SCHEMA_VERSION);
    const int res = sqlite3_exec(db, settle.c_str(), nullptr, nullptr, nullptr);
    if (res != SQLITE_OK && sqlite3_get_autocommit(db) == 0) {
        sqlite3_exec(db, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
    }
    if (m_database.m_refusing_writes) sqlite3_exec(db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
    if (res != SQLITE_OK) {
        LogPrintf("SQLiteBatch: The wallet file %s holds a write whose commit reported a failure, but could not be "
                  "synced: it may hold it or not after a crash\n", m_database.m_data_file);
        return Settled::UNKNOWN;
    }
    LogPrintf("SQLiteBatch: The wallet file %s holds a write whose commit reported a failure, now synced\n",
              m_database.m_data_file);
    return Settled::STORED;
}

bool SQLiteBatch::MarkSecretsReplaced()
{
    LOCK(m_database.m_writer_lock);
    if (!m_database.m_db || !m_database.m_txn_owner) return false;
    if (!WriteKey(RewritePendingKey(), CDataStream(SER_STORAGE, CLIENT_VERSION), /*overwrite=*/true)) return false;
    m_database.m_txn_replaces_secrets = true;
    return true;
}

bool SQLiteBatch::StartCursor()
{
    assert(!m_cursor_init);
    if (!m_database.m_db) return false;
    m_cursor_init = true;
    return true;
}

bool SQLiteBatch::ReadAtCursor(CDataStream& key, CDataStream& value, bool& complete)
{
    complete = false;
    if (!m_cursor_init) return false;
    LOCK(m_database.m_writer_lock);

    const int res = sqlite3_step(m_cursor_stmt);
    if (res == SQLITE_DONE) {
        complete = true;
        return true;
    }
    if (res != SQLITE_ROW) {
        LogPrintf("SQLiteBatch::ReadAtCursor: Unable to execute cursor step: %s\n", sqlite3_errstr(res));
        return false;
    }
    AppendColumn(m_cursor_stmt, 0, key);
    AppendColumn(m_cursor_stmt, 1, value);
    return true;
}

uint64_t SQLiteBatch::CountRecords()
{
    // Prepared here, not with the batch's statements: only a load counts.
    LOCK(m_database.m_writer_lock);
    sqlite3_stmt* stmt{nullptr};
    if (!m_database.m_db || sqlite3_prepare_v2(m_database.m_db, "SELECT COUNT(*) FROM main", -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return 0;
    }
    const sqlite3_int64 count = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    return static_cast<uint64_t>(std::max<sqlite3_int64>(count, 0));
}

void SQLiteBatch::CloseCursor()
{
    if (m_cursor_stmt) sqlite3_reset(m_cursor_stmt);
    m_cursor_init = false;
}

bool SQLiteBatch::TxnBegin()
{
    LOCK(m_database.m_writer_lock);
    if (!m_database.m_db || sqlite3_get_autocommit(m_database.m_db) == 0) return false;
    // A transaction SQLite ended on an error (TxnGone) still has its owner: a
    // writer that would begin one of its own joins it instead, and fails, rather
    // than commit part of the operation by itself.
    if (m_database.m_txn_owner) return false;
    const int res = sqlite3_exec(m_database.m_db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    if (res != SQLITE_OK) {
        LogPrintf("SQLiteBatch: Failed to begin the transaction\n");
        return false;
    }
    m_database.m_txn_owner = this;
    m_database.m_txn_write_failed = false;
    m_database.m_txn_replaces_secrets = false;
    m_database.m_txn_writes.clear();
    m_database.m_failure_may_be_stored = false;
    return true;
}

bool SQLiteBatch::TxnCommit()
{
    LOCK(m_database.m_writer_lock);
    if (!m_database.m_db || sqlite3_get_autocommit(m_database.m_db) != 0) return false;
    if (m_database.m_txn_owner != this) return false;
    m_database.m_failure_may_be_stored = false;
    if (m_database.m_txn_write_failed) {
        LogPrintf("SQLiteBatch: A write of the transaction failed: it is not committed\n");
        return false;
    }
    const bool replaces_secrets = m_database.m_txn_replaces_secrets;
    // The journal holds the pages this commit replaces: when they held a secret
    // it replaced or erased, the journal is truncated at its end.
    if (replaces_secrets) m_database.TruncateJournalAtCommit(true);
    const int res = sqlite3_exec(m_database.m_db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
    bool stored = res == SQLITE_OK;
    if (!stored) {
        LogPrintf("SQLiteBatch: Failed to commit the transaction\n");
        const SQLiteWrites writes = std::move(m_database.m_txn_writes);
        m_database.m_txn_writes.clear();
        // A failed last sync leaves the commit in the file: the answer is the file's.
        const Settled settled = ReadBackWrites(writes);
        if (sqlite3_get_autocommit(m_database.m_db) == 0) {
            m_database.m_failure_may_be_stored = settled == Settled::UNKNOWN;
            return settled == Settled::STORED;
        }
        EndTxn();
        m_database.m_failure_may_be_stored = settled == Settled::UNKNOWN;
        stored = settled == Settled::STORED;
        // The file may hold the replaced secrets' removal: it is rewritten once
        // it takes writes again (a load), as if it did.
        if (replaces_secrets && settled != Settled::NOT_STORED) m_database.m_rewrite_pending = true;
        if (stored) m_database.RewriteFreedParts();
        m_database.TruncateJournalAtCommit(m_database.m_rewrite_pending);
        return stored;
    }
    EndTxn();
    if (replaces_secrets) m_database.m_rewrite_pending = true;
    m_database.RewriteFreedParts();
    return true;
}

bool SQLiteBatch::TxnAbort()
{
    LOCK(m_database.m_writer_lock);
    if (!m_database.m_db || m_database.m_txn_owner != this) return false;
    if (sqlite3_get_autocommit(m_database.m_db) != 0) {
        // SQLite rolled it back already.
        EndTxn();
        return true;
    }
    const int res = sqlite3_exec(m_database.m_db, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
    if (res != SQLITE_OK) {
        LogPrintf("SQLiteBatch: Failed to abort the transaction\n");
        return false;
    }
    EndTxn();
    return true;
}

void SQLiteBatch::EndTxn()
{
    m_database.m_txn_owner = nullptr;
    m_database.m_txn_writes.clear();
    m_database.m_txn_replaces_secrets = false;
}

std::unique_ptr<SQLiteDatabase> MakeSQLiteDatabase(const fs::path& path, const DatabaseOptions& options, DatabaseStatus& status, bilingual_str& error)
{
    try {
        const fs::path data_file = SQLiteDataFile(path);
        auto db = std::make_unique<SQLiteDatabase>(data_file.parent_path(), data_file);
        if (options.verify && !db->Verify(error)) {
            status = DatabaseStatus::VERIFY_FAILED;
            return nullptr;
        }
        status = DatabaseStatus::OK;
        return db;
    } catch (const std::runtime_error& e) {
        status = DatabaseStatus::LOAD_FAILED;
        error = Untranslated(e.what());
        return nullptr;
    }
}

std::unique_ptr<SQLiteDatabase> CreateMockWalletDatabase()
{
    return std::make_unique<SQLiteDatabase>(fs::path(), fs::path(), true);
}

} // namespace wallet
