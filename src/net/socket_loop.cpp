// The "net" thread: disconnections, readiness, accepting, reading and writing.

#include <net.h>

#include <banman.h>
#include <logging.h>
#include <net/local.h>
#include <netbase.h>
#include <node/ui_interface.h>
#include <random.h>
#include <util/args.h>
#include <util/log_ratelimit.h>
#include <util/time.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>

namespace {
// Also bounds how long an idle loop takes to notice a disconnect flag or newly queued output.
constexpr std::chrono::milliseconds SELECT_TIMEOUT{50};
constexpr int64_t TIMEOUT_INTERVAL{20 * 60};
constexpr size_t RECV_CHUNK{0x10000};
} // namespace

// Peers marked for disconnection during one pass are taken out at the start of the next, before
// the sockets are polled again.
void CConnman::ThreadSocketHandler()
{
    while (!m_interrupt_net) {
        DisconnectNodes();
        NotifyNumConnectionsChanged();
        SocketHandler();
    }
}

// Works in two stages. A marked peer leaves m_nodes and loses its socket and outbound slot at
// once, but the object is deleted only when its reference count is zero, because others may still
// hold the pointer.
void CConnman::DisconnectNodes()
{
    {
        LOCK(cs_vNodes);
        if (!m_network_active) {
            for (CNode* node : m_nodes) {
                if (!node->m_disconnect) {
                    LogPrint(BCLog::NET, "Network not active, dropping peer=%d\n", node->GetId());
                    node->m_disconnect = true;
                }
            }
        }
        // The loop erases from m_nodes, so it must iterate over a copy.
        const std::vector<CNode*> nodes_copy = m_nodes;
        for (CNode* node : nodes_copy) {
            if (!node->m_disconnect) continue;
            m_nodes.erase(std::remove(m_nodes.begin(), m_nodes.end(), node), m_nodes.end());
            // Released now rather than at deletion, so a new outbound connection need not wait for
            // the last reference to go.
            node->m_grant_outbound.Release();
            node->CloseSocketDisconnect();
            // Gives up the reference that came with membership of m_nodes;
            // CreateNodeFromAcceptedSocket takes it for inbound peers.
            node->Release();
            m_nodes_disconnected.push_back(node);
        }
    }
    const std::list<CNode*> disconnected_copy = m_nodes_disconnected;
    for (CNode* node : disconnected_copy) {
        // A peer still in use stays on the list and is looked at again on the next pass.
        if (node->GetRefCount() > 0) continue;
        {
            LOCK(cs_vNodes);
            // Has to come before DeleteNode, while the pointer is still valid.
            CloseDandelionConnections(node);
            LogPrint(BCLog::DANDELION, "Removed Dandelion connection:\n%s", GetDandelionRoutingDataDebugString());
        }
        m_nodes_disconnected.remove(node);
        DeleteNode(node);
    }
}

// Compares only totals: one peer leaving and another joining between two calls sends no
// notification. The lock is released before the interface is called.
void CConnman::NotifyNumConnectionsChanged()
{
    const size_t count = WITH_LOCK(cs_vNodes, return m_nodes.size());
    if (count == m_prev_node_count) return;
    m_prev_node_count = static_cast<unsigned int>(count);
    if (m_client_interface) m_client_interface->NotifyNumConnectionsChanged(static_cast<int>(count));
}

