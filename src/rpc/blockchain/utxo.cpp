// Queries of the unspent-output set: one output, and the statistics of the set.

#include <rpc/blockchain.h>
#include <rpc/blockchain/commands.h>

#include <chain.h>
#include <coins.h>
#include <core_io.h>
#include <index/coinstatsindex.h>
#include <node/blockstorage.h>
#include <node/coinstats.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <primitives/transaction.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <sync.h>
#include <txdb.h>
#include <txmempool.h>
#include <util/strprintf.h>
#include <validation.h>

#include <univalue.h>

#include <optional>
#include <string>

// Looks up single unspent outputs and gathers totals over the whole set. gettxout works under
// cs_main on the active chainstate's coin cache, with the mempool laid over it unless the caller
// declines. gettxoutsetinfo flushes the chainstate, settles on a target block and has GetUTXOStats
// fill a CCoinsStats; whether the coin statistics index was used decides which fields it reports.
// ParseHashType turns that command's first argument into a hash kind by exact, case-sensitive
// match and throws on any other name.
CoinStatsHashKind ParseHashType(const std::string& hash_type_input)
{
    if (hash_type_input == "hash_serialized_2") return CoinStatsHashKind::KIND_SERIALIZED;
    if (hash_type_input == "muhash") return CoinStatsHashKind::KIND_MUHASH;
    if (hash_type_input == "none") return CoinStatsHashKind::KIND_NONE;
    throw JSONRPCError(RPC_INVALID_PARAMETER, hash_type_input + " is not a valid hash_type");
}

