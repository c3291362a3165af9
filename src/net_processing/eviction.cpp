// Keeping outbound connections useful: a peer stuck on a chain with less work
// than ours is dropped after a last-chance getheaders, surplus outbound peers
// are trimmed, and a stale tip asks the connection manager for one more peer.

#include <net_processing/impl.h>

#include <chain.h>
#include <logging.h>
#include <netmessagemaker.h>
#include <node/blockstorage.h>
#include <util/time.h>
#include <validation.h>

#include <limits>

namespace {
// Watches outbound connections in two separate ways. ConsiderEviction times a single peer against
// a chain-work benchmark and keeps its progress in that peer's m_chain_sync.
// CheckForStaleTipAndEvictPeers holds cs_main for a whole pass, trims surplus peers first, and
// then decides whether the connection manager may try another one. Peers are dropped by setting
// m_disconnect, and the trimming loops skip those already marked.
constexpr int64_t CHAIN_SYNC_DEADLINE{300};
constexpr int64_t HEADERS_RESPONSE_DEADLINE{120};
constexpr int64_t STALE_TIP_CHECK_PERIOD{60};
constexpr int64_t STALE_TIP_SPACINGS{3};
constexpr int64_t MIN_CONNECT_TIME_FOR_EVICTION{30};

// A null index is an expected case: a peer's deadline can run out before it has a best known
// block.
std::string HashOrNone(const CBlockIndex* index) { return index ? index->GetBlockHash().ToString() : "<none>"; }
} // namespace

// Works as a state machine on m_deadline, where 0 means no clock is running. For a peer that stays
// behind, a call at 1000 sets 1300, a call at 1301 sends getheaders and sets 1421, and a call at
// 1422 disconnects. It takes no lock itself, so the caller must hold cs_main for State().
void PeerManagerImpl::ConsiderEviction(CNode& pto, int64_t time_in_seconds)
{
    CNodeState* state = State(pto.GetId());
    if (state == nullptr) return;
    CNodeState::ChainSyncTimeoutState& sync = state->m_chain_sync;
    // ProcessHeadersMessage sets m_protected on a few full-relay outbound peers; while it is set,
    // falling behind has no effect here.
    if (sync.m_protected || !pto.IsOutboundOrBlockRelayConn() || !state->m_headers_sync_started) return;

    const CBlockIndex* tip = m_chainman.ActiveChainstate().m_chain.Tip();
    if (state->m_best_known_block != nullptr && state->m_best_known_block->nChainWork >= tip->nChainWork) {
        if (sync.m_deadline != 0) {
            // Equal work is enough to get here. Resetting all three fields gives a later lag the
            // full 300 seconds again.
            sync.m_deadline = 0;
            sync.m_work_header = nullptr;
            sync.m_getheaders_sent = false;
        }
    } else if (sync.m_deadline == 0 ||
               (sync.m_work_header != nullptr && state->m_best_known_block != nullptr &&
                state->m_best_known_block->nChainWork >= sync.m_work_header->nChainWork)) {
        // Behind for the first time, or caught up with the last reference: measure
        // against our current tip from now on.
        sync.m_deadline = time_in_seconds + CHAIN_SYNC_DEADLINE;
        // The benchmark stays fixed while our tip moves on, so a peer slightly behind on a growing
        // chain only has to reach the work we had when its clock started.
        sync.m_work_header = tip;
        sync.m_getheaders_sent = false;
    } else if (sync.m_deadline > 0 && time_in_seconds > sync.m_deadline) {
        if (sync.m_getheaders_sent) {
            LogPrintf("Disconnecting outbound peer %d for old chain, best known block = %s\n", pto.GetId(),
                      HashOrNone(state->m_best_known_block));
            pto.m_disconnect = true;
        } else {
            LogPrint(BCLog::NET,
                     "sending getheaders to outbound peer=%d to verify chain work (current best known block:%s, "
                     "benchmark blockhash: %s)\n",
                     pto.GetId(), HashOrNone(state->m_best_known_block), sync.m_work_header->GetBlockHash().ToString());
            // The locator starts at the benchmark's parent, so a peer that has the benchmark can
            // answer with at least that header instead of an empty list.
            m_connman.PushMessage(&pto, CNetMsgMaker(pto.GetCommonVersion())
                                            .Make(NetMsgType::GETHEADERS,
                                                  m_chainman.ActiveChainstate().m_chain.GetLocator(sync.m_work_header->pprev),
                                                  uint256()));
            sync.m_getheaders_sent = true;
            sync.m_deadline = time_in_seconds + HEADERS_RESPONSE_DEADLINE;
        }
    }
}

