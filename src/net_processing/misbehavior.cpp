// Misbehaviour points, the tables that turn validation results into points, and
// the send-side step that disconnects and discourages a flagged peer.

#include <net_processing/impl.h>

#include <banman.h>
#include <logging.h>
#include <validation.h>

#include <cassert>

void PeerManagerImpl::Misbehaving(NodeId pnode, int howmuch, const std::string& message)
{
    assert(howmuch > 0);
    const PeerRef peer = GetPeerRef(pnode);
    if (!peer) return;

    LOCK(peer->m_misbehaviour_mutex);
    const int score_before = peer->m_misbehaviour_score;
    peer->m_misbehaviour_score += howmuch;
    const int score_now = peer->m_misbehaviour_score;
    const std::string message_prefixed = message.empty() ? "" : (": " + message);
    // Flagged once, on the crossing: a score already past the threshold stays quiet.
    if (score_now >= MISBEHAVIOUR_DISCOURAGE_SCORE && score_before < MISBEHAVIOUR_DISCOURAGE_SCORE) {
        LogPrint(BCLog::NET, "Misbehaving: peer=%d (%d -> %d) DISCOURAGE THRESHOLD EXCEEDED%s\n", pnode, score_before,
                 score_now, message_prefixed);
        peer->m_discourage_pending = true;
    } else {
        LogPrint(BCLog::NET, "Misbehaving: peer=%d (%d -> %d)%s\n", pnode, score_before, score_now, message_prefixed);
    }
}

namespace {
void LogPeerMessage(NodeId nodeid, const std::string& message)
{
    if (!message.empty()) LogPrint(BCLog::NET, "peer=%d: %s\n", nodeid, message);
}
} // namespace

bool PeerManagerImpl::MaybePunishNodeForTx(NodeId nodeid, const TxValidationState& state, const std::string& message)
{
    if (state.GetResult() == TxValidationResult::TX_CONSENSUS) {
        Misbehaving(nodeid, 100, message);
        return true;
    }
    LogPeerMessage(nodeid, message);
    return false;
}

bool PeerManagerImpl::MaybePunishNodeForBlock(NodeId nodeid, const BlockValidationState& state, bool via_compact_block,
                                              const std::string& message)
{
    switch (state.GetResult()) {
    case BlockValidationResult::BLOCK_CONSENSUS:
    case BlockValidationResult::BLOCK_MUTATED:
        // A compact block may have been reconstructed wrongly on our side.
        if (!via_compact_block) {
            Misbehaving(nodeid, 100, message);
            return true;
        }
        break;
    case BlockValidationResult::BLOCK_CACHED_INVALID: {
        LOCK(cs_main);
        const CNodeState* node_state = State(nodeid);
        // An inbound peer may not have known it was invalid.
        if (node_state != nullptr && !via_compact_block && !node_state->m_inbound) {
            Misbehaving(nodeid, 100, message);
            return true;
        }
        break;
    }
    case BlockValidationResult::BLOCK_INVALID_HEADER:
        // Each such header costs us a proof-of-work hash; the sender pays for it.
        Misbehaving(nodeid, 100, message);
        return true;
    case BlockValidationResult::BLOCK_MISSING_PREV:
        Misbehaving(nodeid, 10, message);
        return true;
    case BlockValidationResult::BLOCK_INVALID_PREV:
    case BlockValidationResult::BLOCK_CHECKPOINT:
        return true;
    case BlockValidationResult::BLOCK_RESULT_UNSET:
    case BlockValidationResult::BLOCK_TIME_FUTURE:
        break;
    }
    LogPeerMessage(nodeid, message);
    return false;
}

bool PeerManagerImpl::MaybeDiscourageAndDisconnect(CNode& pnode, Peer& peer)
{
    {
        LOCK(peer.m_misbehaviour_mutex);
        if (!peer.m_discourage_pending) return false;
        peer.m_discourage_pending = false;
    }

    if (pnode.HasPermission(NetPermissionFlags::NoBan)) {
        LogPrintf("Warning: not punishing noban peer %d!\n", peer.m_node_id);
        return false;
    }
    if (pnode.IsManualConn()) {
        LogPrintf("Warning: not punishing manually connected peer %d!\n", peer.m_node_id);
        return false;
    }
    if (pnode.m_addr.IsLocal()) {
        // Discouraging a local address would discourage everyone behind it.
        LogPrint(BCLog::NET, "Warning: disconnecting but not discouraging %s peer %d!\n",
                 pnode.m_inbound_onion ? "inbound onion" : "local", peer.m_node_id);
        pnode.m_disconnect = true;
        return true;
    }
    LogPrint(BCLog::NET, "Disconnecting and discouraging peer %d!\n", peer.m_node_id);
    if (m_banman) m_banman->Discourage(pnode.m_addr);
    m_connman.DisconnectNode(pnode.m_addr);
    return true;
}
