#ifndef ZELNO_RPC_RAWTRANSACTION_UTIL_H
#define ZELNO_RPC_RAWTRANSACTION_UTIL_H

#include <primitives/transaction.h>

class UniValue;

/** The unsigned version-2 transaction described by the JSON "inputs" (array of
 *  {"txid", "vout", "sequence"?}, null meaning none), "outputs" (array of one-pair
 *  objects or one object of pairs: address -> amount, or "data" -> hex) and
 *  "locktime" (null meaning 0). replaceable gives inputs without a sequence
 *  0xFFFFFFFD and refuses explicit sequences that all opt out. Throws a JSON-RPC
 *  error object on bad input, or the JSON library's exception on a wrong type. */
CMutableTransaction ConstructTransaction(const UniValue& inputs_in, const UniValue& outputs_in,
                                         const UniValue& locktime, bool rbf);

#endif // ZELNO_RPC_RAWTRANSACTION_UTIL_H
