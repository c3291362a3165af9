#ifndef ZELNO_NET_NODE_H
#define ZELNO_NET_NODE_H

// One peer connection: its socket, transport, send queue and receive queues with
// their counters, the handshake results the message processor fills in, the
// permission flags and the transaction-relay state. Lock order within a peer: the
// send-processing lock, then the send lock, then the socket lock; the connection
// manager's node-list lock may be held around any of them. A record is deleted only
// once no holder of a reference (AddRef/Release) is left.

#include <bloom.h>
#include <compat/socket.h>
#include <consensus/amount.h>
#include <net/permissions.h>
#include <net/transport.h>
#include <netaddress.h>
#include <protocol.h>
#include <span.h>
#include <sync.h>
#include <uint256.h>
#include <util/semaphore.h>
#include <version.h>

#include <atomic>
#include <cassert>
#include <cstdint>
#include <deque>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using NodeId = int64_t;

enum class ConnectionType {
    INBOUND,
    OUTBOUND_FULL_RELAY,
    MANUAL,
    FEELER,
    BLOCK_RELAY_ONLY,
    ADDR_FETCH,
};

/** "inbound", "outbound-full-relay", "manual", "feeler", "block-relay-only", "addr-fetch". */
std::string ConnectionTypeAsString(ConnectionType conn_type);

struct CNodeStats {
    NodeId node_id{0};
    ServiceFlags services{NODE_NONE};
    bool relay_txs{false};
    int64_t last_send{0};
    int64_t last_recv{0};
    int64_t last_tx_time{0};
    int64_t last_block_time{0};
    int64_t time_connected{0};
    int64_t time_offset{0};
    std::string addr_name;
    int version{0};
    std::string clean_subver;
    bool inbound{false};
    bool zlp152_hb_to{false};
    bool zlp152_hb_from{false};
    uint64_t send_bytes{0};
    std::map<std::string, uint64_t> send_bytes_per_msg_type;
    uint64_t recv_bytes{0};
    std::map<std::string, uint64_t> recv_bytes_per_msg_type;
    NetPermissionFlags permission_flags{NetPermissionFlags::None};
    int64_t last_ping_time{0};
    int64_t min_ping_time{0};
    CAmount fee_filter{0};
    std::string addr_local;
    CAddress addr;
    CAddress addr_bind;
    Network network{NET_UNROUTABLE};
    uint32_t mapped_as{0};
    ConnectionType conn_type{ConnectionType::INBOUND};
};

class CNode
{
public:
    /** Transaction-relay state; block-relay-only peers have none. Its meaning is the
     *  message processor's. */
    struct TxRelay {
        mutable RecursiveMutex m_filter_mutex;
        bool m_relay_txs{false};
        std::unique_ptr<CBloomFilter> m_bloom_filter;

        /** After cs_vNodes, before either pool's cs_pool: a pool may be read
         *  under it, but cs_vNodes is never taken under it. */
        mutable RecursiveMutex m_inventory_mutex;
        CRollingBloomFilter m_known_inventory{50000, 0.000001};
        std::set<uint256> m_tx_to_announce;
        std::set<CInv> m_dandelion_inventory;
        bool m_send_mempool{false};
        std::atomic<int64_t> m_last_mempool_request{0};
        int64_t m_next_inv_send{0};

        std::atomic<CAmount> m_fee_filter{0};
        CAmount m_last_sent_fee_filter{0};
        int64_t m_next_fee_filter_send{0};

        // Stem items the peer announced to us (type 5): the newest hashes, for the
        // "new"/"have" test of its announcements, with their order of arrival
        // (oldest first) so that the set stays bounded. Guarded by m_inventory_mutex.
        std::set<uint256> m_dandelion_announced;
        std::deque<uint256> m_dandelion_announced_order;
        // Stem requests made for one inv, and which handled message that inv was (the
        // peer manager's count), so that one inv asks for a bounded number. Guarded by
        // m_inventory_mutex.
        uint64_t m_dandelion_requests_message{0};
        size_t m_dandelion_requests{0};
    };