// Builds the poll set from the listening sockets and the peers, waits at most SELECT_TIMEOUT, and
// sorts the results into sockets to read, to write and in error. The sets come back empty on a
// timeout or an interruption.
CConnman::SocketReadiness CConnman::SocketEvents()
{
    // poll() rather than select(): descriptors above FD_SETSIZE are served too.
    std::vector<pollfd> fds;
    // Calls for the same socket follow each other directly, so comparing with the last entry is
    // enough to merge their events.
    auto add = [&](SOCKET s, short events) {
        if (!fds.empty() && fds.back().fd == s) {
            fds.back().events |= events;
        } else {
            fds.push_back(pollfd{s, events, 0});
        }
    };
    for (const ListenSocket& ls : m_listen_sockets) add(ls.socket, POLLIN);
    {
        LOCK(cs_vNodes);
        for (CNode* node : m_nodes) {
            const bool select_recv = !node->m_pause_recv;
            // The send lock is released again before m_socket_mutex is taken, so the two are not
            // nested here.
            const bool select_send = WITH_LOCK(node->m_send_mutex, return !node->m_send_queue.empty());
            LOCK(node->m_socket_mutex);
            if (node->m_socket == INVALID_SOCKET) continue;
            // Errors are always reported; a peer with output pending is not read.
            add(node->m_socket, 0);
            if (select_send) {
                add(node->m_socket, POLLOUT);
            } else if (select_recv) {
                add(node->m_socket, POLLIN);
            }
        }
    }

    SocketReadiness ready;
    // With nothing to poll, this sleep keeps the loop from spinning and, unlike poll, ends at once
    // on an interruption.
    if (fds.empty()) {
        m_interrupt_net.sleep_for(SELECT_TIMEOUT);
        return ready;
    }
    const int n = poll(fds.data(), fds.size(), static_cast<int>(SELECT_TIMEOUT.count()));
    if (m_interrupt_net) return ready;
    if (n == SOCKET_ERROR) {
        LogPrintf("socket select error %s\n", NetworkErrorString(WSAGetLastError()));
        // After a failed poll the returned events mean nothing, so the sockets that wanted reading
        // are all tried. Accepted peer sockets are non-blocking, so an idle one only yields a
        // transient error.
        for (const pollfd& p : fds) {
            if (p.events & POLLIN) ready.recv.insert(p.fd);
        }
        if (!m_interrupt_net.sleep_for(SELECT_TIMEOUT)) return {};
        return ready;
    }
    for (const pollfd& p : fds) {
        if (p.revents & POLLIN) ready.recv.insert(p.fd);
        if (p.revents & POLLOUT) ready.send.insert(p.fd);
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) ready.error.insert(p.fd);
    }
    return ready;
}

// One pass over the sockets: accept first, then for each peer read, write and check for
// inactivity. Peers are closed or marked here but not removed, which is left to DisconnectNodes.
void CConnman::SocketHandler()
{
    const SocketReadiness ready = SocketEvents();
    if (m_interrupt_net) return;

    for (const ListenSocket& ls : m_listen_sockets) {
        if (ls.socket != INVALID_SOCKET && ready.recv.count(ls.socket)) AcceptConnection(ls);
    }

    std::vector<CNode*> nodes_copy;
    {
        LOCK(cs_vNodes);
        nodes_copy = m_nodes;
        // The references keep the peers alive after cs_vNodes is released, so slow socket work
        // does not hold that lock.
        for (CNode* node : nodes_copy) node->AddRef();
    }
    for (CNode* node : nodes_copy) {
        if (m_interrupt_net) return; // StopNodes deletes the peers regardless of references
        bool recv_set, send_set, error_set;
        {
            LOCK(node->m_socket_mutex);
            // The socket may have been closed since the poll, so it is read again under its lock.
            if (node->m_socket == INVALID_SOCKET) continue;
            recv_set = ready.recv.count(node->m_socket) > 0;
            send_set = ready.send.count(node->m_socket) > 0;
            error_set = ready.error.count(node->m_socket) > 0;
        }
        // A read is also tried on an error, even for a paused peer, because recv then reports the
        // error or the end of the stream.
        if (recv_set || error_set) {
            std::array<uint8_t, RECV_CHUNK> buf;
            ssize_t n;
            int err = 0;
            {
                LOCK(node->m_socket_mutex);
                // Checked once more, since the lock was released in between.
                if (node->m_socket == INVALID_SOCKET) continue;
                // One read of at most 65536 bytes per peer and pass, so a busy peer cannot keep
                // the others waiting.
                n = recv(node->m_socket, buf.data(), buf.size(), 0);
                if (n < 0) err = WSAGetLastError();
            }
            if (n > 0) {
                RecordBytesRecv(static_cast<uint64_t>(n));
                bool complete = false;
                if (!node->ReceiveMsgBytes(Span<const uint8_t>(buf.data(), static_cast<size_t>(n)), complete)) {
                    node->CloseSocketDisconnect();
                }
                if (complete) {
                    size_t size_added = 0;
                    // Only the newly completed messages are summed, because the splice below
                    // empties m_recv_queue each time.
                    for (const CNetMessage& msg : node->m_recv_queue) size_added += msg.m_wire_size;
                    {
                        LOCK(node->m_process_mutex);
                        node->m_process_queue.splice(node->m_process_queue.end(), node->m_recv_queue);
                        node->m_process_queue_size += size_added;
                        // While this is set, SocketEvents stops asking to read from the peer. The
                        // limit is checked after whole messages are added, so the queue can exceed
                        // it by what one read completed.
                        node->m_pause_recv = node->m_process_queue_size > m_receive_flood_size;
                    }
                    WakeMessageHandler();
                }
            } else if (n == 0) {
                if (!node->m_disconnect) LogPrint(BCLog::NET, "socket closed for peer=%d\n", node->GetId());
                node->CloseSocketDisconnect();
            } else if (!IsTransientSocketError(err)) {
                if (!node->m_disconnect) {
                    LogPrint(BCLog::NET, "socket recv error for peer=%d: %s\n", node->GetId(), NetworkErrorString(err));
                }
                node->CloseSocketDisconnect();
            }
        }
        if (send_set) {
            const size_t bytes_sent = WITH_LOCK(node->m_send_mutex, return SocketSendData(*node));
            if (bytes_sent) RecordBytesSent(bytes_sent);
        }
        // Only the flag is set; the next DisconnectNodes closes the socket.
        if (InactivityCheck(*node)) node->m_disconnect = true;
    }
    // Runs over the whole copy, so peers skipped by a continue above lose their reference too.
    LOCK(cs_vNodes);
    for (CNode* node : nodes_copy) node->Release();
}

