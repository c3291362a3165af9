#ifndef ZELNO_RPC_BLOCKCHAIN_COMMANDS_H
#define ZELNO_RPC_BLOCKCHAIN_COMMANDS_H

// Builders of the chain commands, kept in files of their own and gathered into
// the command table by RegisterBlockchainRPCCommands. Private to rpc/.

#include <primitives/block.h>
#include <rpc/util.h>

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

#endif // ZELNO_RPC_BLOCKCHAIN_COMMANDS_H
