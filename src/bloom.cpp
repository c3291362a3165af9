#include <bloom.h>

#include <hash.h>
#include <random.h>
#include <script/script.h>
#include <script/standard.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double LN2SQUARED = 0.4804530139182014246671025263266649717305529515945455;
constexpr double LN2 = 0.6931471805599453094172321214581765680755001343602552;

/** Seed of hash function n (the ZLP37 constant; wraps modulo 2^32). */
uint32_t HashSeed(unsigned int nHashNum, unsigned int nTweak) { return nHashNum * 0xFBA4C795 + nTweak; }

/** The 36 bytes a filter tests for an outpoint. */
struct OutPointKey {
    unsigned char bytes[36];
    explicit OutPointKey(const COutPoint& outpoint)
    {
        std::memcpy(bytes, outpoint.hash.begin(), 32);
        for (int i = 0; i < 4; ++i) bytes[32 + i] = static_cast<unsigned char>(outpoint.n >> (8 * i));
    }
    Span<const unsigned char> span() const { return Span<const unsigned char>(bytes, sizeof(bytes)); }
};

} // namespace

CBloomFilter::CBloomFilter(unsigned int nElements, double nFPRate, unsigned int nTweakIn, unsigned char nFlagsIn)
    : nTweak(nTweakIn), nFlags(nFlagsIn)
{
    // Optimal bits for the element count and rate, capped before the conversion so
    // that large counts cannot overflow it; nonsense arguments give an empty filter.
    const double bits = std::min(-1.0 / LN2SQUARED * nElements * std::log(nFPRate), double{MAX_BLOOM_FILTER_SIZE * 8});
    vData.resize((bits > 0 ? static_cast<unsigned int>(bits) : 0) / 8);
    if (!vData.empty() && nElements > 0) {
        nHashFuncs = std::min(static_cast<unsigned int>(vData.size() * 8 / nElements * LN2), MAX_HASH_FUNCS);
    }
}

unsigned int CBloomFilter::Hash(unsigned int nHashNum, Span<const unsigned char> vDataToHash) const
{
    return MurmurHash3(HashSeed(nHashNum, nTweak), vDataToHash) % (vData.size() * 8);
}

void CBloomFilter::insert(Span<const unsigned char> vKey)
{
    if (vData.empty()) return;
    for (unsigned int i = 0; i < nHashFuncs; i++) {
        const unsigned int nIndex = Hash(i, vKey);
        vData[nIndex >> 3] |= (1 << (7 & nIndex));
    }
}

void CBloomFilter::insert(const COutPoint& outpoint) { insert(OutPointKey(outpoint).span()); }

void CBloomFilter::insert(const uint256& hash) { insert(Span<const unsigned char>(hash.begin(), hash.size())); }

bool CBloomFilter::contains(Span<const unsigned char> vKey) const
{
    if (vData.empty()) return true;
    for (unsigned int i = 0; i < nHashFuncs; i++) {
        const unsigned int nIndex = Hash(i, vKey);
        if (!(vData[nIndex >> 3] & (1 << (7 & nIndex)))) return false;
    }
    return true;
}

bool CBloomFilter::contains(const COutPoint& outpoint) const { return contains(OutPointKey(outpoint).span()); }

bool CBloomFilter::contains(const uint256& hash) const { return contains(Span<const unsigned char>(hash.begin(), hash.size())); }

bool CBloomFilter::IsWithinSizeConstraints() const
{
    return vData.size() <= MAX_BLOOM_FILTER_SIZE && nHashFuncs <= MAX_HASH_FUNCS;
}

bool CBloomFilter::IsRelevantAndUpdate(const CTransaction& tx)
{
    if (vData.empty()) return true;
    bool fFound = false;
    const uint256& hash = tx.GetHash();
    if (contains(hash)) fFound = true;

    // Every output is looked at, even after a match, so that each matching output
    // is added and a later spend of it matches.
    for (unsigned int i = 0; i < tx.vout.size(); i++) {
        const CTxOut& txout = tx.vout[i];
        CScript::const_iterator pc = txout.scriptPubKey.begin();
        std::vector<unsigned char> data;
        while (pc < txout.scriptPubKey.end()) {
            opcodetype opcode;
            if (!txout.scriptPubKey.GetOp(pc, opcode, data)) break;
            if (data.empty() || !contains(data)) continue;
            fFound = true;
            if ((nFlags & BLOOM_UPDATE_MASK) == BLOOM_UPDATE_ALL) {
                insert(COutPoint(hash, i));
            } else if ((nFlags & BLOOM_UPDATE_MASK) == BLOOM_UPDATE_P2PUBKEY_ONLY) {
                std::vector<std::vector<unsigned char>> vSolutions;
                const TxoutType type = Solver(txout.scriptPubKey, vSolutions);
                if (type == TxoutType::PUBKEY || type == TxoutType::MULTISIG) insert(COutPoint(hash, i));
            }
            break;
        }
    }
    if (fFound) return true;

    for (const CTxIn& txin : tx.vin) {
        if (contains(txin.prevout)) return true;
        CScript::const_iterator pc = txin.scriptSig.begin();
        std::vector<unsigned char> data;
        while (pc < txin.scriptSig.end()) {
            opcodetype opcode;
            if (!txin.scriptSig.GetOp(pc, opcode, data)) break;
            if (!data.empty() && contains(data)) return true;
        }
    }
    return false;
}

