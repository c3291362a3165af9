#ifndef ZELNO_POW_H
#define ZELNO_POW_H

#include <arith_uint256.h>
#include <consensus/params.h>

#include <cstdint>
#include <vector>

class CBlockHeader;
class CBlockIndex;
class uint256;

// Proof of work under the two algorithms, the target each next block must meet,
// and the work a block adds to its chain.
//
// Everything here is a pure function of its arguments and of the block tree the
// caller holds steady (under cs_main); nothing takes a lock. Block-tree nodes
// passed in must be linked as the chain-state layer links them (parent, height,
// skip pointer, per-algorithm links).
//
// Targets are 256-bit integers carried in the compact nBits form; a larger target
// is easier. params.targetLimit bounds both algorithms; targetLimitRandomX is the
// target of the first RandomX block.

/** Height of the block whose hash keys RandomX for a block at nHeight: 0 for
 *  nHeight <= 0 or when the epoch is not positive or the lag negative; otherwise
 *  the start of nHeight's epoch less the lag, or 0 when the lag reaches back past
 *  the genesis block. */
int GetRandomXSeedHeight(int nHeight, const Consensus::Params& params);

/** The RandomX seed of a block at nHeight on pindexPrev (callers pass
 *  pindexPrev->nHeight + 1): the hash of pindexPrev's ancestor at the seed height.
 *  False, with seed untouched, when pindexPrev is null or lies below that height. */
bool GetRandomXSeed(const CBlockIndex* pindexPrev, int nHeight, const Consensus::Params& params, uint256& seed);

/** RandomX caches the process has begun to build for header checks since it
 *  started (each a second of work and 256 MiB); for tests. */
uint64_t RandomXSeedCacheBuilds();

/** The seeds RandomX blocks on tip need within the seed lag: that of the next
 *  block and that of the block nRandomXLag above tip (whose seed block tip already
 *  has), each only when RandomX is active at that height; the two are the same
 *  seed but near a seed change. At most two, the next block's first. */
std::vector<uint256> RandomXSeedsAhead(const CBlockIndex* tip, const Consensus::Params& params);

/** Starts filling, in the background, the caches of RandomXSeedsAhead(tip) that
 *  the process does not keep, so that the work of the blocks on tip (a block
 *  template, a generated block, a received header) does not wait for a fill.
 *  Returns at once. */
void PrefetchRandomXSeeds(const CBlockIndex* tip, const Consensus::Params& params);

/** Whether hash, read as a 256-bit little-endian number, is at most the target
 *  nBits encodes. False for a negative, zero or overflowing encoding and for a
 *  target above params.targetLimit. Never throws. */
bool CheckProofOfWork(const uint256& hash, unsigned int nBits, const Consensus::Params& params);

/** Compact forms of targetLimit and of targetLimitRandomX. */
unsigned int InitialDifficulty(const Consensus::Params& params);
unsigned int RandomXInitialDifficulty(const Consensus::Params& params);

/** The latest block at or below pindex that counts as algo (below the RandomX
 *  height every block counts as ALGO_SHA256D whatever its version says); null
 *  when there is none, for a null pindex and for any other algo. Follows at most
 *  one per-algorithm link, so it is constant time and always ends. */
const CBlockIndex* GetLastBlockIndexForAlgoFast(const CBlockIndex* pindex, int algo);

/** The compact target that the next block of algo on pindexLast (null: the
 *  genesis block) must carry: the averaging window first, ASERT from
 *  nASERTHeight, the per-algorithm rule from nRandomXHeight. An algo other than
 *  ALGO_SHA256D and ALGO_RANDOMX gets targetLimit. pblock is not read. Never
 *  fails: a short history gives the algorithm's limit or the last target. */
unsigned int GetNextWorkRequired(const CBlockIndex* pindexLast, const CBlockHeader* pblock,
                                 const Consensus::Params& params, int algo);

/** The ASERT target for the block after pindexLast, anchored at the block below
 *  nASERTHeight with its parent's time as the reference; pindexLast->nBits when
 *  that anchor or its parent is missing. Clamped to [1, targetLimit]. */
unsigned int CalculateASERT(const CBlockIndex* pindexLast, const Consensus::Params& params);

/** The work of the block's own target: floor(2^256 / (target + 1)), or 0 for a
 *  negative, zero or overflowing nBits. */
arith_uint256 GetBlockProofBase(const CBlockIndex& block);
/** The same as GetBlockProofBase. */
arith_uint256 GetBlockProof(const CBlockIndex& block);

/** The work the block adds to nChainWork. Below nRandomXHeight (and for a block
 *  without parent) that of its own target. From there on it depends only on the
 *  parent: 2^256 over the product of the square roots of both algorithms' next
 *  targets, scaled by nWorkRatioNumerator / nWorkRatioDenominator; 0 for a block
 *  of neither algorithm and wherever a step meets an invalid or zero value. */
arith_uint256 GetBlockProof(const CBlockIndex& block, const Consensus::Params& params);

/** The chain-work difference between to and from, in seconds of blocks at tip's
 *  work: (to.nChainWork - from.nChainWork) x nTargetSpacing / GetBlockProof(tip),
 *  signed, saturating at +-(2^63 - 1); 0 when tip's work is 0. */
int64_t GetBlockProofEquivalentTime(const CBlockIndex& to, const CBlockIndex& from, const CBlockIndex& tip,
                                    const Consensus::Params& params);

#endif // ZELNO_POW_H
