#ifndef ZELNO_WALLET_RPCWALLET_IMPORTS_H
#define ZELNO_WALLET_RPCWALLET_IMPORTS_H

// What the import commands share: the one commit of a call's records; and what
// the bulk import commands share: the creation time of one request, the
// working set of one importmulti request with the walk that matches its output
// against the scripts and keys supplied, and the single rescan after a batch,
// which turns the results of requests whose blocks could not all be read into
// failures.

#include <pubkey.h>
#include <rpc/util.h>
#include <script/keyorigin.h>
#include <script/script.h>

#include <univalue.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace wallet {

class CWallet;
class WalletRescanReserver;
class WalletTxn;

/** Commits what an import call wrote, all of it at once and before any rescan it
 *  starts (so a stop during the scan keeps the import); -4 "Error: The import
 *  could not be stored in the wallet file" when the commit failed (with
 *  MayHoldDetail's words when the file may hold it all the same), after which
 *  the wallet takes no more writes until it is loaded again. Wallet lock held. */
void CommitImport(WalletTxn& txn);

/** -4 for a descriptor that cannot be expanded from what the request holds (a
 *  hardened step below a public key): nothing could be imported from it. */
UniValue CannotExpandDescriptorError();

/** The help model of a bulk import's answer: one object per request, in request
 *  order, with "success", and "warnings" and "error" when there are any. */
RPCResult BulkImportResult();

/** The request's "timestamp": a JSON number as it is (zero and negative values
 *  included) or the string "now", which gives now. -3 "Missing required timestamp
 *  field for key" without one, -3 "Expected number or \"now\" timestamp value for
 *  key. got type %s" for any other value; a fraction lets the JSON library's
 *  integer error through. */
int64_t GetImportTimestamp(const UniValue& request, int64_t now);

/** The working set of one importmulti request: what the caller supplied that the
 *  walk has not used yet, and what the walk or a descriptor's expansion found. */
struct ImportData {
    /** The request's redeem script, taken out by the P2SH output that uses it. */
    std::unique_ptr<CScript> pending_redeem_script;
    /** The request's witness script, taken out by the P2WSH output that uses it. */
    std::unique_ptr<CScript> pending_witness_script;
    /** Scripts the wallet stores as known: redeem and witness scripts, and native
     *  version 0 witness outputs themselves. */
    std::set<CScript> scripts_to_import;
    /** Every key the output involves; true when it is needed to solve it. */
    std::map<CKeyID, bool> key_requirements;
    /** Origins of the keys a descriptor derived. */
    std::map<CKeyID, std::pair<CPubKey, KeyOriginInfo>> origins;

    void Reset() { *this = ImportData{}; }
};

/** Where the walked script sits. */
enum class ScriptContext {
    TOP,          //!< the request's scriptPubKey
    INSIDE_P2SH,  //!< the redeem script of a P2SH output
    INSIDE_P2WSH, //!< the witness script of a P2WSH output, native or nested
};

/** Walks script in context, recording scripts to import and key requirements in
 *  data. Returns "" when every script the output needs was supplied and matched,
 *  else the reason it cannot be solved ("missing redeemscript", "unspendable
 *  script", "unrecognized script", ...). A forbidden nesting throws -5. Outputs
 *  the walk cannot solve (nonstandard, taproot, post-quantum, unknown witness
 *  versions) are "unrecognized script". */
std::string RecurseImportData(const CScript& script, ImportData& data, ScriptContext context);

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
