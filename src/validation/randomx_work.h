#ifndef ZELNO_VALIDATION_RANDOMX_WORK_H
#define ZELNO_VALIDATION_RANDOMX_WORK_H

#include <uint256.h>

#include <optional>

class BlockValidationState;
class CBlockHeader;
class CBlockIndex;
namespace Consensus {
struct Params;
}

// RandomX work checked once per data directory. A header whose work passed
// leaves a record in the open block-tree database (pblocktree; see
// RandomXWorkRecord), and the checks the block meets again (at connection, on
// every read from disk, after a restart or with -reindex-chainstate) take that
// record instead of a hash and a seed-cache fill. A full -reindex wipes the
// database, and with it every record: its blocks are hashed again.
//
// Each call takes cs_main (for the database handle); pindexPrev is the parent of
// the header, linked into the block tree.

/** The recorded RandomX hash of header block_hash on pindexPrev: the record the
 *  block-tree database holds for it, when it binds to the header, its seed and
 *  params.targetLimit. nullopt without a database, a record that decodes and
 *  binds, or a seed. */
std::optional<uint256> ReadRandomXWork(const uint256& block_hash, const CBlockIndex* pindexPrev,
                                       const Consensus::Params& params);

/** Records that the work of header block_hash on pindexPrev passed with
 *  pow_hash; nothing without a database or a seed. */
void WriteRandomXWork(const uint256& block_hash, const CBlockIndex* pindexPrev, const Consensus::Params& params,
                      const uint256& pow_hash);

/** The same for a header hashed ahead of its checks, whose seed the caller
 *  resolved: records pow_hash for block_hash under seed; nothing without a
 *  database. The caller has checked that the hash meets the header's target. */
void WriteRandomXWorkWithSeed(const uint256& block_hash, const uint256& seed, const Consensus::Params& params,
                              const uint256& pow_hash);

/** CheckContextualRandomXProofOfWork with the hash checked: the same verdicts
 *  and reject reasons, answered from the header's record when one binds, and
 *  leaving a record when the header was hashed and passed. */
bool CheckRandomXWork(const CBlockHeader& header, BlockValidationState& state, const Consensus::Params& params,
                      const CBlockIndex* pindexPrev);

#endif // ZELNO_VALIDATION_RANDOMX_WORK_H
