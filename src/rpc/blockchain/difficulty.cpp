// Difficulty per mining algorithm and the block reward at the tip.

#include <rpc/blockchain.h>
#include <rpc/blockchain/commands.h>

#include <arith_uint256.h>
#include <chain.h>
#include <chainparams.h>
#include <consensus/block_check.h>
#include <consensus/params.h>
#include <core_io.h>
#include <node/cs_main.h>
#include <pow.h>
#include <primitives/block.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <sync.h>
#include <univalue.h>
#include <validation.h>

#include <cassert>

namespace {

double ClassicDifficulty(uint32_t bits)
{
    int shift = (bits >> 24) & 0xff;
    double diff = 65535.0 / static_cast<double>(bits & 0x00ffffff);
    while (shift < 29) {
        diff *= 256.0;
        shift++;
    }
    while (shift > 29) {
        diff /= 256.0;
        shift--;
    }
    return diff;
}

} // namespace

double GetDifficulty(const CBlockIndex* entry)
{
    assert(entry != nullptr && "blockindex != nullptr");
    return ClassicDifficulty(entry->nBits);
}

double GetRandomXDifficulty(uint32_t bits, const Consensus::Params& params)
{
    bool negative = false;
    bool overflow = false;
    arith_uint256 target;
    target.SetCompact(bits, &negative, &overflow);
    if (negative || overflow || target == 0) return 0.0;
    const arith_uint256 limit = UintToArith256(params.targetLimitRandomX);
    if (limit == 0) return 0.0;
    return limit.getdouble() / target.getdouble();
}

int GetRPCBlockAlgo(const CBlockIndex* entry, const Consensus::Params& params)
{
    assert(entry != nullptr && "blockindex != nullptr");
    if (entry->nHeight < params.nRandomXHeight) return ALGO_SHA256D;
    return entry->GetBlockHeader().GetAlgo();
}

double GetAlgoDifficulty(const CBlockIndex* entry, const Consensus::Params& params, int algo)
{
    assert(entry != nullptr && "blockindex != nullptr");
    if (algo == ALGO_SHA256D) return GetDifficulty(entry);
    if (algo == ALGO_RANDOMX) return GetRandomXDifficulty(entry->nBits, params);
    return 0.0;
}

double GetNextDifficulty(const CBlockIndex* last, const Consensus::Params& params, int algo)
{
    const uint32_t bits = GetNextWorkRequired(last, nullptr, params, algo);
    if (algo == ALGO_SHA256D) return ClassicDifficulty(bits);
    return GetRandomXDifficulty(bits, params);
}

RPCHelpMan getdifficulty()
{
    return RPCHelpMan{
        "getdifficulty",
        "\nReturns the next-block proof-of-work difficulty for each active ZLN mining algorithm as a multiple of the minimum difficulty.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::OBJ_ANY_KEYS, "difficulties", "Next-block difficulty keyed by active mining algorithm name.",
                       {
                           {RPCResult::Type::NUM, "algo", "Difficulty for this mining algorithm"},
                       }},
                  }},
        RPCExamples{HelpExampleCli("getdifficulty", "") + HelpExampleRpc("getdifficulty", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = EnsureChainman(EnsureAnyNodeContext(request.context));
            LOCK(cs_main);
            const CBlockIndex* tip = chainman.ActiveChainstate().m_chain.Tip();
            CHECK_NONFATAL(tip != nullptr);
            const Consensus::Params& params = Params().GetConsensus();
            UniValue difficulties(UniValue::VOBJ);
            difficulties.pushKV("sha256d", GetNextDifficulty(tip, params, ALGO_SHA256D));
            if (tip->nHeight + 1 >= params.nRandomXHeight) {
                difficulties.pushKV("randomx", GetNextDifficulty(tip, params, ALGO_RANDOMX));
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("difficulties", difficulties);
            return result;
        },
    };
}

RPCHelpMan getblockreward()
{
    return RPCHelpMan{
        "getblockreward",
        "\nReturns the current ZLN block reward.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "Information about the current block reward",
                  {
                      {RPCResult::Type::NUM, "blockreward", "The current block reward in ZLN"},
                  }},
        RPCExamples{HelpExampleCli("getblockreward", "") + HelpExampleRpc("getblockreward", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = EnsureChainman(EnsureAnyNodeContext(request.context));
            LOCK(cs_main);
            const CBlockIndex* tip = chainman.ActiveChainstate().m_chain.Tip();
            if (!tip) throw JSONRPCError(RPC_INTERNAL_ERROR, "Error: Couldn't find the current block");
            UniValue result(UniValue::VOBJ);
            result.pushKV("blockreward", ValueFromAmount(GetBlockSubsidy(tip->nHeight, Params().GetConsensus())));
            return result;
        },
    };
}
