// The peer manager: handling an "addr" message of 1,000 addresses, and a version
// handshake between two node stacks over loopback (connect to verack).
#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <net.h>
#include <net_processing.h>
#include <netbase.h>
#include <scheduler.h>
#include <streams.h>
#include <txmempool.h>
#include <util/time.h>
#include <version.h>

#include <test/lib_node/manual_connman.h>

#include "genesis_chainstate.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

/** A node's networking over a genesis chain state; started it listens on 127.0.0.1. */
struct BenchStack {
    // Members are built in declaration order whatever this list says, so the pools, addrman,
    // banman, connman and idle exist before peerman is made from them. The connection manager gets
    // seed and seed + 1: the two stacks of HandshakeOverLoopback pass 1 and 3, giving the pairs
    // (1, 2) and (3, 4), which share no value.
    explicit BenchStack(ChainstateManager& chainman, const fs::path& banlist, uint64_t seed)
        : banman(banlist, nullptr, DEFAULT_MISBEHAVING_BANTIME),
          connman(seed, seed + 1, addrman),
          peerman(PeerManager::make(Params(), connman, addrman, &banman, idle, chainman, mempool, stempool, false))
    {
    }
    // Runs before any member is destroyed, so the networking threads stop while the peer manager
    // they call into still exists.
    ~BenchStack()
    {
        if (started) {
            // The threads are told to finish before they are joined, and the nodes are dropped
            // only once no thread can be using them.
            connman.Interrupt();
            connman.StopThreads();
            connman.StopNodes();
        } else {
            // A stack that was not started has no threads to retire its nodes, so the paired ones
            // are removed here through the peer manager.
            for (CNode* node : connman.Nodes()) connman.RemoveNode(*peerman, node);
        }
    }
    bool Start()
    {
        CConnman::Options options;
        options.local_services = test::TEST_LOCAL_SERVICES;
        options.max_connections = 125;
        options.max_outbound_full_relay = 8;
        options.max_outbound_block_relay = 2;
        options.max_feeler = 1;
        options.max_addnode = 8;
        options.msgproc = peerman.get();
        options.banman = &banman;
        options.send_buffer_max_size = 1'000'000;
        options.receive_flood_size = 5'000'000;
        // Port 0 lets the kernel pick a free port, so two stacks can listen side by side; Port()
        // finds out which one it was.
        options.binds = {LookupNumeric("127.0.0.1", 0)};
        options.use_addrman_outgoing = false;
        // The result is kept because it selects the destructor's path: after a failed start the
        // thread shutdown is skipped.
        started = connman.Start(start_scheduler, options);
        return started;
    }
    // Needs a successful Start(): at(0) throws when there is no listening socket. The kernel
    // reports the port in network byte order, hence ntohs.
    uint16_t Port() const
    {
        sockaddr_in sa{};
        socklen_t len = sizeof(sa);
        getsockname(connman.m_listen_sockets.at(0).socket, reinterpret_cast<sockaddr*>(&sa), &len);
        return ntohs(sa.sin_port);
    }

    CTxMemPool mempool{nullptr, 0};
    CTxMemPool stempool{nullptr, 0};
    CAddrMan addrman{/*deterministic=*/true};
    BanMan banman;
    test::TestConnman connman;
    // Handed to the peer manager alone, and nothing here runs its queue, so periodic tasks put on
    // it do not disturb a measurement.
    CScheduler idle;
    CScheduler start_scheduler;
    bool started{false};
    // Declared last, so it is destroyed first, ahead of everything it was given references to.
    std::unique_ptr<PeerManager> peerman;
};

