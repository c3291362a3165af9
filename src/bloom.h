#ifndef ZELNO_BLOOM_H
#define ZELNO_BLOOM_H

#include <primitives/transaction.h>
#include <serialize.h>
#include <span.h>
#include <uint256.h>

#include <cstdint>
#include <vector>

/** The largest filter a peer may load: 36,000 bytes (about 20,000 items at a 0.1%
 *  false-positive rate) and 50 hash functions; that bounds the work per tested item. */
static constexpr unsigned int MAX_BLOOM_FILTER_SIZE = 36000;
static constexpr unsigned int MAX_HASH_FUNCS = 50;

/** What a filter does when an output matches (ZLP37), in the low two bits of nFlags. */
enum bloomflags {
    BLOOM_UPDATE_NONE = 0,
    /** Add the outpoint of every matching output. */
    BLOOM_UPDATE_ALL = 1,
    /** Add the outpoint only of matching bare public-key and multisig outputs. */
    BLOOM_UPDATE_P2PUBKEY_ONLY = 2,
    BLOOM_UPDATE_MASK = 3,
};

/** The connection filter a light client loads into a peer (ZLP37): a bit array
 *  probed by nHashFuncs seeded MurmurHash3 functions. A filter with an empty bit
 *  array matches everything. Not synchronized; its owner locks. */
class CBloomFilter
{
private:
    std::vector<unsigned char> vData;
    unsigned int nHashFuncs{0};
    unsigned int nTweak{0};
    unsigned char nFlags{0};

    unsigned int Hash(unsigned int nHashNum, Span<const unsigned char> vDataToHash) const;

public:
    /** An empty filter (matches everything). */
    CBloomFilter() = default;

    /** A filter sized for nElements items at false-positive rate nFPRate (0 < rate
     *  < 1), capped at the limits above. Only light clients build filters this way. */
    CBloomFilter(unsigned int nElements, double nFPRate, unsigned int nTweak, unsigned char nFlagsIn);

    SERIALIZE_METHODS(CBloomFilter, obj) { READWRITE(obj.vData, obj.nHashFuncs, obj.nTweak, obj.nFlags); }

    void insert(Span<const unsigned char> vKey);
    /** The outpoint's 36-byte encoding: txid, then the index as 32-bit little-endian. */
    void insert(const COutPoint& outpoint);
    void insert(const uint256& hash);

    bool contains(Span<const unsigned char> vKey) const;
    bool contains(const COutPoint& outpoint) const;
    bool contains(const uint256& hash) const;

    /** At most MAX_BLOOM_FILTER_SIZE bytes and MAX_HASH_FUNCS hash functions. */
    bool IsWithinSizeConstraints() const;

    /** Whether tx matches: its txid, a data push of one of its output scripts, one of
     *  its prevouts or a data push of one of its scriptSigs (witnesses are not
     *  looked at). Matching outputs are added to the filter as the update flags
     *  say, so that later spends of them match too. */
    bool IsRelevantAndUpdate(const CTransaction& tx);
};

/** A set of recently seen items that keeps at least the last nElements insertions
 *  and forgets older ones, generation by generation, with false positives at about
 *  the rate asked for. Each cell holds the 2-bit generation that last set it.
 *  Not synchronized; its owner locks. */
class CRollingBloomFilter
{
public:
    CRollingBloomFilter(unsigned int nElements, double nFPRate);

    void insert(Span<const unsigned char> vKey);
    void insert(const uint256& hash) { insert(Span<const unsigned char>(hash.begin(), hash.size())); }
    bool contains(Span<const unsigned char> vKey) const;
    bool contains(const uint256& hash) const { return contains(Span<const unsigned char>(hash.begin(), hash.size())); }

    /** Forgets everything and draws a new tweak. */
    void reset();

private:
    int nEntriesPerGeneration;
    int nEntriesThisGeneration;
    int nGeneration;
    std::vector<uint64_t> data;
    unsigned int nTweak;
    int nHashFuncs;
};

#endif // ZELNO_BLOOM_H
