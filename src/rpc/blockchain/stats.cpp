// getblockstats: fee, size and unspent-output figures of one stored block, read
// from its block and undo data in a single pass that skips what no requested
// figure needs.

#include <rpc/blockchain.h>
#include <rpc/blockchain/commands.h>
#include <rpc/blockchain/stats.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/amount.h>
#include <consensus/block_check.h>
#include <consensus/consensus.h>
#include <consensus/validation.h>
#include <node/blockstorage.h>
#include <node/cs_main.h>
#include <primitives/block.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <serialize.h>
#include <sync.h>
#include <undo.h>
#include <univalue.h>
#include <util/strprintf.h>
#include <validation.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>

// Sorts the caller's vector in place, so its order is lost. An even count averages the two middle
// values with integer division: 2, 5, 6, 9 gives (5 + 6) / 2 = 5. An empty vector gives 0.
CAmount CalculateTruncatedMedian(std::vector<CAmount>& scores)
{
    const size_t size = scores.size();
    if (size == 0) return 0;
    std::sort(scores.begin(), scores.end());
    if (size % 2 == 0) return (scores[size / 2 - 1] + scores[size / 2]) / 2;
    return scores[size / 2];
}

// Sorts the (rate, weight) pairs by rate and adds up weights until each threshold is reached. With
// weights 30, 50 and 20 at rates 1, 5 and 9, the total is 100 and the thresholds are 10, 25, 50,
// 75 and 90, giving 1, 1, 5, 5, 9. An empty list leaves result untouched, so the caller must
// initialise it.
void CalculatePercentilesByWeight(std::array<CAmount, NUM_GETBLOCKSTATS_PERCENTILES>& result,
                                  std::vector<std::pair<CAmount, int64_t>>& scores, int64_t total_weight)
{
    if (scores.empty()) return;
    std::sort(scores.begin(), scores.end());
    // The thresholds must stay in rising order, because slot only moves forward. They are doubles
    // so that small totals are not cut to whole units.
    const double weights[NUM_GETBLOCKSTATS_PERCENTILES] = {
        total_weight / 10.0, total_weight * 0.25, 0.5 * total_weight, (3.0 * total_weight) * 0.25,
        (total_weight * 9.0) / 10.0,
    };
    int64_t cumulative = 0;
    size_t slot = 0;
    for (const auto& [rate, weight] : scores) {
        cumulative += weight;
        // A loop and not a single test, since one heavy transaction can cross several thresholds
        // at once.
        while (slot < NUM_GETBLOCKSTATS_PERCENTILES && weights[slot] <= static_cast<double>(cumulative)) {
            result[slot++] = rate;
        }
    }
    // Covers thresholds that the summed weights never reached; they take the highest rate.
    for (; slot < NUM_GETBLOCKSTATS_PERCENTILES; ++slot) result[slot] = scores.back().first;
}

