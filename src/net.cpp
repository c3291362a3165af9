#include <net.h>

#include <random.h>

#include <cmath>

std::chrono::microseconds PoissonNextSend(std::chrono::microseconds now, std::chrono::seconds average_interval)
{
    // -log(1 - u) for u uniform in [0, 1) drawn with 48 bits.
    const double unit_delay = -std::log1p(static_cast<double>(GetRand(uint64_t{1} << 48)) * -3.5527136788e-15);
    const long double delay_us =
        static_cast<long double>(unit_delay) * static_cast<long double>(average_interval.count()) * 1'000'000.0L + 0.5L;
    return now + std::chrono::microseconds{static_cast<int64_t>(delay_us)};
}

bool CConnman::insertDandelionEmbargo(const uint256& txid, const std::chrono::microseconds& time)
{
    LOCK(cs_vNodes);
    return mDandelionEmbargo.emplace(txid, time).second;
}

bool CConnman::removeDandelionEmbargo(const uint256& txid)
{
    LOCK(cs_vNodes);
    return mDandelionEmbargo.erase(txid) > 0;
}

bool CConnman::localDandelionDestinationPushInventory(const CInv&)
{
    return false;
}
