#ifndef ZELNO_RPC_RAWTRANSACTION_UTIL_H
#define ZELNO_RPC_RAWTRANSACTION_UTIL_H

// Pieces the node's and the wallet's raw-transaction commands share: building an
// unsigned transaction from the JSON "inputs"/"outputs" arguments, reading the
// caller's "prevtxs" into a coin map, and the result object of a signing command.
// Every failure is thrown as a JSON-RPC error object (or the JSON library's type
// error, which the dispatcher reports as -1).

#include <map>
#include <string>

struct CMutableTransaction;
class Coin;
class COutPoint;
class FillableSigningProvider;
class SigningProvider;
class UniValue;

/** The unsigned version-2 transaction of inputs (null: none), outputs (an object
 *  of pairs or an array of one-pair objects; not null) and locktime (null: 0).
 *  Inputs without a number "sequence" get 0xFFFFFFFD when replaceable, else
 *  0xFFFFFFFE with a non-zero lock time, else 0xFFFFFFFF. */
CMutableTransaction ConstructTransaction(const UniValue& inputs, const UniValue& outputs, const UniValue& locktime,
                                         bool replaceable);

/** Stores one coin per "prevtxs" entry in coins (value MAX_MONEY when "amount" is
 *  absent, meaning unknown). With a keystore, P2SH and P2WSH entries must bring
 *  their redeem or witness script, which is checked and added to it. What earlier
 *  entries added stays when a later one fails. */
void ParsePrevouts(const UniValue& prevtxs, FillableSigningProvider* keystore, std::map<COutPoint, Coin>& coins);

/** Signs mtx with keystore under the hash type named by hash_type (null: ALL) and
 *  fills result as SignTransactionResultToJSON does. */
void SignTransaction(CMutableTransaction& mtx, const SigningProvider* keystore, const std::map<COutPoint, Coin>& coins,
                     const UniValue& hash_type, UniValue& result);

/** Sets "hex" and "complete" in result and, when input_errors is not empty,
 *  "errors" (one object per input, in input order, ahead of any errors result
 *  already held). An input left with "Missing amount" fails the call with -3 and
 *  leaves result untouched. */
void SignTransactionResultToJSON(CMutableTransaction& mtx, bool complete, const std::map<COutPoint, Coin>& coins,
                                 const std::map<int, std::string>& input_errors, UniValue& result);

#endif // ZELNO_RPC_RAWTRANSACTION_UTIL_H
