#ifndef ZELNO_CHAIN_H
#define ZELNO_CHAIN_H

#include <arith_uint256.h>
#include <flatfile.h>
#include <primitives/block.h>
#include <serialize.h>
#include <uint256.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Consensus {
struct Params;
}

// The block tree and the active chain. Nodes are created, owned and changed by
// the chain-state layer under cs_main; nothing here takes a lock. A node never
// moves once created, so pointers to it stay valid until the tree is unloaded.

/** Bits of CBlockIndex::nStatus: a validity level in bits 0-2, flags above. */
enum BlockStatus : uint32_t {
    BLOCK_VALID_UNKNOWN = 0,
    BLOCK_VALID_RESERVED = 1, //!< never set
    BLOCK_VALID_TREE = 2,     //!< header checked and linked into the tree
    /** Data received, context-free checks passed, stored; nTx > 0 from here on. */
    BLOCK_VALID_TRANSACTIONS = 3,
    /** Nothing raises a block to exactly this level, so "at least CHAIN" means script-valid. */
    BLOCK_VALID_CHAIN = 4,
    BLOCK_VALID_SCRIPTS = 5, //!< connected with every script verified
    BLOCK_VALID_MASK = BLOCK_VALID_RESERVED | BLOCK_VALID_TREE | BLOCK_VALID_TRANSACTIONS | BLOCK_VALID_CHAIN | BLOCK_VALID_SCRIPTS,

    BLOCK_HAVE_DATA = 8,  //!< block data in block file nFile at nDataPos
    BLOCK_HAVE_UNDO = 16, //!< undo data in undo file nFile at nUndoPos
    BLOCK_HAVE_MASK = BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO,

    BLOCK_FAILED_VALID = 32, //!< the block itself failed validation
    BLOCK_FAILED_CHILD = 64, //!< an ancestor failed validation
    BLOCK_FAILED_MASK = BLOCK_FAILED_VALID | BLOCK_FAILED_CHILD,

    BLOCK_OPT_WITNESS = 128, //!< the stored data includes witness data
};

/** One node of the block tree: a header the node has accepted, its place in the
 *  tree, where its data lie on disk and how far it has been validated.
 *
 *  Fixed once the chain-state layer has linked the node (and never written after):
 *  phashBlock, pprev, pskip, nHeight, the header fields, lastAlgo, nTimeMax,
 *  nChainWork. The rest changes as data arrive, are validated or are pruned. */
class CBlockIndex
{
public:
    /** Key under which the block map holds this node; null only for a node not in the map. */
    const uint256* phashBlock{nullptr};
    CBlockIndex* pprev{nullptr};
    /** The ancestor at the skip height; null for the genesis block (see BuildSkip). */
    CBlockIndex* pskip{nullptr};
    int nHeight{0};
    /** Block (and undo) file number; meaningful while BLOCK_HAVE_DATA or BLOCK_HAVE_UNDO is set. */
    int nFile{0};
    /** Offset of the block data in its file; meaningful while BLOCK_HAVE_DATA is set. */
    unsigned int nDataPos{0};
    /** Offset of the undo data in its file; meaningful while BLOCK_HAVE_UNDO is set. */
    unsigned int nUndoPos{0};
    /** Work of the chain from genesis up to and including this block. */
    arith_uint256 nChainWork{};
    /** Transactions in this block; 0 until its data has been received. */
    unsigned int nTx{0};
    /** Transactions in the chain up to and including this block; 0 until this block
     *  and all its ancestors have data. */
    unsigned int nChainTx{0};
    uint32_t nStatus{0};

    int32_t nVersion{0};
    uint256 hashMerkleRoot{};
    uint32_t nTime{0};
    uint32_t nBits{0};
    uint32_t nNonce{0};

    /** Order in which the block became fully available: 0 for nodes loaded at start,
     *  counting up for blocks completed in this run, negative for precious blocks.
     *  Breaks ties between chains of equal work. */
    int32_t nSequenceId{0};
    /** Largest nTime of this block and its ancestors. */
    uint32_t nTimeMax{0};
    /** Entry a: the latest block at or below this one (itself included) that counts
     *  as algorithm a, or null. Below the RandomX height every block counts as
     *  ALGO_SHA256D whatever its version says; from there on, as its version
     *  selects (or as none). So lastAlgo[a] == this while GetAlgo() != a is
     *  possible below that height. */
    std::array<CBlockIndex*, 2> lastAlgo{};

    CBlockIndex() = default;
    /** Copies the five header fields; everything else as by default. */
    explicit CBlockIndex(const CBlockHeader& block);

    /** The block hash; the node must be in the block map (assertion). */
    const uint256& GetBlockHash() const;
    /** The header, hashPrevBlock taken from the parent (zero without one); its
     *  GetHash() equals GetBlockHash(). */
    CBlockHeader GetBlockHeader() const;

    int64_t GetBlockTime() const { return static_cast<int64_t>(nTime); }
    int64_t GetBlockTimeMax() const { return static_cast<int64_t>(nTimeMax); }

    /** Median of the times of this block and its up to ten ancestors (the upper
     *  middle one when there is an even number of them). */
    int64_t GetMedianTimePast() const;

    /** The algorithm nVersion selects, as for headers: ALGO_SHA256D, ALGO_RANDOMX or -1. */
    int GetAlgo() const { return GetVersionAlgo(nVersion); }

