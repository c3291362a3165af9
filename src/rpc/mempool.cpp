// The commands that list, look into and save the node's mempool. Only the main
// pool is read: a transaction the Dandelion stem pool holds is not in the mempool.

#include <rpc/blockchain.h>
#include <rpc/blockchain/commands.h>
#include <rpc/mempool/json.h>

#include <node/context.h>
#include <node/mempool_persist.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <sync.h>
#include <txmempool.h>
#include <uint256.h>

#include <univalue.h>

#include <string>
#include <vector>

namespace {

/** The txid of parameter 1, whose pool entry must exist (-5 otherwise). The caller
 *  holds pool.cs_pool. */
CTxMemPool::EntryIter EntryOf(const CTxMemPool& pool, const uint256& txid)
{
    AssertLockHeld(pool.cs_pool);
    const auto it = pool.mapTx.find(txid);
    if (it == pool.mapTx.end()) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Transaction not in mempool");
    return it;
}

/** The txids of set (in its stored-byte order), or, verbose, their entry objects. */
UniValue EntrySetToJSON(const CTxMemPool& pool, const CTxMemPool::EntrySet& set, bool verbose)
{
    AssertLockHeld(pool.cs_pool);
    if (!verbose) {
        UniValue o(UniValue::VARR);
        for (const CTxMemPool::EntryIter& it : set) o.push_back(it->GetTx().GetHash().ToString());
        return o;
    }
    UniValue o(UniValue::VOBJ);
    for (const CTxMemPool::EntryIter& it : set) {
        UniValue info(UniValue::VOBJ);
        EntryToJSON(pool, info, *it);
        o.pushKV(it->GetTx().GetHash().ToString(), info);
    }
    return o;
}

/** The help of getmempoolancestors and getmempooldescendants. */
RPCHelpMan MempoolRelatives(const std::string& name, const std::string& relation, bool ancestors)
{
    return RPCHelpMan{
        name,
        "\nIf txid is in the mempool, returns all in-mempool " + relation + "s.\n",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The transaction id (must be in mempool)"},
            {"verbose", RPCArg::Type::BOOL, RPCArg::Default{false}, "True for a json object, false for array of transaction ids"},
        },
        {
            RPCResult{"for verbose = false", RPCResult::Type::ARR, "", "",
                      {{RPCResult::Type::STR_HEX, "", "The transaction id of an in-mempool " + relation + " transaction"}}},
            RPCResult{"for verbose = true", RPCResult::Type::OBJ_ANY_KEYS, "", "",
                      {{RPCResult::Type::OBJ, "transactionid", "", MempoolEntryDescription()}}},
        },
        RPCExamples{HelpExampleCli(name, "\"mytxid\"") + HelpExampleRpc(name, "\"mytxid\"")},
        [ancestors](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            bool verbose = false;
            if (!request.params[1].isNull()) verbose = request.params[1].get_bool();
            const uint256 txid = ParseHashV(request.params[0], "parameter 1");
            const CTxMemPool& pool = EnsureAnyMemPool(request.context);
            LOCK(pool.cs_pool);
            const CTxMemPool::EntryIter it = EntryOf(pool, txid);
            CTxMemPool::EntrySet relatives;
            if (ancestors) {
                std::string ignored;
                pool.CalculateMemPoolAncestors(*it, relatives, CTxMemPool::NO_LIMIT, CTxMemPool::NO_LIMIT,
                                               CTxMemPool::NO_LIMIT, CTxMemPool::NO_LIMIT, ignored,
                                               /*search_parents=*/false);
            } else {
                pool.CalculateDescendants(it, relatives);
                relatives.erase(it);
            }
            return EntrySetToJSON(pool, relatives, verbose);
        },
    };
}

} // namespace

