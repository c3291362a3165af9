#ifndef ZELNO_RPC_BLOCKCHAIN_COMMANDS_H
#define ZELNO_RPC_BLOCKCHAIN_COMMANDS_H

// Builders of the chain commands, kept in files of their own and gathered into
// the command table by RegisterBlockchainRPCCommands. Private to rpc/.

#include <primitives/block.h>
#include <rpc/util.h>

#include <cstdint>
#include <string>

class CBlockIndex;

/** The stored block of entry; -1 "Block not available (pruned data)" when pruning
 *  removed it, -1 "Block not found on disk" when it cannot be read or fails its
 *  checks (a header-only entry too). Takes no lock: the caller decides. */
CBlock GetBlockChecked(const CBlockIndex* entry);

RPCHelpMan getbestblockhash();
RPCHelpMan getblockcount();
RPCHelpMan getblockhash();
RPCHelpMan getdifficulty();
RPCHelpMan getblockreward();
RPCHelpMan getblock();
RPCHelpMan getblockheader();
RPCHelpMan getchaintips();
RPCHelpMan getchaintxstats();
RPCHelpMan getblockstats();
RPCHelpMan pruneblockchain();
RPCHelpMan verifychain();
RPCHelpMan preciousblock();
RPCHelpMan invalidateblock();
RPCHelpMan reconsiderblock();
RPCHelpMan waitfornewblock();
RPCHelpMan waitforblock();
RPCHelpMan waitforblockheight();
RPCHelpMan syncwithvalidationinterfacequeue();

RPCHelpMan getmempoolancestors();
RPCHelpMan getmempooldescendants();
RPCHelpMan getmempoolentry();
RPCHelpMan getmempoolinfo();
RPCHelpMan getrawmempool();
RPCHelpMan gettxout();
RPCHelpMan gettxoutsetinfo();
RPCHelpMan savemempool();
RPCHelpMan scantxoutset();
RPCHelpMan dumptxoutset();

enum class CoinStatsHashKind : uint32_t;
/** The digest named "hash_serialized_2", "muhash" or "none" (exact text); -8
 *  "<text> is not a valid hash_type" otherwise. */
CoinStatsHashKind ParseHashType(const std::string& hash_type_input);

#endif // ZELNO_RPC_BLOCKCHAIN_COMMANDS_H
