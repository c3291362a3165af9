// The send cycle: everything due to one peer at this moment, queued in order,
// and the liveness rules that drop a peer which stopped doing its part.

#include <net_processing/impl.h>

#include <chain.h>
#include <consensus/amount.h>
#include <logging.h>
#include <netmessagemaker.h>
#include <node/blockstorage.h>
#include <policy/fees.h>
#include <policy/policy.h>
#include <timedata.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/time.h>
#include <validation.h>

#include <limits>
#include <vector>

namespace {
using std::chrono::microseconds;
using std::chrono::seconds;

constexpr seconds ADDR_FETCH_TIMEOUT{300};
constexpr seconds PING_PERIOD{120};
constexpr seconds PING_TIMEOUT{1200};
constexpr int PING_NONCE_VERSION{60000};
constexpr seconds HEADERS_SYNC_TIMEOUT_BASE{900};
// Extra allowance for each header the chain should have gained since our best one. With a spacing
// of 600 s, a best header 6,000,000 s old means 10,000 headers, so 10 s on top of the 900 s base.
constexpr int64_t HEADERS_SYNC_TIMEOUT_PER_HEADER_US{1000};
constexpr seconds BLOCK_STALL_TIMEOUT{2};
constexpr int BLOCK_TIMEOUT_BASE_SPACINGS{6};
constexpr int BLOCK_TIMEOUT_PER_PEER_SPACINGS{4};
constexpr size_t MAX_GETDATA_ITEMS{1000};
constexpr seconds TX_GETDATA_TIMEOUT{60};
constexpr int FEEFILTER_MIN_VERSION{70013};
constexpr seconds FEEFILTER_AVG_INTERVAL{600};
constexpr seconds FEEFILTER_MAX_CHANGE_DELAY{300};
constexpr int64_t ONE_DAY{24 * 60 * 60};
/** A header sync that has finished never times out. */
constexpr microseconds HEADERS_SYNC_NEVER{std::numeric_limits<int64_t>::max()};
} // namespace

