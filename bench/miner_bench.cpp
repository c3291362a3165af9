#include <miner.h>

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <script/sigcache.h>
#include <sync.h>
#include <txmempool.h>
#include <validation.h>

#include <test/lib/mempool_entry.h>

#include "pool_on_tip.h"
#include "storage_env.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

// Block templates from a pool of 5,000 transactions, a third of them in chains of
// 25, more than one block can hold: the whole assembly with its validity test,
// and the package selection alone.

namespace {

bench::PoolOnTip& Setup()
{
    static bench::StorageEnv env;
    static bench::PoolOnTip pool;
    return pool;
}

/** Runs the package selection alone on a fresh template. */
class SelectionOnly : public BlockAssembler
{
public:
    using BlockAssembler::BlockAssembler;

    size_t Select()
    {
        resetBlock();
        m_template = std::make_unique<CBlockTemplate>();
        m_template->block.vTransactions.emplace_back();
        m_include_witness = true;
        int packages = 0, updated = 0;
        LOCK(m_mempool.cs_pool);
        addPackageTxs(packages, updated);
        return m_template->block.vTransactions.size();
    }
};

} // namespace

static void CreateNewBlockFrom5000(benchmark::State& state)
{
    bench::PoolOnTip& setup = Setup();
    const CScript script = CScript() << OP_1;
    size_t txs = 0;
    for (auto _ : state) {
        const auto t = BlockAssembler(setup.Chainstate(), setup.Pool(), Params()).CreateNewBlock(script, ALGO_SHA256D);
        txs = t->block.vTransactions.size();
    }
    state.counters["txs"] = static_cast<double>(txs);
}
BENCHMARK(CreateNewBlockFrom5000)->Unit(benchmark::kMillisecond);

static void SelectPackagesFrom5000(benchmark::State& state)
{
    bench::PoolOnTip& setup = Setup();
    size_t txs = 0;
    for (auto _ : state) {
        SelectionOnly assembler(setup.Chainstate(), setup.Pool(), Params());
        txs = assembler.Select();
    }
    state.counters["txs"] = static_cast<double>(txs);
}
BENCHMARK(SelectPackagesFrom5000)->Unit(benchmark::kMillisecond);
