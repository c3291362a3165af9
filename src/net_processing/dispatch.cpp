// One peer's turn on "msghand": pending getdata and orphan work first, else
// exactly one received message, which the dispatcher holds back until the
// handshake allows it and then hands to its handler.

#include <net_processing/impl.h>

#include <logging.h>
#include <net/capture.h>
#include <streams.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <validation.h>

#include <array>
#include <exception>
#include <list>
#include <typeinfo>

// ProcessMessages returns true when the same peer has more to do at once, and false when it is
// idle, disconnecting, interrupted or unable to send. It detaches the front entry of
// m_process_queue and passes it to ProcessMessage, which picks a handler from the type string and
// how far the handshake has come. No lock taken here is still held while that handler runs. A
// handler that cannot parse its payload may throw: the exception ends in a log line, and the
// messages queued behind it still get their turn.
bool PeerManagerImpl::ProcessMessages(CNode* pfrom, std::atomic<bool>& interruptMsgProc)
{
    bool fMoreWork = false;
    const PeerRef peer = GetPeerRef(pfrom->GetId());
    if (!peer) return false;

    {
        LOCK(peer->m_getdata_mutex);
        if (!peer->m_pending_getdata.empty()) ProcessGetData(*pfrom, *peer, interruptMsgProc);
    }
    {
        // cs_main comes before g_cs_orphans, and both stay held through ProcessOrphanTx, which is
        // handed the peer's own m_orphans_to_reconsider.
        LOCK2(cs_main, g_cs_orphans);
        if (!peer->m_orphans_to_reconsider.empty()) ProcessOrphanTx(peer->m_orphans_to_reconsider);
    }

    if (pfrom->m_disconnect) return false;
    // Earlier requests are answered before a new message is read, in order.
    if (WITH_LOCK(peer->m_getdata_mutex, return !peer->m_pending_getdata.empty())) return true;
    if (WITH_LOCK(g_cs_orphans, return !peer->m_orphans_to_reconsider.empty())) return true;
    // A full send buffer answers nothing.
    if (pfrom->m_pause_send) return false;

    std::list<CNetMessage> msgs;
    {
        LOCK(pfrom->m_process_mutex);
        if (pfrom->m_process_queue.empty()) return false;
        // Splicing moves the list node without copying the payload. The message then belongs to
        // msgs, so it can be handled after m_process_mutex is released.
        msgs.splice(msgs.begin(), pfrom->m_process_queue, pfrom->m_process_queue.begin());
        pfrom->m_process_queue_size -= msgs.front().m_wire_size;
        // Recomputed after the subtraction, so taking a message can lift the pause. With a limit
        // of 5000 bytes and 5100 queued, removing a 200-byte message leaves 4900 and clears the
        // flag; exactly 5000 would clear it too.
        pfrom->m_pause_recv = pfrom->m_process_queue_size > m_connman.GetReceiveFloodSize();
        fMoreWork = !pfrom->m_process_queue.empty();
    }
    CNetMessage& msg(msgs.front());

    if (gArgs.GetBoolArg("-capturemessages", false)) {
        CaptureMessage(pfrom->m_addr, msg.m_type, MakeUCharSpan(msg.m_payload), /*is_incoming=*/true);
    }

    // Handlers deserialize from this stream, so the version agreed with the peer has to be set
    // before the first read.
    msg.m_payload.SetVersion(pfrom->GetCommonVersion());
    try {
        ProcessMessage(*pfrom, msg.m_type, msg.m_payload, msg.m_receive_time, interruptMsgProc);
        if (interruptMsgProc) return false;
        // A getdata just handled may have left requests pending. They need another turn even if
        // the receive queue is now empty.
        if (WITH_LOCK(peer->m_getdata_mutex, return !peer->m_pending_getdata.empty())) fMoreWork = true;
    } catch (const std::exception& e) {
        std::string type_name = typeid(e).name();
        if (!type_name.empty() && type_name.front() == '*') type_name.erase(0, 1);
        LogPrint(BCLog::NET, "%s(%s, %u bytes): Exception '%s' (%s) caught\n", __func__, SanitizeString(msg.m_type),
                 msg.m_payload_size, e.what(), type_name);
    } catch (...) {
        LogPrint(BCLog::NET, "%s(%s, %u bytes): Unknown exception caught\n", __func__, SanitizeString(msg.m_type),
                 msg.m_payload_size);
    }
    return fMoreWork;
}

