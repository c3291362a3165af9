// The version handshake: our version message, the checks and effects of the
// peer's, and the small negotiation messages around verack (verack, sendcmpct,
// wtxidrelay, sendaddrv2; sendheaders is a flag set by the dispatcher).

#include <net_processing/impl.h>

#include <addrman.h>
#include <logging.h>
#include <net/local.h>
#include <netbase.h>
#include <netmessagemaker.h>
#include <timedata.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <validation.h>
#include <version.h>

#include <algorithm>

namespace {
/** The peer's address as written in "version": only when routable, not one of
 *  our proxies and expressible in the 16-byte form; otherwise zeros. */
CAddress VersionReceiverAddress(const CNode& pnode)
{
    const CAddress& addr = pnode.m_addr;
    if (addr.IsRoutable() && !IsProxy(addr) && addr.IsAddrV1Compatible()) return CAddress{addr, pnode.m_services};
    return CAddress{CService{}, pnode.m_services};
}

std::string PeerAddrSuffix(const CNode& pnode)
{
    return fLogIPs ? ", peeraddr=" + pnode.m_addr.ToString() : std::string{};
}
} // namespace

void PeerManagerImpl::PushNodeVersion(CNode& pnode, int64_t nTime)
{
    const ServiceFlags nLocalNodeServices = pnode.GetLocalServices();
    const uint64_t nonce = pnode.GetLocalNonce();
    const int nNodeStartingHeight = m_chain_height;
    const NodeId nodeid = pnode.GetId();

    const CAddress addrYou = VersionReceiverAddress(pnode);
    const CAddress addrMe = CAddress(CService(), nLocalNodeServices);
    const bool tx_relay = !m_blocks_only && pnode.m_tx_relay != nullptr;

    m_connman.PushMessage(&pnode, CNetMsgMaker(INIT_PROTO_VERSION)
                                      .Make(NetMsgType::VERSION, PROTOCOL_VERSION, static_cast<uint64_t>(nLocalNodeServices),
                                            nTime, addrYou, addrMe, nonce, strSubVersion, nNodeStartingHeight, tx_relay));
    if (fLogIPs) {
        LogPrint(BCLog::NET, "send version message: version %d, blocks=%d, us=%s, them=%s, txrelay=%d, peer=%d\n",
                 PROTOCOL_VERSION, nNodeStartingHeight, addrMe.ToString(), addrYou.ToString(), tx_relay, nodeid);
    } else {
        LogPrint(BCLog::NET, "send version message: version %d, blocks=%d, us=%s, txrelay=%d, peer=%d\n",
                 PROTOCOL_VERSION, nNodeStartingHeight, addrMe.ToString(), tx_relay, nodeid);
    }
}

