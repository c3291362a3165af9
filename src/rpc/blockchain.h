#ifndef ZELNO_RPC_BLOCKCHAIN_H
#define ZELNO_RPC_BLOCKCHAIN_H

#include <uint256.h>

class CBlockIndex;
class CRPCTable;
class CScript;
class CTransaction;
class CTxUndo;
class UniValue;

/** Adds the chain and mempool commands to t. */
void RegisterBlockchainRPCCommands(CRPCTable& t);

/** Records the latest tip (null when RPC stops) for the commands that wait for
 *  blocks, and wakes them. */
void RPCNotifyBlockChange(const CBlockIndex* pindex);

/** The script object of core_io's ScriptPubKeyToUniv, with the deprecated
 *  "addresses" members only while -deprecatedrpc=addresses is given. */
void ScriptPubKeyToUniv(const CScript& script, UniValue& out, bool include_hex);
/** The transaction object of core_io's TxToUniv, with the deprecated "addresses"
 *  members only while -deprecatedrpc=addresses is given. */
void TxToUniv(const CTransaction& tx, const uint256& block_hash, UniValue& out, bool include_hex, int serialize_flags,
              const CTxUndo* undo);

#endif // ZELNO_RPC_BLOCKCHAIN_H
