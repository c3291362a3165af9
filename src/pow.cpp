#include <pow.h>

#include <chain.h>
#include <primitives/block.h>
#include <randomx_hasher.h>
#include <randomx_hasher/shared.h>
#include <streams.h>
#include <uint256.h>
#include <version.h>

#include <algorithm>
#include <cassert>
#include <limits>

namespace {

bool IsKnownAlgo(int algo) { return algo == ALGO_SHA256D || algo == ALGO_RANDOMX; }

/** Difficulty stays put: regtest, and any network with -easypow. */
bool FixedDifficulty(const Consensus::Params& params) { return params.fNoRetargeting || params.fEasyPow; }

arith_uint256 Limit(const Consensus::Params& params) { return UintToArith256(params.targetLimit); }

/** The ancestor steps blocks below pindex along pprev, or null when the chain
 *  ends first. */
const CBlockIndex* StepBack(const CBlockIndex* pindex, int64_t steps)
{
    for (int64_t i = 0; i < steps && pindex; ++i) pindex = pindex->pprev;
    return pindex;
}

/** The measured span between two median times, damped to a quarter of its
 *  deviation from expected and clamped to [lo, hi]. */
int64_t DampedTimespan(const CBlockIndex* last, const CBlockIndex* first, int64_t expected, int64_t lo, int64_t hi)
{
    const int64_t actual = expected + (last->GetMedianTimePast() - first->GetMedianTimePast() - expected) / 4;
    return std::min(std::max(actual, lo), hi);
}

/** Before ASERT (and wherever difficulty is fixed): the average of the last
 *  nAveragingWindow blocks, or the limit while there are fewer. */
unsigned int AveragingNextWork(const CBlockIndex* pindexLast, const Consensus::Params& params)
{
    const CBlockIndex* pindexFirst = StepBack(pindexLast, params.nAveragingWindow);
    if (!pindexFirst) return InitialDifficulty(params);
    if (FixedDifficulty(params)) return pindexLast->nBits;

    const int64_t actual = DampedTimespan(pindexLast, pindexFirst, params.nAveragingTimespan,
                                          params.nMinActualTimespan, params.nMaxActualTimespan);
    arith_uint256 next;
    next.SetCompact(pindexLast->nBits);
    next *= static_cast<uint32_t>(actual);
    next /= static_cast<uint32_t>(params.nAveragingTimespan);
    const arith_uint256 limit = Limit(params);
    if (next > limit) next = limit;
    return next.GetCompact();
}

/** ASERT, halved when the fast-blocks rule fires (from nEmergencyHeight on). */
unsigned int ASERTNextWork(const CBlockIndex* pindexLast, int64_t height, const Consensus::Params& params)
{
    const unsigned int result = CalculateASERT(pindexLast, params);
    if (height < params.nEmergencyHeight) return result;

    // Three or four of the last four gaps shorter than a fifth of the spacing.
    int fast_gaps = 0;
    const CBlockIndex* newer = pindexLast;
    for (int i = 0; i < 4; ++i) {
        const CBlockIndex* older = newer->pprev;
        if (!older) return result;
        if (static_cast<int64_t>(newer->nTime) - static_cast<int64_t>(older->nTime) < params.nTargetSpacing / 5) {
            ++fast_gaps;
        }
        newer = older;
    }
    if (fast_gaps <= 2) return result;

    arith_uint256 half;
    half.SetCompact(pindexLast->nBits);
    half >>= 1;
    if (half == 0) half = 1;
    arith_uint256 asert;
    asert.SetCompact(result);
    return asert < half ? result : half.GetCompact();
}

/** From nRandomXHeight on: each algorithm's latest target, averaged over the last
 *  2 x nAveragingWindow blocks of both algorithms, made harder after a block of
 *  its own and easier while the other algorithm finds the blocks. */
unsigned int PerAlgorithmNextWork(const CBlockIndex* pindexLast, const Consensus::Params& params, int algo)
{
    const CBlockIndex* prev = GetLastBlockIndexForAlgoFast(pindexLast, algo);
    if (!prev) return algo == ALGO_RANDOMX ? RandomXInitialDifficulty(params) : InitialDifficulty(params);
    if (FixedDifficulty(params)) return prev->nBits;

    const int64_t window = 2 * params.nAveragingWindow;
    const CBlockIndex* pindexFirst = StepBack(pindexLast, window);
    if (!pindexFirst) return prev->nBits;

    const int64_t expected = window * params.nTargetSpacing;
    const int64_t actual = DampedTimespan(pindexLast, pindexFirst, expected,
                                          params.nMinActualTimespan * expected / params.nAveragingTimespan,
                                          params.nMaxActualTimespan * expected / params.nAveragingTimespan);
    const arith_uint256 limit = Limit(params);
    arith_uint256 next;
    next.SetCompact(prev->nBits);
    next *= static_cast<uint32_t>(actual);
    next /= static_cast<uint32_t>(expected);

    const int64_t since_own = static_cast<int64_t>(pindexLast->nHeight) - prev->nHeight;
    if (since_own == 0) {
        next *= 100;
        next /= 104;
    } else {
        for (int64_t i = 1; i < since_own; ++i) {
            const arith_uint256 eased = next * 104 / 100;
            if (eased > limit) {
                next = limit;
                break;
            }
            // Small values (0 included) stop changing; further rounds would too.
            if (eased == next) break;
            next = eased;
        }
    }
    if (next == 0) next = 1;
    if (next > limit) next = limit;
    return next.GetCompact();
}

/** Decodes a target that proof of work could accept: positive, not overflowing,
 *  at most the limit. False otherwise. */
bool DecodeAcceptableTarget(unsigned int nBits, const Consensus::Params& params, arith_uint256& target)
{
    bool negative, overflow;
    target.SetCompact(nBits, &negative, &overflow);
    return !negative && !overflow && target != 0 && target <= Limit(params);
}

/** floor(2^256 / (value + 1)) for a non-zero value below 2^256 - 1. */
arith_uint256 WorkOf(const arith_uint256& value)
{
    // 2^256 does not fit, but (2^256 - value - 1) / (value + 1) + 1 is the same.
    return (~value / (value + 1)) + 1;
}

} // namespace

