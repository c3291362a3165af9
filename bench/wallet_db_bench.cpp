// The wallet file: record writes with and without a transaction, a walk, a backup.

#include <chainparams.h>
#include <util/strprintf.h>
#include <util/translation.h>
#include <wallet/sqlite.h>

#include "smoke.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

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
