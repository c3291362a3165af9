// A wallet following the chain: a rescan of 10,000 stored blocks that each hold
// one wallet transaction (blocks/s), directly and as the rescanblockchain command
// (reservation, height checks, the command's answer), and recording one transaction with 100
// outputs to the wallet (µs). The log lines of both are written to a file, as a
// node's are; the wallet file is written without waiting for the disk
// (-unsafesqlitesync), so the figures are those of the wallet, not of fsync.
// And, at a user's defaults (synced writes), a rescan recording 2,000
// transactions in 100 blocks and a second rescan of the same wallet, each against
// connecting the same blocks and the wallet's commits: their ratio to that floor
// and the commits per block.

#include <chain.h>
#include <chainparams.h>
#include <consensus/block_check.h>
#include <consensus/validation.h>
#include <interfaces/chain.h>
#include <key.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <script/standard.h>
#include <sync.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/translation.h>
#include <validation.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <test/lib_node/chain_builder.h>

#include "ecc_setup.h"
#include "genesis_chainstate.h"
#include "header_chain_node.h"
#include "sqlite_commits.h"
#include "smoke.h"
#include "storage_env.h"
#include "wallet_rpc_call.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

/** Indexes block, writes its data and makes it chainstate's tip; null on
 *  failure. Caller holds cs_main. */
CBlockIndex* StoreAsTip(ChainstateManager& chainman, CChainState& chainstate, const CBlock& block)
{
    CBlockIndex* index = chainman.m_blockman.AddToBlockIndex(block, Params().GetConsensus());
    const FlatFilePos pos = node::SaveBlockToDisk(block, index->nHeight, chainstate.m_chain, Params(), nullptr);
    if (pos.IsNull()) return nullptr;
    index->nFile = pos.nFile;
    index->nDataPos = pos.nPos;
    index->nStatus |= BLOCK_HAVE_DATA;
    index->nTx = block.vTransactions.size();
    index->nChainTx = (index->pprev ? index->pprev->nChainTx : 0) + index->nTx;
    chainstate.m_chain.SetTip(index);
    return index;
}

/** A node whose active chain is count stored blocks on the genesis block, each
 *  with only a coinbase paying the fixture key; built once. */
class StoredCoinbaseChain
{
public:
    explicit StoredCoinbaseChain(int count) : m_count(count)
    {
        m_node.chainman = std::make_unique<ChainstateManager>();
        m_node.mempool = std::make_unique<CTxMemPool>(nullptr, 0);
        const Consensus::Params& params = Params().GetConsensus();
        const CScript script = m_keys.ScriptFor(test::SpendKind::P2WPKH);
        LOCK(cs_main);
        {
            LOCK(node::cs_LastBlockFile);
            if (node::vinfoBlockFile.empty()) node::vinfoBlockFile.assign(1, CBlockFileInfo());
        }
        CChainState& chainstate = m_node.chainman->InitializeChainstate(m_node.mempool.get(), nullptr);
        CBlockIndex* tip = Store(Params().GenesisBlock(), chainstate);
        for (int h = 1; tip && h <= count; ++h) {
            const CBlock block = test::MakeBlock(tip, {}, script, GetBlockSubsidy(h, params), ALGO_SHA256D,
                                                 tip->nTime + 60, params);
            tip = Store(block, chainstate);
        }
        if (!tip) return;
        m_tip = tip;
        m_chain = interfaces::MakeChain(m_node);
    }

    bool ok() const { return m_chain != nullptr; }
    int count() const { return m_count; }
    interfaces::Chain& chain() { return *m_chain; }
    const CBlockIndex* Tip() const { return m_tip; }
    const CBlockIndex* Genesis() const { return m_tip->GetAncestor(0); }
    const test::TestKeys& keys() const { return m_keys; }

private:
    // Caller holds cs_main.
    CBlockIndex* Store(const CBlock& block, CChainState& chainstate)
    {
        return StoreAsTip(*m_node.chainman, chainstate, block);
    }

    const int m_count;
    /** First: the keys need the elliptic-curve context. */
    const bool m_ecc{(EnsureECC(), true)};
    test::TestKeys m_keys;
    node::NodeContext m_node;
    std::unique_ptr<interfaces::Chain> m_chain;
    const CBlockIndex* m_tip{nullptr};
};

/** Log lines go to a file in dir for the scope, and wallet writes skip fsync. */
class BenchLog
{
public:
    /** With synced true, the wallet's writes wait for the disk as a user's do. */
    explicit BenchLog(const std::string& dir, bool synced = false) : m_synced(synced)
    {
        if (!m_synced) gArgs.ForceSetArg("-unsafesqlitesync", "1");
        BCLog::Logger& logger = LogInstance();
        logger.m_to_file = true;
        logger.m_to_console = false;
        logger.m_file_path = fs::path(dir) / "debug.log";
        m_ok = logger.StartLogging();
    }
    ~BenchLog()
    {
        LogInstance().DisconnectTestLogger();
        LogInstance().m_to_file = false;
        if (!m_synced) gArgs.ForceSetArg("-unsafesqlitesync", "0");
    }
    bool ok() const { return m_ok; }

private:
    const bool m_synced;
    bool m_ok{false};
};

