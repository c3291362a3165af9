// Opening outbound connections: checks before connecting, name resolution, the
// direct, SOCKS5 and I2P paths, the new peer's record and its registration.

#include <net.h>

#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <logging.h>
#include <net/local.h>
#include <netbase.h>
#include <random.h>
#include <timedata.h>
#include <util/strencodings.h>

#include <cassert>

namespace {
// At most this many addresses of a host name are drawn from.
constexpr unsigned int MAX_CONNECT_LOOKUP_RESULTS{256};

/** The port a host string means when it names none: I2P has no ports. */
uint16_t DefaultPortFor(const std::string& host)
{
    // Only a host that parses as an I2P address gets port 0; ordinary names and other special
    // addresses get the chain's port.
    CNetAddr special;
    if (special.SetSpecial(host) && special.IsI2P()) return 0;
    return Params().GetDefaultPort();
}
} // namespace

void CConnman::OpenNetworkConnection(const CAddress& address, bool count_failure, CSemaphoreGrant* grant,
                                     const char* host, ConnectionType conn_type)
{
    assert(conn_type != ConnectionType::INBOUND && "conn_type != ConnectionType::INBOUND");
    if (m_interrupt_net || !m_network_active) return;

    // A named host can only be compared with the names of existing peers here, since its address
    // is not known until ConnectNode resolves it.
    if (!host) {
        if (m_banman && (m_banman->IsDiscouraged(address) || m_banman->IsBanned(address))) return;
        if (IsLocal(address) || AlreadyConnectedToAddress(address)) return;
    } else if (FindNode(std::string(host))) {
        return;
    }

    // Connecting can block for long, so it runs without cs_vNodes held.
    CNode* node = ConnectNode(address, host, count_failure, conn_type);
    if (!node) return;
    // From here the slot lives as long as the peer record. On the earlier returns the grant stays
    // with the caller, who can use it again or let it go.
    if (grant) grant->MoveTo(node->m_grant_outbound);
    // Must come before the peer is listed: once in m_nodes, the message handler can pick it up and
    // expects the processor's state to exist. It also keeps this call outside cs_vNodes.
    m_msgproc->InitializeNode(node);
    {
        // One lock covers both steps, so no other thread sees a listed outbound peer that the
        // Dandelion tables lack.
        LOCK(cs_vNodes);
        m_nodes.push_back(node);
        RegisterOutboundDandelion(node);
    }
}

