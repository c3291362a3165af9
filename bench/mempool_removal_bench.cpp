#include <txmempool.h>

#include <primitives/transaction.h>
#include <sync.h>

#include <test/lib/mempool_entry.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using test::ConfirmedOutpoint;
using test::MempoolEntryBuilder;
using test::SpendingTx;

constexpr uint64_t FULL_POOL_BYTES = 300'000'000;

/** A pool filled to about 300 MB by its memory estimate, with the entries it was
 *  filled with: in groups of three, a single transaction and a parent with one
 *  child, at varied fee rates, parents before their children. */
struct FullPool {
    CTxMemPool pool{nullptr, 0};
    std::vector<CTxMemPoolEntry> entries;

    FullPool()
    {
        LOCK(pool.cs_pool);
        for (uint32_t n = 0; pool.DynamicMemoryUsage() < FULL_POOL_BYTES; ++n) {
            const CTransactionRef single = MakeTransactionRef(SpendingTx({ConfirmedOutpoint(2 * n)}, 2, n));
            const CTransactionRef parent = MakeTransactionRef(SpendingTx({ConfirmedOutpoint(2 * n + 1)}, 2, n));
            const CTransactionRef child = MakeTransactionRef(SpendingTx({COutPoint(parent->GetHash(), 0)}, 1, n));
            const CAmount fee = 1000 + (n * 7919) % 50'000;
            for (const auto& [tx, f] : {std::pair{single, fee}, std::pair{parent, fee / 2}, std::pair{child, fee * 2}}) {
                entries.push_back(MempoolEntryBuilder().Fee(f).Time(n).FromTx(tx));
                pool.addUnchecked(entries.back());
            }
        }
    }
};

/** The full pool trimmed by state.range(0) bytes; the evicted entries are put back
 *  between iterations, untimed. The pool is built once, for all runs. */
void MempoolTrimFullPool(benchmark::State& state)
{
    static FullPool full_pool;
    CTxMemPool& pool = full_pool.pool;
    LOCK(pool.cs_pool);
    const uint64_t full = pool.DynamicMemoryUsage();
    const uint64_t limit = full - static_cast<uint64_t>(state.range(0));
    uint64_t evicted = 0;
    for (auto _ : state) {
        const size_t before = pool.mapTx.size();
        pool.TrimToSize(limit);
        state.PauseTiming();
        evicted += before - pool.mapTx.size();
        for (const CTxMemPoolEntry& e : full_pool.entries) {
            if (!pool.GetIter(e.GetTx().GetHash())) pool.addUnchecked(e);
        }
        state.ResumeTiming();
    }
    state.counters["pool_txs"] = static_cast<double>(full_pool.entries.size());
    state.counters["pool_MB"] = static_cast<double>(full) / 1e6;
    state.counters["evicted_per_trim"] = static_cast<double>(evicted) / static_cast<double>(state.iterations());
}

/** A block of 2,000 transactions over a pool of 10,000: 1,500 of them in the pool,
 *  500 of those with a child that stays, and 500 not in the pool, each conflicting
 *  with a pool transaction that has a child. The pool is rebuilt, untimed, for
 *  each iteration. */
void MempoolRemoveForBlock(benchmark::State& state)
{
    std::vector<CTxMemPoolEntry> entries;
    std::vector<CTransactionRef> block;
    uint32_t coin = 0;
    auto add = [&](const CTransactionRef& tx) { entries.push_back(MempoolEntryBuilder().Fee(1000 + coin % 977).Time(coin).FromTx(tx)); };
    for (uint32_t i = 0; i < 1500; ++i) {
        const CTransactionRef confirmed = MakeTransactionRef(SpendingTx({ConfirmedOutpoint(coin++)}, 2));
        add(confirmed);
        block.push_back(confirmed);
        if (i < 500) add(MakeTransactionRef(SpendingTx({COutPoint(confirmed->GetHash(), 0)})));
    }
    for (uint32_t i = 0; i < 500; ++i) {
        const COutPoint contested = ConfirmedOutpoint(coin++);
        const CTransactionRef loser = MakeTransactionRef(SpendingTx({contested}, 1, 1));
        add(loser);
        add(MakeTransactionRef(SpendingTx({COutPoint(loser->GetHash(), 0)})));
        block.push_back(MakeTransactionRef(SpendingTx({contested}, 1, 2)));
    }
    while (entries.size() < 10'000) add(MakeTransactionRef(SpendingTx({ConfirmedOutpoint(coin++)})));

    std::unique_ptr<CTxMemPool> pool;
    for (auto _ : state) {
        state.PauseTiming();
        pool = std::make_unique<CTxMemPool>(nullptr, 0); // the last one goes, untimed
        {
            LOCK(pool->cs_pool);
            for (const CTxMemPoolEntry& e : entries) pool->addUnchecked(e);
        }
        state.ResumeTiming();
        LOCK(pool->cs_pool);
        pool->removeForBlock(block, 1000);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}

} // namespace

BENCHMARK(MempoolTrimFullPool)->Arg(1'000'000)->Arg(30'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(MempoolRemoveForBlock)->Unit(benchmark::kMillisecond);
