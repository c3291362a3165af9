#ifndef ZELNO_WALLET_SQLITE_H
#define ZELNO_WALLET_SQLITE_H

// The wallet database over one SQLite file, "wallet.dat" in the wallet's
// directory, or over an in-memory SQLite database. One table of byte strings
// holds every record. The connection is the database's; each batch has its own
// prepared statements on it (a closed batch's, reset, go to the next batch made),
// and a transaction is the connection's, owned by the batch that began it. The
// file is locked exclusively for the connection's life, stamped with the
// network's message start, and verified on opening.

#include <wallet/db.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct bilingual_str;
struct sqlite3;
struct sqlite3_stmt;

namespace wallet {

class SQLiteDatabase;

/** Record writes by key bytes: the value written, or none for an erase. */
using SQLiteWrites = std::map<CDataStream::vector_type, std::optional<CDataStream::vector_type>>;

/** The version of the wallet file's schema (its "user_version"). */
static constexpr int WALLET_SCHEMA_VERSION = 0;

class SQLiteBatch : public DatabaseBatch
{
public:
    /** Needs an open connection; throws a runtime error when a statement cannot be
     *  prepared (nothing is left prepared then). */
    explicit SQLiteBatch(SQLiteDatabase& database);
    ~SQLiteBatch() override { Close(); }

    bool ReadKey(CDataStream&& key, CDataStream& value) override;
    bool WriteKey(CDataStream&& key, CDataStream&& value, bool overwrite = true) override;
    bool EraseKey(CDataStream&& key) override;
    bool HasKey(CDataStream&& key) override;

    void Flush() override {}
    void Close() override;

    bool StartCursor() override;
    bool ReadAtCursor(CDataStream& key, CDataStream& value, bool& complete) override;
    void CloseCursor() override;
    /** Counted by SQLite, without reading the records out. */
    uint64_t CountRecords() override;

    /** A transaction belongs to the batch that began it: only that batch's commit
     *  or abort ends it, and only closing that batch rolls it back. Writes through
     *  other batches meanwhile are part of it (they share the connection). Every
     *  operation holds the database's writer lock while it runs. */
    bool TxnBegin() override;
    bool TxnCommit() override;
    bool TxnAbort() override;
    bool MarkSecretsReplaced() override;

private:
    void SetupSQLStatements();
    /** Marks the open transaction as not to be committed; returns false. */
    bool WriteFailed();
    /** Whether a transaction was begun and SQLite has ended it on its own. */
    bool TxnGone();
    /** The open transaction is no longer this batch's. */
    void EndTxn();
    /** What the file holds of writes whose commit reported a failure. */
    enum class Settled { STORED, NOT_STORED, UNKNOWN };
    /** Rolls back what SQLite left open, then reads each record of writes from
     *  the file (the first read plays back a journal the failed commit left
     *  live); when every one is as written, a commit of its own makes the file's
     *  state durable before STORED is answered: the journal's header, zeroed in
     *  the cache only, would make a crash roll the commit back. Writer lock held. */
    Settled ReadBackWrites(const SQLiteWrites& writes);
    /** Where ReadBackWrites cannot tell (the failed transaction cannot be rolled
     *  back, the file cannot be read through the connection): NOT_STORED when
     *  the journal beside the file is live (every copy of the file with its
     *  journal, and the disk after a power loss, rolls back to the file before
     *  the commit: SQLite syncs a live journal before it writes the file), or
     *  when the file's bytes as they are now (a copy taken now), read without
     *  the journal, lack a record of writes as written (with no live journal
     *  they are the file before the commit or after it, whole); else UNKNOWN. */
    Settled SettledByTheFilesBytes(const SQLiteWrites& writes) const;
    /** For a write outside a transaction that failed: true when the file holds it
     *  (ReadBackWrites), which then counts as written. */
    bool LoneWriteStored(const SQLiteWrites& lone);
    /** A write outside a transaction that failed and left the file as it was. */
    bool NotStored();

    SQLiteDatabase& m_database;
    bool m_cursor_init{false};
    sqlite3_stmt* m_read_stmt{nullptr};
    sqlite3_stmt* m_insert_stmt{nullptr};
    sqlite3_stmt* m_overwrite_stmt{nullptr};
    sqlite3_stmt* m_delete_stmt{nullptr};
    sqlite3_stmt* m_cursor_stmt{nullptr};
    /** The database's rewrites before these statements were prepared. */
    uint64_t m_statements_rewrites{0};
};

/** The prepared statements of one batch: read, insert, overwrite, delete, cursor. */
using SQLiteStatements = std::array<sqlite3_stmt*, 5>;

class SQLiteDatabase : public WalletDatabase
{
public:
    /** Sets up the library and opens the file; throws a runtime error on failure. */
    SQLiteDatabase(const fs::path& dir_path, const fs::path& file_path, bool mock = false);
    ~SQLiteDatabase() override;

