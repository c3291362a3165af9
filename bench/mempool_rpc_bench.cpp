#include <rpc/blockchain.h>

#include <primitives/transaction.h>
#include <sync.h>
#include <txmempool.h>
#include <univalue.h>

#include <test/lib/mempool_entry.h>

#include <benchmark/benchmark.h>

#include <cstdint>

// getrawmempool's verbose form over 20,000 entries: one entry object per
// transaction, written under the pool's lock. Half the entries have an in-pool
// parent, so "depends" and "spentby" are not all empty.

static void RawMempoolVerbose(benchmark::State& state)
{
    constexpr uint32_t ENTRIES = 20000;
    CTxMemPool pool(nullptr, 0);
    {
        LOCK(pool.cs_pool);
        for (uint32_t i = 0; i < ENTRIES / 2; ++i) {
            const CTransactionRef parent =
                MakeTransactionRef(test::SpendingTx({test::ConfirmedOutpoint(i)}, 2));
            pool.addUnchecked(test::MempoolEntryBuilder().Fee(1000 + i).Time(i).FromTx(parent));
            pool.addUnchecked(test::MempoolEntryBuilder().Fee(2000 + i).Time(i).FromTx(
                test::SpendingTx({COutPoint(parent->GetHash(), 0)}, 1)));
        }
    }
    for (auto _ : state) {
        const UniValue pool_json = MempoolToJSON(pool, /*verbose=*/true);
        if (pool_json.size() != ENTRIES) state.SkipWithError("entries missing");
        benchmark::DoNotOptimize(pool_json);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{ENTRIES});
}
BENCHMARK(RawMempoolVerbose)->Unit(benchmark::kMillisecond);
