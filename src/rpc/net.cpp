#include <rpc/net.h>

#include <rpc/server.h>

void RegisterNetRPCCommands(CRPCTable&)
{
    // The network commands come with their own change.
}
