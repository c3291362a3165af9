#include <rpc/rawtransaction.h>

#include <rpc/server.h>

void RegisterRawTransactionRPCCommands(CRPCTable&)
{
    // The raw-transaction commands come with their own change.
}
