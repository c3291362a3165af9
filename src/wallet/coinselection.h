#ifndef ZELNO_WALLET_COINSELECTION_H
#define ZELNO_WALLET_COINSELECTION_H

// The two coin selection solvers and the records they work on. Free functions
// without wallet state: they take no lock and touch nothing but their arguments.

#include <consensus/amount.h>
#include <policy/feerate.h>
#include <wallet/spend.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace wallet {

/** The smallest change the knapsack solver aims to leave: 0.01 ZLN. */
static constexpr CAmount MIN_CHANGE{1'000'000};
/** Forward or backward steps of one branch and bound search. */
static constexpr size_t TOTAL_TRIES{100'000};
/** Iterations of the knapsack's randomised subset search. */
static constexpr int KNAPSACK_SUBSET_ITERATIONS{1'000};

/** Fee and size parameters of one selection, worked out by transaction creation. */
struct CoinSelectionParams {
    size_t m_change_output_size{0};
    /** Virtual size of an input that later spends the change output. */
    size_t m_change_spend_size{0};
    /** Fee of the change output at the effective rate. */
    CAmount m_change_fee{0};
    /** Fee of the change output plus spending it later at the discard rate. */
    CAmount m_cost_of_change{0};
    CFeeRate m_effective_fee_rate;
    CFeeRate m_long_term_fee_rate;
    /** Below this rate change is dropped to the fee. */
    CFeeRate m_discard_fee_rate;
    /** Size of the transaction without inputs and change. */
    size_t m_tx_noinputs_size{0};
    /** The fee comes from the recipients: coins count at their full value. */
    bool m_subtract_fee_outputs{false};
    /** Every coin of one destination is spent together. */
    bool m_avoid_partial_spends{false};
};

/** The limits of one selection attempt. */
struct CoinEligibilityFilter {
    /** Minimum depth of a group whose coins all came from the wallet's own transactions. */
    int m_conf_mine;
    /** Minimum depth of any other group. */
    int m_conf_theirs;
    uint64_t m_max_ancestors;
    uint64_t m_max_descendants;
    /** An incomplete group of a destination may be used. */
    bool m_include_partial_groups{false};

    CoinEligibilityFilter(int conf_mine, int conf_theirs, uint64_t max_ancestors)
        : m_conf_mine(conf_mine), m_conf_theirs(conf_theirs), m_max_ancestors(max_ancestors), m_max_descendants(max_ancestors) {}
    CoinEligibilityFilter(int conf_mine, int conf_theirs, uint64_t max_ancestors, uint64_t max_descendants)
        : m_conf_mine(conf_mine), m_conf_theirs(conf_theirs), m_max_ancestors(max_ancestors), m_max_descendants(max_descendants) {}
    CoinEligibilityFilter(int conf_mine, int conf_theirs, uint64_t max_ancestors, uint64_t max_descendants, bool include_partial)
        : m_conf_mine(conf_mine), m_conf_theirs(conf_theirs), m_max_ancestors(max_ancestors), m_max_descendants(max_descendants), m_include_partial_groups(include_partial) {}
};

/** Coins that are selected together, with their summed fee accounting. A value:
 *  copying one copies its coins. */
struct OutputGroup {
    std::vector<CInputCoin> m_outputs;
    /** Every coin came from a transaction that the wallet funded. */
    bool m_from_me{true};
    CAmount m_value{0};
    /** Smallest depth of its coins. */
    int m_depth{999};
    /** Sum of the coins' unconfirmed ancestor counts (each counting its own transaction). */
    uint64_t m_ancestors{0};
    /** Largest descendant count among its coins. */
    uint64_t m_descendants{0};
    CAmount m_effective_value{0};
    CAmount m_fee{0};
    CFeeRate m_effective_fee_rate;
    CAmount m_long_term_fee{0};
    CFeeRate m_long_term_fee_rate;
    bool m_subtract_fee_outputs{false};

    OutputGroup() = default;
    explicit OutputGroup(const CoinSelectionParams& params)
        : m_effective_fee_rate(params.m_effective_fee_rate), m_long_term_fee_rate(params.m_long_term_fee_rate),
          m_subtract_fee_outputs(params.m_subtract_fee_outputs) {}

    /** Adds a copy of coin with its fees at the group's rates (0 when its size is
     *  unknown); with positive_only, a coin whose fee reaches its value is left out. */
    void Insert(const CInputCoin& coin, int depth, bool from_me, uint64_t ancestors, uint64_t descendants, bool positive_only);
    /** Deep enough for its origin and within the mempool chain limits. */
    bool EligibleForSpending(const CoinEligibilityFilter& filter) const;
    /** m_value when fees come from the recipients, else m_effective_value. */
    CAmount GetSelectionAmount() const { return m_subtract_fee_outputs ? m_value : m_effective_value; }
};

/** What one branch and bound search did, for tests and benchmarks. */
struct BnBSearchStats {
    /** Steps taken, at most TOTAL_TRIES. */
    size_t tries{0};
    /** The search ended before running out of steps. */
    bool completed{false};
};

/** Depth-first search for a selection of groups whose selection amount lies in
 *  [target, target + cost_of_change], minimising the waste (the fee now minus the
 *  fee later of the inputs, plus the excess over target). Sorts groups largest
 *  first. Every group must have a positive selection amount (assertion). On
 *  success out_set holds the chosen coins and value_ret their values' sum; on
 *  failure value_ret is untouched and out_set empty. */
bool SelectCoinsBnB(std::vector<OutputGroup>& groups, const CAmount& target, const CAmount& cost_of_change,
                    std::set<CInputCoin>& out_set, CAmount& value_ret, BnBSearchStats* stats = nullptr);

/** Randomised search for a selection of at least target that leaves either no
 *  change or at least MIN_CHANGE where it can. Shuffles groups. Clears out_set and
 *  value_ret first. */
bool KnapsackSolver(const CAmount& target, std::vector<OutputGroup>& groups, std::set<CInputCoin>& out_set, CAmount& value_ret);

/** The smallest total of at least target found over KNAPSACK_SUBSET_ITERATIONS
 *  random subsets of groups (sorted largest first, summing to total_lower), with
 *  one inclusion flag per group; all groups when none beats total_lower. */
void ApproximateBestSubset(const std::vector<OutputGroup>& groups, const CAmount& total_lower, const CAmount& target,
                           std::vector<char>& best_flags, CAmount& best_total);

} // namespace wallet

#endif // ZELNO_WALLET_COINSELECTION_H
