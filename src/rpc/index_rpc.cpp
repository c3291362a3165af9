/*
 * Answers two RPC commands from the optional indexes and adds them to the command table.
 * getblockfilter turns a block hash into a block index entry under cs_main, releases the lock,
 * lets the filter index catch up and then reads the filter and its header from it. getindexinfo
 * asks each running index for its summary and merges the answers into one object keyed by index
 * name. Both handlers look the indexes up on each call, so an index that is not running gives an
 * error in the first command and a missing entry in the second.
 */
#include <rpc/index_rpc.h>

#include <blockfilter.h>
#include <chain.h>
#include <index/blockfilterindex.h>
#include <index/coinstatsindex.h>
#include <index/txindex.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <sync.h>
#include <util/strencodings.h>
#include <validation.h>

#include <any>
#include <string>

namespace {

RPCHelpMan getblockfilter()
{
    return RPCHelpMan{
        "getblockfilter",
        "\nRetrieve a ZLP 157 content filter for a particular block.\n",
        {
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The hash of the block"},
            {"filtertype", RPCArg::Type::STR, RPCArg::Default{"basic"}, "The type name of the filter"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "filter", "the hex-encoded filter data"},
                      {RPCResult::Type::STR_HEX, "header", "the hex-encoded filter header"},
                  }},
        RPCExamples{HelpExampleCli("getblockfilter",
                                   "\"00000000c937983704a73af28acdec37b049d214adbda81d7e2a3dd146f6ed09\" \"basic\"") +
                    HelpExampleRpc("getblockfilter",
                                   "\"00000000c937983704a73af28acdec37b049d214adbda81d7e2a3dd146f6ed09\", \"basic\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const uint256 block_hash = ParseHashV(request.params[0], "blockhash");
            // Has to match the default declared for filtertype above, since that one is what the
            // help text shows.
            std::string filtertype_name = "basic";
            if (!request.params[1].isNull()) filtertype_name = request.params[1].get_str();

            BlockFilterType filtertype;
            if (!BlockFilterTypeByName(filtertype_name, filtertype)) {
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Unknown filtertype");
            }
            BlockFilterIndex* index = GetBlockFilterIndex(filtertype);
            if (index == nullptr) {
                throw JSONRPCError(RPC_MISC_ERROR, "Index is not enabled for filtertype " + filtertype_name);
            }

            const CBlockIndex* block_index;
            bool block_was_connected;
            {
                ChainstateManager& chainman = EnsureAnyChainman(request.context);
                LOCK(cs_main);
                block_index = chainman.m_blockman.LookupBlockIndex(block_hash);
                if (block_index == nullptr) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block not found");
                // Read while cs_main is held and kept as a bool, so that the choice of error
                // further down needs no lock.
                block_was_connected = block_index->IsValid(BLOCK_VALID_SCRIPTS);
            }

            // Waits for queued notifications, so no lock may be held here.
            const bool index_ready = index->BlockUntilSyncedToCurrentChain();

            BlockFilter filter;
            uint256 filter_header;
            // The lookup is tried even when the index is still behind, because the wanted block
            // may already be in it. index_ready therefore does not refuse the request; it only
            // helps to explain a failed lookup.
            if (!index->LookupFilter(block_index, filter) || !index->LookupFilterHeader(block_index, filter_header)) {
                int err_code;
                std::string errmsg = "Filter not found.";
                // The order of these cases matters. A block that did not reach script validity is
                // reported first, since waiting for the index would not help the caller.
                // Corruption is named only once both ordinary reasons are ruled out.
                if (!block_was_connected) {
                    err_code = RPC_INVALID_ADDRESS_OR_KEY;
                    errmsg += " Block was not connected to active chain.";
                } else if (!index_ready) {
                    err_code = RPC_MISC_ERROR;
                    errmsg += " Block filters are still in the process of being indexed.";
                } else {
                    err_code = RPC_INTERNAL_ERROR;
                    errmsg += " This error is unexpected and indicates index corruption.";
                }
                throw JSONRPCError(err_code, errmsg);
            }

            UniValue ret(UniValue::VOBJ);
            ret.pushKV("filter", HexStr(filter.GetEncodedFilter()));
            ret.pushKV("header", filter_header.GetHex());
            return ret;
        },
    };
}

/** The summary as {name: {"synced", "best_block_height"}}, or {} when index_name
 *  is given and differs. */
UniValue SummaryToJSON(const IndexSummary& summary, const std::string& index_name)
{
    UniValue ret_summary(UniValue::VOBJ);
    // The empty object adds no keys when the caller merges it, so a name that matches no running
    // index makes getindexinfo return {} and not an error.
    if (!index_name.empty() && index_name != summary.name) return ret_summary;

    UniValue entry(UniValue::VOBJ);
    entry.pushKV("synced", summary.synced);
    entry.pushKV("best_block_height", summary.best_block_height);
    ret_summary.pushKV(summary.name, entry);
    return ret_summary;
}

RPCHelpMan getindexinfo()
{
    return RPCHelpMan{
        "getindexinfo",
        "\nReturns the status of one or all available indices currently running in the node.\n",
        {
            {"index_name", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL, "Filter results for an index with a specific name."},
        },
        RPCResult{RPCResult::Type::OBJ_ANY_KEYS, "", "",
                  {
                      {RPCResult::Type::OBJ, "name", "The name of the index",
                       {
                           {RPCResult::Type::BOOL, "synced", "Whether the index is synced or not"},
                           {RPCResult::Type::NUM, "best_block_height", "The block height to which the index is synced"},
                       }},
                  }},
        RPCExamples{HelpExampleCli("getindexinfo", "") + HelpExampleRpc("getindexinfo", "") +
                    HelpExampleCli("getindexinfo", "txindex") + HelpExampleRpc("getindexinfo", "txindex")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            UniValue result(UniValue::VOBJ);
            // An omitted name becomes empty text, which SummaryToJSON takes as a request for every
            // index.
            const std::string index_name = request.params[0].isNull() ? "" : request.params[0].get_str();

            // These two pointers are null while their index is not running, so they are tested
            // before use.
            if (g_txindex) result.pushKVs(SummaryToJSON(g_txindex->GetSummary(), index_name));
            if (g_coin_stats_index) result.pushKVs(SummaryToJSON(g_coin_stats_index->GetSummary(), index_name));
            // There can be one filter index per filter type, each adding an entry under its own
            // name. The lambda borrows result and index_name by reference, so it may be used only
            // while this handler runs.
            ForEachBlockFilterIndex([&result, &index_name](const BlockFilterIndex& index) {
                result.pushKVs(SummaryToJSON(index.GetSummary(), index_name));
            });
            return result;
        },
    };
}

} // namespace

void RegisterIndexRPCCommands(CRPCTable& t)
{
    // Static because the table is given the address of each element, which must stay valid after
    // this function returns.
    static const CRPCCommand commands[]{
        {"blockchain", &getblockfilter, RPCCost::Long()},
        {"util", &getindexinfo, RPCCost::Any()},
    };
    for (const CRPCCommand& c : commands) t.appendCommand(c.name, &c);
}
