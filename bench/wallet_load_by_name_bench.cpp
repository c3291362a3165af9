// Loading a wallet of 10,000 confirmed transactions by its name: through
// LoadWallet, as the GUI and start-up take it, and through the loadwallet command;
// each load is undone outside the timing. And the first Unlock after loading a
// legacy wallet of 10,000 encrypted keys, which checks every key (and includes one
// key derivation at the calibrated work, about 100 ms).

#include <chainparams.h>
#include <test/wallet/fee_chain_stub.h>
#include <key.h>
#include <script/standard.h>
#include <util/args.h>
#include <util/settings.h>
#include <util/translation.h>
#include <wallet/context.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include "ecc_setup.h"
#include "smoke.h"
#include "temp_dir.h"
#include "wallet_rpc_call.h"
#include "wallet_tx_chain.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace wallet;

/** Forced arguments for the benchmark's lifetime: the wallet directory, small key
 *  pools and no fsync (the figures are the wallet's, not the disk's). */
class BenchArgs
{
public:
    explicit BenchArgs(const std::string& walletdir)
    {
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"walletdir", walletdir}, {"keypool", "1"}, {"unsafesqlitesync", "1"}}) {
            gArgs.ForceSetArg("-" + name, value);
            m_names.push_back(name);
        }
    }
    ~BenchArgs()
    {
        gArgs.LockSettings([&](util::Settings& s) {
            for (const std::string& name : m_names) s.forced_settings.erase(name);
        });
    }

private:
    std::vector<std::string> m_names;
};

/** A wallet directory holding the descriptor wallet "big" of count transactions,
 *  each spending the one before and confirmed in one block; removed with the
 *  object. The chain interface answers neutrally and registers no notifications
 *  (the validation queue may belong to another benchmark of the run). */
struct BigWalletDir {
    test::FeeChainStub chain;
    std::string dir{bench::MakeTempDir("zelno_bench_loadname_")};
    BenchArgs args{dir};

    explicit BigWalletDir(int count)
    {
        SelectParams("regtest");
        EnsureECC();
        DatabaseOptions options;
        options.must_be_new = true;
        DatabaseStatus status;
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        std::shared_ptr<CWallet> w = CWallet::Create(&chain, "big", MakeWalletDatabase("big", options, status, error),
                                                     WALLET_FLAG_DESCRIPTORS, error, warnings);
        LOCK(w->m_wallet_lock);
        CTxDestination dest;
        std::string why;
        w->GetNewDestination(OutputType::BECH32, "", dest, why);
        bench::WriteTransactionChain(*w, GetScriptForDestination(dest), count,
                                     CWalletTx::Confirmation{CWalletTx::CONFIRMED, 5, uint256::ONE, 0});
    }
    ~BigWalletDir()
    {
        boost::system::error_code ec;
        fs::remove_all(fs::path(dir), ec);
    }
};

/** Times load, which loads "big" and returns it; each load is undone untimed. */
void TimeLoads(benchmark::State& state, const std::function<std::shared_ptr<CWallet>()>& load)
{
    for (auto _ : state) {
        std::shared_ptr<CWallet> w = load();
        state.PauseTiming();
        if (!w) {
            state.SkipWithError("not loaded");
            break;
        }
        RemoveWallet(w, std::nullopt);
        UnloadWallet(std::move(w));
        state.ResumeTiming();
    }
}

} // namespace

static void WalletLoadByName10000Tx(benchmark::State& state)
{
    BigWalletDir files(bench::SmokeOr(10000, 20));
    TimeLoads(state, [&] {
        DatabaseStatus status;
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        return LoadWallet(files.chain, "big", std::nullopt, DatabaseOptions{}, status, error, warnings);
    });
}
BENCHMARK(WalletLoadByName10000Tx)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(5, 1));

static void WalletLoadCommand10000Tx(benchmark::State& state)
{
    BigWalletDir files(bench::SmokeOr(10000, 20));
    WalletContext context;
    context.chain = &files.chain;
    context.args = &gArgs;
    TimeLoads(state, [&] {
        bench::CallWalletCommand("loadwallet", R"(["big"])", &context);
        return GetWallet("big");
    });
}
BENCHMARK(WalletLoadCommand10000Tx)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(5, 1));

static void WalletUnlockFirstAfterLoad10000Keys(benchmark::State& state)
{
    EnsureECC();
    SelectParams("regtest");
    const std::string dir = bench::MakeTempDir("zelno_bench_unlock_");
    const BenchArgs args(dir);
    const SecureString passphrase("bench passphrase");
    const auto open = [&] {
        DatabaseStatus status;
        bilingual_str error;
        return std::make_shared<CWallet>(nullptr, "keys", MakeSQLiteDatabase(fs::path(dir), DatabaseOptions{}, status, error));
    };
    const int keys = bench::SmokeOr(10000, 20);
    {
        std::shared_ptr<CWallet> w = open();
        LOCK(w->m_wallet_lock);
        w->SetMinVersion(FEATURE_LATEST);
        LegacyScriptPubKeyMan* legacy = w->GetOrCreateLegacyScriptPubKeyMan();
        for (int i = 0; i < keys; ++i) {
            CKey key;
            key.MakeNewKey(true);
            legacy->AddKeyPubKey(key, key.GetPubKey());
        }
    }
    {
        std::shared_ptr<CWallet> w = open();
        bilingual_str error;
        if (w->LoadWallet(error) != DBLoadResult::LOADED || !w->EncryptWallet(passphrase, error)) {
            state.SkipWithError("not encrypted");
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<CWallet> w = open();
        bilingual_str error;
        w->LoadWallet(error);
        state.ResumeTiming();
        if (!w->Unlock(passphrase)) state.SkipWithError("not unlocked");
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["keys"] = keys;
    boost::system::error_code ec;
    fs::remove_all(fs::path(dir), ec);
}
BENCHMARK(WalletUnlockFirstAfterLoad10000Keys)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));
