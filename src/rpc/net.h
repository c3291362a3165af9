#ifndef ZELNO_RPC_NET_H
#define ZELNO_RPC_NET_H

class CRPCTable;

/** Adds the network commands to t. */
void RegisterNetRPCCommands(CRPCTable& t);

#endif // ZELNO_RPC_NET_H
