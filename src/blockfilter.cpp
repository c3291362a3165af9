/*
 * Builds and queries compact sets of scripts. Elements are hashed into a range proportional to
 * their count, sorted, and stored as Golomb-Rice coded differences after the count. Queries decode
 * those bytes from the start and walk them alongside the sorted query hashes. BlockFilter chooses
 * the parameters by type and takes the hash keys from the block hash, then either adopts encoded
 * bytes or collects the scripts from a block and its undo data.
 */
#include <blockfilter.h>

#include <crypto/common.h>
#include <crypto/siphash.h>
#include <hash.h>
#include <primitives/block.h>
#include <script/script.h>
#include <streams.h>
#include <undo.h>
#include <version.h>

#include <algorithm>
#include <ios>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace {

const std::map<BlockFilterType, std::string> g_filter_types = {
    {BlockFilterType::BASIC, "basic"},
};

// Splits x into a quotient x >> P, written as that many ones and a closing zero, and the low P
// bits. With P = 2, x = 9 has quotient 2 and remainder 1 and becomes 110 01.
template <typename OStream>
void GolombRiceEncode(BitStreamWriter<OStream>& bitwriter, uint8_t P, uint64_t x)
{
    // The quotient in unary, in chunks a 64-bit write can take.
    uint64_t q = x >> P;
    while (q > 0) {
        const int nbits = q <= 64 ? static_cast<int>(q) : 64;
        bitwriter.Write(~0ULL, nbits);
        q -= nbits;
    }
    bitwriter.Write(0, 1);
    bitwriter.Write(x, P);
}

template <typename IStream>
uint64_t GolombRiceDecode(BitStreamReader<IStream>& bitreader, uint8_t P)
{
    uint64_t q = 0;
    while (bitreader.Read(1) == 1) ++q;
    const uint64_t r = bitreader.Read(P);
    return (q << P) + r;
}

/** Reads N from the start of the encoding: the CompactSize with its range check. */
uint64_t ReadElementCount(VectorReader& stream)
{
    const uint64_t N = ReadCompactSize(stream);
    // Lets the caller narrow the count to 32 bits without loss.
    if (N > std::numeric_limits<uint32_t>::max()) throw std::ios_base::failure("N must be <2^32");
    return N;
}

/** 64 x 64 -> high 64 bits of the 128-bit product: uniform in [0, n) for uniform x. */
uint64_t MapIntoRange(uint64_t x, uint64_t n)
{
    // Scales x by n / 2^64 without a division: x = 2^63 with n = 10 gives 5. The result stays
    // below n for any nonzero n.
    return static_cast<uint64_t>((static_cast<unsigned __int128>(x) * n) >> 64);
}

} // namespace

// The single zero byte is the encoding of a count of zero, so a default filter decodes as an empty
// set.
GCSFilter::GCSFilter(const Params& params) : m_params(params), m_N(0), m_F(0), m_encoded{0} {}

GCSFilter::GCSFilter(const Params& params, std::vector<unsigned char> encoded_filter)
    : m_params(params), m_encoded(std::move(encoded_filter))
{
    VectorReader stream(SER_NETWORK, PROTOCOL_VERSION, m_encoded, 0);
    m_N = static_cast<uint32_t>(ReadElementCount(stream));
    m_F = static_cast<uint64_t>(m_N) * static_cast<uint64_t>(m_params.m_M);

    // Every value must decode, and nothing whole may follow the last one.
    BitStreamReader<VectorReader> bitreader(stream);
    for (uint64_t i = 0; i < m_N; ++i) GolombRiceDecode(bitreader, m_params.m_P);
    if (!stream.empty()) throw std::ios_base::failure("encoded_filter contains excess data");
}

GCSFilter::GCSFilter(const Params& params, const ElementSet& elements) : m_params(params)
{
    const size_t N = elements.size();
    if (N > std::numeric_limits<uint32_t>::max()) throw std::invalid_argument("N must be <2^32");
    m_N = static_cast<uint32_t>(N);
    // Must be set before BuildHashedSet runs, because HashToRange scales by it.
    m_F = static_cast<uint64_t>(m_N) * static_cast<uint64_t>(m_params.m_M);

    CVectorWriter stream(SER_NETWORK, PROTOCOL_VERSION, m_encoded, 0);
    WriteCompactSize(stream, m_N);
    if (elements.empty()) return;

    BitStreamWriter<CVectorWriter> bitwriter(stream);
    uint64_t last_value = 0;
    // Sorting keeps the differences from going negative: 5, 9, 9 is written as 5, 4, 0. Equal
    // hashes are kept, so the number of codes agrees with the count written first.
    for (const uint64_t value : BuildHashedSet(elements)) {
        GolombRiceEncode(bitwriter, m_params.m_P, value - last_value);
        last_value = value;
    }
    // Writes out the last, partly filled byte; without it the final bits would be missing.
    bitwriter.Flush();
}

uint64_t GCSFilter::HashToRange(const Element& element) const
{
    const uint64_t hash = CSipHasher(m_params.m_siphash_k0, m_params.m_siphash_k1)
                              .Write(element.data(), element.size())
                              .Finalize();
    // The range depends on the element count, so the same element can map to different values in
    // two filters and query hashes cannot be reused between them.
    return MapIntoRange(hash, m_F);
}

std::vector<uint64_t> GCSFilter::BuildHashedSet(const ElementSet& elements) const
{
    std::vector<uint64_t> hashed;
    hashed.reserve(elements.size());
    for (const Element& element : elements) hashed.push_back(HashToRange(element));
    std::sort(hashed.begin(), hashed.end());
    return hashed;
}

