/*
 * Checks a block as far as it can be judged without its parent, and completes the coinbase of a
 * block template. CheckBlock goes from the header through the merkle root and size to the
 * transactions, stops at the first failure with its reason in state, and remembers a full pass in
 * the block itself. On the template side, GenerateCoinbaseCommitment appends the witness
 * commitment output and then calls UpdateUncommittedBlockStructures for the matching coinbase
 * witness. Appending the output changes the coinbase's hash, so the header's merkle root has to be
 * computed afterwards.
 */
#include <consensus/block_check.h>

#include <consensus/consensus.h>
#include <consensus/merkle.h>
#include <consensus/params.h>
#include <consensus/tx_check.h>
#include <consensus/tx_verify.h>
#include <consensus/validation.h>
#include <deploymentstatus.h>
#include <hash.h>
#include <pow.h>
#include <primitives/block.h>
#include <script/script.h>
#include <serialize.h>
#include <signet.h>
#include <util/strprintf.h>
#include <version.h>

#include <algorithm>
#include <cassert>

namespace {

/** The witness reserved value a template's coinbase gets: 32 zero bytes. */
const std::vector<unsigned char>& DefaultWitnessReservedValue()
{
    // The commitment hash and the coinbase witness both take the value from here; they must agree
    // or the commitment would not verify.
    static const std::vector<unsigned char> value(32, 0x00);
    return value;
}

bool IsWitnessCommitment(const CScript& script)
{
    // The size test comes first, so the indexing stays in bounds. 0x24 pushes 36 bytes, the header
    // and a 32-byte hash; bytes after the commitment are tolerated, as the size is only a minimum.
    return script.size() >= MINIMUM_WITNESS_COMMITMENT && script[0] == OP_RETURN && script[1] == 0x24 &&
           std::equal(std::begin(WITNESS_COMMITMENT_HEADER), std::end(WITNESS_COMMITMENT_HEADER), script.begin() + 2);
}

} // namespace

bool CheckBlockHeader(const CBlockHeader& block, BlockValidationState& state, const Consensus::Params& params,
                      bool fCheckPOW)
{
    if (!fCheckPOW) return true;
    const uint256 hash = block.GetHash();
    // A RandomX hash needs the seed block, known only with the parent.
    if (hash != params.hashGenesisBlock && block.GetAlgo() == ALGO_RANDOMX) return true;
    if (!CheckProofOfWork(hash, block.nBits, params)) {
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "high-hash", "proof of work failed");
    }
    return true;
}

bool CheckBlock(const CBlock& block, BlockValidationState& state, const Consensus::Params& params, bool fCheckPOW,
                bool fCheckMerkleRoot)
{
    if (block.fChecked) return true;

    if (!CheckBlockHeader(block, state, params, fCheckPOW)) return false;

    if (params.fSignet && fCheckPOW && !CheckSignetBlockSolution(block, params)) {
        return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-signet-blksig", "signet block signature validation failure");
    }

    if (fCheckMerkleRoot) {
        bool mutated = false;
        if (BlockMerkleRoot(block, &mutated) != block.hashMerkleRoot) {
            return state.Invalid(BlockValidationResult::BLOCK_MUTATED, "bad-txnmrklroot", "hashMerkleRoot mismatch");
        }
        // A list extended by repeating its tail has the same root as the original
        // (valid) one; rejecting it as mutated keeps the header usable.
        if (mutated) {
            return state.Invalid(BlockValidationResult::BLOCK_MUTATED, "bad-txns-duplicate", "duplicate transaction");
        }
    }

    // The count first: it bounds the work of measuring the block.
    const auto& txs = block.vTransactions;
    // Each transaction takes at least one byte, so too high a count means too high a size as well.
    // The size leaves out witness data, so passing here does not bound the block's full weight.
    if (txs.empty() || txs.size() * WITNESS_SCALE_FACTOR > MAX_BLOCK_WEIGHT ||
        SerializedSize(block, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS) * WITNESS_SCALE_FACTOR >
            MAX_BLOCK_WEIGHT) {
        return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-blk-length", "size limits failed");
    }

    if (!txs[0]->IsCoinBase()) {
        return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-cb-missing", "first tx is not coinbase");
    }
    for (size_t i = 1; i < txs.size(); ++i) {
        if (txs[i]->IsCoinBase()) {
            return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-cb-multiple", "more than one coinbase");
        }
    }

    for (const auto& tx : txs) {
        TxValidationState tx_state;
        if (!CheckTransaction(*tx, tx_state)) {
            // CheckTransaction knows only consensus failures.
            assert(tx_state.GetResult() == TxValidationResult::TX_CONSENSUS);
            return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, tx_state.GetRejectReason(),
                                 strprintf("Transaction check failed (tx hash %s) %s", tx->GetHash().ToString(),
                                           tx_state.GetDebugMessage()));
        }
    }

    // Counted from the transactions alone, without the outputs they spend, then scaled to the cost
    // units of the limit.
    int64_t sigops = 0;
    for (const auto& tx : txs) sigops += GetLegacySigOpCount(*tx);
    if (sigops * WITNESS_SCALE_FACTOR > MAX_BLOCK_SIGOPS_COST) {
        return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-blk-sigops", "out-of-bounds SigOpCount");
    }

    // Remembered only with both switches on: after a partial run, a later full call would return
    // early and never make the skipped checks.
    if (fCheckPOW && fCheckMerkleRoot) block.fChecked = true;
    return true;
}

