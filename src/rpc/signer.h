#ifndef ZELNO_RPC_SIGNER_H
#define ZELNO_RPC_SIGNER_H

class CRPCTable;

/** Adds the external-signer commands to t. */
void RegisterSignerRPCCommands(CRPCTable& t);

#endif // ZELNO_RPC_SIGNER_H