int GetRandomXSeedHeight(int nHeight, const Consensus::Params& params)
{
    if (nHeight <= 0 || params.nRandomXEpoch <= 0 || params.nRandomXLag < 0) return 0;
    const int epoch_start = params.nRandomXEpoch * (nHeight / params.nRandomXEpoch);
    return params.nRandomXLag < epoch_start ? epoch_start - params.nRandomXLag : 0;
}

bool GetRandomXSeed(const CBlockIndex* pindexPrev, int nHeight, const Consensus::Params& params, uint256& seed)
{
    if (!pindexPrev) return false;
    const int seed_height = GetRandomXSeedHeight(nHeight, params);
    if (pindexPrev->nHeight < seed_height) return false;
    const CBlockIndex* seed_block = pindexPrev->GetAncestor(seed_height);
    if (!seed_block) return false;
    seed = seed_block->GetBlockHash();
    return true;
}

bool CBlockHeader::GetRandomXPoWHash(ZelnoRandomXHasher& hasher, uint256& hash) const
{
    // The bytes of GetHash; the stream wipes its buffer when it is released.
    CDataStream header(SER_GETHASH, PROTOCOL_VERSION);
    header << *this;
    assert(header.size() == 80);
    unsigned char out[ZelnoRandomXHasher::OUTPUT_SIZE];
    if (!hasher.Hash(reinterpret_cast<const unsigned char*>(header.data()), header.size(), out)) return false;
    std::copy(out, out + sizeof(out), hash.begin());
    return true;
}

uint64_t RandomXSeedCacheBuilds() { return SharedRandomXHashers().Builds(); }

