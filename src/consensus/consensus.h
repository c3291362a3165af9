#ifndef ZELNO_CONSENSUS_CONSENSUS_H
#define ZELNO_CONSENSUS_CONSENSUS_H

#include <cstdint>

/** The most weight a block may have (a byte outside the witness weighs
 *  WITNESS_SCALE_FACTOR units, a witness byte one). */
static constexpr unsigned int MAX_BLOCK_WEIGHT = 4'000'000;

/** Weight units per byte of data outside the witness. */
static constexpr int WITNESS_SCALE_FACTOR = 4;

#endif // ZELNO_CONSENSUS_CONSENSUS_H
