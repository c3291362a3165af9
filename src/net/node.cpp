/*
 * Builds and tears down the record of one peer connection, cuts its received bytes into messages
 * and takes snapshots of it for statistics. Received bytes pass through the deserializer into
 * m_recv_queue, and the counters are charged under the same receive lock that copyStats takes to
 * read them. The per-type receive map gets its keys once, at construction, so a peer that makes up
 * message names cannot make it grow. The peer's name and the address it reports for us each have a
 * lock of their own and are handed out by copy.
 */
#include <net/node.h>

#include <chainparams.h>
#include <logging.h>
#include <util/sock.h>
#include <util/time.h>

#include <cassert>

std::string ConnectionTypeAsString(ConnectionType conn_type)
{
    switch (conn_type) {
    case ConnectionType::INBOUND: return "inbound";
    case ConnectionType::OUTBOUND_FULL_RELAY: return "outbound-full-relay";
    case ConnectionType::MANUAL: return "manual";
    case ConnectionType::FEELER: return "feeler";
    case ConnectionType::BLOCK_RELAY_ONLY: return "block-relay-only";
    case ConnectionType::ADDR_FETCH: return "addr-fetch";
    }
    // The switch has no default, so a compiler can warn when an enumerator is added without a
    // string. Only a value outside the enum gets here.
    assert(false);
    return "";
}

// Whether the peer has relay state is settled here for good: m_tx_relay is a const pointer, null
// for block-relay-only peers, so the other methods test it without a lock.
CNode::CNode(NodeId id, ServiceFlags local_services, SOCKET socket, const CAddress& addr, uint64_t keyed_net_group,
             uint64_t local_nonce, const CAddress& addr_bind, const std::string& name, ConnectionType conn_type_in,
             bool inbound_onion)
    : m_deserializer(std::make_unique<V1TransportDeserializer>(Params(), id, SER_NETWORK, INIT_PROTO_VERSION)),
      m_serializer(std::make_unique<V1TransportSerializer>()),
      m_socket(socket),
      m_time_connected(GetTimeSeconds()),
      m_addr(addr),
      m_addr_bind(addr_bind),
      m_inbound_onion(inbound_onion),
      m_keyed_net_group(keyed_net_group),
      m_tx_relay(conn_type_in != ConnectionType::BLOCK_RELAY_ONLY ? std::make_unique<TxRelay>() : nullptr),
      m_id(id),
      m_local_nonce(local_nonce),
      m_conn_type(conn_type_in),
      m_local_services(local_services),
      m_addr_name(name.empty() ? addr.ToStringIPPort() : name)
{
    // ConnectedThroughNetwork trusts this flag alone, so setting it on an outbound peer would
    // report the wrong network.
    if (inbound_onion) assert(conn_type_in == ConnectionType::INBOUND);
    // ReceiveMsgBytes only looks keys up and never inserts, so a type absent from this list is
    // counted under NET_MESSAGE_COMMAND_OTHER, whose entry must exist too.
    for (const std::string& type : getAllNetMessageTypes()) mapRecvBytesPerMsgCmd[type] = 0;
    mapRecvBytesPerMsgCmd[NET_MESSAGE_COMMAND_OTHER] = 0;
    if (fLogIPs) {
        LogPrint(BCLog::NET, "Added connection to %s peer=%d\n", m_addr_name, id);
    } else {
        LogPrint(BCLog::NET, "Added connection peer=%d\n", id);
    }
}

CNode::~CNode()
{
    // No lock is needed, since deletion waits until no reference holder is left.
    CloseSocket(m_socket);
}

// When this returns false, messages completed earlier in the same call stay queued and complete
// may already be true.
bool CNode::ReceiveMsgBytes(Span<const uint8_t> bytes, bool& complete)
{
    complete = false;
    const auto time = GetTime<std::chrono::microseconds>();
    LOCK(m_recv_mutex);
    // The system clock, as for sends: the inactivity check compares with it, and a
    // mocked clock must not make every peer look silent.
    m_last_recv = GetTimeSeconds();
    m_recv_bytes += bytes.size();
    // One buffer may hold several messages or a piece of one. With a whole 100-byte message
    // followed by 50 bytes of the next, one message is queued, complete becomes true, and the 50
    // bytes stay with the deserializer until the next call.
    while (!bytes.empty()) {
        if (m_deserializer->Read(bytes) < 0) return false;
        if (!m_deserializer->Complete()) continue;
        uint32_t dropped_size = 0;
        std::optional<CNetMessage> msg = m_deserializer->GetMessage(time, dropped_size);
        if (msg) {
            auto it = mapRecvBytesPerMsgCmd.find(msg->m_type);
            if (it == mapRecvBytesPerMsgCmd.end()) it = mapRecvBytesPerMsgCmd.find(NET_MESSAGE_COMMAND_OTHER);
            assert(it != mapRecvBytesPerMsgCmd.end());
            it->second += msg->m_wire_size;
            m_recv_queue.push_back(std::move(*msg));
            complete = true;
        } else {
            // A message that was framed but rejected costs the peer nothing here: its size is
            // counted, nothing is queued and reading goes on.
            mapRecvBytesPerMsgCmd.at(NET_MESSAGE_COMMAND_OTHER) += dropped_size;
        }
    }
    return true;
}

