#ifndef ZELNO_PRIMITIVES_BLOCK_H
#define ZELNO_PRIMITIVES_BLOCK_H

#include <primitives/transaction.h>
#include <serialize.h>
#include <uint256.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Consensus {
struct Params;
}
class ZelnoRandomXHasher;

/** Proof-of-work algorithms, selected by bits 8 to 11 of a header's version. */
enum : int {
    ALGO_SHA256D = 0, //!< double SHA-256 of the header: the block hash itself
    ALGO_RANDOMX = 1, //!< RandomX over the header bytes, keyed by a seed block
};

/** The version bits that select the algorithm, and their two meaningful values. */
static constexpr int32_t BLOCK_VERSION_ALGO_MASK = 0x00000F00;
static constexpr int32_t BLOCK_VERSION_SHA256D = 0x00000200;
static constexpr int32_t BLOCK_VERSION_RANDOMX = 0x00000400;

/** ALGO_SHA256D, ALGO_RANDOMX, or -1 when bits 8 to 11 of nVersion hold any other
 *  value. */
int GetVersionAlgo(int32_t nVersion);

/** A block header: exactly 80 bytes when serialized. Its hash (double SHA-256 of
 *  those bytes) identifies the block everywhere, whatever the proof-of-work
 *  algorithm. */
class CBlockHeader
{
public:
    int32_t nVersion;
    uint256 hashPrevBlock;
    uint256 hashMerkleRoot;
    uint32_t nTime;
    uint32_t nBits;
    uint32_t nNonce;

    CBlockHeader() { SetNull(); }

    SERIALIZE_METHODS(CBlockHeader, obj) { READWRITE(obj.nVersion, obj.hashPrevBlock, obj.hashMerkleRoot, obj.nTime, obj.nBits, obj.nNonce); }

    void SetNull()
    {
        nVersion = 0;
        hashPrevBlock.SetNull();
        hashMerkleRoot.SetNull();
        nTime = 0;
        nBits = 0;
        nNonce = 0;
    }
    /** Only nBits is tested. */
    bool IsNull() const { return nBits == 0; }

    /** Computed from the 80 bytes on every call. */
    uint256 GetHash() const;

    int64_t GetBlockTime() const { return static_cast<int64_t>(nTime); }

    /** The algorithm the version selects (see GetVersionAlgo). */
    int GetAlgo() const { return GetVersionAlgo(nVersion); }

    /** RandomX hash of the 80 header bytes (as for GetHash) with a hasher the
     *  caller holds (nonce search). False, hash untouched, when the hasher is
     *  invalid. */
    bool GetRandomXPoWHash(ZelnoRandomXHasher& hasher, uint256& hash) const;
    /** The same with a machine of the calling thread's own over the process's
     *  cache for seed; the process keeps the caches of the two seeds used last
     *  (filling one takes about a second). Thread-safe. False, hash untouched,
     *  when no cache or machine can be made for seed; the kept caches stay usable. */
    bool GetRandomXPoWHash(const uint256& seed, uint256& hash) const;
};

/** A header and its transactions, the first of which is the coinbase in a valid
 *  block. Shared between threads as a reference to a constant block. */
class CBlock : public CBlockHeader
{
public:
    std::vector<CTransactionRef> vTransactions;

    /** Memory only: set by the context-free block check once it has passed with
     *  the proof-of-work and merkle checks, so that a repeat check is free. */
    mutable bool fChecked{false};

    CBlock() = default;
    CBlock(const CBlockHeader& header) : CBlockHeader(header) {}

    SERIALIZE_METHODS(CBlock, obj)
    {
        READWRITE(AsBase<CBlockHeader>(obj), obj.vTransactions);
    }

    void SetNull()
    {
        CBlockHeader::SetNull();
        vTransactions.clear();
        fChecked = false;
    }

    CBlockHeader GetBlockHeader() const { return *this; }

    /** Multi-line debug text: the header line with the block hash and the
     *  transaction count, then each transaction's text. The parameters do not
     *  change it. */
    std::string ToString(const Consensus::Params& params) const;
};

/** A position on a chain: block hashes, newest first, with growing gaps back to
 *  the genesis block. Empty is the null locator. Outside hash writers the encoding
 *  starts with the writing stream's version, which readers skip. */
struct CBlockLocator {
    std::vector<uint256> vHave;

    CBlockLocator() = default;
    explicit CBlockLocator(std::vector<uint256> have) : vHave(std::move(have)) {}

    SERIALIZE_METHODS(CBlockLocator, obj)
    {
        int nVersion = s.GetVersion();
        if (!(s.GetType() & SER_GETHASH)) READWRITE(nVersion);
        READWRITE(obj.vHave);
    }

    void SetNull() { vHave.clear(); }
    bool IsNull() const { return vHave.empty(); }
};

#endif // ZELNO_PRIMITIVES_BLOCK_H
