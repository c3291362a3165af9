// The connection manager's Dandelion tables: stem destinations among the outbound
// peers, a fixed route per inbound peer, the local destination, the embargoes,
// and their periodic reshuffle.

#include <dandelion.h>

#include <net.h>

#include <logging.h>
#include <random.h>
#include <shutdown.h>
#include <util/time.h>

#include <algorithm>
#include <cstdint>

// Keeps the tables that decide which peer a stem transaction goes to next. Connections enter
// through the two Register functions and leave through CloseDandelionConnections, while
// SelectFromDandelionDestinations picks a least-used destination wherever a route is needed. The
// tables are guarded by cs_vNodes: some functions assert that the caller holds it, others take it
// themselves, at times nested, so it has to be recursive. They store bare CNode pointers, so a
// node must be taken out of them before it is destroyed. ThreadDandelionShuffle redraws
// destinations and routes at random intervals and leaves the peer lists and embargoes alone.
const uint256 DANDELION_DISCOVERYHASH = uint256S("0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");

std::atomic<bool> g_ibd_complete{false};

namespace {
constexpr std::chrono::milliseconds SHUFFLE_POLL{100};
constexpr std::chrono::seconds IBD_POLL{1};

// Block-relay-only peers carry no transactions; feelers and address fetches leave
// within seconds. Stems only go through the peers that stay and relay.
bool MayBeDandelionDestination(const CNode* node)
{
    const ConnectionType type = node->GetConnectionType();
    return type == ConnectionType::OUTBOUND_FULL_RELAY || type == ConnectionType::MANUAL;
}

void EraseAll(std::vector<CNode*>& v, const CNode* node)
{
    v.erase(std::remove(v.begin(), v.end(), node), v.end());
}
} // namespace

// Returns false when the peer has no transaction relay state or already knows the hash, and true
// otherwise, even if inv was queued before. Callers here hold cs_vNodes already, so the lock order
// is cs_vNodes first, then m_inventory_mutex.
bool CConnman::PushDandelionInventory(CNode* node, const CInv& inv)
{
    if (!node->m_tx_relay) return false;
    LOCK(node->m_tx_relay->m_inventory_mutex);
    if (node->m_tx_relay->m_known_inventory.contains(inv.hash)) return false;
    node->m_tx_relay->m_dandelion_inventory.insert(inv);
    return true;
}

bool CConnman::isDandelionInbound(const CNode* node) const
{
    LOCK(cs_vNodes);
    return std::find(vDandelionInbound.begin(), vDandelionInbound.end(), node) != vDandelionInbound.end();
}

bool CConnman::isDandelionDestination(const CNode* node) const
{
    LOCK(cs_vNodes);
    return std::find(vDandelionDestination.begin(), vDandelionDestination.end(), node) != vDandelionDestination.end();
}

bool CConnman::isLocalDandelionDestinationSet() const
{
    LOCK(cs_vNodes);
    return localDandelionDestination != nullptr;
}

bool CConnman::setLocalDandelionDestination()
{
    LOCK(cs_vNodes);
    // An existing choice is kept, so the local destination stays the same until a shuffle, the
    // loss of that peer or a clearing of the tables changes it.
    if (!localDandelionDestination) {
        localDandelionDestination = SelectFromDandelionDestinations();
        LogPrint(BCLog::DANDELION, "Set local Dandelion destination:\n%s", GetDandelionRoutingDataDebugString());
    }
    return localDandelionDestination != nullptr;
}

CNode* CConnman::getDandelionDestination(CNode* node)
{
    LOCK(cs_vNodes);
    const auto it = mDandelionRoutes.find(node);
    if (it != mDandelionRoutes.end()) return it->second;
    // A node can lack a route because it was registered while there was no destination, or because
    // its destination left without a replacement. The route made here is stored, so later calls
    // give the same peer.
    CNode* destination = SelectFromDandelionDestinations();
    if (!destination) return nullptr;
    mDandelionRoutes.emplace(node, destination);
    LogPrint(BCLog::DANDELION, "Added Dandelion route:\n%s", GetDandelionRoutingDataDebugString());
    return destination;
}

bool CConnman::localDandelionDestinationPushInventory(const CInv& inv)
{
    LOCK(cs_vNodes);
    // The destination is chosen on first use. A false result can mean that there is none, or that
    // PushDandelionInventory turned the item down.
    if (!localDandelionDestination && !setLocalDandelionDestination()) return false;
    return PushDandelionInventory(localDandelionDestination, inv);
}

bool CConnman::insertDandelionEmbargo(const uint256& txid, const std::chrono::microseconds& time)
{
    LOCK(cs_vNodes);
    // emplace leaves an existing entry untouched, so a second embargo for the same txid neither
    // extends nor shortens the first, and the result is false.
    return mDandelionEmbargo.emplace(txid, time).second;
}

