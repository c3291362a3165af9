#ifndef ZELNO_WALLET_WALLETDB_H
#define ZELNO_WALLET_WALLETDB_H

// The one entry through which a wallet path becomes an open wallet database, and
// the periodic flush job over the open databases.

#include <wallet/db.h>

#include <memory>
#include <vector>

struct bilingual_str;

namespace wallet {

/** Inspects path without opening anything, decides whether a database may be
 *  opened or created there and in which format, refuses the old btree format, and
 *  opens the SQLite case. Null on failure, with status and error set; only an
 *  error of the probes' existence tests leaves as an exception. */
std::unique_ptr<WalletDatabase> MakeDatabase(const fs::path& path, const DatabaseOptions& options, DatabaseStatus& status, bilingual_str& error);

/** One run of the flush job over these databases: each one whose update counter
 *  has been still for at least 2 seconds since it last changed, and which has not
 *  been flushed at that count, is asked to PeriodicFlush. A run that overlaps
 *  another is skipped. Runs on the scheduler thread. */
void MaybeCompactWalletDB(const std::vector<WalletDatabase*>& databases);

} // namespace wallet

#endif // ZELNO_WALLET_WALLETDB_H