CRollingBloomFilter::CRollingBloomFilter(unsigned int nElements, double fpRate)
{
    const double logFpRate = std::log(fpRate);
    // The optimal number of hash functions is log(fpRate) / log(0.5), but the
    // count is held to at least one and at most MAX_HASH_FUNCS.
    nHashFuncs = std::max(1, std::min(static_cast<int>(std::round(logFpRate / std::log(0.5))), static_cast<int>(MAX_HASH_FUNCS)));
    // Generations of half the requested count: at any moment two full ones (and
    // the one being filled) are remembered.
    nEntriesPerGeneration = (nElements + 1) / 2;
    const uint32_t nMaxElements = nEntriesPerGeneration * 3;
    // With k hash functions over m bits and n entries, the false-positive rate is
    // (1 - exp(-k * n / m))^k; solved for m.
    const uint32_t nFilterBits = static_cast<uint32_t>(std::ceil(-1.0 * nHashFuncs * nMaxElements / std::log(1.0 - std::exp(logFpRate / nHashFuncs))));
    data.clear();
    // Each pair of words holds the two generation bits of 64 cells.
    data.resize(((nFilterBits + 63) / 64) << 1);
    reset();
}

namespace {

/** A fast reduction of h into [0, n) (multiply and keep the top bits). */
inline uint32_t FastRange32(uint32_t h, uint32_t n) { return static_cast<uint32_t>((uint64_t{h} * uint64_t{n}) >> 32); }

} // namespace

void CRollingBloomFilter::insert(Span<const unsigned char> vKey)
{
    if (nEntriesThisGeneration == nEntriesPerGeneration) {
        nEntriesThisGeneration = 0;
        nGeneration++;
        if (nGeneration == 4) nGeneration = 1;
        const uint64_t nGenerationMask1 = 0 - static_cast<uint64_t>(nGeneration & 1);
        const uint64_t nGenerationMask2 = 0 - static_cast<uint64_t>(nGeneration >> 1);
        // Wipe the cells that hold the generation now being reused.
        for (uint32_t p = 0; p < data.size(); p += 2) {
            const uint64_t p1 = data[p], p2 = data[p + 1];
            const uint64_t mask = (p1 ^ nGenerationMask1) | (p2 ^ nGenerationMask2);
            data[p] = p1 & mask;
            data[p + 1] = p2 & mask;
        }
    }
    nEntriesThisGeneration++;

    for (int n = 0; n < nHashFuncs; n++) {
        const uint32_t h = MurmurHash3(HashSeed(n, nTweak), vKey);
        const int bit = h & 0x3F;
        const uint32_t pos = FastRange32(h, data.size());
        data[pos & ~1U] = (data[pos & ~1U] & ~(uint64_t{1} << bit)) | (static_cast<uint64_t>(nGeneration & 1)) << bit;
        data[pos | 1] = (data[pos | 1] & ~(uint64_t{1} << bit)) | (static_cast<uint64_t>(nGeneration >> 1)) << bit;
    }
}

bool CRollingBloomFilter::contains(Span<const unsigned char> vKey) const
{
    for (int n = 0; n < nHashFuncs; n++) {
        const uint32_t h = MurmurHash3(HashSeed(n, nTweak), vKey);
        const int bit = h & 0x3F;
        const uint32_t pos = FastRange32(h, data.size());
        // A cell is set when either of its two generation bits is.
        if (!(((data[pos & ~1U] | data[pos | 1]) >> bit) & 1)) return false;
    }
    return true;
}

void CRollingBloomFilter::reset()
{
    nTweak = static_cast<unsigned int>(GetRand(std::numeric_limits<unsigned int>::max()));
    nEntriesThisGeneration = 0;
    nGeneration = 1;
    std::fill(data.begin(), data.end(), 0);
}
