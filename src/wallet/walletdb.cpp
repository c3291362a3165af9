/*
 * Decides from what lies at a path whether a wallet database may be opened or created there, and
 * flushes open databases once their writes have paused. The first part runs its checks from
 * existence to format to creation rules, and the first one to fail sets the error and status and
 * returns null. Only a path that passes them all reaches the SQLite opener. The flush job keeps
 * its progress in the databases themselves, so each run continues from what the previous one
 * recorded.
 */
#include <wallet/walletdb.h>

#include <util/time.h>
#include <util/translation.h>
#include <wallet/sqlite.h>
#include <wallet/walletutil.h>

#include <atomic>
#include <cassert>

namespace wallet {

std::unique_ptr<WalletDatabase> MakeDatabase(const fs::path& path, const DatabaseOptions& options, DatabaseStatus& status, bilingual_str& error)
{
    bool exists;
    try {
        // The link itself is examined, not its target, so a dangling symlink counts as existing.
        exists = fs::symlink_status(path).type() != fs::file_not_found;
    } catch (const fs::filesystem_error& e) {
        error = Untranslated(strprintf("Failed to access database path '%s': %s", path.string(), fsbridge::get_filesystem_error_message(e)));
        status = DatabaseStatus::BAD_PATH;
        return nullptr;
    }

    std::optional<DatabaseFormat> format;
    if (exists) {
        if (IsBDBFile(BDBDataFile(path))) format = DatabaseFormat::BERKELEY;
        // Both formats are probed even after the first matches, because a path holding both must
        // be refused rather than one picked silently.
        if (IsSQLiteFile(SQLiteDataFile(path))) {
            if (format) {
                error = Untranslated(strprintf("Failed to load database path '%s'. Data is in ambiguous format.", path.string()));
                status = DatabaseStatus::BAD_FORMAT;
                return nullptr;
            }
            format = DatabaseFormat::SQLITE;
        }
    } else if (options.must_exist) {
        error = Untranslated(strprintf("Failed to load database path '%s'. Path does not exist.", path.string()));
        status = DatabaseStatus::NOT_FOUND;
        return nullptr;
    }

    if (!format && options.must_exist) {
        error = Untranslated(strprintf("Failed to load database path '%s'. Data is not in recognized format.", path.string()));
        status = DatabaseStatus::BAD_FORMAT;
        return nullptr;
    }

    // A new wallet goes only where nothing else is: never into a file, nor into a
    // directory holding other things (the wallet directory itself excepted, where
    // the unnamed wallet lives beside the others). A data file that an interrupted
    // creation began, with SQLite's side files, is no other thing.
    if (!format && options.must_be_new && exists) {
        boost::system::error_code ec;
        bool refused = fs::is_regular_file(path, ec);
        if (!refused && !ec && fs::is_directory(path, ec) && !fs::equivalent(path, GetWalletDir(), ec)) {
            for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string entry = it->path().filename().string();
                if (entry != "wallet.dat" && entry != "wallet.dat-journal" && entry != "wallet.dat-wal" &&
                    entry != "wallet.dat-shm") {
                    refused = true;
                }
            }
        }
        // An error left in ec refuses too: a directory that could not be listed is not taken as
        // free. One holding just wallet.dat-journal passes, one that also holds notes.txt does
        // not.
        if (refused || ec) {
            error = Untranslated(strprintf("Failed to create database path '%s'. Path exists and is not a wallet.", path.string()));
            status = DatabaseStatus::ALREADY_EXISTS;
            return nullptr;
        }
    }

    if (format && options.must_be_new) {
        error = Untranslated(strprintf("Failed to create database path '%s'. Database already exists.", path.string()));
        status = DatabaseStatus::ALREADY_EXISTS;
        return nullptr;
    }

    if (format && options.required_format && format != options.required_format) {
        error = Untranslated(strprintf("Failed to load database path '%s'. Data is not in required format.", path.string()));
        status = DatabaseStatus::BAD_FORMAT;
        return nullptr;
    }

    // Nothing recognised was found and the caller did not insist on an existing wallet, so this
    // picks the format to create.
    if (!format) format = options.required_format.value_or(DatabaseFormat::SQLITE);

    if (format != DatabaseFormat::SQLITE) {
        error = Untranslated(strprintf("Failed to open database path '%s'. Build does not support Berkeley DB database format.", path.string()));
        status = DatabaseStatus::BAD_FORMAT;
        return nullptr;
    }
    return MakeSQLiteDatabase(path, options, status, error);
}

void MaybeCompactWalletDB(const std::vector<WalletDatabase*>& databases)
{
    static std::atomic<bool> fOneThread{false};
    // exchange returns the previous value, so an overlapping run leaves at once and the
    // bookkeeping below has one user at a time.
    if (fOneThread.exchange(true)) return;

    for (WalletDatabase* dbh : databases) {
        assert(dbh);
        // The count is copied once: a write arriving during the flush leaves m_last_flushed behind
        // the live counter, and a later run flushes again.
        const unsigned int nUpdateCounter = dbh->m_update_counter;
        if (dbh->m_last_seen != nUpdateCounter) {
            dbh->m_last_seen = nUpdateCounter;
            dbh->m_last_update_time = GetTime();
        }
        // Times are whole seconds. A count first seen at 100 is left alone at 101 and flushed from
        // 102; a new write restarts the wait.
        if (dbh->m_last_flushed != nUpdateCounter && GetTime() - dbh->m_last_update_time > 1) {
            // A flush that reports false leaves m_last_flushed as it was, so the next run tries
            // again.
            if (dbh->PeriodicFlush()) dbh->m_last_flushed = nUpdateCounter;
        }
    }
    fOneThread = false;
}

} // namespace wallet