    /** Where the block data / undo data are, or the null position when absent. */
    FlatFilePos GetBlockPos() const;
    FlatFilePos GetUndoPos() const;

    bool HaveTxsDownloaded() const { return nChainTx != 0; }

    /** False when a failure bit is set, else whether the level is at least nUpTo. */
    bool IsValid(enum BlockStatus nUpTo = BLOCK_VALID_TRANSACTIONS) const;
    /** Raises the validity level to nUpTo when no failure bit is set and the level is
     *  below it; true when the level changed. */
    bool RaiseValidity(enum BlockStatus nUpTo);

    /** The ancestor at height (this node for its own height); null when height is
     *  negative or above nHeight. Logarithmic in the distance, through pskip. */
    CBlockIndex* GetAncestor(int height);
    const CBlockIndex* GetAncestor(int height) const;

    /** Sets pskip from pprev and nHeight; nothing without a parent. */
    void BuildSkip();
    /** Sets lastAlgo from pprev, nHeight, nVersion and params.nRandomXHeight; the
     *  same rule when a header is added and when the tree is loaded. */
    void BuildAlgoLinks(const Consensus::Params& params);

    /** "CBlockIndex(pprev=<pointer>, nHeight=<n>, merkle=<hex>, hashBlock=<hex>)". */
    std::string ToString() const;

protected:
    /** The five header fields with hash_prev as the previous block. */
    CBlockHeader HeaderWithPrev(const uint256& hash_prev) const;
};

/** A block-tree node as the block-tree database stores it: the header fields with
 *  the parent's hash, height, status, transaction count and the file positions
 *  the status says are present. */
class CDiskBlockIndex : public CBlockIndex
{
public:
    uint256 hashPrev{};

    CDiskBlockIndex() = default;
    /** The record of pindex (its parent's hash, or zero without a parent). */
    explicit CDiskBlockIndex(const CBlockIndex* pindex);

    /** Double SHA-256 of the header the record holds: the block's hash. */
    uint256 ComputeBlockHash() const;

    SERIALIZE_METHODS(CDiskBlockIndex, obj)
    {
        // The writer's version leads the record, except in hashes; readers ignore it.
        int version = s.GetVersion();
        if (!(s.GetType() & SER_GETHASH)) READWRITE(VARINT_MODE(version, VarIntMode::SIGNED_NONNEG));

        READWRITE(VARINT_MODE(obj.nHeight, VarIntMode::SIGNED_NONNEG));
        READWRITE(VARINT(obj.nStatus));
        READWRITE(VARINT(obj.nTx));
        if (obj.nStatus & (BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO)) READWRITE(VARINT_MODE(obj.nFile, VarIntMode::SIGNED_NONNEG));
        if (obj.nStatus & BLOCK_HAVE_DATA) READWRITE(VARINT(obj.nDataPos));
        if (obj.nStatus & BLOCK_HAVE_UNDO) READWRITE(VARINT(obj.nUndoPos));

        // The 80-byte header.
        READWRITE(obj.nVersion, obj.hashPrev, obj.hashMerkleRoot, obj.nTime, obj.nBits, obj.nNonce);
    }
};

/** One branch of the block tree, indexed by height: element 0 is the genesis
 *  block, the last one the tip. Does not own the nodes; changes only via SetTip.
 *  Node pointers passed in must not be null unless a method says so. */
class CChain
{
public:
    /** Null for an empty chain. */
    CBlockIndex* Genesis() const { return vChain.empty() ? nullptr : vChain.front(); }
    CBlockIndex* Tip() const { return vChain.empty() ? nullptr : vChain.back(); }

    /** The node at height, or null when the height is outside the chain. */
    CBlockIndex* operator[](int height) const
    {
        if (height < 0 || height >= static_cast<int>(vChain.size())) return nullptr;
        return vChain[height];
    }

    bool Contains(const CBlockIndex* pindex) const { return (*this)[pindex->nHeight] == pindex; }

    /** The successor of pindex on this chain; null for the tip and for nodes off it. */
    CBlockIndex* Next(const CBlockIndex* pindex) const
    {
        return Contains(pindex) ? (*this)[pindex->nHeight + 1] : nullptr;
    }

    /** Height of the tip; -1 for an empty chain. */
    int Height() const { return static_cast<int>(vChain.size()) - 1; }

    /** Makes the chain end at pindex (null empties it). Rewrites only the entries
     *  above the point where the old and the new branch meet. */
    void SetTip(CBlockIndex* pindex);

    /** Hashes from pindex (the tip when null) back to genesis: twelve consecutive
     *  blocks, then gaps doubling from 2, then genesis. Empty for an empty chain
     *  and a null pindex. pindex need not be on this chain. */
    CBlockLocator GetLocator(const CBlockIndex* pindex = nullptr) const;

    /** The highest node of this chain that is pindex or one of its ancestors; null
     *  for a null pindex or when there is none. */
    const CBlockIndex* FindFork(const CBlockIndex* pindex) const;

    /** The lowest node with GetBlockTimeMax() >= time and nHeight >= height, or null. */
    CBlockIndex* FindEarliestAtLeast(int64_t time, int height) const;

private:
    std::vector<CBlockIndex*> vChain;
};

/** The highest node that is pa or an ancestor of it and also pb or an ancestor of
 *  it. Both must be nodes of one tree (assertion), so they always meet. */
const CBlockIndex* LastCommonAncestor(const CBlockIndex* pa, const CBlockIndex* pb);

#endif // ZELNO_CHAIN_H
