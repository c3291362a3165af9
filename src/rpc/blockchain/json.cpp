// The chain commands' renderers of scripts and transactions: core_io's forms
// with the deprecated "addresses" members decided by -deprecatedrpc.
#include <rpc/blockchain.h>

#include <core_io.h>
#include <rpc/server.h>

void ScriptPubKeyToUniv(const CScript& script, UniValue& out, bool include_hex)
{
    ScriptPubKeyToUniv(script, out, include_hex, IsDeprecatedRPCEnabled("addresses"));
}

void TxToUniv(const CTransaction& tx, const uint256& block_hash, UniValue& out, bool include_hex, int serialize_flags,
              const CTxUndo* undo)
{
    TxToUniv(tx, block_hash, IsDeprecatedRPCEnabled("addresses"), out, include_hex, serialize_flags, undo);
}