RPCHelpMan getrawmempool()
{
    return RPCHelpMan{
        "getrawmempool",
        "\nReturns all transaction ids in memory pool as a json array of string transaction ids.\n"
        "\nHint: use getmempoolentry to fetch a specific transaction from the mempool.\n",
        {
            {"verbose", RPCArg::Type::BOOL, RPCArg::Default{false}, "True for a json object, false for array of transaction ids"},
            {"mempool_sequence", RPCArg::Type::BOOL, RPCArg::Default{false}, "If verbose=false, returns a json object with transaction list and mempool sequence number attached."},
        },
        {
            RPCResult{"for verbose = false", RPCResult::Type::ARR, "", "",
                      {{RPCResult::Type::STR_HEX, "", "The transaction id"}}},
            RPCResult{"for verbose = true", RPCResult::Type::OBJ_ANY_KEYS, "", "",
                      {{RPCResult::Type::OBJ, "transactionid", "", MempoolEntryDescription()}}},
            RPCResult{"for verbose = false and mempool_sequence = true", RPCResult::Type::OBJ, "", "",
                      {
                          {RPCResult::Type::ARR, "txids", "", {{RPCResult::Type::STR_HEX, "", "The transaction id"}}},
                          {RPCResult::Type::NUM, "mempool_sequence", "The mempool sequence value."},
                      }},
        },
        RPCExamples{HelpExampleCli("getrawmempool", "true") + HelpExampleRpc("getrawmempool", "true")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            bool verbose = false;
            if (!request.params[0].isNull()) verbose = request.params[0].get_bool();
            bool include_mempool_sequence = false;
            if (!request.params[1].isNull()) include_mempool_sequence = request.params[1].get_bool();
            return MempoolToJSON(EnsureAnyMemPool(request.context), verbose, include_mempool_sequence);
        },
    };
}

RPCHelpMan getmempoolancestors() { return MempoolRelatives("getmempoolancestors", "ancestor", true); }

RPCHelpMan getmempooldescendants() { return MempoolRelatives("getmempooldescendants", "descendant", false); }

RPCHelpMan getmempoolentry()
{
    return RPCHelpMan{
        "getmempoolentry",
        "\nReturns mempool data for given transaction\n",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The transaction id (must be in mempool)"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "", MempoolEntryDescription()},
        RPCExamples{HelpExampleCli("getmempoolentry", "\"mytxid\"") + HelpExampleRpc("getmempoolentry", "\"mytxid\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const uint256 txid = ParseHashV(request.params[0], "parameter 1");
            const CTxMemPool& pool = EnsureAnyMemPool(request.context);
            LOCK(pool.cs_pool);
            UniValue info(UniValue::VOBJ);
            EntryToJSON(pool, info, *EntryOf(pool, txid));
            return info;
        },
    };
}

RPCHelpMan getmempoolinfo()
{
    return RPCHelpMan{
        "getmempoolinfo",
        "\nReturns details on the active state of the TX memory pool.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::BOOL, "loaded", "True if the mempool is fully loaded"},
                      {RPCResult::Type::NUM, "size", "Current tx count"},
                      {RPCResult::Type::NUM, "bytes", "Sum of all virtual transaction sizes as defined in ZLP 141. Differs from actual serialized size because witness data is discounted"},
                      {RPCResult::Type::NUM, "usage", "Total memory usage for the mempool"},
                      {RPCResult::Type::AMOUNT, "total_fee", "Total fees for the mempool in " + CURRENCY_UNIT + ", ignoring modified fees through prioritizetransaction"},
                      {RPCResult::Type::NUM, "maxmempool", "Maximum memory usage for the mempool"},
                      {RPCResult::Type::AMOUNT, "mempoolminfee", "Minimum fee rate in " + CURRENCY_UNIT + "/kvB for tx to be accepted. Is the maximum of minrelaytxfee and minimum mempool fee"},
                      {RPCResult::Type::AMOUNT, "minrelaytxfee", "Current minimum relay fee for transactions"},
                      {RPCResult::Type::NUM, "unbroadcastcount", "Current number of transactions that haven't passed initial broadcast yet"},
                  }},
        RPCExamples{HelpExampleCli("getmempoolinfo", "") + HelpExampleRpc("getmempoolinfo", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The same test as EnsureMemPool's, made here.
            const node::NodeContext& node = EnsureAnyNodeContext(request.context);
            if (!node.mempool) throw JSONRPCError(RPC_CLIENT_MEMPOOL_DISABLED, "Mempool disabled or instance not found");
            return MempoolInfoToJSON(*node.mempool);
        },
    };
}

RPCHelpMan savemempool()
{
    return RPCHelpMan{
        "savemempool",
        "\nDumps the mempool to disk. It will fail until the previous dump is fully loaded.\n",
        {},
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{HelpExampleCli("savemempool", "") + HelpExampleRpc("savemempool", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const CTxMemPool& pool = EnsureAnyMemPool(request.context);
            if (!pool.IsLoaded()) throw JSONRPCError(RPC_MISC_ERROR, "The mempool was not loaded yet");
            if (!DumpMempool(pool, fsbridge::fopen, /*skip_file_commit=*/false)) {
                throw JSONRPCError(RPC_MISC_ERROR, "Unable to dump mempool to disk");
            }
            return NullUniValue;
        },
    };
}
