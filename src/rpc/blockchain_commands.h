#ifndef ZELNO_RPC_BLOCKCHAIN_COMMANDS_H
#define ZELNO_RPC_BLOCKCHAIN_COMMANDS_H

// Builders of the chain commands, kept in files of their own and gathered into
// the command table by RegisterBlockchainRPCCommands. Private to rpc/.

#include <rpc/util.h>

RPCHelpMan getbestblockhash();
RPCHelpMan getblockcount();
RPCHelpMan getblockhash();
RPCHelpMan getdifficulty();
RPCHelpMan getblockreward();

#endif // ZELNO_RPC_BLOCKCHAIN_COMMANDS_H
