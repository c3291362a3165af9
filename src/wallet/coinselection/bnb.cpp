/*
 * Searches depth first for groups whose summed amount lands between target and target plus
 * cost_of_change, so that no change output is needed. Groups are sorted largest first in the
 * caller's vector, and path holds one include or omit decision per group reached. The totals
 * value, waste and available move together with path, so a step never adds up the whole selection
 * again. The path with the least waste becomes the result.
 */
#include <wallet/coinselection.h>

#include <algorithm>
#include <cassert>

namespace wallet {

bool SelectCoinsBnB(std::vector<OutputGroup>& groups, const CAmount& target, const CAmount& cost_of_change,
                    std::set<CInputCoin>& out_set, CAmount& value_ret, BnBSearchStats* stats)
{
    out_set.clear();
    BnBSearchStats local_stats;
    BnBSearchStats& st = stats ? *stats : local_stats;
    st = {};

    CAmount available = 0;
    for (const OutputGroup& group : groups) {
        // The range test in the search relies on this: including a group must never lower value.
        assert(group.GetSelectionAmount() > 0 && "utxo.GetSelectionAmount() > 0");
        available += group.GetSelectionAmount();
    }
    if (available < target) {
        st.completed = true;
        return false;
    }

    std::sort(groups.begin(), groups.end(),
              [](const OutputGroup& a, const OutputGroup& b) { return a.GetSelectionAmount() > b.GetSelectionAmount(); });

    // Waste only grows with more inputs when fees now exceed fees later; only then
    // may a path that is already worse than the best be cut short.
    const bool prune_by_waste = !groups.empty() && groups[0].m_fee - groups[0].m_long_term_fee > 0;

    std::vector<bool> path; // one decision per group from the first: include or omit
    path.reserve(groups.size());
    CAmount value = 0;
    CAmount waste = 0;
    std::vector<bool> best_path;
    CAmount best_waste = MAX_MONEY;

    // Running out of tries leaves completed unset, yet the best path found so far is still
    // returned.
    for (st.tries = 0; st.tries < TOTAL_TRIES;) {
        ++st.tries;
        bool backtrack = false;
        // With amounts 5, 4, 2, target 6, cost_of_change 1 and equal fees: 5+4 exceeds 7, so 4 is
        // omitted; 5+2 gives 7, excess 1, and is kept; later 4+2 gives 6, excess 0, and ends the
        // search.
        if (value + available < target || value > target + cost_of_change || (waste > best_waste && prune_by_waste)) {
            backtrack = true;
        } else if (value >= target) {
            const CAmount with_excess = waste + (value - target);
            if (with_excess <= best_waste) {
                best_path = path;
                best_path.resize(groups.size(), false);
                best_waste = with_excess;
                if (best_waste == 0) {
                    st.completed = true;
                    break;
                }
            }
            backtrack = true;
        }

        if (backtrack) {
            // Trailing omissions have had both branches tried, so they are dropped and their
            // amounts become available again. The last included group is then switched to omitted;
            // its amount stays out of available because it is still decided.
            while (!path.empty() && !path.back()) {
                path.pop_back();
                available += groups[path.size()].GetSelectionAmount();
            }
            if (path.empty()) {
                st.completed = true;
                break;
            }
            path.back() = false;
            const OutputGroup& undone = groups[path.size() - 1];
            value -= undone.GetSelectionAmount();
            waste -= undone.m_fee - undone.m_long_term_fee;
        } else {
            // The index is in range: once every group is decided available is 0, so a test above
            // has already chosen to backtrack.
            const OutputGroup& next = groups[path.size()];
            available -= next.GetSelectionAmount();
            // Omitting a group and then including an identical one explores the same sums again.
            if (!path.empty() && !path.back()) {
                const OutputGroup& prev = groups[path.size() - 1];
                if (next.GetSelectionAmount() == prev.GetSelectionAmount() && next.m_fee == prev.m_fee) {
                    path.push_back(false);
                    continue;
                }
            }
            path.push_back(true);
            value += next.GetSelectionAmount();
            waste += next.m_fee - next.m_long_term_fee;
        }
    }

    if (best_path.empty()) return false;

    // Sums m_value, not the selection amounts compared with target; a failed search leaves
    // value_ret untouched.
    value_ret = 0;
    for (size_t i = 0; i < best_path.size(); ++i) {
        if (!best_path[i]) continue;
        out_set.insert(groups[i].m_outputs.begin(), groups[i].m_outputs.end());
        value_ret += groups[i].m_value;
    }
    return true;
}

} // namespace wallet
