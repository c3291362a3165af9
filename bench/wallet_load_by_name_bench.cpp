// Loading a wallet of 10,000 confirmed transactions by its name: through
// LoadWallet, as the GUI and start-up take it, and through the loadwallet command;
// each load is undone outside the timing. And the first Unlock after loading a
// legacy wallet of 10,000 encrypted keys, which checks every key (and includes one
// key derivation at the calibrated work, about 100 ms). The loads write with the
// user's default durability and state their time as multiples of two floors, each
// reading every row of the same file in the same run once the wallet has closed it:
// "x_cpp_floor" over SQLite's C API in this process ("cpp_floor_ms"), and
// "x_python_floor" over Debian's Python and its sqlite3 module in a child process,
// best of a few reads ("python_floor_ms"; without /usr/bin/python3 the row's label
// says so and only the first is given).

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
#include "python_row_walk.h"
#include "smoke.h"
#include "sqlite_row_walk.h"
#include "temp_dir.h"
#include "wallet_rpc_call.h"
#include "wallet_tx_chain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace wallet;

/** Forced arguments for the benchmark's lifetime: the wallet directory, the key
 *  pool's size (empty: the default a user has) and, unless synced, no fsync (for
 *  a set-up that is not timed). */
class BenchArgs
{
public:
    explicit BenchArgs(const std::string& walletdir, bool synced, const std::string& keypool = "1")
    {
        std::vector<std::pair<std::string, std::string>> args{{"walletdir", walletdir}};
        if (keypool.empty()) {
            gArgs.LockSettings([](util::Settings& s) { s.forced_settings.erase("keypool"); });
        } else {
            args.emplace_back("keypool", keypool);
        }
        if (!synced) args.emplace_back("unsafesqlitesync", "1");
        for (const auto& [name, value] : args) {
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

/** A chain of six blocks whose tip, at height 5, is uint256::ONE and holds the
 *  wallet's transactions; every other query answers neutrally, and no
 *  notifications are registered (the validation queue may belong to another
 *  benchmark of the run). */
class OneBlockChain : public test::FeeChainStub
{
public:
    static constexpr int TIP_HEIGHT{5};

    std::optional<int> getHeight() override { return TIP_HEIGHT; }
    uint256 getBlockHash(int height) override { return height == TIP_HEIGHT ? uint256::ONE : uint256{}; }
    CBlockLocator getTipLocator() override { return CBlockLocator({uint256::ONE}); }
    bool findAncestorByHash(const uint256& block, const uint256& ancestor, const interfaces::FoundBlock& found) override
    {
        return block == uint256::ONE && ancestor == uint256::ONE && findBlock(ancestor, found);
    }
    bool findCommonAncestor(const uint256& a, const uint256& b, const interfaces::FoundBlock& ancestor,
                            const interfaces::FoundBlock&, const interfaces::FoundBlock&) override
    {
        return a == uint256::ONE && b == uint256::ONE && findBlock(a, ancestor);
    }
    bool findBlock(const uint256& hash, const interfaces::FoundBlock& block) override
    {
        if (hash != uint256::ONE) return false;
        if (block.m_hash) *block.m_hash = hash;
        if (block.m_height) *block.m_height = TIP_HEIGHT;
        if (block.m_time) *block.m_time = 1700000000;
        if (block.m_max_time) *block.m_max_time = 1700000000;
        if (block.m_mtp_time) *block.m_mtp_time = 1700000000;
        if (block.m_in_active_chain) *block.m_in_active_chain = true;
        if (block.m_data) *block.m_data = CBlock{};
        return true;
    }
};

/** A wallet directory holding the descriptor wallet "big" of count transactions,
 *  each spending the one before and confirmed in the chain's tip (so loading it
 *  has nothing to rescan or resubmit), made with the key pool's size keypool
 *  (empty: the default); removed with the object. */
struct BigWalletDir {
    OneBlockChain chain;
    std::string dir{bench::MakeTempDir("zelno_bench_loadname_")};
    BenchArgs args;

    explicit BigWalletDir(int count, const std::string& keypool = "1") : args(dir, /*synced=*/true, keypool)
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
                                     CWalletTx::Confirmation{CWalletTx::CONFIRMED, OneBlockChain::TIP_HEIGHT, uint256::ONE, 0});
    }
    ~BigWalletDir()
    {
        boost::system::error_code ec;
        fs::remove_all(fs::path(dir), ec);
    }
};

std::shared_ptr<CWallet> LoadBig(BigWalletDir& files)
{
    DatabaseStatus status;
    bilingual_str error;
    std::vector<bilingual_str> warnings;
    return LoadWallet(files.chain, "big", std::nullopt, DatabaseOptions{}, status, error, warnings);
}

void UnloadBig(std::shared_ptr<CWallet> w)
{
    RemoveWallet(w, std::nullopt);
    UnloadWallet(std::move(w));
}

/** The floors of the loads of file: each Read() reads every row of it with
 *  SQLite's C API here and with Python's sqlite3 module in a child process. */
class Floors
{
public:
    /** Python's best of this many reads at each Read(). */
    static constexpr int PYTHON_READS{5};

