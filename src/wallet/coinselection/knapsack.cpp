/*
 * Picks groups for a target by random trial when no exact match is at hand. KnapsackSolver
 * separates the groups below target + MIN_CHANGE from the smallest one at or above it, and returns
 * early when a single group or the sum of the small ones settles the choice. Otherwise
 * ApproximateBestSubset looks for a low total of small groups that still reaches the target, and
 * that subset is weighed against the larger group.
 */
#include <wallet/coinselection.h>

#include <logging.h>
#include <random.h>
#include <util/moneystr.h>

#include <algorithm>
#include <optional>
#include <string>

namespace wallet {
namespace {

// Groups must not share outputs: the set would drop the repeat while value_ret still counted it.
void TakeGroup(const OutputGroup& group, std::set<CInputCoin>& out_set, CAmount& value_ret)
{
    out_set.insert(group.m_outputs.begin(), group.m_outputs.end());
    value_ret += group.m_value;
}

void SortDescending(std::vector<OutputGroup>& groups)
{
    std::sort(groups.begin(), groups.end(),
              [](const OutputGroup& a, const OutputGroup& b) { return a.GetSelectionAmount() > b.GetSelectionAmount(); });
}

} // namespace

void ApproximateBestSubset(const std::vector<OutputGroup>& groups, const CAmount& total_lower, const CAmount& target,
                           std::vector<char>& best_flags, CAmount& best_total)
{
    std::vector<char> included;
    // Taking everything is the starting answer, so total_lower must be the sum of all groups and
    // reach target; a trial replaces it only with a strictly smaller total.
    best_flags.assign(groups.size(), true);
    best_total = total_lower;
    FastRandomContext rng;

    for (int rep = 0; rep < KNAPSACK_SUBSET_ITERATIONS && best_total != target; ++rep) {
        included.assign(groups.size(), false);
        CAmount total = 0;
        bool reached = false;
        for (int pass = 0; pass < 2 && !reached; ++pass) {
            for (size_t i = 0; i < groups.size(); ++i) {
                // The first pass picks a random subset; the second fills up with what is left.
                if (pass == 0 ? rng.randbits(1) == 1 : !included[i]) {
                    total += groups[i].GetSelectionAmount();
                    included[i] = true;
                    if (total >= target) {
                        reached = true;
                        if (total < best_total) {
                            best_total = total;
                            best_flags = included;
                        }
                        // Take the group back out and go on, since a smaller one may overshoot
                        // less: for target 7 and amounts 5, 4, 3, a trial can reach 9 with 5+4,
                        // then 8 with 5+3.
                        total -= groups[i].GetSelectionAmount();
                        included[i] = false;
                    }
                }
            }
        }
    }
}

bool KnapsackSolver(const CAmount& target, std::vector<OutputGroup>& groups, std::set<CInputCoin>& out_set, CAmount& value_ret)
{
    out_set.clear();
    value_ret = 0;

    std::optional<OutputGroup> lowest_larger;
    std::vector<OutputGroup> applicable;
    CAmount total_lower = 0;

    FastRandomContext rng;
    // The order decides which of several groups equal to target is returned and, as the comparison
    // for lowest_larger is strict, which of equally small larger groups is kept.
    Shuffle(groups.begin(), groups.end(), rng);

    for (const OutputGroup& group : groups) {
        const CAmount amount = group.GetSelectionAmount();
        if (amount == target) {
            TakeGroup(group, out_set, value_ret);
            return true;
        } else if (amount < target + MIN_CHANGE) {
            // If target were 100 and MIN_CHANGE 10, an amount of 109 would land here and 110 would
            // compete for lowest_larger.
            applicable.push_back(group);
            total_lower += amount;
        } else if (!lowest_larger || amount < lowest_larger->GetSelectionAmount()) {
            lowest_larger = group;
        }
    }

    if (total_lower == target) {
        for (const OutputGroup& group : applicable) TakeGroup(group, out_set, value_ret);
        return true;
    }

    if (total_lower < target) {
        if (!lowest_larger) return false;
        TakeGroup(*lowest_larger, out_set, value_ret);
        return true;
    }

    SortDescending(applicable);
    std::vector<char> best_flags;
    CAmount best_total;
    ApproximateBestSubset(applicable, total_lower, target, best_flags, best_total);
    // No exact total was found, so aim for one leaving at least MIN_CHANGE if the small groups can
    // reach it; this overwrites the first result.
    if (best_total != target && total_lower >= target + MIN_CHANGE) {
        ApproximateBestSubset(applicable, total_lower, target + MIN_CHANGE, best_flags, best_total);
    }

    // A change below MIN_CHANGE (but not none) is worse than taking one larger group.
    if (lowest_larger &&
        ((best_total != target && best_total < target + MIN_CHANGE) || lowest_larger->GetSelectionAmount() <= best_total)) {
        TakeGroup(*lowest_larger, out_set, value_ret);
    } else {
        // Without a larger group the subset is used even when its change is below MIN_CHANGE.
        const bool log_detail = LogAcceptCategory(BCLog::SELECTCOINS);
        std::string detail = "SelectCoins() best subset: ";
        for (size_t i = 0; i < applicable.size(); ++i) {
            if (!best_flags[i]) continue;
            TakeGroup(applicable[i], out_set, value_ret);
            if (log_detail) detail += FormatMoney(applicable[i].m_value) + " ";
        }
        if (log_detail) LogPrint(BCLog::SELECTCOINS, "%stotal %s\n", detail, FormatMoney(best_total));
    }
    return true;
}

} // namespace wallet
