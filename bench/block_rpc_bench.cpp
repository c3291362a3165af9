#include <chain.h>
#include <chainparams.h>
#include <key_io.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <pow.h>
#include <primitives/block.h>
#include <randomx_hasher/shared.h>
#include <rpc/blockchain.h>
#include <rpc/mining.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <script/standard.h>
#include <sync.h>
#include <txdb.h>
#include <txmempool.h>
#include <univalue.h>
#include <util/time.h>
#include <validation.h>
#include <validation/randomx_work.h>

#include <test/lib/block_tree.h>

#include "block_data.h"
#include "pool_on_tip.h"
#include "randomx_regtest.h"
#include "storage_env.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

// The block commands' heavy paths: a block template rebuilt on a pool of 5,000
// transactions for each algorithm (ms), the JSON of a 2,000-transaction block
// with every transaction in full (ms), the header JSON of a RandomX block whose
// proof-of-work hash is computed on a warm hasher (µs), generating 100 regtest
// blocks and 20 RandomX ones (blocks/s), and getblockheader of a checked header of
// each algorithm (requests/s).

namespace {

UniValue Execute(CRPCTable& table, node::NodeContext& node, const std::string& method, const UniValue& params)
{
    if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
    JSONRPCRequest request;
    request.method = method;
    request.params = params;
    request.context = &node;
    return table.execute(request);
}

void TemplateRebuild(benchmark::State& state, const char* algo)
{
    bench::RandomXFromHeightOne randomx;
    bench::StorageEnv env;
    if (!env.ok()) return state.SkipWithError("cannot create a temporary directory");
    bench::PoolOnTip pool;
    node::NodeContext node;
    pool.LendTo(node);
    CRPCTable table;
    RegisterMiningRPCCommands(table);
    UniValue params(UniValue::VARR);
    UniValue request(UniValue::VOBJ);
    UniValue rules(UniValue::VARR);
    rules.push_back("segwit");
    request.pushKV("rules", rules);
    params.push_back(request);
    params.push_back(algo);
    int64_t now = Params().GenesisBlock().GetBlockTime() + 1'000'000;
    size_t txs = 0;
    for (auto _ : state) {
        // A changed pool and a template older than 5 s: built again.
        now += 6;
        SetMockTime(now);
        node.mempool->AddTransactionsUpdated(1);
        txs = Execute(table, node, "getblocktemplate", params)["transactions"].size();
    }
    SetMockTime(0);
    pool.TakeBackFrom(node);
    state.counters["txs"] = static_cast<double>(txs);
}

void BlockToJSONDetails(benchmark::State& state)
{
    SelectParams("regtest");
    const CBlock block = BenchBlock(2000);
    const uint256 hash = block.GetHash();
    CBlockIndex entry(block.GetBlockHeader());
    entry.phashBlock = &hash;
    entry.nTx = block.vTransactions.size();
    size_t size = 0;
    for (auto _ : state) {
        const UniValue json = blockToJSON(block, &entry, &entry, /*details=*/true);
        size = json["tx"].size();
    }
    state.counters["txs"] = static_cast<double>(size);
}

void RandomXHeaderToJSON(benchmark::State& state)
{
    bench::RandomXFromHeightOne randomx;
    SelectParams("regtest");
    test::BlockTree tree{1};
    CBlockIndex* genesis = tree.Add(nullptr, 1'700'000'000u);
    CBlockIndex* entry = tree.Add(genesis, 1'700'000'060u, 0x20000400);
    // The seed's cache kept, as on a node that checked blocks of its epoch: a header
    // without a record of its work is hashed over it.
    if (!SharedRandomXHashers().Get(genesis->GetBlockHash())) return state.SkipWithError("no RandomX cache");
    if (!blockheaderToJSON(entry, entry)["pow_hash"].isStr()) return state.SkipWithError("no RandomX hash");
    for (auto _ : state) {
        UniValue json = blockheaderToJSON(entry, entry);
        benchmark::DoNotOptimize(json);
    }
}

/** Generates n blocks of algo per iteration through generatetoaddress on a node at
 *  genesis (RandomX from height 1 when algo is "randomx"); blocks/s. */
void GenerateBlocks(benchmark::State& state, int n, const char* algo)
{
    std::optional<bench::RandomXFromHeightOne> randomx;
    if (std::string(algo) == "randomx") randomx.emplace();
    bench::StorageEnv env;
    if (!env.ok()) return state.SkipWithError("cannot create a temporary directory");
    pblocktree = std::make_unique<CBlockTreeDB>(1 << 20, /*fMemory=*/true, /*fWipe=*/true);
    node::NodeContext node;
    node.mempool = std::make_unique<CTxMemPool>(nullptr, 0);
    node.chainman = std::make_unique<ChainstateManager>();
    {
        LOCK(cs_main);
        {
            LOCK(node::cs_LastBlockFile);
            node::vinfoBlockFile.assign(1, CBlockFileInfo());
            node::nLastBlockFile = 0;
        }
        CChainState& chainstate = node.chainman->InitializeChainstate(node.mempool.get(), nullptr);
        chainstate.InitCoinsDB(1 << 20, /*in_memory=*/true, /*should_wipe=*/true);
        chainstate.InitCoinsCache(16 << 20);
    }
    if (!node.chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(Params().GenesisBlock()), true, nullptr)) {
        return state.SkipWithError("genesis block refused");
    }
    CRPCTable table;
    RegisterMiningRPCCommands(table);
    UniValue params(UniValue::VARR);
    params.push_back(n);
    params.push_back(EncodeDestination(WitnessV0KeyHash(uint160())));
    params.push_back(1000000);
    params.push_back(algo);
    int64_t now = Params().GenesisBlock().GetBlockTime();
    for (auto _ : state) {
        // A clock ahead of the blocks, so that none is too far in the future.
        now += n * 600;
        SetMockTime(now);
        if (Execute(table, node, "generatetoaddress", params).size() != static_cast<size_t>(n)) {
            state.SkipWithError("fewer blocks than asked");
            break;
        }
    }
    SetMockTime(0);
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
    node.chainman.reset();
    node.mempool.reset();
    pblocktree.reset();
}

void Generate100Blocks(benchmark::State& state) { GenerateBlocks(state, 100, "sha256d"); }

// Twenty RandomX blocks per iteration, all of the genesis block's seed: its cache is
// filled once for the whole run, and every nonce is hashed over it.
void Generate20RandomXBlocks(benchmark::State& state) { GenerateBlocks(state, 20, "randomx"); }

/** getblockheader through the command table, on a header of algo whose work was
 *  checked (for RandomX: recorded in the block-tree database); requests/s. */
void GetBlockHeader(benchmark::State& state, int algo)
{
    bench::RandomXFromHeightOne randomx;
    bench::StorageEnv env;
    if (!env.ok()) return state.SkipWithError("cannot create a temporary directory");
    pblocktree = std::make_unique<CBlockTreeDB>(1 << 20, /*fMemory=*/true, /*fWipe=*/true);
    node::NodeContext node;
    node.chainman = std::make_unique<ChainstateManager>();
    const Consensus::Params& consensus = Params().GetConsensus();
    uint256 hash;
    {
        LOCK(cs_main);
        CChainState& chainstate = node.chainman->InitializeChainstate(nullptr, nullptr);
        CBlockIndex* genesis = node.chainman->m_blockman.AddToBlockIndex(Params().GenesisBlock(), consensus);
        CBlockHeader header;
        header.nVersion = algo == ALGO_RANDOMX ? 0x20000400 : 0x20000200;
        header.hashPrevBlock = genesis->GetBlockHash();
        header.nTime = genesis->nTime + 60;
        header.nBits = GetNextWorkRequired(genesis, &header, consensus, algo);
        CBlockIndex* entry = node.chainman->m_blockman.AddToBlockIndex(header, consensus);
        chainstate.m_chain.SetTip(entry);
        hash = entry->GetBlockHash();
        if (algo == ALGO_RANDOMX) {
            uint256 pow_hash;
            if (!header.GetRandomXPoWHash(genesis->GetBlockHash(), pow_hash)) return state.SkipWithError("no RandomX hash");
            WriteRandomXWork(hash, genesis, consensus, pow_hash);
        }
    }
    CRPCTable table;
    RegisterBlockchainRPCCommands(table);
    UniValue params(UniValue::VARR);
    params.push_back(hash.GetHex());
    if (!Execute(table, node, "getblockheader", params)["pow_hash"].isStr()) return state.SkipWithError("no pow_hash");
    for (auto _ : state) {
        UniValue json = Execute(table, node, "getblockheader", params);
        benchmark::DoNotOptimize(json);
    }
    state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    node.chainman.reset();
    pblocktree.reset();
}

void GetBlockHeaderSha256d(benchmark::State& state) { GetBlockHeader(state, ALGO_SHA256D); }
void GetBlockHeaderRandomX(benchmark::State& state) { GetBlockHeader(state, ALGO_RANDOMX); }

} // namespace

static void GetBlockTemplateRebuildSha256d(benchmark::State& state) { TemplateRebuild(state, "sha256d"); }
static void GetBlockTemplateRebuildRandomX(benchmark::State& state) { TemplateRebuild(state, "randomx"); }
BENCHMARK(GetBlockTemplateRebuildSha256d)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(GetBlockTemplateRebuildRandomX)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BlockToJSONDetails)->Unit(benchmark::kMillisecond);
BENCHMARK(RandomXHeaderToJSON)->Unit(benchmark::kMicrosecond);
BENCHMARK(Generate100Blocks)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Generate20RandomXBlocks)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GetBlockHeaderSha256d)->Unit(benchmark::kMicrosecond);
BENCHMARK(GetBlockHeaderRandomX)->Unit(benchmark::kMicrosecond);