namespace {

/** Bytes an unspent output adds to the coins set beyond its value and script. */
constexpr int64_t PER_UTXO_OVERHEAD = 41;

// Adds 8 bytes for the value, the script with its length prefix, and the fixed overhead. A 25-byte
// script gives 8 + 1 + 25 + 41 = 75.
int64_t UtxoSize(const CTxOut& out)
{
    return 8 + CompactSizeLength(out.scriptPubKey.size()) + out.scriptPubKey.size() + PER_UTXO_OVERHEAD;
}

// True as soon as one key is in the set; the rest are not looked up.
bool HasAnyKey(const std::set<std::string>& set, std::initializer_list<const char*> keys)
{
    return std::any_of(keys.begin(), keys.end(), [&](const char* key) { return set.count(key) > 0; });
}

/** entry's undo data; the genesis block has none and spends nothing. */
CBlockUndo ReadStoredUndo(const CBlockIndex* entry)
{
    CBlockUndo undo;
    // Returning early leaves the undo data empty, which BlockStats accepts as long as the block
    // holds nothing but its coinbase.
    if (entry->nHeight == 0) return undo;
    if (!node::UndoReadFromDisk(undo, entry)) throw JSONRPCError(RPC_MISC_ERROR, "Can't read undo data from disk");
    return undo;
}

// Decides from the requested names which work is needed, makes one pass over the transactions,
// builds an object with all figures and finally filters it. Figures whose work was skipped hold
// placeholders in that object, so a new statistic must be added to each key list it depends on, or
// it would be reported wrongly.
UniValue BlockStats(const CBlockIndex* entry, const CBlock& block, const CBlockUndo& undo,
                    const std::set<std::string>& stats)
{
    const bool all = stats.empty();
    // With no selection each group of work is switched on.
    const auto on = [&](std::initializer_list<const char*> keys) { return all || HasAnyKey(stats, keys); };
    const bool do_mediantxsize = on({"mediantxsize"});
    const bool do_medianfee = on({"medianfee"});
    const bool do_feerate_percentiles = on({"feerate_percentiles"});
    // These figures depend on the fee or on the outputs being spent, both of which need the undo
    // data.
    const bool loop_inputs = on({"medianfee", "feerate_percentiles", "utxo_size_inc", "totalfee", "avgfee",
                                 "avgfeerate", "minfee", "maxfee", "minfeerate", "maxfeerate"});
    // A fee is inputs minus outputs, so whatever needs the input loop needs the output sums too.
    const bool loop_outputs = loop_inputs || on({"total_out"});
    const bool do_calculate_size =
        on({"mediantxsize", "total_size", "avgtxsize", "mintxsize", "maxtxsize", "swtotal_size"});
    const bool do_calculate_weight = on({"total_weight", "avgfeerate", "swtotal_weight", "feerate_percentiles",
                                         "minfeerate", "maxfeerate"});
    // Only switches the segwit counters on. The size and weight they add come from the two groups
    // above, which is why swtotal_size and swtotal_weight are listed there as well.
    const bool do_calculate_sw = on({"swtxs", "swtotal_size", "swtotal_weight"});

    int64_t inputs = 0, outputs = 0, total_out = 0, totalfee = 0;
    // Minimums start at an upper bound so that the first transaction replaces them. A block with
    // only a coinbase leaves them there, and the result code turns that into 0.
    int64_t minfee = MAX_MONEY, maxfee = 0, minfeerate = MAX_MONEY, maxfeerate = 0;
    int64_t total_size = 0, mintxsize = MAX_BLOCK_SERIALIZED_SIZE, maxtxsize = 0, total_weight = 0;
    int64_t swtxs = 0, swtotal_size = 0, swtotal_weight = 0, utxo_size_inc = 0;
    std::vector<CAmount> fee_array;
    std::vector<std::pair<CAmount, int64_t>> feerate_array;
    std::vector<int64_t> txsize_array;

    for (size_t i = 0; i < block.vTransactions.size(); ++i) {
        const CTransaction& tx = *block.vTransactions[i];
        // Counted before the coinbase is skipped, since its outputs also add to the unspent set.
        outputs += tx.vout.size();
        CAmount tx_total_out = 0;
        if (loop_outputs) {
            for (const CTxOut& out : tx.vout) {
                tx_total_out += out.nValue;
                // Includes the coinbase's outputs too, unlike total_out, which is added up only
                // after the coinbase check.
                utxo_size_inc += UtxoSize(out);
            }
        }
        // The figures below leave the coinbase out: it spends no earlier output, pays no fee and
        // has no undo entry.
        if (tx.IsCoinBase()) continue;

        total_out += tx_total_out;
        inputs += tx.vin.size();

        int64_t tx_size = 0;
        if (do_calculate_size) {
            tx_size = tx.GetTotalSize();
            if (do_mediantxsize) txsize_array.push_back(tx_size);
            maxtxsize = std::max(maxtxsize, tx_size);
            mintxsize = std::min(mintxsize, tx_size);
            total_size += tx_size;
        }
        int64_t weight = 0;
        if (do_calculate_weight) {
            weight = GetTransactionWeight(tx);
            total_weight += weight;
        }
        // tx_size or weight may be 0 here if nobody asked for it; the matching total is then not
        // among the returned figures.
        if (do_calculate_sw && tx.HasWitness()) {
            ++swtxs;
            swtotal_size += tx_size;
            swtotal_weight += weight;
        }
        if (loop_inputs) {
            CAmount tx_total_in = 0;
            // Undo entries exist only for non-coinbase transactions, so transaction 1 uses entry
            // 0. at() throws if the undo data is shorter than the block demands.
            for (const Coin& coin : undo.vTransactionUndo.at(i - 1).vprevout) {
                tx_total_in += coin.out.nValue;
                // Spent outputs leave the set, so their size is taken off and the total can become
                // negative.
                utxo_size_inc -= UtxoSize(coin.out);
            }
            const CAmount txfee = tx_total_in - tx_total_out;
            // A negative or impossible fee means that block and undo data do not fit together, and
            // the call fails instead of reporting it.
            CHECK_NONFATAL(MoneyRange(txfee));
            if (do_medianfee) fee_array.push_back(txfee);
            maxfee = std::max(maxfee, txfee);
            minfee = std::min(minfee, txfee);
            totalfee += txfee;

            // Multiplying before dividing limits the rounding loss: with a factor of 4, a fee of
            // 1000 at weight 800 gives 4000 / 800 = 5 per virtual byte, where dividing first would
            // give 4. The weight is 0 when no rate figure was requested, and the test avoids a
            // division by zero.
            const CAmount feerate = weight ? (txfee * WITNESS_SCALE_FACTOR) / weight : 0;
            if (do_feerate_percentiles) feerate_array.emplace_back(feerate, weight);
            maxfeerate = std::max(maxfeerate, feerate);
            minfeerate = std::min(minfeerate, feerate);
        }
    }

    // The braces set all slots to 0, which is what gets reported when no rates were collected.
    std::array<CAmount, NUM_GETBLOCKSTATS_PERCENTILES> feerate_percentiles{};
    CalculatePercentilesByWeight(feerate_percentiles, feerate_array, total_weight);
    UniValue percentiles(UniValue::VARR);
    for (const CAmount rate : feerate_percentiles) percentiles.push_back(rate);

    const int64_t txs = block.vTransactions.size();
    UniValue ret_all(UniValue::VOBJ);
    // The divisor leaves out the coinbase, and the test keeps a coinbase-only block from dividing
    // by zero. Fees of 1001 over 3 transactions give 1001 / 2 = 500.
    ret_all.pushKV("avgfee", txs > 1 ? totalfee / (txs - 1) : 0);
    // The block-wide rate, total fee over total weight, and not the mean of the single rates;
    // heavy transactions count for more.
    ret_all.pushKV("avgfeerate", total_weight ? (totalfee * WITNESS_SCALE_FACTOR) / total_weight : 0);
    ret_all.pushKV("avgtxsize", txs > 1 ? total_size / (txs - 1) : 0);
    ret_all.pushKV("blockhash", entry->GetBlockHash().GetHex());
    ret_all.pushKV("feerate_percentiles", percentiles);
    ret_all.pushKV("height", entry->nHeight);
    ret_all.pushKV("ins", inputs);
    ret_all.pushKV("maxfee", maxfee);
    ret_all.pushKV("maxfeerate", maxfeerate);
    ret_all.pushKV("maxtxsize", maxtxsize);
    ret_all.pushKV("medianfee", CalculateTruncatedMedian(fee_array));
    ret_all.pushKV("mediantime", entry->GetMedianTimePast());
    ret_all.pushKV("mediantxsize", CalculateTruncatedMedian(txsize_array));
    // A minimum still at its starting bound means that no transaction was counted, so 0 is
    // reported.
    ret_all.pushKV("minfee", minfee == MAX_MONEY ? 0 : minfee);
    ret_all.pushKV("minfeerate", minfeerate == MAX_MONEY ? 0 : minfeerate);
    ret_all.pushKV("mintxsize", mintxsize == MAX_BLOCK_SERIALIZED_SIZE ? 0 : mintxsize);
    ret_all.pushKV("outs", outputs);
    ret_all.pushKV("subsidy", GetBlockSubsidy(entry->nHeight, Params().GetConsensus()));
    ret_all.pushKV("swtotal_size", swtotal_size);
    ret_all.pushKV("swtotal_weight", swtotal_weight);
    ret_all.pushKV("swtxs", swtxs);
    ret_all.pushKV("time", entry->GetBlockTime());
    ret_all.pushKV("total_out", total_out);
    ret_all.pushKV("total_size", total_size);
    ret_all.pushKV("total_weight", total_weight);
    ret_all.pushKV("totalfee", totalfee);
    ret_all.pushKV("txs", txs);
    // Outputs include the coinbase's while inputs do not. A coinbase with 2 outputs plus a
    // transaction with 3 inputs and 1 output gives 3 - 3 = 0.
    ret_all.pushKV("utxo_increase", outputs - inputs);
    ret_all.pushKV("utxo_size_inc", utxo_size_inc);
    if (all) return ret_all;

    UniValue ret(UniValue::VOBJ);
    // The set is sorted and free of duplicates, so the reply lists the names alphabetically, once
    // each, whatever the order of the request.
    for (const std::string& stat : stats) {
        const UniValue& value = find_value(ret_all, stat);
        // Known names have a non-null value in the full object, so null means an unknown name. One
        // such name fails the whole call, and only after the pass over the block is done.
        if (value.isNull()) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, strprintf("Invalid selected statistic %s", stat));
        }
        ret.pushKV(stat, value);
    }
    return ret;
}

} // namespace

