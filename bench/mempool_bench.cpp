/*
 * Times filling an empty memory pool with 10,000 prepared transactions, first unrelated ones and
 * then chains. Each benchmark builds its entries once, outside the timed loop, and hands them to
 * AddAll, which inserts the same list into a new pool on each iteration.
 */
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

constexpr uint32_t TX_COUNT = 10000;
// Divides TX_COUNT evenly, 10000 / 25 = 400 chains, so both benchmarks insert the same number of
// transactions.
constexpr uint32_t CHAIN_LENGTH = 25;

/** Adds every entry, in order, to a fresh pool per iteration; making and
 *  destroying the pool are not timed. */
void AddAll(benchmark::State& state, const std::vector<CTxMemPoolEntry>& entries)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto pool = std::make_unique<CTxMemPool>(nullptr, 0);
        state.ResumeTiming();
        {
            // The lock belongs to the pool, so the inner scope must release it before pool.reset()
            // destroys both.
            LOCK(pool->cs_pool);
            for (const CTxMemPoolEntry& e : entries) pool->addUnchecked(e);
            benchmark::DoNotOptimize(pool->GetTotalTxSize());
        }
        state.PauseTiming();
        pool.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
}

} // namespace

// 10,000 transactions without in-pool parents.
static void MempoolAddIndependent(benchmark::State& state)
{
    std::vector<CTxMemPoolEntry> entries;
    for (uint32_t i = 0; i < TX_COUNT; ++i) {
        entries.push_back(MempoolEntryBuilder().Fee(1000 + i).Time(i).FromTx(SpendingTx({ConfirmedOutpoint(i)}, 2)));
    }
    AddAll(state, entries);
}
BENCHMARK(MempoolAddIndependent)->Unit(benchmark::kMillisecond);

// 400 chains of 25, each transaction spending its predecessor: every insertion
// walks and updates up to 24 ancestors.
static void MempoolAddChainsOf25(benchmark::State& state)
{
    std::vector<CTxMemPoolEntry> entries;
    for (uint32_t chain = 0; chain < TX_COUNT / CHAIN_LENGTH; ++chain) {
        COutPoint prevout = ConfirmedOutpoint(chain);
        for (uint32_t i = 0; i < CHAIN_LENGTH; ++i) {
            const CTransactionRef tx = MakeTransactionRef(SpendingTx({prevout}, 2));
            entries.push_back(MempoolEntryBuilder().Fee(1000 + i).Time(chain).FromTx(tx));
            // The next transaction spends output 0 of this one, so entries lists parents before
            // children, as insertion needs. Transaction i of a chain has i ancestors in the pool:
            // 0 + 1 + ... + 24 = 300 per chain.
            prevout = COutPoint(tx->GetHash(), 0);
        }
    }
    AddAll(state, entries);
}
BENCHMARK(MempoolAddChainsOf25)->Unit(benchmark::kMillisecond);
