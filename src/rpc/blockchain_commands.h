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

#endif // ZELNO_RPC_BLOCKCHAIN_COMMANDS_H
