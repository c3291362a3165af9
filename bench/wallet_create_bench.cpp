// Creating a descriptor wallet on a file (also on one processor beside all this
// process may use), refilling its key pool from a small look-ahead to the
// default one (its synced commits counted), and unlocking an encrypted one at
// the calibrated key-derivation work (about 100 ms per derivation).

#include <chainparams.h>
#include <util/args.h>
#include <util/settings.h>
#include <util/translation.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <util/parallel.h>

#include "ecc_setup.h"
#include "smoke.h"
#include "sqlite_commits.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <sched.h>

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
    const std::string& Path() const { return m_dir; }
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

/** While it lives, the calling thread (and the threads it starts) runs on the
 *  first processor it was allowed alone. */
class OneProcessor
{
public:
    OneProcessor()
    {
        CPU_ZERO(&m_before);
        m_pinned = sched_getaffinity(0, sizeof(m_before), &m_before) == 0;
        if (!m_pinned) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        m_pinned = sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    ~OneProcessor()
    {
        if (m_pinned) sched_setaffinity(0, sizeof(m_before), &m_before);
    }
    bool pinned() const { return m_pinned; }

private:
    cpu_set_t m_before;
    bool m_pinned{false};
};

double SecondsToCreate(const std::string& name)
{
    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<wallet::CWallet> w = NewWallet(name, wallet::WALLET_FLAG_DESCRIPTORS);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return w ? seconds : -1;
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

/** Creation at the defaults on one processor and on all this process may use, in
 *  turn (untimed: the figures are the counters); "speedup" is the first's time
 *  over the second's. */
static void WalletCreateDescriptorOneThreadAndAllCores(benchmark::State& state)
{
    EnsureECC();
    BenchWalletDir dir;
    int n = 0;
    double one = 0, all = 0;
    for (auto _ : state) {
        state.PauseTiming();
        double one_run;
        {
            const OneProcessor pin;
            if (!pin.pinned()) state.SkipWithError("not pinned");
            one_run = SecondsToCreate("one" + std::to_string(n));
        }
        const double all_run = SecondsToCreate("all" + std::to_string(n++));
        if (one_run < 0 || all_run < 0) {
            state.SkipWithError("not created");
            break;
        }
        one += one_run;
        all += all_run;
        state.ResumeTiming();
    }
    state.counters["cores"] = static_cast<double>(util::UsableCores());
    if (all > 0) {
        state.counters["one_thread_ms"] = 1000 * one / state.iterations();
        state.counters["all_cores_ms"] = 1000 * all / state.iterations();
        state.counters["speedup"] = one / all;
    }
}
BENCHMARK(WalletCreateDescriptorOneThreadAndAllCores)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));

/** keypoolrefill's work on a wallet made with -keypool=50: to the default 1,000
 *  positions of each of its six descriptors and 100 keys of each post-quantum
 *  type. "commits/refill" counts the synced commits, "ratio" the refill's time
 *  to one synced commit. */
static void KeyPoolRefillToTheDefault(benchmark::State& state)
{
    EnsureECC();
    BenchWalletDir dir;
    const double commit = bench::OneCommitSeconds(dir.Path() + "/floor");
    int n = 0;
    uint64_t commits = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        gArgs.ForceSetArg("-keypool", "50");
        std::shared_ptr<wallet::CWallet> w = NewWallet("r" + std::to_string(n++), wallet::WALLET_FLAG_DESCRIPTORS);
        gArgs.LockSettings([](util::Settings& s) { s.forced_settings.erase("keypool"); });
        if (!w) {
            state.SkipWithError("not created");
            break;
        }
        {
            const bench::SqliteCommits counted(w->GetDatabase());
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            if (!w->TopUpKeyPool()) state.SkipWithError("not refilled");
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.PauseTiming();
            commits += counted.count();
        }
        w.reset();
        state.ResumeTiming();
    }
    const double refills = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["commits/refill"] = static_cast<double>(commits) / refills;
    if (commit > 0) state.counters["ratio"] = seconds / refills / commit;
    state.counters["commit_floor_ms"] = commit * 1000;
}
BENCHMARK(KeyPoolRefillToTheDefault)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));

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
