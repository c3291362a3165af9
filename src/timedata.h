#ifndef ZELNO_TIMEDATA_H
#define ZELNO_TIMEDATA_H

#include <cstdint>

// The network-adjusted clock: the node's clock (mockable) corrected by the offset
// of the network's time, as the peers' reports give it.

/** The offset in seconds of the network's time from the node's clock; 0 until
 *  peers have reported enough samples. Thread-safe. */
int64_t GetTimeOffset();

/** GetTime() plus GetTimeOffset(). Thread-safe. */
int64_t GetAdjustedTime();

#endif // ZELNO_TIMEDATA_H
