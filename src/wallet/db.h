#ifndef ZELNO_WALLET_DB_H
#define ZELNO_WALLET_DB_H

// The storage interface of a wallet: one WalletDatabase per open wallet file, and
// DatabaseBatch handles that read, write, walk and run transactions on it. Keys and
// values are opaque bytes here; the record layer above decides what they hold.
// Also the probes that tell, from outside and without opening anything, whether a
// path holds a wallet file and in which format, and the listing of the wallets
// under the wallet directory.

#include <clientversion.h>
#include <fs.h>
#include <serialize.h>
#include <streams.h>
#include <support/allocators/secure.h>
#include <sync.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct bilingual_str;

namespace wallet {

namespace DBKeys {
/** A record (empty value) in the file from the commit of a write that replaced
 *  or erased a secret until the file's freed parts are rewritten: a load finding
 *  it rewrites them. The rest of the record types: walletdb.h. */
extern const std::string REWRITE_PENDING;
} // namespace DBKeys

/** The wallet file formats. The old btree format is recognised, never opened. */
enum class DatabaseFormat {
    BERKELEY = 0,
    SQLITE = 1,
};

/** What the caller asks of opening a database; filled by wallet loading and
 *  creation. Storage reads must_exist, must_be_new, required_format and verify. */
struct DatabaseOptions {
    bool must_exist = false;
    bool must_be_new = false;
    std::optional<DatabaseFormat> required_format;
    uint64_t creation_flags = 0;
    SecureString creation_passphrase;
    bool verify = true;
};

/** The result code of opening, creating or loading a wallet database. The values
 *  are part of the interface. */
enum class DatabaseStatus {
    OK = 0,
    BAD_PATH = 1,
    BAD_FORMAT = 2,
    ALREADY_LOADED = 3,
    ALREADY_EXISTS = 4,
    NOT_FOUND = 5,
    CREATE_FAILED = 6,
    LOAD_FAILED = 7,
    VERIFY_FAILED = 8,
    ENCRYPT_FAILED = 9,
};

/** A handle for reads, writes, record walks and transactions on one database. It
 *  keeps a reference to its database and must be gone before the database is
 *  closed. Not for two threads at once. The raw operations report failure as
 *  false and never throw for ordinary database errors. */
class DatabaseBatch
{
public:
    /** Looks up the unread bytes of key; when a record exists appends its value
     *  bytes to value and returns true. False when there is none or on an error. */
    virtual bool ReadKey(CDataStream&& key, CDataStream& value) = 0;
    /** Stores key with value. Without overwrite an existing record makes the write
     *  fail and stays as it was; that failure is an ordinary answer, not logged. */
    virtual bool WriteKey(CDataStream&& key, CDataStream&& value, bool overwrite = true) = 0;
    /** Deletes the record; true also when there was none, false only on an error. */
    virtual bool EraseKey(CDataStream&& key) = 0;
    virtual bool HasKey(CDataStream&& key) = 0;
    DatabaseBatch() = default;
    /** Closes the batch. */
    virtual ~DatabaseBatch() = default;
    DatabaseBatch(const DatabaseBatch&) = delete;
    DatabaseBatch& operator=(const DatabaseBatch&) = delete;

    virtual void Flush() = 0;
    /** Ends the batch: a transaction this batch began and left open is rolled back. */
    virtual void Close() = 0;

    /** Begins a walk over all records; at most one walk per batch at a time. */
    virtual bool StartCursor() = 0;
    /** The next record, appended to key and value (pass empty streams); after the
     *  last one, true with complete set. False on an error. */
    virtual bool ReadAtCursor(CDataStream& key, CDataStream& value, bool& complete) = 0;
    virtual void CloseCursor() = 0;
    /** The number of records, 0 when they cannot be counted; not during a walk.
     *  This walks them all, a database that can count without reading each one
     *  overrides it. */
    virtual uint64_t CountRecords();

    /** Transactions do not nest: TxnBegin while one is open fails. A commit (or a
     *  write outside a transaction) whose error leaves its outcome open (a failed
     *  last sync leaves it in the file) is read back: when the file holds every
     *  record as it was written or erased, a further commit of the database's own
     *  makes that durable and the call succeeds after all; else it fails, and
     *  WalletDatabase::FailureMayBeStored tells whether the file may still hold it. */
    virtual bool TxnBegin() = 0;
    virtual bool TxnCommit() = 0;
    virtual bool TxnAbort() = 0;
    /** For a write that replaces or erases a secret record (a key, a master key
     *  under its passphrase), in the open transaction: the transaction also
     *  writes the DBKeys::REWRITE_PENDING record, and once it commits the file's
     *  freed pages and the unallocated space of its pages are rewritten
     *  (WalletDatabase::RewritePending). False when no transaction is open or
     *  the record could not be written. */
    virtual bool MarkSecretsReplaced() { return true; }

