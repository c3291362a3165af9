#ifndef ZELNO_ZMQ_ZMQRPC_H
#define ZELNO_ZMQ_ZMQRPC_H

class CRPCTable;

/** Adds the ZMQ commands to t. */
void RegisterZMQRPCCommands(CRPCTable& t);

#endif // ZELNO_ZMQ_ZMQRPC_H
