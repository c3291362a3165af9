// The "opencon" thread: keeps the outbound slots filled, choosing each
// connection's type and address, and the flags message processing moves it with.

#include <net.h>

#include <addrman.h>
#include <chainparams.h>
#include <logging.h>
#include <net/local.h>
#include <random.h>
#include <streams.h>
#include <timedata.h>
#include <util/args.h>
#include <util/time.h>

#include <set>

namespace {
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds PASS_INTERVAL{500};
// This interval and the next are averages: PoissonNextSend draws a random wait around them.
constexpr std::chrono::seconds FEELER_INTERVAL{120};
constexpr std::chrono::seconds EXTRA_BLOCK_RELAY_INTERVAL{300};
constexpr std::chrono::seconds FIXED_SEEDS_DELAY{60};
// The three limits that follow are compared with the same draw counter in ThreadOpenConnections,
// so their order matters: first the recent-try rule is dropped, then the port rule, then the
// search ends.
constexpr int MAX_SELECT_TRIES{100};
constexpr int RECENT_TRY_LIMIT{30};
constexpr int NON_DEFAULT_PORT_TRY_LIMIT{50};
constexpr int64_t RECENT_TRY_SECONDS{600};
constexpr int MAX_CONNECT_BACKOFF_STEPS{10};
constexpr int64_t ONE_WEEK{7 * 24 * 60 * 60};

// I2P addresses are expected to carry port 0; comparing them with the chain's port would make the
// selection pass over them as non-default.
uint16_t DefaultPortFor(const CNetAddr& addr)
{
    return addr.IsI2P() ? 0 : Params().GetDefaultPort();
}

bool LacksDesirableServices(ServiceFlags services)
{
    // Keeps the wanted bits that are not offered. If 9 is wanted and 1 offered, 8 remains and the
    // peer falls short. What is wanted may itself depend on what is offered.
    return (GetDesirableServiceFlags(services) & ~services) != 0;
}
} // namespace

void CConnman::SetTryNewOutboundPeer(bool flag)
{
    // Takes effect only when both outbound limits are filled, as ThreadOpenConnections looks at it
    // after them.
    m_try_another_outbound_peer = flag;
    LogPrint(BCLog::NET, "net: setting try another outbound peer=%s\n", flag ? "true" : "false");
}

void CConnman::StartExtraBlockRelayPeers()
{
    LogPrint(BCLog::NET, "net: enabling extra block-relay-only peers\n");
    m_start_extra_block_relay_peers = true;
}

// Counts only fully connected peers, unlike the slot count in ThreadOpenConnections, which
// includes those still connecting. With a limit of 8, 9 peers give 1, and 6 give 0 rather than -2.
int CConnman::GetExtraFullOutboundCount() const
{
    int count = 0;
    {
        LOCK(cs_vNodes);
        for (const CNode* node : m_nodes) {
            if (node->GetConnectionType() == ConnectionType::OUTBOUND_FULL_RELAY && NodeFullyConnected(node)) ++count;
        }
    }
    return std::max(count - m_max_outbound_full_relay, 0);
}

int CConnman::GetExtraBlockRelayCount() const
{
    int count = 0;
    {
        LOCK(cs_vNodes);
        for (const CNode* node : m_nodes) {
            if (node->IsBlockOnlyConn() && NodeFullyConnected(node)) ++count;
        }
    }
    return std::max(count - m_max_outbound_block_relay, 0);
}

void CConnman::AddFixedSeeds()
{
    const std::vector<uint8_t>& bytes = Params().FixedSeeds();
    // The ADDRV2 format is needed for addresses longer than 16 bytes, such as Tor v3. The bytes
    // must have been written in the same format, since entries follow each other without a
    // separator.
    CDataStream stream(Span<const unsigned char>(bytes.data(), bytes.size()), SER_NETWORK, PROTOCOL_VERSION | ADDRV2_FORMAT);
    FastRandomContext rng;
    std::vector<CAddress> seeds;
    const int64_t now = GetTime();
    while (!stream.empty()) {
        CService service;
        stream >> service;
        // The seed data holds no service flags, so the desirable ones are assumed.
        CAddress addr(service, GetDesirableServiceFlags(NODE_NONE));
        // One to two weeks old: trusted less than anything a peer tells us.
        addr.nTime = static_cast<uint32_t>(now - static_cast<int64_t>(rng.randrange(ONE_WEEK)) - ONE_WEEK);
        LogPrint(BCLog::NET, "Added hardcoded seed: %s\n", addr.ToString());
        seeds.push_back(addr);
    }
    CNetAddr source;
    // No peer reported these addresses, so an internal name stands in as their source.
    source.SetInternal("fixedseeds");
    m_addrman.Add(seeds, source);
}

