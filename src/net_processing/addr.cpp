// Address relay: received "addr"/"addrv2" (rate-limited, filtered, stored and
// relayed to one or two peers a day), "getaddr" answers, and the timed send of a
// peer's queued addresses with the occasional advertisement of our own.

#include <net_processing/impl.h>

#include <addrman.h>
#include <banman.h>
#include <logging.h>
#include <net/local.h>
#include <netmessagemaker.h>
#include <timedata.h>
#include <util/time.h>
#include <validation.h>

#include <algorithm>
#include <array>
#include <cassert>

namespace {
/** Purpose of the connection manager's keyed hasher for relay target choice. */
constexpr uint64_t RANDOMIZER_ID_ADDRESS_RELAY{0x3cac0035b5866b90ULL};
/** Received addresses younger than this are relayed onward. */
constexpr int64_t ADDR_RELAY_MAX_AGE{10 * 60};
/** A missing or future time is replaced by now minus this. */
constexpr int64_t ADDR_UNKNOWN_TIME_AGE{5 * 24 * 60 * 60};
/** Stored addresses are made this much older than received. */
constexpr int64_t ADDR_STORE_PENALTY{2 * 60 * 60};
/** Relay targets stay the same for this long per address. */
constexpr int64_t ADDR_RELAY_TARGET_PERIOD{24 * 60 * 60};
/** A send queue's reserved space beyond this is released after a send. */
constexpr size_t ADDR_QUEUE_KEEP_CAPACITY{40};

bool PeerWantsAddr(const Peer& peer, const CAddress& addr)
{
    // Peers that did not ask for addrv2 can be sent only addresses that fit the older format.
    return peer.m_addrv2_wanted || addr.IsAddrV1Compatible();
}
} // namespace

// Queues an address for MaybeSendAddr, unless the peer knows it or cannot read it. It is not
// marked as known here but when the queue is flushed.
void PeerManagerImpl::PushAddress(Peer& peer, const CAddress& addr, FastRandomContext& rng)
{
    // Callers must first check that the peer takes part in address relay.
    assert(peer.m_addr_known);
    if (!addr.IsValid() || peer.m_addr_known->contains(addr.GetKey()) || !PeerWantsAddr(peer, addr)) return;
    if (peer.m_addr_send_queue.size() < MAX_ADDRS_PER_MESSAGE) {
        peer.m_addr_send_queue.push_back(addr);
    } else {
        // A full queue overwrites a random entry, so its size stays bounded and newer addresses
        // still get a chance.
        peer.m_addr_send_queue[rng.randrange(peer.m_addr_send_queue.size())] = addr;
    }
}

void PeerManagerImpl::RelayAddress(NodeId originator, const CAddress& addr, bool reachable)
{
    if (!reachable && !addr.IsIPv4() && !addr.IsIPv6() && !addr.IsTor() && !addr.IsI2P()) return;

    // Keyed by the address and the day, so an address goes to the same peers all
    // day and their filters stop repeats.
    const uint64_t hash_addr = addr.GetHash();
    // Adding hash_addr to the time spreads the daily change of targets over the day: with
    // hash_addr 3600 the quotient steps at 23:00 UTC rather than at midnight.
    const CSipHasher hasher = m_connman.GetDeterministicRandomizer(RANDOMIZER_ID_ADDRESS_RELAY)
                                  .Write(hash_addr << 32)
                                  .Write((GetTime() + hash_addr) / ADDR_RELAY_TARGET_PERIOD);
    // Reachable addresses go to two peers, others to one or two depending on a hash bit that stays
    // fixed for the period.
    const unsigned int nRelayNodes = (reachable || (hasher.Finalize() & 1)) ? 2 : 1;

    std::array<std::pair<uint64_t, Peer*>, 2> best{{{0, nullptr}, {0, nullptr}}};
    assert(nRelayNodes <= best.size());

    // Held until the end, since best keeps raw pointers to peers owned by the map.
    LOCK(m_peer_mutex);
    for (auto& [id, peer] : m_peer_map) {
        if (!peer->m_addr_known || id == originator || !PeerWantsAddr(*peer, addr)) continue;
        const uint64_t hashKey = CSipHasher(hasher).Write(static_cast<uint64_t>(id)).Finalize();
        for (unsigned int i = 0; i < nRelayNodes; i++) {
            // Keeps the highest keys in descending order. Keys 5, 9, 7 with two targets give (5),
            // then (9, 5), then (9, 7): the copy shifts lower entries down before the new one is
            // written.
            if (hashKey > best[i].first) {
                std::copy(best.begin() + i, best.begin() + nRelayNodes - 1, best.begin() + i + 1);
                best[i] = std::make_pair(hashKey, peer.get());
                break;
            }
        }
    }
    FastRandomContext insecure_rand;
    // A zero key marks an unused slot, when fewer peers qualify than are wanted.
    for (unsigned int i = 0; i < nRelayNodes && best[i].first != 0; i++) {
        PushAddress(*best[i].second, addr, insecure_rand);
    }
}

