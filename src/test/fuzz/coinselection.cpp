// Random pools of coins at random fee rates through both coin selection solvers:
// never a crash, and every success meets its target (branch and bound within the
// cost of change), with only coins of the pool and their real values summed.
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <consensus/amount.h>
#include <wallet/coinselection.h>

#include <cassert>
#include <map>
#include <set>
#include <vector>

using namespace wallet;

FUZZ_TARGET(coin_selection)
{
    FuzzedDataProvider provider(buffer);
    CoinSelectionParams params;
    // The two rates are drawn independently, so the effective rate may lie below, at or above the
    // long-term one, and either may be zero.
    params.m_effective_fee_rate = CFeeRate(provider.ConsumeIntegralInRange<CAmount>(0, 1'000'000));
    params.m_long_term_fee_rate = CFeeRate(provider.ConsumeIntegralInRange<CAmount>(0, 1'000'000));
    params.m_subtract_fee_outputs = provider.ConsumeBool();
    const CAmount target = provider.ConsumeIntegralInRange<CAmount>(1, 100 * COIN);
    const CAmount cost_of_change = provider.ConsumeIntegralInRange<CAmount>(0, COIN);

    // Each coin goes into all, possibly sharing a group, while positive holds one-coin groups
    // whose selection amount is above zero. Both may stay empty, in which case a solver that
    // reports success fails the check.
    std::vector<OutputGroup> positive, all;
    std::map<COutPoint, CAmount> values;
    const int count = provider.ConsumeIntegralInRange<int>(0, 60);
    for (int i = 0; i < count && provider.remaining_bytes() > 0; ++i) {
        const CAmount value = provider.ConsumeIntegralInRange<CAmount>(1, 10 * COIN);
        const int input_bytes = provider.ConsumeIntegralInRange<int>(-1, 3'000);
        CMutableTransaction tx;
        // The lock time makes each transaction id distinct. Without it, two coins of equal value
        // would share one outpoint and collapse into a single entry in values and owner.
        tx.nLockTime = static_cast<uint32_t>(i);
        tx.vout.emplace_back(value, CScript());
        const CInputCoin coin(MakeTransactionRef(std::move(tx)), 0, input_bytes);
        values[coin.m_outpoint] = value;
        // Sometimes several coins share one group, as one destination's coins do.
        const bool join = !all.empty() && provider.ConsumeIntegralInRange<int>(0, 3) == 0;
        // The first coin never joins, so all.back() has a group to refer to.
        if (!join) all.emplace_back(params);
        all.back().Insert(coin, provider.ConsumeIntegralInRange<int>(0, 200), provider.ConsumeBool(), 0, 0, false);
        OutputGroup alone(params);
        alone.Insert(coin, 1, false, 0, 0, true);
        if (!alone.m_outputs.empty() && alone.GetSelectionAmount() > 0) positive.push_back(alone);
    }

    // Two sums are kept: the coins' full values must equal the reported value, while the selection
    // amounts of their groups must reach the goal. A negative window means no upper bound.
    auto check = [&](const std::vector<OutputGroup>& groups, const std::set<CInputCoin>& chosen, CAmount value,
                     CAmount goal, CAmount window) {
        std::map<COutPoint, const OutputGroup*> owner;
        for (const auto& g : groups) {
            for (const auto& c : g.m_outputs) owner[c.m_outpoint] = &g;
        }
        CAmount real = 0, amount = 0;
        std::set<const OutputGroup*> taken;
        for (const auto& c : chosen) {
            // This must come before the lookups below, since owner[] would insert a null pointer
            // for an unknown coin.
            assert(owner.count(c.m_outpoint));
            real += values.at(c.m_outpoint);
            // A group counts once however many of its coins were chosen: two coins from a group
            // with amount 700 add 700, not 1400.
            if (taken.insert(owner[c.m_outpoint]).second) amount += owner[c.m_outpoint]->GetSelectionAmount();
        }
        assert(real == value);
        assert(amount >= goal);
        if (window >= 0) assert(amount <= goal + window);
    };

    std::set<CInputCoin> chosen;
    CAmount value = 0;
    // The solver works on a copy, so check compares against the pool as it was built.
    std::vector<OutputGroup> bnb_groups = positive;
    if (SelectCoinsBnB(bnb_groups, target, cost_of_change, chosen, value)) check(positive, chosen, value, target, cost_of_change);

    std::vector<OutputGroup> knapsack_groups = all;
    if (KnapsackSolver(target, knapsack_groups, chosen, value)) check(all, chosen, value, target, -1);
}
