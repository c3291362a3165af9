#ifndef ZELNO_RPC_REGISTER_H
#define ZELNO_RPC_REGISTER_H

class CRPCTable;

/** Registers every command of the node itself (the chain, network, utility,
 *  mining, raw-transaction, external-signer and ZMQ tables) in t; the server's
 *  own come with the table, a chain client's (the wallet's) through the chain. */
void RegisterNodeRPCCommands(CRPCTable& t);

#endif // ZELNO_RPC_REGISTER_H
