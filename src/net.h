#ifndef ZELNO_NET_H
#define ZELNO_NET_H

// The connection manager: it owns the listening sockets and the peer records, runs
// the socket loop ("net") and the message handler ("msghand"), and hands every
// peer to a message processor through NetEventsInterface. Lock order: cs_vNodes,
// then a peer's locks (see net/node.h); the processor is never called under
// cs_vNodes. The embargo and local-push operations are virtual so that tests of
// their callers can stand in for the peer side.

#include <compat/socket.h>
#include <crypto/siphash.h>
#include <dandelion.h>
#include <i2p.h>
#include <net/eviction.h>
#include <net/node.h>
#include <net/permissions.h>
#include <net/transport.h>
#include <netaddress.h>
#include <protocol.h>
#include <sync.h>
#include <threadinterrupt.h>
#include <uint256.h>
#include <util/semaphore.h>
#include <util/translation.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class BanMan;
class CAddrMan;
class CNetAddr;
class CSubNet;
class CClientUIInterface;
class CScheduler;

/** The longest user agent the node sends or keeps of a peer. */
static constexpr size_t MAX_SUBVERSION_LENGTH = 256;
/** The most added-node connections open at a time, beside -maxconnections. */
static constexpr int MAX_ADDNODE_CONNECTIONS = 8;
/** The user agent this node sends, set once at start-up before any connection. */
extern std::string strSubVersion;

/** now plus an exponentially distributed delay with mean average_interval,
 *  rounded to whole microseconds. */
std::chrono::microseconds PoissonNextSend(std::chrono::microseconds now, std::chrono::seconds average_interval);

/** Which peers GetNodeCount counts: inbound, outbound (every other type) or both. */
enum class ConnectionDirection {
    None = 0,
    In = 1 << 0,
    Out = 1 << 1,
    Both = In | Out,
};

/** One entry of the added-node list and whether a peer matches it. */
struct AddedNodeInfo {
    std::string added_node;
    /** The matching peer's address; unset when not connected. */
    CService resolved_address;
    bool connected{false};
    bool inbound{false};
};

/** What the connection manager asks of the message processor. It must outlive
 *  the manager and guard its per-peer state itself: InitializeNode runs on the
 *  thread that creates a peer, FinalizeNode on the one that deletes it, the other
 *  two on "msghand". */
class NetEventsInterface
{
public:
    virtual void InitializeNode(CNode* node) = 0;
    virtual void FinalizeNode(const CNode& node) = 0;
    /** Handles queued input; true while more remains. Taking a message lowers
     *  m_process_queue_size and recomputes m_pause_recv, under m_process_mutex. */
    virtual bool ProcessMessages(CNode* node, std::atomic<bool>& interrupt) = 0;
    /** Called holding node->m_send_processing_mutex; the result is not used. */
    virtual bool SendMessages(CNode* node) = 0;

protected:
    ~NetEventsInterface() = default;
};

class CConnman
{
public:
    struct Options {
        ServiceFlags local_services{NODE_NONE};
        int max_connections{0};
        int max_outbound_full_relay{0};
        int max_outbound_block_relay{0};
        int max_addnode{0};
        int max_feeler{0};
        CClientUIInterface* ui_interface{nullptr};
        NetEventsInterface* msgproc{nullptr};
        BanMan* banman{nullptr};
        unsigned int send_buffer_max_size{0};
        unsigned int receive_flood_size{0};
        uint64_t max_outbound_limit{0};
        int64_t peer_connect_timeout{60};
        std::vector<std::string> seed_nodes;
        std::vector<NetWhitelistPermissions> whitelisted_ranges;
        std::vector<NetWhitebindPermissions> white_binds;
        std::vector<CService> binds;
        std::vector<CService> onion_binds;
        bool bind_on_any{false};
        bool use_addrman_outgoing{true};
        std::vector<std::string> specified_outgoing;
        std::vector<std::string> added_nodes;
        bool i2p_accept_incoming{false};
    };

    /** A listening socket and the permissions of every peer accepted on it. */
    struct ListenSocket {
        SOCKET socket;
        NetPermissionFlags permissions;
    };

    CConnman(uint64_t seed0, uint64_t seed1, CAddrMan& addrman, bool network_active = true);
    /** Interrupt, StopThreads and StopNodes. */
    virtual ~CConnman();
    CConnman(const CConnman&) = delete;
    CConnman& operator=(const CConnman&) = delete;

