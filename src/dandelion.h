#ifndef ZELNO_DANDELION_H
#define ZELNO_DANDELION_H

// Constants of Dandelion stem routing, whose tables the connection manager keeps
// (net.h), and the end-of-download flag its shuffle waits for.

#include <uint256.h>

#include <atomic>
#include <chrono>
#include <cstddef>

/** Default of -dandelion: without it the routes are never reshuffled. */
static constexpr bool DEFAULT_DANDELION = false;
/** Stem destinations chosen among the outbound peers. */
static constexpr size_t DANDELION_MAX_DESTINATIONS = 2;
/** Mean time between two reshuffles of the routes. */
static constexpr std::chrono::seconds DANDELION_SHUFFLE_INTERVAL{600};
/** Hash of the discovery item queued to every new outbound peer: all bits set. */
extern const uint256 DANDELION_DISCOVERYHASH;

/** Set once, by the chain state, when the initial block download has ended. */
extern std::atomic<bool> g_ibd_complete;

#endif // ZELNO_DANDELION_H
