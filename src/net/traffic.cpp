// Finding and dropping peers, walking them for message processing, and counting
// the bytes that cross every connection, with the daily upload budget.

#include <net.h>

#include <addrman.h>
#include <logging.h>
#include <netaddress.h>
#include <util/time.h>

namespace {
// The cycle is a span counted from a send, not a calendar day.
constexpr std::chrono::seconds UPLOAD_CYCLE{86400};
/** Kept back from the budget, per whole 10 minutes left, for serving new blocks. */
constexpr uint64_t RESERVE_PER_UNIT{4'000'000};
constexpr int64_t RESERVE_UNIT_SECONDS{600};
} // namespace

// The cast leaves the port out of the comparison, so with several peers at one address the first
// in m_nodes is returned.
CNode* CConnman::FindNode(const CNetAddr& ip)
{
    LOCK(cs_vNodes);
    for (CNode* node : m_nodes) {
        if (static_cast<const CNetAddr&>(node->m_addr) == ip) return node;
    }
    return nullptr;
}

CNode* CConnman::FindNode(const CSubNet& subnet)
{
    LOCK(cs_vNodes);
    for (CNode* node : m_nodes) {
        if (subnet.Match(node->m_addr)) return node;
    }
    return nullptr;
}

CNode* CConnman::FindNode(const std::string& name)
{
    LOCK(cs_vNodes);
    for (CNode* node : m_nodes) {
        if (node->GetAddrName() == name) return node;
    }
    return nullptr;
}

// Here the port counts too, unlike in the overload for CNetAddr.
CNode* CConnman::FindNode(const CService& service)
{
    LOCK(cs_vNodes);
    for (CNode* node : m_nodes) {
        if (static_cast<const CService&>(node->m_addr) == service) return node;
    }
    return nullptr;
}

// Marks every peer in the subnet, not just the first. The flag is all that is set; the socket
// thread closes the connections in DisconnectNodes.
bool CConnman::DisconnectNode(const CSubNet& subnet)
{
    bool disconnected = false;
    LOCK(cs_vNodes);
    for (CNode* node : m_nodes) {
        if (!subnet.Match(node->m_addr)) continue;
        LogPrint(BCLog::NET, "disconnect by subnet%s matched peer=%d; disconnecting\n",
                 fLogIPs ? "=" + subnet.ToString() : "", node->GetId());
        node->m_disconnect = true;
        disconnected = true;
    }
    return disconnected;
}

bool CConnman::DisconnectNode(const CNetAddr& addr)
{
    // A subnet built from one address covers just that host, so all peers at it are dropped,
    // whatever their port.
    return DisconnectNode(CSubNet(addr));
}

bool CConnman::DisconnectNode(const std::string& name)
{
    // Held across FindNode, which locks it again, so the mutex must be recursive. Without it
    // DisconnectNodes could remove and delete the peer before the flag is set.
    LOCK(cs_vNodes);
    CNode* node = FindNode(name);
    if (!node) return false;
    LogPrint(BCLog::NET, "disconnect by address%s matched peer=%d; disconnecting\n", fLogIPs ? "=" + name : "",
             node->GetId());
    node->m_disconnect = true;
    return true;
}

bool CConnman::DisconnectNode(NodeId id)
{
    LOCK(cs_vNodes);
    for (CNode* node : m_nodes) {
        if (node->GetId() != id) continue;
        LogPrint(BCLog::NET, "disconnect by id peer=%d; disconnecting\n", id);
        node->m_disconnect = true;
        return true;
    }
    return false;
}

bool CConnman::NodeFullyConnected(const CNode* node)
{
    return node && node->m_successfully_connected && !node->m_disconnect;
}

// Runs func with cs_vNodes held, so the peer cannot be removed meanwhile. False can mean an
// unknown id, a peer not ready or already leaving, or the answer of func itself.
bool CConnman::ForNode(NodeId id, std::function<bool(CNode*)> func)
{
    LOCK(cs_vNodes);
    for (CNode* node : m_nodes) {
        if (node->GetId() != id) continue;
        return NodeFullyConnected(node) && func(node);
    }
    return false;
}

// The lock is held for the whole walk, so a slow func delays the socket thread.
void CConnman::ForEachNode(const std::function<void(CNode*)>& func)
{
    LOCK(cs_vNodes);
    for (CNode* node : m_nodes) {
        if (NodeFullyConnected(node)) func(node);
    }
}