    /** Binds (when listening), loads peers.dat and the anchors and starts the
     *  threads. False, with a message box when a client interface is set, when no
     *  port could be bound or the outbound options contradict; what was done stays
     *  for the caller's shutdown path. Needs options.msgproc. */
    bool Start(CScheduler& scheduler, const Options& options);
    /** Asks every thread to stop and returns at once. */
    void Interrupt();
    /** Joins the threads that were started. */
    void StopThreads();
    /** Writes the address files once, deletes every peer, closes the listening
     *  sockets. Safe to repeat. */
    void StopNodes();

    void SetNetworkActive(bool active);
    bool GetNetworkActive() const { return m_network_active; }
    /** Whether outbound connections come from the address manager (no -connect). */
    bool GetUseAddrmanOutgoing() const { return m_use_addrman_outgoing; }
    NodeId GetNewNodeId() { return m_last_node_id.fetch_add(1); }

    /** Ends the message handler's current or next idle wait. */
    void WakeMessageHandler();

    /** Embargoes txid until time (microseconds since the epoch, mockable clock):
     *  true when a new entry was made; an existing entry stays as it is (false). */
    virtual bool insertDandelionEmbargo(const uint256& txid, const std::chrono::microseconds& time);
    /** Forgets txid's embargo: true when there was one. */
    virtual bool removeDandelionEmbargo(const uint256& txid);
    /** A copy of every embargo (txid, time), in ascending txid order, taken under
     *  cs_vNodes so that the caller can act on it without the lock. */
    std::vector<std::pair<uint256, std::chrono::microseconds>> GetDandelionEmbargoes() const;
    /** The txids whose embargo ran out before now, in ascending order. */
    std::vector<uint256> GetExpiredDandelionEmbargoes(std::chrono::microseconds now) const;
    /** Queues inv for the node's local Dandelion destination, choosing one first
     *  when none is set. True only when it was queued: false when no destination
     *  exists (without peers there never is one) or the destination already knows
     *  the hash. */
    virtual bool localDandelionDestinationPushInventory(const CInv& inv);

    /** Frames msg for node, queues header and payload, and sends at once when the
     *  queue was empty. With "-capturemessages" the message is captured first. */
    void PushMessage(CNode* node, CSerializedNetMsg&& msg);
    /** Writes as much of node's send queue as the socket takes and returns the bytes
     *  written; the caller holds node.m_send_mutex. A permanent send error closes
     *  the peer's socket. */
    size_t SocketSendData(CNode& node) const;

    /** Opens, binds and listens on address, appending it to m_listen_sockets; on
     *  failure error says why (also logged) and nothing is kept open. */
    bool BindListenPort(const CService& address, bilingual_str& error, NetPermissionFlags permissions);

    /** Whether node's grace period (m_peer_connect_timeout after connecting) is
     *  over at now (seconds, system clock; the current time when absent). */
    bool ShouldRunInactivityChecks(const CNode& node, std::optional<int64_t> now = std::nullopt) const;
    /** True when node must be dropped for silence or a stalled handshake. */
    bool InactivityCheck(const CNode& node) const;

    /** The addresses of the block-relay-only peers, in peer-list order. */
    std::vector<CAddress> GetCurrentBlockRelayOnlyConns() const;
    /** Writes the address manager to peers.dat. */
    void DumpAddresses();
    void AddAddrFetch(const std::string& dest);

    CSipHasher GetDeterministicRandomizer(uint64_t id) const;
    uint64_t CalculateKeyedNetGroup(const CAddress& address) const;

    // Outbound connections (net/connector.cpp). Nothing is opened while the network
    // is off or the manager is interrupted; every refusal is silent but for the log.

    /** Connects to address, or to host when not null (then address is ignored unless
     *  the name does not resolve), unless banned, discouraged, one of our own
     *  addresses or already connected. A grant is moved into the new peer. */
    void OpenNetworkConnection(const CAddress& address, bool count_failure, CSemaphoreGrant* grant, const char* host,
                               ConnectionType conn_type);
    /** Opens one connection of conn_type for RPC: false for inbound, manual and
     *  feeler, when the type's limit is reached or no outbound slot is free; true
     *  once an attempt was started, whatever its outcome. */
    bool AddConnection(const std::string& address, ConnectionType conn_type);
    bool AlreadyConnectedToAddress(const CAddress& address);
    /** False when nonce is the local nonce of one of our own outbound connections
     *  still in its handshake: we connected to ourselves. */
    bool CheckIncomingNonce(uint64_t nonce);
    /** ORs into flags the permissions of every -whitelist range matching address. */
    void AddWhitelistPermissionFlags(NetPermissionFlags& flags, const CNetAddr& address) const;

