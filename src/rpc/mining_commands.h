#ifndef ZELNO_RPC_MINING_COMMANDS_H
#define ZELNO_RPC_MINING_COMMANDS_H

// Builders of the mining commands and the pieces they share, gathered into the
// command table by RegisterMiningRPCCommands. Private to rpc/.

#include <rpc/util.h>

class CChain;
class ChainstateManager;
class UniValue;

/** The "algo" argument: null or "sha256d" gives ALGO_SHA256D, "randomx" gives
 *  ALGO_RANDOMX (with need_active: -8 "RandomX is not active yet" unless the
 *  block after the tip may use it; checked under cs_main); any other text, matched
 *  exactly, -8 "Unknown mining algorithm: <text>". */
int ParseMiningAlgo(const UniValue& value, bool need_active, ChainstateManager& chainman);

/** Hashes per second of algo over the lookup newest same-algorithm intervals
 *  ending at height (-1: the tip; lookup -1: the averaging window): a double, or
 *  the integer 0 when there is nothing to estimate from. Caller holds cs_main. */
UniValue GetNetworkHashPS(int lookup, int height, const CChain& active_chain, int algo);

RPCHelpMan getnetworkhashps();
RPCHelpMan getmininginfo();
RPCHelpMan generatetoaddress();
RPCHelpMan generatetodescriptor();
RPCHelpMan generateblock();
RPCHelpMan generate();
RPCHelpMan estimatesmartfee();
RPCHelpMan estimaterawfee();

#endif // ZELNO_RPC_MINING_COMMANDS_H
