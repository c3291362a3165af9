/*
 * Narrows the candidates down to one peer by taking out those to be kept, so being erased from the
 * list means being protected. The comparators put the peers most worth keeping at the back, and
 * EraseLastKElements sorts by one of them and cuts from that end. SelectNodeToEvict runs these
 * cuts in turn, each on what the former left over. The ratio step has to come last, because its
 * final sort by connection time is the order the net group choice relies on.
 */
#include <net/eviction.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <map>

namespace {

using Candidate = NodeEvictionCandidate;

// The values are keyed hashes, so the order says nothing about the groups themselves; it only
// makes the protected ones hard to predict.
bool CompareNetGroupKeyed(const Candidate& a, const Candidate& b)
{
    return a.keyed_net_group < b.keyed_net_group;
}

// Descending, so the fastest peers are last. An unmeasured ping holds the largest int64 and sorts
// to the front, unprotected.
bool ReverseCompareNodeMinPingTime(const Candidate& a, const Candidate& b)
{
    return a.min_ping_time > b.min_ping_time;
}

bool ReverseCompareNodeTimeConnected(const Candidate& a, const Candidate& b)
{
    return a.time_connected > b.time_connected;
}

bool CompareNodeBlockTime(const Candidate& a, const Candidate& b)
{
    if (a.last_block_time != b.last_block_time) return a.last_block_time < b.last_block_time;
    // Among equal block times, common when many peers have 0, a peer with the wanted services
    // sorts later, and after that the longer connected one.
    if (a.relevant_services != b.relevant_services) return b.relevant_services;
    return a.time_connected > b.time_connected;
}

bool CompareNodeTXTime(const Candidate& a, const Candidate& b)
{
    if (a.last_tx_time != b.last_tx_time) return a.last_tx_time < b.last_tx_time;
    if (a.relay_txes != b.relay_txes) return b.relay_txes;
    // The reverse of the line above: a peer with a bloom filter sorts earlier and is less
    // protected.
    if (a.bloom_filter != b.bloom_filter) return a.bloom_filter;
    return a.time_connected > b.time_connected;
}

// Peers that relay transactions sort first, so block-relay-only peers end up last.
bool CompareNodeBlockRelayOnlyTime(const Candidate& a, const Candidate& b)
{
    if (a.relay_txes != b.relay_txes) return a.relay_txes;
    if (a.last_block_time != b.last_block_time) return a.last_block_time < b.last_block_time;
    if (a.relevant_services != b.relevant_services) return b.relevant_services;
    return a.time_connected > b.time_connected;
}

// One of the networks whose peers are hard to come by; localhost is matched by the
// local flag alone (NET_MAX is no address's network).
struct Net {
    bool is_local;
    Network network;
    size_t count;

    bool Matches(const Candidate& c) const { return is_local ? c.is_local : c.network == network; }
};

// Members of the network sort last, the longest connected of them at the very end.
struct CompareNodeNetworkTime {
    bool is_local;
    Network network;

    bool operator()(const Candidate& a, const Candidate& b) const
    {
        // For the localhost entry network is NET_MAX, which no candidate has, so the tests below
        // tie and time decides. For the other entries this line is skipped.
        if (is_local && a.is_local != b.is_local) return b.is_local;
        const bool a_in = a.network == network;
        const bool b_in = b.network == network;
        if (a_in != b_in) return b_in;
        return a.time_connected > b.time_connected;
    }
};

} // namespace

void EraseLastKElements(std::vector<NodeEvictionCandidate>& elements, const EvictionCandidateOrder& order, size_t k,
                        const EvictionCandidateFilter& filter)
{
    std::sort(elements.begin(), elements.end(), order);
    // Keeps tail from starting before begin() when fewer than k elements are left.
    const size_t eraseable = std::min(k, elements.size());
    const auto tail = elements.end() - static_cast<std::ptrdiff_t>(eraseable);
    // The filter sees only the tail. With k = 8 and three matches among the last eight, three go;
    // matches further forward do not make up the number.
    elements.erase(std::remove_if(tail, elements.end(), filter), elements.end());
}

