#include <rpc/misc.h>

#include <rpc/server.h>

void RegisterMiscRPCCommands(CRPCTable&)
{
    // The utility commands come with their own change.
}
