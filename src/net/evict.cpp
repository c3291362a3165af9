// Freeing an inbound slot for a newcomer: a snapshot of the evictable peers goes
// to SelectNodeToEvict (net/eviction.h), and its choice is flagged.

#include <net.h>

#include <logging.h>

// The choice is made without cs_vNodes held, on copies, and applied by id under a second lock.
// True means a peer was flagged; its socket is not closed here.
bool CConnman::AttemptToEvictConnection()
{
    std::vector<NodeEvictionCandidate> candidates;
    {
        LOCK(cs_vNodes);
        for (const CNode* node : m_nodes) {
            // A peer already flagged is skipped, since choosing it again would free no further
            // slot.
            if (node->HasPermission(NetPermissionFlags::NoBan) || !node->IsInboundConn() || node->m_disconnect) continue;
            bool relay_txes = false;
            bool bloom_filter = false;
            // Without m_tx_relay both values stay false, so the peer counts as one that relays no
            // transactions.
            if (node->m_tx_relay) {
                LOCK(node->m_tx_relay->m_filter_mutex);
                relay_txes = node->m_tx_relay->m_relay_txs;
                bloom_filter = node->m_tx_relay->m_bloom_filter != nullptr;
            }
            const ServiceFlags services = node->m_services;
            // The service test asks whether any wanted bit is missing: wanted 1001 with offered
            // 0001 leaves 1000, so false; offered 1011 leaves 0, so true.
            candidates.push_back(NodeEvictionCandidate{
                node->GetId(), node->m_time_connected, node->m_min_ping_time, node->m_last_block_time,
                node->m_last_tx_time, (GetDesirableServiceFlags(services) & ~services) == 0, relay_txes, bloom_filter,
                node->m_keyed_net_group, node->m_prefer_evict, node->m_addr.IsLocal(),
                node->m_inbound_onion ? NET_ONION : node->m_addr.GetNetClass()});
        }
    }
    const std::optional<NodeId> evict = SelectNodeToEvict(std::move(candidates));
    if (!evict) return false;
    LOCK(cs_vNodes);
    for (CNode* node : m_nodes) {
        if (node->GetId() != *evict) continue;
        LogPrint(BCLog::NET, "selected %s connection for eviction peer=%d; disconnecting\n",
                 ConnectionTypeAsString(node->GetConnectionType()), node->GetId());
        node->m_disconnect = true;
        return true;
    }
    // The chosen peer left the list between the two locks, so nothing was flagged.
    return false;
}