size_t CConnman::GetNodeCount(ConnectionDirection flags) const
{
    LOCK(cs_vNodes);
    if (flags == ConnectionDirection::Both) return m_nodes.size();
    const int wanted = static_cast<int>(flags);
    size_t count = 0;
    for (const CNode* node : m_nodes) {
        const ConnectionDirection dir = node->IsInboundConn() ? ConnectionDirection::In : ConnectionDirection::Out;
        // Directions are used as bits, so the test works on a mask.
        if (wanted & static_cast<int>(dir)) ++count;
    }
    return count;
}

void CConnman::GetNodeStats(std::vector<CNodeStats>& stats) const
{
    stats.clear();
    LOCK(cs_vNodes);
    stats.reserve(m_nodes.size());
    for (CNode* node : m_nodes) {
        stats.emplace_back();
        node->copyStats(stats.back(), m_addrman.m_asmap);
    }
}

void CConnman::RecordBytesRecv(uint64_t bytes)
{
    LOCK(cs_recv_total);
    m_recv_total += bytes;
}

// The budget cycle rolls over on a send, not by a timer: the first one more than 86400 seconds
// after the start opens a new cycle.
void CConnman::RecordBytesSent(uint64_t bytes)
{
    LOCK(cs_send_total);
    m_send_total += bytes;
    const int64_t now = GetTime();
    if (m_cycle_start + UPLOAD_CYCLE.count() < now) {
        m_cycle_start = now;
        // The send that opens the cycle is charged to it.
        m_cycle_bytes_sent = bytes;
    } else {
        m_cycle_bytes_sent += bytes;
    }
}

uint64_t CConnman::GetTotalBytesRecv() const
{
    LOCK(cs_recv_total);
    return m_recv_total;
}

uint64_t CConnman::GetTotalBytesSent() const
{
    LOCK(cs_send_total);
    return m_send_total;
}

uint64_t CConnman::GetMaxOutboundTarget() const
{
    LOCK(cs_send_total);
    return m_upload_target;
}

std::chrono::seconds CConnman::GetMaxOutboundTimeframe() const
{
    return UPLOAD_CYCLE;
}

// Zero is returned when no target is set as well as when the cycle has run out. A start of 0 means
// no cycle has begun, so the full length is left.
std::chrono::seconds CConnman::GetMaxOutboundTimeLeftInCycle() const
{
    LOCK(cs_send_total);
    if (m_upload_target == 0) return std::chrono::seconds{0};
    if (m_cycle_start == 0) return UPLOAD_CYCLE;
    const int64_t end = m_cycle_start + UPLOAD_CYCLE.count();
    const int64_t now = GetTime();
    return std::chrono::seconds{end < now ? 0 : end - now};
}

// Zero also stands for no target, so callers must tell that from a spent budget.
uint64_t CConnman::GetOutboundTargetBytesLeft() const
{
    LOCK(cs_send_total);
    if (m_upload_target == 0) return 0;
    return m_cycle_bytes_sent >= m_upload_target ? 0 : m_upload_target - m_cycle_bytes_sent;
}

// Without a target nothing is ever reached. The historical limit trips earlier, to leave room for
// new blocks: with 86400 seconds left the reserve is 144 times 4000000, or 576000000 bytes, so a
// target of 1000000000 is reached at 424000000. The reserve shrinks as the cycle runs.
bool CConnman::OutboundTargetReached(bool historical_block_serving_limit) const
{
    LOCK(cs_send_total);
    if (m_upload_target == 0) return false;
    if (!historical_block_serving_limit) return m_cycle_bytes_sent >= m_upload_target;
    // The called method takes cs_send_total again, which needs a recursive mutex.
    const uint64_t units_left = static_cast<uint64_t>(GetMaxOutboundTimeLeftInCycle().count() / RESERVE_UNIT_SECONDS);
    const uint64_t reserve = units_left * RESERVE_PER_UNIT;
    // The first test must come first: a reserve above the target would make the unsigned
    // subtraction wrap to a huge value.
    return reserve >= m_upload_target || m_cycle_bytes_sent >= m_upload_target - reserve;
}

// One stored time serves all callers: until it has passed, each gets the same value, so a second
// inbound connection gives an observer no further timing samples.
std::chrono::microseconds CConnman::PoissonNextSendInbound(std::chrono::microseconds now,
                                                           std::chrono::seconds average_interval)
{
    // Only the message handler calls this, so the read-compare-write needs no lock.
    if (m_next_inbound_inv_send.load() < now) m_next_inbound_inv_send = PoissonNextSend(now, average_interval);
    return m_next_inbound_inv_send;
}
