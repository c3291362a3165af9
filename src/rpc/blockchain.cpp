#include <rpc/blockchain.h>

#include <rpc/index_rpc.h>
#include <rpc/server.h>

void RegisterBlockchainRPCCommands(CRPCTable& t)
{
    // getblockfilter ("blockchain") and getindexinfo ("util") read the indexes;
    // the other chain and mempool commands come with their own change.
    RegisterIndexRPCCommands(t);
}

void RPCNotifyBlockChange(const CBlockIndex*)
{
    // Nothing waits for blocks until the waiting commands exist.
}