    explicit Floors(std::string file) : m_file(std::move(file)) {}

    /** Reads the closed file with both; false, with the row's error set, when
     *  one that can run did not read it. */
    bool Read(benchmark::State& state)
    {
        const double cpp = bench::SecondsToReadEveryRow(m_file);
        const double python = m_python ? bench::PythonSecondsToReadEveryRow(m_file, bench::WALLET_TABLE, PYTHON_READS) : 0;
        if (cpp <= 0 || python < 0) {
            state.SkipWithError(cpp <= 0 ? "file not read" : "file not read by python3");
            return false;
        }
        m_cpp_seconds += cpp;
        m_python_seconds += python;
        return true;
    }

    /** Sets the floors' counters, per iteration, and load_seconds (all the
     *  iterations' loads) over each. */
    void Report(benchmark::State& state, double load_seconds) const
    {
        if (m_cpp_seconds <= 0) return;
        const double iterations = static_cast<double>(state.iterations());
        state.counters["cpp_floor_ms"] = 1000 * m_cpp_seconds / iterations;
        state.counters["x_cpp_floor"] = load_seconds / m_cpp_seconds;
        if (!m_python) {
            std::string label{"no "};
            label += bench::PYTHON3_PATH;
            label += ": C++ floor only";
            state.SetLabel(label);
            return;
        }
        state.counters["python_floor_ms"] = 1000 * m_python_seconds / iterations;
        state.counters["x_python_floor"] = load_seconds / m_python_seconds;
    }

private:
    const std::string m_file;
    const bool m_python{bench::HavePython3()};
    double m_cpp_seconds{0};
    double m_python_seconds{0};
};

std::string BigFile(const BigWalletDir& files)
{
    return (fs::path(files.dir) / "big" / "wallet.dat").string();
}

/** Times load, which loads "big" of files and returns it; each load is undone
 *  untimed, and followed by the floors' reads of the file. */
void TimeLoads(benchmark::State& state, const BigWalletDir& files, const std::function<std::shared_ptr<CWallet>()>& load)
{
    Floors floors(BigFile(files));
    double load_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<CWallet> w = load();
        load_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (!w) {
            state.SkipWithError("not loaded");
            break;
        }
        UnloadBig(std::move(w));
        if (!floors.Read(state)) break;
        state.ResumeTiming();
    }
    floors.Report(state, load_seconds);
}

} // namespace

static void WalletLoadByName10000Tx(benchmark::State& state)
{
    BigWalletDir files(bench::SmokeOr(10000, 20));
    TimeLoads(state, files, [&] { return LoadBig(files); });
}
BENCHMARK(WalletLoadByName10000Tx)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(5, 1));

/** The same at the default key pool a user's wallet has (its six descriptors'
 *  look-ahead and the post-quantum keys in the file). */
static void WalletLoadByName10000TxDefaultKeypool(benchmark::State& state)
{
    BigWalletDir files(bench::SmokeOr(10000, 20), /*keypool=*/"");
    TimeLoads(state, files, [&] { return LoadBig(files); });
}
BENCHMARK(WalletLoadByName10000TxDefaultKeypool)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(5, 1));

/** An empty wallet made at the default key pool beside one made with -keypool=1,
 *  loaded in turn (all untimed: the figures are the counters): "x_keypool1" is
 *  the first's load time over the second's, the floors' ratios the first's over
 *  the reads of every row of its file. */
static void WalletLoadByNameEmptyDefaultKeypool(benchmark::State& state)
{
    BigWalletDir user(0, /*keypool=*/"");
    Floors floors(BigFile(user));
    BigWalletDir small(0, /*keypool=*/"1");
    double user_seconds = 0, small_seconds = 0;
    const auto timed = [](BigWalletDir& files, double& seconds) {
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<CWallet> w = LoadBig(files);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return w;
    };
    // Each loads with the arguments it was made with.
    const auto load = [&](BigWalletDir& files, const std::string& keypool, double& seconds) {
        const BenchArgs args(files.dir, /*synced=*/true, keypool);
        std::shared_ptr<CWallet> w = timed(files, seconds);
        if (!w) return true;
        UnloadBig(std::move(w));
        return false;
    };
    for (auto _ : state) {
        state.PauseTiming();
        if (load(user, "", user_seconds) || load(small, "1", small_seconds)) {
            state.SkipWithError("not loaded");
            break;
        }
        if (!floors.Read(state)) break;
        state.ResumeTiming();
    }
    if (small_seconds > 0) {
        state.counters["default_ms"] = 1000 * user_seconds / state.iterations();
        state.counters["keypool1_ms"] = 1000 * small_seconds / state.iterations();
        state.counters["x_keypool1"] = user_seconds / small_seconds;
        floors.Report(state, user_seconds);
    }
}
BENCHMARK(WalletLoadByNameEmptyDefaultKeypool)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(10, 1));

static void WalletLoadCommand10000Tx(benchmark::State& state)
{
    BigWalletDir files(bench::SmokeOr(10000, 20));
    WalletContext context;
    context.chain = &files.chain;
    context.args = &gArgs;
    TimeLoads(state, files, [&] {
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
    const BenchArgs args(dir, /*synced=*/false);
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
