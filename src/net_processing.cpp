// The peer manager's life cycle and per-peer bookkeeping: construction, peers
// connecting and leaving, and statistics.

#include <net_processing/impl.h>

#include <addrman.h>
#include <chain.h>
#include <logging.h>
#include <scheduler.h>
#include <timedata.h>
#include <util/time.h>
#include <validation.h>

#include <cstdlib>

namespace {
/** Bookkeeping that no peer input can break: a violation is a bug in this file. */
void CheckInvariant(bool ok, const char* what)
{
    // Unlike assert, this check also runs in builds that define NDEBUG.
    if (!ok) {
        LogPrintf("Internal error: peer manager invariant broken: %s\n", what);
        std::abort();
    }
}

constexpr std::chrono::milliseconds STALE_CHECK_INTERVAL{45'000};
} // namespace

std::unique_ptr<PeerManager> PeerManager::make(const CChainParams& chainparams, CConnman& connman, CAddrMan& addrman,
                                               BanMan* banman, CScheduler& scheduler, ChainstateManager& chainman,
                                               CTxMemPool& mempool, CTxMemPool& stempool, bool ignore_incoming_txs)
{
    return std::make_unique<PeerManagerImpl>(chainparams, connman, addrman, banman, scheduler, chainman, mempool,
                                             stempool, ignore_incoming_txs);
}

PeerManagerImpl::PeerManagerImpl(const CChainParams& chainparams, CConnman& connman, CAddrMan& addrman,
                                 BanMan* banman, CScheduler& scheduler, ChainstateManager& chainman,
                                 CTxMemPool& mempool, CTxMemPool& stempool, bool ignore_incoming_txs)
    : m_chainparams(chainparams),
      m_connman(connman),
      m_addrman(addrman),
      m_banman(banman),
      m_chainman(chainman),
      m_mempool(mempool),
      m_stempool(stempool),
      m_blocks_only(ignore_incoming_txs),
      recentRejects(std::make_unique<CRollingBloomFilter>(120'000, 0.000001)),
      m_recent_stem_rejects(std::make_unique<CRollingBloomFilter>(120'000, 0.000001)),
      m_recent_confirmed_txs(std::make_unique<CRollingBloomFilter>(48'000, 0.000001))
{
    // The jobs capture this, so the scheduler must stop running them before the object is
    // destroyed.
    scheduler.scheduleEvery([this] { CheckForStaleTipAndEvictPeers(); }, STALE_CHECK_INTERVAL);
    // Between 10 and 15 minutes: 600,000 ms plus a random part below 300,000 ms.
    const auto first_retry = std::chrono::milliseconds{600'000 + GetRand(300'000)};
    scheduler.scheduleFromNow([this, &scheduler] { ReattemptInitialBroadcast(scheduler); }, first_retry);
}

// The returned reference shares ownership, so the Peer stays usable after the lock is released,
// even if FinalizeNode removes it from the map meanwhile. Null when the id is unknown.
PeerRef PeerManagerImpl::GetPeerRef(NodeId id) const
{
    LOCK(m_peer_mutex);
    const auto it = m_peer_map.find(id);
    return it != m_peer_map.end() ? it->second : nullptr;
}

size_t PeerManagerImpl::PeerCount() const
{
    LOCK(m_peer_mutex);
    return m_peer_map.size();
}

// Call with cs_main held and keep holding it while using the pointer: it points into mapNodeState,
// and FinalizeNode erases the entry under that lock.
CNodeState* PeerManagerImpl::State(NodeId id)
{
    const auto it = mapNodeState.find(id);
    return it == mapNodeState.end() ? nullptr : &it->second;
}

const CNodeState* PeerManagerImpl::State(NodeId id) const
{
    const auto it = mapNodeState.find(id);
    return it == mapNodeState.end() ? nullptr : &it->second;
}

// Takes cs_main, so it must not be called while holding a lock that comes later in the order, such
// as a peer's own.
bool PeerManagerImpl::IsInitialBlockDownload() const
{
    LOCK(cs_main);
    return m_chainman.ActiveChainstate().IsInitialBlockDownload();
}

// Creates both records of a peer, the CNodeState under cs_main and the Peer under m_peer_mutex,
// before any version message goes out. FinalizeNode relies on finding both.
void PeerManagerImpl::InitializeNode(CNode* pnode)
{
    const NodeId id = pnode->GetId();
    {
        LOCK(cs_main);
        mapNodeState.try_emplace(id, pnode->IsInboundConn());
    }
    // Block-only connections take no part in address relay.
    auto peer = std::make_shared<Peer>(id, /*addr_relay=*/!pnode->IsBlockOnlyConn(),
                                       GetTime<std::chrono::microseconds>());
    {
        LOCK(m_peer_mutex);
        m_peer_map.emplace(id, std::move(peer));
    }
    // Inbound peers hear from us only once their version has arrived.
    if (!pnode->IsInboundConn()) PushNodeVersion(*pnode, GetTime());
}

// Undoes everything the peer contributed to shared state. The counters are adjusted from the
// values in its CNodeState, so that record is erased last. Must run exactly once for each
// InitializeNode, or the invariant checks abort.
void PeerManagerImpl::FinalizeNode(const CNode& node)
{
    const NodeId nodeid = node.GetId();
    int misbehavior{0};
    {
        LOCK(cs_main);
        PeerRef peer;
        {
            LOCK(m_peer_mutex);
            const auto it = m_peer_map.find(nodeid);
            CheckInvariant(it != m_peer_map.end(), "finalized peer is in the peer map");
            // Takes over the map's reference, so the Peer survives the erase for the score read
            // below.
            peer = std::move(it->second);
            m_peer_map.erase(it);
        }
        // Copied out now because it is needed after cs_main is released, when the Peer reference
        // is gone.
        misbehavior = WITH_LOCK(peer->m_misbehaviour_mutex, return peer->m_misbehaviour_score);

        CNodeState* state = State(nodeid);
        CheckInvariant(state != nullptr, "finalized peer has a node state");
        if (state->m_headers_sync_started) --m_headers_sync_peers;
        {
            LOCK(g_cs_orphans);
            m_orphanage.EraseForPeer(nodeid);
        }
        m_txrequest.DisconnectedPeer(nodeid);
        for (const QueuedBlock& entry : state->m_blocks_in_flight) {
            // Frees these blocks to be requested from other peers; entries without an index have
            // no hash to look up.
            if (entry.pindex) mapBlocksInFlight.erase(entry.pindex->GetBlockHash());
        }
        // The flags count as 0 or 1, so a peer that never set one changes nothing.
        nPreferredDownload -= state->m_preferred_download;
        // Counts peers, not blocks: a peer with 3 blocks in flight takes away 1, one with none
        // takes away 0.
        m_peers_downloading_from -= (state->m_blocks_in_flight_count != 0);
        m_outbound_peers_with_protect_from_disconnect -= state->m_chain_sync.m_protected;
        m_wtxid_relay_peers -= state->m_relays_wtxid;
        CheckInvariant(nPreferredDownload >= 0, "preferred download count not negative");
        CheckInvariant(m_peers_downloading_from >= 0, "downloading peer count not negative");
        CheckInvariant(m_outbound_peers_with_protect_from_disconnect >= 0, "protected peer count not negative");
        CheckInvariant(m_wtxid_relay_peers >= 0, "wtxid relay peer count not negative");
        CheckInvariant(m_headers_sync_peers >= 0, "header sync peer count not negative");

        mapNodeState.erase(nodeid);
        // With the last peer gone each of these totals must be back to zero; a remainder means
        // that some update was not undone.
        if (mapNodeState.empty()) {
            CheckInvariant(mapBlocksInFlight.empty(), "no block in flight without peers");
            CheckInvariant(nPreferredDownload == 0, "no preferred download without peers");
            CheckInvariant(m_peers_downloading_from == 0, "no download without peers");
            CheckInvariant(m_outbound_peers_with_protect_from_disconnect == 0, "no protected peer without peers");
            CheckInvariant(m_wtxid_relay_peers == 0, "no wtxid relay peer without peers");
            CheckInvariant(m_txrequest.Size() == 0, "no transaction announcement without peers");
        }
    }
    // Only a well-behaved outbound peer that finished the handshake proves the
    // address good for the address manager's connected time.
    if (node.m_successfully_connected && misbehavior == 0 && !node.IsBlockOnlyConn() && !node.IsInboundConn()) {
        m_addrman.Connected(node.m_addr, GetAdjustedTime());
    }
    LogPrint(BCLog::NET, "Cleared nodestate for peer=%d\n", nodeid);
}

void PeerManagerImpl::UpdatePreferredDownload(const CNode& node, CNodeState* state)
{
    // Taking out the old contribution before adding the new one lets this run repeatedly: for a
    // peer already counted, a total of 5 goes to 4 and back to 5.
    nPreferredDownload -= state->m_preferred_download;
    // An inbound peer qualifies only with the NoBan permission; address-fetch connections and
    // clients never do.
    state->m_preferred_download = (!node.IsInboundConn() || node.HasPermission(NetPermissionFlags::NoBan)) &&
                                  !node.IsAddrFetchConn() && !node.m_is_client;
    nPreferredDownload += state->m_preferred_download;
}

// Gathers the figures in two steps under separate locks, so the peer may leave in between. False
// can then be returned with stats partly filled.
bool PeerManagerImpl::GetNodeStateStats(NodeId nodeid, CNodeStateStats& stats) const
{
    {
        LOCK(cs_main);
        const CNodeState* state = State(nodeid);
        if (state == nullptr) return false;
        // -1 stands for no known block, since 0 is the height of the genesis block.
        stats.m_synced_headers_height = state->m_best_known_block ? state->m_best_known_block->nHeight : -1;
        stats.m_synced_blocks_height = state->m_last_common_block ? state->m_last_common_block->nHeight : -1;
        stats.m_heights_in_flight.clear();
        for (const QueuedBlock& queue : state->m_blocks_in_flight) {
            if (queue.pindex) stats.m_heights_in_flight.push_back(queue.pindex->nHeight);
        }
    }
    const PeerRef peer = GetPeerRef(nodeid);
    if (!peer) return false;
    stats.m_start_height = peer->m_reported_start_height;
    const auto ping_time = peer->m_ping_sent_time.load();
    // A ping is outstanding only while its nonce is nonzero; otherwise the wait is reported as 0.
    stats.m_ping_wait_time = (peer->m_ping_nonce.load() != 0 && ping_time.count() != 0)
                                 ? GetTime<std::chrono::microseconds>() - ping_time
                                 : std::chrono::microseconds{0};
    stats.m_addrs_processed = peer->m_addr_accepted_count.load();
    stats.m_addrs_rate_limited = peer->m_addr_dropped_count.load();
    return true;
}
