/*
 * Builds the text that tells a user why a wallet write failed, asking the database each time and
 * keeping no state here. Messages are joined by plain concatenation, so each fragment carries its
 * own leading space or semicolon, or is empty.
 */
#include <wallet/wallet/write_failure.h>

#include <fs.h>
#include <util/strprintf.h>
#include <wallet/db.h>

#include <boost/system/error_code.hpp>

namespace wallet {

std::string WriteFailureDetail(WalletDatabase& database)
{
    const std::string file = database.Filename();
    boost::system::error_code ec;
    const fs::space_info space = fs::space(fs::path(file).parent_path(), ec);
    // Strictly below 1 MiB counts as full: 524288 bytes left reports 512 KiB free, while exactly
    // 1048576 gives the general message. A failed space query also ends there, since its figures
    // mean nothing.
    if (!ec && space.available < WALLET_DISK_FULL_BYTES) {
        return strprintf(" %s: the disk is full (%u KiB free)", file, space.available / 1024) + RefusalClause(database);
    }
    return strprintf(" %s: the write failed (see debug.log)", file) + RefusalClause(database);
}

std::string RefusalClause(WalletDatabase& database)
{
    const std::string after = database.RefusedAfter();
    if (after.empty()) return "";
    return strprintf("; the wallet takes no writes since %s, until it is unloaded and loaded again (unloadwallet, "
                     "then loadwallet)", after);
}

std::string NotStoredError(WalletDatabase& database, const std::string& what, const std::string& not_stored)
{
    if (database.FailureMayBeStored()) {
        return strprintf("Error: The wallet file reported a failure while storing %s and may hold it: it may be there "
                         "once the wallet is loaded again.", what);
    }
    return not_stored + RefusalClause(database);
}

std::string NotStoredOrMayHold(WalletDatabase& database, const std::string& what, const std::string& not_stored)
{
    // The empty fallback is not expected to show: NotStoredError tests the same flag and returns
    // its own text.
    if (database.FailureMayBeStored()) return NotStoredError(database, what, "");
    return not_stored + WriteFailureDetail(database);
}

std::string MayHoldDetail(WalletDatabase& database)
{
    if (!database.FailureMayBeStored()) return "";
    return " The wallet file reported a failure while storing it and may hold it: it may be there once the wallet "
           "is loaded again.";
}

} // namespace wallet
