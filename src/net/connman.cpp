// The connection manager's life cycle: options, start-up and shutdown.

#include <net.h>

#include <addrdb.h>
#include <addrman.h>
#include <logging.h>
#include <net/local.h>
#include <netbase.h>
#include <node/ui_interface.h>
#include <scheduler.h>
#include <util/args.h>
#include <util/thread.h>
#include <util/time.h>

#include <algorithm>
#include <cstdlib>

namespace {
// 900,000 ms is 15 minutes between the scheduled writes of peers.dat.
constexpr std::chrono::milliseconds DUMP_PEERS_INTERVAL{900'000};
// The two ids keep hash uses apart: the same seed pair with a different id gives unrelated output,
// so a net group value says nothing about a local nonce.
constexpr uint64_t RANDOMIZER_ID_NETGROUP{0x6c0edd8036ef4036ULL};
constexpr uint64_t RANDOMIZER_ID_LOCALHOSTNONCE{0xd93e69e2bbfa5735ULL};

fs::path AnchorsPath()
{
    return gArgs.GetDataDir() / "anchors.dat";
}
} // namespace

CConnman::CConnman(uint64_t seed0, uint64_t seed1, CAddrMan& addrman, bool network_active)
    : m_addrman(addrman), m_seed0(seed0), m_seed1(seed1)
{
    SetTryNewOutboundPeer(false);
    // Default options give the limits and interface pointers defined values before Start copies in
    // the real ones.
    CopyOptions(Options{});
    SetNetworkActive(network_active);
}

// The order is fixed: Interrupt tells the threads to end, StopThreads waits for them, and only
// then may StopNodes delete the peers they use. After an earlier explicit shutdown this finds no
// joinable thread, no semaphore and empty peer lists.
CConnman::~CConnman()
{
    Interrupt();
    StopThreads();
    StopNodes();
}

void CConnman::CopyOptions(const Options& options)
{
    m_local_services = options.local_services;
    m_max_connections = options.max_connections;
    // Only the full-relay share is capped here. With max_connections 4 and limits of 8 full-relay,
    // 2 block-relay and 1 feeler, m_max_outbound becomes 4 + 2 + 1 = 7; Start then takes the
    // smaller of 7 and 4 for the semaphore.
    m_max_outbound_full_relay = std::min(options.max_outbound_full_relay, options.max_connections);
    m_max_outbound_block_relay = options.max_outbound_block_relay;
    m_use_addrman_outgoing = options.use_addrman_outgoing;
    m_max_addnode = options.max_addnode;
    m_max_feeler = options.max_feeler;
    m_max_outbound = m_max_outbound_full_relay + m_max_outbound_block_relay + m_max_feeler;
    m_client_interface = options.ui_interface;
    m_banman = options.banman;
    m_msgproc = options.msgproc;
    m_send_buffer_max_size = options.send_buffer_max_size;
    m_receive_flood_size = options.receive_flood_size;
    m_peer_connect_timeout = options.peer_connect_timeout;
    {
        LOCK(cs_send_total);
        m_upload_target = options.max_outbound_limit;
    }
    m_whitelisted_ranges = options.whitelisted_ranges;
    {
        LOCK(m_added_nodes_mutex);
        m_added_nodes = options.added_nodes;
    }
    m_onion_binds = options.onion_binds;
}

// What the threads depend on comes first: options, listening sockets, the I2P session, addresses,
// anchors, semaphores and cleared interrupt flags. Moving a thread launch above any of these would
// let it run against state still being set up.
bool CConnman::Start(CScheduler& scheduler, const Options& options)
{
    CopyOptions(options);
    // With fListen off no bind is tried. Otherwise one successful bind is enough to go on, because
    // InitBinds fails only when none succeeded.
    if (fListen && !InitBinds(options)) {
        if (m_client_interface) {
            m_client_interface->ThreadSafeMessageBox(_("Failed to listen on any port. Use -listen=0 if you want this."), "",
                                                     CClientUIInterface::STYLE_ERROR);
        }
        return false;
    }

    proxyType i2p_sam;
    // The session exists only if a proxy is set for NET_I2P. It is given a pointer to
    // m_interrupt_net, so that member must outlive it.
    if (GetProxy(NET_I2P, i2p_sam)) {
        m_i2p_sam_session = std::make_unique<i2p::sam::Session>(gArgs.GetDataDir() / "i2p_private_key",
                                                               i2p_sam.m_address, &m_interrupt_net);
    }

    for (const std::string& seed : options.seed_nodes) AddAddrFetch(seed);

    if (m_client_interface) m_client_interface->InitMessage(_("Loading P2P addresses…").translated);
    const int64_t start = GetTimeMillis();
    if (CAddrDB().Read(m_addrman)) {
        LogPrintf("Loaded %i addresses from peers.dat  %dms\n", m_addrman.size(), GetTimeMillis() - start);
    } else {
        // Reset runs before the dump so that whatever a failed read left in the table does not end
        // up in the new file.
        m_addrman.Reset();
        LogPrintf("Recreating peers.dat\n");
        DumpAddresses();
    }

    if (m_use_addrman_outgoing) {
        m_anchors = ReadAnchors(AnchorsPath());
        // The file may hold more entries than the limit; resize keeps the first ones.
        if (m_anchors.size() > MAX_ANCHOR_ADDRESSES) m_anchors.resize(MAX_ANCHOR_ADDRESSES);
        LogPrintf("%i block-relay-only anchors will be tried for connections.\n", m_anchors.size());
    }

    uiInterface.InitMessage(_("Starting network threads…").translated);
    // From here on StopNodes writes peers.dat. A start that fails at the binds never gets this
    // far, so it does not replace the file with a table that was never loaded.
    m_addresses_initialized = true;

    if (!m_sem_outbound) m_sem_outbound = std::make_unique<CSemaphore>(std::min(m_max_outbound, m_max_connections));
    if (!m_sem_addnode) m_sem_addnode = std::make_unique<CSemaphore>(m_max_addnode);

    if (!m_msgproc) {
        LogPrintf("Internal error: %s\n", "m_msgproc");
        std::abort();
    }
    // Undoes what Interrupt set. Without this, threads launched after an earlier shutdown would
    // see the old stop signals and quit at once.
    InterruptSocks5(false);
    m_interrupt_net.reset();
    m_interrupt_msgproc = false;
    {
        std::lock_guard<std::mutex> lock(m_msgproc_mutex);
        m_msgproc_wake = false;
    }

    m_thread_socket_handler = std::thread(&util::TraceThread, "net", [this] { ThreadSocketHandler(); });
    if (!gArgs.GetBoolArg("-dnsseed", true)) {
        LogPrintf("DNS seeding disabled\n");
    } else {
        m_thread_dns_address_seed = std::thread(&util::TraceThread, "dnsseed", [this] { ThreadDNSAddressSeed(); });
    }
    m_thread_open_added_connections = std::thread(&util::TraceThread, "addcon", [this] { ThreadOpenAddedConnections(); });

    if (options.use_addrman_outgoing && !options.specified_outgoing.empty()) {
        if (m_client_interface) {
            m_client_interface->ThreadSafeMessageBox(
                _("Cannot provide specific connections and have addrman find outgoing connections at the same."), "",
                CClientUIInterface::STYLE_ERROR);
        }
        return false;
    }
    if (options.use_addrman_outgoing || !options.specified_outgoing.empty()) {
        // The list is copied into the closure because options is only a reference, which may be
        // gone while the thread still runs.
        m_thread_open_connections = std::thread(&util::TraceThread, "opencon",
                                                [this, connect = options.specified_outgoing] { ThreadOpenConnections(connect); });
    }

    m_thread_message_handler = std::thread(&util::TraceThread, "msghand", [this] { ThreadMessageHandler(); });

    if (gArgs.GetBoolArg("-dandelion", DEFAULT_DANDELION)) {
        LogPrintf("Dandelion privacy protocol enabled\n");
        m_thread_dandelion_shuffle = std::thread(&util::TraceThread, "dandelion", [this] { ThreadDandelionShuffle(); });
    }
    // ThreadI2PAcceptIncoming uses m_i2p_sam_session without a null check, so the thread must not
    // start without a session.
    if (options.i2p_accept_incoming && m_i2p_sam_session) {
        m_thread_i2p_accept_incoming =
            std::thread(&util::TraceThread, "i2paccept", [this] { ThreadI2PAcceptIncoming(); });
    }

    // The task holds a raw this and StopThreads does not cancel it, so the scheduler has to stop
    // running tasks before this object is destroyed.
    scheduler.scheduleEvery([this] { DumpAddresses(); }, DUMP_PEERS_INTERVAL);
    return true;
}

void CConnman::SetNetworkActive(bool active)
{
    LogPrintf("%s: %s\n", __func__, active ? "true" : "false");
    // A repeated setting is logged, but listeners are told only of a real change.
    if (m_network_active == active) return;
    m_network_active = active;
    uiInterface.NotifyNetworkActiveChanged(active);
}

// Only signals and returns at once; the waiting is done in StopThreads.
void CConnman::Interrupt()
{
    {
        // The flag is set under the mutex so that a waiter cannot test it, find it false, and then
        // miss the notification before it falls asleep.
        std::lock_guard<std::mutex> lock(m_msgproc_mutex);
        m_interrupt_msgproc = true;
    }
    m_msgproc_cond.notify_all();
    // Also cuts short sleeps on m_interrupt_net, such as the retry wait in
    // ThreadI2PAcceptIncoming.
    m_interrupt_net();
    InterruptSocks5(true);
    // At least one post each: a thread waiting on a semaphore sized 0 must wake too.
    if (m_sem_outbound) {
        for (int i = 0; i < std::max(m_max_outbound, 1); ++i) m_sem_outbound->post();
    }
    if (m_sem_addnode) {
        for (int i = 0; i < std::max(m_max_addnode, 1); ++i) m_sem_addnode->post();
    }
}

// Call Interrupt first, or a join may wait for a loop that was never told to end. The joinable
// tests cover threads Start did not launch, such as dnsseed when disabled; joining one of those
// would throw.
void CConnman::StopThreads()
{
    if (m_thread_i2p_accept_incoming.joinable()) m_thread_i2p_accept_incoming.join();
    if (m_thread_message_handler.joinable()) m_thread_message_handler.join();
    if (m_thread_open_connections.joinable()) m_thread_open_connections.join();
    if (m_thread_open_added_connections.joinable()) m_thread_open_added_connections.join();
    if (m_thread_dns_address_seed.joinable()) m_thread_dns_address_seed.join();
    if (m_thread_socket_handler.joinable()) m_thread_socket_handler.join();
    if (m_thread_dandelion_shuffle.joinable()) m_thread_dandelion_shuffle.join();
}

// The threads must have ended before this runs: m_listen_sockets and m_nodes_disconnected are
// walked here without a lock.
void CConnman::StopNodes()
{
    if (m_addresses_initialized) {
        DumpAddresses();
        m_addresses_initialized = false;
        if (m_use_addrman_outgoing) {
            // The anchors are collected before m_nodes is emptied below; afterwards the list would
            // come back empty.
            std::vector<CAddress> anchors = GetCurrentBlockRelayOnlyConns();
            if (anchors.size() > MAX_ANCHOR_ADDRESSES) anchors.resize(MAX_ANCHOR_ADDRESSES);
            DumpAnchors(AnchorsPath(), anchors);
        }
    }

    std::vector<CNode*> nodes;
    {
        // The tables point into the peers about to go; a late broadcast then finds
        // no destination and falls back instead of reaching a deleted peer.
        LOCK(cs_vNodes);
        ClearDandelionTables();
        // The swap empties m_nodes under the lock, so sockets are closed and peers deleted without
        // holding cs_vNodes.
        nodes.swap(m_nodes);
    }
    for (CNode* node : nodes) {
        node->CloseSocketDisconnect();
        DeleteNode(node);
    }

    for (ListenSocket& ls : m_listen_sockets) {
        if (ls.socket != INVALID_SOCKET && !CloseSocket(ls.socket)) {
            LogPrintf("CloseSocket(hListenSocket) failed with error %s\n", NetworkErrorString(WSAGetLastError()));
        }
    }

    for (CNode* node : m_nodes_disconnected) DeleteNode(node);
    m_nodes_disconnected.clear();
    m_listen_sockets.clear();
    // Start creates a semaphore only where none exists, so the reset lets a later start size them
    // from its own options.
    m_sem_outbound.reset();
    m_sem_addnode.reset();
}

// Returns copies of the addresses, which stay valid after the peers are deleted.
std::vector<CAddress> CConnman::GetCurrentBlockRelayOnlyConns() const
{
    std::vector<CAddress> ret;
    LOCK(cs_vNodes);
    for (const CNode* node : m_nodes) {
        if (node->IsBlockOnlyConn()) ret.push_back(node->m_addr);
    }
    return ret;
}

void CConnman::DumpAddresses()
{
    const int64_t start = GetTimeMillis();
    CAddrDB().Write(m_addrman);
    LogPrint(BCLog::NET, "Flushed %d addresses to peers.dat  %dms\n", m_addrman.size(), GetTimeMillis() - start);
}

void CConnman::AddAddrFetch(const std::string& dest)
{
    LOCK(m_addr_fetches_mutex);
    m_addr_fetches.push_back(dest);
}

// Each call starts a fresh hasher from the same seeds, so equal id and input give equal results
// for the life of this object, while other seeds give other results.
CSipHasher CConnman::GetDeterministicRandomizer(uint64_t id) const
{
    return CSipHasher(m_seed0, m_seed1).Write(id);
}

// Peers of one group share a value, which is what eviction groups by. The secret seeds keep
// outsiders from working out which groups sort last and are therefore protected.
uint64_t CConnman::CalculateKeyedNetGroup(const CAddress& address) const
{
    const std::vector<unsigned char> group = address.GetGroup(m_addrman.m_asmap);
    return GetDeterministicRandomizer(RANDOMIZER_ID_NETGROUP).Write(group.data(), group.size()).Finalize();
}

uint64_t CConnman::LocalNonce(NodeId id) const
{
    return GetDeterministicRandomizer(RANDOMIZER_ID_LOCALHOSTNONCE).Write(static_cast<uint64_t>(id)).Finalize();
}
