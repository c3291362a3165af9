#include <versionbits.h>

#include <chain.h>
#include <primitives/block.h>

#include <cassert>
#include <vector>

VersionBitsCache g_versionbitscache;

namespace {

using Deployment = Consensus::VersionBitsDeployment;

/** The last block of the period before the one that holds the block after
 *  pindexPrev; null when that is the first period. */
const CBlockIndex* EndOfPreviousPeriod(const CBlockIndex* pindexPrev, int period)
{
    return pindexPrev->GetAncestor(pindexPrev->nHeight - ((pindexPrev->nHeight + 1) % period));
}

/** The signalling rule of one of the network's deployments. */
class VersionBitsConditionChecker : public AbstractThresholdConditionChecker
{
public:
    explicit VersionBitsConditionChecker(Consensus::DeploymentPos pos) : m_pos(pos) {}

    uint32_t Mask(const Consensus::Params& params) const { return uint32_t{1} << params.deployments[m_pos].bit; }

protected:
    bool Condition(const CBlockIndex* pindex, const Consensus::Params& params) const override
    {
        const uint32_t version = static_cast<uint32_t>(pindex->nVersion);
        return (version & VERSIONBITS_TOP_MASK) == static_cast<uint32_t>(VERSIONBITS_TOP_BITS) &&
               (version & Mask(params)) != 0;
    }
    int64_t BeginTime(const Consensus::Params& params) const override { return params.deployments[m_pos].nStartTime; }
    int64_t EndTime(const Consensus::Params& params) const override { return params.deployments[m_pos].nTimeout; }
    int MinActivationHeight(const Consensus::Params& params) const override
    {
        return params.deployments[m_pos].min_activation_height;
    }
    int Period(const Consensus::Params& params) const override { return static_cast<int>(params.nVersionBitsPeriod); }
    int Threshold(const Consensus::Params& params) const override
    {
        return static_cast<int>(params.nVersionBitsThreshold);
    }

private:
    const Consensus::DeploymentPos m_pos;
};

/** "pqr" follows its minimum activation height alone: the block after pindexPrev
 *  is at that height or above. */
bool PQRActiveAfter(const CBlockIndex* pindexPrev, const Consensus::Params& params)
{
    const int height = pindexPrev ? pindexPrev->nHeight + 1 : 0;
    return height >= params.deployments[Consensus::DEPLOYMENT_PQR].min_activation_height;
}

} // namespace

ThresholdState AbstractThresholdConditionChecker::GetStateFor(const CBlockIndex* pindexPrev,
                                                              const Consensus::Params& params,
                                                              ThresholdStateCache& cache) const
{
    const int nPeriod = Period(params);
    const int nThreshold = Threshold(params);
    const int min_activation_height = MinActivationHeight(params);
    const int64_t nTimeStart = BeginTime(params);
    const int64_t nTimeTimeout = EndTime(params);

    if (nTimeStart == Deployment::START_ALWAYS) return ThresholdState::ACTIVE;
    if (nTimeStart == Deployment::START_NEVER) return ThresholdState::FAILED;

    // Every block of a period has the state stored under the period before.
    if (pindexPrev) pindexPrev = EndOfPreviousPeriod(pindexPrev, nPeriod);

    // Back one period at a time to a known state.
    std::vector<const CBlockIndex*> to_compute;
    while (cache.count(pindexPrev) == 0) {
        if (pindexPrev == nullptr || pindexPrev->GetMedianTimePast() < nTimeStart) {
            cache[pindexPrev] = ThresholdState::DEFINED;
            break;
        }
        to_compute.push_back(pindexPrev);
        pindexPrev = pindexPrev->GetAncestor(pindexPrev->nHeight - nPeriod);
    }
    assert(cache.count(pindexPrev));
    ThresholdState state = cache[pindexPrev];

    // Forward again, oldest period first.
    while (!to_compute.empty()) {
        pindexPrev = to_compute.back();
        to_compute.pop_back();
        ThresholdState next = state;
        switch (state) {
        case ThresholdState::DEFINED:
            if (pindexPrev->GetMedianTimePast() >= nTimeStart) next = ThresholdState::STARTED;
            break;
        case ThresholdState::STARTED: {
            int count = 0;
            const CBlockIndex* pindex = pindexPrev;
            for (int i = 0; i < nPeriod; ++i) {
                if (Condition(pindex, params)) ++count;
                pindex = pindex->pprev;
            }
            // Lock-in wins over the timeout.
            if (count >= nThreshold) {
                next = ThresholdState::LOCKED_IN;
            } else if (pindexPrev->GetMedianTimePast() >= nTimeTimeout) {
                next = ThresholdState::FAILED;
            }
            break;
        }
        case ThresholdState::LOCKED_IN:
            if (pindexPrev->nHeight + 1 >= min_activation_height) next = ThresholdState::ACTIVE;
            break;
        case ThresholdState::ACTIVE:
        case ThresholdState::FAILED:
            break;
        }
        cache[pindexPrev] = state = next;
    }
    return state;
}

