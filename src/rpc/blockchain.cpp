/*
 * Fills the RPC command table with the chain and mempool commands. A fixed list pairs the function
 * behind each command with a category and a cost, and registration walks that list in order,
 * handing the table one entry at a time. The index commands are added last by their own
 * registration function, so they follow the ones listed here. A new chain command needs a row in
 * the list to be reachable through this path.
 */
#include <rpc/blockchain.h>

#include <rpc/blockchain/commands.h>
#include <rpc/index_rpc.h>
#include <rpc/server.h>

void RegisterBlockchainRPCCommands(CRPCTable& t)
{
    // In table order.
    static const CRPCCommand commands[]{
        {"blockchain", &getblockchaininfo, RPCCost::Short()},
        {"blockchain", &getchaintxstats, RPCCost::Any()},
        {"blockchain", &getblockstats, RPCCost::Long()},
        {"blockchain", &getbestblockhash, RPCCost::Short()},
        {"blockchain", &getblockcount, RPCCost::Short()},
        {"blockchain", &getblock, RPCCost::Long()},
        {"blockchain", &getblockhash, RPCCost::Short()},
        {"blockchain", &getblockheader, RPCCost::Any()},
        {"blockchain", &getchaintips, RPCCost::Long()},
        {"blockchain", &getdifficulty, RPCCost::Short()},
        {"blockchain", &getmempoolancestors, RPCCost::Any()},
        {"blockchain", &getmempooldescendants, RPCCost::Any()},
        {"blockchain", &getmempoolentry, RPCCost::Any()},
        {"blockchain", &getmempoolinfo, RPCCost::Short()},
        {"blockchain", &getrawmempool, RPCCost::Long()},
        {"blockchain", &gettxout, RPCCost::Any()},
        {"blockchain", &gettxoutsetinfo, RPCCost::Long()},
        {"blockchain", &pruneblockchain, RPCCost::Long()},
        {"blockchain", &savemempool, RPCCost::Long()},
        {"blockchain", &verifychain, RPCCost::Long()},
        {"blockchain", &preciousblock, RPCCost::Long()},
        {"blockchain", &scantxoutset, RPCCost::Long()},
        {"blockchain", &getblockreward, RPCCost::Any()},
        {"hidden", &invalidateblock, RPCCost::Long()},
        {"hidden", &reconsiderblock, RPCCost::Long()},
        {"hidden", &waitfornewblock, RPCCost::Long()},
        {"hidden", &waitforblock, RPCCost::Long()},
        {"hidden", &waitforblockheight, RPCCost::Long()},
        {"hidden", &syncwithvalidationinterfacequeue, RPCCost::Long()},
        {"hidden", &dumptxoutset, RPCCost::Long()},
    };
    // The table receives the address of each entry, not just its name. The array is static so that
    // those addresses stay valid after this function returns; a plain local array would leave them
    // dangling.
    for (const CRPCCommand& c : commands) t.appendCommand(c.name, &c);
    // getblockfilter ("blockchain") and getindexinfo ("util") read the indexes.
    RegisterIndexRPCCommands(t);
}