bool CConnman::isTxDandelionEmbargoed(const uint256& txid) const
{
    LOCK(cs_vNodes);
    const auto it = mDandelionEmbargo.find(txid);
    return it != mDandelionEmbargo.end() && GetTime<std::chrono::microseconds>() < it->second;
}

bool CConnman::removeDandelionEmbargo(const uint256& txid)
{
    LOCK(cs_vNodes);
    return mDandelionEmbargo.erase(txid) > 0;
}

std::vector<std::pair<uint256, std::chrono::microseconds>> CConnman::GetDandelionEmbargoes() const
{
    LOCK(cs_vNodes);
    return {mDandelionEmbargo.begin(), mDandelionEmbargo.end()};
}

// Only lists the entries; they stay in the map until removeDandelionEmbargo is called for them.
// Both time tests are strict: an embargo ending at 1000 holds at 999, is neither active nor listed
// at 1000, and is listed from 1001 on.
std::vector<uint256> CConnman::GetExpiredDandelionEmbargoes(std::chrono::microseconds now) const
{
    LOCK(cs_vNodes);
    std::vector<uint256> expired;
    for (const auto& [txid, time] : mDandelionEmbargo) {
        if (time < now) expired.push_back(txid);
    }
    return expired;
}

// Counts the routes that lead to each destination and draws at random among those with the fewest.
// With four inbound peers routed 2, 1 and 1 over three destinations, one of the last two is
// returned. Null means there is nothing to choose from, and callers must handle it.
CNode* CConnman::SelectFromDandelionDestinations() const
{
    LOCK(cs_vNodes);
    std::map<CNode*, uint64_t> load;
    // Each destination starts at zero so that one without routes still takes part and wins over
    // the used ones.
    for (CNode* destination : vDandelionDestination) load.emplace(destination, 0);
    if (load.empty()) return nullptr;
    for (const auto& [from, to] : mDandelionRoutes) {
        const auto it = load.find(to);
        if (it != load.end()) ++it->second;
    }
    uint64_t least = static_cast<uint32_t>(vDandelionInbound.size());
    for (const auto& [destination, count] : load) least = std::min(least, count);
    std::vector<CNode*> candidates;
    for (const auto& [destination, count] : load) {
        if (count == least) candidates.push_back(destination);
    }
    if (candidates.empty()) return nullptr;
    if (candidates.size() == 1) return candidates.front();
    return candidates[FastRandomContext().randrange(candidates.size())];
}

// The outbound peers that could become destinations and are not yet. Leaving out the current ones
// keeps vDandelionDestination free of duplicates when callers append a pick.
std::vector<CNode*> CConnman::DandelionDestinationCandidates() const
{
    AssertLockHeld(cs_vNodes);
    std::vector<CNode*> out;
    for (CNode* node : vDandelionOutbound) {
        if (!MayBeDandelionDestination(node)) continue;
        if (std::find(vDandelionDestination.begin(), vDandelionDestination.end(), node) != vDandelionDestination.end()) continue;
        out.push_back(node);
    }
    return out;
}

void CConnman::RegisterInboundDandelion(CNode* node)
{
    AssertLockHeld(cs_vNodes);
    vDandelionInbound.push_back(node);
    // Without a destination the peer is registered with no route, and getDandelionDestination
    // makes one when it is first asked.
    if (CNode* destination = SelectFromDandelionDestinations()) mDandelionRoutes.emplace(node, destination);
    LogPrint(BCLog::DANDELION, "Added inbound Dandelion connection:\n%s", GetDandelionRoutingDataDebugString());
}

void CConnman::RegisterOutboundDandelion(CNode* node)
{
    AssertLockHeld(cs_vNodes);
    vDandelionOutbound.push_back(node);
    if (MayBeDandelionDestination(node) && vDandelionDestination.size() < DANDELION_MAX_DESTINATIONS) {
        vDandelionDestination.push_back(node);
    }
    LogPrint(BCLog::DANDELION, "Added outbound Dandelion connection:\n%s", GetDandelionRoutingDataDebugString());
    // Queued for an outbound peer whether or not it became a destination. The result is ignored,
    // since a peer without relay state simply gets nothing.
    PushDandelionInventory(node, CInv(MSG_DANDELION_TX, DANDELION_DISCOVERYHASH));
}