void CConnman::AcceptConnection(const ListenSocket& listen_socket)
{
    sockaddr_storage storage{};
    socklen_t len = sizeof(storage);
    const SOCKET s = accept(listen_socket.socket, reinterpret_cast<sockaddr*>(&storage), &len);
    if (s == INVALID_SOCKET) {
        const int err = WSAGetLastError();
        // Out of descriptors, accept fails on every pass: a bounded log.
        static LogRateLimiter failure_log{std::chrono::seconds{10}};
        // Would-block only means that the waiting connection was gone before accept ran, so it is
        // not logged.
        if (err != WSAEWOULDBLOCK) {
            if (const auto held_back = failure_log.Allow()) {
                LogPrintf("socket error accept failed: %s (%u more not logged)\n", NetworkErrorString(err), *held_back);
            }
        }
        return;
    }
    CAddress addr;
    if (!addr.SetSockAddr(reinterpret_cast<const sockaddr*>(&storage))) LogPrintf("Warning: Unknown socket family\n");
    // Ownership of the socket passes on here: the callee either closes it or gives it to the new
    // peer.
    CreateNodeFromAcceptedSocket(s, listen_socket.permissions, GetBindAddress(s), addr);
}

// Decides whether an accepted socket becomes a peer. It owns the socket, so each refusal must
// close it. Permissions are settled first, because the ban and discouragement checks depend on
// NoBan.
void CConnman::CreateNodeFromAcceptedSocket(SOCKET socket, NetPermissionFlags permissions, const CAddress& addr_bind,
                                            const CAddress& addr)
{
    // Inbound peers get what the outbound share leaves: 125 connections with 11 outbound leave
    // 114.
    const int max_inbound = m_max_connections - m_max_outbound;
    const bool inbound_onion = std::find(m_onion_binds.begin(), m_onion_binds.end(), addr_bind) != m_onion_binds.end();

    // An onion-service peer arrives from the local Tor daemon: whitelisting
    // localhost must not grant it anything.
    if (!inbound_onion) AddWhitelistPermissionFlags(permissions, addr);
    // Implicit marks permissions that were given without naming them. It is replaced by real flags
    // here: Mempool and NoBan are always added, Relay unless switched off, ForceRelay only if
    // switched on.
    if (NetPermissions::HasFlag(permissions, NetPermissionFlags::Implicit)) {
        NetPermissions::ClearFlag(permissions, NetPermissionFlags::Implicit);
        if (gArgs.GetBoolArg("-whitelistforcerelay", false)) NetPermissions::AddFlag(permissions, NetPermissionFlags::ForceRelay);
        if (gArgs.GetBoolArg("-whitelistrelay", true)) NetPermissions::AddFlag(permissions, NetPermissionFlags::Relay);
        NetPermissions::AddFlag(permissions, NetPermissionFlags::Mempool);
        NetPermissions::AddFlag(permissions, NetPermissionFlags::NoBan);
    }

    int inbound = 0;
    {
        LOCK(cs_vNodes);
        for (const CNode* node : m_nodes) {
            if (node->IsInboundConn()) ++inbound;
        }
    }
    auto refuse = [&](const char* why) {
        LogPrint(BCLog::NET, why, addr.ToString());
        CloseSocket(socket);
    };
    if (!m_network_active) return refuse("connection from %s dropped: not accepting new connections\n");

    SetSocketNoDelay(socket);
    // Neither accept() nor the I2P hand-off passes O_NONBLOCK on. A blocking peer
    // socket lets one peer that stops reading stall every send to it, and with it
    // the message handler and the socket loop.
    if (!SetSocketNonBlocking(socket, true)) {
        LogPrintf("Error setting socket to non-blocking: %s\n", NetworkErrorString(WSAGetLastError()));
        CloseSocket(socket);
        return;
    }

    const bool noban = NetPermissions::HasFlag(permissions, NetPermissionFlags::NoBan);
    if (m_banman && m_banman->IsBanned(addr) && !noban) return refuse("connection from %s dropped (banned)\n");
    const bool discouraged = m_banman && m_banman->IsDiscouraged(addr);
    // The last free slot is withheld from discouraged peers: with a maximum of 100, one is refused
    // from 99 inbound peers on, while others still get in.
    if (discouraged && !noban && inbound + 1 >= max_inbound) return refuse("connection from %s dropped (discouraged)\n");
    // Eviction comes after the other refusals, so no peer loses its place to a connection that
    // would be turned away anyway.
    if (inbound >= max_inbound && !AttemptToEvictConnection()) {
        LogPrint(BCLog::NET, "failed to find an eviction candidate - connection dropped (full)\n");
        CloseSocket(socket);
        return;
    }

    const NodeId id = GetNewNodeId();
    const uint64_t nonce = LocalNonce(id);
    ServiceFlags services = m_local_services;
    if (NetPermissions::HasFlag(permissions, NetPermissionFlags::BloomFilter)) {
        services = static_cast<ServiceFlags>(services | NODE_BLOOM);
    }
    CNode* node = new CNode(id, services, socket, addr, CalculateKeyedNetGroup(addr), nonce, addr_bind, "",
                            ConnectionType::INBOUND, inbound_onion);
    // The reference that stands for membership of m_nodes; DisconnectNodes releases it.
    node->AddRef();
    node->m_permission_flags = permissions;
    node->m_prefer_evict = discouraged;
    // The message processor must know the peer before it enters m_nodes, where other threads can
    // find it.
    m_msgproc->InitializeNode(node);
    LogPrint(BCLog::NET, "connection from %s accepted\n", addr.ToString());
    {
        LOCK(cs_vNodes);
        m_nodes.push_back(node);
        RegisterInboundDandelion(node);
    }
    RandAddEvent(static_cast<uint32_t>(id));
}

