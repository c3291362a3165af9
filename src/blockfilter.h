#ifndef ZELNO_BLOCKFILTER_H
#define ZELNO_BLOCKFILTER_H

// Compact block filters: a Golomb-coded set of the output scripts a block creates
// and spends, its filter hash and the filter header chained over the blocks. The
// "basic" type hashes elements with SipHash-2-4 keyed by the block hash and codes
// sorted differences with Golomb-Rice (P = 19, M = 784931).
//
// Filters are plain values; nothing here logs or locks. Malformed encodings throw
// std::ios_base::failure; bad arguments throw std::invalid_argument.

#include <serialize.h>
#include <uint256.h>
#include <util/hasher.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

class CBlock;
class CBlockUndo;

/** A Golomb-coded set: N elements hashed into [0, N * M) and stored as coded gaps. */
class GCSFilter
{
public:
    using Element = std::vector<unsigned char>;
    using ElementSet = std::unordered_set<Element, ByteVectorHash>;

    struct Params {
        uint64_t m_siphash_k0;
        uint64_t m_siphash_k1;
        uint8_t m_P; //!< Golomb-Rice remainder bits
        uint32_t m_M; //!< inverse false-positive rate

        Params(uint64_t siphash_k0 = 0, uint64_t siphash_k1 = 0, uint8_t P = 0, uint32_t M = 1)
            : m_siphash_k0(siphash_k0), m_siphash_k1(siphash_k1), m_P(P), m_M(M)
        {
        }
    };

    /** The empty filter: N 0, encoded as the single byte 0x00. */
    explicit GCSFilter(const Params& params = Params());
    /** Takes encoded_filter over after checking it decodes exactly (throws if not). */
    GCSFilter(const Params& params, std::vector<unsigned char> encoded_filter);
    /** Builds the filter of elements; throws if there are 2^32 or more. */
    GCSFilter(const Params& params, const ElementSet& elements);

    uint32_t GetN() const { return m_N; }
    const Params& GetParams() const { return m_params; }
    const std::vector<unsigned char>& GetEncoded() const { return m_encoded; }

    /** False: element certainly absent; true: present or a false positive. */
    bool Match(const Element& element) const;
    /** Match for any element of the set, in one pass over the filter. */
    bool MatchAny(const ElementSet& elements) const;

private:
    uint64_t HashToRange(const Element& element) const;
    std::vector<uint64_t> BuildHashedSet(const ElementSet& elements) const;
    bool MatchInternal(const uint64_t* element_hashes, size_t size) const;

    Params m_params;
    uint32_t m_N{0};
    uint64_t m_F{0};
    std::vector<unsigned char> m_encoded;
};

enum class BlockFilterType : uint8_t {
    BASIC = 0,
    INVALID = 255,
};

/** The type's name ("basic"), or an empty string for a type without one. */
const std::string& BlockFilterTypeName(BlockFilterType filter_type);
/** The type named exactly name (case-sensitive); false, filter_type untouched, if none. */
bool BlockFilterTypeByName(const std::string& name, BlockFilterType& filter_type);
const std::set<BlockFilterType>& AllBlockFilterTypes();
/** The names of all types, ", "-separated, in type order. */
const std::string& ListBlockFilterTypes();

/** One block's filter of one type. */
class BlockFilter
{
public:
    /** Type INVALID, zero block hash, empty filter. */
    BlockFilter() = default;
    /** From a stored encoding; throws "unknown filter_type" or the decoding errors. */
    BlockFilter(BlockFilterType filter_type, const uint256& block_hash, std::vector<unsigned char> filter);
    /** Built from block and its undo data (empty for the genesis block). */
    BlockFilter(BlockFilterType filter_type, const CBlock& block, const CBlockUndo& block_undo);

    BlockFilterType GetFilterType() const { return m_filter_type; }
    const uint256& GetBlockHash() const { return m_block_hash; }
    const GCSFilter& GetFilter() const { return m_filter; }
    const std::vector<unsigned char>& GetEncodedFilter() const { return m_filter.GetEncoded(); }

    /** Fills params for this filter's type; false for any type but BASIC. */
    bool BuildParams(GCSFilter::Params& params) const;

    /** Double SHA-256 of the encoded filter. */
    uint256 GetHash() const;
    /** Double SHA-256 of this filter's hash followed by the previous block's header. */
    uint256 ComputeHeader(const uint256& prev_header) const;

private:
    BlockFilterType m_filter_type{BlockFilterType::INVALID};
    uint256 m_block_hash;
    GCSFilter m_filter;
};

/** The basic filter's parameters. */
static constexpr uint8_t BASIC_FILTER_P = 19;
static constexpr uint32_t BASIC_FILTER_M = 784931;

#endif // ZELNO_BLOCKFILTER_H
