// The encryption and signing commands as a client calls them: walletpassphrase
// on a legacy wallet of 10,000 encrypted keys just loaded from its file (the first
// unlock after a start checks every key), and signmessage with a key-hash address.

#include <key.h>
#include <key_io.h>
#include <rpc/server.h>
#include <script/standard.h>
#include <support/allocators/secure.h>
#include <util/translation.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include "ecc_setup.h"
#include "header_chain_node.h"
#include "legacy_bench_wallet.h"
#include "no_sqlite_sync.h"
#include "smoke.h"
#include "temp_dir.h"
#include "wallet_rpc_call.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

const char* const PASSPHRASE = "bench pass phrase";

/** A timer back-end that keeps its jobs and never runs them: the relock job of an
 *  unlock is scheduled but the wallet stays unlocked for the round. */
class IdleTimers : public RPCTimerInterface
{
public:
    const char* Name() override { return "idle"; }
    RPCTimerBase* NewTimer(std::function<void()>&, int64_t) override { return new RPCTimerBase(); }
};

/** A legacy wallet file of count keys, encrypted under PASSPHRASE, closed. */
struct EncryptedWalletFile {
    bench::HeaderChainNode node{10};
    std::string dir;

    explicit EncryptedWalletFile(int count)
    {
        EnsureECC();
        dir = bench::MakeTempDir("zelno_bench_encrypted_");
        auto w = Open();
        {
            LOCK(w->m_wallet_lock);
            bench::AddNewKeys(*w->GetOrCreateLegacyScriptPubKeyMan(), count);
            w->SetLastBlockProcessed(node.tip->nHeight, node.tip->GetBlockHash());
        }
        bilingual_str error;
        if (!w->EncryptWallet(SecureString(PASSPHRASE), error)) throw std::runtime_error(error.original);
    }
    ~EncryptedWalletFile()
    {
        boost::system::error_code ec;
        fs::remove_all(fs::path(dir), ec);
    }
    std::shared_ptr<wallet::CWallet> Open() const
    {
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto db = wallet::MakeSQLiteDatabase(fs::path(dir) / "w", wallet::DatabaseOptions{}, status, error);
        return std::shared_ptr<wallet::CWallet>(new wallet::CWallet(node.chain.get(), "encrypted", std::move(db)),
                                                wallet::ReleaseWallet);
    }
    /** The wallet as a start loads it: listed, locked, its keys not yet checked. */
    std::shared_ptr<wallet::CWallet> Load() const
    {
        auto w = Open();
        bilingual_str error;
        w->LoadWallet(error);
        wallet::AddWallet(w);
        return w;
    }
};

} // namespace

static void WalletPassphrase10000KeysAfterRestart(benchmark::State& state)
{
    const bench::NoSqliteSync no_sync;
    IdleTimers timers;
    RPCSetTimerInterface(&timers);
    {
        const EncryptedWalletFile file(bench::SmokeOr(10000, 20));
        const std::string params = std::string("[\"").append(PASSPHRASE).append("\", 600]");
        for (auto _ : state) {
            state.PauseTiming();
            std::shared_ptr<wallet::CWallet> w = file.Load();
            state.ResumeTiming();
            benchmark::DoNotOptimize(bench::CallWalletCommand(*w, "walletpassphrase", params));
            state.PauseTiming();
            wallet::RemoveWallet(w, std::nullopt);
            w.reset();
            state.ResumeTiming();
        }
    }
    RPCUnsetTimerInterface(&timers);
}
BENCHMARK(WalletPassphrase10000KeysAfterRestart)->Unit(benchmark::kMillisecond);

static void SignMessage(benchmark::State& state)
{
    const bench::NoSqliteSync no_sync;
    bench::RegisteredBenchWallet f("signmessage", 0);
    std::string address;
    {
        LOCK(f.w->m_wallet_lock);
        address = EncodeDestination(PKHash(*f.w->GetLegacyScriptPubKeyMan()->GetKeys().begin()));
    }
    const std::string params = "[\"" + address + "\", \"a message to sign\"]";
    for (auto _ : state) benchmark::DoNotOptimize(bench::CallWalletCommand(*f.w, "signmessage", params));
}
BENCHMARK(SignMessage)->Unit(benchmark::kMicrosecond);