    /** Typed reads and writes in the node's storage serialisation. A value that does
     *  not deserialise reads as false. */
    template <typename K, typename T>
    bool Read(const K& key, T& value)
    {
        CDataStream ssKey(SER_STORAGE, CLIENT_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        CDataStream ssValue(SER_STORAGE, CLIENT_VERSION);
        if (!ReadKey(std::move(ssKey), ssValue)) return false;
        try {
            ssValue >> value;
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    template <typename K, typename T>
    bool Write(const K& key, const T& value, bool overwrite = true)
    {
        CDataStream ssKey(SER_STORAGE, CLIENT_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        CDataStream ssValue(SER_STORAGE, CLIENT_VERSION);
        ssValue.reserve(10000);
        ssValue << value;
        return WriteKey(std::move(ssKey), std::move(ssValue), overwrite);
    }

    /** Whether the record under key holds value's serialisation byte for byte
     *  (a missing or unreadable record does not). */
    template <typename K, typename T>
    bool Holds(const K& key, const T& value)
    {
        CDataStream ssKey(SER_STORAGE, CLIENT_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        CDataStream ssStored(SER_STORAGE, CLIENT_VERSION);
        if (!ReadKey(std::move(ssKey), ssStored)) return false;
        CDataStream ssValue(SER_STORAGE, CLIENT_VERSION);
        ssValue.reserve(ssStored.size());
        ssValue << value;
        return ssValue.size() == ssStored.size() && std::equal(ssValue.begin(), ssValue.end(), ssStored.begin());
    }

    template <typename K>
    bool Erase(const K& key)
    {
        CDataStream ssKey(SER_STORAGE, CLIENT_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        return EraseKey(std::move(ssKey));
    }

    template <typename K>
    bool Exists(const K& key)
    {
        CDataStream ssKey(SER_STORAGE, CLIENT_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        return HasKey(std::move(ssKey));
    }
};

/** The descriptor positions one loaded wallet derived at its load, counted
 *  against one budget for every wallet of the process (their derived positions
 *  are held in memory while they stay loaded); given back when it goes. */
class LoadedPositions
{
public:
    LoadedPositions() = default;
    ~LoadedPositions() { Release(); }
    LoadedPositions(const LoadedPositions&) = delete;
    LoadedPositions& operator=(const LoadedPositions&) = delete;

    /** Holds count positions (in place of what it held) when all held then stay
     *  within budget; else false, with held_elsewhere what the others hold. */
    bool Take(int64_t count, int64_t budget, int64_t& held_elsewhere);
    void Release();
    /** The positions every holder of the process has now. */
    static int64_t Held();

private:
    int64_t m_taken{0};
};

/** One open wallet file, owned by its wallet. */
class WalletDatabase
{
public:
    WalletDatabase() = default;
    virtual ~WalletDatabase() = default;
    WalletDatabase(const WalletDatabase&) = delete;
    WalletDatabase& operator=(const WalletDatabase&) = delete;

    virtual void Open() = 0;
    /** Reference-count hooks; nothing in the system calls them. */
    virtual void AddRef() = 0;
    virtual void RemoveRef() = 0;
    /** Rewrites and compacts the file; skip names the serialised record-type prefix
     *  of records that may be dropped (no backend uses it). */
    virtual bool Rewrite(const char* skip = nullptr) = 0;
    /** Copies the whole database to the file dest. */
    virtual bool Backup(const std::string& dest) const = 0;
    virtual void Flush() = 0;
    virtual void Close() = 0;
    /** True when data were flushed; called by the flush job. */
    virtual bool PeriodicFlush() = 0;
    virtual void IncrementUpdateCounter() = 0;
    virtual void ReloadDbEnv() = 0;
    /** From now on every write and erase fails (and so does Rewrite); reads go
     *  on. For a wallet object whose memory no longer matches its file. after
     *  says why, in words following "since" (the first reason is kept). */
    virtual void RefuseWrites(const std::string& after = "an earlier write to it failed") {}
    /** Why RefuseWrites holds (its first reason), or empty while writes are taken. */
    virtual std::string RefusedAfter() const { return {}; }
    /** Takes back RefuseWrites, for a wallet object whose memory is its file's
     *  again. */
    virtual void AllowWrites() {}
    /** After a commit or write that failed: whether the file may hold it all the
     *  same, its read-back (see TxnBegin) having failed; false when the file is
     *  known to be as before it. */
    virtual bool FailureMayBeStored() const { return false; }
    /** Whether secrets replaced or erased by a committed write (plain keys, a
     *  master key under an old passphrase) may still be in freed parts of the
     *  file: the rewrite that clears them failed, and is tried again after each
     *  commit and at each load until it succeeds. */
    virtual bool RewritePending() const { return false; }
    /** Path text of the data file. */
    virtual std::string Filename() = 0;
    /** Format name shown to users. */
    virtual std::string Format() = 0;
    virtual std::unique_ptr<DatabaseBatch> MakeBatch(bool flush_on_close = true) = 0;

    /** Raised after every successful record write or erase, on whatever thread
     *  writes, while the flush job reads it. */
    std::atomic<unsigned int> m_update_counter{0};
    /** Held by each read or write of the file while it runs, and by a thread
     *  that commits its transaction with the wallet lock let go, for that commit
     *  (WalletTxn::CommitReleasing): another thread's access, which the wallet
     *  lock no longer keeps out, waits for the commit instead of joining the open
     *  transaction or reading what it has not committed. Taken last, after the
     *  wallet lock and the key managers' locks; no other lock of the wallet is
     *  taken while it is held. */
    mutable RecursiveMutex m_writer_lock;
    /** What waits for the commit of the WalletTxn that owns the database's open
     *  transaction (see AfterCommit in walletdb/txn.h); under the wallet lock,
     *  or m_writer_lock while a commit lets that lock go (AfterCommit takes both). */
    bool m_txn_scope_open{false};
    /** How many WalletTxn scopes have owned a transaction: the open one's number
     *  while m_txn_scope_open. Same guard as m_txn_scope_open. */
    uint64_t m_txn_scopes{0};
    std::vector<std::function<void()>> m_after_commit;
    /** What puts memory back as the file has it when the open WalletTxn scope's
     *  transaction is not committed (see OnRollback). Same guard as m_after_commit. */
    std::vector<std::function<void()>> m_on_rollback;
    /** What the wallet's load derived, counted against the process's budget. */
    LoadedPositions m_loaded_positions;
    // Touched by the flush job only.
    unsigned int m_last_seen{0};
    unsigned int m_last_flushed{0};
    int64_t m_last_update_time{0};
};

/** A batch that stores nothing: every raw operation succeeds, a typed Read fails. */
class DummyBatch : public DatabaseBatch
{
public:
    bool ReadKey(CDataStream&&, CDataStream&) override { return true; }
    bool WriteKey(CDataStream&&, CDataStream&&, bool) override { return true; }
    bool EraseKey(CDataStream&&) override { return true; }
    bool HasKey(CDataStream&&) override { return true; }
    void Flush() override {}
    void Close() override {}
    bool StartCursor() override { return true; }
    /** Reports the end at once, so a walk over a dummy database terminates. */
    bool ReadAtCursor(CDataStream&, CDataStream&, bool& complete) override
    {
        complete = true;
        return true;
    }
    void CloseCursor() override {}
    bool TxnBegin() override { return true; }
    bool TxnCommit() override { return true; }
    bool TxnAbort() override { return true; }
};

/** A database that stores nothing, for wallets that need no file. */
class DummyDatabase : public WalletDatabase
{
public:
    void Open() override {}
    void AddRef() override {}
    void RemoveRef() override {}
    bool Rewrite(const char* = nullptr) override { return true; }
    bool Backup(const std::string&) const override { return true; }
    void Flush() override {}
    void Close() override {}
    bool PeriodicFlush() override { return true; }
    void IncrementUpdateCounter() override { ++m_update_counter; }
    void ReloadDbEnv() override {}
    std::string Filename() override { return "dummy"; }
    std::string Format() override { return "dummy"; }
    std::unique_ptr<DatabaseBatch> MakeBatch(bool = true) override { return std::make_unique<DummyBatch>(); }
};

std::unique_ptr<WalletDatabase> CreateDummyWalletDatabase();

/** path / "wallet.dat". */
fs::path SQLiteDataFile(const fs::path& path);
/** path itself when it is a regular file (following links), else path / "wallet.dat".
 *  An error of the file-type test propagates. */
fs::path BDBDataFile(const fs::path& path);

/** At least 512 bytes, the SQLite header text and, at offset 68, this network's
 *  message start. Only an error of the existence test itself throws. */
bool IsSQLiteFile(const fs::path& path);
/** At least 4096 bytes and the old btree magic at offset 12, in either byte order. */
bool IsBDBFile(const fs::path& path);

/** The wallets under wallet_dir, as paths relative to it, in walk order: every
 *  directory (nested ones too) holding a wallet file, an old-format "wallet.dat"
 *  lying directly in wallet_dir as the empty path, and any other old-format file
 *  lying directly there by its name. Walk errors are logged and skipped; a missing
 *  directory gives an empty list. */
std::vector<fs::path> ListDatabases(const fs::path& wallet_dir);

} // namespace wallet

#endif // ZELNO_WALLET_DB_H
