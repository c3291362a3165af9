/*
 * Judges a header, and later its whole block, by what the parent implies: height, expected
 * difficulty, median time and active deployments. ContextualCheckBlockHeader picks the algorithm
 * from height and version, and hands RandomX headers to CheckContextualRandomXProofOfWork, which
 * leaves passed work in a process-wide cache for later checks. ContextualCheckBlock must follow
 * CheckBlock, since it reads the first transaction's first input without testing that either
 * exists.
 */
#include <consensus/contextual_check.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/block_check.h>
#include <consensus/consensus.h>
#include <consensus/merkle.h>
#include <consensus/params.h>
#include <consensus/tx_verify.h>
#include <consensus/validation.h>
#include <deploymentstatus.h>
#include <hash.h>
#include <logging.h>
#include <pow.h>
#include <primitives/block.h>
#include <randomx_hasher/pow_cache.h>
#include <script/script.h>
#include <util/strprintf.h>
#include <versionbits.h>

#include <algorithm>
#include <cassert>
#include <cstring>

const CBlockIndex* GetLastCheckpoint(const CCheckpointData& data, const BlockIndexLookup& lookup)
{
    // Runs from the highest checkpoint down, so the first hit is the answer: with checkpoints at
    // 100, 200 and 300 and only the first two in the tree, 300 misses and 200 is returned.
    for (auto it = data.mapCheckpoints.rbegin(); it != data.mapCheckpoints.rend(); ++it) {
        if (const CBlockIndex* pindex = lookup(it->second)) return pindex;
    }
    return nullptr;
}

bool CheckContextualRandomXProofOfWork(const CBlockHeader& block, BlockValidationState& state,
                                       const Consensus::Params& params, const CBlockIndex* pindexPrev, bool fCheckPOW,
                                       const uint256* recorded, uint256* computed)
{
    assert(pindexPrev != nullptr);
    assert(block.GetAlgo() == ALGO_RANDOMX);
    const int nHeight = pindexPrev->nHeight + 1;
    if (nHeight < params.nRandomXHeight) {
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "algo-inactive",
                             "RandomX proof of work is not active");
    }
    // The cheap comparison first: hashing takes milliseconds, a new seed seconds.
    if (block.nBits != GetNextWorkRequired(pindexPrev, &block, params, ALGO_RANDOMX)) {
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "bad-diffbits",
                             "incorrect RandomX proof of work difficulty");
    }
    // Leaves before the seed is resolved, so a caller that skips the work needs no hasher.
    if (!fCheckPOW) return true;

    uint256 seed;
    if (!GetRandomXSeed(pindexPrev, nHeight, params, seed)) return state.Error("failed to resolve RandomX seed");
    // A recorded hash may only let the header pass: a miss is judged by hashing.
    if (recorded && CheckProofOfWork(*recorded, block.nBits, params)) return true;
    // A header seen to pass here before needs no new hash: blocks are checked
    // again when connected and on every read from disk.
    RandomXPoWCache& passed = GetRandomXPoWCache();
    // The seed is part of the key because the same header hashes differently under another seed,
    // so a pass under one proves nothing for the other. nBits needs no place of its own: the block
    // hash covers it.
    const uint256 block_hash = block.GetHash();
    if (passed.Contains(block_hash, seed, params.targetLimit)) return true;
    uint256 hash;
    if (!block.GetRandomXPoWHash(seed, hash)) return state.Error("failed to calculate RandomX proof of work hash");
    if (!CheckProofOfWork(hash, block.nBits, params)) {
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "high-hash", "RandomX proof of work failed");
    }
    // Reached only by a header hashed here that passed. The returns above for a recorded hash or a
    // cache hit leave computed unset, so a caller must be ready for no value.
    passed.Insert(block_hash, seed, params.targetLimit);
    if (computed) *computed = hash;
    return true;
}

bool ContextualCheckBlockHeader(const CBlockHeader& block, BlockValidationState& state,
                                const BlockIndexLookup& lookup, const CChainParams& params,
                                const CBlockIndex* pindexPrev, int64_t nAdjustedTime, bool fCheckPOW,
                                uint256* randomx_hash)
{
    assert(pindexPrev != nullptr);
    const Consensus::Params& consensus = params.GetConsensus();
    const int nHeight = pindexPrev->nHeight + 1;
    const int algo = block.GetAlgo();

    // Set by the RandomX branch, which has already compared nBits with RandomX's own target;
    // comparing again with the ALGO_SHA256D target would refuse good headers.
    bool difficulty_checked = false;
    // Height is tested before the algorithm, so an old header with an unknown version selection is
    // still accepted on its double SHA-256 work. With nRandomXHeight 1000, it passes this step at
    // 999 and is refused at 1000.
    if (nHeight < consensus.nRandomXHeight) {
        // CheckBlockHeader left a RandomX header unhashed; here it counts as double SHA-256.
        if (algo != ALGO_SHA256D && fCheckPOW && !CheckProofOfWork(block.GetHash(), block.nBits, consensus)) {
            return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "high-hash",
                                 "historical SHA256D proof of work failed");
        }
    } else if (algo == ALGO_RANDOMX) {
        if (!CheckContextualRandomXProofOfWork(block, state, consensus, pindexPrev, fCheckPOW, /*recorded=*/nullptr,
                                               randomx_hash)) {
            return false;
        }
        difficulty_checked = true;
    } else if (algo != ALGO_SHA256D) {
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "unknown-pow-algo",
                             "unknown proof of work algorithm");
    }
    if (!difficulty_checked && block.nBits != GetNextWorkRequired(pindexPrev, &block, consensus, ALGO_SHA256D)) {
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "bad-diffbits", "incorrect proof of work");
    }

    // An empty std::function tests false here; calling it would throw.
    if (lookup) {
        const CBlockIndex* checkpoint = GetLastCheckpoint(params.Checkpoints(), lookup);
        if (checkpoint && nHeight < checkpoint->nHeight) {
            error("%s: forked chain older than last checkpoint (height %d)", __func__, nHeight);
            return state.Invalid(BlockValidationResult::BLOCK_CHECKPOINT, "bad-fork-prior-to-checkpoint");
        }
    }

    if (block.GetBlockTime() <= pindexPrev->GetMedianTimePast()) {
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "time-too-old",
                             "block's timestamp is too early");
    }
    // With MAX_FUTURE_BLOCK_TIME at 7200, a time of nAdjustedTime + 7200 passes and one second
    // more fails. The result has its own category because the same header can pass later, once the
    // clock has moved on.
    if (block.GetBlockTime() > nAdjustedTime + MAX_FUTURE_BLOCK_TIME) {
        return state.Invalid(BlockValidationResult::BLOCK_TIME_FUTURE, "time-too-new",
                             "block timestamp too far in the future");
    }

    // Versions below the version-bits top bits, negative ones included.
    if (DeploymentActiveAfter(pindexPrev, consensus, Consensus::DEPLOYMENT_SEGWIT) &&
        block.nVersion < VERSIONBITS_TOP_BITS) {
        const uint32_t version = static_cast<uint32_t>(block.nVersion);
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, strprintf("bad-version(0x%08x)", version),
                             strprintf("rejected nVersion=0x%08x block", version));
    }
    return true;
}

