// The small control messages a peer uses to shape what it gets from us: ping
// and pong, its fee filter, its bloom filter and its request for our whole
// mempool. Only the receiving side lives here; the send cycle acts on what
// these handlers store.

#include <net_processing/impl.h>

#include <bloom.h>
#include <consensus/amount.h>
#include <logging.h>
#include <netmessagemaker.h>
#include <policy/feerate.h>
#include <script/script.h>
#include <streams.h>

#include <string>
#include <vector>

// Answers pings, measures round trips from pongs, and records what each peer asks for. The ping
// nonce and send time are set by the send cycle; a pong reads them here and may clear the nonce.
// Fee filter, bloom filter and mempool flag are kept in the connection's m_tx_relay, so for a
// connection without one they are not stored. The bloom messages need NODE_BLOOM among the
// services offered to the peer, while a mempool request can also pass by permission.
void PeerManagerImpl::ProcessPingMsg(CNode& pfrom, Peer&, CDataStream& vRecv, std::chrono::microseconds,
                                     const std::atomic<bool>&)
{
    uint64_t nonce = 0;
    vRecv >> nonce;
    m_connman.PushMessage(&pfrom, CNetMsgMaker(pfrom.GetCommonVersion()).Make(NetMsgType::PONG, nonce));
}

// Only a pong with the expected nonce gives a timing. Clearing m_ping_nonce ends the wait and lets
// the next regular ping go out; a nonzero mismatch leaves it as it is, so the ping timeout keeps
// running.
void PeerManagerImpl::ProcessPongMsg(CNode& pfrom, Peer& peer, CDataStream& vRecv,
                                     std::chrono::microseconds time_received, const std::atomic<bool>&)
{
    const uint64_t expected = peer.m_ping_nonce;
    const size_t available = vRecv.size();
    uint64_t nonce = 0;
    bool finished = false;
    std::string problem;

    if (available >= sizeof(nonce)) {
        vRecv >> nonce;
        if (expected != 0) {
            if (nonce == expected) {
                finished = true;
                const std::chrono::microseconds round_trip = time_received - peer.m_ping_sent_time.load();
                // The clock may have been set back since the ping; the ping is then settled
                // without a timing.
                if (round_trip.count() >= 0) {
                    pfrom.m_last_ping_time = round_trip.count();
                    if (round_trip.count() < pfrom.m_min_ping_time) pfrom.m_min_ping_time = round_trip.count();
                } else {
                    problem = "Timing mishap";
                }
            } else {
                // Overlapping pings are normal; a zero nonce cancels ours.
                problem = "Nonce mismatch";
                if (nonce == 0) {
                    finished = true;
                    problem = "Nonce zero";
                }
            }
        } else {
            problem = "Unsolicited pong without ping";
        }
    } else {
        // Too short to hold a nonce: the wait ends here, or a peer unable to echo one would run
        // into the timeout.
        finished = true;
        problem = "Short payload";
    }

    if (!problem.empty()) {
        LogPrint(BCLog::NET, "pong peer=%d: %s, %x expected, %x received, %u bytes\n", pfrom.GetId(), problem, expected,
                 nonce, available);
    }
    if (finished) peer.m_ping_nonce = 0;
}

void PeerManagerImpl::ProcessFeeFilterMsg(CNode& pfrom, Peer&, CDataStream& vRecv, std::chrono::microseconds,
                                          const std::atomic<bool>&)
{
    CAmount fee_rate = 0;
    vRecv >> fee_rate;
    // An out-of-range rate is ignored without penalty, and the earlier filter stays in force.
    if (!MoneyRange(fee_rate)) return;
    if (pfrom.m_tx_relay) pfrom.m_tx_relay->m_fee_filter = fee_rate;
    LogPrint(BCLog::NET, "received: feefilter of %s from peer=%d\n", CFeeRate(fee_rate).ToString(), pfrom.GetId());
}

namespace {

/** Whether pfrom may use the bloom messages; if not it is dropped, with why. */
bool OffersBloom(CNode& pfrom, const char* msg_type)
{
    // What counts is what we offered this peer, not what it offers us.
    if (pfrom.GetLocalServices() & NODE_BLOOM) return true;
    LogPrint(BCLog::NET, "%s received despite not offering bloom services from peer=%d; disconnecting\n", msg_type,
             pfrom.GetId());
    pfrom.m_disconnect = true;
    return false;
}

} // namespace

