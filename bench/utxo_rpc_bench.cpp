/*
 * Times a scan and a dump of the whole coin set against a node assembled in the process, without a
 * server or network. Both benchmarks construct their own MillionCoinNode before the timed loop, so
 * filling the database is not measured. The scan goes through the command table as JSON, while the
 * dump calls the snapshot function directly with an open file. Both compare the reported number of
 * coins with COINS, so a walk that misses some is reported as an error.
 */
#include <rpc/blockchain.h>

#include <coins.h>
#include <fs.h>
#include <node/context.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <script/script.h>
#include <streams.h>
#include <sync.h>
#include <txdb.h>
#include <univalue.h>
#include <util/strencodings.h>
#include <validation.h>
#include <version.h>

#include <benchmark/benchmark.h>

#include "genesis_chainstate.h"
#include "storage_env.h"

#include <cstdint>
#include <memory>
#include <string>

// scantxoutset and dumptxoutset over a coins database of a million coins (witness
// key hashes, three per transaction), in memory, so the walk is what counts.

namespace {

constexpr uint32_t COINS = 1'000'000;

/** A node whose active chain state's coins database holds the million coins. */
struct MillionCoinNode {
    // First member, so it is constructed before the node and the chain state and destroyed after
    // them.
    bench::StorageEnv env;
    node::NodeContext node;
    CRPCTable table;

    MillionCoinNode()
    {
        // The commands flush the chain state, block tree included.
        pblocktree = std::make_unique<CBlockTreeDB>(1 << 16, /*fMemory=*/true, /*fWipe=*/true);
        bench::GenesisChainstate chain(size_t{256} << 20);
        LOCK(cs_main);
        CCoinsViewCache& tip = chain.chainstate->CoinsTip();
        for (uint32_t i = 0; i < COINS; ++i) {
            uint256 txid;
            // Three consecutive coins share a transaction id, its number stored low byte first:
            // coin 7 is output 1 of transaction 2. No outpoint repeats, which is why AddCoin can
            // be told not to expect an overwrite.
            for (int b = 0; b < 4; ++b) txid.begin()[b] = static_cast<unsigned char>((i / 3) >> (8 * b));
            CScript script;
            // The cast keeps only the low byte of i, so scripts repeat every 256 coins: coins 7
            // and 263 have the same one.
            script << OP_0 << std::vector<unsigned char>(20, static_cast<unsigned char>(i));
            tip.AddCoin(COutPoint(txid, i % 3), Coin(CTxOut(1000 + i, script), 1, false), false);
        }
        // Moves the coins from the cache into the database, which is what the commands walk.
        tip.Flush();
        // The manager must outlive the local `chain`, so the node takes ownership of it.
        node.chainman = std::move(chain.chainman);
        RegisterBlockchainRPCCommands(table);
        // Warm-up state belongs to the process, not to this node, so a second instance can find it
        // already finished.
        if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
    }
    ~MillionCoinNode()
    {
        // The chain state goes before the global block tree it may still use; the data directory
        // follows when the members are destroyed.
        node.chainman.reset();
        pblocktree.reset();
    }
};

// `params` is the text of a JSON array, parsed into the request as a client's would be.
UniValue Execute(MillionCoinNode& n, const std::string& method, const std::string& params)
{
    JSONRPCRequest req;
    req.method = method;
    req.params.read(params);
    req.context = &n.node;
    return n.table.execute(req);
}

} // namespace

static void ScanTxOutSetMillion(benchmark::State& state)
{
    MillionCoinNode n;
    if (!n.env.ok()) return state.SkipWithError("cannot create a temporary directory");
    // One needle among the coins: the script of coin 7.
    const std::string needle = "raw(0014" + HexStr(std::vector<unsigned char>(20, 7)) + ")";
    for (auto _ : state) {
        const UniValue found = Execute(n, "scantxoutset", "[\"start\", [\"" + needle + "\"]]");
        // "txouts" is the number of coins visited, not the number that match the needle.
        if (found["txouts"].get_int64() != COINS) state.SkipWithError("coins missing");
    }
    state.counters["coins/s"] = benchmark::Counter(double(state.iterations()) * COINS, benchmark::Counter::kIsRate);
}
BENCHMARK(ScanTxOutSetMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

static void DumpTxOutSetMillion(benchmark::State& state)
{
    MillionCoinNode n;
    if (!n.env.ok()) return state.SkipWithError("cannot create a temporary directory");
    const fs::path path = gArgs.GetDataDir(true) / "bench.dat";
    int64_t bytes = 0;
    for (auto _ : state) {
        CAutoFile file(fsbridge::fopen(path, "wb"), SER_STORAGE, CLIENT_VERSION);
        const UniValue written = CreateUTXOSnapshot(n.node, n.node.chainman->ActiveChainstate(), file);
        if (written["coins_written"].get_int64() != COINS) state.SkipWithError("coins missing");
        // Measuring and deleting the file stay off the clock, and each round starts without an old
        // dump.
        state.PauseTiming();
        bytes += static_cast<int64_t>(fs::file_size(path));
        fs::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(DumpTxOutSetMillion)->Unit(benchmark::kMillisecond)->Iterations(3);
