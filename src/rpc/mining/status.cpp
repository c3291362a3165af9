// The mining algorithm argument, the per-algorithm hash-rate estimate and the
// mining status commands.

#include <rpc/mining/commands.h>

#include <rpc/blockchain.h>

#include <arith_uint256.h>
#include <chain.h>
#include <chainparams.h>
#include <consensus/params.h>
#include <miner.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <pow.h>
#include <primitives/block.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <sync.h>
#include <txmempool.h>
#include <univalue.h>
#include <util/translation.h>
#include <validation.h>
#include <warnings.h>

#include <string>

namespace {

bool RandomXActiveAfter(const CBlockIndex* tip, const Consensus::Params& params)
{
    return tip != nullptr && tip->nHeight + 1 >= params.nRandomXHeight;
}

} // namespace

int ParseMiningAlgo(const UniValue& value, bool need_active, ChainstateManager& chainman)
{
    if (value.isNull()) return ALGO_SHA256D;
    const std::string& name = value.get_str();
    if (name == "sha256d") return ALGO_SHA256D;
    if (name == "randomx") {
        if (need_active) {
            LOCK(cs_main);
            if (!RandomXActiveAfter(chainman.ActiveChainstate().m_chain.Tip(), Params().GetConsensus())) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "RandomX is not active yet");
            }
        }
        return ALGO_RANDOMX;
    }
    throw JSONRPCError(RPC_INVALID_PARAMETER, "Unknown mining algorithm: " + name);
}

UniValue GetNetworkHashPS(int lookup, int height, const CChain& active_chain, int algo)
{
    if (static_cast<unsigned>(algo) > static_cast<unsigned>(ALGO_RANDOMX)) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Unknown mining algorithm");
    }
    if (lookup < -1 || lookup == 0) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid nblocks. Must be a positive number or -1.");
    }
    if (height < -1 || height > active_chain.Height()) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Block does not exist at specified height");
    }

    const CBlockIndex* start = (height == -1 || height >= active_chain.Height()) ? active_chain.Tip() : active_chain[height];
    if (start == nullptr || start->nHeight == 0) return 0;
    const CBlockIndex* newest = GetLastBlockIndexForAlgoFast(start, algo);
    if (newest == nullptr) return 0;

    if (lookup == -1) lookup = static_cast<int>(Params().GetConsensus().nAveragingWindow);
    if (lookup <= 0) return 0;

    // Only this algorithm's blocks count; the back-pointers skip the others.
    arith_uint256 work = 0;
    const CBlockIndex* current = newest;
    int count = 0;
    while (current->pprev != nullptr) {
        const CBlockIndex* older = GetLastBlockIndexForAlgoFast(current->pprev, algo);
        if (older == nullptr) break;
        work += GetBlockProof(*current);
        current = older;
        if (++count == lookup) break;
    }
    if (count == 0 || current == newest) return 0;

    const int64_t span = static_cast<int64_t>(newest->nTime) - static_cast<int64_t>(current->nTime);
    if (span <= 0) return 0;
    return work.getdouble() / static_cast<double>(span);
}

