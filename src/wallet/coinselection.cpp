#include <wallet/coinselection.h>

#include <algorithm>

namespace wallet {

void OutputGroup::Insert(const CInputCoin& coin, int depth, bool from_me, uint64_t ancestors, uint64_t descendants, bool positive_only)
{
    // A coin of unknown size is counted as free to spend rather than left out.
    const CAmount coin_fee = coin.m_input_bytes < 0 ? 0 : m_effective_fee_rate.GetFee(coin.m_input_bytes);
    const CAmount effective_value = coin.m_txout.nValue - coin_fee;
    if (positive_only && effective_value <= 0) return;

    CInputCoin& added = m_outputs.emplace_back(coin);
    added.m_fee = coin_fee;
    added.m_long_term_fee = coin.m_input_bytes < 0 ? 0 : m_long_term_fee_rate.GetFee(coin.m_input_bytes);
    added.m_effective_value = effective_value;

    m_fee += added.m_fee;
    m_long_term_fee += added.m_long_term_fee;
    m_effective_value += added.m_effective_value;
    m_from_me &= from_me;
    m_value += coin.m_txout.nValue;
    m_depth = std::min(m_depth, depth);
    // Shared ancestors are counted once per coin: an overestimate is the safe side.
    m_ancestors += ancestors;
    m_descendants = std::max(m_descendants, descendants);
}

bool OutputGroup::EligibleForSpending(const CoinEligibilityFilter& filter) const
{
    return m_depth >= (m_from_me ? filter.m_conf_mine : filter.m_conf_theirs) &&
           m_ancestors <= filter.m_max_ancestors && m_descendants <= filter.m_max_descendants;
}

} // namespace wallet
