// The send cycle: everything due to one peer at this moment, queued in order.

#include <net_processing_impl.h>

#include <util/time.h>

bool PeerManagerImpl::SendMessages(CNode* pto)
{
    const PeerRef peer = GetPeerRef(pto->GetId());
    if (!peer) return false;
    if (MaybeDiscourageAndDisconnect(*pto, *peer)) return true;
    // Nothing is sent before the handshake is done or to a leaving peer.
    if (!pto->m_successfully_connected || pto->m_disconnect) return true;
    MaybeSendAddr(*pto, *peer, GetTime<std::chrono::microseconds>());
    return true;
}