// Each lock is released before the next is taken, so this adds no lock order, but the fields may
// stem from slightly different moments.
void CNode::copyStats(CNodeStats& stats, const std::vector<bool>& asmap)
{
    stats.node_id = m_id;
    stats.services = m_services;
    stats.addr = m_addr;
    stats.addr_bind = m_addr_bind;
    stats.network = ConnectedThroughNetwork();
    stats.mapped_as = m_addr.GetMappedAS(asmap);
    if (m_tx_relay) {
        LOCK(m_tx_relay->m_filter_mutex);
        stats.relay_txs = m_tx_relay->m_relay_txs;
    } else {
        stats.relay_txs = false;
    }
    stats.last_send = m_last_send;
    stats.last_recv = m_last_recv;
    stats.last_tx_time = m_last_tx_time;
    stats.last_block_time = m_last_block_time;
    stats.time_connected = m_time_connected;
    stats.time_offset = m_time_offset;
    stats.addr_name = GetAddrName();
    stats.version = m_version;
    {
        LOCK(m_subver_mutex);
        stats.clean_subver = m_clean_subver;
    }
    stats.inbound = IsInboundConn();
    stats.zlp152_hb_to = m_zlp152_hb_to;
    stats.zlp152_hb_from = m_zlp152_hb_from;
    {
        LOCK(m_send_mutex);
        stats.send_bytes_per_msg_type = mapSendBytesPerMsgCmd;
        stats.send_bytes = m_send_bytes;
    }
    {
        LOCK(m_recv_mutex);
        stats.recv_bytes_per_msg_type = mapRecvBytesPerMsgCmd;
        stats.recv_bytes = m_recv_bytes;
    }
    stats.permission_flags = m_permission_flags;
    stats.fee_filter = m_tx_relay ? m_tx_relay->m_fee_filter.load() : 0;
    stats.last_ping_time = m_last_ping_time;
    stats.min_ping_time = m_min_ping_time;
    const CService addr_local = GetAddrLocal();
    stats.addr_local = addr_local.IsValid() ? addr_local.ToString() : "";
    stats.conn_type = m_conn_type;
}

void CNode::SetAddrLocal(const CService& addr_local)
{
    LOCK(m_addr_local_mutex);
    // The first valid report wins. Storing an invalid address leaves the field open for a later
    // one.
    if (m_addr_local.IsValid()) {
        LogPrintf("ERROR: %s\n", strprintf("Addr local already set for node: %i. Refusing to change from %s to %s",
                                           m_id, m_addr_local.ToString(), addr_local.ToString()));
    } else {
        m_addr_local = addr_local;
    }
}

CService CNode::GetAddrLocal() const
{
    LOCK(m_addr_local_mutex);
    return m_addr_local;
}

void CNode::MaybeSetAddrName(const std::string& name)
{
    LOCK(m_addr_name_mutex);
    if (m_addr_name.empty()) m_addr_name = name;
}

std::string CNode::GetAddrName() const
{
    LOCK(m_addr_name_mutex);
    return m_addr_name;
}

void CNode::CloseSocketDisconnect()
{
    // Set before waiting for the socket lock, so threads that test the flag can already skip the
    // peer.
    m_disconnect = true;
    LOCK(m_socket_mutex);
    if (m_socket != INVALID_SOCKET) {
        LogPrint(BCLog::NET, "disconnecting peer=%d\n", m_id);
        CloseSocket(m_socket);
    }
}

Network CNode::ConnectedThroughNetwork() const
{
    // Onion-service connections are handed over by the local Tor process, so m_addr describes that
    // hop and not the network the peer came through.
    return m_inbound_onion ? NET_ONION : m_addr.GetNetClass();
}

void CNode::AddKnownTx(const uint256& hash)
{
    if (!m_tx_relay) return;
    LOCK(m_tx_relay->m_inventory_mutex);
    // A rolling filter sized for 50,000 entries: old hashes drop out in time, and on rare
    // occasions it claims a hash that was never added.
    m_tx_relay->m_known_inventory.insert(hash);
}
