#include <rpc/signer.h>

#include <rpc/server.h>

void RegisterSignerRPCCommands(CRPCTable&)
{
    // The external-signer commands come with their own change.
}
