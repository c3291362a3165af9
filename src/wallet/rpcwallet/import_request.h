#ifndef ZELNO_WALLET_RPCWALLET_IMPORT_REQUEST_H
#define ZELNO_WALLET_RPCWALLET_IMPORT_REQUEST_H

// One request of importmulti: turning it into the scripts, keys and key origins a
// legacy wallet takes (by a scriptPubKey with the scripts and keys that solve it,
// or by a descriptor), with warnings for what the output does not need, and
// importing that into the wallet with a result object of its own.

#include <key.h>
#include <pubkey.h>
#include <script/script.h>
#include <wallet/rpcwallet/imports.h>

#include <univalue.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace wallet {

class CWallet;

/** Fills the working set from a request with "scriptPubKey" (a hex script or
 *  {"address": ...}) and its "redeemscript", "witnessscript", "pubkeys" and
 *  "keys"; returns its warnings. When the supplied scripts or keys cannot solve the
 *  output, the output is kept as a non-solvable watch-only script with a warning,
 *  and nothing supplied is imported. Bad input throws its JSON-RPC error (-5, -8);
 *  a field of the wrong JSON type throws the JSON library's error. Touches no
 *  wallet. */
UniValue ProcessImportLegacy(ImportData& import_data, std::map<CKeyID, CPubKey>& pubkey_map,
                             std::map<CKeyID, CKey>& privkey_map, std::set<CScript>& script_pub_keys,
                             bool& have_solving_data, const UniValue& data, std::vector<CKeyID>& ordered_pubkeys);

/** Fills the working set from a request with "desc" (checksum required), its
 *  "range" and "keys": every position of the range expanded; returns its warnings.
 *  Errors as ProcessImportLegacy. Touches no wallet. */
UniValue ProcessImportDescriptor(ImportData& import_data, std::map<CKeyID, CPubKey>& pubkey_map,
                                 std::map<CKeyID, CKey>& privkey_map, std::set<CScript>& script_pub_keys,
                                 bool& have_solving_data, const UniValue& data, std::vector<CKeyID>& ordered_pubkeys);

/** Checks and imports one request into the wallet's legacy key manager with the
 *  creation time timestamp (at least 1), under the wallet lock. Never throws: the
 *  result is {"success": true} or {"success": false, "error": {code, message}},
 *  with "warnings" last when there are any. A field of the wrong JSON type is -1
 *  "Missing required fields"; any other exception -1 with its text. What earlier
 *  steps stored stays when a later write fails. */
UniValue ImportOneRequest(CWallet& wallet, const UniValue& data, int64_t timestamp);

} // namespace wallet

#endif // ZELNO_WALLET_RPCWALLET_IMPORT_REQUEST_H
