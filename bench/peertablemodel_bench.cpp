/*
 * Times PeerTableModel::refresh() against a node whose peer statistics are made up. Peers() builds
 * the list once, SyntheticPeers serves it through getNodesStats() and forwards to a real node
 * interface otherwise, and the model reads it on each refresh. The list does not change between
 * iterations, so what is measured is a refresh with no peer joining or leaving.
 */
#include <qt/peertablemodel.h>

#include <interfaces/node.h>
#include <node/context.h>

#include <test/qt/forwarding_node.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

// The peer table refreshes every 250 ms while the debug window is shown: one
// refresh over a full house of 125 peers, whose statistics (with their
// per-message byte counts) are the model's only input.
namespace {

class SyntheticPeers : public qt_tests::ForwardingNode
{
public:
    using ForwardingNode::ForwardingNode;
    bool getNodesStats(NodesStats& stats) override
    {
        stats.clear();
        // The flag marks the state statistics as present, though they are default values. Copying
        // the peers, maps included, is part of the timed refresh.
        for (const CNodeStats& peer : peers) stats.emplace_back(peer, true, CNodeStateStats());
        return true;
    }
    std::vector<CNodeStats> peers;
};

std::vector<CNodeStats> Peers(int n)
{
    const char* const types[] = {"addr", "block",   "getdata", "headers", "inv",
                                 "ping", "pong", "tx",      "verack",  "version"};
    std::vector<CNodeStats> peers;
    for (int i = 0; i < n; ++i) {
        CNodeStats stats;
        stats.node_id = i;
        // The index is the last octet, so n may not exceed 256; 125 peers end at 198.51.100.124.
        stats.addr_name = "198.51.100." + std::to_string(i) + ":8333";
        stats.clean_subver = "/Zelno:0.1." + std::to_string(i % 7) + "/";
        // Every third peer is outbound: 42 of 125, against 83 inbound.
        stats.inbound = i % 3 != 0;
        stats.send_bytes = 1'000'000ULL * i;
        stats.recv_bytes = 7'000ULL * i;
        stats.min_ping_time = 1'000 * i;
        for (const char* type : types) {
            stats.send_bytes_per_msg_type[type] = i;
            stats.recv_bytes_per_msg_type[type] = 2 * i;
        }
        peers.push_back(stats);
    }
    return peers;
}

void PeerTableRefresh125(benchmark::State& state)
{
    node::NodeContext context;
    const std::unique_ptr<interfaces::Node> inner = interfaces::MakeNode(&context);
    SyntheticPeers node(*inner);
    node.peers = Peers(125);
    PeerTableModel model(node);
    for (auto _ : state) {
        model.refresh();
        benchmark::DoNotOptimize(model.rowCount());
    }
}

} // namespace

BENCHMARK(PeerTableRefresh125)->Unit(benchmark::kMicrosecond);
