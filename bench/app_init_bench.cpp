#include <chain.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <consensus/block_check.h>
#include <init.h>
#include <init/common.h>
#include <interfaces/chain.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <node/storage_hooks.h>
#include <primitives/block.h>
#include <script/script.h>
#include <sync.h>
#include <txmempool.h>
#include <util/args.h>
#include <validation.h>

#include <test/lib_node/chain_builder.h>

#include "child_job.h"
#include "ecc_setup.h"
#include "smoke.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>


// The node's whole start-up on a chain of 10,000 blocks, and its whole shutdown
// with 5,000 transactions in the mempool. Start-up ends the RPC warm-up once per
// process, so every run is a child process of its own that reports its time.

namespace {

const int CHAIN_BLOCKS = bench::SmokeOr(10'000, 200);
const int MEMPOOL_TRANSACTIONS = bench::SmokeOr(5'000, 100);

/** A regtest node on dir, with the node's option table, not listening or dialling. */
class BenchNode
{
public:
    explicit BenchNode(const std::string& dir)
    {
        SetupServerArgs(m_args);
        const std::string datadir = "-datadir=" + dir;
        const std::vector<const char*> argv{"zelnod", "-regtest", datadir.c_str(), "-listen=0", "-listenonion=0",
                                            "-connect=0", "-dnsseed=0", "-maxsigcachesize=1"};
        std::string error;
        m_ok = m_args.ParseParameters(static_cast<int>(argv.size()), argv.data(), error);
        m_args.SelectConfigNetwork(m_args.GetChainName());
        SelectBaseParams(CBaseChainParams::REGTEST);
        SelectParams(CBaseChainParams::REGTEST);
        // The block files and the signature cache read the process's options.
        gArgs.ForceSetArg("-datadir", dir);
        gArgs.ForceSetArg("-maxsigcachesize", "1");
        gArgs.ClearPathCache();
        fs::create_directories(fs::path(dir) / "regtest");
        init::SetLoggingOptions(m_args);
        LogInstance().m_to_console = false;
        m_node.args = &m_args;
        AppInitInterfaces(m_node);
    }

    /** The whole start-up, to "Done loading". */
    bool Start()
    {
        if (!m_ok) return false;
        // The node starts the signing context itself and Shutdown stops it, so a
        // child must not keep the one it inherited from the benchmark process.
        ReleaseECC();
        init::SetGlobals(); // as the sanity checks do; Shutdown undoes it
        return AppInitMain(m_node, nullptr);
    }

    void Stop()
    {
        if (!m_node.args) return;
        Interrupt(m_node);
        Shutdown(m_node);
    }

    ~BenchNode() { Stop(); }

    /** Mines count coinbase-only blocks paying to script on the tip. */
    bool Mine(int count, const CScript& script)
    {
        for (int i = 0; i < count; ++i) {
            if (!MineBlock({}, script)) return false;
        }
        return true;
    }

    bool MineBlock(const std::vector<CTransactionRef>& txs, const CScript& script)
    {
        const Consensus::Params& params = Params().GetConsensus();
        ChainstateManager& chainman = *m_node.chainman;
        const CBlockIndex* tip = WITH_LOCK(cs_main, return chainman.ActiveChainstate().m_chain.Tip());
        const auto block = std::make_shared<const CBlock>(test::MakeBlock(
            tip, txs, script, GetBlockSubsidy(tip->nHeight + 1, params), ALGO_SHA256D, tip->nTime + 60, params));
        return chainman.ProcessNewBlock(Params(), block, /*force_processing=*/true, nullptr) &&
               WITH_LOCK(cs_main, return chainman.ActiveChainstate().m_chain.Tip()->GetBlockHash()) == block->GetHash();
    }

    node::NodeContext& Node() { return m_node; }

private:
    ArgsManager m_args;
    node::NodeContext m_node;
    bool m_ok{false};
};

double Elapsed(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

/** Child job: mines the chain the start-up benchmark loads into args[0]. */
std::vector<double> BuildChainJob(const std::vector<std::string>& args)
{
    if (args.size() != 1) return {};
    BenchNode node(args[0]);
    const bool built = node.Start() && node.Mine(CHAIN_BLOCKS, CScript() << OP_1);
    node.Stop();
    if (!built) return {};
    return {0.0};
}

/** Child job: the start-up on the chain in args[0], in seconds. */
std::vector<double> AppInitMainJob(const std::vector<std::string>& args)
{
    if (args.size() != 1) return {};
    BenchNode node(args[0]);
    const auto start = std::chrono::steady_clock::now();
    const bool started = node.Start();
    const double elapsed = Elapsed(start);
    const bool full = started && WITH_LOCK(cs_main, return node.Node().chainman->ActiveChainstate().m_chain.Height()) == CHAIN_BLOCKS;
    node.Stop();
    if (!full) return {};
    return {elapsed};
}

/** The data directory of a 10,000-block regtest chain, built once per process
 *  and removed at its end. */
class ChainDir
{
public:
    static const ChainDir& Get()
    {
        static const ChainDir dir;
        return dir;
    }
    bool ok() const { return m_ok; }
    const std::string& path() const { return m_path; }
    ~ChainDir()
    {
        if (!m_path.empty()) fs::remove_all(m_path);
    }

private:
    ChainDir() : m_path(bench::MakeTempDir("zelno_bench_"))
    {
        if (m_path.empty()) return;
        m_ok = bench::SecondsInChild("app-init-build-chain", {m_path}) >= 0;
    }
    std::string m_path;
    bool m_ok{false};
};

/** Child job: fills the mempool of a node in args[0], then times its shutdown. */
std::vector<double> ShutdownWithMempoolJob(const std::vector<std::string>& args)
{
    if (args.size() != 1) return {};
    BenchNode node(args[0]);
    if (!node.Start()) return {};
    node::NodeContext& context = node.Node();
    // The pool takes transactions once the import thread has loaded it.
    while (!context.mempool->IsLoaded()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const test::TestKeys keys;
    const CScript key_script = keys.ScriptFor(test::SpendKind::P2WPKH);
    if (!node.Mine(1, CScript() << OP_1) || !node.Mine(COINBASE_MATURITY, key_script)) return {};
    // One confirmed transaction with a coin for every pool transaction.
    const CBlockIndex* first = WITH_LOCK(cs_main, return context.chainman->ActiveChainstate().m_chain[1]);
    CBlock coinbase_block;
    if (!node::ReadBlockFromDisk(coinbase_block, first, Params().GetConsensus())) return {};
    const CTransaction& coinbase = *coinbase_block.vTransactions[0];
    const CAmount each = coinbase.vout[0].nValue / MEMPOOL_TRANSACTIONS;
    const CMutableTransaction fan_out = test::MakeSpend(
        {test::OutputOf(coinbase, 0, test::SpendKind::ANYONE_CAN_SPEND)},
        std::vector<CTxOut>(MEMPOOL_TRANSACTIONS, CTxOut(each, key_script)));
    const CTransactionRef funding = MakeTransactionRef(fan_out);
    if (!node.MineBlock({funding}, CScript() << OP_1)) return {};
    for (uint32_t n = 0; n < uint32_t(MEMPOOL_TRANSACTIONS); ++n) {
        const test::Spendable coin = test::OutputOf(*funding, n, test::SpendKind::P2WPKH);
        CMutableTransaction spend = test::MakeSpend({coin}, {CTxOut(each - 100'000, key_script)});
        keys.Sign(spend, {coin});
        LOCK(cs_main);
        const MempoolAcceptResult result = AcceptToMemoryPool(
            context.chainman->ActiveChainstate(), *context.mempool, MakeTransactionRef(std::move(spend)),
            /*bypass_limits=*/false);
        if (result.m_outcome != MempoolAcceptResult::ResultType::ACCEPTED) {
            std::fprintf(stderr, "refused: %s\n", result.m_state.ToString().c_str());
            return {};
        }
    }
    if (context.mempool->size() != size_t(MEMPOOL_TRANSACTIONS)) return {};
    const auto start = std::chrono::steady_clock::now();
    node.Stop();
    return {Elapsed(start)};
}

[[maybe_unused]] const bool g_jobs_registered = bench::RegisterChildJob("app-init-build-chain", BuildChainJob) &&
                                                bench::RegisterChildJob("app-init-main", AppInitMainJob) &&
                                                bench::RegisterChildJob("shutdown-with-mempool", ShutdownWithMempoolJob);

} // namespace

// AppInitMain on a chain of 10,000 blocks: the caches, the block index, the
// verification of the last blocks, the import thread, the network start.
static void AppInitMainOn10kBlocks(benchmark::State& state)
{
    const ChainDir& dir = ChainDir::Get();
    if (!dir.ok()) {
        state.SkipWithError("cannot build the chain");
        return;
    }
    for (auto _ : state) {
        const double seconds = bench::SecondsInChild("app-init-main", {dir.path()});
        if (seconds < 0) {
            state.SkipWithError("start-up failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(AppInitMainOn10kBlocks)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Interrupt and Shutdown of a node whose mempool holds 5,000 signed witness
// key-hash spends: the mempool and fee files, the chain-state flushes, the threads.
static void ShutdownWith5kMempool(benchmark::State& state)
{
    for (auto _ : state) {
        const std::string path = bench::MakeTempDir("zelno_bench_");
        if (path.empty()) {
            state.SkipWithError("cannot create a temporary directory");
            break;
        }
        const double seconds = bench::SecondsInChild("shutdown-with-mempool", {path});
        fs::remove_all(path);
        if (seconds < 0) {
            state.SkipWithError("could not fill the mempool or shut down");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(ShutdownWith5kMempool)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