std::vector<uint256> RandomXSeedsAhead(const CBlockIndex* tip, const Consensus::Params& params)
{
    std::vector<uint256> seeds;
    if (!tip || params.nRandomXLag < 0) return seeds;
    for (const int64_t height : {int64_t{tip->nHeight} + 1, int64_t{tip->nHeight} + std::max(params.nRandomXLag, 1)}) {
        if (height < params.nRandomXHeight || height > std::numeric_limits<int>::max()) continue;
        uint256 seed;
        if (!GetRandomXSeed(tip, static_cast<int>(height), params, seed)) continue;
        if (std::find(seeds.begin(), seeds.end(), seed) == seeds.end()) seeds.push_back(seed);
    }
    return seeds;
}

void PrefetchRandomXSeeds(const CBlockIndex* tip, const Consensus::Params& params)
{
    for (const uint256& seed : RandomXSeedsAhead(tip, params)) SharedRandomXHashers().Prefetch(seed);
}

bool CBlockHeader::GetRandomXPoWHash(const uint256& seed, uint256& hash) const
{
    auto hasher = SharedRandomXHashers().Get(seed);
    return hasher && GetRandomXPoWHash(*hasher, hash);
}

bool CheckProofOfWork(const uint256& hash, unsigned int nBits, const Consensus::Params& params)
{
    arith_uint256 target;
    if (!DecodeAcceptableTarget(nBits, params, target)) return false;
    return UintToArith256(hash) <= target;
}

unsigned int InitialDifficulty(const Consensus::Params& params) { return Limit(params).GetCompact(); }

unsigned int RandomXInitialDifficulty(const Consensus::Params& params)
{
    return UintToArith256(params.targetLimitRandomX).GetCompact();
}

const CBlockIndex* GetLastBlockIndexForAlgoFast(const CBlockIndex* pindex, int algo)
{
    if (!IsKnownAlgo(algo)) return nullptr;
    // A block counts as algo exactly when its own link for algo is itself; every
    // other link leads to a strict ancestor that counts as algo. So this asks by
    // the algorithm a block was recorded with, not by its version: below the
    // RandomX height a block of another version counts as ALGO_SHA256D (and not
    // as what its version selects), and the walk cannot circle on its self-link.
    while (pindex && pindex->lastAlgo[algo] != pindex) pindex = pindex->lastAlgo[algo];
    return pindex;
}

unsigned int GetNextWorkRequired(const CBlockIndex* pindexLast, const CBlockHeader*, const Consensus::Params& params,
                                 int algo)
{
    if (!IsKnownAlgo(algo)) return InitialDifficulty(params);
    if (!pindexLast) return algo == ALGO_RANDOMX ? RandomXInitialDifficulty(params) : InitialDifficulty(params);

    const int64_t height = static_cast<int64_t>(pindexLast->nHeight) + 1;
    if (height >= params.nRandomXHeight) return PerAlgorithmNextWork(pindexLast, params, algo);
    if (algo == ALGO_RANDOMX) return RandomXInitialDifficulty(params);
    if (!FixedDifficulty(params) && height >= params.nASERTHeight) return ASERTNextWork(pindexLast, height, params);
    return AveragingNextWork(pindexLast, params);
}