// Resolves the block, collects the selected names, loads block and undo data and hands all of it
// to BlockStats, which does no reading from disk itself.
RPCHelpMan getblockstats()
{
    // Shortens the many plain numeric entries of the result description below.
    const auto num = [](const char* key, const char* description) {
        return RPCResult{RPCResult::Type::NUM, key, description};
    };
    return RPCHelpMan{
        "getblockstats",
        "\nCompute per block statistics for a given window. All amounts are in zelnits.\nIt won't work for some "
        "heights with pruning.\n",
        {
            {"hash_or_height", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED,
             "The block hash or height of the target block", "", {"", "string or numeric"}},
            {"stats", RPCArg::Type::ARR, RPCArg::DefaultHint{"all values"}, "Values to plot (see result below)",
             {
                 {"height", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL, "Selected statistic"},
                 {"time", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL, "Selected statistic"},
             }},
        },
        RPCResult{
            RPCResult::Type::OBJ,
            "",
            "",
            {
                num("avgfee", "Average fee in the block"),
                num("avgfeerate", "Average feerate (in zelnits per virtual byte)"),
                num("avgtxsize", "Average transaction size"),
                {RPCResult::Type::STR_HEX, "blockhash", "The block hash (to check for potential reorgs)"},
                {RPCResult::Type::ARR_FIXED_SIZE,
                 "feerate_percentiles",
                 "Feerates at the 10th, 25th, 50th, 75th, and 90th percentile weight unit (in zelnits per virtual "
                 "byte)",
                 {
                     num("10th_percentile_feerate", "The 10th percentile feerate"),
                     num("25th_percentile_feerate", "The 25th percentile feerate"),
                     num("50th_percentile_feerate", "The 50th percentile feerate"),
                     num("75th_percentile_feerate", "The 75th percentile feerate"),
                     num("90th_percentile_feerate", "The 90th percentile feerate"),
                 }},
                num("height", "The height of the block"),
                num("ins", "The number of inputs (excluding coinbase)"),
                num("maxfee", "Maximum fee in the block"),
                num("maxfeerate", "Maximum feerate (in zelnits per virtual byte)"),
                num("maxtxsize", "Maximum transaction size"),
                num("medianfee", "Truncated median fee in the block"),
                num("mediantime", "The block median time past"),
                num("mediantxsize", "Truncated median transaction size"),
                num("minfee", "Minimum fee in the block"),
                num("minfeerate", "Minimum feerate (in zelnits per virtual byte)"),
                num("mintxsize", "Minimum transaction size"),
                num("outs", "The number of outputs"),
                num("subsidy", "The block subsidy"),
                num("swtotal_size", "Total size of all segwit transactions"),
                num("swtotal_weight", "Total weight of all segwit transactions"),
                num("swtxs", "The number of segwit transactions"),
                num("time", "The block time"),
                num("total_out", "Total amount in all outputs (excluding coinbase and thus reward [ie subsidy + "
                                 "totalfee])"),
                num("total_size", "Total size of all non-coinbase transactions"),
                num("total_weight", "Total weight of all non-coinbase transactions"),
                num("totalfee", "The fee total"),
                num("txs", "The number of transactions (including coinbase)"),
                num("utxo_increase", "The increase/decrease in the number of unspent outputs"),
                num("utxo_size_inc", "The increase/decrease in size for the utxo index (not discounting op_return "
                                     "and similar)"),
            }},
        RPCExamples{
            HelpExampleCli("getblockstats", R"('"0000000b6ae57d5a1d2cf7d38e3a8f3e7d5cd64e4cb1ea0f4e95a0c92d3f4f1e"' '["minfeerate","avgfeerate"]')") +
            HelpExampleCli("getblockstats", R"(1000 '["minfeerate","avgfeerate"]')") +
            HelpExampleRpc("getblockstats", R"("0000000b6ae57d5a1d2cf7d38e3a8f3e7d5cd64e4cb1ea0f4e95a0c92d3f4f1e", ["minfeerate","avgfeerate"])") +
            HelpExampleRpc("getblockstats", R"(1000, ["minfeerate","avgfeerate"])")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = EnsureChainman(EnsureAnyNodeContext(request.context));
            // Held through the lookup and both disk reads. pruneblockchain takes the same lock, so
            // it cannot remove the block's files between the steps.
            LOCK(cs_main);
            const CBlockIndex* entry = ParseHashOrHeight(request.params[0], chainman);
            // Stays empty when the argument is omitted or is an empty array, and BlockStats takes
            // an empty set as a request for all figures.
            std::set<std::string> stats;
            if (!request.params[1].isNull()) {
                for (const UniValue& stat : request.params[1].get_array().getValues()) stats.insert(stat.get_str());
            }
            const CBlock block = GetBlockChecked(entry);
            // Read for each request, even if the selected figures do not use it, so missing undo
            // data fails the call in any case except for the genesis block.
            const CBlockUndo undo = ReadStoredUndo(entry);
            return BlockStats(entry, block, undo, stats);
        },
    };
}
