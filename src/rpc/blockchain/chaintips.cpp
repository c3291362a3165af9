// Every tip of the block tree: the active one and the last block of each side
// branch, with its distance to the active chain and how far it was validated.

#include <rpc/blockchain.h>
#include <rpc/blockchain/commands.h>

#include <chain.h>
#include <node/cs_main.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <sync.h>
#include <univalue.h>
#include <validation.h>

#include <set>

namespace {

/** Higher first; equal heights by entry identity, so the order is fixed for the
 *  life of the process. */
struct CompareBlocksByHeight {
    bool operator()(const CBlockIndex* a, const CBlockIndex* b) const
    {
        if (a->nHeight != b->nHeight) return a->nHeight > b->nHeight;
        return a < b;
    }
};

const char* TipStatus(const CChain& active, const CBlockIndex* tip)
{
    if (active.Contains(tip)) return "active";
    if (tip->nStatus & BLOCK_FAILED_MASK) return "invalid";
    if (!tip->HaveTxsDownloaded()) return "headers-only";
    if (tip->IsValid(BLOCK_VALID_SCRIPTS)) return "valid-fork";
    if (tip->IsValid(BLOCK_VALID_TREE)) return "valid-headers";
    return "unknown";
}

} // namespace

RPCHelpMan getchaintips()
{
    return RPCHelpMan{
        "getchaintips",
        "Return information about all known tips in the block tree, including the main chain as well as orphaned branches.\n",
        {},
        RPCResult{RPCResult::Type::ARR, "", "",
                  {{RPCResult::Type::OBJ, "", "",
                    {
                        {RPCResult::Type::NUM, "height", "height of the chain tip"},
                        {RPCResult::Type::STR_HEX, "hash", "block hash of the tip"},
                        {RPCResult::Type::NUM, "branchlen", "zero for main chain, otherwise length of branch connecting the tip to the main chain"},
                        {RPCResult::Type::STR, "status",
                         "status of the chain, \"active\" for the main chain\n"
                         "Possible values for status:\n"
                         "1.  \"invalid\"               This branch contains at least one invalid block\n"
                         "2.  \"headers-only\"          Not all blocks for this branch are available, but the headers are valid\n"
                         "3.  \"valid-headers\"         All blocks are available for this branch, but they were never fully validated\n"
                         "4.  \"valid-fork\"            This branch is not part of the active chain, but is fully validated\n"
                         "5.  \"active\"                This is the tip of the active main chain, which is certainly valid"},
                    }}}},
        RPCExamples{HelpExampleCli("getchaintips", "") + HelpExampleRpc("getchaintips", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = EnsureAnyChainman(request.context);
            LOCK(cs_main);
            const CChain& active = chainman.ActiveChainstate().m_chain;

            std::set<const CBlockIndex*> off_chain;
            std::set<const CBlockIndex*> parents;
            for (const auto& [hash, entry] : chainman.m_blockman.m_block_index) {
                if (active.Contains(entry)) continue;
                off_chain.insert(entry);
                parents.insert(entry->pprev);
            }
            // A tip is an off-chain entry that no off-chain entry builds on.
            std::set<const CBlockIndex*, CompareBlocksByHeight> tips;
            for (const CBlockIndex* entry : off_chain) {
                if (parents.erase(entry) == 0) tips.insert(entry);
            }
            // An empty active chain has no tip to list.
            if (active.Tip()) tips.insert(active.Tip());

            UniValue result(UniValue::VARR);
            for (const CBlockIndex* tip : tips) {
                UniValue obj(UniValue::VOBJ);
                obj.pushKV("height", tip->nHeight);
                obj.pushKV("hash", tip->GetBlockHash().GetHex());
                const CBlockIndex* fork = active.FindFork(tip);
                obj.pushKV("branchlen", tip->nHeight - (fork ? fork->nHeight : -1));
                obj.pushKV("status", TipStatus(active, tip));
                result.push_back(obj);
            }
            return result;
        },
    };
}
