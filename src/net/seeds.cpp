// Where peers come from when the address manager cannot help: DNS seeds, address
// fetches and the user's added nodes; and the addresses handed out to others.

#include <net.h>

#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <logging.h>
#include <netbase.h>
#include <random.h>
#include <util/strprintf.h>
#include <util/args.h>
#include <util/time.h>

#include <map>

namespace {
using namespace std::chrono_literals;

// Counts seeds, not addresses: once the address manager holds entries, a wait precedes each group
// of this many.
constexpr int SEEDS_PER_ROUND{3};
constexpr size_t WELL_SUPPLIED_ADDRESSES{1000};
constexpr std::chrono::seconds SEED_WAIT_FEW{11};
constexpr std::chrono::seconds SEED_WAIT_MANY{300};
constexpr std::chrono::seconds SEED_WAIT_STEP{11};
constexpr int PEERS_ENDING_SEEDING{2};
constexpr unsigned int MAX_ADDRESSES_PER_SEED{256};
constexpr int64_t SEEDED_MIN_AGE{3 * 24 * 60 * 60};
constexpr int64_t SEEDED_AGE_SPREAD{4 * 24 * 60 * 60};
constexpr std::chrono::milliseconds ADDED_NODE_STEP{500};
constexpr std::chrono::seconds ADDED_NODE_RETRY{60};
constexpr std::chrono::seconds ADDED_NODE_IDLE{2};
constexpr uint64_t RANDOMIZER_ID_ADDRCACHE{0x1cf2e4ddd306dda9ULL};
constexpr std::chrono::hours ADDR_CACHE_LIFETIME{21};
constexpr uint64_t ADDR_CACHE_SPREAD_MS{6 * 60 * 60 * 1000};
} // namespace

// Walks the shuffled seeds once, feeding what they return into m_addrman or the address-fetch
// queue. Before a round it can wait for ordinary outbound peers to appear, and it ends early when
// enough do. A sleep that returns false was interrupted, which ends the thread at once.
void CConnman::ThreadDNSAddressSeed()
{
    FastRandomContext rng;
    std::vector<std::string> seeds = Params().DNSSeeds();
    // A random order spreads the load and avoids leaning on the same seeds at each start.
    Shuffle(seeds.begin(), seeds.end(), rng);

    int found = 0;
    // A quota equal to the seed count never reaches zero inside the loop, so a forced start or an
    // empty address manager queries the seeds without waiting for peers. Zero makes the first pass
    // enter the waiting branch.
    int query_now = (gArgs.GetBoolArg("-forcednsseed", false) || m_addrman.size() == 0) ? static_cast<int>(seeds.size()) : 0;
    // Fixed once for the whole run, so addresses added by early seeds do not lengthen later waits.
    // 999 known addresses give 11 seconds, 1000 give 300.
    const std::chrono::seconds wait = m_addrman.size() < WELL_SUPPLIED_ADDRESSES ? SEED_WAIT_FEW : SEED_WAIT_MANY;

    for (const std::string& seed : seeds) {
        if (query_now == 0) {
            query_now = SEEDS_PER_ROUND;
            if (m_addrman.size() > 0) {
                LogPrintf("Waiting %d seconds before querying DNS seeds.\n", wait.count());
                // Sleeping in steps lets the peer check below cut a long wait short: 300 seconds
                // become 27 steps of 11 and a last one of 3.
                for (std::chrono::seconds left = wait; left > 0s;) {
                    const std::chrono::seconds step = std::min(SEED_WAIT_STEP, left);
                    if (!m_interrupt_net.sleep_for(step)) return;
                    left -= step;
                    int peers = 0;
                    {
                        LOCK(cs_vNodes);
                        for (const CNode* node : m_nodes) {
                            // Inbound, manual and address-fetch connections do not count towards
                            // ending the seeding, nor do peers still in the handshake.
                            if (node->GetConnectionType() == ConnectionType::OUTBOUND_FULL_RELAY &&
                                node->m_successfully_connected) {
                                ++peers;
                            }
                        }
                    }
                    if (peers >= PEERS_ENDING_SEEDING) {
                        if (found > 0) {
                            LogPrintf("%d addresses found from DNS seeds\n", found);
                            LogPrintf("P2P peers available. Finished DNS seeding.\n");
                        } else {
                            LogPrintf("P2P peers available. Skipped DNS seeding.\n");
                        }
                        return;
                    }
                }
            }
        }

        if (m_interrupt_net) return;
        if (!m_network_active) {
            LogPrintf("Waiting for network to be reactivated before querying DNS seeds.\n");
            // The flag is polled once a second; an interruption still ends the thread while the
            // network stays off.
            do {
                if (!m_interrupt_net.sleep_for(1s)) return;
            } while (!m_network_active);
        }

        LogPrintf("Loading addresses from DNS seed %s\n", seed);
        // With a name proxy the seed is not resolved here: its name goes to the fetch queue, and
        // ProcessAddrFetch connects to it by name. What it then supplies is not counted in found.
        if (HaveNameProxy()) {
            AddAddrFetch(seed);
        } else {
            const ServiceFlags required = GetDesirableServiceFlags(NODE_NONE);
            // The wanted service bits go into the host name in hexadecimal, so that a seed can
            // answer with peers offering them: a value of 9 gives the prefix x9.
            const std::string host = strprintf("x%x.%s", static_cast<uint64_t>(required), seed);
            CNetAddr source;
            // This internal address stands for the seed as the source of its addresses in
            // m_addrman, since no peer reported them.
            if (!source.SetInternal(host)) continue;
            std::vector<CNetAddr> resolved;
            if (LookupHost(host, resolved, MAX_ADDRESSES_PER_SEED, /*allow_lookup=*/true, g_dns_lookup)) {
                std::vector<CAddress> addresses;
                const int64_t now = GetTime();
                for (const CNetAddr& ip : resolved) {
                    CAddress addr(CService(ip, Params().GetDefaultPort()), required);
                    // DNS answers carry no last-seen time, so each address gets a random age of at
                    // least 3 and less than 7 days, that is 259200 to 604799 seconds, and does not
                    // pass for freshly seen.
                    addr.nTime = static_cast<uint32_t>(now - SEEDED_MIN_AGE - static_cast<int64_t>(rng.randrange(SEEDED_AGE_SPREAD)));
                    addresses.push_back(addr);
                    ++found;
                }
                m_addrman.Add(addresses, source);
            } else {
                // A peer at the seed's own name may still tell us addresses.
                AddAddrFetch(seed);
            }
        }
        --query_now;
    }
    LogPrintf("%d addresses found from DNS seeds\n", found);
}

