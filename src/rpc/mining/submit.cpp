// Mined work handed back to the node: whole blocks, answered with the mining
// protocol's result words, and headers as candidate tips.

#include <rpc/mining/commands.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/block_check.h>
#include <consensus/validation.h>
#include <core_io.h>
#include <node/cs_main.h>
#include <primitives/block.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <sync.h>
#include <univalue.h>
#include <validation.h>
#include <validationinterface.h>

#include <memory>
#include <vector>

namespace {

bool InActiveChain(ChainstateManager& chainman, const uint256& hash)
{
    LOCK(cs_main);
    const CBlockIndex* index = chainman.m_blockman.LookupBlockIndex(hash);
    return index && chainman.ActiveChainstate().m_chain.Contains(index);
}

} // namespace

void submitblock_StateCatcher::BlockChecked(const CBlock& block, const BlockValidationState& stateIn)
{
    if (block.GetHash() != hash) return;
    found = true;
    state = stateIn;
}

RPCHelpMan submitblock()
{
    return RPCHelpMan{
        "submitblock",
        "\nAttempts to submit new block to network.\n"
        "See zlp-0022.mediawiki for the full rules.\n",
        {
            {"hexdata", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "the hex-encoded block data to submit"},
            {"dummy", RPCArg::Type::STR, RPCArg::DefaultHint{"ignored"},
             "dummy value, for compatibility with ZLP22. This value is ignored."},
        },
        {
            RPCResult{"If the block was accepted", RPCResult::Type::NULL_VALUE, "", ""},
            RPCResult{"Otherwise", RPCResult::Type::STR, "", "According to ZLP22"},
        },
        RPCExamples{HelpExampleCli("submitblock", "\"mydata\"") + HelpExampleRpc("submitblock", "\"mydata\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            auto blockptr = std::make_shared<CBlock>();
            CBlock& block = *blockptr;
            if (!DecodeHexBlk(block, request.params[0].get_str())) {
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "Block decode failed");
            }
            if (block.vTransactions.empty() || !block.vTransactions[0]->IsCoinBase()) {
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "Block does not start with a coinbase");
            }
            ChainstateManager& chainman = EnsureAnyChainman(request.context);
            const CChainParams& chainparams = Params();
            {
                LOCK(cs_main);
                if (const CBlockIndex* known = chainman.m_blockman.LookupBlockIndex(block.GetHash())) {
                    if (known->nStatus & BLOCK_FAILED_MASK) return "duplicate-invalid";
                    if (known->IsValid(BLOCK_VALID_SCRIPTS)) return "duplicate";
                }
            }
            {
                LOCK(cs_main);
                if (const CBlockIndex* prev = chainman.m_blockman.LookupBlockIndex(block.hashPrevBlock)) {
                    UpdateUncommittedBlockStructures(block, prev, chainparams.GetConsensus());
                }
            }

            bool new_block = false;
            auto catcher = std::make_shared<submitblock_StateCatcher>(block.GetHash());
            RegisterSharedValidationInterface(catcher);
            const bool accepted = chainman.ProcessNewBlock(chainparams, blockptr, /*force_processing=*/true, &new_block);
            UnregisterSharedValidationInterface(catcher);
            if (new_block && accepted && InActiveChain(chainman, block.GetHash())) KeepProducedBlocks(chainman);
            if (!new_block && accepted) return "duplicate";
            if (!catcher->found) return "inconclusive";
            return ZLP22ValidationResult(catcher->state);
        },
    };
}

RPCHelpMan submitheader()
{
    return RPCHelpMan{
        "submitheader",
        "\nDecode the given hexdata as a header and submit it as a candidate chain tip if valid."
        "\nThrows when the header is invalid.\n",
        {
            {"hexdata", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "the hex-encoded block header data"},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", "None"},
        RPCExamples{HelpExampleCli("submitheader", "\"aabbcc\"") + HelpExampleRpc("submitheader", "\"aabbcc\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            CBlockHeader header;
            if (!DecodeHexBlockHeader(header, request.params[0].get_str())) {
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "Block header decode failed");
            }
            ChainstateManager& chainman = EnsureAnyChainman(request.context);
            {
                LOCK(cs_main);
                if (!chainman.m_blockman.LookupBlockIndex(header.hashPrevBlock)) {
                    throw JSONRPCError(RPC_VERIFY_ERROR,
                                       "Must submit previous header (" + header.hashPrevBlock.GetHex() + ") first");
                }
            }
            BlockValidationState state;
            chainman.ProcessNewBlockHeaders({header}, state, Params());
            if (state.IsValid()) return NullUniValue;
            if (state.IsError()) throw JSONRPCError(RPC_VERIFY_ERROR, state.ToString());
            throw JSONRPCError(RPC_VERIFY_ERROR, state.GetRejectReason());
        },
    };
}
