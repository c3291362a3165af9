#ifndef ZELNO_NET_EVICTION_H
#define ZELNO_NET_EVICTION_H

// Choosing which inbound peer to drop when every inbound slot is taken. The caller
// takes a snapshot of its evictable peers as candidates; SelectNodeToEvict removes,
// step by step, the ones worth keeping (diverse net groups, fast pings, recent
// transactions and blocks, disadvantaged networks, long uptime) and names one peer
// of the largest remaining net group. Selection is a pure function of the list: it
// touches no peer and takes no lock.

#include <netaddress.h>
#include <net/node.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

/** What eviction needs to know of one inbound peer, copied out of its record. */
struct NodeEvictionCandidate {
    NodeId id;
    /** Seconds since the epoch. */
    int64_t time_connected;
    /** Microseconds; the largest int64 while no ping was measured. */
    int64_t min_ping_time;
    /** Seconds; 0 when the peer never delivered a new block. */
    int64_t last_block_time;
    /** Seconds; 0 when the peer never sent a valid transaction. */
    int64_t last_tx_time;
    /** The peer offers every service we want of a peer. */
    bool relevant_services;
    bool relay_txes;
    bool bloom_filter;
    uint64_t keyed_net_group;
    bool prefer_eviction;
    bool is_local;
    /** NET_ONION for peers that came in through the onion service. */
    Network network;
};

using EvictionCandidateOrder = std::function<bool(const NodeEvictionCandidate&, const NodeEvictionCandidate&)>;
using EvictionCandidateFilter = std::function<bool(const NodeEvictionCandidate&)>;

/**
 * Sorts elements ascending by order (not stably: equal elements may end in any
 * order), then removes, among the last min(k, size) of them, those that filter
 * accepts; everything else keeps its place. Peers most worth keeping sort last.
 */
void EraseLastKElements(std::vector<NodeEvictionCandidate>& elements, const EvictionCandidateOrder& order, size_t k,
                        const EvictionCandidateFilter& filter = [](const NodeEvictionCandidate&) { return true; });

/**
 * Protects up to half of the candidates: first up to a quarter from the I2P,
 * localhost and onion peers (the least represented served first, each at least one
 * slot per round), then the longest connected of the rest up to the half. Leaves the
 * list ordered from most to least recently connected.
 */
void ProtectEvictionCandidatesByRatio(std::vector<NodeEvictionCandidate>& candidates);

/**
 * The peer to evict, or nothing when every candidate is protected. Among the
 * unprotected peers, those that prefer eviction are chosen from first, if any; the
 * one returned is the most recently connected member of the largest net group (on
 * equal sizes, the group whose newest member connected last).
 */
std::optional<NodeId> SelectNodeToEvict(std::vector<NodeEvictionCandidate>&& candidates);

#endif // ZELNO_NET_EVICTION_H
