// The operator's levers on the chain state: prefer, invalidate or reconsider a
// block, prune block files by hand and verify the newest blocks.

#include <rpc/blockchain.h>
#include <rpc/blockchain/commands.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/validation.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/cs_main.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <sync.h>
#include <univalue.h>
#include <util/strprintf.h>
#include <validation.h>

#include <cstdint>
#include <string>

namespace {

/** A value above this is a UNIX time rather than a height. */
constexpr int64_t PRUNE_HEIGHT_OR_TIME_LIMIT = 1'000'000'000;
/** How far before a requested time a block's time may lie and still be pruned. */
constexpr int64_t TIMESTAMP_WINDOW = 2 * 60 * 60;

/** The block-tree entry of a hash, or -5 "Block not found". Takes cs_main. */
CBlockIndex* LookupOrThrow(ChainstateManager& chainman, const uint256& hash)
{
    // The lock covers only the lookup and ends on return, so the caller gets the entry without
    // holding cs_main. Code that needs the lookup and a later change under one lock, as
    // reconsiderblock does, must take the lock itself.
    LOCK(cs_main);
    CBlockIndex* entry = chainman.m_blockman.LookupBlockIndex(hash);
    if (!entry) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block not found");
    return entry;
}

// Turns a failed validation state into an RPC error carrying the state's text. The levers ignore
// the return values of the chainstate calls and rely on this check alone, so it has to follow the
// last call that may write to the state.
void ThrowIfInvalid(const BlockValidationState& state)
{
    if (!state.IsValid()) throw JSONRPCError(RPC_DATABASE_ERROR, state.ToString());
}

/** One argument "blockhash" and a null result: the shape of the three block levers. */
RPCHelpMan BlockLever(const std::string& name, const std::string& description, const std::string& arg_description,
                      RPCHelpMan::RPCMethodImpl handler)
{
    // Each handler reads params[0] under the name "blockhash", so the argument declared here and
    // the handlers must stay in step. The name also builds both example lines, one for the command
    // line and one for JSON-RPC.
    return RPCHelpMan{
        name,
        description,
        {
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, arg_description},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{HelpExampleCli(name, "\"blockhash\"") + HelpExampleRpc(name, "\"blockhash\"")},
        std::move(handler),
    };
}

} // namespace

// Parses the hash, resolves it to a block-tree entry and lets the active chainstate re-rank that
// block. An unknown hash ends in LookupOrThrow before the chainstate is touched.
RPCHelpMan preciousblock()
{
    return BlockLever(
        "preciousblock",
        "\nTreats a block as if it were received before others with the same work.\n\nA later preciousblock call can "
        "override the effect of an earlier one.\n\nThe effects of preciousblock are not retained across restarts.\n",
        "the hash of the block to mark as precious", [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const uint256 hash = ParseHashV(request.params[0], "blockhash");
            ChainstateManager& chainman = EnsureChainman(EnsureAnyNodeContext(request.context));
            CBlockIndex* entry = LookupOrThrow(chainman, hash);
            BlockValidationState state;
            // cs_main is not held at this point, since LookupOrThrow gave it up on return. The
            // outcome comes back through state.
            chainman.ActiveChainstate().PreciousBlock(state, entry);
            ThrowIfInvalid(state);
            return UniValue{};
        });
}

// Works in two steps that share one state: mark the block as invalid, then let the node move to
// the best chain that remains.
RPCHelpMan invalidateblock()
{
    return BlockLever(
        "invalidateblock", "\nPermanently marks a block as invalid, as if it violated a consensus rule.\n",
        "the hash of the block to mark as invalid", [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const uint256 hash = ParseHashV(request.params[0], "blockhash");
            BlockValidationState state;
            ChainstateManager& chainman = EnsureChainman(EnsureAnyNodeContext(request.context));
            CBlockIndex* entry = LookupOrThrow(chainman, hash);
            CChainState& chainstate = chainman.ActiveChainstate();
            chainstate.InvalidateBlock(state, entry);
            // Without this step the node would not be asked to pick another chain after the block
            // was ruled out. It runs only when the first step left the state valid, so an earlier
            // failure is kept for ThrowIfInvalid to report.
            if (state.IsValid()) chainstate.ActivateBestChain(state);
            ThrowIfInvalid(state);
            return UniValue{};
        });
}

// The counterpart of invalidateblock: clears the failure flags first and then activates the best
// chain, which may now run through the reconsidered block.
RPCHelpMan reconsiderblock()
{
    return BlockLever(
        "reconsiderblock",
        "\nRemoves invalidity status of a block, its ancestors and its descendants, reconsider them for activation.\n"
        "This can be used to undo the effects of invalidateblock.\n",
        "the hash of the block to reconsider", [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = EnsureChainman(EnsureAnyNodeContext(request.context));
            const uint256 hash = ParseHashV(request.params[0], "blockhash");
            CChainState& chainstate = chainman.ActiveChainstate();
            {
                // Lookup and flag reset share one hold of cs_main, which is why LookupOrThrow is
                // not used here. The braces end the hold before ActivateBestChain, so activation
                // starts without the lock, as it does in invalidateblock.
                LOCK(cs_main);
                CBlockIndex* entry = chainman.m_blockman.LookupBlockIndex(hash);
                if (!entry) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block not found");
                chainstate.ResetBlockFailureFlags(entry);
            }
            BlockValidationState state;
            // Clearing flags only makes the blocks eligible again; this call does the actual
            // switch if their chain is the better one.
            chainstate.ActivateBestChain(state);
            ThrowIfInvalid(state);
            return UniValue{};
        });
}

