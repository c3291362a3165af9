#ifndef ZELNO_RPC_MINING_H
#define ZELNO_RPC_MINING_H

class CRPCTable;

/** Adds the mining commands to t. */
void RegisterMiningRPCCommands(CRPCTable& t);

#endif // ZELNO_RPC_MINING_H
