#include <rpc/blockchain.h>

#include <rpc/server.h>

void RegisterBlockchainRPCCommands(CRPCTable&)
{
    // The chain and mempool commands come with their own change.
}

void RPCNotifyBlockChange(const CBlockIndex*)
{
    // Nothing waits for blocks until the waiting commands exist.
}