// Removes the peer from every table and repairs what pointed to it. The order matters: the peer
// leaves the lists first, so neither the refill of the destinations nor the choice of a
// replacement can pick it again.
void CConnman::CloseDandelionConnections(const CNode* node)
{
    AssertLockHeld(cs_vNodes);
    const CNode* const peer = node;
    EraseAll(vDandelionInbound, peer);
    EraseAll(vDandelionOutbound, peer);
    const size_t destinations_before = vDandelionDestination.size();
    EraseAll(vDandelionDestination, peer);
    // Only the loss of a destination opens a place to refill; the departure of another peer leaves
    // the destinations as they are.
    if (vDandelionDestination.size() != destinations_before) {
        const std::vector<CNode*> candidates = DandelionDestinationCandidates();
        if (!candidates.empty()) vDandelionDestination.push_back(candidates[FastRandomContext().randrange(candidates.size())]);
    }
    // Chosen once, before the loop, so all routes through the lost peer move to the same
    // replacement. It is null when no destination is left, and those routes are then erased rather
    // than kept with a null target.
    CNode* const replacement = SelectFromDandelionDestinations();
    for (auto it = mDandelionRoutes.begin(); it != mDandelionRoutes.end();) {
        if (it->first == peer || (it->second == peer && !replacement)) {
            it = mDandelionRoutes.erase(it);
            continue;
        }
        if (it->second == peer) it->second = replacement;
        ++it;
    }
    if (localDandelionDestination == peer) localDandelionDestination = replacement;
}

void CConnman::ClearDandelionTables()
{
    AssertLockHeld(cs_vNodes);
    vDandelionInbound.clear();
    vDandelionOutbound.clear();
    vDandelionDestination.clear();
    mDandelionRoutes.clear();
    localDandelionDestination = nullptr;
}

void CConnman::DandelionShuffle()
{
    // The debug string takes the lock for itself and releases it, so peers may come or go between
    // this dump and the shuffle.
    LogPrint(BCLog::DANDELION, "Before Dandelion shuffle:\n%s", GetDandelionRoutingDataDebugString());
    {
        LOCK(cs_vNodes);
        mDandelionRoutes.clear();
        localDandelionDestination = nullptr;
        vDandelionDestination.clear();
        // Each pass adds a peer that DandelionDestinationCandidates then leaves out, so the loop
        // ends at the limit or when the candidates run out.
        while (vDandelionDestination.size() < DANDELION_MAX_DESTINATIONS) {
            const std::vector<CNode*> candidates = DandelionDestinationCandidates();
            if (candidates.empty()) break;
            vDandelionDestination.push_back(candidates[FastRandomContext().randrange(candidates.size())]);
        }
        // Routes are added one by one, and each choice counts those made before it, which spreads
        // the load: five inbound peers over two destinations split 3 and 2. The local destination
        // comes last and so falls on the one with 2.
        for (CNode* inbound : vDandelionInbound) {
            if (CNode* destination = SelectFromDandelionDestinations()) mDandelionRoutes.emplace(inbound, destination);
        }
        localDandelionDestination = SelectFromDandelionDestinations();
    }
    LogPrint(BCLog::DANDELION, "After Dandelion shuffle:\n%s", GetDandelionRoutingDataDebugString());
}

void CConnman::ThreadDandelionShuffle()
{
    // Routes made during the download would soon be stale; wait it out, but stay
    // stoppable by the manager's interrupt.
    while (!g_ibd_complete) {
        if (ShutdownRequested()) return;
        if (!m_interrupt_net.sleep_for(IBD_POLL)) return;
    }
    auto next_shuffle = PoissonNextSend(GetTime<std::chrono::microseconds>(), DANDELION_SHUFFLE_INTERVAL);
    while (!ShutdownRequested()) {
        const auto now = std::chrono::microseconds{GetTime<std::chrono::milliseconds>()};
        if (next_shuffle < now) {
            DandelionShuffle();
            // Drawn from the current time, not from the moment that was missed, so a long delay
            // leads to one shuffle and not to a burst of them.
            next_shuffle = PoissonNextSend(now, DANDELION_SHUFFLE_INTERVAL);
        }
        if (ShutdownRequested()) return;
        // The short sleep bounds how late a due shuffle or a shutdown request is noticed, about
        // 100 ms. A false result ends the thread.
        if (!m_interrupt_net.sleep_for(SHUFFLE_POLL)) return;
    }
}

std::string CConnman::GetDandelionRoutingDataDebugString() const
{
    LOCK(cs_vNodes);
    std::string out = "  vDandelionInbound: ";
    for (const CNode* node : vDandelionInbound) out += std::to_string(node->GetId()) + " ";
    out += "\n  vDandelionOutbound: ";
    for (const CNode* node : vDandelionOutbound) out += std::to_string(node->GetId()) + " ";
    out += "\n  vDandelionDestination: ";
    for (const CNode* node : vDandelionDestination) out += std::to_string(node->GetId()) + " ";
    out += "\n  mDandelionRoutes: ";
    // Both ends of a route are dereferenced here, so a stale pointer left in the map would already
    // do harm when logging.
    for (const auto& [from, to] : mDandelionRoutes) {
        out += "(" + std::to_string(from->GetId()) + "," + std::to_string(to->GetId()) + ") ";
    }
    out += "\n  localDandelionDestination: ";
    out += localDandelionDestination ? std::to_string(localDandelionDestination->GetId()) : "nullptr";
    out += "\n";
    return out;
}