// Takes at most one queued host per call. The queue lock is dropped before connecting, so a slow
// attempt does not block those adding hosts.
void CConnman::ProcessAddrFetch()
{
    std::string host;
    {
        LOCK(m_addr_fetches_mutex);
        if (m_addr_fetches.empty()) return;
        host = m_addr_fetches.front();
        m_addr_fetches.pop_front();
    }
    if (!m_sem_outbound) return;
    // Trying instead of waiting keeps the caller from blocking while the outbound slots are taken.
    // The host has left the queue by then and is not put back.
    CSemaphoreGrant grant(*m_sem_outbound, /*try_grant=*/true);
    if (grant) OpenNetworkConnection(CAddress(), false, &grant, host.c_str(), ConnectionType::ADDR_FETCH);
}

// Keeps trying the added nodes that have no connection. Each pass works on a fresh snapshot from
// GetAddedNodeInfo, so additions, removals and lost connections show up on the next one.
void CConnman::ThreadOpenAddedConnections()
{
    while (true) {
        // Blocks until a slot for added nodes is free, so the loop does not spin while they are
        // all in use.
        CSemaphoreGrant grant(*m_sem_addnode);
        bool tried = false;
        for (const AddedNodeInfo& info : GetAddedNodeInfo()) {
            if (info.connected) continue;
            // The grant is empty here if an earlier attempt in this pass took it over, and the
            // next node needs a slot of its own. Waiting for one would let the snapshot go stale,
            // so the pass ends instead.
            if (!grant) {
                CSemaphoreGrant free(*m_sem_addnode, /*try_grant=*/true);
                if (!free) break;
                free.MoveTo(grant);
            }
            tried = true;
            OpenNetworkConnection(CAddress(CService(), NODE_NONE), false, &grant, info.added_node.c_str(),
                                  ConnectionType::MANUAL);
            if (!m_interrupt_net.sleep_for(ADDED_NODE_STEP)) return;
        }
        // An unused slot goes back before the sleep rather than staying held for up to a minute.
        grant.Release();
        if (!m_interrupt_net.sleep_for(tried ? ADDED_NODE_RETRY : ADDED_NODE_IDLE)) return;
    }
}

