// Counting the commits a wallet file takes, through SQLite's own commit hook,
// and the time a synced commit takes: the floor of a wallet write.

#ifndef ZELNO_BENCH_SQLITE_COMMITS_H
#define ZELNO_BENCH_SQLITE_COMMITS_H

#include <wallet/db.h>
#include <wallet/sqlite.h>
#include <wallet/walletdb.h>
#include <util/translation.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

/** While it lives, counts the transactions that write to database's file (a
 *  transaction that only read is no commit); database must be a SQLite one.
 *  Each counted commit is one wait for the disk when writes are synced. */
class SqliteCommits
{
public:
    explicit SqliteCommits(wallet::WalletDatabase& database)
        : m_db(dynamic_cast<wallet::SQLiteDatabase&>(database).m_db)
    {
        sqlite3_commit_hook(m_db, &SqliteCommits::Count, this);
    }
    ~SqliteCommits() { sqlite3_commit_hook(m_db, nullptr, nullptr); }
    SqliteCommits(const SqliteCommits&) = delete;
    SqliteCommits& operator=(const SqliteCommits&) = delete;

    uint64_t count() const { return m_count; }

private:
    static int Count(void* self)
    {
        ++static_cast<SqliteCommits*>(self)->m_count;
        return 0; // go on with the commit
    }

    sqlite3* m_db;
    uint64_t m_count{0};
};

/** Seconds of one synced commit of records records of value_size bytes each
 *  to a new wallet file in dir: the median of 15, as the wallet writes at a
 *  user's defaults. Negative when the file cannot be made. */
inline double OneCommitSeconds(const std::string& dir, int records = 1, size_t value_size = 5)
{
    wallet::DatabaseStatus status;
    bilingual_str error;
    const auto db = wallet::MakeSQLiteDatabase(fs::path(dir), wallet::DatabaseOptions{}, status, error);
    if (!db) return -1;
    std::vector<double> runs;
    wallet::WalletBatch batch(*db);
    const std::string value(value_size, 'v');
    for (int i = 0; i < 15; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!batch.TxnBegin()) return -1;
        for (int r = 0; r < records; ++r) {
            if (!batch.WriteName("commit" + std::to_string(i) + "/" + std::to_string(r), value)) return -1;
        }
        if (!batch.TxnCommit()) return -1;
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

} // namespace bench

#endif // ZELNO_BENCH_SQLITE_COMMITS_H