/** A wallet in its own file under dir, holding key (and any extra keys). */
std::shared_ptr<wallet::CWallet> MakeWallet(interfaces::Chain& chain, const std::string& dir, const CKey& key)
{
    wallet::DatabaseStatus status;
    bilingual_str error;
    auto db = wallet::MakeSQLiteDatabase(fs::path(dir), wallet::DatabaseOptions{}, status, error);
    if (!db) return nullptr;
    auto w = std::make_shared<wallet::CWallet>(&chain, "bench", std::move(db));
    LOCK(w->m_wallet_lock);
    w->GetOrCreateLegacyScriptPubKeyMan()->AddKeyPubKey(key, key.GetPubKey());
    return w;
}

/** The stored chain of both rescan benchmarks, built once. */
StoredCoinbaseChain& Stored()
{
    static bench::StorageEnv env;
    static StoredCoinbaseChain stored(bench::SmokeOr(10000, 100));
    return stored;
}

/** Times scan once per iteration on a fresh wallet that holds the fixture key and
 *  stands at the stored tip; scan answers whether the scan reported success. */
template <typename Scan>
void TimeRescans(benchmark::State& state, const std::string& prefix, Scan scan)
{
    StoredCoinbaseChain& stored = Stored();
    if (!stored.ok()) return state.SkipWithError("the chain was not stored");
    const std::string base = gArgs.GetDataDir(/*fNetSpecific=*/false).string();
    const BenchLog log(base);
    if (!log.ok()) return state.SkipWithError("cannot open the log file");
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::shared_ptr<wallet::CWallet> w =
            MakeWallet(stored.chain(), base + "/" + prefix + std::to_string(run++), stored.keys().Key());
        if (!w) return state.SkipWithError("cannot create the wallet");
        WITH_LOCK(w->m_wallet_lock, w->SetLastBlockProcessed(stored.Tip()->nHeight, stored.Tip()->GetBlockHash()));
        state.ResumeTiming();
        const bool scanned = scan(stored, w);
        state.PauseTiming();
        const size_t found = WITH_LOCK(w->m_wallet_lock, return w->mapWallet.size());
        if (!scanned || found != size_t(stored.count())) return state.SkipWithError("the rescan missed transactions");
        state.ResumeTiming();
    }
    state.counters["blocks/s"] =
        benchmark::Counter(double(stored.count() + 1) * state.iterations(), benchmark::Counter::kIsRate);
}


/** A node whose active chain is 100 stored blocks on the genesis block, each
 *  with 20 signed transactions paying the fixture key and spending coins its
 *  coins view holds; built once. ConnectSeconds() times reading and connecting
 *  all of them as the node does (scripts verified, undo data written), the
 *  floor of a rescan over the same blocks. */
class StoredSpendChain
{
public:
    static constexpr int BLOCKS = 100;
    static constexpr int PER_BLOCK = 20;

    StoredSpendChain()
    {
        InitScriptExecutionCache();
        m_node.chainman = std::make_unique<ChainstateManager>();
        m_node.mempool = std::make_unique<CTxMemPool>(nullptr, 0);
        const Consensus::Params& params = Params().GetConsensus();
        const CScript script = m_keys.ScriptFor(test::SpendKind::P2WPKH);
        LOCK(cs_main);
        bench::ForgetBlockFiles();
        {
            LOCK(node::cs_LastBlockFile);
            node::vinfoBlockFile.assign(1, CBlockFileInfo());
        }
        m_chainstate = &m_node.chainman->InitializeChainstate(m_node.mempool.get(), nullptr);
        m_chainstate->InitCoinsDB(1 << 20, /*in_memory=*/true, /*should_wipe=*/false);
        m_chainstate->InitCoinsCache(64 << 20);
        CCoinsViewCache& coins = m_chainstate->CoinsTip();
        CBlockIndex* tip = Store(Params().GenesisBlock());
        if (!tip) return;
        coins.SetBestBlock(tip->GetBlockHash());
        for (int h = 1; h <= BLOCKS; ++h) {
            std::vector<CTransactionRef> txs;
            for (int t = 0; t < PER_BLOCK; ++t) {
                uint256 txid;
                txid.begin()[0] = static_cast<unsigned char>(t);
                txid.begin()[1] = static_cast<unsigned char>(h);
                txid.begin()[2] = 0x5c;
                const test::Spendable coin{COutPoint(txid, 0), CTxOut(2 * COIN, script), test::SpendKind::P2WPKH};
                coins.AddCoin(coin.outpoint, Coin(coin.txout, 0, false), false);
                CMutableTransaction tx = test::MakeSpend({coin}, {CTxOut(COIN, script)});
                m_keys.Sign(tx, {coin});
                txs.push_back(MakeTransactionRef(std::move(tx)));
            }
            tip = Store(test::MakeBlock(tip, txs, CScript() << OP_1, GetBlockSubsidy(h, params), ALGO_SHA256D,
                                        tip->nTime + 60, params));
            if (!tip) return;
            m_indexes.push_back(tip);
        }
        m_tip = tip;
        m_chain = interfaces::MakeChain(m_node);
    }

