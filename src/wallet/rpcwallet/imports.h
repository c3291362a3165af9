#ifndef ZELNO_WALLET_RPCWALLET_IMPORTS_H
#define ZELNO_WALLET_RPCWALLET_IMPORTS_H

// What the bulk import commands share: the creation time of one request and the
// single rescan after a batch, which turns the results of requests whose blocks
// could not all be read into failures.

#include <univalue.h>

#include <cstdint>
#include <string>

namespace wallet {

class CWallet;
class WalletRescanReserver;

/** The request's "timestamp": a JSON number as it is (zero and negative values
 *  included) or the string "now", which gives now. -3 "Missing required timestamp
 *  field for key" without one, -3 "Expected number or \"now\" timestamp value for
 *  key. got type %s" for any other value; a fraction lets the JSON library's
 *  integer error through. */
int64_t GetImportTimestamp(const UniValue& request, int64_t now);

/** Rescans from lowest under the held reservation, without the wallet lock, then
 *  resubmits the wallet's unconfirmed transactions. -1 "Rescan aborted by user."
 *  when an abort was asked (the imports stay). When a block could not be read,
 *  every result in response that had not failed and whose request is older than
 *  the failed block becomes {"success": false, "error": {-1, failure_text}} with
 *  failure_text filled (by three %d) with the request's timestamp, the failed
 *  block's time and the timestamp window. */
void RescanAfterImport(CWallet& wallet, const WalletRescanReserver& reserver, int64_t lowest, const UniValue& requests,
                       int64_t now, UniValue& response, const char* failure_text);

} // namespace wallet

#endif // ZELNO_WALLET_RPCWALLET_IMPORTS_H
