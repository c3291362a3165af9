// The embargo check that runs before every handled peer message, with n stem
// transactions embargoed and none due: a message of an unknown type is handled
// (check, then a refusal without a log line), so the time is the check's plus
// a near-constant dispatch.
#include <addrman.h>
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

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <memory>

namespace {

void CheckDandelionEmbargoes(benchmark::State& state)
{
    SelectParams(CBaseChainParams::REGTEST);
    bench::GenesisChainstate chain(1 << 20);
    CTxMemPool mempool{nullptr, 0};
    CTxMemPool stempool{nullptr, 0};
    CAddrMan addrman{/*deterministic=*/true};
    test::TestConnman connman(1, 2, addrman);
    CScheduler idle;
    const std::unique_ptr<PeerManager> peerman =
        PeerManager::make(Params(), connman, addrman, nullptr, idle, *chain.chainman, mempool, stempool, false);
    int far = -1;
    CNode* node = connman.AddPairedNode(*peerman, ConnectionType::INBOUND, CAddress{LookupNumeric("1.2.3.4", 8333), NODE_NONE},
                                        &far);
    node->m_version = PROTOCOL_VERSION;

    const auto later = GetTime<std::chrono::microseconds>() + std::chrono::hours{1};
    for (int64_t i = 0; i < state.range(0); ++i) {
        uint256 txid;
        for (int b = 0; b < 8; ++b) *(txid.begin() + b) = static_cast<unsigned char>(i >> (8 * b));
        connman.insertDandelionEmbargo(txid, later);
    }
    std::atomic<bool> interrupt{false};
    for (auto _ : state) {
        CDataStream s(SER_NETWORK, PROTOCOL_VERSION);
        peerman->ProcessMessage(*node, "nothing", s, std::chrono::microseconds{0}, interrupt);
    }
    connman.RemoveNode(*peerman, node);
    close(far);
}

} // namespace

BENCHMARK(CheckDandelionEmbargoes)->Arg(0)->Arg(10'000)->Unit(benchmark::kMicrosecond);