CAmount GetBlockSubsidy(int nHeight, const Consensus::Params& params)
{
    // Integer division keeps heights 0 to nHalvingInterval - 1 at the full amount. The shift
    // rounds down: 5,000,000,000 zelnits become 2,500,000,000 after one halving, 1 after 32 and 0
    // from 33 on.
    const int halvings = nHeight / params.nHalvingInterval;
    // A shift by 64 or more is undefined; the subsidy is long gone by then.
    if (halvings >= 64) return 0;
    CAmount subsidy = 50 * COIN;
    subsidy >>= halvings;
    return subsidy;
}

int GetWitnessCommitmentIndex(const CBlock& block)
{
    if (block.vTransactions.empty()) return -1;
    const auto& outputs = block.vTransactions[0]->vout;
    // No early exit below: when several outputs match, the last one counts.
    int index = -1;
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (IsWitnessCommitment(outputs[i].scriptPubKey)) index = static_cast<int>(i);
    }
    return index;
}

void UpdateUncommittedBlockStructures(CBlock& block, const CBlockIndex* pindexPrev, const Consensus::Params& params)
{
    if (GetWitnessCommitmentIndex(block) == -1) return;
    if (!DeploymentActiveAfter(pindexPrev, params, Consensus::DEPLOYMENT_SEGWIT)) return;
    // An existing witness is kept, so a second call changes nothing.
    if (block.vTransactions[0]->HasWitness()) return;
    CMutableTransaction coinbase(*block.vTransactions[0]);
    coinbase.vin[0].scriptWitness.stack.assign(1, DefaultWitnessReservedValue());
    block.vTransactions[0] = MakeTransactionRef(std::move(coinbase));
}

std::vector<unsigned char> GenerateCoinbaseCommitment(CBlock& block, const CBlockIndex* pindexPrev,
                                                      const Consensus::Params& params)
{
    assert(!block.vTransactions.empty());
    std::vector<unsigned char> commitment;
    // A commitment already present is left alone and the returned vector stays empty, as it does
    // when the deployment is not enabled.
    if (DeploymentEnabled(params, Consensus::DEPLOYMENT_SEGWIT) && GetWitnessCommitmentIndex(block) == -1) {
        // The coinbase counts as zero in the witness tree, so changing it below does not
        // invalidate this root.
        const uint256 root = BlockWitnessMerkleRoot(block);
        const uint256 hash = Hash(root, DefaultWitnessReservedValue());
        commitment.reserve(MINIMUM_WITNESS_COMMITMENT);
        commitment.push_back(OP_RETURN);
        commitment.push_back(0x24);
        commitment.insert(commitment.end(), std::begin(WITNESS_COMMITMENT_HEADER), std::end(WITNESS_COMMITMENT_HEADER));
        commitment.insert(commitment.end(), hash.begin(), hash.end());
        CMutableTransaction coinbase(*block.vTransactions[0]);
        coinbase.vout.emplace_back(0, CScript(commitment.cbegin(), commitment.cend()));
        block.vTransactions[0] = MakeTransactionRef(std::move(coinbase));
    }
    // Has to come after the output is in place, since it does nothing for a block without a
    // commitment.
    UpdateUncommittedBlockStructures(block, pindexPrev, params);
    return commitment;
}