// Runs one send cycle for pto. The handshake check, ping and address messages come before cs_main
// is taken; block and transaction requests share one getdata list near the end. False is returned
// only when GetPeerRef finds no peer; a peer marked for disconnection gives true, with the rest of
// the cycle skipped.
bool PeerManagerImpl::SendMessages(CNode* pto)
{
    const PeerRef peer = GetPeerRef(pto->GetId());
    if (!peer) return false;
    if (MaybeDiscourageAndDisconnect(*pto, *peer)) return true;
    // Nothing is sent before the handshake is done or to a leaving peer.
    if (!pto->m_successfully_connected || pto->m_disconnect) return true;

    const microseconds now = GetTime<microseconds>();
    const NodeId id = pto->GetId();
    const CNetMsgMaker msg_maker(pto->GetCommonVersion());

    if (pto->IsAddrFetchConn() && now - seconds{pto->m_time_connected} > ADDR_FETCH_TIMEOUT) {
        LogPrint(BCLog::NET, "addrfetch connection timeout; disconnecting peer=%d\n", id);
        pto->m_disconnect = true;
        return true;
    }

    MaybeSendPing(*pto, *peer, now);
    // MaybeSendPing marks the peer on a ping timeout, and nothing more should be queued for it
    // then.
    if (pto->m_disconnect) return true;

    MaybeSendAddr(*pto, *peer, now);

    LOCK(cs_main);
    CNodeState* state = State(id);
    if (state == nullptr) return true;
    CChainState& chainstate = m_chainman.ActiveChainstate();
    const CChain& active = chainstate.m_chain;
    if (pindexBestHeader == nullptr) pindexBestHeader = active.Tip();
    const int64_t spacing = m_chainparams.GetConsensus().nTargetSpacing;

    const bool serves_blocks = !pto->m_is_client;
    // With no preferred peer at all, one that serves blocks and is not an address-fetch connection
    // will do.
    const bool fetch = state->m_preferred_download ||
                       (nPreferredDownload == 0 && serves_blocks && !pto->IsAddrFetchConn());

    // The flag keeps this to one getheaders per peer, unless it is cleared again below for a noban
    // peer that ran out of time.
    if (!state->m_headers_sync_started && serves_blocks && !node::fImporting && !node::fReindex) {
        // One peer at a time while the best header is old; everyone once it is recent.
        if ((m_headers_sync_peers == 0 && fetch) || pindexBestHeader->GetBlockTime() > GetAdjustedTime() - ONE_DAY) {
            state->m_headers_sync_started = true;
            // Multiplying before dividing keeps the fraction of a header that integer division
            // would drop.
            state->m_headers_sync_deadline =
                now + HEADERS_SYNC_TIMEOUT_BASE +
                microseconds{(GetAdjustedTime() - pindexBestHeader->GetBlockTime()) * HEADERS_SYNC_TIMEOUT_PER_HEADER_US /
                             spacing};
            ++m_headers_sync_peers;
            // From the parent, so the answer is never empty even when we are at the peer's tip.
            const CBlockIndex* start = pindexBestHeader->pprev ? pindexBestHeader->pprev : pindexBestHeader;
            LogPrint(BCLog::NET, "initial getheaders (%d) to peer=%d (startheight:%d)\n", start->nHeight, id,
                     peer->m_reported_start_height.load());
            m_connman.PushMessage(pto, msg_maker.Make(NetMsgType::GETHEADERS, active.GetLocator(start), uint256()));
        }
    }

    MaybeSendBlockAnnouncements(*pto, *peer, *state);
    MaybeSendInventory(*pto, *peer, now);

    // The clock was started during another peer's cycle, when that peer had nothing to fetch
    // because of this one.
    if (state->m_stall_start.count() != 0 && state->m_stall_start < now - BLOCK_STALL_TIMEOUT) {
        LogPrintf("Peer=%d is stalling block download, disconnecting\n", id);
        pto->m_disconnect = true;
        return true;
    }

    if (state->m_blocks_in_flight_count > 0) {
        const int others = m_peers_downloading_from - 1;
        // Spacing is in seconds and the clock in microseconds, hence 1e6. The limit grows with the
        // number of other downloading peers: at a spacing of 15 s and one other peer it is 15 * (6
        // + 4) = 150 s after m_download_start.
        const double deadline = static_cast<double>(state->m_download_start.count()) +
                                static_cast<double>(spacing) *
                                    (BLOCK_TIMEOUT_BASE_SPACINGS + BLOCK_TIMEOUT_PER_PEER_SPACINGS * others) * 1e6;
        if (static_cast<double>(now.count()) > deadline) {
            LogPrintf("Timeout downloading block %s from peer=%d, disconnecting\n",
                      state->m_blocks_in_flight.front().pindex->GetBlockHash().ToString(), id);
            pto->m_disconnect = true;
            return true;
        }
    }

    if (state->m_headers_sync_started && state->m_headers_sync_deadline != HEADERS_SYNC_NEVER) {
        if (pindexBestHeader->GetBlockTime() <= GetAdjustedTime() - ONE_DAY) {
            // Only worth dropping when another peer could take over the sync.
            if (now > state->m_headers_sync_deadline && m_headers_sync_peers == 1 &&
                nPreferredDownload - (state->m_preferred_download ? 1 : 0) >= 1) {
                if (!pto->HasPermission(NetPermissionFlags::NoBan)) {
                    LogPrintf("Timeout downloading headers from peer=%d, disconnecting\n", id);
                    pto->m_disconnect = true;
                    return true;
                }
                LogPrintf("Timeout downloading headers from noban peer=%d, not disconnecting\n", id);
                // Undoing the start lets a later cycle choose a sync peer anew: the count falls
                // from 1 to 0, which reopens the one-at-a-time test above.
                state->m_headers_sync_started = false;
                --m_headers_sync_peers;
                state->m_headers_sync_deadline = microseconds{0};
            }
        } else {
            // Nothing later in this cycle or the next ones brings the deadline back, even if our
            // best header grows old again.
            state->m_headers_sync_deadline = HEADERS_SYNC_NEVER;
        }
    }

    ConsiderEviction(*pto, GetTime());

    std::vector<CInv> getdata;
    // During initial download only fetch peers that are not limited nodes are asked; afterwards
    // each peer serving blocks is, up to its limit of blocks in flight.
    if (serves_blocks && ((fetch && !pto->m_limited_node) || !chainstate.IsInitialBlockDownload()) &&
        state->m_blocks_in_flight_count < MAX_BLOCKS_IN_FLIGHT_PER_PEER) {
        std::vector<const CBlockIndex*> to_download;
        NodeId staller = -1;
        SelectBlocksToDownload(id, MAX_BLOCKS_IN_FLIGHT_PER_PEER - state->m_blocks_in_flight_count, to_download,
                               staller);
        for (const CBlockIndex* pindex : to_download) {
            getdata.emplace_back(MSG_BLOCK | GetFetchFlags(*pto), pindex->GetBlockHash());
            BlockRequested(id, pindex);
            LogPrint(BCLog::NET, "Requesting block %s (%d) peer=%d\n", pindex->GetBlockHash().ToString(),
                     pindex->nHeight, id);
        }
        // This peer is idle and another is named as the cause. The other's clock starts only if it
        // is not already running, so repeated idle cycles do not keep postponing its timeout.
        if (state->m_blocks_in_flight_count == 0 && staller != -1) {
            CNodeState* staller_state = State(staller);
            if (staller_state != nullptr && staller_state->m_stall_start.count() == 0) {
                staller_state->m_stall_start = now;
                LogPrint(BCLog::NET, "Stall started peer=%d\n", staller);
            }
        }
    }

    std::vector<std::pair<NodeId, GenTxid>> expired;
    const std::vector<GenTxid> requestable = m_txrequest.GetRequestable(id, now, &expired);
    for (const auto& [peer_id, gtxid] : expired) {
        LogPrint(BCLog::NET, "timeout of inflight %s %s from peer=%d\n", gtxid.IsWtxid() ? "wtx" : "tx",
                 gtxid.GetHash().ToString(), peer_id);
    }
    for (const GenTxid& gtxid : requestable) {
        if (AlreadyHaveTx(gtxid)) {
            m_txrequest.ForgetTxHash(gtxid.GetHash());
            continue;
        }
        LogPrint(BCLog::NET, "Requesting %s %s peer=%d\n", gtxid.IsWtxid() ? "wtx" : "tx",
                 gtxid.GetHash().ToString(), id);
        // Fetch flags apply to txid requests only: a wtxid already commits to the witness.
        getdata.emplace_back(gtxid.IsWtxid() ? MSG_WTX : (MSG_TX | GetFetchFlags(*pto)), gtxid.GetHash());
        // Blocks queued above count towards the batch, so 16 of them leave room for 984
        // transactions in the first message.
        if (getdata.size() >= MAX_GETDATA_ITEMS) {
            m_connman.PushMessage(pto, msg_maker.Make(NetMsgType::GETDATA, getdata));
            getdata.clear();
        }
        // After 60 s without an answer the request counts as expired and is reported by
        // GetRequestable.
        m_txrequest.RequestedTx(id, gtxid.GetHash(), now + TX_GETDATA_TIMEOUT);
    }
    if (!getdata.empty()) m_connman.PushMessage(pto, msg_maker.Make(NetMsgType::GETDATA, getdata));

    MaybeSendFeefilter(*pto, now);
    return true;
}