    bool ok() const { return m_chain != nullptr; }
    interfaces::Chain& chain() { return *m_chain; }
    const CBlockIndex* Tip() const { return m_tip; }
    const test::TestKeys& keys() const { return m_keys; }

    /** Seconds reading the blocks from their files and connecting them in order
     *  on a throw-away view of the coins, as -reindex-chainstate does: the
     *  median of three; negative when a block does not read or connect. */
    double ConnectSeconds()
    {
        std::vector<double> runs;
        for (int k = 0; k < 3; ++k) {
            LOCK(cs_main);
            const auto start = std::chrono::steady_clock::now();
            CCoinsViewCache view(&m_chainstate->CoinsTip());
            for (CBlockIndex* index : m_indexes) {
                CBlock block;
                BlockValidationState state;
                if (!node::ReadBlockFromDisk(block, index, Params().GetConsensus()) ||
                    !m_chainstate->ConnectBlock(block, state, index, view)) {
                    return -1;
                }
            }
            runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(runs.begin(), runs.end());
        return runs[1];
    }

private:
    // Caller holds cs_main.
    CBlockIndex* Store(const CBlock& block) { return StoreAsTip(*m_node.chainman, *m_chainstate, block); }

    const bool m_ecc{(EnsureECC(), true)};
    test::TestKeys m_keys;
    node::NodeContext m_node;
    CChainState* m_chainstate{nullptr};
    std::vector<CBlockIndex*> m_indexes;
    std::unique_ptr<interfaces::Chain> m_chain;
    const CBlockIndex* m_tip{nullptr};
};

StoredSpendChain& Spends()
{
    static bench::StorageEnv env;
    static StoredSpendChain stored;
    return stored;
}

bool ScanAll(StoredSpendChain& stored, wallet::CWallet& w)
{
    wallet::WalletRescanReserver reserver(w);
    return reserver.reserve() &&
           w.ScanForWalletTransactions(Params().GenesisBlock().GetHash(), 0, {}, reserver, true).status ==
               wallet::CWallet::RescanResult::SUCCESS;
}

/** Times rescans over the 100 blocks with synced writes. With again, one wallet
 *  is scanned once before and then rescanned (it holds every transaction);
 *  otherwise every rescan is of a fresh wallet. The figures: the rescan's time
 *  against floor_factor x connecting the blocks plus one commit per block that
 *  changed anything ("ratio", at most 1 is the goal), the commits per block,
 *  and both floors. */
void TimeSyncedRescans(benchmark::State& state, bool again, double floor_factor)
{
    StoredSpendChain& stored = Spends();
    if (!stored.ok()) return state.SkipWithError("the chain was not stored");
    const std::string base = gArgs.GetDataDir(/*fNetSpecific=*/false).string();
    const BenchLog log(base, /*synced=*/true);
    if (!log.ok()) return state.SkipWithError("cannot open the log file");
    static int run = 0;
    const std::string prefix = base + (again ? "/again" : "/synced");
    // A block's commit: its transactions' records (about 230 bytes each) and
    // the order counter.
    const double commit = bench::OneCommitSeconds(prefix + "floor" + std::to_string(run),
                                                  StoredSpendChain::PER_BLOCK + 1, 230);
    const double connect = stored.ConnectSeconds();
    if (commit < 0 || connect < 0) return state.SkipWithError("a floor could not be measured");
    const auto fresh = [&]() -> std::shared_ptr<wallet::CWallet> {
        auto w = MakeWallet(stored.chain(), prefix + std::to_string(run++), stored.keys().Key());
        if (w) WITH_LOCK(w->m_wallet_lock, w->SetLastBlockProcessed(stored.Tip()->nHeight, stored.Tip()->GetBlockHash()));
        return w;
    };
    const size_t expected = StoredSpendChain::BLOCKS * StoredSpendChain::PER_BLOCK;
    std::shared_ptr<wallet::CWallet> held;
    if (again && (!(held = fresh()) || !ScanAll(stored, *held))) return state.SkipWithError("the first scan failed");
    double seconds = 0;
    uint64_t commits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::shared_ptr<wallet::CWallet> w = again ? held : fresh();
        if (!w) return state.SkipWithError("cannot create the wallet");
        bench::SqliteCommits counter(w->GetDatabase());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool scanned = ScanAll(stored, *w);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        commits += counter.count();
        const size_t found = WITH_LOCK(w->m_wallet_lock, return w->mapWallet.size());
        if (!scanned || found != expected) return state.SkipWithError("the rescan missed transactions");
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    const double per_block = static_cast<double>(commits) / iterations / StoredSpendChain::BLOCKS;
    // One commit per block is the allowance only where a block added records.
    const double allowed_commits = again ? 0 : StoredSpendChain::BLOCKS;
    state.counters["ratio"] = seconds / iterations / (floor_factor * connect + allowed_commits * commit);
    state.counters["commits/block"] = per_block;
    state.counters["connect_floor_ms"] = connect * 1000;
    state.counters["commit_floor_ms"] = commit * 1000;
}
} // namespace

