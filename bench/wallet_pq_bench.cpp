// Post-quantum keys of the wallet's key managers: deriving and storing one key in
// its transaction on a wallet file, filling the look-ahead window of a new
// wallet, signing one post-quantum input, and ownership over many scripts.

#include <chainparams.h>
#include <crypto/pq/randombytes.h>
#include <script/standard.h>
#include <util/args.h>
#include <util/settings.h>
#include <util/translation.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>
#include <wallet/walletdb.h>

#include "ecc_setup.h"
#include "smoke.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

void SigningRandomSource(Span<unsigned char> out)
{
    static uint64_t state = 11;
    for (auto& b : out) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Takes the top byte because the low bits of a generator modulo 2^64 repeat after very
        // short periods; the lowest one merely alternates.
        b = (unsigned char)(state >> 56);
    }
}

/** A plain wallet over a file in its own temporary directory, removed afterwards. */
class BenchStorage : public wallet::WalletStorage
{
public:
    BenchStorage()
    {
        SelectParams("regtest");
        m_dir = bench::MakeTempDir("zelno_bench_pq_");
        wallet::DatabaseStatus status;
        bilingual_str error;
        m_db = wallet::MakeSQLiteDatabase(fs::path(m_dir) / "w", wallet::DatabaseOptions{}, status, error);
    }
    ~BenchStorage() override
    {
        // The database is closed before its directory is deleted, so no open handle or late write
        // meets a missing file.
        m_db.reset();
        boost::system::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string GetDisplayName() const override { return "[bench]"; }
    wallet::WalletDatabase& GetDatabase() const override { return *m_db; }
    bool IsWalletFlagSet(uint64_t) const override { return false; }
    void UnsetBlankWalletFlag(wallet::WalletBatch&) override {}
    bool CanSupportFeature(enum wallet::WalletFeature) const override { return true; }
    void SetMinVersion(enum wallet::WalletFeature, wallet::WalletBatch*) override {}
    // Hands out the empty m_key; this goes together with HasEncryptionKeys and IsLocked both
    // answering false, which present the wallet as unencrypted.
    const SecureBytes& GetEncryptionKey() const override { return m_key; }
    bool HasEncryptionKeys() const override { return false; }
    bool IsLocked() const override { return false; }

private:
    std::string m_dir;
    std::unique_ptr<wallet::SQLiteDatabase> m_db;
    SecureBytes m_key;
};

/** -keypool forced for the benchmark's life (the window follows it). */
class KeypoolArg
{
public:
    explicit KeypoolArg(int size) { gArgs.ForceSetArg("-keypool", std::to_string(size)); }
    // Erases the forced entry, so -keypool reads from the ordinary settings again. The settings
    // map stores names without the leading dash that ForceSetArg is given.
    ~KeypoolArg()
    {
        gArgs.LockSettings([](util::Settings& s) { s.forced_settings.erase("keypool"); });
    }
};

// The manager is built on a reference to storage, so storage must outlive it. Callers declare
// storage first, and reverse destruction order then does the rest.
std::unique_ptr<wallet::LegacyScriptPubKeyMan> Seeded(BenchStorage& storage)
{
    auto spk = std::make_unique<wallet::LegacyScriptPubKeyMan>(storage);
    LOCK(spk->cs_KeyStore);
    spk->SetHDSeed(spk->GenerateNewSeed());
    return spk;
}

/** One key derived and stored (key, metadata, chain in one transaction) per
 *  address: with a window of one, every address derives exactly one key. */
void DeriveAndStore(benchmark::State& state, OutputType type)
{
    EnsureECC();
    KeypoolArg keypool(1);
    BenchStorage storage;
    auto spk = Seeded(storage);
    // Fills the window before timing starts; otherwise the first iteration would also pay for the
    // initial keys.
    spk->TopUpPQKeys();
    for (auto _ : state) {
        CTxDestination dest;
        std::string error;
        if (!spk->GetNewDestination(type, dest, error)) state.SkipWithError(error.c_str());
    }
}

// Builds a spend of an invented coin, worth COIN, at height 1 and not a coinbase, and records it
// in coins, where signing looks up the script and amount being spent. Half of the value goes to an
// OP_RETURN output and the rest is left as fee.
CMutableTransaction SpendOf(const CScript& script, std::map<COutPoint, Coin>& coins)
{
    CMutableTransaction tx;
    const COutPoint prevout(uint256::ONE, 0);
    tx.vin.emplace_back(prevout);
    tx.vout.emplace_back(COIN / 2, CScript() << OP_RETURN);
    coins.emplace(prevout, Coin(CTxOut(COIN, script), 1, false));
    return tx;
}

/** One post-quantum input signed and verified inside SignTransaction. */
void SignInput(benchmark::State& state, OutputType type)
{
    EnsureECC();
    // The source is shared by the whole process, so the previous one is kept and put back after
    // the loop; later benchmarks would otherwise draw from this generator.
    const pq::RandomSource previous = pq::SetRandomSource(SigningRandomSource);
    KeypoolArg keypool(1);
    BenchStorage storage;
    auto spk = Seeded(storage);
    CTxDestination dest;
    std::string error;
    if (!spk->GetNewDestination(type, dest, error)) state.SkipWithError(error.c_str());
    std::map<COutPoint, Coin> coins;
    const CMutableTransaction unsigned_tx = SpendOf(GetScriptForDestination(dest), coins);
    for (auto _ : state) {
        // Signing fills in the input of the transaction it is given, so each round starts from a
        // fresh unsigned copy.
        CMutableTransaction tx = unsigned_tx;
        std::map<int, std::string> errors;
        if (!spk->SignTransaction(tx, coins, 1, errors)) state.SkipWithError("signing failed");
    }
    pq::SetRandomSource(previous);
}

} // namespace