void PeerManagerImpl::ProcessFilterLoadMsg(CNode& pfrom, Peer&, CDataStream& vRecv, std::chrono::microseconds,
                                           const std::atomic<bool>&)
{
    if (!OffersBloom(pfrom, NetMsgType::FILTERLOAD)) return;
    CBloomFilter filter;
    vRecv >> filter;
    // Checked before storing, so an oversized filter never replaces the one in use.
    if (!filter.IsWithinSizeConstraints()) {
        Misbehaving(pfrom.GetId(), 100, "too-large bloom filter");
        return;
    }
    if (!pfrom.m_tx_relay) return;
    LOCK(pfrom.m_tx_relay->m_filter_mutex);
    pfrom.m_tx_relay->m_bloom_filter = std::make_unique<CBloomFilter>(filter);
    // Loading a filter also turns relay on for a peer that had it off. Clearing the filter does
    // the same, but leaves relay unfiltered.
    pfrom.m_tx_relay->m_relay_txs = true;
}

void PeerManagerImpl::ProcessFilterAddMsg(CNode& pfrom, Peer&, CDataStream& vRecv, std::chrono::microseconds,
                                          const std::atomic<bool>&)
{
    if (!OffersBloom(pfrom, NetMsgType::FILTERADD)) return;
    std::vector<unsigned char> data;
    vRecv >> data;
    bool bad = false;
    // A script cannot push a larger element, so there is nothing such an item could match.
    if (data.size() > MAX_SCRIPT_ELEMENT_SIZE) {
        bad = true;
    } else if (pfrom.m_tx_relay) {
        LOCK(pfrom.m_tx_relay->m_filter_mutex);
        if (pfrom.m_tx_relay->m_bloom_filter) {
            pfrom.m_tx_relay->m_bloom_filter->insert(data);
        } else {
            // Adding needs a filter loaded first; without one the message breaks the protocol.
            bad = true;
        }
    }
    if (bad) Misbehaving(pfrom.GetId(), 100, "bad filteradd message");
}

void PeerManagerImpl::ProcessFilterClearMsg(CNode& pfrom, Peer&, CDataStream&, std::chrono::microseconds,
                                            const std::atomic<bool>&)
{
    if (!OffersBloom(pfrom, NetMsgType::FILTERCLEAR)) return;
    if (!pfrom.m_tx_relay) return;
    LOCK(pfrom.m_tx_relay->m_filter_mutex);
    pfrom.m_tx_relay->m_bloom_filter = nullptr;
    pfrom.m_tx_relay->m_relay_txs = true;
}

void PeerManagerImpl::ProcessMempoolMsg(CNode& pfrom, Peer&, CDataStream&, std::chrono::microseconds,
                                        const std::atomic<bool>&)
{
    // A noban peer is ignored rather than dropped.
    const bool may_ask = pfrom.HasPermission(NetPermissionFlags::Mempool);
    const bool drop = !pfrom.HasPermission(NetPermissionFlags::NoBan);
    if (!(pfrom.GetLocalServices() & NODE_BLOOM) && !may_ask) {
        if (drop) {
            LogPrint(BCLog::NET, "mempool request with bloom filters disabled, disconnect peer=%d\n", pfrom.GetId());
            pfrom.m_disconnect = true;
        }
        return;
    }
    // The Mempool permission overrides both refusals: bloom not offered, and the outbound target
    // reached.
    if (m_connman.OutboundTargetReached(false) && !may_ask) {
        if (drop) {
            LogPrint(BCLog::NET, "mempool request with bandwidth limit reached, disconnect peer=%d\n", pfrom.GetId());
            pfrom.m_disconnect = true;
        }
        return;
    }
    if (!pfrom.m_tx_relay) return;
    LOCK(pfrom.m_tx_relay->m_inventory_mutex);
    // Only a flag: the reply is left to the send cycle, and repeated requests before then collapse
    // into one.
    pfrom.m_tx_relay->m_send_mempool = true;
}
