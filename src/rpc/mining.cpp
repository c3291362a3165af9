#include <rpc/mining.h>

#include <rpc/server.h>

void RegisterMiningRPCCommands(CRPCTable&)
{
    // The mining commands come with their own change.
}
