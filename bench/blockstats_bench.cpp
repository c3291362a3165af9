/*
 * Stores one mined block and hand-made undo data in a temporary directory, then times the RPC
 * table answering for that block. The undo data has to match the block's spends one to one,
 * because the fees come from the spent coins less the outputs. Block, undo data and chainstate are
 * set up once, and the timed loop only repeats the same request.
 */
#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <consensus/validation.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <rpc/blockchain.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <sync.h>
#include <undo.h>
#include <univalue.h>

#include <benchmark/benchmark.h>

#include "genesis_chainstate.h"
#include "storage_env.h"

#include <memory>
#include <string>

// getblockstats of a stored block of 2,000 transactions (about 0.8 MB) with its
// undo data: every statistic, against "total_out" alone, which walks the outputs
// but sums no spent coins, sizes or weights.

namespace {

void GetBlockStats(benchmark::State& state)
{
    bench::StorageEnv env;
    if (!env.ok()) return state.SkipWithError("cannot create a temporary directory");
    const CBlock block = bench::MinedBenchBlock(2000, Params().GenesisBlock().GetHash());

    // Each spend's two coins are worth its outputs and a fee of 1,500 zelnits.
    CBlockUndo undo;
    const CScript spent_script = CScript() << OP_0 << std::vector<unsigned char>(20, 0x44);
    // Starts at 1 because the coinbase spends no coins and has no undo entry.
    for (size_t i = 1; i < block.vTransactions.size(); ++i) {
        const CTransaction& tx = *block.vTransactions[i];
        CTxUndo& tx_undo = undo.vTransactionUndo.emplace_back();
        // The surpluses of 500 and 1,000 over the two outputs make up the 1,500 fee: outputs of
        // 7,000 and 9,000 would be paid by coins of 7,500 and 10,000.
        tx_undo.vprevout.emplace_back(CTxOut(tx.vout[0].nValue + 500, spent_script), 1, false);
        tx_undo.vprevout.emplace_back(CTxOut(tx.vout[1].nValue + 1000, spent_script), 1, false);
    }

    node::NodeContext node;
    {
        bench::GenesisChainstate chain(1 << 20);
        node.chainman = std::move(chain.chainman);
    }
    CBlockIndex* index = bench::StoreBlock(*node.chainman, block);
    {
        LOCK(cs_main);
        BlockValidationState written;
        if (!node::WriteUndoDataForBlock(undo, written, index, Params())) {
            return state.SkipWithError("undo data not written");
        }
    }

    CRPCTable table;
    RegisterBlockchainRPCCommands(table);
    // The warm-up state belongs to the process, so an earlier benchmark may have ended it already.
    if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
    JSONRPCRequest request;
    request.method = "getblockstats";
    request.params = UniValue(UniValue::VARR);
    request.params.push_back(block.GetHash().GetHex());
    if (state.range(0) == 1) {
        UniValue selection(UniValue::VARR);
        selection.push_back("total_out");
        request.params.push_back(selection);
    }
    request.context = &node;
    for (auto _ : state) {
        const UniValue stats = table.execute(request);
        // 1,999 spends at 1,500 each make 2,998,500. The check is for the full request alone,
        // since a selection of "total_out" asks for no fees.
        if (state.range(0) == 0 && stats["totalfee"].get_int64() != 1999 * 1500) {
            state.SkipWithError("wrong fees");
            break;
        }
        benchmark::DoNotOptimize(stats);
    }
    state.SetLabel(state.range(0) == 0 ? "all statistics" : "total_out only");

    // The chainstate goes before the block file records, and both before env, which was declared
    // first and is destroyed last.
    node.chainman.reset();
    bench::ForgetBlockFiles();
}

} // namespace

BENCHMARK(GetBlockStats)->ArgName("total_out_only")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
