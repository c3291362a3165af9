#ifndef ZELNO_RPC_MISC_H
#define ZELNO_RPC_MISC_H

class CRPCTable;

/** Adds the utility commands to t. */
void RegisterMiscRPCCommands(CRPCTable& t);

#endif // ZELNO_RPC_MISC_H
