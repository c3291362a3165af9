// Setting up a new descriptor wallet on a file: a fresh seed, six descriptors
// each topped up to 1,000 positions, and the post-quantum manager with its seed
// and a full look-ahead window.

#include <chainparams.h>
#include <util/args.h>
#include <util/settings.h>
#include <util/translation.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include "ecc_setup.h"
#include "smoke.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

// Times only taking the wallet lock and the setup call; making the directory, database and wallet,
// and tearing them down, happens with the timer paused, and each iteration starts from a new
// directory.
static void WalletSetupNewDescriptorWallet(benchmark::State& state)
{
    SelectParams("regtest");
    EnsureECC();
    gArgs.ForceSetArg("-keypool", std::to_string(bench::SmokeOr(1000, 5)));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = bench::MakeTempDir("zelno_bench_wallet_setup_");
        {
            wallet::DatabaseStatus status;
            bilingual_str error;
            auto db = wallet::MakeSQLiteDatabase(fs::path(dir) / "w", wallet::DatabaseOptions{}, status, error);
            if (!db) {
                state.SkipWithError(error.original.c_str());
                break;
            }
            // The wallet takes ownership of the database, and the enclosing block destroys both
            // before the directory is removed below.
            wallet::CWallet w(nullptr, "bench", std::move(db));
            w.AddWalletFlags(wallet::WALLET_FLAG_DESCRIPTORS);
            state.ResumeTiming();
            LOCK(w.m_wallet_lock);
            w.SetupDescriptorScriptPubKeyMans();
            state.PauseTiming();
            // Six descriptor managers plus the post-quantum one make seven; a mismatch marks the
            // run as failed but still falls through to the cleanup.
            if (w.m_spk_managers.size() != 7) state.SkipWithError("not seven key managers");
        }
        // With an error code passed, a failed removal doesn't throw out of the benchmark.
        boost::system::error_code ec;
        fs::remove_all(fs::path(dir), ec);
        state.ResumeTiming();
    }
    // The forced value is process-wide, so it is erased to keep later benchmarks from inheriting
    // this key pool size.
    gArgs.LockSettings([](util::Settings& s) { s.forced_settings.erase("keypool"); });
}
BENCHMARK(WalletSetupNewDescriptorWallet)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(2, 1));