    CNode(NodeId id, ServiceFlags local_services, SOCKET socket, const CAddress& addr, uint64_t keyed_net_group,
          uint64_t local_nonce, const CAddress& addr_bind, const std::string& name, ConnectionType conn_type_in,
          bool inbound_onion = false);
    ~CNode();
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    std::unique_ptr<TransportDeserializer> m_deserializer;
    std::unique_ptr<TransportSerializer> m_serializer;
    NetPermissionFlags m_permission_flags{NetPermissionFlags::None};
    std::atomic<ServiceFlags> m_services{NODE_NONE};
    SOCKET m_socket; // guarded by m_socket_mutex
    size_t nSendSize{0};
    size_t nSendOffset{0};
    uint64_t m_send_bytes{0};
    std::deque<std::vector<unsigned char>> m_send_queue;
    Mutex m_send_mutex;
    Mutex m_socket_mutex;
    Mutex m_recv_mutex;
    RecursiveMutex m_process_mutex;
    std::list<CNetMessage> m_process_queue;
    size_t m_process_queue_size{0};
    RecursiveMutex m_send_processing_mutex;
    uint64_t m_recv_bytes{0};
    std::atomic<int64_t> m_last_send{0};
    std::atomic<int64_t> m_last_recv{0};
    const int64_t m_time_connected;
    std::atomic<int64_t> m_time_offset{0};
    const CAddress m_addr;
    const CAddress m_addr_bind;
    const bool m_inbound_onion;
    std::atomic<int> m_version{0};
    RecursiveMutex m_subver_mutex;
    std::string m_clean_subver;
    bool m_prefer_evict{false};
    bool m_is_client{false};
    bool m_limited_node{false};
    std::atomic_bool m_successfully_connected{false};
    std::atomic_bool m_disconnect{false};
    CSemaphoreGrant m_grant_outbound;
    std::atomic<int> nRefCount{0};
    const uint64_t m_keyed_net_group;
    std::atomic_bool m_pause_recv{false};
    std::atomic_bool m_pause_send{false};
    std::atomic_bool m_zlp152_hb_to{false};
    std::atomic_bool m_zlp152_hb_from{false};
    const std::unique_ptr<TxRelay> m_tx_relay;
    std::atomic<int64_t> m_last_block_time{0};
    std::atomic<int64_t> m_last_tx_time{0};
    std::atomic<int64_t> m_last_ping_time{0};
    std::atomic<int64_t> m_min_ping_time{std::numeric_limits<int64_t>::max()};

    NodeId GetId() const { return m_id; }
    uint64_t GetLocalNonce() const { return m_local_nonce; }
    ServiceFlags GetLocalServices() const { return m_local_services; }
    ConnectionType GetConnectionType() const { return m_conn_type; }
    bool IsInboundConn() const { return m_conn_type == ConnectionType::INBOUND; }
    bool IsBlockOnlyConn() const { return m_conn_type == ConnectionType::BLOCK_RELAY_ONLY; }
    bool IsManualConn() const { return m_conn_type == ConnectionType::MANUAL; }
    bool IsFeelerConn() const { return m_conn_type == ConnectionType::FEELER; }
    bool IsAddrFetchConn() const { return m_conn_type == ConnectionType::ADDR_FETCH; }
    bool IsOutboundOrBlockRelayConn() const
    {
        return m_conn_type == ConnectionType::OUTBOUND_FULL_RELAY || m_conn_type == ConnectionType::BLOCK_RELAY_ONLY;
    }
    int GetCommonVersion() const { return m_greatest_common_version; }
    void SetCommonVersion(int version) { m_greatest_common_version = version; }
    bool HasPermission(NetPermissionFlags permission) const { return NetPermissions::HasFlag(m_permission_flags, permission); }

    int GetRefCount() const
    {
        assert(nRefCount >= 0);
        return nRefCount;
    }
    CNode* AddRef()
    {
        ++nRefCount;
        return this;
    }
    void Release() { --nRefCount; }

    /** Cuts bytes into messages onto m_recv_queue; complete tells whether one was
     *  completed. False when the stream is broken and the peer must be dropped. */
    bool ReceiveMsgBytes(Span<const uint8_t> bytes, bool& complete);

    void copyStats(CNodeStats& stats, const std::vector<bool>& asmap);
    /** Our address as the peer reports it; refused (and logged) once one is set. */
    void SetAddrLocal(const CService& addr_local);
    CService GetAddrLocal() const;
    void MaybeSetAddrName(const std::string& name);
    std::string GetAddrName() const;
    /** Flags the peer for disconnection and closes its socket once. */
    void CloseSocketDisconnect();
    /** NET_ONION for peers that came in through the onion-service bind. */
    Network ConnectedThroughNetwork() const;
    void AddKnownTx(const uint256& hash);

    /** Messages the deserializer completed, for the socket loop only. */
    std::list<CNetMessage> m_recv_queue;

private:
    const NodeId m_id;
    const uint64_t m_local_nonce;
    const ConnectionType m_conn_type;
    std::atomic<int> m_greatest_common_version{INIT_PROTO_VERSION};
    const ServiceFlags m_local_services;

    mutable RecursiveMutex m_addr_name_mutex;
    std::string m_addr_name;
    CService m_addr_local;
    mutable RecursiveMutex m_addr_local_mutex;

public:
    std::map<std::string, uint64_t> mapSendBytesPerMsgCmd; // guarded by m_send_mutex
    std::map<std::string, uint64_t> mapRecvBytesPerMsgCmd; // guarded by m_recv_mutex
};

#endif // ZELNO_NET_NODE_H