// The order of the tests is the handshake gate: each early return decides which types are accepted
// at that stage. A new type must go below the stage it requires, or it will be handled too early.
void PeerManagerImpl::ProcessMessage(CNode& pfrom, const std::string& msg_type, CDataStream& vRecv,
                                     std::chrono::microseconds time_received,
                                     const std::atomic<bool>& interruptMsgProc)
{
    LogPrint(BCLog::NET, "received: %s (%u bytes) peer=%d\n", SanitizeString(msg_type), vRecv.size(), pfrom.GetId());

    const PeerRef peer = GetPeerRef(pfrom.GetId());
    if (!peer) return;

    if (msg_type == NetMsgType::VERSION) return ProcessVersion(pfrom, *peer, vRecv);

    // m_version is still 0 until a version message has been processed, so anything else arriving
    // first is logged and dropped without disconnecting the peer.
    if (pfrom.m_version == 0) {
        LogPrint(BCLog::NET, "non-version message before version handshake. Message \"%s\" from peer=%d\n",
                 SanitizeString(msg_type), pfrom.GetId());
        return;
    }

    if (msg_type == NetMsgType::VERACK) return ProcessVerack(pfrom);
    if (msg_type == NetMsgType::SENDHEADERS) {
        LOCK(cs_main);
        if (CNodeState* state = State(pfrom.GetId())) state->m_wants_headers = true;
        return;
    }
    if (msg_type == NetMsgType::SENDCMPCT) return ProcessSendCmpct(pfrom, vRecv);
    if (msg_type == NetMsgType::WTXIDRELAY) return ProcessWtxidRelay(pfrom);

    // Besides releasing embargoes, this call advances m_messages_handled, which
    // ProcessDandelionInv compares to start a fresh request budget for each message. It must
    // therefore run before the inv handler; moved after it or skipped, several invs could share
    // one budget. It also runs for messages that the verack test below drops.
    CheckDandelionEmbargoes();

    if (msg_type == NetMsgType::SENDADDRV2) return ProcessSendAddrV2(pfrom, *peer);

    if (!pfrom.m_successfully_connected) {
        LogPrint(BCLog::NET, "Unsupported message \"%s\" prior to verack from peer=%d\n", SanitizeString(msg_type),
                 pfrom.GetId());
        return;
    }

    if (msg_type == NetMsgType::ADDR || msg_type == NetMsgType::ADDRV2) {
        return ProcessAddr(pfrom, *peer, msg_type, vRecv, interruptMsgProc);
    }
    if (msg_type == NetMsgType::GETADDR) return ProcessGetAddr(pfrom, *peer);
    // The remaining types.
    static const std::array<std::pair<const char*, MessageHandler>, 22> handlers{{
        {NetMsgType::INV, &PeerManagerImpl::ProcessInvMsg},
        {NetMsgType::GETDATA, &PeerManagerImpl::ProcessGetDataMsg},
        {NetMsgType::GETBLOCKS, &PeerManagerImpl::ProcessGetBlocksMsg},
        {NetMsgType::GETBLOCKTXN, &PeerManagerImpl::ProcessGetBlockTxnMsg},
        {NetMsgType::GETHEADERS, &PeerManagerImpl::ProcessGetHeadersMsg},
        {NetMsgType::TX, &PeerManagerImpl::ProcessTxMsg},
        {NetMsgType::CMPCTBLOCK, &PeerManagerImpl::ProcessCmpctBlockMsg},
        {NetMsgType::BLOCKTXN, &PeerManagerImpl::ProcessBlockTxnMsg},
        {NetMsgType::HEADERS, &PeerManagerImpl::ProcessHeadersMsg},
        {NetMsgType::BLOCK, &PeerManagerImpl::ProcessBlockMsg},
        {NetMsgType::MEMPOOL, &PeerManagerImpl::ProcessMempoolMsg},
        {NetMsgType::PING, &PeerManagerImpl::ProcessPingMsg},
        {NetMsgType::PONG, &PeerManagerImpl::ProcessPongMsg},
        {NetMsgType::FILTERLOAD, &PeerManagerImpl::ProcessFilterLoadMsg},
        {NetMsgType::FILTERADD, &PeerManagerImpl::ProcessFilterAddMsg},
        {NetMsgType::FILTERCLEAR, &PeerManagerImpl::ProcessFilterClearMsg},
        {NetMsgType::FEEFILTER, &PeerManagerImpl::ProcessFeeFilterMsg},
        {NetMsgType::GETCFILTERS, &PeerManagerImpl::ProcessGetCFiltersMsg},
        {NetMsgType::GETCFHEADERS, &PeerManagerImpl::ProcessGetCFHeadersMsg},
        {NetMsgType::GETCFCHECKPT, &PeerManagerImpl::ProcessGetCFCheckptMsg},
        {NetMsgType::DANDELIONTX, &PeerManagerImpl::ProcessDandelionTxMsg},
        {NetMsgType::NOTFOUND, &PeerManagerImpl::ProcessNotFoundMsg},
    }};
    // The comparison is by content, since msg_type is a std::string. The array size must equal the
    // number of entries: a larger size would leave null names at the end, which this comparison
    // cannot take.
    for (const auto& [type, handler] : handlers) {
        if (msg_type != type) continue;
        return (this->*handler)(pfrom, *peer, vRecv, time_received, interruptMsgProc);
    }

    // An unknown type has no effect beyond this line, so peers may send newer messages without
    // losing the connection.
    LogPrint(BCLog::NET, "Unknown command \"%s\" from peer=%d\n", SanitizeString(msg_type), pfrom.GetId());
}