// Ends what InitializeNode began, and must do so while the object still exists. The peer must
// already be out of m_nodes and unreferenced.
void CConnman::DeleteNode(CNode* node)
{
    if (!node) {
        LogPrintf("Internal error: %s\n", "pnode");
        std::abort();
    }
    m_msgproc->FinalizeNode(*node);
    delete node;
}

// The comparison is strict: with a timeout of 60, a peer connected at 1000 is checked from 1061
// on. Passing now spares a second clock reading.
bool CConnman::ShouldRunInactivityChecks(const CNode& node, std::optional<int64_t> now) const
{
    return node.m_time_connected + m_peer_connect_timeout < now.value_or(GetTimeSeconds());
}

bool CConnman::InactivityCheck(const CNode& node) const
{
    // The system clock, as for m_last_send and m_last_recv: mock time never
    // drops peers.
    const int64_t now = GetTimeSeconds();
    if (!ShouldRunInactivityChecks(node, now)) return false;
    // Zero means that nothing was ever received or sent, so the grace period for a new connection
    // was used up in silence.
    if (node.m_last_recv == 0 || node.m_last_send == 0) {
        LogPrint(BCLog::NET, "socket no message in first %i seconds, %d %d peer=%d\n", m_peer_connect_timeout,
                 node.m_last_recv != 0, node.m_last_send != 0, node.GetId());
        return true;
    }
    // A gap of exactly 1200 seconds is still accepted; 1201 drops the peer.
    if (now > node.m_last_send + TIMEOUT_INTERVAL) {
        LogPrint(BCLog::NET, "socket sending timeout: %is peer=%d\n", now - node.m_last_send, node.GetId());
        return true;
    }
    if (now > node.m_last_recv + TIMEOUT_INTERVAL) {
        LogPrint(BCLog::NET, "socket receive timeout: %is peer=%d\n", now - node.m_last_recv, node.GetId());
        return true;
    }
    // Bytes have gone both ways by now, yet the handshake did not finish within the grace period.
    if (!node.m_successfully_connected) {
        LogPrint(BCLog::NET, "version handshake timeout peer=%d\n", node.GetId());
        return true;
    }
    return false;
}