ThresholdStats AbstractThresholdConditionChecker::GetStateStatisticsFor(const CBlockIndex* pindex,
                                                                        const Consensus::Params& params) const
{
    ThresholdStats stats;
    stats.period = Period(params);
    stats.threshold = Threshold(params);
    if (pindex == nullptr) return stats;

    // In the first period there is no block before it: it starts at height 0.
    const CBlockIndex* end_of_previous = EndOfPreviousPeriod(pindex, stats.period);
    const int start_height = end_of_previous ? end_of_previous->nHeight : -1;
    stats.elapsed = pindex->nHeight - start_height;
    for (const CBlockIndex* walk = pindex; walk && walk->nHeight != start_height; walk = walk->pprev) {
        if (Condition(walk, params)) ++stats.count;
    }
    stats.possible = (stats.period - stats.threshold) >= (stats.elapsed - stats.count);
    return stats;
}

int AbstractThresholdConditionChecker::GetStateSinceHeightFor(const CBlockIndex* pindexPrev,
                                                              const Consensus::Params& params,
                                                              ThresholdStateCache& cache) const
{
    const int64_t start_time = BeginTime(params);
    if (start_time == Deployment::START_ALWAYS || start_time == Deployment::START_NEVER) return 0;

    const ThresholdState initial = GetStateFor(pindexPrev, params, cache);
    // DEFINED is also the state of a null pindexPrev, so past here it is a block.
    if (initial == ThresholdState::DEFINED) return 0;

    const int nPeriod = Period(params);
    pindexPrev = EndOfPreviousPeriod(pindexPrev, nPeriod);
    const CBlockIndex* previous_period_end = pindexPrev->GetAncestor(pindexPrev->nHeight - nPeriod);
    while (previous_period_end != nullptr && GetStateFor(previous_period_end, params, cache) == initial) {
        pindexPrev = previous_period_end;
        previous_period_end = pindexPrev->GetAncestor(pindexPrev->nHeight - nPeriod);
    }
    return pindexPrev->nHeight + 1;
}

ThresholdState VersionBitsCache::State(const CBlockIndex* pindexPrev, const Consensus::Params& params,
                                       Consensus::DeploymentPos pos)
{
    if (pos == Consensus::DEPLOYMENT_PQR) {
        return PQRActiveAfter(pindexPrev, params) ? ThresholdState::ACTIVE : ThresholdState::DEFINED;
    }
    LOCK(cacheMutex);
    return VersionBitsConditionChecker(pos).GetStateFor(pindexPrev, params, stateCaches[pos]);
}

int VersionBitsCache::StateSinceHeight(const CBlockIndex* pindexPrev, const Consensus::Params& params,
                                       Consensus::DeploymentPos pos)
{
    if (pos == Consensus::DEPLOYMENT_PQR) {
        return PQRActiveAfter(pindexPrev, params) ? params.deployments[pos].min_activation_height : 0;
    }
    LOCK(cacheMutex);
    return VersionBitsConditionChecker(pos).GetStateSinceHeightFor(pindexPrev, params, stateCaches[pos]);
}

ThresholdStats VersionBitsCache::Statistics(const CBlockIndex* pindex, const Consensus::Params& params,
                                            Consensus::DeploymentPos pos)
{
    return VersionBitsConditionChecker(pos).GetStateStatisticsFor(pindex, params);
}

uint32_t VersionBitsCache::Mask(const Consensus::Params& params, Consensus::DeploymentPos pos)
{
    return VersionBitsConditionChecker(pos).Mask(params);
}

int32_t VersionBitsCache::ComputeBlockVersion(const CBlockIndex* pindexPrev, const Consensus::Params& params)
{
    LOCK(cacheMutex);
    uint32_t version = static_cast<uint32_t>(VERSIONBITS_TOP_BITS) | 0x2;
    for (int i = 0; i < Consensus::MAX_VERSION_BITS_DEPLOYMENTS; ++i) {
        const auto pos = static_cast<Consensus::DeploymentPos>(i);
        const VersionBitsConditionChecker checker(pos);
        const ThresholdState state = checker.GetStateFor(pindexPrev, params, stateCaches[pos]);
        if (state == ThresholdState::STARTED || state == ThresholdState::LOCKED_IN) version |= checker.Mask(params);
    }
    return static_cast<int32_t>(version | static_cast<uint32_t>(BLOCK_VERSION_SHA256D));
}

void VersionBitsCache::Clear()
{
    LOCK(cacheMutex);
    for (auto& cache : stateCaches) cache.clear();
}