void PeerManagerImpl::ProcessAddr(CNode& pfrom, Peer& peer, const std::string& msg_type, CDataStream& vRecv,
                                  const std::atomic<bool>& interruptMsgProc)
{
    const int stream_version = vRecv.GetVersion();
    // The format flag must be set before unpacking, because it selects how each address is read.
    if (msg_type == NetMsgType::ADDRV2) vRecv.SetVersion(stream_version | ADDRV2_FORMAT);
    std::vector<CAddress> vAddr;
    vRecv >> vAddr;
    vRecv.SetVersion(stream_version);

    if (!peer.m_addr_known) {
        LogPrint(BCLog::NET, "ignoring %s message from %s peer=%d\n", msg_type,
                 ConnectionTypeAsString(pfrom.GetConnectionType()), pfrom.GetId());
        return;
    }
    if (vAddr.size() > MAX_ADDRS_PER_MESSAGE) {
        Misbehaving(pfrom.GetId(), 20, strprintf("%s message size = %u", msg_type, vAddr.size()));
        return;
    }

    std::vector<CAddress> vAddrOk;
    const int64_t nNow = GetAdjustedTime();
    const int64_t nSince = nNow - ADDR_RELAY_MAX_AGE;

    const auto current_time = GetTime<std::chrono::microseconds>();
    // A balance already at or above the cap is left alone rather than cut down to it.
    if (peer.m_addr_tokens < MAX_ADDR_TOKENS) {
        // Clamped at zero so that a clock set back cannot take tokens away.
        const auto time_diff = std::max(current_time - peer.m_addr_tokens_updated, std::chrono::microseconds{0});
        const double increment = std::chrono::duration<double>(time_diff).count() * ADDR_TOKENS_PER_SECOND;
        peer.m_addr_tokens = std::min<double>(peer.m_addr_tokens + increment, MAX_ADDR_TOKENS);
    }
    // Updated even when nothing was added, so time spent with a full balance earns no tokens
    // later.
    peer.m_addr_tokens_updated = current_time;

    const bool rate_limited = !pfrom.HasPermission(NetPermissionFlags::Addr);
    uint64_t num_proc = 0;
    uint64_t num_rate_limit = 0;
    FastRandomContext insecure_rand;
    // Tokens may run out partway; shuffling keeps the sender's order from deciding which addresses
    // get through.
    Shuffle(vAddr.begin(), vAddr.end(), insecure_rand);
    for (CAddress& addr : vAddr) {
        // Stopping here discards the batch: nothing collected so far is stored and the counters
        // stay unchanged.
        if (interruptMsgProc) return;

        if (rate_limited) {
            if (peer.m_addr_tokens < 1.0) {
                ++num_rate_limit;
                continue;
            }
            peer.m_addr_tokens -= 1.0;
        }
        const ServiceFlags desired = GetDesirableServiceFlags(addr.nServices);
        if (!(addr.nServices & (NODE_NETWORK | NODE_NETWORK_LIMITED)) && (addr.nServices & desired) != desired) continue;

        // Up to 10 minutes ahead is accepted as clock difference. A replaced time lies 5 days
        // back, so such an address can be stored but is too old to be relayed below.
        if (addr.nTime <= CAddress{}.nTime || addr.nTime > nNow + ADDR_RELAY_MAX_AGE) {
            addr.nTime = static_cast<uint32_t>(nNow - ADDR_UNKNOWN_TIME_AGE);
        }
        // The sender evidently knows this address, so it is not sent back; done before the ban
        // check, hence for refused addresses too.
        peer.m_addr_known->insert(addr.GetKey());

        if (m_banman && (m_banman->IsDiscouraged(addr) || m_banman->IsBanned(addr))) continue;
        ++num_proc;
        const bool reachable = IsReachable(addr);
        // Relays only fresh addresses from small batches that do not answer our own "getaddr";
        // large answers would otherwise spread through the network.
        if (addr.nTime > nSince && !peer.m_getaddr_requested && vAddr.size() <= ADDR_RELAY_MAX_BATCH &&
            addr.IsRoutable()) {
            RelayAddress(pfrom.GetId(), addr, reachable);
        }
        // Unreachable addresses may have been relayed above, but are not worth storing for our own
        // connections.
        if (reachable) vAddrOk.push_back(addr);
    }
    peer.m_addr_accepted_count += num_proc;
    peer.m_addr_dropped_count += num_rate_limit;
    LogPrint(BCLog::NET, "Received addr: %u addresses (%u processed, %u rate-limited) from peer=%d%s\n", vAddr.size(),
             num_proc, num_rate_limit, pfrom.GetId(), fLogIPs ? ", peeraddr=" + pfrom.m_addr.ToString() : "");

    m_addrman.Add(vAddrOk, pfrom.m_addr, ADDR_STORE_PENALTY);
    // A message below the maximum size is taken as the end of the answer to our "getaddr", so
    // later addresses can be relayed again.
    if (vAddr.size() < MAX_ADDRS_PER_MESSAGE) peer.m_getaddr_requested = false;
    // A single address does not count as the answer, as it may be just the peer announcing itself.
    if (pfrom.IsAddrFetchConn() && vAddr.size() > 1) {
        LogPrint(BCLog::NET, "addrfetch connection completed peer=%d; disconnecting\n", pfrom.GetId());
        pfrom.m_disconnect = true;
    }
}

