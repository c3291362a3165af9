// The wallet file: record writes with and without a transaction, a walk, a backup.

#include <chainparams.h>
#include <util/strprintf.h>
#include <util/translation.h>
#include <wallet/crypter.h>
#include <wallet/sqlite.h>
#include <wallet/walletdb.h>

#include "smoke.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

/** A fresh wallet database in its own temporary directory, removed afterwards. */
class BenchWallet
{
public:
    BenchWallet()
    {
        SelectParams("regtest");
        m_dir = bench::MakeTempDir("zelno_bench_wallet_");
        wallet::DatabaseStatus status;
        bilingual_str error;
        db = wallet::MakeSQLiteDatabase(fs::path(m_dir) / "w", wallet::DatabaseOptions{}, status, error);
    }
    ~BenchWallet()
    {
        db.reset();
        boost::system::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string Dir() const { return m_dir; }
    std::unique_ptr<wallet::SQLiteDatabase> db;

private:
    std::string m_dir;
};

void Fill(wallet::DatabaseBatch& batch, int count, size_t value_size, int first = 0)
{
    const std::string value(value_size, 'v');
    for (int i = first; i < first + count; ++i) batch.Write(strprintf("key%08d", i), value);
}

} // namespace

/** 10,000 single-record writes, each its own transaction (a sync each). */
static void WalletWrite10000Records(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        BenchWallet w;
        auto batch = w.db->MakeBatch();
        state.ResumeTiming();
        Fill(*batch, bench::SmokeOr(10000, 20), 64);
    }
}
BENCHMARK(WalletWrite10000Records)->Unit(benchmark::kMillisecond)->Iterations(1);

/** The same 10,000 writes inside one transaction. */
static void WalletWrite10000RecordsInOneTransaction(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        BenchWallet w;
        auto batch = w.db->MakeBatch();
        state.ResumeTiming();
        batch->TxnBegin();
        Fill(*batch, bench::SmokeOr(10000, 20), 64);
        batch->TxnCommit();
    }
}
BENCHMARK(WalletWrite10000RecordsInOneTransaction)->Unit(benchmark::kMillisecond);

/** A walk over 100,000 records. */
static void WalletWalk100000Records(benchmark::State& state)
{
    BenchWallet w;
    auto batch = w.db->MakeBatch();
    batch->TxnBegin();
    const int records = bench::SmokeOr(100000, 100);
    Fill(*batch, records, 64);
    batch->TxnCommit();
    for (auto _ : state) {
        size_t n = 0;
        batch->StartCursor();
        while (true) {
            CDataStream key(SER_STORAGE, CLIENT_VERSION), value(SER_STORAGE, CLIENT_VERSION);
            bool complete = false;
            if (!batch->ReadAtCursor(key, value, complete) || complete) break;
            ++n;
        }
        batch->CloseCursor();
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * records);
}
BENCHMARK(WalletWalk100000Records)->Unit(benchmark::kMillisecond);

/** An online backup of a 50 MB wallet file. */
static void WalletBackup50MB(benchmark::State& state)
{
    BenchWallet w;
    {
        auto batch = w.db->MakeBatch();
        batch->TxnBegin();
        Fill(*batch, bench::SmokeOr(50000, 50), 1000);
        batch->TxnCommit();
    }
    const std::string dest = w.Dir() + "/backup.dat";
    for (auto _ : state) {
        state.PauseTiming();
        boost::system::error_code ec;
        fs::remove(dest, ec);
        state.ResumeTiming();
        benchmark::DoNotOptimize(w.db->Backup(dest));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bench::SmokeOr(50'000'000, 50'000));
}
BENCHMARK(WalletBackup50MB)->Unit(benchmark::kMillisecond);

/** The commit of a write that replaces a secret record (a passphrase change's
 *  master key) on a file of 10,000 transaction-sized records, synced as at a
 *  user's defaults: its rewrite of the file (free pages, the unallocated space
 *  of pages) runs within the commit, under the wallet lock of the caller. The
 *  counter "ratio" is it over a commit of one label on the same file. */
static void WalletSecretReplacedCommit10000Tx(benchmark::State& state)
{
    BenchWallet w;
    {
        auto batch = w.db->MakeBatch();
        batch->TxnBegin();
        // About a payment's record each.
        Fill(*batch, bench::SmokeOr(10000, 20), 350);
        batch->TxnCommit();
    }
    wallet::WalletBatch batch(*w.db);
    wallet::CMasterKey record;
    record.vchSalt.assign(8, 1);
    const auto median = [](std::vector<double> runs) {
        std::sort(runs.begin(), runs.end());
        return runs[runs.size() / 2];
    };
    std::vector<double> floors;
    std::vector<double> rewrites;
    unsigned char fill = 0;
    for (auto _ : state) {
        record.vchEncryptedKey.assign(48, ++fill);
        auto start = std::chrono::steady_clock::now();
        batch.TxnBegin();
        batch.WriteMasterKey(1, record);
        batch.TxnCommit();
        rewrites.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        batch.WriteName("floor", std::string(1, char(fill)));
        floors.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.ResumeTiming();
    }
    state.counters["ratio"] = median(rewrites) / median(floors);
    state.counters["floor_ms"] = median(floors) * 1000;
}
BENCHMARK(WalletSecretReplacedCommit10000Tx)->Unit(benchmark::kMillisecond)->Iterations(15);