    // The outbound planner's flags, moved by message processing (net/planner.cpp).

    void SetTryNewOutboundPeer(bool flag);
    bool GetTryNewOutboundPeer() const { return m_try_another_outbound_peer; }
    void StartExtraBlockRelayPeers();
    /** Fully connected peers of the type beyond its limit, never negative. */
    int GetExtraFullOutboundCount() const;
    int GetExtraBlockRelayCount() const;

    // Seeds, manual peers and address answers (net/seeds.cpp).

    /** Opens one address fetch to the front of the queue when an outbound slot is
     *  free; without one the entry is dropped. */
    void ProcessAddrFetch();
    /** False when host (compared byte for byte) is already listed. */
    bool AddNode(const std::string& host);
    /** False when host is not listed; a connection to it stays. */
    bool RemoveAddedNode(const std::string& host);
    std::vector<AddedNodeInfo> GetAddedNodeInfo() const;
    /** A sample of the address manager without banned and discouraged addresses;
     *  0 means no limit, no network means all. */
    std::vector<CAddress> GetAddresses(size_t max_addresses, size_t max_pct, std::optional<Network> network) const;
    /** The answer to peer's "getaddr": one per requester network and local address,
     *  redrawn after 21 to 27 hours. Message handler thread only. */
    std::vector<CAddress> GetAddresses(CNode& peer, size_t max_addresses, size_t max_pct);

    // Inbound eviction (net/evict.cpp).

    /** Flags one unprotected inbound peer for disconnection; false when none. */
    bool AttemptToEvictConnection();

    // Peer lookup, disconnection and traffic (net/traffic.cpp). The lookups find
    // peers in any state; their result is only safe to use under cs_vNodes.

    CNode* FindNode(const CNetAddr& ip);
    CNode* FindNode(const CSubNet& subnet);
    CNode* FindNode(const std::string& name);
    CNode* FindNode(const CService& service);
    /** Flag matching peers for disconnection; the subnet and address forms flag
     *  every match, the name and id forms the first. True when any matched. */
    bool DisconnectNode(const CSubNet& subnet);
    bool DisconnectNode(const CNetAddr& addr);
    bool DisconnectNode(const std::string& name);
    bool DisconnectNode(NodeId id);

    static bool NodeFullyConnected(const CNode* node);
    /** Calls func under cs_vNodes on the fully connected peer with id; false
     *  without calling it when there is none. */
    bool ForNode(NodeId id, std::function<bool(CNode*)> func);
    /** Calls func under cs_vNodes on every fully connected peer in list order. */
    void ForEachNode(const std::function<void(CNode*)>& func);

    size_t GetNodeCount(ConnectionDirection flags) const;
    void GetNodeStats(std::vector<CNodeStats>& stats) const;
    ServiceFlags GetLocalServices() const { return m_local_services; }
    unsigned int GetReceiveFloodSize() const { return m_receive_flood_size; }

    void RecordBytesRecv(uint64_t bytes);
    /** Counts bytes, in the current 24-hour upload cycle too (a send after the
     *  cycle's end starts the next one). */
    void RecordBytesSent(uint64_t bytes);
    uint64_t GetTotalBytesRecv() const;
    uint64_t GetTotalBytesSent() const;

    /** The upload budget per cycle in bytes; 0 for none. */
    uint64_t GetMaxOutboundTarget() const;
    std::chrono::seconds GetMaxOutboundTimeframe() const;
    /** 0 without a budget, the whole cycle before the first send. */
    std::chrono::seconds GetMaxOutboundTimeLeftInCycle() const;
    uint64_t GetOutboundTargetBytesLeft() const;
    /** Whether the budget is spent; with historical_block_serving_limit, whether
     *  what is left is needed for the reserve kept for serving recent blocks
     *  (4,000,000 bytes per whole 10 minutes left in the cycle). */
    bool OutboundTargetReached(bool historical_block_serving_limit) const;

    /** One schedule shared by every inbound peer: moves on only once now passed it. */
    std::chrono::microseconds PoissonNextSendInbound(std::chrono::microseconds now, std::chrono::seconds average_interval);