CNode* CConnman::ConnectNode(CAddress address, const char* host, bool count_failure, ConnectionType conn_type)
{
    assert(conn_type != ConnectionType::INBOUND && "conn_type != ConnectionType::INBOUND");

    if (!host) {
        if (IsLocal(address)) return nullptr;
        // Compares address and port, which is narrower than the check in OpenNetworkConnection,
        // where a peer on the same IP address with another port matches too.
        if (FindNode(static_cast<const CService&>(address))) {
            LogPrintf("Failed to open new connection, already connected\n");
            return nullptr;
        }
    }

    LogPrint(BCLog::NET, "trying connection %s lastseen=%.1fhrs\n", host ? host : address.ToString(),
             host ? 0.0 : (GetAdjustedTime() - static_cast<int64_t>(address.nTime)) / 3600.0);

    const uint16_t default_port = host ? DefaultPortFor(host) : Params().GetDefaultPort();
    if (host) {
        std::vector<CService> resolved;
        // With a name proxy set, local DNS lookup is off: numeric hosts still parse here, while
        // real names are left for the proxy to resolve.
        if (Lookup(host, resolved, default_port, fNameLookup && !HaveNameProxy(), MAX_CONNECT_LOOKUP_RESULTS, g_dns_lookup) &&
            !resolved.empty()) {
            // Picks evenly among the results: with 3 of them the index is 0, 1 or 2. The services
            // are unknown at this point, hence NODE_NONE.
            address = CAddress(resolved[GetRand(resolved.size())], NODE_NONE);
            if (!address.IsValid()) {
                LogPrint(BCLog::NET, "Resolver returned invalid address %s for %s\n", address.ToString(), host);
                return nullptr;
            }
            // Held across the lookup and the renaming, so the record found cannot be deleted in
            // between.
            LOCK(cs_vNodes);
            if (CNode* existing = FindNode(static_cast<const CService&>(address))) {
                existing->MaybeSetAddrName(host);
                LogPrintf("Failed to open new connection, already connected\n");
                return nullptr;
            }
        }
    }

    std::unique_ptr<Sock> sock;
    CAddress addr_bind;
    bool connected = false;
    bool proxy_failed = false;
    // Valid when the caller gave an address or the host resolved. AddConnection passes an empty
    // one, so its unresolved names go to the name proxy branch below.
    if (address.IsValid()) {
        proxyType proxy;
        // The I2P session supplies its own socket and our address on that connection. Without a
        // session, an I2P address is tried like any other.
        if (address.IsI2P() && m_i2p_sam_session) {
            i2p::Connection conn;
            connected = m_i2p_sam_session->Connect(address, conn, proxy_failed);
            if (connected) {
                sock = std::move(conn.sock);
                addr_bind = CAddress(conn.me, NODE_NONE);
            }
        } else if (GetProxy(address.GetNetwork(), proxy)) {
            sock = CreateSock(proxy.m_address);
            if (!sock) return nullptr;
            connected = ConnectThroughProxy(proxy, address.ToStringIP(), address.GetPort(), *sock, nConnectTimeout, proxy_failed);
        } else {
            sock = CreateSock(address);
            if (!sock) return nullptr;
            connected = ConnectSocketDirectly(address, *sock, nConnectTimeout, conn_type == ConnectionType::MANUAL);
        }
        // A proxy that could not be reached says nothing about the address.
        if (!proxy_failed) m_addrman.Attempt(address, count_failure, GetAdjustedTime());
    } else if (host) {
        proxyType name_proxy;
        if (!GetNameProxy(name_proxy)) return nullptr;
        sock = CreateSock(name_proxy.m_address);
        if (!sock) return nullptr;
        std::string target;
        // Kept unless the host names a port: "example.org" uses the default, "example.org:1234"
        // connects to 1234.
        uint16_t port = default_port;
        SplitHostPort(host, port, target);
        connected = ConnectThroughProxy(name_proxy, target, port, *sock, nConnectTimeout, proxy_failed);
    } else {
        return nullptr;
    }
    // The socket still belongs to sock, so giving up here closes it.
    if (!connected) return nullptr;

    const NodeId id = GetNewNodeId();
    // Derived from the id, and given to the record so that CheckIncomingNonce can recognise it if
    // it comes back on an inbound connection.
    const uint64_t nonce = LocalNonce(id);
    // Only the I2P path has set this already. The socket has to be asked before Release below
    // hands it to the peer record.
    if (!addr_bind.IsValid()) addr_bind = GetBindAddress(sock->Get());
    CNode* node = new CNode(id, m_local_services, sock->Release(), address, CalculateKeyedNetGroup(address), nonce,
                            addr_bind, host ? host : "", conn_type, /*inbound_onion=*/false);
    node->AddRef();
    RandAddEvent(static_cast<uint32_t>(id));
    return node;
}

bool CConnman::AddConnection(const std::string& address, ConnectionType conn_type)
{
    // Stays unset for address fetches, which are bound only by the free outbound slots.
    std::optional<int> limit;
    switch (conn_type) {
    case ConnectionType::INBOUND:
    case ConnectionType::MANUAL:
    case ConnectionType::FEELER:
        return false;
    case ConnectionType::OUTBOUND_FULL_RELAY: limit = m_max_outbound_full_relay; break;
    case ConnectionType::BLOCK_RELAY_ONLY: limit = m_max_outbound_block_relay; break;
    case ConnectionType::ADDR_FETCH: break;
    }
    if (limit) {
        // The lock ends with this block, before the connection attempt. Peers still in their
        // handshake count too; with a limit of 2 and two such peers, a third is refused.
        LOCK(cs_vNodes);
        int count = 0;
        for (const CNode* node : m_nodes) {
            if (node->GetConnectionType() == conn_type) ++count;
        }
        if (count >= *limit) return false;
    }
    if (!m_sem_outbound) return false;
    // Takes a slot without waiting, so the caller is not held up when all are in use. If the
    // attempt fails, the slot is freed when this function returns.
    CSemaphoreGrant grant(*m_sem_outbound, /*try_grant=*/true);
    if (!grant) return false;
    OpenNetworkConnection(CAddress(), false, &grant, address.c_str(), conn_type);
    return true;
}

bool CConnman::AlreadyConnectedToAddress(const CAddress& address)
{
    return FindNode(static_cast<const CNetAddr&>(address)) || FindNode(address.ToStringIPPort());
}

bool CConnman::CheckIncomingNonce(uint64_t nonce)
{
    LOCK(cs_vNodes);
    for (const CNode* node : m_nodes) {
        // When we reach ourselves, our inbound end reads the nonce while our outbound end is still
        // waiting for its handshake, so inbound and fully connected peers need no look.
        if (!node->IsInboundConn() && !node->m_successfully_connected && node->GetLocalNonce() == nonce) return false;
    }
    return true;
}

void CConnman::AddWhitelistPermissionFlags(NetPermissionFlags& flags, const CNetAddr& address) const
{
    for (const NetWhitelistPermissions& entry : m_whitelisted_ranges) {
        if (entry.m_subnet.Match(address)) NetPermissions::AddFlag(flags, entry.m_flags);
    }
}