static void WalletRescanBlocks10000(benchmark::State& state)
{
    TimeRescans(state, "rescan", [](StoredCoinbaseChain& stored, const std::shared_ptr<wallet::CWallet>& w) {
        wallet::WalletRescanReserver reserver(*w);
        return reserver.reserve() &&
               w->ScanForWalletTransactions(stored.Genesis()->GetBlockHash(), 0, {}, reserver, true).status ==
                   wallet::CWallet::RescanResult::SUCCESS;
    });
}
BENCHMARK(WalletRescanBlocks10000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

static void WalletRpcRescanBlockchain10000(benchmark::State& state)
{
    TimeRescans(state, "rpcrescan", [](StoredCoinbaseChain& stored, const std::shared_ptr<wallet::CWallet>& w) {
        wallet::AddWallet(w);
        const UniValue answer = bench::CallWalletCommand(*w, "rescanblockchain", "[]");
        wallet::RemoveWallet(w, std::nullopt);
        return answer.write() == "{\"start_height\":0,\"stop_height\":" + std::to_string(stored.count()) + "}";
    });
}
BENCHMARK(WalletRpcRescanBlockchain10000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

static void WalletRescanAddToWallet100Outputs(benchmark::State& state)
{
    static bench::StorageEnv env;
    EnsureECC();
    bench::HeaderChainNode node(10);
    const std::string base = gArgs.GetDataDir(/*fNetSpecific=*/false).string();
    const BenchLog log(base);
    if (!log.ok()) return state.SkipWithError("cannot open the log file");
    CKey key;
    key.MakeNewKey(true);
    const std::shared_ptr<wallet::CWallet> w = MakeWallet(*node.chain, base + "/add", key);
    if (!w) return state.SkipWithError("cannot create the wallet");
    std::vector<CScript> scripts;
    {
        LOCK(w->m_wallet_lock);
        w->SetLastBlockProcessed(node.tip->nHeight, node.tip->GetBlockHash());
        auto* legacy = w->GetLegacyScriptPubKeyMan();
        for (int i = 0; i < 100; ++i) {
            CKey k;
            k.MakeNewKey(true);
            legacy->AddKeyPubKey(k, k.GetPubKey());
            scripts.push_back(GetScriptForDestination(WitnessV0KeyHash(k.GetPubKey())));
        }
    }
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256::ONE, 0));
    for (const CScript& script : scripts) mtx.vout.emplace_back(COIN, script);
    uint32_t n = 0;
    for (auto _ : state) {
        // A new transaction each time: the same one again would only be an update.
        mtx.vin[0].prevout.n = n++;
        const CTransactionRef tx = MakeTransactionRef(mtx);
        if (!w->AddToWallet(tx, {})) return state.SkipWithError("the record was not written");
    }
}
BENCHMARK(WalletRescanAddToWallet100Outputs)->Unit(benchmark::kMicrosecond);

// 2,000 transactions in 100 blocks recorded by a rescan at a user's defaults:
// goal ratio <= 1 against twice the blocks' connection plus one commit a block.
static void WalletRescan2000TransactionsIn100BlocksSynced(benchmark::State& state)
{
    TimeSyncedRescans(state, /*again=*/false, /*floor_factor=*/2.0);
}
BENCHMARK(WalletRescan2000TransactionsIn100BlocksSynced)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The same rescan of a wallet that already holds them: goal ratio <= 1 against
// 1.5 times the blocks' connection, and no commit.
static void WalletRescanAgainHolding2000TransactionsSynced(benchmark::State& state)
{
    TimeSyncedRescans(state, /*again=*/true, /*floor_factor=*/1.5);
}
BENCHMARK(WalletRescanAgainHolding2000TransactionsSynced)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
