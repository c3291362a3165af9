// The wallet dump file as a client makes and reads it: dumpwallet of a legacy
// wallet with 10,000 keys, and importwallet of that file into a new legacy wallet.
// The bench chain holds headers only, so importwallet's closing scan finds no
// block file and says so (-4); every key is imported before it.

#include <fs.h>
#include <key.h>
#include <wallet/scriptpubkeyman/legacy.h>

#include "legacy_bench_wallet.h"
#include "no_sqlite_sync.h"
#include "smoke.h"
#include "storage_env.h"
#include "temp_dir.h"
#include "wallet_rpc_call.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

/** A registered legacy wallet of the bench wallet's 100 keys and count - 100 more. */
struct KeyWallet : bench::RegisteredBenchWallet {
    KeyWallet(const std::string& name, int count) : RegisteredBenchWallet(name, 0)
    {
        LOCK(w->m_wallet_lock);
        bench::AddNewKeys(*w->GetLegacyScriptPubKeyMan(), count - 100);
    }
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

/** A dump of a wallet of count keys at path. */
void WriteDump(const std::string& path, int count)
{
    KeyWallet source("dump_source", count);
    bench::CallWalletCommand(*source.w, "dumpwallet", "[" + Quoted(path) + "]");
}

} // namespace

static void DumpWallet10000Keys(benchmark::State& state)
{
    const bench::NoSqliteSync no_sync;
    KeyWallet f("dump", bench::SmokeOr(10000, 150));
    const std::string dir = bench::MakeTempDir("zelno_bench_dumpfile_");
    int round = 0;
    for (auto _ : state) {
        const std::string path = dir + "/dump" + std::to_string(round++);
        benchmark::DoNotOptimize(bench::CallWalletCommand(*f.w, "dumpwallet", "[" + Quoted(path) + "]"));
        state.PauseTiming();
        fs::remove(fs::path(path));
        state.ResumeTiming();
    }
    fs::remove_all(fs::path(dir));
}
BENCHMARK(DumpWallet10000Keys)->Unit(benchmark::kMillisecond);

static void ImportWallet10000Keys(benchmark::State& state)
{
    // A data directory of its own: the closing scan looks for block files there.
    const bench::StorageEnv env;
    const bench::NoSqliteSync no_sync;
    const std::string dir = bench::MakeTempDir("zelno_bench_importfile_");
    const std::string path = dir + "/dump";
    WriteDump(path, bench::SmokeOr(10000, 150));
    for (auto _ : state) {
        state.PauseTiming();
        {
            bench::RegisteredBenchWallet target("import_target", 0);
            state.ResumeTiming();
            try {
                bench::CallWalletCommand(*target.w, "importwallet", "[" + Quoted(path) + "]");
            } catch (const UniValue& error) {
                // Only the scan of the header-only chain may fail.
                if (find_value(error, "message").get_str().rfind("Rescan was unable", 0) != 0) throw;
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    fs::remove_all(fs::path(dir));
}
BENCHMARK(ImportWallet10000Keys)->Unit(benchmark::kMillisecond);