    // Dandelion routing (dandelion.cpp). Every table is guarded by cs_vNodes and
    // each operation takes it itself. Only full-relay and manual outbound peers
    // become destinations; every outbound peer is listed in vDandelionOutbound.

    bool isDandelionInbound(const CNode* node) const;
    /** Whether node is one of this node's stem destinations. */
    bool isDandelionDestination(const CNode* node) const;
    bool isLocalDandelionDestinationSet() const;
    /** Picks a local destination when none is set; whether one is set afterwards. */
    bool setLocalDandelionDestination();
    /** The destination of node's route, routing it on first use; null when there is
     *  no destination. */
    CNode* getDandelionDestination(CNode* node);
    /** True when txid has an embargo that has not run out (mockable clock). */
    bool isTxDandelionEmbargoed(const uint256& txid) const;
    /** The least-loaded destination, ties broken at random; null when none. */
    CNode* SelectFromDandelionDestinations() const;
    /** Drops every route and draws destinations, routes and the local destination
     *  anew. */
    void DandelionShuffle();
    /** The tables as text, five lines of peer ids. */
    std::string GetDandelionRoutingDataDebugString() const;

    /** Closed by StopNodes; written only while no network thread runs. */
    std::vector<ListenSocket> m_listen_sockets;

    /** The send-queue size above which a peer's send side pauses. */
    unsigned int m_send_buffer_max_size{0};

    /** Guards the peer list and every Dandelion table. Lock order: cs_main, then
     *  cs_vNodes, then a peer's locks (TxRelay::m_inventory_mutex among them),
     *  then the mempool's and then the stem pool's cs_pool; never taken while a
     *  pool lock is held. */
    mutable RecursiveMutex cs_vNodes;

protected:
    // The accept path and one pass of the socket loop, reachable by tests.
    /** Takes ownership of socket and makes it non-blocking, as every peer socket
     *  must be; refused peers have it closed. */
    void CreateNodeFromAcceptedSocket(SOCKET socket, NetPermissionFlags permissions, const CAddress& addr_bind,
                                      const CAddress& addr);
    void DisconnectNodes();
    void NotifyNumConnectionsChanged();
    void SocketHandler();

    // The bodies of the connecting threads, reachable by tests.
    /** "opencon": keeps the outbound slots filled, from connect when not empty
     *  ("-connect"), else from the anchors and the address manager. */
    void ThreadOpenConnections(std::vector<std::string> connect);
    /** "dnsseed": asks the chain's DNS seeds for addresses while few are known. */
    void ThreadDNSAddressSeed();
    /** "addcon": keeps the added nodes connected. */
    void ThreadOpenAddedConnections();
    /** "dandelion": reshuffles the routes about every 10 minutes once the initial
     *  block download is over. */
    void ThreadDandelionShuffle();
    /** Resolves and connects; the new record, with one reference and not yet
     *  listed, or null. */
    CNode* ConnectNode(CAddress address, const char* host, bool count_failure, ConnectionType conn_type);
    /** Adds the chain's fixed seeds to the address manager. */
    void AddFixedSeeds();

    // Joining and leaving the Dandelion tables, under cs_vNodes.
    void RegisterInboundDandelion(CNode* node);
    void RegisterOutboundDandelion(CNode* node);
    void CloseDandelionConnections(const CNode* node);

    std::vector<CNode*> m_nodes; // guarded by cs_vNodes; owns the records

private:
    enum BindFlags {
        BF_NONE = 0,
        BF_EXPLICIT = 1 << 0,
        BF_REPORT_ERROR = 1 << 1,
        BF_DONT_ADVERTISE = 1 << 2,
    };

    void CopyOptions(const Options& options);
    /** The nonce of our version message to peer id, to spot connections to ourselves. */
    uint64_t LocalNonce(NodeId id) const;
    /** Binds every address of options; true when one is bound. An address the
     *  user named (-bind, -whitebind) or the IPv4 any-address that cannot be bound
     *  is told once all are tried: as a warning that the node goes on without it
     *  when another is bound, else as an error (and Start fails). */
    bool InitBinds(const Options& options);
    /** With BF_REPORT_ERROR a failure's reason is added to failures. */
    bool Bind(const CService& address, unsigned int flags, NetPermissionFlags permissions,
              std::vector<bilingual_str>& failures);

