// The network commands as a caller reaches them: getpeerinfo over 125 peers that
// the peer manager keeps state for (socket pairs, no traffic), and listbanned
// over 10,000 bans.
#include <addrdb.h>
#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <net.h>
#include <net_processing.h>
#include <netbase.h>
#include <node/context.h>
#include <rpc/net.h>
#include <rpc/server.h>
#include <scheduler.h>
#include <txmempool.h>
#include <util/time.h>

#include <test/lib_node/manual_connman.h>

#include "genesis_chainstate.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

CRPCTable& NetTable()
{
    // One table for both benchmarks, filled on the first call and never freed. Warmup is ended
    // here if it is still on, as execute rejects commands until then.
    static CRPCTable* table = [] {
        auto* t = new CRPCTable;
        RegisterNetRPCCommands(*t);
        if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
        return t;
    }();
    return *table;
}

// Handlers reach the node's parts through req.context, which holds a plain pointer, so node must
// outlive the call. Each benchmark fills in just the members its command needs.
UniValue Run(node::NodeContext& node, const std::string& method)
{
    JSONRPCRequest req;
    req.method = method;
    req.params = UniValue(UniValue::VARR);
    req.context = &node;
    return NetTable().execute(req);
}

void GetPeerInfo125(benchmark::State& state)
{
    SelectParams(CBaseChainParams::REGTEST);
    {
        // The chain, both pools and the scheduler are declared before node, so they are destroyed
        // after it; the peer manager is built on references to them.
        bench::GenesisChainstate chain(1 << 20);
        CTxMemPool mempool{nullptr, 0};
        CTxMemPool stempool{nullptr, 0};
        CScheduler idle;
        node::NodeContext node;
        node.addrman = std::make_unique<CAddrMan>(/*deterministic=*/true);
        auto connman = std::make_unique<test::TestConnman>(1, 2, *node.addrman);
        test::TestConnman& peers = *connman;
        node.connman = std::move(connman);
        node.peerman = PeerManager::make(Params(), *node.connman, *node.addrman, nullptr, idle, *chain.chainman,
                                         mempool, stempool, false);
        // The other end of each socket pair stays open until the peers are gone, so no peer sees
        // its connection close during the timed loop.
        std::vector<int> far_ends;
        for (int i = 0; i < 125; ++i) {
            int far = -1;
            const CAddress addr{LookupNumeric("9.1." + std::to_string(i / 100) + "." + std::to_string(i % 100 + 1), 8333),
                                NODE_NONE};
            // The first 8 peers are outbound and the other 117 inbound, so the report covers both
            // kinds.
            CNode* peer = peers.AddPairedNode(*node.peerman, i < 8 ? ConnectionType::OUTBOUND_FULL_RELAY
                                                                   : ConnectionType::INBOUND,
                                              addr, &far);
            if (!peer) return state.SkipWithError("no socket pair");
            far_ends.push_back(far);
        }
        for (auto _ : state) {
            const UniValue report = Run(node, "getpeerinfo");
            if (report.size() != 125) return state.SkipWithError("wrong peer count");
            benchmark::DoNotOptimize(report);
        }
        // RemoveNode needs the peer manager, so the peers go first, then the far ends, and the
        // manager last, while the connection and address managers it refers to still exist.
        for (CNode* peer : peers.Nodes()) peers.RemoveNode(*node.peerman, peer);
        for (const int fd : far_ends) close(fd);
        node.peerman.reset();
    }
}

void ListBanned10000(benchmark::State& state)
{
    const std::string dir = bench::MakeTempDir("zelno_bench_listbanned_");
    if (dir.empty()) return state.SkipWithError("no temporary directory");
    {
        const int64_t now = GetTime();
        banmap_t bans;
        for (int i = 0; i < 10'000; ++i) {
            CBanEntry entry(now);
            // Expiry lies at least a day ahead, so no entry lapses while the benchmark runs and
            // the count stays at 10,000. The added i makes the expiry times differ.
            entry.m_ban_until = now + 86'400 + i;
            bans.emplace(CSubNet{LookupNumeric("9." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1", 0)},
                         entry);
        }
        // The list is written to the path that BanMan is given below, so the bans arrive by
        // loading the file instead of through 10,000 separate ban calls.
        if (!CBanDB(fs::path(dir) / "banlist").Write(bans)) return state.SkipWithError("cannot write the ban list");
        node::NodeContext node;
        node.banman = std::make_unique<BanMan>(fs::path(dir) / "banlist", nullptr, DEFAULT_MISBEHAVING_BANTIME);
        for (auto _ : state) {
            const UniValue list = Run(node, "listbanned");
            if (list.size() != 10'000) return state.SkipWithError("wrong ban count");
            benchmark::DoNotOptimize(list);
        }
    }
    // Runs after the inner block has destroyed the ban manager, so nothing still uses the file in
    // this directory.
    fs::remove_all(dir);
}

} // namespace

BENCHMARK(GetPeerInfo125)->Unit(benchmark::kMicrosecond);
BENCHMARK(ListBanned10000)->Unit(benchmark::kMillisecond);