void PeerManagerImpl::EvictExtraOutboundPeers(int64_t time_in_seconds)
{
    if (m_connman.GetExtraBlockRelayCount() > 0) {
        std::pair<NodeId, int64_t> youngest{-1, 0};
        std::pair<NodeId, int64_t> next_youngest{-1, 0};
        m_connman.ForEachNode([&](CNode* pnode) {
            if (!pnode->IsBlockOnlyConn() || pnode->m_disconnect) return;
            // A higher id means a newer connection. The runner-up is only ever the previous
            // youngest, so the pair is right when nodes are visited in rising id order.
            if (pnode->GetId() > youngest.first) {
                next_youngest = youngest;
                youngest = {pnode->GetId(), pnode->m_last_block_time};
            }
        });
        // The newest peer is kept when it gave us a block more recently.
        const NodeId to_disconnect =
            youngest.second > next_youngest.second ? next_youngest.first : youngest.first;
        // If peer 12 last gave a block at 500 and peer 9 at 800, peer 12 is chosen; had peer 12
        // done so at 900, it would be peer 9. Equal times drop the newer one.
        m_connman.ForNode(to_disconnect, [&](CNode* pnode) {
            const CNodeState* state = State(pnode->GetId());
            if (state == nullptr ||
                (time_in_seconds - pnode->m_time_connected >= MIN_CONNECT_TIME_FOR_EVICTION &&
                 state->m_blocks_in_flight_count == 0)) {
                pnode->m_disconnect = true;
                LogPrint(BCLog::NET, "disconnecting extra block-relay-only peer=%d (last block received at time %d)\n",
                         pnode->GetId(), pnode->m_last_block_time.load());
                return true;
            }
            // A null state has already taken the branch above, so state can be dereferenced here.
            LogPrint(BCLog::NET,
                     "keeping block-relay-only peer=%d chosen for eviction (connect time: %d, blocks_in_flight: %d)\n",
                     pnode->GetId(), pnode->m_time_connected, state->m_blocks_in_flight_count);
            return false;
        });
    }

    if (m_connman.GetExtraFullOutboundCount() > 0) {
        NodeId worst_peer = -1;
        // Starting at the maximum lets the first eligible peer become the candidate. With
        // announcement times 700, 500 and 500 for peers 4, 8 and 11, the choice ends on 11.
        int64_t oldest_block_announcement = std::numeric_limits<int64_t>::max();
        m_connman.ForEachNode([&](CNode* pnode) {
            if (pnode->GetConnectionType() != ConnectionType::OUTBOUND_FULL_RELAY || pnode->m_disconnect) return;
            const CNodeState* state = State(pnode->GetId());
            if (state == nullptr || state->m_chain_sync.m_protected) return;
            // Ties go to the most recent connection.
            if (state->m_last_block_announcement_time < oldest_block_announcement ||
                (state->m_last_block_announcement_time == oldest_block_announcement && pnode->GetId() > worst_peer)) {
                worst_peer = pnode->GetId();
                oldest_block_announcement = state->m_last_block_announcement_time;
            }
        });
        if (worst_peer != -1) {
            m_connman.ForNode(worst_peer, [&](CNode* pnode) {
                const CNodeState* state = State(pnode->GetId());
                if (state == nullptr) return false;
                // A new peer has had little time to announce anything, and dropping one with
                // blocks in flight would waste the download.
                if (time_in_seconds - pnode->m_time_connected > MIN_CONNECT_TIME_FOR_EVICTION &&
                    state->m_blocks_in_flight_count == 0) {
                    LogPrint(BCLog::NET,
                             "disconnecting extra outbound peer=%d (last block announcement received at time %d)\n",
                             pnode->GetId(), oldest_block_announcement);
                    pnode->m_disconnect = true;
                    // The surplus has just been reduced, so the request for an extra peer is
                    // withdrawn until a stale-tip check renews it.
                    m_connman.SetTryNewOutboundPeer(false);
                    return true;
                }
                LogPrint(BCLog::NET,
                         "keeping outbound peer=%d chosen for eviction (connect time: %d, blocks_in_flight: %d)\n",
                         pnode->GetId(), pnode->m_time_connected, state->m_blocks_in_flight_count);
                return false;
            });
        }
    }
}

// Also writes state: the first call sets m_last_tip_update_time. With a 60 second target spacing,
// the tip is stale once its last update is more than 180 seconds old, unless a block is in flight
// that may still advance it.
bool PeerManagerImpl::IsTipStale()
{
    const int64_t now = GetTime();
    // The first check starts the clock, so a node just started is not stale.
    if (m_last_tip_update_time == 0) m_last_tip_update_time = now;
    return m_last_tip_update_time < now - STALE_TIP_SPACINGS * m_chainparams.GetConsensus().nTargetSpacing &&
           mapBlocksInFlight.empty();
}

void PeerManagerImpl::CheckForStaleTipAndEvictPeers()
{
    LOCK(cs_main);
    const int64_t now = GetTime();
    // Trimming runs on every call and comes first because it can clear the extra-peer flag; after
    // the check below, it could undo a request just made.
    EvictExtraOutboundPeers(now);

    if (now > m_next_stale_tip_check) {
        if (!node::fImporting && !node::fReindex && m_connman.GetNetworkActive() &&
            m_connman.GetUseAddrmanOutgoing() && IsTipStale()) {
            LogPrintf("Potential stale tip detected, will try using extra outbound peer (last tip update: %d seconds "
                      "ago)\n",
                      now - m_last_tip_update_time.load());
            m_connman.SetTryNewOutboundPeer(true);
        } else if (m_connman.GetTryNewOutboundPeer()) {
            m_connman.SetTryNewOutboundPeer(false);
        }
        m_next_stale_tip_check = now + STALE_TIP_CHECK_PERIOD;
    }

    // m_sync_done makes this a one-time step, taken once we are close enough to the tip to fetch
    // directly.
    if (!m_sync_done && CanDirectFetch()) {
        m_connman.StartExtraBlockRelayPeers();
        m_sync_done = true;
    }
}

void PeerManagerImpl::SendPings()
{
    // Keeps the map from changing during the loop, which only sets a flag on each peer.
    LOCK(m_peer_mutex);
    for (auto& [id, peer] : m_peer_map) peer->m_ping_requested = true;
}
