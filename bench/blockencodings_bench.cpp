// Rebuilding a 2,000-transaction compact block against a 50,000-transaction
// pool, with one transaction missing so the whole pool is scanned.
#include <blockencodings.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <txmempool.h>

#include <test/lib/mempool_entry.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// The loop below takes every 50,000 / 2,000 = 25th pool transaction into the block, so POOL_TXS
// must stay a multiple of BLOCK_TXS for the count to come out exact.
constexpr uint32_t POOL_TXS = 50000;
constexpr uint32_t BLOCK_TXS = 2000;

void CompactBlockInitData(benchmark::State& state)
{
    SelectParams(CBaseChainParams::REGTEST);
    auto pool = std::make_unique<CTxMemPool>(nullptr, 0);
    CBlock block;
    block.nBits = 0x207fffff;
    CMutableTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint());
    coinbase.vout.emplace_back(1, CScript() << OP_1);
    block.vTransactions.push_back(MakeTransactionRef(coinbase));
    for (uint32_t i = 0; i < POOL_TXS; ++i) {
        const CTransactionRef tx = MakeTransactionRef(test::SpendingTx({test::ConfirmedOutpoint(i)}));
        test::AddToPool(*pool, test::MempoolEntryBuilder().Fee(1000).FromTx(tx));
        // Indexes 0, 25, ... 49,975 give 2,000 transactions, spread evenly over the order of
        // insertion.
        if (i % (POOL_TXS / BLOCK_TXS) == 0) block.vTransactions.push_back(tx);
    }
    // Outpoint 50,000 is one past the last that the loop spent, so this transaction is not in the
    // pool. The block ends with 1 + 2,000 + 1 = 2,002 transactions.
    block.vTransactions.push_back(MakeTransactionRef(test::SpendingTx({test::ConfirmedOutpoint(POOL_TXS)})));
    const CBlockHeaderAndShortTxIDs cmpct(block, true);
    const std::vector<std::pair<uint256, CTransactionRef>> ring;
    for (auto _ : state) {
        // InitData fills the object, so each iteration needs a new one.
        PartiallyDownloadedBlock partial(pool.get());
        if (partial.InitData(cmpct, ring) != RECONSTRUCT_OK) state.SkipWithError("InitData failed");
        benchmark::DoNotOptimize(partial.MempoolCount());
    }
}

} // namespace

BENCHMARK(CompactBlockInitData)->Unit(benchmark::kMillisecond);
