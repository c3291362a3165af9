#include <chain.h>
#include <chainparams.h>
#include <node/storage_hooks.h>
#include <txdb.h>
#include <util/args.h>

#include <test/lib/block_tree.h>

#include <benchmark/benchmark.h>

#include "storage_env.h"
#include "temp_dir.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct HashHasher {
    size_t operator()(const uint256& h) const { return ReadLE64(h.begin()); }
};

constexpr uint32_t DISK_COINS = 200'000;

/** Coin i of the on-disk set: two outputs per transaction. */
COutPoint DiskCoinOutpoint(uint32_t i)
{
    std::vector<unsigned char> txid(32, 0);
    WriteLE32(txid.data(), i / 2);
    txid[31] = 0x7c;
    return COutPoint(uint256(txid), i % 2);
}

/** A coins database on disk in a temporary directory, holding DISK_COINS
 *  witness key-hash coins in its sorted tables (reopened after the write, as a
 *  node reads them after a restart); removed at exit. Built once: the write
 *  takes a while. */
class CoinsOnDisk
{
public:
    CoinsOnDisk()
    {
        m_dir = bench::MakeTempDir("zelno_bench_coins_");
        if (m_dir.empty()) return;
        m_db = std::make_unique<CCoinsViewDB>(fs::path(m_dir) / "chainstate", CACHE, /*fMemory=*/false, /*fWipe=*/false);
        const std::vector<unsigned char> script{0x00, 0x14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
        CCoinsMap map;
        for (uint32_t i = 0; i < DISK_COINS; ++i) {
            CCoinsCacheEntry& entry = map[DiskCoinOutpoint(i)];
            entry.coin = Coin(CTxOut(1000 + i, CScript(script.begin(), script.end())), 100 + i / 1000, false);
            entry.flags = CCoinsCacheEntry::DIRTY;
        }
        if (!m_db->BatchWrite(map, uint256::ONE)) {
            m_db.reset();
            return;
        }
        m_db->ResizeCache(CACHE);
    }
    ~CoinsOnDisk()
    {
        m_db.reset();
        if (!m_dir.empty()) fs::remove_all(fs::path(m_dir));
    }

    /** Null when the database could not be made. */
    const CCoinsViewDB* db() const { return m_db.get(); }

private:
    static constexpr size_t CACHE = 8 << 20;
    std::string m_dir;
    std::unique_ptr<CCoinsViewDB> m_db;
};

const CCoinsViewDB* DiskCoins()
{
    static CoinsOnDisk coins;
    return coins.db();
}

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

// Reads through CCoinsViewDB of coins spread over a 200,000-coin database on disk,
// in a scattered order as a block's inputs come: argument 1 reads coins that are
// there, 0 asks for coins that are not.
static void CoinsViewDBReadCoin(benchmark::State& state)
{
    const CCoinsViewDB* db = DiskCoins();
    if (!db) {
        state.SkipWithError("cannot make the coins database");
        return;
    }
    const bool present = state.range(0) != 0;
    uint32_t i = 0;
    Coin coin;
    for (auto _ : state) {
        i = (i + 104'729) % DISK_COINS; // a prime step: every coin, far apart
        COutPoint outpoint = DiskCoinOutpoint(i);
        if (!present) outpoint.n += 2;
        if (db->GetCoin(outpoint, coin) != present) {
            state.SkipWithError("a coin read gave the wrong answer");
            break;
        }
        benchmark::DoNotOptimize(coin);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CoinsViewDBReadCoin)->ArgName("present")->Arg(1)->Arg(0);
