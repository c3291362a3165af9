#ifndef ZELNO_RPC_BLOCKCHAIN_COMMANDS_H
#define ZELNO_RPC_BLOCKCHAIN_COMMANDS_H

// Builders of the chain commands, kept in files of their own and gathered into
// the command table by RegisterBlockchainRPCCommands. Private to rpc/.

#include <rpc/util.h>

#include <cstdint>
#include <string>

RPCHelpMan getbestblockhash();
RPCHelpMan getblockcount();
RPCHelpMan getblockhash();
RPCHelpMan getdifficulty();
RPCHelpMan getblockreward();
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
