#ifndef ZELNO_TEST_WALLET_DISK_FAULT_H
#define ZELNO_TEST_WALLET_DISK_FAULT_H

// A failing disk for the wallet's SQLite files, driven through the file-system
// shim: one write or sync fails, once or with every later one too.

#include <test/wallet/sqlite_vfs_shim.h>

#include <sqlite3.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace test {

/** A disk that fails one write or sync of a database or journal file, once or
 *  from then on: the nth of its kind in a phase of the call, which begins at
 *  arming (phase "") and again at each "BEGIN" and "COMMIT" statement (phase
 *  "BEGIN" or "COMMIT"), seen through the connection's trace. With record set,
 *  the steps are listed up to the file's rewrite (its VACUUM). Step counts vary
 *  from one wallet to the next with the keys' order in the file; the count of
 *  each kind from a phase's start, up to its first pages and its syncs, does not. */
struct DiskFault {
    struct Step {
        std::string phase;
        SqliteVfsShim::File file;
        SqliteVfsShim::Op op;
        int nth;
        bool operator<(const Step& o) const
        {
            return std::tie(phase, file, op, nth) < std::tie(o.phase, o.file, o.op, o.nth);
        }
    };
    bool armed{false};
    bool rewriting{false};
    std::string phase;
    std::map<std::pair<SqliteVfsShim::File, SqliteVfsShim::Op>, int> counts;
    std::optional<Step> target;
    bool onward{false};
    int fired{0};
    std::vector<Step>* record{nullptr};
    /** The rewrite's steps are recorded too, in phases named "VACUUM" and, for
     *  its own statements, "VACUUM " and their start. */
    bool record_rewrite{false};

    void Arm()
    {
        armed = true;
        rewriting = false;
        phase.clear();
        counts.clear();
        fired = 0;
    }
    /** Runs fn armed, with the statements of the connection db traced. */
    template <typename Fn>
    void Armed(sqlite3* db, Fn&& fn)
    {
        Arm();
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, [](unsigned, void* ctx, void* stmt, void*) {
            static_cast<DiskFault*>(ctx)->OnStatement(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
            return 0;
        }, this);
        fn();
        sqlite3_trace_v2(db, 0, nullptr, nullptr);
        armed = false;
    }
    void OnStatement(const std::string& sql)
    {
        if (sql.rfind("VACUUM", 0) == 0) {
            rewriting = true;
            if (record_rewrite) {
                phase = "VACUUM";
                counts.clear();
            }
            return;
        }
        for (const char* start : {"BEGIN", "COMMIT"}) {
            if (sql.rfind(start, 0) != 0) continue;
            phase = rewriting && record_rewrite ? std::string("VACUUM ") + start : std::string(start);
            counts.clear();
        }
    }
    /** The rows of a table over recorded steps: in each phase, the first step of
     *  each kind and every sync (the journal's last among them). */
    static std::vector<Step> Rows(const std::vector<Step>& steps)
    {
        std::set<Step> rows;
        for (const Step& s : steps) {
            if (s.nth == 1 || s.op == SqliteVfsShim::Op::SYNC) rows.insert(s);
        }
        return {rows.begin(), rows.end()};
    }
    int OnStep(SqliteVfsShim::File file, SqliteVfsShim::Op op)
    {
        if (!armed || op == SqliteVfsShim::Op::READ || file == SqliteVfsShim::File::OTHER) return SQLITE_OK;
        const Step seen{phase, file, op, ++counts[{file, op}]};
        if (record && (!rewriting || record_rewrite)) record->push_back(seen);
        const bool hit = (fired > 0 && onward) ||
                         (target && fired == 0 && !(seen < *target) && !(*target < seen));
        if (!hit) return SQLITE_OK;
        ++fired;
        return op == SqliteVfsShim::Op::WRITE ? SQLITE_IOERR_WRITE : SQLITE_IOERR_FSYNC;
    }
};

} // namespace test

#endif // ZELNO_TEST_WALLET_DISK_FAULT_H
