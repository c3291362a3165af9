// Creating a descriptor wallet on a file, and unlocking an encrypted one at the
// calibrated key-derivation work (about 100 ms per derivation).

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

namespace {

/** A wallet directory of its own for the benchmark's lifetime. */
class BenchWalletDir
{
public:
    BenchWalletDir()
    {
        SelectParams("regtest");
        m_dir = bench::MakeTempDir("zelno_bench_create_");
        gArgs.ForceSetArg("-walletdir", m_dir);
    }
    ~BenchWalletDir()
    {
        gArgs.LockSettings([](util::Settings& s) { s.forced_settings.erase("walletdir"); });
        boost::system::error_code ec;
        fs::remove_all(m_dir, ec);
    }

private:
    std::string m_dir;
};

std::shared_ptr<wallet::CWallet> NewWallet(const std::string& name, uint64_t flags)
{
    wallet::DatabaseOptions options;
    options.must_be_new = true;
    wallet::DatabaseStatus status;
    bilingual_str error;
    std::vector<bilingual_str> warnings;
    auto db = wallet::MakeWalletDatabase(name, options, status, error);
    if (!db) return nullptr;
    return wallet::CWallet::Create(nullptr, name, std::move(db), flags, error, warnings);
}

} // namespace

static void WalletCreateDescriptor(benchmark::State& state)
{
    EnsureECC();
    BenchWalletDir dir;
    int n = 0;
    for (auto _ : state) {
        std::shared_ptr<wallet::CWallet> w = NewWallet("w" + std::to_string(n++), wallet::WALLET_FLAG_DESCRIPTORS);
        if (!w) state.SkipWithError("not created");
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(WalletCreateDescriptor)->Unit(benchmark::kMillisecond)->Iterations(3);

static void WalletUnlockCalibrated(benchmark::State& state)
{
    EnsureECC();
    BenchWalletDir dir;
    std::shared_ptr<wallet::CWallet> w = NewWallet("u", wallet::WALLET_FLAG_DESCRIPTORS);
    const SecureString passphrase("bench passphrase");
    bilingual_str error;
    if (!w || !w->EncryptWallet(passphrase, error)) {
        state.SkipWithError("not encrypted");
        return;
    }
    for (auto _ : state) {
        if (!w->Unlock(passphrase)) state.SkipWithError("not unlocked");
        w->Lock();
    }
    LOCK(w->m_wallet_lock);
    state.counters["derive_iterations"] = static_cast<double>(w->m_master_keys.begin()->second.nDeriveIterations);
}
BENCHMARK(WalletUnlockCalibrated)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(5, 1));
