#ifndef ZELNO_CONSENSUS_MERKLE_H
#define ZELNO_CONSENSUS_MERKLE_H

#include <uint256.h>

#include <vector>

class CBlock;

/** The merkle root of leaves (consumed as scratch space): each level pairs
 *  neighbours, duplicating an odd last hash, and hashes each pair with double
 *  SHA-256; the zero hash for no leaves. When mutated is given it reports whether
 *  some level held two equal hashes in one pair, the pattern of a transaction list
 *  extended by repeating its tail to keep the same root. */
uint256 ComputeMerkleRoot(std::vector<uint256> leaves, bool* mutated = nullptr);

/** The merkle root over the block's txids. */
uint256 BlockMerkleRoot(const CBlock& block, bool* mutated = nullptr);

/** The merkle root over the block's wtxids, with the coinbase's leaf zero; the
 *  zero hash for a block without transactions. */
uint256 BlockWitnessMerkleRoot(const CBlock& block, bool* mutated = nullptr);

#endif // ZELNO_CONSENSUS_MERKLE_H
