#ifndef ZELNO_RPC_PSBT_RPC_H
#define ZELNO_RPC_PSBT_RPC_H

#include <string>

class CRPCTable;
struct PartiallySignedTransaction;

/** The PSBT in base64 text; -22 "TX decode failed <why>" when it does not decode. */
PartiallySignedTransaction DecodePSBTOrThrow(const std::string& text);
/** The base64 text of the PSBT's serialization. */
std::string EncodePSBT(const PartiallySignedTransaction& psbt);

/** Adds the PSBT commands (decodepsbt, combinepsbt, finalizepsbt, joinpsbts,
 *  analyzepsbt, createpsbt, converttopsbt, utxoupdatepsbt) and the inclusion
 *  proof commands (gettxoutproof, verifytxoutproof) to t, in that order. */
void RegisterPSBTRPCCommands(CRPCTable& t);

#endif // ZELNO_RPC_PSBT_RPC_H
