#ifndef ZELNO_MERKLEBLOCK_H
#define ZELNO_MERKLEBLOCK_H

#include <bloom.h>
#include <primitives/block.h>
#include <serialize.h>
#include <uint256.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

/** Flag bits packed eight to a byte, least significant bit first; the last byte is
 *  padded with zero bits. */
std::vector<unsigned char> BitsToBytes(const std::vector<bool>& bits);
/** Eight bits per byte, padding included. */
std::vector<bool> BytesToBits(const std::vector<unsigned char>& bytes);

/** A proof that some transactions are in a block: the part of the block's merkle
 *  tree needed to recompute the root and recover the matched txids, as flag bits
 *  and hashes in depth-first order (ZLP37).
 *
 *  Encoding: nTransactions (uint32), the hashes (CompactSize count, then each),
 *  the flag bits as a byte vector (BitsToBytes). */
class CPartialMerkleTree
{
protected:
    /** Transactions in the block. */
    unsigned int nTransactions{0};
    /** Per visited node: whether its subtree holds a match. */
    std::vector<bool> vBits;
    /** Txids and the hashes of pruned subtrees. */
    std::vector<uint256> vHash;
    /** Set when extraction met malformed data. */
    bool fBad{true};

    /** Width of the tree at height: the number of nodes on that level. */
    unsigned int CalcTreeWidth(int height) const { return (nTransactions + (1 << height) - 1) >> height; }
    /** The height of the tree: 0 for a single transaction. */
    int CalcTreeHeight() const;
    /** The hash of the node at (height, pos) of the full tree of vTxid. */
    uint256 CalcHash(int height, unsigned int pos, const std::vector<uint256>& vTxid);
    void TraverseAndBuild(int height, unsigned int pos, const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch);
    uint256 TraverseAndExtract(int height, unsigned int pos, unsigned int& nBitsUsed, unsigned int& nHashUsed,
                               std::vector<uint256>& vMatch, std::vector<unsigned int>& vnIndex);

public:
    /** An empty tree; ExtractMatches fails on it. */
    CPartialMerkleTree() = default;

    /** The tree of a block's txids (in block order) with the transactions whose
     *  vMatch flag is set; the vectors have the same length, at least 1. */
    CPartialMerkleTree(const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch);

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s << nTransactions << vHash << BitsToBytes(vBits);
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        std::vector<unsigned char> bytes;
        s >> nTransactions >> vHash >> bytes;
        vBits = BytesToBits(bytes);
        fBad = false;
    }

    /** The merkle root the tree proves, with the matched txids in vMatch (cleared
     *  first) and their positions appended to vnIndex; the null hash for a
     *  malformed tree: no or more than 16,666 transactions, more hashes than
     *  transactions, fewer flag bits than hashes, bits or hashes running out or
     *  left over (a whole unused flag byte), or two equal sibling subtrees (which
     *  would let a forger duplicate a transaction). Never throws. Callers compare
     *  the root with the block header's. */
    uint256 ExtractMatches(std::vector<uint256>& vMatch, std::vector<unsigned int>& vnIndex);

    unsigned int GetNumTransactions() const { return nTransactions; }
};

/** A block header with a partial merkle tree of the transactions that matched a
 *  filter or a txid set: the "merkleblock" message and the transaction proofs. */
class CMerkleBlock
{
public:
    CBlockHeader header;
    CPartialMerkleTree txn;
    /** Position and txid of each transaction that matched the filter (not
     *  encoded; empty for a txid-set match). */
    std::vector<std::pair<unsigned int, uint256>> vMatchedTxn;

    /** Matches by the filter, updating it as its flags say, so a later transaction
     *  can match through an output of an earlier one. */
    CMerkleBlock(const CBlock& block, CBloomFilter& filter) : CMerkleBlock(block, &filter, nullptr) {}

    /** Matches the transactions whose txid is in txids. */
    CMerkleBlock(const CBlock& block, const std::set<uint256>& txids) : CMerkleBlock(block, nullptr, &txids) {}

    /** For reading one from a stream. */
    CMerkleBlock() = default;

    SERIALIZE_METHODS(CMerkleBlock, obj) { READWRITE(obj.header, obj.txn); }

private:
    CMerkleBlock(const CBlock& block, CBloomFilter* filter, const std::set<uint256>* txids);
};

#endif // ZELNO_MERKLEBLOCK_H
