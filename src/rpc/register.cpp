#include <rpc/register.h>

#include <rpc/blockchain.h>
#include <rpc/mining.h>
#include <rpc/misc.h>
#include <rpc/net.h>
#include <rpc/rawtransaction.h>
#include <rpc/server.h>
#include <rpc/signer.h>
#include <zmq/zmqrpc.h>

void RegisterNodeRPCCommands(CRPCTable& t)
{
    RegisterBlockchainRPCCommands(t);
    RegisterNetRPCCommands(t);
    RegisterMiscRPCCommands(t);
    RegisterMiningRPCCommands(t);
    RegisterRawTransactionRPCCommands(t);
    RegisterSignerRPCCommands(t);
    RegisterZMQRPCCommands(t);
}
