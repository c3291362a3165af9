#ifndef ZELNO_CONSENSUS_CONSENSUS_H
#define ZELNO_CONSENSUS_CONSENSUS_H

#include <cstdint>

/** The most weight a block may have (a byte outside the witness weighs
 *  WITNESS_SCALE_FACTOR units, a witness byte one). */
static constexpr unsigned int MAX_BLOCK_WEIGHT = 4'000'000;
/** The largest a serialized block can be (all of it witness data). */
static constexpr unsigned int MAX_BLOCK_SERIALIZED_SIZE = 4'000'000;

/** Weight units per byte of data outside the witness. */
static constexpr int WITNESS_SCALE_FACTOR = 4;

/** The most signature-operation cost a block may have; each legacy operation
 *  costs WITNESS_SCALE_FACTOR. */
static constexpr int64_t MAX_BLOCK_SIGOPS_COST = 80'000;

/** Blocks a coinbase output must wait before it may be spent... */
static constexpr int COINBASE_MATURITY = 100;
/** ...except outputs created below this height, which waited only
 *  EARLY_COINBASE_MATURITY blocks. */
static constexpr int EARLY_COINBASE_MATURITY_HEIGHT = 145'000;
static constexpr int EARLY_COINBASE_MATURITY = 8;

/** The maturity of a coinbase output created at coin_height. */
constexpr int CoinbaseMaturity(int coin_height)
{
    return coin_height < EARLY_COINBASE_MATURITY_HEIGHT ? EARLY_COINBASE_MATURITY : COINBASE_MATURITY;
}

/** Lock-time flag of the input and finality checks: enforce relative lock times by
 *  input sequence numbers (ZLP68). */
static constexpr unsigned int LOCKTIME_VERIFY_SEQUENCE = (1 << 0);
/** Lock-time flag of the finality check of a transaction for the next block: judge
 *  time-based lock times against the tip's median time past instead of the clock. */
static constexpr unsigned int LOCKTIME_MEDIAN_TIME_PAST = (1 << 1);

#endif // ZELNO_CONSENSUS_CONSENSUS_H
