#ifndef ZELNO_WALLET_WALLET_WRITE_FAILURE_H
#define ZELNO_WALLET_WALLET_WRITE_FAILURE_H

// How a user is told that the wallet's file refused a write: which file, and
// whether the disk holding it is full; or that the file may hold it.

#include <cstdint>
#include <string>

namespace wallet {

class WalletDatabase;

/** Room below which a refused write is put down to a full disk: SQLite needs a few
 *  pages and their journal to go on. */
static constexpr uint64_t WALLET_DISK_FULL_BYTES = 1024 * 1024;

/** What follows a message such as ADDRESS_NOT_STORED_ERROR: " <file>: the disk is
 *  full (N KiB free)" when the file's volume has less than WALLET_DISK_FULL_BYTES
 *  left, else " <file>: the write failed (see debug.log)"; then RefusalClause.
 *  Never throws. */
std::string WriteFailureDetail(WalletDatabase& database);

/** While the database refuses writes (WalletDatabase::RefuseWrites): "; the
 *  wallet takes no writes since <why>, until it is unloaded and loaded again
 *  (unloadwallet, then loadwallet)"; else empty. */
std::string RefusalClause(WalletDatabase& database);

/** The whole error of a write that failed while the file may hold it all the
 *  same: "Error: The wallet file reported a failure while storing <what> and may
 *  hold it: it may be there once the wallet is loaded again."; else
 *  not_stored followed by RefusalClause. */
std::string NotStoredError(WalletDatabase& database, const std::string& what, const std::string& not_stored);

/** NotStoredError's "may hold it" text, or not_stored followed by
 *  WriteFailureDetail (which names the file and says why). */
std::string NotStoredOrMayHold(WalletDatabase& database, const std::string& what, const std::string& not_stored);

/** What follows the message of a write that failed when the file may hold it all
 *  the same (WalletDatabase::FailureMayBeStored): " The wallet file reported a
 *  failure while storing it and may hold it: ..."; else empty. */
std::string MayHoldDetail(WalletDatabase& database);

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_WRITE_FAILURE_H
