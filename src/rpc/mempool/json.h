#ifndef ZELNO_RPC_MEMPOOL_JSON_H
#define ZELNO_RPC_MEMPOOL_JSON_H

// The entry object of one pool transaction and the help rows that describe it,
// shared by the mempool commands. Private to rpc/; the pool contents and the pool
// summary, which REST uses too, are declared in rpc/blockchain.h.

#include <rpc/util.h>

#include <vector>

class CTxMemPool;
class CTxMemPoolEntry;
class UniValue;

/** The help rows of an entry object, in the help's order. */
std::vector<RPCResult> MempoolEntryDescription();

/** Appends the 18 keys of e's entry object to info (created empty by the caller).
 *  The caller holds pool.cs_pool, and e is an entry of pool. */
void EntryToJSON(const CTxMemPool& pool, UniValue& info, const CTxMemPoolEntry& e);

#endif // ZELNO_RPC_MEMPOOL_JSON_H
