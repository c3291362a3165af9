#include <rpc/blockchain.h>

#include <rpc/blockchain_commands.h>
#include <rpc/index_rpc.h>
#include <rpc/server.h>

void RegisterBlockchainRPCCommands(CRPCTable& t)
{
    // In table order; the commands still to come take their places among these.
    static const CRPCCommand commands[]{
        {"blockchain", &getbestblockhash},
        {"blockchain", &getblockcount},
        {"blockchain", &getblockhash},
        {"blockchain", &getdifficulty},
        {"blockchain", &getmempoolancestors},
        {"blockchain", &getmempooldescendants},
        {"blockchain", &getmempoolentry},
        {"blockchain", &getmempoolinfo},
        {"blockchain", &getrawmempool},
        {"blockchain", &gettxout},
        {"blockchain", &gettxoutsetinfo},
        {"blockchain", &savemempool},
        {"blockchain", &scantxoutset},
        {"blockchain", &getblockreward},
        {"hidden", &dumptxoutset},
    };
    for (const CRPCCommand& c : commands) t.appendCommand(c.name, &c);
    // getblockfilter ("blockchain") and getindexinfo ("util") read the indexes.
    RegisterIndexRPCCommands(t);
}

void RPCNotifyBlockChange(const CBlockIndex*)
{
    // Nothing waits for blocks until the waiting commands exist.
}