bool ContextualCheckBlock(const CBlock& block, BlockValidationState& state, const Consensus::Params& params,
                          const CBlockIndex* pindexPrev)
{
    const int nHeight = pindexPrev ? pindexPrev->nHeight + 1 : 0;

    int64_t lock_time_cutoff = block.GetBlockTime();
    if (DeploymentActiveAfter(pindexPrev, params, Consensus::DEPLOYMENT_CSV)) {
        // The genesis block has no parent to take a median from, so CSV must not be active when
        // pindexPrev is null.
        assert(pindexPrev != nullptr);
        // The median is fixed by the parent chain, so whoever makes the block cannot bring a lock
        // time forward by dating the block ahead.
        lock_time_cutoff = pindexPrev->GetMedianTimePast();
    }
    for (const auto& tx : block.vTransactions) {
        if (!IsFinalTx(*tx, nHeight, lock_time_cutoff)) {
            return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-txns-nonfinal", "non-final transaction");
        }
    }

    if (DeploymentActiveAfter(pindexPrev, params, Consensus::DEPLOYMENT_ZLP34)) {
        // The push is a length byte and the height in little-endian order: 1000 is 0x03e8 and
        // gives the bytes 02 e8 03. Further script bytes may follow it.
        const CScript expect = CScript() << static_cast<int64_t>(nHeight);
        const CScript& script = block.vTransactions[0]->vin[0].scriptSig;
        // The size test must come first, as std::equal reads expect.size() bytes from script
        // without knowing where it ends.
        if (script.size() < expect.size() || !std::equal(expect.begin(), expect.end(), script.begin())) {
            return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-cb-height",
                                 "block height mismatch in coinbase");
        }
    }

    // The commitment lets the coinbase's witness bind every other witness to the
    // header, so without a checked one there must be no witness data at all.
    bool witness_committed = false;
    if (DeploymentActiveAfter(pindexPrev, params, Consensus::DEPLOYMENT_SEGWIT)) {
        const int commitpos = GetWitnessCommitmentIndex(block);
        if (commitpos != -1) {
            const auto& stack = block.vTransactions[0]->vin[0].scriptWitness.stack;
            // Txids, and so the block hash, leave witness data out. Another copy with the same
            // hash may carry the right witness, hence BLOCK_MUTATED rather than a verdict on the
            // block itself.
            if (stack.size() != 1 || stack[0].size() != 32) {
                return state.Invalid(BlockValidationResult::BLOCK_MUTATED, "bad-witness-nonce-size",
                                     strprintf("%s : invalid witness reserved value size", __func__));
            }
            bool mutated;
            const uint256 root = BlockWitnessMerkleRoot(block, &mutated);
            const uint256 commitment = Hash(root, stack[0]);
            const CScript& script = block.vTransactions[0]->vout[commitpos].scriptPubKey;
            // The commitment starts after OP_RETURN, the push byte and four header bytes: 1 + 1 +
            // 4 = 6. GetWitnessCommitmentIndex finds only scripts of at least 38 bytes, so bytes 6
            // to 37 exist.
            if (std::memcmp(commitment.begin(), script.data() + 6, 32) != 0) {
                return state.Invalid(BlockValidationResult::BLOCK_MUTATED, "bad-witness-merkle-match",
                                     strprintf("%s : witness merkle commitment mismatch", __func__));
            }
            witness_committed = true;
        }
    }
    // Covers both a block before the witness height and a later one without a commitment; a
    // reserved value in the coinbase counts as witness data too.
    if (!witness_committed) {
        for (const auto& tx : block.vTransactions) {
            if (tx->HasWitness()) {
                return state.Invalid(BlockValidationResult::BLOCK_MUTATED, "unexpected-witness",
                                     strprintf("%s : unexpected witness data found", __func__));
            }
        }
    }

    // Weight includes witness bytes, so it is judged only after they are known to belong to the
    // block; earlier, padding added to a witness would condemn a good hash as BLOCK_CONSENSUS. For
    // example, 900,000 other bytes and 400,000 witness bytes weigh 4,000,000, which still passes.
    if (GetBlockWeight(block) > MAX_BLOCK_WEIGHT) {
        return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-blk-weight",
                             strprintf("%s : weight limit failed", __func__));
    }
    return true;
}
