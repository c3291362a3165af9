/*
 * Reduces a list of hashes to one root in place, halving the list each round; the two block
 * functions differ only in the leaves they collect and move into it.
 */
#include <consensus/merkle.h>

#include <crypto/sha256.h>
#include <primitives/block.h>

static_assert(sizeof(uint256) == 32, "leaves are hashed in place as one byte array");

uint256 ComputeMerkleRoot(std::vector<uint256> leaves, bool* mutated)
{
    bool mutation = false;
    while (leaves.size() > 1) {
        if (mutated) {
            // Runs before an odd level is padded, so the padding is not reported. Leaves 1, 2, 3
            // compare only 1 with 2; leaves 1, 2, 3, 3 give the same root but set mutation.
            for (size_t pos = 0; pos + 1 < leaves.size(); pos += 2) {
                if (leaves[pos] == leaves[pos + 1]) mutation = true;
            }
        }
        if (leaves.size() & 1) leaves.push_back(leaves.back());
        // All pairs of one level in one batch, written over the first half.
        SHA256D64(leaves[0].begin(), leaves[0].begin(), leaves.size() / 2);
        leaves.resize(leaves.size() / 2);
    }
    if (mutated) *mutated = mutation;
    if (leaves.empty()) return uint256();
    return leaves[0];
}

uint256 BlockMerkleRoot(const CBlock& block, bool* mutated)
{
    std::vector<uint256> leaves;
    leaves.reserve(block.vTransactions.size());
    for (const CTransactionRef& tx : block.vTransactions) leaves.push_back(tx->GetHash());
    return ComputeMerkleRoot(std::move(leaves), mutated);
}

uint256 BlockWitnessMerkleRoot(const CBlock& block, bool* mutated)
{
    std::vector<uint256> leaves;
    if (block.vTransactions.empty()) return ComputeMerkleRoot(std::move(leaves), mutated);
    leaves.reserve(block.vTransactions.size());
    // The commitment to this root sits in a coinbase output, so a real hash here would depend on
    // itself.
    leaves.emplace_back(); // the coinbase's wtxid is taken as zero
    for (size_t i = 1; i < block.vTransactions.size(); ++i) leaves.push_back(block.vTransactions[i]->GetWitnessHash());
    return ComputeMerkleRoot(std::move(leaves), mutated);
}
