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
static void LoadBlockIndex100k(benchmark::State& state)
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
BENCHMARK(LoadBlockIndex100k)->Unit(benchmark::kMillisecond);
