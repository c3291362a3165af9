#ifndef ZELNO_RPC_RAWTRANSACTION_H
#define ZELNO_RPC_RAWTRANSACTION_H

class CRPCTable;

/** Adds the raw-transaction commands to t. */
void RegisterRawTransactionRPCCommands(CRPCTable& t);

#endif // ZELNO_RPC_RAWTRANSACTION_H
