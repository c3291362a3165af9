// getchaintxstats: the chain's transaction count up to a block and the rate over
// a window of blocks ending there, from the block-tree nodes alone.

#include <rpc/blockchain.h>
#include <rpc/blockchain/commands.h>

#include <chain.h>
#include <chainparams.h>
#include <node/cs_main.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <sync.h>
#include <univalue.h>
#include <validation.h>

#include <algorithm>

// Computes the transaction total up to a final block and the transaction rate over the window of
// blocks that ends there. The lambda first settles the final block (the tip, or a given block of
// the active chain), then the window length, and then finds the ancestor where the window starts.
// Because each block index entry carries a running transaction count, both figures come from
// subtracting two entries and no block is read from disk.
RPCHelpMan getchaintxstats()
{
    return RPCHelpMan{
        "getchaintxstats",
        "\nCompute statistics about the total number and rate of transactions in the chain.\n",
        {
            {"nblocks", RPCArg::Type::NUM, RPCArg::DefaultHint{"one month"}, "Size of the window in number of blocks"},
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::DefaultHint{"chain tip"},
             "The hash of the block that ends the window."},
        },
        RPCResult{
            RPCResult::Type::OBJ,
            "",
            "",
            {
                {RPCResult::Type::TIMESTAMP, "time",
                 "The timestamp for the final block in the window, expressed in " + UNIX_EPOCH_TIME},
                {RPCResult::Type::NUM, "txcount", "The total number of transactions in the chain up to that point"},
                {RPCResult::Type::STR_HEX, "window_final_block_hash", "The hash of the final block in the window"},
                {RPCResult::Type::NUM, "window_final_block_height", "The height of the final block in the window."},
                {RPCResult::Type::NUM, "window_block_count", "Size of the window in number of blocks"},
                {RPCResult::Type::NUM, "window_tx_count", /*optional=*/true,
                 "The number of transactions in the window. Only returned if \"window_block_count\" is > 0"},
                {RPCResult::Type::NUM, "window_interval", /*optional=*/true,
                 "The elapsed time in the window in seconds. Only returned if \"window_block_count\" is > 0"},
                {RPCResult::Type::NUM, "txrate", /*optional=*/true,
                 "The average rate of transactions per second in the window. Only returned if \"window_interval\" "
                 "is > 0"},
            }},
        RPCExamples{HelpExampleCli("getchaintxstats", "") + HelpExampleRpc("getchaintxstats", "2016")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = EnsureChainman(EnsureAnyNodeContext(request.context));
            // Thirty days in seconds divided by the target block spacing, truncated to whole
            // blocks: a spacing of 600 seconds would give 2592000 / 600 = 4320 blocks.
            const int default_window = static_cast<int>(30 * 24 * 60 * 60 / Params().GetConsensus().nTargetSpacing);

            const CBlockIndex* final_block;
            if (request.params[1].isNull()) {
                // The lock covers only the choice of the block; the figures below are read from
                // the chosen entry and its ancestor after it is released.
                LOCK(cs_main);
                final_block = chainman.ActiveChainstate().m_chain.Tip();
                CHECK_NONFATAL(final_block);
            } else {
                const uint256 hash = ParseHashV(request.params[1], "blockhash");
                LOCK(cs_main);
                final_block = chainman.m_blockman.LookupBlockIndex(hash);
                if (!final_block) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block not found");
                // The index also knows blocks on side branches, so a successful lookup is not
                // enough: the block must be in the active chain at this moment.
                if (!chainman.ActiveChainstate().m_chain.Contains(final_block)) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, "Block is not in main chain");
                }
            }

            const int height = final_block->nHeight;
            int blockcount;
            if (request.params[0].isNull()) {
                // The window shrinks on a short chain: at height 10 with a default of 4320 it is 9
                // blocks and starts at height 1. At height 0 the inner minimum is -1, which the
                // outer maximum raises to 0.
                blockcount = std::max(0, std::min(default_window, height - 1));
            } else {
                blockcount = request.params[0].get_int();
                // Zero is accepted at any height, the genesis block included. A positive count
                // must stay below the height: at height 10, 9 passes and 10 is rejected.
                if (blockcount < 0 || (blockcount > 0 && blockcount >= height)) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER,
                                       "Invalid block count: should be between 0 and the block's height - 1");
                }
            }

            // Both branches above keep blockcount between 0 and height, so the ancestor's height
            // is never negative. With a count of 0 the window starts and ends at the same block.
            const CBlockIndex* window_start = final_block->GetAncestor(height - blockcount);
            CHECK_NONFATAL(window_start);
            // The start block's own transactions are left out, as they are already in its running
            // count: 1500 at the end and 1200 at the start give 300.
            const int window_tx_count = static_cast<int>(final_block->nChainTx - window_start->nChainTx);
            // Median times are used because the timestamps of single blocks may run backwards
            // along a chain. The "time" field below is the final block's own timestamp, so it need
            // not agree with this interval.
            const int window_interval =
                static_cast<int>(final_block->GetMedianTimePast() - window_start->GetMedianTimePast());

            UniValue ret(UniValue::VOBJ);
            ret.pushKV("time", final_block->GetBlockTime());
            ret.pushKV("txcount", static_cast<int64_t>(final_block->nChainTx));
            ret.pushKV("window_final_block_hash", final_block->GetBlockHash().GetHex());
            ret.pushKV("window_final_block_height", height);
            ret.pushKV("window_block_count", blockcount);
            if (blockcount > 0) {
                ret.pushKV("window_tx_count", window_tx_count);
                ret.pushKV("window_interval", window_interval);
                // Keeps the division from a zero or negative interval; txrate is then left out.
                // The cast makes it a floating-point division: 300 transactions in 600 seconds
                // give 0.5, where integers would give 0.
                if (window_interval > 0) {
                    ret.pushKV("txrate", static_cast<double>(window_tx_count) / window_interval);
                }
            }
            return ret;
        },
    };
}