// Example: 20 candidates, 7 of them onion and 1 I2P, give a total of 10 and a network share of 5.
// Round one allows 5 / 2 = 2 each and takes 1 I2P and 2 onion peers; round two has only onion left
// and takes 2 more. The remaining 5 places go to the longest connected, and 10 candidates stay.
void ProtectEvictionCandidatesByRatio(std::vector<NodeEvictionCandidate>& candidates)
{
    const size_t initial_size = candidates.size();
    const size_t total_protect_size = initial_size / 2;
    const size_t max_protect_by_network = total_protect_size / 2;

    // The stable sort keeps this order among networks with equal counts.
    std::array<Net, 3> networks{{
        {false, NET_I2P, 0},
        {true, NET_MAX, 0},
        {false, NET_ONION, 0},
    }};
    for (Net& n : networks) {
        n.count = static_cast<size_t>(
            std::count_if(candidates.begin(), candidates.end(), [&](const Candidate& c) { return n.Matches(c); }));
    }
    // The scarcest network is served first in every round.
    std::stable_sort(networks.begin(), networks.end(), [](const Net& a, const Net& b) { return a.count < b.count; });

    size_t num_protected = 0;
    while (num_protected < max_protect_by_network) {
        const size_t with_peers = static_cast<size_t>(
            std::count_if(networks.begin(), networks.end(), [](const Net& n) { return n.count != 0; }));
        if (with_peers == 0) break;
        // The division rounds down, so one round cannot overshoot the share. If it gives 0, each
        // network gets 1 until the share is used up.
        const size_t per_network = std::max<size_t>((max_protect_by_network - num_protected) / with_peers, 1);
        bool protected_any = false;
        bool done = false;
        for (Net& n : networks) {
            if (n.count == 0) continue;
            const size_t before = candidates.size();
            EraseLastKElements(candidates, CompareNodeNetworkTime{n.is_local, n.network}, per_network,
                               [&](const Candidate& c) { return n.Matches(c); });
            const size_t removed = before - candidates.size();
            // A local peer can also count as onion, so a network's count may include peers already
            // taken out under another entry. Such a network yields nothing here, and a round
            // without any removal ends the loop instead of repeating forever.
            if (removed == 0) continue;
            protected_any = true;
            num_protected += removed;
            if (num_protected >= max_protect_by_network) {
                done = true;
                break;
            }
            n.count -= removed;
        }
        if (done || !protected_any) break;
    }
    assert(num_protected == initial_size - candidates.size());

    // Cannot wrap below zero: num_protected is at most half of total_protect_size.
    EraseLastKElements(candidates, ReverseCompareNodeTimeConnected, total_protect_size - num_protected);
}

// The four unfiltered steps protect 4 + 8 + 4 + 4 = 20 peers, so with 20 candidates or fewer
// nobody is evicted. The block-relay-only step can add up to 8 more.
std::optional<NodeId> SelectNodeToEvict(std::vector<NodeEvictionCandidate>&& candidates)
{
    // Each step protects peers an attacker would find hard to imitate in bulk.
    EraseLastKElements(candidates, CompareNetGroupKeyed, 4);
    EraseLastKElements(candidates, ReverseCompareNodeMinPingTime, 8);
    EraseLastKElements(candidates, CompareNodeTXTime, 4);
    EraseLastKElements(candidates, CompareNodeBlockRelayOnlyTime, 8,
                       [](const Candidate& c) { return !c.relay_txes && c.relevant_services; });
    EraseLastKElements(candidates, CompareNodeBlockTime, 4);
    ProtectEvictionCandidatesByRatio(candidates);

    if (candidates.empty()) return std::nullopt;

    if (std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.prefer_eviction; })) {
        // remove_if keeps the order of what stays, so the list still runs from newest to oldest.
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [](const Candidate& c) { return !c.prefer_eviction; }),
                         candidates.end());
    }

    // The list runs from most to least recently connected, so each group's first
    // member is its newest.
    std::map<uint64_t, std::vector<Candidate>> groups;
    uint64_t chosen_group = 0;
    size_t chosen_size = 0;
    int64_t chosen_time = 0;
    for (const Candidate& c : candidates) {
        std::vector<Candidate>& group = groups[c.keyed_net_group];
        group.push_back(c);
        const int64_t group_time = group.front().time_connected;
        // Sizes are compared while the groups grow. A group that draws level later takes over only
        // if its newest member connected after that of the current choice.
        if (group.size() > chosen_size || (group.size() == chosen_size && group_time > chosen_time)) {
            chosen_group = c.keyed_net_group;
            chosen_size = group.size();
            chosen_time = group_time;
        }
    }
    return groups[chosen_group].front().id;
}