void PeerManagerImpl::ProcessGetAddr(CNode& pfrom, Peer& peer)
{
    // Only inbound peers are answered: an outbound one could learn which
    // connections we made ourselves (a fingerprint of our address manager).
    if (!pfrom.IsInboundConn()) {
        LogPrint(BCLog::NET, "Ignoring \"getaddr\" from %s connection. peer=%d\n",
                 ConnectionTypeAsString(pfrom.GetConnectionType()), pfrom.GetId());
        return;
    }
    if (!peer.m_addr_known) return;
    if (peer.m_getaddr_answered) {
        LogPrint(BCLog::NET, "Ignoring repeated \"getaddr\". peer=%d\n", pfrom.GetId());
        return;
    }
    peer.m_getaddr_answered = true;
    // Addresses already waiting are dropped, so the answer starts from an empty queue.
    peer.m_addr_send_queue.clear();

    // Peers with the Addr permission get a new selection each time; the others share the cached
    // answer for their network.
    const std::vector<CAddress> vAddr =
        pfrom.HasPermission(NetPermissionFlags::Addr)
            ? m_connman.GetAddresses(MAX_ADDRS_PER_MESSAGE, MAX_ADDR_SHARE_PERCENT, /*network=*/std::nullopt)
            : m_connman.GetAddresses(pfrom, MAX_ADDRS_PER_MESSAGE, MAX_ADDR_SHARE_PERCENT);
    FastRandomContext insecure_rand;
    for (const CAddress& addr : vAddr) PushAddress(peer, addr, insecure_rand);
}

// Runs two independent timers, one for announcing our own address and one for flushing the queue.
// An address queued by the first waits until the second is due.
void PeerManagerImpl::MaybeSendAddr(CNode& node, Peer& peer, std::chrono::microseconds current_time)
{
    if (!peer.m_addr_known) return;

    // Asked before the peer's timer lock: cs_main comes before a peer's own locks.
    const bool advertise = fListen && !IsInitialBlockDownload();
    LOCK(peer.m_addr_timer_mutex);
    // A zero time means that we have not advertised to this peer yet, so its filter needs no reset
    // the first time.
    if (advertise && peer.m_next_self_advert < current_time) {
        // Forget what the peer knows, so that our own address is not held back as known.
        if (peer.m_next_self_advert != std::chrono::microseconds{0}) peer.m_addr_known->reset();
        if (std::optional<CAddress> local_addr = GetLocalAddrForPeer(&node)) {
            FastRandomContext insecure_rand;
            PushAddress(peer, *local_addr, insecure_rand);
        }
        // Moved on even when no local address was found, so the lookup is not repeated at every
        // send turn.
        peer.m_next_self_advert = PoissonNextSend(current_time, AVG_SELF_ADVERT_INTERVAL);
    }

    if (current_time <= peer.m_next_addr_flush) return;
    peer.m_next_addr_flush = PoissonNextSend(current_time, AVG_ADDRESS_BROADCAST_INTERVAL);

    auto& queue = peer.m_addr_send_queue;
    // Checked again because the peer may have sent us an address after it was queued. Inserting
    // each kept key at once also removes repeats: a queue of A, B, A becomes A, B.
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](const CAddress& addr) {
                                   const std::vector<unsigned char> key = addr.GetKey();
                                   if (peer.m_addr_known->contains(key)) return true;
                                   peer.m_addr_known->insert(key);
                                   return false;
                               }),
                queue.end());
    // The flush timer has already moved on, so an empty queue waits for the next interval.
    if (queue.empty()) return;

    const bool v2 = peer.m_addrv2_wanted;
    const int flags = v2 ? ADDRV2_FORMAT : 0;
    const char* msg_type = v2 ? NetMsgType::ADDRV2 : NetMsgType::ADDR;
    m_connman.PushMessage(&node, CNetMsgMaker(node.GetCommonVersion()).Make(flags, msg_type, queue));
    queue.clear();
    // Mainly matters after a large "getaddr" answer, whose buffer would otherwise stay allocated
    // for as long as the peer is connected.
    if (queue.capacity() > ADDR_QUEUE_KEEP_CAPACITY) queue.shrink_to_fit();
}