// An output that is not found, or that a mempool transaction spends while the mempool is included,
// gives a JSON null and not an error. Callers must therefore tell null from an object before they
// read any field.
RPCHelpMan gettxout()
{
    return RPCHelpMan{
        "gettxout",
        "\nReturns details about an unspent transaction output.\n",
        {
            {"txid", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The transaction id"},
            {"n", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "vout number"},
            {"include_mempool", RPCArg::Type::BOOL, RPCArg::Default{true}, "Whether to include the mempool. Note that an unspent output that is spent in the mempool won't appear."},
        },
        {
            RPCResult{"If the UTXO was not found", RPCResult::Type::NULL_VALUE, "", ""},
            RPCResult{"Otherwise", RPCResult::Type::OBJ, "", "",
                      {
                          {RPCResult::Type::STR_HEX, "bestblock", "The hash of the block at the tip of the chain"},
                          {RPCResult::Type::NUM, "confirmations", "The number of confirmations"},
                          {RPCResult::Type::AMOUNT, "value", "The transaction value in " + CURRENCY_UNIT},
                          {RPCResult::Type::OBJ, "scriptPubKey", "",
                           {
                               {RPCResult::Type::STR, "asm", ""},
                               {RPCResult::Type::STR_HEX, "hex", ""},
                               {RPCResult::Type::NUM, "reqSigs", /*optional=*/true, "(DEPRECATED, returned only if config option -deprecatedrpc=addresses is passed) Number of required signatures"},
                               {RPCResult::Type::STR, "type", "The type, eg pubkeyhash"},
                               {RPCResult::Type::STR, "address", /*optional=*/true, "Zelno address (only if a well-defined address exists)"},
                               {RPCResult::Type::ARR, "addresses", /*optional=*/true, "(DEPRECATED, returned only if config option -deprecatedrpc=addresses is passed) Array of Zelno addresses",
                                {{RPCResult::Type::STR, "address", "Zelno address"}}},
                           }},
                          {RPCResult::Type::BOOL, "coinbase", "Coinbase or not"},
                      }},
        },
        RPCExamples{"\nGet unspent transactions\n" + HelpExampleCli("listunspent", "") +
                    "\nView the details\n" + HelpExampleCli("gettxout", "\"txid\" 1") +
                    "\nAs a JSON-RPC call\n" + HelpExampleRpc("gettxout", "\"txid\", 1")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            node::NodeContext& node = EnsureAnyNodeContext(request.context);
            ChainstateManager& chainman = EnsureChainman(node);
            // Held until the reply is built, so the coin and the best block that its confirmations
            // are counted from belong to the same chain state. The mempool lock is taken inside
            // this one; keep that order.
            LOCK(cs_main);
            const uint256 txid = ParseHashV(request.params[0], "txid");
            const COutPoint out{txid, static_cast<uint32_t>(request.params[1].get_int())};
            bool include_mempool = true;
            // An omitted argument leaves the value at true, which must match the default declared
            // in the help above.
            if (!request.params[2].isNull()) include_mempool = request.params[2].get_bool();

            CCoinsViewCache& coins_tip = chainman.ActiveChainstate().CoinsTip();
            Coin coin;
            if (include_mempool) {
                const CTxMemPool& pool = EnsureMemPool(node);
                // Spans both the lookup and the spent test, so no transaction can enter or leave
                // the pool between the two.
                LOCK(pool.cs_pool);
                // Layers the pool's outputs over the confirmed coins, so one lookup finds an
                // output of either kind.
                const CCoinsViewMemPool view(&coins_tip, pool);
                // Both tests are needed. The view still finds a confirmed output that a pool
                // transaction spends, because that spend has not reached the coin cache; isSpent
                // is what hides it. With include_mempool false such an output is still returned,
                // since the branch below consults the confirmed coins alone.
                if (!view.GetCoin(out, coin) || pool.isSpent(out)) return NullUniValue;
            } else if (!coins_tip.GetCoin(out, coin)) {
                return NullUniValue;
            }

            // The best block is taken from the coin view and not from the chain's tip, so that
            // confirmations are counted from the very state the coin was read from.
            const CBlockIndex* best = chainman.m_blockman.LookupBlockIndex(coins_tip.GetBestBlock());
            CHECK_NONFATAL(best);
            UniValue ret(UniValue::VOBJ);
            ret.pushKV("bestblock", best->GetBlockHash().GetHex());
            // An output created by a pool transaction carries this marker in place of a real
            // height. It has to be caught first, as subtracting it below would give a meaningless
            // count.
            if (coin.nHeight == MEMPOOL_COIN_HEIGHT) {
                ret.pushKV("confirmations", 0);
            } else {
                // The containing block itself counts as one confirmation: with the best block at
                // 100, a coin from height 100 has 1 and a coin from height 98 has 3. The cast
                // makes the arithmetic signed and 64 bits wide.
                ret.pushKV("confirmations", static_cast<int64_t>(best->nHeight) - coin.nHeight + 1);
            }
            ret.pushKV("value", ValueFromAmount(coin.out.nValue));
            UniValue script(UniValue::VOBJ);
            ScriptPubKeyToUniv(coin.out.scriptPubKey, script, /*include_hex=*/true);
            ret.pushKV("scriptPubKey", script);
            ret.pushKV("coinbase", static_cast<bool>(coin.fCoinBase));
            return ret;
        },
    };
}

// The order of the steps matters: flush, pick the block the database stands at, optionally replace
// it with the requested one, wait for the index, and only then read. The reply is built last, so a
// failed read throws and no partial result is returned.
RPCHelpMan gettxoutsetinfo()
{
    return RPCHelpMan{
        "gettxoutsetinfo",
        "\nReturns statistics about the unspent transaction output set.\nNote this call may take some time if you are not using coinstatsindex.\n",
        {
            {"hash_type", RPCArg::Type::STR, RPCArg::Default{"hash_serialized_2"}, "Which UTXO set hash should be calculated. Options: 'hash_serialized_2' (the legacy algorithm), 'muhash', 'none'."},
            {"hash_or_height", RPCArg::Type::NUM, RPCArg::Optional::OPTIONAL_NULL, "The block hash or height of the target height (only available with coinstatsindex).", "", {"", "string or numeric"}},
            {"use_index", RPCArg::Type::BOOL, RPCArg::Default{true}, "Use coinstatsindex, if available."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "height", "The block height (index) of the returned statistics"},
                      {RPCResult::Type::STR_HEX, "bestblock", "The hash of the block at which these statistics are calculated"},
                      {RPCResult::Type::NUM, "txouts", "The number of unspent transaction outputs"},
                      {RPCResult::Type::NUM, "bogosize", "Database-independent, meaningless metric indicating the UTXO set size"},
                      {RPCResult::Type::STR_HEX, "hash_serialized_2", /*optional=*/true, "The serialized hash (only present if 'hash_serialized_2' hash_type is chosen)"},
                      {RPCResult::Type::STR_HEX, "muhash", /*optional=*/true, "The serialized hash (only present if 'muhash' hash_type is chosen)"},
                      {RPCResult::Type::AMOUNT, "total_amount", "The total amount of coins in the UTXO set"},
                      {RPCResult::Type::NUM, "transactions", "The number of transactions with unspent outputs (not available when coinstatsindex is used)"},
                      {RPCResult::Type::NUM, "disk_size", "The estimated size of the chainstate on disk (not available when coinstatsindex is used)"},
                      {RPCResult::Type::AMOUNT, "total_unspendable_amount", "The total amount of coins permanently excluded from the UTXO set (only available if coinstatsindex is used)"},
                      {RPCResult::Type::OBJ, "block_info", "Info on amounts in the block at this block height (only available if coinstatsindex is used)",
                       {
                           {RPCResult::Type::AMOUNT, "prevout_spent", ""},
                           {RPCResult::Type::AMOUNT, "coinbase", ""},
                           {RPCResult::Type::AMOUNT, "new_outputs_ex_coinbase", ""},
                           {RPCResult::Type::AMOUNT, "unspendable", ""},
                           {RPCResult::Type::OBJ, "unspendables", "Detailed view of the unspendable categories",
                            {
                                {RPCResult::Type::AMOUNT, "genesis_block", ""},
                                {RPCResult::Type::AMOUNT, "zlp30", "Transactions overridden by duplicates (no longer possible with ZLP30)"},
                                {RPCResult::Type::AMOUNT, "scripts", "Amounts sent to scripts that are unspendable (for example OP_RETURN outputs)"},
                                {RPCResult::Type::AMOUNT, "unclaimed_rewards", "Fee rewards that miners did not claim in their coinbase transaction"},
                            }},
                       }},
                  }},
        RPCExamples{HelpExampleCli("gettxoutsetinfo", "") + HelpExampleCli("gettxoutsetinfo", R"("none")") +
                    HelpExampleCli("gettxoutsetinfo", R"("none" 1000)") +
                    HelpExampleCli("gettxoutsetinfo", R"("none" '"00000000000000000000000000000000000000000000000000000000000003e8"')") +
                    HelpExampleRpc("gettxoutsetinfo", "") + HelpExampleRpc("gettxoutsetinfo", R"("none")") +
                    HelpExampleRpc("gettxoutsetinfo", R"("none", 1000)") +
                    HelpExampleRpc("gettxoutsetinfo", R"("none", "00000000000000000000000000000000000000000000000000000000000003e8")")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The kind does more than choose a hash. The serialized kind, which is also the
            // default, rules out a query for a specific block and skips the wait for the index
            // further down.
            const CoinStatsHashKind hash_type =
                request.params[0].isNull() ? CoinStatsHashKind::KIND_SERIALIZED : ParseHashType(request.params[0].get_str());
            CCoinsStats stats{hash_type};
            // This is only a request to use the index. Whether it really supplied the figures is
            // known from stats.index_used after the read.
            stats.use_index = request.params[2].isNull() || request.params[2].get_bool();

            node::NodeContext& node = EnsureAnyNodeContext(request.context);
            ChainstateManager& chainman = EnsureChainman(node);
            CChainState& chainstate = chainman.ActiveChainstate();
            // The statistics are read from the database view, which does not see changes still
            // held in the memory cache. Without this flush, recent outputs and spends would be
            // missing and the view's best block would lag behind the tip, so it must come before
            // the view is consulted below.
            chainstate.ForceFlushStateToDisk();

            const CCoinsView* coins_view;
            const CBlockIndex* pindex;
            {
                // Covers only the choice of view and block. The read itself can take long and runs
                // without cs_main being held here, so other work on the chain is not stalled for
                // its whole duration.
                LOCK(cs_main);
                coins_view = &chainstate.m_coins_views->m_dbview;
                // The default target is the block the database view stands at, so that the block
                // reported and the coins counted belong together even if the tip moves on
                // meanwhile.
                pindex = chainstate.m_blockman.LookupBlockIndex(coins_view->GetBestBlock());
            }
            CHECK_NONFATAL(pindex);

            if (!request.params[1].isNull()) {
                // Figures of past blocks live only in the index, so a block query
                // without it (or told not to use it) has nothing to answer from.
                if (!g_coin_stats_index || !stats.use_index) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, "Querying specific block heights requires coinstatsindex");
                }
                // This also rejects a call that gives hash_or_height but leaves hash_type null,
                // because the default is the serialized kind. To query a past block the caller has
                // to name "muhash" or "none".
                if (hash_type == CoinStatsHashKind::KIND_SERIALIZED) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, "hash_serialized_2 hash type cannot be queried for a specific block");
                }
                // Replaces the database's best block as the target. The helper takes cs_main
                // itself and throws for a height out of range or an unknown hash, so pindex stays
                // usable.
                pindex = ParseHashOrHeight(request.params[1], chainman);
            }
            // The index writes a block's record on the notification thread; wait for
            // the queued ones, or a query of the newest block can miss its record.
            if (g_coin_stats_index && stats.use_index && hash_type != CoinStatsHashKind::KIND_SERIALIZED) {
                g_coin_stats_index->BlockUntilSyncedToCurrentChain();
            }

            // Passed to GetUTXOStats to turn a block hash into its index entry. It takes cs_main
            // for each lookup, as the lock is no longer held when the read runs.
            const BlockIndexLookup lookup = [&chainstate](const uint256& hash) -> const CBlockIndex* {
                LOCK(cs_main);
                return chainstate.m_blockman.LookupBlockIndex(hash);
            };
            // Either fills the given stats or throws, so the code after a call can use them
            // without a check. It serves both the target block and, for amounts of a single block,
            // its parent. The interruption point from the node context is handed on with every
            // read.
            const auto read_stats = [&](CCoinsStats& into, const CBlockIndex* block) {
                if (GetUTXOStats(*coins_view, lookup, into, node.rpc_interruption_point, block)) return;
                if (g_coin_stats_index) {
                    const IndexSummary summary = g_coin_stats_index->GetSummary();
                    // Singles out an index that is still catching up, so the caller learns the
                    // height it has reached and can try again later instead of getting the general
                    // error below.
                    if (!summary.synced) {
                        throw JSONRPCError(RPC_INTERNAL_ERROR,
                                           strprintf("Unable to read UTXO set because coinstatsindex is still syncing. Current height: %d",
                                                     summary.best_block_height));
                    }
                }
                throw JSONRPCError(RPC_INTERNAL_ERROR, "Unable to read UTXO set");
            };
            read_stats(stats, pindex);

            UniValue ret(UniValue::VOBJ);
            ret.pushKV("height", stats.height);
            ret.pushKV("bestblock", stats.block_hash.GetHex());
            ret.pushKV("txouts", stats.txout_count);
            ret.pushKV("bogosize", stats.total_bogo_size);
            // The hash appears under the name of the kind that was asked for; with "none" neither
            // this line nor the next adds a key.
            if (hash_type == CoinStatsHashKind::KIND_SERIALIZED) ret.pushKV("hash_serialized_2", stats.set_hash.GetHex());
            if (hash_type == CoinStatsHashKind::KIND_MUHASH) ret.pushKV("muhash", stats.set_hash.GetHex());
            ret.pushKV("total_amount", ValueFromAmount(stats.total_value));
            // Decided by what the read did and not by the use_index argument. The transaction
            // count and disk size are reported only without the index, and the early return
            // matters: everything after it relies on running totals that only the index supplies.
            if (!stats.index_used) {
                ret.pushKV("transactions", stats.tx_count);
                ret.pushKV("disk_size", stats.disk_size);
                return ret;
            }

            // The index keeps running totals; one block's amounts are the
            // difference to its parent's (all zero before the genesis block).
            ret.pushKV("total_unspendable_amount", ValueFromAmount(stats.unspendable_total));
            // Made with the same hash kind as stats, so that the parent is looked up in the same
            // way as the target.
            CCoinsStats prev{hash_type};
            // For a target at height 500 this reads the totals at 499. The genesis block has no
            // parent, so the read is skipped and prev keeps its initial values. A failure here
            // throws as well and fails the whole command, even though the target's own figures
            // were already read.
            if (pindex->nHeight > 0) read_stats(prev, pindex->pprev);
            UniValue block_info(UniValue::VOBJ);
            // Take a total of 900 at this block and 850 at its parent: the block itself spent 50.
            // Both sides of each subtraction must be the same field, or the result mixes two
            // categories.
            block_info.pushKV("prevout_spent", ValueFromAmount(stats.prevout_spent_total - prev.prevout_spent_total));
            block_info.pushKV("coinbase", ValueFromAmount(stats.coinbase_total - prev.coinbase_total));
            block_info.pushKV("new_outputs_ex_coinbase", ValueFromAmount(stats.new_outputs_ex_coinbase_total - prev.new_outputs_ex_coinbase_total));
            block_info.pushKV("unspendable", ValueFromAmount(stats.unspendable_total - prev.unspendable_total));
            UniValue unspendables(UniValue::VOBJ);
            // Splits the block's unspendable amount by cause, again as differences of running
            // totals. A category to which the block adds nothing has equal totals on both sides
            // and is reported as 0, not left out.
            unspendables.pushKV("genesis_block", ValueFromAmount(stats.unspendable_genesis_total - prev.unspendable_genesis_total));
            unspendables.pushKV("zlp30", ValueFromAmount(stats.unspendable_zlp30_total - prev.unspendable_zlp30_total));
            unspendables.pushKV("scripts", ValueFromAmount(stats.unspendable_scripts_total - prev.unspendable_scripts_total));
            unspendables.pushKV("unclaimed_rewards", ValueFromAmount(stats.unspendable_unclaimed_total - prev.unspendable_unclaimed_total));
            block_info.pushKV("unspendables", unspendables);
            ret.pushKV("block_info", block_info);
            return ret;
        },
    };
}