void CConnman::ThreadOpenConnections(std::vector<std::string> connect)
{
    // With a connect list the thread never reaches the automatic selection below: this loop ends
    // only by returning on interrupt.
    if (!connect.empty()) {
        for (int pass = 0;; ++pass) {
            ProcessAddrFetch();
            for (const std::string& host : connect) {
                OpenNetworkConnection(CAddress(), false, nullptr, host.c_str(), ConnectionType::MANUAL);
                // The pause after each host grows with the pass number: none on pass 0, 1.5
                // seconds on pass 3, and 5 seconds from pass 10 on.
                for (int i = 0; i < std::min(pass, MAX_CONNECT_BACKOFF_STEPS); ++i) {
                    if (!m_interrupt_net.sleep_for(PASS_INTERVAL)) return;
                }
            }
            if (!m_interrupt_net.sleep_for(PASS_INTERVAL)) return;
        }
    }

    const auto start = GetTime<std::chrono::microseconds>();
    auto next_feeler = PoissonNextSend(start, FEELER_INTERVAL);
    auto next_extra_block_relay = PoissonNextSend(start, EXTRA_BLOCK_RELAY_INTERVAL);
    const bool dnsseed = gArgs.GetBoolArg("-dnsseed", true);
    bool add_fixed_seeds = gArgs.GetBoolArg("-fixedseeds", true);
    if (!add_fixed_seeds) LogPrintf("Fixed seeds are disabled\n");

    while (!m_interrupt_net) {
        ProcessAddrFetch();
        if (!m_interrupt_net.sleep_for(PASS_INTERVAL)) return;

        // Waits for a free outbound slot, possibly for long, hence the new interrupt check after
        // it. The grant lives for one pass, so each continue below gives the slot back unless it
        // was handed on.
        CSemaphoreGrant grant(*m_sem_outbound);
        if (m_interrupt_net) return;

        // Seeds are a last resort, added at most once and only while the address manager is empty.
        // With DNS seeding on, the 60 seconds must pass first; with it off, they go in as soon as
        // no address fetch is pending and no added node is configured.
        if (add_fixed_seeds && m_addrman.size() == 0) {
            bool add = false;
            if (GetTime<std::chrono::microseconds>() > start + FIXED_SEEDS_DELAY) {
                LogPrintf("Adding fixed seeds as 60 seconds have passed and addrman is empty\n");
                add = true;
            } else if (!dnsseed) {
                LOCK2(m_addr_fetches_mutex, m_added_nodes_mutex);
                if (m_addr_fetches.empty() && m_added_nodes.empty()) {
                    LogPrintf("Adding fixed seeds as -dnsseed=0, -addnode is not provided and all -seednode(s) attempted\n");
                    add = true;
                }
            }
            if (add) {
                AddFixedSeeds();
                add_fixed_seeds = false;
            }
        }

        int full_relay = 0;
        int block_relay = 0;
        std::set<std::vector<unsigned char>> groups;
        {
            LOCK(cs_vNodes);
            for (const CNode* node : m_nodes) {
                switch (node->GetConnectionType()) {
                case ConnectionType::INBOUND:
                case ConnectionType::MANUAL:
                    // This continues the for loop, not the switch, so the groups of inbound and
                    // manual peers are left out and cannot block an automatic choice. Feelers and
                    // address fetches fill no slot, but their groups do count.
                    continue;
                case ConnectionType::OUTBOUND_FULL_RELAY: ++full_relay; break;
                case ConnectionType::BLOCK_RELAY_ONLY: ++block_relay; break;
                case ConnectionType::FEELER:
                case ConnectionType::ADDR_FETCH:
                    break;
                }
                groups.insert(node->m_addr.GetGroup(m_addrman.m_asmap));
            }
        }

        ConnectionType conn_type = ConnectionType::OUTBOUND_FULL_RELAY;
        bool anchor = false;
        bool feeler = false;
        const auto now = GetTime<std::chrono::microseconds>();
        // The order sets the priority: saved anchors, full-relay slots, block-relay slots, then
        // the extras. Feelers therefore wait until both limits are filled. With limits of 8 and 2,
        // having 8 and 1 peers leads to a block-relay connection.
        if (!m_anchors.empty() && block_relay < m_max_outbound_block_relay) {
            conn_type = ConnectionType::BLOCK_RELAY_ONLY;
            anchor = true;
        } else if (full_relay < m_max_outbound_full_relay) {
            // the default type
        } else if (block_relay < m_max_outbound_block_relay) {
            conn_type = ConnectionType::BLOCK_RELAY_ONLY;
        } else if (GetTryNewOutboundPeer()) {
            // one full-relay peer beyond the limit
        } else if (now > next_extra_block_relay && m_start_extra_block_relay_peers) {
            conn_type = ConnectionType::BLOCK_RELAY_ONLY;
            // The timer restarts when the type is chosen, even if no address is found for it. The
            // same holds for feelers.
            next_extra_block_relay = PoissonNextSend(now, EXTRA_BLOCK_RELAY_INTERVAL);
        } else if (now > next_feeler) {
            conn_type = ConnectionType::FEELER;
            feeler = true;
            next_feeler = PoissonNextSend(now, FEELER_INTERVAL);
        } else {
            continue;
        }

        m_addrman.ResolveCollisions();
        const int64_t adjusted_now = GetAdjustedTime();
        CAddress chosen;
        int tries = 0;
        // In this loop continue draws another address, while a break before chosen is set gives up
        // the pass, since the invalid default then fails the check after the loop.
        while (!m_interrupt_net) {
            if (anchor && !m_anchors.empty()) {
                const CAddress candidate = m_anchors.back();
                // An anchor is removed before it is checked, so each is tried at most once. When
                // they run out, the search goes on in the address manager, still for a block-relay
                // peer.
                m_anchors.pop_back();
                if (!candidate.IsValid() || IsLocal(candidate) || !IsReachable(candidate) ||
                    LacksDesirableServices(candidate.nServices) ||
                    groups.count(candidate.GetGroup(m_addrman.m_asmap))) {
                    continue;
                }
                chosen = candidate;
                LogPrint(BCLog::NET, "Trying to make an anchor connection to %s\n", chosen.ToString());
                break;
            }

            if (++tries > MAX_SELECT_TRIES) break;

            CAddrInfo candidate;
            if (feeler) {
                // A feeler first tests an address whose move to the tried table collided with
                // another. If we are already connected to it, that is proof enough: it is marked
                // good and the feeler goes to a new address instead.
                candidate = m_addrman.SelectTriedCollision();
                if (!candidate.IsValid()) {
                    candidate = m_addrman.Select(/*newOnly=*/true);
                } else if (AlreadyConnectedToAddress(candidate)) {
                    m_addrman.Good(candidate, /*test_before_evict=*/true, adjusted_now);
                    candidate = m_addrman.Select(/*newOnly=*/true);
                }
            } else {
                candidate = m_addrman.Select(/*newOnly=*/false);
                // A second peer in a group we already have ends the pass, and the next one counts
                // the groups afresh. Feelers are not held to this.
                if (groups.count(candidate.GetGroup(m_addrman.m_asmap))) break;
            }

            if (!candidate.IsValid() || IsLocal(candidate)) break;
            if (!IsReachable(candidate)) continue;
            // tries starts at 1, so addresses tried in the last ten minutes are passed over for
            // draws 1 to 29 and accepted from draw 30. The port rule below works alike up to draw
            // 49.
            if (adjusted_now - candidate.nLastTry < RECENT_TRY_SECONDS && tries < RECENT_TRY_LIMIT) continue;
            if (feeler) {
                if (!(candidate.nServices & (NODE_NETWORK | NODE_NETWORK_LIMITED))) continue;
            } else if (LacksDesirableServices(candidate.nServices)) {
                continue;
            }
            if (candidate.GetPort() != DefaultPortFor(candidate) && tries < NON_DEFAULT_PORT_TRY_LIMIT) continue;

            chosen = candidate;
            break;
        }

        if (chosen.IsValid()) {
            if (feeler) {
                // Adds 0 to 999 milliseconds, so feelers do not start in step with the fixed pass
                // interval.
                if (!m_interrupt_net.sleep_for(std::chrono::milliseconds{GetRand(1000)})) return;
                LogPrint(BCLog::NET, "Making feeler connection to %s\n", chosen.ToString());
            }
            // Failures count against an address only once we have peers in enough groups; before
            // that, our own network may be down. With 125 connections allowed the threshold is 2
            // groups, with 2 allowed it is 1.
            const bool count_failure = static_cast<int>(groups.size()) >= std::min(m_max_connections - 1, 2);
            OpenNetworkConnection(chosen, count_failure, &grant, nullptr, conn_type);
        }
    }
}
