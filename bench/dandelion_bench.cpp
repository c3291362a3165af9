// Reshuffling the Dandelion routes of a full node (114 inbound, 10 outbound
// peers): runs about every 10 minutes under the peer-list lock.
#include <addrman.h>
#include <net.h>

#include <chainparams.h>
#include <chainparamsbase.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

class ShuffledConnman final : public CConnman
{
public:
    using CConnman::CConnman;

    void AddPeers(int inbound, int outbound)
    {
        LOCK(cs_vNodes);
        // Outbound peers come first: with 114 inbound and 10 outbound, i = 0 to 9 are outbound and
        // 10 to 123 inbound.
        for (int i = 0; i < outbound + inbound; ++i) {
            const ConnectionType type = i < outbound ? ConnectionType::OUTBOUND_FULL_RELAY : ConnectionType::INBOUND;
            m_peers.push_back(std::make_unique<CNode>(GetNewNodeId(), NODE_NETWORK, INVALID_SOCKET, CAddress(), 0, 0,
                                                      CAddress(), "", type));
            if (type == ConnectionType::INBOUND) {
                RegisterInboundDandelion(m_peers.back().get());
            } else {
                RegisterOutboundDandelion(m_peers.back().get());
            }
        }
    }
    // Peers are deregistered while m_peers still owns them. Members of this class are destroyed
    // before the CConnman base, which would otherwise be left holding pointers to freed nodes.
    ~ShuffledConnman() override
    {
        LOCK(cs_vNodes);
        for (const auto& peer : m_peers) CloseDandelionConnections(peer.get());
    }

private:
    // Sole owner of the nodes; the Dandelion registrations get raw pointers.
    std::vector<std::unique_ptr<CNode>> m_peers; // never in m_nodes
};

void DandelionShuffle124(benchmark::State& state)
{
    SelectParams(CBaseChainParams::REGTEST);
    CAddrMan addrman;
    ShuffledConnman connman(1, 2, addrman);
    // Registered once, outside the timed loop, so each shuffle works on the same 124 peers.
    connman.AddPeers(114, 10);
    for (auto _ : state) connman.DandelionShuffle();
}

} // namespace

BENCHMARK(DandelionShuffle124)->Unit(benchmark::kMicrosecond);