// Takes a paired node through the handshake without a remote side, by feeding the peer manager the
// two messages a peer would send.
void Version(PeerManager& peerman, CNode& node)
{
    const CAddress none{CService{}, NODE_NONE};
    std::vector<unsigned char> payload;
    // The writer serializes its arguments on construction, in the order of the version message:
    // version, services, time, the two addresses, nonce, user agent, start height and the relay
    // flag.
    CVectorWriter{SER_NETWORK, INIT_PROTO_VERSION, payload, 0, PROTOCOL_VERSION,
                  static_cast<uint64_t>(test::TEST_LOCAL_SERVICES), GetTime(), none, none, uint64_t{1}, std::string{},
                  0, true};
    CDataStream s(payload, SER_NETWORK, INIT_PROTO_VERSION);
    std::atomic<bool> interrupt{false};
    peerman.ProcessMessage(node, "version", s, std::chrono::microseconds{0}, interrupt);
    // Built only after the version message is processed, because that is what settles the common
    // version read here.
    CDataStream empty(SER_NETWORK, node.GetCommonVersion());
    peerman.ProcessMessage(node, "verack", empty, std::chrono::microseconds{0}, interrupt);
}

void AddrMessage1000(benchmark::State& state)
{
    SelectParams(CBaseChainParams::REGTEST);
    const std::string dir = bench::MakeTempDir("zelno_bench_peerman_");
    {
        // The inner scope ends the chain state and the stack before the directory holding the ban
        // list is deleted.
        bench::GenesisChainstate chain(1 << 20);
        BenchStack stack(*chain.chainman, fs::path(dir) / "banlist", 1);
        int far = -1;
        // With the addr permission the rate limit does not drop the batch.
        CNode* node = stack.connman.AddPairedNode(*stack.peerman, ConnectionType::INBOUND,
                                                  CAddress{LookupNumeric("1.2.3.4", 8333), NODE_NONE}, &far,
                                                  NetPermissionFlags::Addr);
        Version(*stack.peerman, *node);
        std::vector<CAddress> addrs;
        for (int i = 0; i < 1000; ++i) {
            addrs.emplace_back(LookupNumeric("9." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1", 8333),
                               NODE_NETWORK, static_cast<uint32_t>(GetTime()));
        }
        std::vector<unsigned char> payload;
        CVectorWriter{SER_NETWORK, PROTOCOL_VERSION, payload, 0, addrs};
        std::atomic<bool> interrupt{false};
        for (auto _ : state) {
            // Processing consumes the stream, so each iteration needs a fresh copy of the payload,
            // and the copy is part of the time. From the second iteration on the peer repeats
            // addresses it has already sent.
            CDataStream s(payload, SER_NETWORK, node->GetCommonVersion());
            stack.peerman->ProcessMessage(*node, "addr", s, std::chrono::microseconds{0}, interrupt);
        }
        close(far);
    }
    fs::remove_all(dir);
}

void HandshakeOverLoopback(benchmark::State& state)
{
    SelectParams(CBaseChainParams::REGTEST);
    const std::string dir = bench::MakeTempDir("zelno_bench_handshake_");
    {
        bench::GenesisChainstate chain(1 << 20);
        BenchStack a(*chain.chainman, fs::path(dir) / "banlist_a", 1);
        BenchStack b(*chain.chainman, fs::path(dir) / "banlist_b", 3);
        if (!a.Start() || !b.Start()) {
            state.SkipWithError("cannot listen on 127.0.0.1");
            return;
        }
        for (auto _ : state) {
            CNode* out = a.connman.ConnectOutbound(*a.peerman, b.Port(), ConnectionType::OUTBOUND_FULL_RELAY);
            if (!out) {
                state.SkipWithError("cannot connect");
                break;
            }
            // Done when our side has the peer's verack.
            while (!out->m_successfully_connected) std::this_thread::yield();
            state.PauseTiming();
            // From here the networking threads may delete the node at any moment, so out must not
            // be touched again.
            out->m_disconnect = true;
            // Both sides have to be empty before the clock resumes, or the next connection would
            // share its time with the teardown of this one. The sleep is harmless here because the
            // timer is paused, while the timed wait above yields to notice the verack sooner.
            while (!a.connman.Nodes().empty() || !b.connman.Nodes().empty()) {
                std::this_thread::sleep_for(std::chrono::microseconds{100});
            }
            state.ResumeTiming();
        }
    }
    fs::remove_all(dir);
}

} // namespace

BENCHMARK(AddrMessage1000)->Unit(benchmark::kMicrosecond);
// Most of the handshake runs on the stacks' own threads, which this thread's processor time would
// miss, so wall time is reported.
BENCHMARK(HandshakeOverLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();
