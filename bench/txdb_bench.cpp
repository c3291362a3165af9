#include <chain.h>
#include <chainparams.h>
#include <node/storage_hooks.h>
#include <txdb.h>
#include <util/args.h>

#include <test/lib/block_tree.h>

#include <benchmark/benchmark.h>

#include "storage_env.h"

#include <unordered_map>
#include <vector>

namespace {

struct HashHasher {
    size_t operator()(const uint256& h) const { return ReadLE64(h.begin()); }
};

} // namespace

// Start-up's load of a block index of 100,000 records from a memory-only database
// into a fresh block map.
static void LoadBlockIndexGuts100k(benchmark::State& state)
{
    bench::StorageEnv env;
    if (!env.ok()) {
        state.SkipWithError("cannot create a temporary directory");
        return;
    }
    CBlockTreeDB db(64 << 20, /*fMemory=*/true);
    {
        test::BlockTree tree;
        std::vector<const CBlockIndex*> nodes;
        CBlockIndex* tip = nullptr;
        for (int i = 0; i < 100000; ++i) {
            tip = tree.Extend(tip, 1);
            tip->nStatus = BLOCK_VALID_SCRIPTS | BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO;
            tip->nTx = 1 + i % 3000;
            tip->nFile = i / 1000;
            tip->nDataPos = 8 + 100000 * (i % 1000);
            tip->nUndoPos = 8 + 20000 * (i % 1000);
            nodes.push_back(tip);
        }
        db.WriteBatchSync({}, 0, nodes);
    }
    for (auto _ : state) {
        std::unordered_map<uint256, CBlockIndex, HashHasher> map;
        map.reserve(100000);
        auto insert = [&](const uint256& hash) -> CBlockIndex* {
            if (hash.IsNull()) return nullptr;
            auto [it, inserted] = map.try_emplace(hash);
            if (inserted) it->second.phashBlock = &it->first;
            return &it->second;
        };
        int scale = 1;
        if (!db.LoadBlockIndexGuts(Params().GetConsensus(), insert, scale) || map.size() != 100000) {
            state.SkipWithError("load failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(LoadBlockIndexGuts100k)->Unit(benchmark::kMillisecond);

// A flush of a million dirty coins from the cache into a memory-only coins database,
// in batches of the default size.
static void CoinsViewDBBatchWrite1M(benchmark::State& state)
{
    bench::StorageEnv env;
    if (!env.ok()) {
        state.SkipWithError("cannot create a temporary directory");
        return;
    }
    CCoinsViewDB db(fs::path("chainstate"), 64 << 20, /*fMemory=*/true, /*fWipe=*/false);
    const std::vector<unsigned char> script{0x00, 0x14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    uint32_t block = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CCoinsMap map;
        map.reserve(1'000'000);
        for (uint32_t i = 0; i < 1'000'000; ++i) {
            std::vector<unsigned char> txid(32, 0);
            WriteLE32(txid.data(), i / 2);
            CCoinsCacheEntry& entry = map[COutPoint(uint256(txid), i % 2)];
            entry.coin = Coin(CTxOut(1000 + i, CScript(script.begin(), script.end())), 100 + i / 1000, false);
            entry.flags = CCoinsCacheEntry::DIRTY;
        }
        std::vector<unsigned char> hash(32, 0xbb);
        WriteLE32(hash.data(), ++block);
        state.ResumeTiming();
        if (!db.BatchWrite(map, uint256(hash))) {
            state.SkipWithError("flush failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(CoinsViewDBBatchWrite1M)->Unit(benchmark::kMillisecond)->Iterations(3);