void PeerManagerImpl::ProcessVersion(CNode& pfrom, Peer& peer, CDataStream& vRecv)
{
    if (pfrom.m_version != 0) {
        LogPrint(BCLog::NET, "redundant version message from peer=%d\n", pfrom.GetId());
        return;
    }

    int nVersion;
    uint64_t nServiceInt;
    int64_t nTime;
    CAddress addrMe;
    vRecv >> nVersion >> nServiceInt >> nTime >> addrMe;
    const ServiceFlags nServices = static_cast<ServiceFlags>(nServiceInt);
    if (!pfrom.IsInboundConn()) m_addrman.SetServices(pfrom.m_addr, nServices);
    if (pfrom.GetConnectionType() == ConnectionType::OUTBOUND_FULL_RELAY || pfrom.IsBlockOnlyConn() ||
        pfrom.IsAddrFetchConn()) {
        const ServiceFlags desired = GetDesirableServiceFlags(nServices);
        if ((nServices & desired) != desired) {
            LogPrint(BCLog::NET, "peer=%d does not offer the expected services (%08x offered, %08x expected); disconnecting\n",
                     pfrom.GetId(), nServiceInt, static_cast<uint64_t>(desired));
            pfrom.m_disconnect = true;
            return;
        }
    }
    if (nVersion <= MIN_REFUSED_PEER_VERSION) {
        LogPrint(BCLog::NET, "peer=%d using obsolete version %i; disconnecting\n", pfrom.GetId(), nVersion);
        pfrom.m_disconnect = true;
        return;
    }

    CAddress addrFrom;
    uint64_t nNonce = 1;
    std::string strSubVer;
    std::string cleanSubVer;
    int nStartingHeight = -1;
    bool fRelay = true;
    if (!vRecv.empty()) vRecv >> addrFrom >> nNonce;
    if (!vRecv.empty()) {
        vRecv >> LIMITED_STRING(strSubVer, MAX_SUBVERSION_LENGTH);
        cleanSubVer = SanitizeString(strSubVer);
    }
    if (!vRecv.empty()) vRecv >> nStartingHeight;
    if (!vRecv.empty()) vRecv >> fRelay;

    if (pfrom.IsInboundConn()) {
        if (!m_connman.CheckIncomingNonce(nNonce)) {
            LogPrintf("connected to self at %s, disconnecting\n", pfrom.m_addr.ToString());
            pfrom.m_disconnect = true;
            return;
        }
        if (addrMe.IsRoutable()) SeenLocal(addrMe);
        PushNodeVersion(pfrom, GetAdjustedTime());
    }

    const int greatest_common_version = std::min(nVersion, PROTOCOL_VERSION);
    pfrom.SetCommonVersion(greatest_common_version);
    pfrom.m_version = nVersion;

    const CNetMsgMaker msg_maker(greatest_common_version);
    if (greatest_common_version >= WTXID_RELAY_VERSION) {
        m_connman.PushMessage(&pfrom, msg_maker.Make(NetMsgType::WTXIDRELAY));
        m_connman.PushMessage(&pfrom, msg_maker.Make(NetMsgType::SENDADDRV2));
    }
    m_connman.PushMessage(&pfrom, msg_maker.Make(NetMsgType::VERACK));

    pfrom.m_services = nServices;
    pfrom.SetAddrLocal(addrMe);
    {
        LOCK(pfrom.m_subver_mutex);
        pfrom.m_clean_subver = cleanSubVer;
    }
    peer.m_reported_start_height = nStartingHeight;

    pfrom.m_is_client = !(nServices & NODE_NETWORK) && !(nServices & NODE_NETWORK_LIMITED);
    pfrom.m_limited_node = !(nServices & NODE_NETWORK) && (nServices & NODE_NETWORK_LIMITED);

    if (pfrom.m_tx_relay != nullptr) {
        LOCK(pfrom.m_tx_relay->m_filter_mutex);
        pfrom.m_tx_relay->m_relay_txs = fRelay;
    }

    {
        LOCK(cs_main);
        if (CNodeState* state = State(pfrom.GetId())) {
            if (nServices & NODE_WITNESS) state->m_has_witness = true;
            UpdatePreferredDownload(pfrom, state);
        }
    }

    if (!pfrom.IsInboundConn() && !pfrom.IsBlockOnlyConn()) {
        if (fListen && !IsInitialBlockDownload()) {
            CAddress addr = GetLocalAddress(&pfrom.m_addr, pfrom.GetLocalServices());
            FastRandomContext insecure_rand;
            if (addr.IsRoutable()) {
                LogPrint(BCLog::NET, "ProcessMessages: advertising address %s\n", addr.ToString());
                PushAddress(peer, addr, insecure_rand);
            } else if (IsPeerAddrLocalGood(&pfrom)) {
                addr.SetIP(addrMe);
                LogPrint(BCLog::NET, "ProcessMessages: advertising address %s\n", addr.ToString());
                PushAddress(peer, addr, insecure_rand);
            }
        }
        m_connman.PushMessage(&pfrom, msg_maker.Make(NetMsgType::GETADDR));
        peer.m_getaddr_requested = true;
        // The answer may be far larger than the rate limit allows.
        peer.m_addr_tokens += MAX_ADDRS_PER_MESSAGE;
    }

    if (!pfrom.IsInboundConn()) m_addrman.Good(pfrom.m_addr, /*test_before_evict=*/true, GetAdjustedTime());

    LogPrint(BCLog::NET, "receive version message: %s: version %d, blocks=%d, us=%s, txrelay=%d, peer=%d%s\n",
             cleanSubVer, nVersion, nStartingHeight, addrMe.ToString(), fRelay, pfrom.GetId(), PeerAddrSuffix(pfrom));

    const int64_t nTimeOffset = std::max<int64_t>(nTime, 0) - GetTime();
    pfrom.m_time_offset = nTimeOffset;
    AddTimeData(pfrom.m_addr, nTimeOffset);

    if (pfrom.IsFeelerConn()) {
        LogPrint(BCLog::NET, "feeler connection completed peer=%d; disconnecting\n", pfrom.GetId());
        pfrom.m_disconnect = true;
    }
}

