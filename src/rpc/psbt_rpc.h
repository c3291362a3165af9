#ifndef ZELNO_RPC_PSBT_RPC_H
#define ZELNO_RPC_PSBT_RPC_H

class CRPCTable;

/** Adds the PSBT commands (decodepsbt, combinepsbt, finalizepsbt, joinpsbts,
 *  analyzepsbt, createpsbt, converttopsbt, utxoupdatepsbt) and the inclusion
 *  proof commands (gettxoutproof, verifytxoutproof) to t, in that order. */
void RegisterPSBTRPCCommands(CRPCTable& t);

#endif // ZELNO_RPC_PSBT_RPC_H