    void Open() override;
    void AddRef() override;
    void RemoveRef() override;
    /** Runs VACUUM; skip is not used. */
    bool Rewrite(const char* skip = nullptr) override;
    bool Backup(const std::string& dest) const override;
    void Flush() override {}
    /** Throws a runtime error when the connection cannot be closed (a batch still
     *  holds statements). */
    void Close() override;
    bool PeriodicFlush() override { return false; }
    void IncrementUpdateCounter() override { ++m_update_counter; }
    void ReloadDbEnv() override {}
    /** The connection becomes query-only (PRAGMA query_only), and writable again. */
    void RefuseWrites(const std::string& after = "an earlier write to it failed") override;
    std::string RefusedAfter() const override;
    void AllowWrites() override;
    bool FailureMayBeStored() const override { return m_failure_may_be_stored; }
    bool RewritePending() const override { return m_rewrite_pending; }
    std::string Filename() override { return m_data_file; }
    std::string Format() override { return "sqlite"; }
    std::unique_ptr<DatabaseBatch> MakeBatch(bool flush_on_close = true) override;

    /** Checks the application id, the schema version and the file's integrity. */
    bool Verify(bilingual_str& error);

    /** A closed batch's statements, reset, for the next batch to take instead of
     *  preparing its own: the wallet makes a batch for nearly every operation,
     *  and preparing costs more than most of them. False: there are none.
     *  rewrites: the rewrites before they were prepared (StatementRewrites). */
    bool TakeSpareStatements(SQLiteStatements& out, uint64_t& rewrites);
    /** Keeps a closed batch's reset statements for another (a few at most; the
     *  rest are finalized), unless a rewrite began since they were prepared:
     *  SQLite would prepare them again at their next use and log an error. */
    void KeepSpareStatements(const SQLiteStatements& statements, uint64_t rewrites);
    /** The rewrites so far, read before statements are prepared. */
    uint64_t StatementRewrites();

    const bool m_in_memory;
    const std::string m_directory;
    const std::string m_data_file;
    sqlite3* m_db{nullptr};
    /** The batch whose transaction is open on the connection, if any. */
    const SQLiteBatch* m_txn_owner{nullptr};
    /** A write of the open transaction failed: it must not commit, or the file
     *  would hold part of an operation its caller is told was stored. */
    bool m_txn_write_failed{false};
    /** The writes of the open transaction, the last of each key (none: erased),
     *  which a failed commit is read back against. Writer lock held. */
    SQLiteWrites m_txn_writes;
    /** Set at each failed commit or write: its read-back could not tell. */
    std::atomic<bool> m_failure_may_be_stored{false};
    /** Whether RefuseWrites holds (the connection is query-only). Writer lock held. */
    bool m_refusing_writes{false};
    /** RefuseWrites' first reason while it holds. Writer lock held. */
    std::string m_refused_after;
    /** The open transaction replaces or erases a secret (MarkSecretsReplaced).
     *  Writer lock held. */
    bool m_txn_replaces_secrets{false};
    /** A committed write replaced or erased a secret and the file's freed parts
     *  are not rewritten yet (the DBKeys::REWRITE_PENDING record is in the file). */
    std::atomic<bool> m_rewrite_pending{false};

    /** Whether the journal is truncated at each commit (journal_size_limit 0):
     *  while a commit replaces a secret and until the rewrite after it succeeds.
     *  Writer lock held. */
    bool m_journal_truncated{false};
    void TruncateJournalAtCommit(bool on);

    /** With no transaction open and m_rewrite_pending: rewrites the whole file
     *  (VACUUM: free pages and the unallocated space of every page are gone, the
     *  journal is truncated at its commit), then erases the pending record; true
     *  when both succeeded, else it stays pending. Writer lock held. */
    bool RewriteFreedParts();

private:
    void Cleanup() noexcept;
    /** Finalizes the spare statements: the connection closes only without them. */
    void FinalizeSpareStatements() noexcept;

    std::mutex m_spare_mutex;
    std::vector<SQLiteStatements> m_spare_statements; //!< m_spare_mutex
    /** Counted at each rewrite's start and end (and at the close), so that
     *  statements prepared before or during one are never kept. */
    uint64_t m_statement_rewrites{0}; //!< m_spare_mutex
};

/** The SQLite database of the wallet at path (path / "wallet.dat"); null with
 *  status LOAD_FAILED or VERIFY_FAILED and the reason in error. */
std::unique_ptr<SQLiteDatabase> MakeSQLiteDatabase(const fs::path& path, const DatabaseOptions& options, DatabaseStatus& status, bilingual_str& error);

/** A complete SQLite wallet database in memory: no directory, no file. */
std::unique_ptr<SQLiteDatabase> CreateMockWalletDatabase();

/** The version text of the linked SQLite library. */
std::string SQLiteDatabaseVersion();

} // namespace wallet

#endif // ZELNO_WALLET_SQLITE_H