// Drops the peer when a ping has gone unanswered for PING_TIMEOUT, otherwise sends a new one if it
// is due. A nonzero m_ping_nonce marks an outstanding ping; ProcessPongMsg clears it.
void PeerManagerImpl::MaybeSendPing(CNode& pto, Peer& peer, std::chrono::microseconds now)
{
    if (m_connman.ShouldRunInactivityChecks(pto) && peer.m_ping_nonce.load() != 0 &&
        now > peer.m_ping_sent_time.load() + PING_TIMEOUT) {
        LogPrint(BCLog::NET, "ping timeout: %fs peer=%d\n", 0.000001 * (now - peer.m_ping_sent_time.load()).count(),
                 peer.m_node_id);
        pto.m_disconnect = true;
        return;
    }

    // A requested ping goes out even while another is outstanding; the late answer to the first is
    // then logged as a mismatch.
    const bool due = peer.m_ping_requested.load() ||
                     (peer.m_ping_nonce.load() == 0 && now > peer.m_ping_sent_time.load() + PING_PERIOD);
    if (!due) return;

    // Zero is reserved for "no ping outstanding", so it is drawn again.
    uint64_t nonce = 0;
    while (nonce == 0) GetStrongRandBytes(reinterpret_cast<unsigned char*>(&nonce), sizeof(nonce));
    peer.m_ping_requested = false;
    // Stored before the nonce, so that a pong matching the new nonce is timed from this send and
    // not from the one before.
    peer.m_ping_sent_time = now;
    const CNetMsgMaker msg_maker(pto.GetCommonVersion());
    if (pto.GetCommonVersion() > PING_NONCE_VERSION) {
        peer.m_ping_nonce = nonce;
        m_connman.PushMessage(&pto, msg_maker.Make(NetMsgType::PING, nonce));
    } else {
        // Old peers answer nothing, so no timeout applies.
        peer.m_ping_nonce = 0;
        m_connman.PushMessage(&pto, msg_maker.Make(NetMsgType::PING));
    }
}

