// The state of the chain in one object: heights, work, storage and pruning,
// the next block's difficulty per active algorithm, the deployments and the
// warnings. REST answers its chain information with it too.

#include <rpc/blockchain.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/params.h>
#include <deploymentinfo.h>
#include <node/blockstorage.h>
#include <node/cs_main.h>
#include <primitives/block.h>
#include <rpc/check.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <sync.h>
#include <univalue.h>
#include <util/args.h>
#include <util/translation.h>
#include <validation.h>
#include <versionbits.h>
#include <warnings.h>

#include <limits>

namespace {

/** The entry of a height-activated rule; nothing for a rule that never
 *  activates. */
void SoftForkDescPushBack(const CBlockIndex* tip, UniValue& softforks, const Consensus::Params& params,
                          Consensus::BuriedDeployment dep)
{
    const int height = params.DeploymentHeight(dep);
    if (height == std::numeric_limits<int>::max()) return;
    UniValue rule(UniValue::VOBJ);
    rule.pushKV("type", "buried");
    // Active once the next block must follow it.
    rule.pushKV("active", (tip ? tip->nHeight + 1 : 0) >= height);
    rule.pushKV("height", height);
    softforks.pushKV(DeploymentName(dep), rule);
}

const char* ThresholdStateName(ThresholdState state)
{
    switch (state) {
    case ThresholdState::DEFINED: return "defined";
    case ThresholdState::STARTED: return "started";
    case ThresholdState::LOCKED_IN: return "locked_in";
    case ThresholdState::ACTIVE: return "active";
    case ThresholdState::FAILED: return "failed";
    }
    return "";
}

/** The entry of a signalled rule. */
void SoftForkDescPushBack(const CBlockIndex* tip, UniValue& softforks, const Consensus::Params& params,
                          Consensus::DeploymentPos pos)
{
    const Consensus::VersionBitsDeployment& dep = params.deployments[pos];
    const ThresholdState state = g_versionbitscache.State(tip, params, pos);
    UniValue zlp9(UniValue::VOBJ);
    zlp9.pushKV("status", ThresholdStateName(state));
    if (state == ThresholdState::STARTED) zlp9.pushKV("bit", dep.bit);
    zlp9.pushKV("start_time", dep.nStartTime);
    zlp9.pushKV("timeout", dep.nTimeout);
    const int since = g_versionbitscache.StateSinceHeight(tip, params, pos);
    zlp9.pushKV("since", since);
    if (state == ThresholdState::STARTED) {
        const ThresholdStats stats = VersionBitsCache::Statistics(tip, params, pos);
        UniValue statistics(UniValue::VOBJ);
        statistics.pushKV("period", stats.period);
        statistics.pushKV("threshold", stats.threshold);
        statistics.pushKV("elapsed", stats.elapsed);
        statistics.pushKV("count", stats.count);
        statistics.pushKV("possible", stats.possible);
        zlp9.pushKV("statistics", statistics);
    }
    zlp9.pushKV("min_activation_height", dep.min_activation_height);

    UniValue rule(UniValue::VOBJ);
    rule.pushKV("type", "zlp9");
    rule.pushKV("zlp9", zlp9);
    if (state == ThresholdState::ACTIVE) rule.pushKV("height", since);
    rule.pushKV("active", state == ThresholdState::ACTIVE);
    softforks.pushKV(VersionBitsDeploymentInfo[pos].name, rule);
}

} // namespace

