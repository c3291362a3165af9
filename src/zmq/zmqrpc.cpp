#include <zmq/zmqrpc.h>

#include <rpc/server.h>

void RegisterZMQRPCCommands(CRPCTable&)
{
    // The ZMQ commands come with the ZMQ publisher.
}