// Tells the peer the lowest fee rate worth announcing to us, at random intervals averaging ten
// minutes, and only when the value differs from the last one sent.
void PeerManagerImpl::MaybeSendFeefilter(CNode& pto, std::chrono::microseconds now)
{
    if (m_blocks_only || pto.m_tx_relay == nullptr || pto.GetCommonVersion() < FEEFILTER_MIN_VERSION ||
        pto.HasPermission(NetPermissionFlags::ForceRelay)) {
        return;
    }
    CNode::TxRelay& relay = *pto.m_tx_relay;
    const size_t size_limit = static_cast<size_t>(gArgs.GetArg("-maxmempool", DEFAULT_MAX_MEMPOOL_SIZE)) * 1'000'000;
    CAmount current = m_mempool.GetMinFee(size_limit).GetFeePerK();
    static FeeFilterRounder g_filter_rounder{CFeeRate{DEFAULT_MIN_RELAY_TX_FEE}};

    if (m_chainman.ActiveChainstate().IsInitialBlockDownload()) {
        // Nothing is worth sending us while we catch up.
        current = MAX_MONEY;
    } else {
        static const CAmount MAX_FILTER{g_filter_rounder.round(MAX_MONEY)};
        // The last value sent was the rounded maximum, so initial download has ended since; a zero
        // time makes the send below due at once.
        if (relay.m_last_sent_fee_filter == MAX_FILTER) relay.m_next_fee_filter_send = 0;
    }

    const microseconds next_send{relay.m_next_fee_filter_send};
    // When no send is due, a large change can bring it forward. With 1000 last sent, a rate below
    // 750 or above 1333 counts as large, and the new time falls within five minutes.
    if (now > next_send) {
        CAmount filter = g_filter_rounder.round(current);
        // Rounding may go below our own relay minimum, and a lower filter would invite
        // transactions we refuse.
        filter = std::max(filter, minRelayTxFee.GetFeePerK());
        if (filter != relay.m_last_sent_fee_filter) {
            m_connman.PushMessage(&pto, CNetMsgMaker(pto.GetCommonVersion()).Make(NetMsgType::FEEFILTER, filter));
            relay.m_last_sent_fee_filter = filter;
        }
        // Rescheduled even when the value was unchanged, or every later cycle would find the send
        // due.
        relay.m_next_fee_filter_send = PoissonNextSend(now, FEEFILTER_AVG_INTERVAL).count();
    } else if (now + FEEFILTER_MAX_CHANGE_DELAY < next_send &&
               (current < 3 * relay.m_last_sent_fee_filter / 4 || current > 4 * relay.m_last_sent_fee_filter / 3)) {
        // A large change goes out soon rather than at the next scheduled send.
        relay.m_next_fee_filter_send =
            (now + microseconds{GetRand(std::chrono::duration_cast<microseconds>(FEEFILTER_MAX_CHANGE_DELAY).count())})
                .count();
    }
}