RPCHelpMan getblockchaininfo()
{
    return RPCHelpMan{
        "getblockchaininfo",
        "Returns an object containing various state info regarding blockchain processing.\n",
        {},
        RPCResult{
            RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::STR, "chain", "current network name (main, test, signet, regtest)"},
                {RPCResult::Type::NUM, "blocks", "the height of the most-work fully-validated chain. The genesis block has height 0"},
                {RPCResult::Type::NUM, "headers", "the current number of headers we have validated"},
                {RPCResult::Type::STR, "bestblockhash", "the hash of the currently best block"},
                {RPCResult::Type::NUM, "mediantime", "median time for the current best block"},
                {RPCResult::Type::NUM, "verificationprogress", "estimate of verification progress [0..1]"},
                {RPCResult::Type::BOOL, "initialblockdownload",
                 "(debug information) estimate of whether this node is in Initial Block Download mode"},
                {RPCResult::Type::STR_HEX, "chainwork", "total amount of work in active chain, in hexadecimal"},
                {RPCResult::Type::NUM, "size_on_disk", "the estimated size of the block and undo files on disk"},
                {RPCResult::Type::BOOL, "pruned", "if the blocks are subject to pruning"},
                {RPCResult::Type::NUM, "pruneheight", "lowest-height complete block stored (only present if pruning is enabled)"},
                {RPCResult::Type::BOOL, "automatic_pruning", "whether automatic pruning is enabled (only present if pruning is enabled)"},
                {RPCResult::Type::NUM, "prune_target_size", "the target size used by pruning (only present if automatic pruning is enabled)"},
                {RPCResult::Type::OBJ_ANY_KEYS, "difficulties", "Next-block difficulty keyed by active mining algorithm name.",
                 {
                     {RPCResult::Type::NUM, "algo", "Difficulty for this mining algorithm"},
                 }},
                {RPCResult::Type::OBJ_ANY_KEYS, "softforks", "status of softforks",
                 {
                     {RPCResult::Type::OBJ, "xxxx", "name of the softfork",
                      {
                          {RPCResult::Type::STR, "type", "one of \"buried\", \"zlp9\""},
                          {RPCResult::Type::OBJ, "zlp9", "status of zlp9 softforks (only for \"zlp9\" type)",
                           {
                               {RPCResult::Type::STR, "status", "one of \"defined\", \"started\", \"locked_in\", \"active\", \"failed\""},
                               {RPCResult::Type::NUM, "bit", "the bit (0-28) in the block version field used to signal this softfork (only for \"started\" status)"},
                               {RPCResult::Type::TIMESTAMP, "start_time", "the minimum median time past of a block at which the bit gains its meaning"},
                               {RPCResult::Type::TIMESTAMP, "timeout", "the median time past of a block at which the deployment is considered failed if not yet locked in"},
                               {RPCResult::Type::NUM, "since", "height of the first block to which the status applies"},
                               {RPCResult::Type::NUM, "min_activation_height", "minimum height of blocks for which the rules may be enforced"},
                               {RPCResult::Type::OBJ, "statistics", "numeric statistics about ZLP9 signalling for a softfork (only for \"started\" status)",
                                {
                                    {RPCResult::Type::NUM, "period", "the length in blocks of the ZLP9 signalling period"},
                                    {RPCResult::Type::NUM, "threshold", "the number of blocks with the version bit set required to activate the feature"},
                                    {RPCResult::Type::NUM, "elapsed", "the number of blocks elapsed since the beginning of the current period"},
                                    {RPCResult::Type::NUM, "count", "the number of blocks with the version bit set in the current period"},
                                    {RPCResult::Type::BOOL, "possible", "returns false if there are not enough blocks left in this period to pass activation threshold"},
                                }},
                           }},
                          {RPCResult::Type::NUM, "height", "height of the first block which the rules are or will be enforced (only for \"buried\" type, or \"zlp9\" type with \"active\" status)"},
                          {RPCResult::Type::BOOL, "active", "true if the rules are enforced for the mempool and the next block"},
                      }},
                 }},
                {RPCResult::Type::STR, "warnings", "any network and blockchain warnings"},
            }},
        RPCExamples{HelpExampleCli("getblockchaininfo", "") + HelpExampleRpc("getblockchaininfo", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = EnsureAnyChainman(request.context);
            LOCK(cs_main);
            CChainState& chainstate = chainman.ActiveChainstate();
            const CBlockIndex* tip = chainstate.m_chain.Tip();
            CHECK_NONFATAL(tip);
            const CChainParams& chainparams = Params();
            const Consensus::Params& params = chainparams.GetConsensus();

            UniValue obj(UniValue::VOBJ);
            obj.pushKV("chain", chainparams.NetworkIDString());
            obj.pushKV("blocks", tip->nHeight);
            obj.pushKV("headers", pindexBestHeader ? pindexBestHeader->nHeight : -1);
            obj.pushKV("bestblockhash", tip->GetBlockHash().GetHex());
            obj.pushKV("mediantime", tip->GetMedianTimePast());
            obj.pushKV("verificationprogress", GuessVerificationProgress(chainparams.TxData(), tip));
            obj.pushKV("initialblockdownload", chainstate.IsInitialBlockDownload());
            obj.pushKV("chainwork", tip->nChainWork.GetHex());
            obj.pushKV("size_on_disk", node::CalculateCurrentUsage());
            obj.pushKV("pruned", node::fPruneMode);
            if (node::fPruneMode) {
                const CBlockIndex* block = tip;
                while (block->pprev && (block->pprev->nStatus & BLOCK_HAVE_DATA)) block = block->pprev;
                obj.pushKV("pruneheight", block->nHeight);
                const bool automatic = gArgs.GetArg("-prune", 0) != 1;
                obj.pushKV("automatic_pruning", automatic);
                if (automatic) obj.pushKV("prune_target_size", node::nPruneTarget);
            }

            UniValue difficulties(UniValue::VOBJ);
            difficulties.pushKV("sha256d", GetNextDifficulty(tip, params, ALGO_SHA256D));
            if (tip->nHeight + 1 >= params.nRandomXHeight) {
                difficulties.pushKV("randomx", GetNextDifficulty(tip, params, ALGO_RANDOMX));
            }
            obj.pushKV("difficulties", difficulties);

            UniValue softforks(UniValue::VOBJ);
            for (const Consensus::BuriedDeployment dep :
                 {Consensus::DEPLOYMENT_ZLP34, Consensus::DEPLOYMENT_ZLP66, Consensus::DEPLOYMENT_ZLP65,
                  Consensus::DEPLOYMENT_CSV, Consensus::DEPLOYMENT_SEGWIT}) {
                SoftForkDescPushBack(tip, softforks, params, dep);
            }
            if (params.deployments[Consensus::DEPLOYMENT_TAPROOT].nStartTime !=
                Consensus::VersionBitsDeployment::START_NEVER) {
                SoftForkDescPushBack(tip, softforks, params, Consensus::DEPLOYMENT_TAPROOT);
            }
            obj.pushKV("softforks", softforks);
            obj.pushKV("warnings", GetWarnings(false).original);
            return obj;
        },
    };
}