// Turns the argument into a height, limits it to what the chain allows, prunes, and then reads
// from the block index what is left. cs_main is held from the height checks to the result, so the
// tip cannot move between them.
RPCHelpMan pruneblockchain()
{
    return RPCHelpMan{
        "pruneblockchain",
        "",
        {
            {"height", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED,
             "The block height to prune up to. May be set to a discrete height, or to a " + UNIX_EPOCH_TIME +
                 "\n                  to prune blocks whose block time is at least 2 hours older than the provided "
                 "timestamp."},
        },
        RPCResult{RPCResult::Type::NUM, "", "Height of the last block pruned"},
        RPCExamples{HelpExampleCli("pruneblockchain", "1000") + HelpExampleRpc("pruneblockchain", "1000")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            if (!node::fPruneMode) {
                throw JSONRPCError(RPC_MISC_ERROR, "Cannot prune blocks because node is not in prune mode.");
            }
            ChainstateManager& chainman = EnsureChainman(EnsureAnyNodeContext(request.context));
            LOCK(cs_main);
            CChainState& chainstate = chainman.ActiveChainstate();
            const CChain& active_chain = chainstate.m_chain;

            // This one number carries either a height or a UNIX time. get_int throws if the value
            // is not an integer or does not fit an int.
            int height = request.params[0].get_int();
            if (height < 0) throw JSONRPCError(RPC_INVALID_PARAMETER, "Negative block height.");
            // Exactly 1'000'000'000 still counts as a height. A larger value such as 1'700'000'000
            // is a time: the window takes off 7200 seconds, and the search asks for the earliest
            // active-chain block at or after 1'699'992'800.
            if (height > PRUNE_HEIGHT_OR_TIME_LIMIT) {
                const CBlockIndex* entry = active_chain.FindEarliestAtLeast(height - TIMESTAMP_WINDOW, 0);
                if (!entry) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER,
                                       "Could not find block with at least the specified timestamp.");
                }
                // From here on the variable holds a height in both cases, so the checks below
                // serve both forms of the argument.
                height = entry->nHeight;
            }

            // Negative input was rejected above, so the conversion to unsigned keeps the value.
            unsigned int prune_height = height;
            const unsigned int chain_height = static_cast<unsigned int>(active_chain.Height());
            if (chain_height < Params().PruneAfterHeight()) {
                throw JSONRPCError(RPC_MISC_ERROR, "Blockchain is too short for pruning.");
            } else if (prune_height > chain_height) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Blockchain is shorter than the attempted prune height.");
            } else if (prune_height > chain_height - MIN_BLOCKS_TO_KEEP) {
                LogPrint(BCLog::RPC,
                         "Attempt to prune blocks close to the tip.  Retaining the minimum number of blocks.\n");
                // A request too near the tip is lowered, not refused. If 288 blocks must be kept
                // and the tip is at 5000, a request for 4900 becomes 4712, while 4712 itself
                // passes unchanged.
                prune_height = chain_height - MIN_BLOCKS_TO_KEEP;
            }

            PruneBlockFilesManual(chainstate, prune_height);
            // The result is measured, not copied from the request: starting at the tip, the walk
            // goes back while the previous block still has its data. It returns the height of the
            // lowest block in that unbroken run, or the first block's height if nothing is
            // missing.
            const CBlockIndex* block = active_chain.Tip();
            CHECK_NONFATAL(block);
            while (block->pprev && (block->pprev->nStatus & BLOCK_HAVE_DATA)) block = block->pprev;
            return block->nHeight;
        },
    };
}

RPCHelpMan verifychain()
{
    // Joins the level descriptions into one help list. The first entry gets no separator because
    // the format string below already supplies its leading dash.
    std::string levels;
    for (const std::string& level : CHECKLEVEL_DOC) levels += (levels.empty() ? "" : "\n- ") + level;
    return RPCHelpMan{
        "verifychain",
        "\nVerifies blockchain database.\n",
        {
            {"checklevel", RPCArg::Type::NUM, RPCArg::DefaultHint{strprintf("%d, range=0-4", DEFAULT_CHECKLEVEL)},
             strprintf("How thorough the block verification is:\n - %s", levels)},
            {"nblocks", RPCArg::Type::NUM, RPCArg::DefaultHint{strprintf("%d, 0=all", DEFAULT_CHECKBLOCKS)},
             "The number of blocks to check."},
        },
        RPCResult{RPCResult::Type::BOOL, "", "Verified or not"},
        RPCExamples{HelpExampleCli("verifychain", "") + HelpExampleRpc("verifychain", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // Both arguments are optional, and each falls back to its default on its own when
            // omitted or null.
            const int check_level =
                request.params[0].isNull() ? static_cast<int>(DEFAULT_CHECKLEVEL) : request.params[0].get_int();
            const int check_depth = request.params[1].isNull() ? DEFAULT_CHECKBLOCKS : request.params[1].get_int();
            ChainstateManager& chainman = EnsureChainman(EnsureAnyNodeContext(request.context));
            // Held for the whole verification, so a deep or thorough check keeps everything else
            // that needs cs_main waiting.
            LOCK(cs_main);
            CChainState& chainstate = chainman.ActiveChainstate();
            // A failed verification is an ordinary false result here, not an RPC error.
            return CVerifyDB().VerifyDB(chainstate, Params(), chainstate.CoinsTip(), check_level, check_depth);
        },
    };
}