unsigned int CalculateASERT(const CBlockIndex* pindexLast, const Consensus::Params& params)
{
    const CBlockIndex* anchor = pindexLast->GetAncestor(params.nASERTHeight - 1);
    // The anchor's parent gives the reference time.
    if (!anchor || !anchor->pprev) return pindexLast->nBits;

    const int64_t time_diff = static_cast<int64_t>(pindexLast->nTime) - static_cast<int64_t>(anchor->pprev->nTime);
    const int64_t height_diff = static_cast<int64_t>(pindexLast->nHeight) - anchor->nHeight;
    // 16-bit fixed point: how many half-lives the chain is behind its schedule.
    const int64_t exponent = ((time_diff - params.nTargetSpacing * (height_diff + 1)) * 65536) / params.nASERTHalfLife;

    arith_uint256 next;
    next.SetCompact(anchor->nBits);
    const uint64_t frac = static_cast<uint64_t>(exponent) & 0xFFFF;
    const int64_t shifts = exponent >> 16; // floor, also for negative exponents
    // 65536 x 2^(frac / 65536) by a cubic; the sum stays below 2^64 for every frac.
    const uint64_t factor = 65536 + ((uint64_t{195766423245049} * frac + uint64_t{971821376} * frac * frac +
                                      uint64_t{5127} * frac * frac * frac + (uint64_t{1} << 47)) >> 48);
    next *= static_cast<uint32_t>(factor);

    const arith_uint256 limit = Limit(params);
    const int64_t s = shifts - 16;
    if (s <= 0) {
        if (s < -255) {
            next = 1;
        } else {
            next >>= static_cast<unsigned int>(-s);
        }
    } else if (s > 255 || next > (limit >> static_cast<int>(s))) {
        next = limit;
    } else {
        next <<= static_cast<unsigned int>(s);
    }
    if (next == 0) next = 1;
    if (next > limit) next = limit;
    return next.GetCompact();
}

arith_uint256 GetBlockProofBase(const CBlockIndex& block)
{
    bool negative, overflow;
    arith_uint256 target;
    target.SetCompact(block.nBits, &negative, &overflow);
    if (negative || overflow || target == 0) return 0;
    return WorkOf(target);
}

arith_uint256 GetBlockProof(const CBlockIndex& block) { return GetBlockProofBase(block); }

arith_uint256 GetBlockProof(const CBlockIndex& block, const Consensus::Params& params)
{
    if (block.nHeight < params.nRandomXHeight || !block.pprev) return GetBlockProofBase(block);
    if (!IsKnownAlgo(block.GetAlgo())) return 0;

    // Work by the geometric mean of both algorithms' next targets, so that
    // neither algorithm's blocks weigh more than the other's.
    arith_uint256 product = 1;
    for (const int algo : {ALGO_SHA256D, ALGO_RANDOMX}) {
        arith_uint256 target;
        if (!DecodeAcceptableTarget(GetNextWorkRequired(block.pprev, nullptr, params, algo), params, target)) return 0;
        const arith_uint256 root = target.ApproxNthRoot(2);
        if (root == 0) return 0;
        product *= root;
    }
    if (product == 0) return 0;
    const arith_uint256 work = WorkOf(product);

    const uint32_t num = params.nWorkRatioNumerator;
    const uint32_t den = params.nWorkRatioDenominator;
    if (work == 0 || num == 0 || den == 0) return 0;
    if (num == den) return work;
    // floor(work x num / den) without leaving 256 bits; 0 when it does not fit.
    const arith_uint256 max = ~arith_uint256{};
    const arith_uint256 quotient = work / den;
    const arith_uint256 remainder = work - quotient * den;
    if (quotient > max / num) return 0;
    const arith_uint256 scaled_remainder = remainder * num / den;
    if (quotient * num > max - scaled_remainder) return 0;
    return quotient * num + scaled_remainder;
}

int64_t GetBlockProofEquivalentTime(const CBlockIndex& to, const CBlockIndex& from, const CBlockIndex& tip,
                                    const Consensus::Params& params)
{
    arith_uint256 diff;
    int sign = 1;
    if (to.nChainWork > from.nChainWork) {
        diff = to.nChainWork - from.nChainWork;
    } else {
        diff = from.nChainWork - to.nChainWork;
        sign = -1;
    }
    const arith_uint256 tip_work = GetBlockProof(tip, params);
    // A tip without work measures nothing; dividing would throw.
    if (tip_work == 0) return 0;
    const arith_uint256 r = diff * arith_uint256(static_cast<uint64_t>(params.nTargetSpacing)) / tip_work;
    if (r.bits() > 63) return sign * std::numeric_limits<int64_t>::max();
    return sign * static_cast<int64_t>(r.GetLow64());
}
