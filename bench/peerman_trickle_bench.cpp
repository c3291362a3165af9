// The inventory trickle: one trickle of 35 announcements picked from 5,000
// queued mempool transactions (the heap ordering by depth and score, the known
// filter, the mempool lookups and the relay map), in microseconds.
#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <net.h>
#include <net_processing/impl.h>
#include <netbase.h>
#include <scheduler.h>
#include <txmempool.h>
#include <util/time.h>

#include <test/lib/mempool_entry.h>
#include <test/lib_node/manual_connman.h>

#include "genesis_chainstate.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>

static void InventoryTrickle35Of5000(benchmark::State& state)
{
    SelectParams(CBaseChainParams::REGTEST);
    const std::string dir = bench::MakeTempDir("zelno_bench_trickle_");
    {
        bench::GenesisChainstate chain(1 << 20);
        CTxMemPool mempool{nullptr, 0};
        CTxMemPool stempool{nullptr, 0};
        std::set<uint256> queued;
        {
            LOCK(mempool.cs_pool);
            for (uint32_t i = 0; i < 5000; ++i) {
                // Fees run from 1000 to 7832 and repeat every 977 transactions (i = 0 and i = 977
                // both pay 1000), so the ordering meets equal fees too. Each transaction spends
                // its own confirmed outpoint, so none depends on another in the pool.
                const CTxMemPoolEntry entry = test::MempoolEntryBuilder().Fee(1000 + 7 * (i % 977)).Time(i).FromTx(
                    test::SpendingTx({test::ConfirmedOutpoint(i)}, 2));
                queued.insert(entry.GetTx().GetHash());
                mempool.addUnchecked(entry);
            }
        }
        CAddrMan addrman{/*deterministic=*/true};
        BanMan banman(fs::path(dir) / "banlist", nullptr, DEFAULT_MISBEHAVING_BANTIME);
        test::TestConnman connman(1, 2, addrman);
        CScheduler idle;
        auto peerman = PeerManager::make(Params(), connman, addrman, &banman, idle, *chain.chainman, mempool,
                                         stempool, /*ignore_incoming_txs=*/false);
        // The trickle is called on the implementation class directly, which leaves the rest of the
        // send path out of the measurement.
        auto& impl = static_cast<PeerManagerImpl&>(*peerman);
        int far = -1;
        CNode* node = connman.AddPairedNode(*peerman, ConnectionType::OUTBOUND_FULL_RELAY,
                                            CAddress{LookupNumeric("1.2.3.4", 8333), NODE_NONE}, &far);
        CNode::TxRelay& relay = *node->m_tx_relay;
        // Set by hand, since no version message is fed to this node to say that it wants
        // transactions.
        WITH_LOCK(relay.m_filter_mutex, relay.m_relay_txs = true);
        const PeerRef peer = impl.GetPeerRef(node->GetId());
        const auto now = GetTime<std::chrono::microseconds>();
        unsigned char sink[65536];

        for (auto _ : state) {
            state.PauseTiming();
            {
                // Every iteration starts from the same state: the full queue, an empty known
                // filter and a send time already due. Without this, a trickle that took 35 would
                // leave the next one 4,965 entries, and the transactions just announced would
                // count as known.
                LOCK(relay.m_inventory_mutex);
                relay.m_tx_to_announce = queued;
                relay.m_known_inventory.reset();
                relay.m_next_inv_send = 0;
            }
            // Empties the far end of the socket pair so that earlier announcements cannot fill its
            // buffer and hold up later sends. MSG_DONTWAIT makes recv return -1 once nothing is
            // left, which ends the loop.
            while (recv(far, sink, sizeof(sink), MSG_DONTWAIT) > 0) {
            }
            state.ResumeTiming();
            LOCK(cs_main);
            impl.MaybeSendInventory(*node, *peer, now);
        }
        // Shows how much the last trickle left behind: 4,965 when it took 35 of the 5,000.
        state.counters["left_queued"] = static_cast<double>(WITH_LOCK(relay.m_inventory_mutex, return relay.m_tx_to_announce.size()));
        // The relay reference points into this node, so it is dead from here on; the removal comes
        // while the peer manager is still alive.
        connman.RemoveNode(*peerman, node);
        close(far);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(InventoryTrickle35Of5000)->Unit(benchmark::kMicrosecond);
