#ifndef ZELNO_RPC_BLOCKCHAIN_STATS_H
#define ZELNO_RPC_BLOCKCHAIN_STATS_H

// The order statistics of getblockstats. Private to rpc/.

#include <consensus/amount.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

/** Number of fee-rate percentiles getblockstats reports (10th, 25th, 50th, 75th
 *  and 90th, by weight). */
inline constexpr size_t NUM_GETBLOCKSTATS_PERCENTILES = 5;

/** Median of scores, the mean of the two middle values (truncated toward zero)
 *  for an even count; 0 for none. Sorts scores. */
CAmount CalculateTruncatedMedian(std::vector<CAmount>& scores);

/** The fee rate at each percentile of total_weight, walking (fee rate, weight)
 *  pairs in ascending order (sorted here); slots the walk leaves unfilled take the
 *  highest rate. An empty list leaves result alone. */
void CalculatePercentilesByWeight(std::array<CAmount, NUM_GETBLOCKSTATS_PERCENTILES>& result,
                                  std::vector<std::pair<CAmount, int64_t>>& scores, int64_t total_weight);

#endif // ZELNO_RPC_BLOCKCHAIN_STATS_H
