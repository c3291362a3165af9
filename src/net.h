#ifndef ZELNO_NET_H
#define ZELNO_NET_H

// The connection manager: it owns the listening sockets and the peer records, runs
// the socket loop ("net") and the message handler ("msghand"), and hands every
// peer to a message processor through NetEventsInterface. Lock order: cs_vNodes,
// then a peer's locks (see net_node.h); the processor is never called under
// cs_vNodes. The Dandelion operations are virtual so that tests can stand in for
// the peer side.

#include <compat/socket.h>
#include <crypto/siphash.h>
#include <i2p.h>
#include <net_node.h>
#include <net_permissions.h>
#include <net_transport.h>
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
class CClientUIInterface;
class CScheduler;

/** now plus an exponentially distributed delay with mean average_interval,
 *  rounded to whole microseconds. */
std::chrono::microseconds PoissonNextSend(std::chrono::microseconds now, std::chrono::seconds average_interval);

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
    NodeId GetNewNodeId() { return m_last_node_id.fetch_add(1); }

    /** Ends the message handler's current or next idle wait. */
    void WakeMessageHandler();

    /** Embargoes txid until time (microseconds since the epoch, mockable clock):
     *  true when a new entry was made; an existing entry stays as it is (false). */
    virtual bool insertDandelionEmbargo(const uint256& txid, const std::chrono::microseconds& time);
    /** Forgets txid's embargo: true when there was one. */
    virtual bool removeDandelionEmbargo(const uint256& txid);
    /** Queues inv for the node's local Dandelion destination, choosing one first
     *  when none is set; false, with nothing queued, when no destination exists.
     *  Without peers there never is one. */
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

    /** Closed by StopNodes; written only while no network thread runs. */
    std::vector<ListenSocket> m_listen_sockets;

    /** The send-queue size above which a peer's send side pauses. */
    unsigned int m_send_buffer_max_size{0};

    /** Guards the peer list and every Dandelion table; after cs_main. */
    mutable RecursiveMutex cs_vNodes;

protected:
    // The accept path and one pass of the socket loop, reachable by tests.
    void CreateNodeFromAcceptedSocket(SOCKET socket, NetPermissionFlags permissions, const CAddress& addr_bind,
                                      const CAddress& addr);
    void DisconnectNodes();
    void NotifyNumConnectionsChanged();
    void SocketHandler();

    std::vector<CNode*> m_nodes; // guarded by cs_vNodes; owns the records

private:
    enum BindFlags {
        BF_NONE = 0,
        BF_EXPLICIT = 1 << 0,
        BF_REPORT_ERROR = 1 << 1,
        BF_DONT_ADVERTISE = 1 << 2,
    };

    void CopyOptions(const Options& options);
    bool InitBinds(const Options& options);
    bool Bind(const CService& address, unsigned int flags, NetPermissionFlags permissions);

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

    // The inbound side of the Dandelion tables; routes come with the outbound peers.
    void RegisterInboundDandelion(CNode* node);
    void CloseDandelionConnections(const CNode* node);

    std::map<uint256, std::chrono::microseconds> mDandelionEmbargo;
    RecursiveMutex cs_send_total;
    uint64_t m_upload_target{0}; // guarded by cs_send_total
    int64_t m_peer_connect_timeout{60};
    std::vector<NetWhitelistPermissions> m_whitelisted_ranges;
    unsigned int m_receive_flood_size{0};
    std::atomic<bool> m_network_active{true};
    bool m_addresses_initialized{false};
    CAddrMan& m_addrman;
    std::deque<std::string> m_addr_fetches;
    RecursiveMutex m_addr_fetches_mutex;
    std::vector<std::string> m_added_nodes;
    RecursiveMutex m_added_nodes_mutex;
    std::list<CNode*> m_nodes_disconnected; // net thread only
    std::atomic<NodeId> m_last_node_id{0};
    unsigned int m_prev_node_count{0};
    std::vector<CNode*> vDandelionInbound; // guarded by cs_vNodes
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
    std::thread m_thread_socket_handler;
    std::thread m_thread_message_handler;
    /** Created by Start when an I2P proxy is configured; waits end on m_interrupt_net. */
    std::unique_ptr<i2p::sam::Session> m_i2p_sam_session;
    std::thread m_thread_i2p_accept_incoming;
    std::atomic<bool> m_try_another_outbound_peer{false};
    std::vector<CService> m_onion_binds;
};

#endif // ZELNO_NET_H
