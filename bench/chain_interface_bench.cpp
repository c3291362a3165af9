// The chain interface's queries as a wallet makes them: block requests, data
// walks and the mempool replay.
#include <chain.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <interfaces/chain.h>
#include <node/context.h>
#include <primitives/block.h>
#include <sync.h>
#include <txmempool.h>
#include <validation.h>

#include <test/lib/mempool_entry.h>

#include "header_chain_node.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

/** Counts the replayed transactions. */
class Counter final : public interfaces::Chain::Notifications
{
public:
    void transactionAddedToMempool(const CTransactionRef&, uint64_t) override { ++count; }
    size_t count{0};
};

} // namespace

// One block request with every header field and the next block, for a block in
// the middle of the chain.
static void ChainFindBlockAllHeaderFields(benchmark::State& state)
{
    bench::HeaderChainNode node(1000);
    const uint256 hash = node.tip->GetAncestor(500)->GetBlockHash();
    uint256 found_hash, next_hash;
    int height = 0;
    int64_t time = 0, max_time = 0, mtp = 0;
    bool in_active = false;
    for (auto _ : state) {
        const bool found = node.chain->findBlock(hash, interfaces::FoundBlock()
                                                           .hash(found_hash)
                                                           .height(height)
                                                           .time(time)
                                                           .maxTime(max_time)
                                                           .mtpTime(mtp)
                                                           .inActiveChain(in_active)
                                                           .nextBlock(interfaces::FoundBlock().hash(next_hash)));
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(mtp);
    }
}
BENCHMARK(ChainFindBlockAllHeaderFields)->Unit(benchmark::kNanosecond);

// Whether every block of a 10,000-block chain has its data: a walk from the tip
// down to the genesis block.
static void ChainHasBlocks10000(benchmark::State& state)
{
    bench::HeaderChainNode node(10000);
    const uint256 tip = node.tip->GetBlockHash();
    for (auto _ : state) benchmark::DoNotOptimize(node.chain->hasBlocks(tip, 0));
}
BENCHMARK(ChainHasBlocks10000)->Unit(benchmark::kMicrosecond);

// Replaying a mempool of 5,000 transactions to a chain client.
static void ChainRequestMempoolTransactions5000(benchmark::State& state)
{
    bench::HeaderChainNode node(1);
    {
        LOCK2(cs_main, node.node.mempool->cs_pool);
        for (uint32_t n = 0; n < 5000; ++n) {
            const CTransactionRef tx = MakeTransactionRef(test::SpendingTx({COutPoint(uint256::ONE, n)}));
            node.node.mempool->addUnchecked(test::MempoolEntryBuilder().Fee(1000).FromTx(tx));
        }
    }
    for (auto _ : state) {
        Counter counter;
        node.chain->requestMempoolTransactions(counter);
        if (counter.count != 5000) state.SkipWithError("not every transaction was replayed");
    }
}
BENCHMARK(ChainRequestMempoolTransactions5000)->Unit(benchmark::kMillisecond);
