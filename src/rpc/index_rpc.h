#ifndef ZELNO_RPC_INDEX_RPC_H
#define ZELNO_RPC_INDEX_RPC_H

// The commands that read the optional indexes: "getblockfilter" (category
// "blockchain") and "getindexinfo" (category "util").

class CRPCTable;

/** Appends both commands to t (before the RPC server runs). */
void RegisterIndexRPCCommands(CRPCTable& t);

#endif // ZELNO_RPC_INDEX_RPC_H
