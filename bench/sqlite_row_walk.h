// The floor of the wallet load benchmarks: reading every row of a wallet file
// with SQLite alone, as a program that only copies each key and value out.

#ifndef ZELNO_BENCH_SQLITE_ROW_WALK_H
#define ZELNO_BENCH_SQLITE_ROW_WALK_H

#include <wallet/sqlite.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

/** The table that holds a wallet file's records. */
inline constexpr const char* WALLET_TABLE{"main"};

/** Seconds taken to open file read-only and copy out the key and value of every
 *  row of its record table; negative when the file cannot be read. */
inline double SecondsToReadEveryRow(const std::string& file)
{
    // The wallet configures the library before its first use and shuts it down
    // after its last database: an in-memory one keeps it set up meanwhile.
    const auto library = wallet::CreateMockWalletDatabase();
    std::string query{"SELECT key, value FROM "};
    query += WALLET_TABLE;
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) == SQLITE_OK;
    std::vector<unsigned char> key, value;
    uint64_t bytes = 0;
    int res = SQLITE_DONE;
    while (ok && (res = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* k = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 0));
        key.assign(k, k + sqlite3_column_bytes(stmt, 0));
        const auto* v = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 1));
        value.assign(v, v + sqlite3_column_bytes(stmt, 1));
        bytes += key.size() + value.size();
    }
    ok = ok && res == SQLITE_DONE && bytes > 0;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    return ok ? taken.count() : -1.0;
}

} // namespace bench

#endif // ZELNO_BENCH_SQLITE_ROW_WALK_H
