// Reaching peers by id or address for the message processor, and the address
// answers it gives to "getaddr".

#include <net.h>

#include <addrman.h>
#include <banman.h>
#include <random.h>
#include <util/time.h>

#include <algorithm>

// Runs func under the node-list lock, which comes after cs_main: a func that needs cs_main
// requires the caller to hold it already.
void CConnman::ForEachNode(const std::function<void(CNode*)>& func)
{
    LOCK(cs_vNodes);
    for (CNode* node : m_nodes) {
        if (node->m_successfully_connected && !node->m_disconnect) func(node);
    }
}

// Returns func's own result, so false can also mean that the peer is missing, still in its
// handshake or being disconnected.
bool CConnman::ForNode(NodeId id, const std::function<bool(CNode*)>& func)
{
    LOCK(cs_vNodes);
    for (CNode* node : m_nodes) {
        if (node->GetId() != id) continue;
        if (!node->m_successfully_connected || node->m_disconnect) return false;
        return func(node);
    }
    return false;
}

bool CConnman::DisconnectNode(const CNetAddr& addr)
{
    bool found = false;
    LOCK(cs_vNodes);
    for (CNode* node : m_nodes) {
        if (static_cast<const CNetAddr&>(node->m_addr) == addr) {
            // Merely marks the peer. The loop goes on because several connections may share one
            // address with different ports.
            node->m_disconnect = true;
            found = true;
        }
    }
    return found;
}

// False means we reached ourselves: the nonce is that of one of our own outbound connections whose
// handshake is still open.
bool CConnman::CheckIncomingNonce(uint64_t nonce)
{
    LOCK(cs_vNodes);
    for (const CNode* node : m_nodes) {
        if (!node->m_successfully_connected && !node->IsInboundConn() && node->GetLocalNonce() == nonce) return false;
    }
    return true;
}

// Banned and discouraged entries are removed after the selection, so the result can be shorter
// than max_addresses.
std::vector<CAddress> CConnman::GetAddresses(size_t max_addresses, size_t max_pct, std::optional<Network> network) const
{
    std::vector<CAddress> addresses = m_addrman.GetAddr(max_addresses, max_pct, network);
    if (m_banman) {
        addresses.erase(std::remove_if(addresses.begin(), addresses.end(),
                                       [this](const CAddress& addr) {
                                           return m_banman->IsDiscouraged(addr) || m_banman->IsBanned(addr);
                                       }),
                        addresses.end());
    }
    return addresses;
}

std::vector<CAddress> CConnman::GetAddresses(const CNode& requestor, size_t max_addresses, size_t max_pct)
{
    const Network network = requestor.ConnectedThroughNetwork();
    const auto now = GetTime<std::chrono::microseconds>();
    // Held during the refill too, so simultaneous requests share one new answer.
    LOCK(m_addr_response_mutex);
    CachedAddrResponse& cache = m_addr_response_caches[network];
    // While the entry lasts, every requestor on this network gets the same list, whatever limits
    // it passes; repeated requests reveal nothing new.
    if (cache.m_cache_entry_expiration < now) {
        cache.m_addrs_response_cache = GetAddresses(max_addresses, max_pct, /*network=*/std::nullopt);
        // A fixed lifetime would let a spy time refreshes; 21 to 27 hours hides it.
        cache.m_cache_entry_expiration =
            now + std::chrono::hours{21} + std::chrono::microseconds{GetRand(std::chrono::microseconds{std::chrono::hours{6}}.count())};
    }
    return cache.m_addrs_response_cache;
}