RPCHelpMan getnetworkhashps()
{
    return RPCHelpMan{
        "getnetworkhashps",
        "\nReturns the estimated network hashes per second based on the last n blocks.\n"
        "Pass in [blocks] to override # of intervals, -1 uses the difficulty averaging window.\n"
        "Pass in [height] to estimate the network speed at the time when a certain block was found.\n",
        {
            {"nblocks", RPCArg::Type::NUM, RPCArg::Default{120},
             "The number of same-algorithm block intervals, or -1 for the difficulty averaging window."},
            {"height", RPCArg::Type::NUM, RPCArg::Default{-1}, "To estimate at the time of the given height."},
            {"algo", RPCArg::Type::STR, RPCArg::Default{"sha256d"}, "Mining algorithm: sha256d or randomx."},
        },
        RPCResult{RPCResult::Type::NUM, "", "Hashes per second estimated"},
        RPCExamples{HelpExampleCli("getnetworkhashps", "") + HelpExampleRpc("getnetworkhashps", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = EnsureAnyChainman(request.context);
            LOCK(cs_main);
            const int algo = ParseMiningAlgo(request.params[2], false, chainman);
            const int height = request.params[1].isNull() ? -1 : request.params[1].get_int();
            const int nblocks = request.params[0].isNull() ? 120 : request.params[0].get_int();
            return GetNetworkHashPS(nblocks, height, chainman.ActiveChainstate().m_chain, algo);
        },
    };
}

RPCHelpMan getmininginfo()
{
    return RPCHelpMan{
        "getmininginfo",
        "\nReturns a json object containing mining-related information.",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "blocks", "The current block"},
                      {RPCResult::Type::NUM, "currentblockweight", /*optional=*/true,
                       "The block weight of the last assembled block (only present if a block was ever assembled)"},
                      {RPCResult::Type::NUM, "currentblocktx", /*optional=*/true,
                       "The number of block transactions of the last assembled block (only present if a block was ever assembled)"},
                      {RPCResult::Type::NUM, "pow_algo_id", "The legacy/default mining algorithm ID (SHA256D)."},
                      {RPCResult::Type::STR, "pow_algo", "The legacy/default mining algorithm name (sha256d)."},
                      {RPCResult::Type::NUM, "difficulty", "The next-block SHA256D difficulty."},
                      {RPCResult::Type::OBJ_ANY_KEYS, "difficulties", "The next-block difficulty for each active mining algorithm.",
                       {
                           {RPCResult::Type::NUM, "algo", "Difficulty keyed by mining algorithm name"},
                       }},
                      {RPCResult::Type::NUM, "networkhashps", "The estimated SHA256D network hashes per second."},
                      {RPCResult::Type::OBJ_ANY_KEYS, "networkhashesps", "The estimated network hashes per second for each active mining algorithm.",
                       {
                           {RPCResult::Type::NUM, "algo", "Hashrate keyed by mining algorithm name"},
                       }},
                      {RPCResult::Type::NUM, "pooledtx", "The size of the mempool"},
                      {RPCResult::Type::STR, "chain", "current network name (main, test, signet, regtest)"},
                      {RPCResult::Type::STR, "warnings", "any network and blockchain warnings"},
                  }},
        RPCExamples{HelpExampleCli("getmininginfo", "") + HelpExampleRpc("getmininginfo", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const node::NodeContext& node = EnsureAnyNodeContext(request.context);
            const CTxMemPool& mempool = EnsureMemPool(node);
            ChainstateManager& chainman = EnsureChainman(node);
            LOCK(cs_main);
            const CChain& active_chain = chainman.ActiveChainstate().m_chain;
            const CBlockIndex* tip = active_chain.Tip();
            CHECK_NONFATAL(tip != nullptr);
            const Consensus::Params& params = Params().GetConsensus();

            UniValue obj(UniValue::VOBJ);
            obj.pushKV("blocks", active_chain.Height());
            if (BlockAssembler::m_last_block_weight) obj.pushKV("currentblockweight", *BlockAssembler::m_last_block_weight);
            if (BlockAssembler::m_last_block_num_txs) obj.pushKV("currentblocktx", *BlockAssembler::m_last_block_num_txs);
            obj.pushKV("pow_algo_id", ALGO_SHA256D);
            obj.pushKV("pow_algo", "sha256d");

            double next_difficulty[2];
            for (int algo : {ALGO_SHA256D, ALGO_RANDOMX}) {
                CBlockIndex next;
                next.nBits = GetNextWorkRequired(tip, nullptr, params, algo);
                next_difficulty[algo] = GetAlgoDifficulty(&next, params, algo);
            }
            const bool randomx_active = RandomXActiveAfter(tip, params);
            obj.pushKV("difficulty", next_difficulty[ALGO_SHA256D]);
            UniValue difficulties(UniValue::VOBJ);
            difficulties.pushKV("sha256d", next_difficulty[ALGO_SHA256D]);
            if (randomx_active) difficulties.pushKV("randomx", next_difficulty[ALGO_RANDOMX]);
            obj.pushKV("difficulties", difficulties);

            // Both rates use the averaging window at the tip.
            const UniValue sha_rate = GetNetworkHashPS(-1, -1, active_chain, ALGO_SHA256D);
            obj.pushKV("networkhashps", sha_rate);
            UniValue rates(UniValue::VOBJ);
            rates.pushKV("sha256d", sha_rate);
            if (randomx_active) rates.pushKV("randomx", GetNetworkHashPS(-1, -1, active_chain, ALGO_RANDOMX));
            obj.pushKV("networkhashesps", rates);

            obj.pushKV("pooledtx", static_cast<uint64_t>(mempool.size()));
            obj.pushKV("chain", Params().NetworkIDString());
            obj.pushKV("warnings", GetWarnings(false).original);
            return obj;
        },
    };
}