void PeerManagerImpl::ProcessVerack(CNode& pfrom)
{
    if (pfrom.m_successfully_connected) {
        LogPrint(BCLog::NET, "ignoring redundant verack message from peer=%d\n", pfrom.GetId());
        return;
    }
    if (!pfrom.IsInboundConn()) {
        const int start_height = [&] {
            const PeerRef peer = GetPeerRef(pfrom.GetId());
            return peer ? peer->m_reported_start_height.load() : -1;
        }();
        LogPrintf("New outbound peer connected: version: %d, blocks=%d, peer=%d%s (%s)\n", pfrom.m_version.load(),
                  start_height, pfrom.GetId(), PeerAddrSuffix(pfrom),
                  ConnectionTypeAsString(pfrom.GetConnectionType()));
    }
    const CNetMsgMaker msg_maker(pfrom.GetCommonVersion());
    m_connman.PushMessage(&pfrom, msg_maker.Make(NetMsgType::SENDHEADERS));
    // Announce 0: we ask for compact blocks, not for high-bandwidth announcements.
    if (pfrom.GetLocalServices() & NODE_WITNESS) {
        m_connman.PushMessage(&pfrom, msg_maker.Make(NetMsgType::SENDCMPCT, false, uint64_t{2}));
    }
    m_connman.PushMessage(&pfrom, msg_maker.Make(NetMsgType::SENDCMPCT, false, uint64_t{1}));
    pfrom.m_successfully_connected = true;
}

void PeerManagerImpl::ProcessSendCmpct(CNode& pfrom, CDataStream& vRecv)
{
    bool fAnnounceUsingCMPCTBLOCK = false;
    uint64_t nCMPCTBLOCKVersion = 0;
    vRecv >> fAnnounceUsingCMPCTBLOCK >> nCMPCTBLOCKVersion;
    const bool we_serve_witness = pfrom.GetLocalServices() & NODE_WITNESS;
    if (!(nCMPCTBLOCKVersion == 1 || (we_serve_witness && nCMPCTBLOCKVersion == 2))) return;

    LOCK(cs_main);
    CNodeState* state = State(pfrom.GetId());
    if (state == nullptr) return;
    // The first accepted version fixes which compact blocks the peer gets.
    if (!state->m_provides_compact_blocks) {
        state->m_provides_compact_blocks = true;
        state->m_wants_witness_compact = nCMPCTBLOCKVersion == 2;
    }
    if (state->m_wants_witness_compact == (nCMPCTBLOCKVersion == 2)) {
        state->m_prefers_compact_announce = fAnnounceUsingCMPCTBLOCK;
        pfrom.m_zlp152_hb_from = fAnnounceUsingCMPCTBLOCK;
    }
    if (!state->m_supports_desired_compact_version) {
        state->m_supports_desired_compact_version = we_serve_witness ? nCMPCTBLOCKVersion == 2 : nCMPCTBLOCKVersion == 1;
    }
}

void PeerManagerImpl::ProcessWtxidRelay(CNode& pfrom)
{
    if (pfrom.m_successfully_connected) {
        LogPrint(BCLog::NET, "wtxidrelay received after verack from peer=%d; disconnecting\n", pfrom.GetId());
        pfrom.m_disconnect = true;
        return;
    }
    if (pfrom.GetCommonVersion() >= WTXID_RELAY_VERSION) {
        LOCK(cs_main);
        CNodeState* state = State(pfrom.GetId());
        if (state == nullptr) return;
        if (!state->m_relays_wtxid) {
            state->m_relays_wtxid = true;
            ++m_wtxid_relay_peers;
        } else {
            LogPrint(BCLog::NET, "ignoring duplicate wtxidrelay from peer=%d\n", pfrom.GetId());
        }
    } else {
        LogPrint(BCLog::NET, "ignoring wtxidrelay due to old common version=%d from peer=%d\n",
                 pfrom.GetCommonVersion(), pfrom.GetId());
    }
}

void PeerManagerImpl::ProcessSendAddrV2(CNode& pfrom, Peer& peer)
{
    if (pfrom.m_successfully_connected) {
        LogPrint(BCLog::NET, "sendaddrv2 received after verack from peer=%d; disconnecting\n", pfrom.GetId());
        pfrom.m_disconnect = true;
        return;
    }
    peer.m_addrv2_wanted = true;
}
