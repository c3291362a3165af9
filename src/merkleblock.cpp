/*
 * Packs a block's matched transactions into a pruned merkle tree and recomputes the root from one.
 * The building and extracting walks visit nodes in the same depth-first order, using one flag bit
 * per node and one hash per leaf or pruned subtree, so no positions are encoded; a change to the
 * order or stopping rule of one must be made in the other. CMerkleBlock's constructor turns filter
 * or txid matches into the flags the tree is built from.
 */
#include <merkleblock.h>

#include <consensus/consensus.h>
#include <hash.h>

#include <cassert>

// The weight of the smallest transaction bounds how many one block can hold.
static constexpr unsigned int MIN_TRANSACTION_WEIGHT = WITNESS_SCALE_FACTOR * 60;

// Example: the bits 1, 0, 1, 1 give one byte, 1 + 4 + 8 = 13; nine bits would take (9 + 7) / 8 = 2
// bytes.
std::vector<unsigned char> BitsToBytes(const std::vector<bool>& bits)
{
    std::vector<unsigned char> ret((bits.size() + 7) / 8);
    for (unsigned int p = 0; p < bits.size(); p++) {
        ret[p / 8] |= bits[p] << (p % 8);
    }
    return ret;
}

// The exact bit count is not recovered: four packed flags come back as eight, which is why
// ExtractMatches compares used and available bits in whole bytes.
std::vector<bool> BytesToBits(const std::vector<unsigned char>& bytes)
{
    std::vector<bool> ret(bytes.size() * 8);
    for (unsigned int p = 0; p < ret.size(); p++) {
        ret[p] = (bytes[p / 8] & (1 << (p % 8))) != 0;
    }
    return ret;
}

CMerkleBlock::CMerkleBlock(const CBlock& block, CBloomFilter* filter, const std::set<uint256>* txids)
{
    header = block.GetBlockHeader();
    std::vector<bool> vMatch;
    std::vector<uint256> vHashes;
    vMatch.reserve(block.vTransactions.size());
    vHashes.reserve(block.vTransactions.size());
    for (unsigned int i = 0; i < block.vTransactions.size(); i++) {
        const uint256& hash = block.vTransactions[i]->GetHash();
        if (txids && txids->count(hash)) {
            vMatch.push_back(true);
        } else if (filter && filter->IsRelevantAndUpdate(*block.vTransactions[i])) {
            vMatch.push_back(true);
            vMatchedTxn.emplace_back(i, hash);
        } else {
            vMatch.push_back(false);
        }
        // Unmatched txids are needed too, as the hashes of pruned subtrees are computed from them.
        vHashes.push_back(hash);
    }
    txn = CPartialMerkleTree(vHashes, vMatch);
}

// Example: 5 transactions give level widths 5, 3, 2, 1, so the height is 3.
int CPartialMerkleTree::CalcTreeHeight() const
{
    int height = 0;
    while (CalcTreeWidth(height) > 1) height++;
    return height;
}

uint256 CPartialMerkleTree::CalcHash(int height, unsigned int pos, const std::vector<uint256>& vTxid)
{
    assert(vTxid.size() != 0);
    if (height == 0) return vTxid[pos];
    const uint256 left = CalcHash(height - 1, pos * 2, vTxid);
    // An odd node at the end of a level is paired with itself.
    const uint256 right = pos * 2 + 1 < CalcTreeWidth(height - 1) ? CalcHash(height - 1, pos * 2 + 1, vTxid) : left;
    return Hash(left, right);
}

// Example: of three transactions only the last matches. The root gets 1, the pruned left pair 0
// and its hash, the right node 1, and its one leaf 1 and its txid: bits 1, 0, 1, 1 and two hashes.
void CPartialMerkleTree::TraverseAndBuild(int height, unsigned int pos, const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch)
{
    bool fParentOfMatch = false;
    // The leaves below a node start at pos << height; the bound nTransactions cuts off the last
    // node of a level, which may be incomplete.
    for (unsigned int p = pos << height; p < (pos + 1) << height && p < nTransactions; p++) fParentOfMatch |= vMatch[p];
    vBits.push_back(fParentOfMatch);
    if (height == 0 || !fParentOfMatch) {
        vHash.push_back(CalcHash(height, pos, vTxid));
    } else {
        TraverseAndBuild(height - 1, pos * 2, vTxid, vMatch);
        if (pos * 2 + 1 < CalcTreeWidth(height - 1)) TraverseAndBuild(height - 1, pos * 2 + 1, vTxid, vMatch);
    }
}

uint256 CPartialMerkleTree::TraverseAndExtract(int height, unsigned int pos, unsigned int& nBitsUsed, unsigned int& nHashUsed,
                                               std::vector<uint256>& vMatch, std::vector<unsigned int>& vnIndex)
{
    if (nBitsUsed >= vBits.size()) {
        // Callers up the recursion keep hashing with the null value; ExtractMatches discards the
        // result because fBad is set.
        fBad = true;
        return uint256();
    }
    const bool fParentOfMatch = vBits[nBitsUsed++];
    if (height == 0 || !fParentOfMatch) {
        if (nHashUsed >= vHash.size()) {
            fBad = true;
            return uint256();
        }
        const uint256& hash = vHash[nHashUsed++];
        // A set flag marks a match only at a leaf; higher up it means descend.
        if (height == 0 && fParentOfMatch) {
            vMatch.push_back(hash);
            vnIndex.push_back(pos);
        }
        return hash;
    }
    const uint256 left = TraverseAndExtract(height - 1, pos * 2, nBitsUsed, nHashUsed, vMatch, vnIndex);
    uint256 right;
    if (pos * 2 + 1 < CalcTreeWidth(height - 1)) {
        right = TraverseAndExtract(height - 1, pos * 2 + 1, nBitsUsed, nHashUsed, vMatch, vnIndex);
        // Equal siblings would let a forged tree repeat a transaction under the
        // same root.
        if (right == left) fBad = true;
    } else {
        right = left;
    }
    return Hash(left, right);
}

CPartialMerkleTree::CPartialMerkleTree(const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch)
    : nTransactions(vTxid.size()), fBad(false)
{
    assert(vTxid.size() == vMatch.size());
    TraverseAndBuild(CalcTreeHeight(), 0, vTxid, vMatch);
}

uint256 CPartialMerkleTree::ExtractMatches(std::vector<uint256>& vMatch, std::vector<unsigned int>& vnIndex)
{
    vMatch.clear();
    if (nTransactions == 0) return uint256();
    // Checked before the height is computed, which also limits the recursion: 16,666 transactions
    // give height 15, as 2^14 = 16,384 is too few.
    if (nTransactions > MAX_BLOCK_WEIGHT / MIN_TRANSACTION_WEIGHT) return uint256();
    if (vHash.size() > nTransactions) return uint256();
    // Every hash is used by one node, which takes at least one bit.
    if (vBits.size() < vHash.size()) return uint256();
    const int height = CalcTreeHeight();
    unsigned int nBitsUsed = 0, nHashUsed = 0;
    // The walk fills vMatch and vnIndex as it goes, so they can hold entries even when a check
    // below fails; use them only once the returned root is verified.
    const uint256 hashMerkleRoot = TraverseAndExtract(height, 0, nBitsUsed, nHashUsed, vMatch, vnIndex);
    if (fBad) return uint256();
    // Everything must have been used, up to the padding of the last flag byte.
    if ((nBitsUsed + 7) / 8 != (vBits.size() + 7) / 8) return uint256();
    if (nHashUsed != vHash.size()) return uint256();
    return hashMerkleRoot;
}
