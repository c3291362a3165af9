#ifndef ZELNO_RPC_BLOCKCHAIN_H
#define ZELNO_RPC_BLOCKCHAIN_H

class CBlockIndex;
class CRPCTable;

/** Adds the chain and mempool commands to t. */
void RegisterBlockchainRPCCommands(CRPCTable& t);

/** Records the latest tip (null when RPC stops) for the commands that wait for
 *  blocks, and wakes them. */
void RPCNotifyBlockChange(const CBlockIndex* pindex);

#endif // ZELNO_RPC_BLOCKCHAIN_H