    void ThreadSocketHandler();
    void ThreadMessageHandler();
    /** The "i2paccept" loop: Listen and Accept on the I2P session, advertising our
     *  I2P address while listening works and backing off after failures. */
    void ThreadI2PAcceptIncoming();
    void AcceptConnection(const ListenSocket& listen_socket);
    void DeleteNode(CNode* node);
    /** Readiness of every peer and listening socket after at most 50 ms. */
    struct SocketReadiness {
        std::set<SOCKET> recv, send, error;
    };
    SocketReadiness SocketEvents();

    /** Empties every table, before StopNodes deletes the peers. */
    void ClearDandelionTables();
    /** Queues inv for node unless it has no relay record or knows the hash; whether
     *  it was queued. */
    static bool PushDandelionInventory(CNode* node, const CInv& inv);
    /** The outbound peers not yet destinations that may become one. */
    std::vector<CNode*> DandelionDestinationCandidates() const;

    struct CachedAddrResponse {
        std::vector<CAddress> addresses;
        std::chrono::microseconds expiry{0};
    };

    std::map<uint256, std::chrono::microseconds> mDandelionEmbargo;
    mutable RecursiveMutex cs_recv_total;
    mutable RecursiveMutex cs_send_total;
    uint64_t m_recv_total{0};        // guarded by cs_recv_total
    uint64_t m_send_total{0};        // guarded by cs_send_total
    uint64_t m_cycle_bytes_sent{0};  // guarded by cs_send_total
    int64_t m_cycle_start{0};        // guarded by cs_send_total
    uint64_t m_upload_target{0};     // guarded by cs_send_total
    int64_t m_peer_connect_timeout{60};
    std::vector<NetWhitelistPermissions> m_whitelisted_ranges;
    unsigned int m_receive_flood_size{0};
    std::atomic<bool> m_network_active{true};
    bool m_addresses_initialized{false};
    CAddrMan& m_addrman;
    std::deque<std::string> m_addr_fetches;
    RecursiveMutex m_addr_fetches_mutex;
    std::vector<std::string> m_added_nodes;
    mutable RecursiveMutex m_added_nodes_mutex;
    std::list<CNode*> m_nodes_disconnected; // net thread only
    std::atomic<NodeId> m_last_node_id{0};
    unsigned int m_prev_node_count{0};
    // The Dandelion tables, guarded by cs_vNodes; the pointers do not own.
    CNode* localDandelionDestination{nullptr};
    std::map<CNode*, CNode*> mDandelionRoutes;
    std::vector<CNode*> vDandelionDestination;
    std::vector<CNode*> vDandelionInbound;
    std::vector<CNode*> vDandelionOutbound;
    std::map<uint64_t, CachedAddrResponse> m_addr_response_caches; // message handler thread only
    ServiceFlags m_local_services{NODE_NONE};
    std::unique_ptr<CSemaphore> m_sem_outbound;
    std::unique_ptr<CSemaphore> m_sem_addnode;
    int m_max_connections{0};
    int m_max_outbound_full_relay{0};
    int m_max_outbound_block_relay{0};
    int m_max_addnode{0};
    int m_max_feeler{0};
    int m_max_outbound{0};
    bool m_use_addrman_outgoing{true};
    CClientUIInterface* m_client_interface{nullptr};
    NetEventsInterface* m_msgproc{nullptr};
    BanMan* m_banman{nullptr};
    std::vector<CAddress> m_anchors;
    const uint64_t m_seed0;
    const uint64_t m_seed1;
    bool m_msgproc_wake{false}; // guarded by m_msgproc_mutex
    std::condition_variable m_msgproc_cond;
    std::mutex m_msgproc_mutex;
    std::atomic<bool> m_interrupt_msgproc{false};
    CThreadInterrupt m_interrupt_net;
    std::thread m_thread_dns_address_seed;
    std::thread m_thread_socket_handler;
    std::thread m_thread_open_added_connections;
    std::thread m_thread_open_connections;
    std::thread m_thread_message_handler;
    std::thread m_thread_dandelion_shuffle;
    /** Created by Start when an I2P proxy is configured (before the threads
     *  start); its waits end on m_interrupt_net. */
    std::unique_ptr<i2p::sam::Session> m_i2p_sam_session;
    std::thread m_thread_i2p_accept_incoming;
    std::atomic<bool> m_try_another_outbound_peer{false};
    std::atomic<bool> m_start_extra_block_relay_peers{false};
    std::atomic<std::chrono::microseconds> m_next_inbound_inv_send{std::chrono::microseconds{0}};
    std::vector<CService> m_onion_binds;
};

#endif // ZELNO_NET_H
