#ifndef ZELNO_CONSENSUS_BLOCK_CHECK_H
#define ZELNO_CONSENSUS_BLOCK_CHECK_H

#include <consensus/amount.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class BlockValidationState;
class CBlock;
class CBlockHeader;
class CBlockIndex;
namespace Consensus {
struct Params;
}

// The rules a header and a block must meet on their own, without the parent
// block; the block subsidy; and the witness commitment carried in the coinbase.
//
// The checks read only their arguments, never throw for any block content, and
// stop at the first broken rule: they return false with state invalid (reject
// reason, result category and debug message as given below). Results:
// BLOCK_INVALID_HEADER for proof of work, BLOCK_MUTATED where the data may have
// been altered in transit, BLOCK_CONSENSUS for the other block rules.

/** The witness commitment: a coinbase output whose script is OP_RETURN, a push of
 *  36 bytes, these four header bytes and then the 32-byte commitment, the double
 *  SHA-256 of the witness merkle root followed by the coinbase's witness reserved
 *  value. Scripts longer than the minimum count too when searching. */
static constexpr unsigned char WITNESS_COMMITMENT_HEADER[4] = {0xaa, 0x21, 0xa9, 0xed};
static constexpr size_t MINIMUM_WITNESS_COMMITMENT = 38;

/** Proof of work where the header alone can judge it: with fCheckPOW, the double
 *  SHA-256 hash must meet nBits for the network's genesis block (whatever its
 *  version), for ALGO_SHA256D and for an unknown algorithm; a RandomX header is
 *  not hashed here (its key needs the parent). "high-hash" on failure. */
bool CheckBlockHeader(const CBlockHeader& block, BlockValidationState& state, const Consensus::Params& params,
                      bool fCheckPOW = true);

/** The context-free block rules: the header (as CheckBlockHeader), the merkle
 *  root when fCheckMerkleRoot ("bad-txnmrklroot", or "bad-txns-duplicate" for a
 *  transaction list that repeats its tail), size ("bad-blk-length"), one coinbase
 *  first ("bad-cb-missing", "bad-cb-multiple"), every transaction's own rules
 *  (CheckTransaction's reason) and the legacy signature operations
 *  ("bad-blk-sigops").
 *
 *  Success with both flags is remembered in block.fChecked, after which the block
 *  passes at once; so two threads must not check one block object together.
 *
 *  On signet, with fCheckPOW, the block's signet solution must satisfy the
 *  network's challenge ("bad-signet-blksig"), checked before the merkle root. */
bool CheckBlock(const CBlock& block, BlockValidationState& state, const Consensus::Params& params,
                bool fCheckPOW = true, bool fCheckMerkleRoot = true);

/** The new coins a block at nHeight may create: 50 ZLN halved every
 *  params.nHalvingInterval blocks, 0 from the 64th halving on. nHeight >= 0. */
CAmount GetBlockSubsidy(int nHeight, const Consensus::Params& params);

/** Index in the coinbase's outputs of the last output that is a witness
 *  commitment, or -1 when there is none (also for a block without transactions). */
int GetWitnessCommitmentIndex(const CBlock& block);

/** When the block has a commitment, the witness is in force for the block after
 *  pindexPrev (null: the genesis block) and the coinbase carries no witness, gives
 *  the coinbase's input the default reserved value: one item of 32 zero bytes.
 *  Otherwise the block is unchanged. */
void UpdateUncommittedBlockStructures(CBlock& block, const CBlockIndex* pindexPrev, const Consensus::Params& params);

/** Gives a block template its witness commitment: when the network ever enables
 *  the witness and the coinbase has no commitment yet, appends a 0-value output
 *  committing to the block's witness merkle root with the default reserved value,
 *  and returns that output's 38-byte script (otherwise an empty vector); then
 *  UpdateUncommittedBlockStructures. The block must hold a coinbase (assertion). */
std::vector<unsigned char> GenerateCoinbaseCommitment(CBlock& block, const CBlockIndex* pindexPrev,
                                                      const Consensus::Params& params);

#endif // ZELNO_CONSENSUS_BLOCK_CHECK_H
