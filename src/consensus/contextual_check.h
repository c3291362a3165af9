#ifndef ZELNO_CONSENSUS_CONTEXTUAL_CHECK_H
#define ZELNO_CONSENSUS_CONTEXTUAL_CHECK_H

#include <cstdint>
#include <functional>

class BlockValidationState;
class CBlock;
class CBlockHeader;
class CBlockIndex;
class CChainParams;
struct CCheckpointData;
class uint256;
namespace Consensus {
struct Params;
}

// The rules a header and a block must meet on top of their parent pindexPrev:
// difficulty and proof of work per algorithm, checkpoints, time, version,
// finality, the height in the coinbase, the witness commitment and weight.
//
// The caller holds the block tree steady (cs_main) while a check runs. The
// checks stop at the first broken rule and return false with state invalid;
// a RandomX hash that cannot be computed here is not the block's fault and
// leaves state in the error mode instead. Results: BLOCK_INVALID_HEADER for
// proof of work, difficulty, algorithm, too-old time and version;
// BLOCK_TIME_FUTURE; BLOCK_CHECKPOINT; BLOCK_MUTATED for the witness rules;
// BLOCK_CONSENSUS for the other block rules.
//
// Algorithms: below params.nRandomXHeight every header counts as ALGO_SHA256D,
// whatever its version selects: it is held to that algorithm's difficulty and
// must pass double SHA-256. From there on RandomX headers are judged by
// CheckContextualRandomXProofOfWork and any version selecting neither algorithm
// is refused ("unknown-pow-algo").

/** How far beyond the network-adjusted time a header's time may lie, in seconds. */
static constexpr int64_t MAX_FUTURE_BLOCK_TIME = 2 * 60 * 60;

/** Finds the block-tree node of a block hash, or null when it is not in the tree. */
using BlockIndexLookup = std::function<const CBlockIndex*(const uint256& hash)>;

/** The node of the highest checkpoint whose block lookup finds, or null. */
const CBlockIndex* GetLastCheckpoint(const CCheckpointData& data, const BlockIndexLookup& lookup);

/** The RandomX rules for a header that counts as ALGO_RANDOMX on pindexPrev:
 *  RandomX active at its height ("algo-inactive"), nBits as GetNextWorkRequired
 *  asks for RandomX ("bad-diffbits"), and, with fCheckPOW, the RandomX hash under
 *  the seed of its height meeting nBits ("high-hash"; the error mode when the
 *  seed cannot be resolved or no hasher can be built). A header whose work passed
 *  under the same seed before in this process is answered from the process's
 *  RandomX proof-of-work cache without hashing; only passes are remembered.
 *  Several threads may check at once.
 *
 *  recorded, when given, is the RandomX hash an earlier check found for this
 *  header under the same seed (as the block-tree database keeps it): one that
 *  meets nBits stands for the hash, one that does not is no verdict and the
 *  header is hashed. computed, when given, receives the hash when this check
 *  hashed the header and the work passed; it is left alone otherwise.
 *
 *  pindexPrev must not be null and the header's version must select RandomX
 *  (assertions). Below nRandomXHeight such a header counts as ALGO_SHA256D and
 *  fails here, so a caller checking stored blocks tests the height first. */
bool CheckContextualRandomXProofOfWork(const CBlockHeader& block, BlockValidationState& state,
                                       const Consensus::Params& params, const CBlockIndex* pindexPrev,
                                       bool fCheckPOW = true, const uint256* recorded = nullptr,
                                       uint256* computed = nullptr);

/** The header rules on pindexPrev (not null; assertion), in this order: algorithm
 *  and proof of work as above ("high-hash", "unknown-pow-algo"); nBits as
 *  GetNextWorkRequired asks ("bad-diffbits"); not below the last checkpoint that
 *  lookup finds ("bad-fork-prior-to-checkpoint", also logged); time above the
 *  parent's median time past ("time-too-old") and at most MAX_FUTURE_BLOCK_TIME
 *  beyond nAdjustedTime ("time-too-new"); from the witness height on, a version of
 *  at least 0x20000000 read as signed ("bad-version(0x%08x)").
 *
 *  An empty lookup skips the checkpoint rule (checkpoints switched off). Without
 *  fCheckPOW no hash is computed; the difficulty is still checked. randomx_hash,
 *  when given, receives the RandomX hash of a RandomX header that was hashed here
 *  and passed (see computed above). */
bool ContextualCheckBlockHeader(const CBlockHeader& block, BlockValidationState& state,
                                const BlockIndexLookup& lookup, const CChainParams& params,
                                const CBlockIndex* pindexPrev, int64_t nAdjustedTime, bool fCheckPOW = true,
                                uint256* randomx_hash = nullptr);

/** The block rules on pindexPrev (null: the genesis block), for a block that
 *  passed CheckBlock: every transaction final at the block's height and lock-time
 *  cutoff, the parent's median time past from the CSV height on and the block's
 *  own time before ("bad-txns-nonfinal"); from the ZLP34 height on, the
 *  coinbase's script starting with the push of the height ("bad-cb-height");
 *  from the witness height on, a commitment, when the coinbase has one, matching
 *  the witness merkle root and a single 32-byte reserved value
 *  ("bad-witness-nonce-size", "bad-witness-merkle-match"); no witness data
 *  without a checked commitment ("unexpected-witness"); weight at most
 *  MAX_BLOCK_WEIGHT ("bad-blk-weight"). */
bool ContextualCheckBlock(const CBlock& block, BlockValidationState& state, const Consensus::Params& params,
                          const CBlockIndex* pindexPrev);

#endif // ZELNO_CONSENSUS_CONTEXTUAL_CHECK_H