// Needs element_hashes in ascending order, as both sequences are walked once. For stored values 5,
// 9, 20 and queries 7, 9: at 5 the query 7 is larger, so the next value is read; at 9 the query 7
// is passed over and 9 matches.
bool GCSFilter::MatchInternal(const uint64_t* element_hashes, size_t size) const
{
    VectorReader stream(SER_NETWORK, PROTOCOL_VERSION, m_encoded, 0);
    const uint64_t N = ReadCompactSize(stream);
    if (N == 0) return false;
    BitStreamReader<VectorReader> bitreader(stream);

    uint64_t value = 0;
    size_t hashes_index = 0;
    for (uint64_t i = 0; i < N; ++i) {
        value += GolombRiceDecode(bitreader, m_params.m_P);
        while (true) {
            // No queries left, so later values cannot match; this also covers an empty query list
            // before it is read.
            if (hashes_index == size) return false;
            if (element_hashes[hashes_index] == value) return true;
            if (element_hashes[hashes_index] > value) break;
            ++hashes_index;
        }
    }
    return false;
}

bool GCSFilter::Match(const Element& element) const
{
    // False is certain for an element of the set's source data, but true may be chance, since
    // different elements can hash to one value.
    const uint64_t query = HashToRange(element);
    return MatchInternal(&query, 1);
}

bool GCSFilter::MatchAny(const ElementSet& elements) const
{
    const std::vector<uint64_t> queries = BuildHashedSet(elements);
    return MatchInternal(queries.data(), queries.size());
}

const std::string& BlockFilterTypeName(BlockFilterType filter_type)
{
    // Static so that the returned reference outlives the call.
    static const std::string unknown;
    const auto it = g_filter_types.find(filter_type);
    return it != g_filter_types.end() ? it->second : unknown;
}

bool BlockFilterTypeByName(const std::string& name, BlockFilterType& filter_type)
{
    for (const auto& [type, type_name] : g_filter_types) {
        if (type_name == name) {
            filter_type = type;
            return true;
        }
    }
    return false;
}

const std::set<BlockFilterType>& AllBlockFilterTypes()
{
    static std::set<BlockFilterType> types;
    static std::once_flag flag;
    // Concurrent first callers wait until the set is filled, and later calls only read it.
    std::call_once(flag, [] {
        for (const auto& entry : g_filter_types) types.insert(entry.first);
    });
    return types;
}

const std::string& ListBlockFilterTypes()
{
    static std::string type_list;
    static std::once_flag flag;
    std::call_once(flag, [] {
        bool first = true;
        for (const auto& entry : g_filter_types) {
            if (!first) type_list += ", ";
            type_list += entry.second;
            first = false;
        }
    });
    return type_list;
}

namespace {

GCSFilter::ElementSet BasicFilterElements(const CBlock& block, const CBlockUndo& block_undo)
{
    GCSFilter::ElementSet elements;
    for (const CTransactionRef& tx : block.vTransactions) {
        for (const CTxOut& txout : tx->vout) {
            const CScript& script = txout.scriptPubKey;
            // The empty test must come first because script[0] needs a byte. Outputs starting with
            // OP_RETURN can never be spent, so they are left out.
            if (script.empty() || script[0] == OP_RETURN) continue;
            elements.emplace(script.begin(), script.end());
        }
    }
    // Spent scripts count whatever they begin with.
    for (const CTxUndo& tx_undo : block_undo.vTransactionUndo) {
        // The undo data supplies the outputs this block spends; the inputs themselves only refer
        // to them.
        for (const Coin& prevout : tx_undo.vprevout) {
            const CScript& script = prevout.out.scriptPubKey;
            if (script.empty()) continue;
            elements.emplace(script.begin(), script.end());
        }
    }
    return elements;
}

} // namespace

BlockFilter::BlockFilter(BlockFilterType filter_type, const uint256& block_hash, std::vector<unsigned char> filter)
    : m_filter_type(filter_type), m_block_hash(block_hash)
{
    GCSFilter::Params params;
    // BuildParams reads the type and block hash members, which the initializer list has already
    // set.
    if (!BuildParams(params)) throw std::invalid_argument("unknown filter_type");
    m_filter = GCSFilter(params, std::move(filter));
}

BlockFilter::BlockFilter(BlockFilterType filter_type, const CBlock& block, const CBlockUndo& block_undo)
    : m_filter_type(filter_type), m_block_hash(block.GetHash())
{
    GCSFilter::Params params;
    if (!BuildParams(params)) throw std::invalid_argument("unknown filter_type");
    m_filter = GCSFilter(params, BasicFilterElements(block, block_undo));
}

bool BlockFilter::BuildParams(GCSFilter::Params& params) const
{
    switch (m_filter_type) {
    case BlockFilterType::BASIC:
        // The first 16 bytes of the block hash become the two keys, so anyone who knows the block
        // hash can compute matching query hashes.
        params.m_siphash_k0 = ReadLE64(m_block_hash.begin());
        params.m_siphash_k1 = ReadLE64(m_block_hash.begin() + 8);
        params.m_P = BASIC_FILTER_P;
        params.m_M = BASIC_FILTER_M;
        return true;
    case BlockFilterType::INVALID:
        return false;
    }
    return false;
}

uint256 BlockFilter::GetHash() const
{
    return Hash(GetEncodedFilter());
}

uint256 BlockFilter::ComputeHeader(const uint256& prev_header) const
{
    // Hashing in the previous header chains the filters: a change to one filter alters its header
    // and those built on it.
    return Hash(GetHash(), prev_header);
}