static void PQDeriveStoreMLDSA(benchmark::State& state) { DeriveAndStore(state, OutputType::MLDSA); }
BENCHMARK(PQDeriveStoreMLDSA)->Unit(benchmark::kMillisecond);
static void PQDeriveStoreSLHDSA(benchmark::State& state) { DeriveAndStore(state, OutputType::SLHDSA); }
BENCHMARK(PQDeriveStoreSLHDSA)->Unit(benchmark::kMillisecond);

/** A new wallet's look-ahead window of 100 + 100 keys (2 + 2 in a smoke run). */
static void PQDeriveWindowAtCreation(benchmark::State& state)
{
    EnsureECC();
    const int window = bench::SmokeOr(100, 2);
    KeypoolArg keypool(window);
    for (auto _ : state) {
        state.PauseTiming();
        // Each round needs new storage and a new seed: on a window already full, TopUpPQKeys would
        // have nothing left to derive.
        BenchStorage storage;
        auto spk = Seeded(storage);
        state.ResumeTiming();
        if (!spk->TopUpPQKeys()) state.SkipWithError("top-up failed");
    }
}
// Fixed at one iteration, so the figure is the time of a single fill and not an average.
BENCHMARK(PQDeriveWindowAtCreation)->Unit(benchmark::kSecond)->Iterations(1);

static void PQSignInputMLDSA(benchmark::State& state) { SignInput(state, OutputType::MLDSA); }
BENCHMARK(PQSignInputMLDSA)->Unit(benchmark::kMillisecond);
static void PQSignInputSLHDSA(benchmark::State& state) { SignInput(state, OutputType::SLHDSA); }
BENCHMARK(PQSignInputSLHDSA)->Unit(benchmark::kMillisecond);

/** IsMine over 10,000 scripts: the window's own outputs of both kinds, unknown
 *  post-quantum programs and unknown key hashes. */
static void PQIsMine10000Scripts(benchmark::State& state)
{
    EnsureECC();
    KeypoolArg keypool(bench::SmokeOr(20, 2));
    BenchStorage storage;
    auto spk = Seeded(storage);
    std::vector<CScript> scripts;
    for (OutputType type : {OutputType::MLDSA, OutputType::SLHDSA}) {
        CTxDestination dest;
        std::string error;
        for (int i = 0; i < bench::SmokeOr(20, 2); ++i) {
            if (spk->GetNewDestination(type, dest, error)) scripts.push_back(GetScriptForDestination(dest));
        }
    }
    // Tops the list up to 10,000, two scripts a round, in smoke runs too. With 20 addresses of
    // each kind there are 40 own scripts, so 4,980 rounds follow, giving 4,980 unknown programs
    // and as many unknown key hashes.
    for (uint32_t i = 0; scripts.size() < 10000; ++i) {
        std::vector<unsigned char> program(32, 0);
        // The counter in the first four bytes makes each program distinct, and also each key hash,
        // which is cut from the first 20 bytes. Even counters give OP_3 programs and odd ones
        // OP_2.
        WriteLE32(program.data(), i);
        scripts.push_back(CScript() << (i % 2 ? OP_2 : OP_3) << program);
        scripts.push_back(GetScriptForDestination(WitnessV0KeyHash(uint160(std::vector<unsigned char>(program.begin(), program.begin() + 20)))));
    }
    for (auto _ : state) {
        unsigned int owned = 0;
        // The comparison binds tighter than +=, so each script adds 0 or 1 whatever ownership
        // value IsMine returns.
        for (const CScript& script : scripts) owned += spk->IsMine(script) != wallet::ISMINE_NO;
        benchmark::DoNotOptimize(owned);
    }
}
BENCHMARK(PQIsMine10000Scripts)->Unit(benchmark::kMillisecond);