// Matches the configured entries against current peers, numeric ones by address and port, others
// by peer name. The two locks are taken one after the other, never nested, so the result is a
// snapshot that can be out of date on return.
std::vector<AddedNodeInfo> CConnman::GetAddedNodeInfo() const
{
    std::vector<std::string> added;
    {
        LOCK(m_added_nodes_mutex);
        added = m_added_nodes;
    }
    std::vector<AddedNodeInfo> out;
    out.reserve(added.size());

    std::map<CService, bool> inbound_by_address;
    std::map<std::string, std::pair<bool, CService>> by_name;
    {
        LOCK(cs_vNodes);
        for (const CNode* node : m_nodes) {
            if (node->m_addr.IsValid()) inbound_by_address[node->m_addr] = node->IsInboundConn();
            const std::string name = node->GetAddrName();
            if (!name.empty()) by_name[name] = {node->IsInboundConn(), node->m_addr};
        }
    }

    for (const std::string& entry : added) {
        AddedNodeInfo info{entry, CService(), false, false};
        CNetAddr special;
        // The default port applies to entries that name none. It must equal the port the peer was
        // reached on, or the lookup by address misses a connected node; for I2P that is 0.
        const uint16_t default_port = special.SetSpecial(entry) && special.IsI2P() ? 0 : Params().GetDefaultPort();
        // No DNS query happens here: a host name gives an invalid service and is looked up in
        // by_name instead.
        const CService service = LookupNumeric(entry, default_port, g_dns_lookup);
        if (service.IsValid()) {
            const auto it = inbound_by_address.find(service);
            if (it != inbound_by_address.end()) {
                info.resolved_address = service;
                info.connected = true;
                info.inbound = it->second;
            }
        } else {
            const auto it = by_name.find(entry);
            if (it != by_name.end()) {
                info.resolved_address = it->second.second;
                info.connected = true;
                info.inbound = it->second.first;
            }
        }
        out.push_back(std::move(info));
    }
    return out;
}

// Compares the exact text, so two spellings of one address are separate entries. False means the
// entry was already there.
bool CConnman::AddNode(const std::string& host)
{
    LOCK(m_added_nodes_mutex);
    if (std::find(m_added_nodes.begin(), m_added_nodes.end(), host) != m_added_nodes.end()) return false;
    m_added_nodes.push_back(host);
    return true;
}

// Only the list changes; a connection already open to the node stays open.
bool CConnman::RemoveAddedNode(const std::string& host)
{
    LOCK(m_added_nodes_mutex);
    const auto it = std::find(m_added_nodes.begin(), m_added_nodes.end(), host);
    if (it == m_added_nodes.end()) return false;
    m_added_nodes.erase(it);
    return true;
}

// Banned and discouraged addresses are removed after the draw, so the result can be shorter than
// the limits allow: 1000 drawn with 20 filtered leaves 980.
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

// Peers with the same network type and the same local address share one answer until it expires,
// so asking repeatedly does not reveal more of the address manager. The two limits take effect
// only when the answer is refilled.
std::vector<CAddress> CConnman::GetAddresses(CNode& peer, size_t max_addresses, size_t max_pct)
{
    const std::vector<unsigned char> local = peer.m_addr_bind.GetAddrBytes();
    const uint64_t cache_id = GetDeterministicRandomizer(RANDOMIZER_ID_ADDRCACHE)
                                  .Write(static_cast<uint64_t>(peer.m_addr.GetNetwork()))
                                  .Write(local.data(), local.size())
                                  .Finalize();
    const auto now = GetTime<std::chrono::microseconds>();
    CachedAddrResponse& cache = m_addr_response_caches[cache_id];
    if (cache.expiry < now) {
        cache.addresses = GetAddresses(max_addresses, max_pct, std::nullopt);
        // The answer lives 21 hours plus a random part below 6 hours, which makes the moment of
        // the refresh hard to predict.
        cache.expiry = now + ADDR_CACHE_LIFETIME + std::chrono::milliseconds{GetRand(ADDR_CACHE_SPREAD_MS)};
    }
    return cache.addresses;
}
