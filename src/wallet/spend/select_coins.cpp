/*
 * Picks the coins that pay for a transaction. The SelectCoins that takes a wallet turns its
 * outputs, the chain limits and a preset lookup into plain data and hands them to the overload
 * that does the work. That one counts the user's preset coins first, then tries to cover the rest
 * with one eligibility filter after another, stopping at the first that succeeds. Each try groups
 * the coins afresh, looks for a match that needs no change and then falls back on a knapsack. The
 * functions that take the wallet need its lock held.
 */
#include <wallet/spend.h>

#include <interfaces/chain.h>
#include <random.h>
#include <script/script.h>
#include <sync.h>
#include <util/args.h>
#include <wallet/coincontrol.h>
#include <wallet/coinselection.h>
#include <wallet/scriptpubkeyman.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <limits>
#include <map>

namespace wallet {

// Order matters, as SelectCoins takes the first filter that works: well confirmed coins come
// first, and longer unconfirmed chains are let in step by step. The first two numbers of a filter
// are the depth asked of the wallet's own coins and of coins from others.
std::vector<CoinEligibilityFilter> SelectionAttempts(const SelectionAttemptLimits& limits, bool include_unsafe)
{
    // A node limit of 0 counts as 1 here.
    const uint64_t ancestors = std::max(1u, limits.ancestor_limit);
    // A floor of 1 keeps the unsigned subtractions below from wrapping: a limit of 0 or 1 gives 1
    // - 1 = 0.
    const uint64_t descendants = std::max(1u, limits.descendant_limit);
    std::vector<CoinEligibilityFilter> attempts{
        CoinEligibilityFilter(1, 6, 0),
        CoinEligibilityFilter(1, 1, 0),
    };
    if (!limits.spend_zero_conf_change) return attempts;
    attempts.emplace_back(0, 1, 2);
    // With both limits at 25 the caps are min(4, 8) = 4 here, then 12 and 24 in the next two
    // attempts; with both at 6 they are 2, 3 and 5.
    attempts.emplace_back(0, 1, std::min<uint64_t>(4, ancestors / 3), std::min<uint64_t>(4, descendants / 3));
    attempts.emplace_back(0, 1, ancestors / 2, descendants / 2);
    attempts.emplace_back(0, 1, ancestors - 1, descendants - 1, true);
    // Others' unconfirmed coins only as a last resort, and only when asked for.
    if (include_unsafe) attempts.emplace_back(0, 0, ancestors - 1, descendants - 1, true);
    if (!limits.reject_long_chains) {
        attempts.emplace_back(0, 1, std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max(), true);
    }
    return attempts;
}

// Without m_avoid_partial_spends each spendable coin stands alone in its group. With it, coins
// paying the same script are joined, so that they are spent together.
std::vector<OutputGroup> GroupOutputs(const std::vector<SelectionCoin>& coins, const CoinSelectionParams& params,
                                      const CoinEligibilityFilter& filter, bool positive_only)
{
    std::vector<OutputGroup> groups;
    auto keep = [&](const OutputGroup& group) {
        if (positive_only && group.GetSelectionAmount() <= 0) return;
        if (!group.m_outputs.empty() && group.EligibleForSpending(filter)) groups.push_back(group);
    };

    if (!params.m_avoid_partial_spends) {
        for (const SelectionCoin& c : coins) {
            if (!c.spendable) continue;
            OutputGroup group(params);
            group.Insert(c.coin, c.depth, c.from_me, c.ancestors, c.descendants, positive_only);
            keep(group);
        }
        return groups;
    }

    std::map<CScript, std::vector<OutputGroup>> by_script;
    for (const SelectionCoin& c : coins) {
        if (!c.spendable) continue;
        std::vector<OutputGroup>& script_groups = by_script[c.coin.m_txout.scriptPubKey];
        // A full group is closed and the script's next coin opens another. With a cap of 100, 250
        // inserted coins make groups of 100, 100 and 50, and the 50 wait for a filter that admits
        // partial groups.
        if (script_groups.empty() || script_groups.back().m_outputs.size() >= OUTPUT_GROUP_MAX_ENTRIES) {
            script_groups.emplace_back(params);
        }
        script_groups.back().Insert(c.coin, c.depth, c.from_me, c.ancestors, c.descendants, positive_only);
    }
    for (const auto& [script, script_groups] : by_script) {
        for (size_t i = script_groups.size(); i-- > 0;) {
            // The last group of a script that was split holds what did not fill a
            // whole one: spending it alone would leave the script partly spent.
            const bool partial = i + 1 == script_groups.size() && script_groups.size() > 1;
            if (partial && !filter.m_include_partial_groups) continue;
            keep(script_groups[i]);
        }
    }
    return groups;
}

bool AttemptSelection(const CAmount& target, const CoinEligibilityFilter& filter, std::vector<SelectionCoin> coins,
                      std::set<CInputCoin>& out, CAmount& value, const CoinSelectionParams& params)
{
    out.clear();
    value = 0;
    std::vector<OutputGroup> positive = GroupOutputs(coins, params, filter, true);
    // Tried first because a match here needs no change output; m_cost_of_change bounds how far it
    // may overshoot the target.
    if (SelectCoinsBnB(positive, target, params.m_cost_of_change, out, value)) return true;
    // Knapsack leaves change, so it must also pay for the change output.
    std::vector<OutputGroup> all = GroupOutputs(coins, params, filter, false);
    return KnapsackSolver(target + params.m_change_fee, all, out, value);
}

// value and out are added to, and are not cleared when no attempt runs, so the caller passes them
// in as 0 and empty.
bool SelectCoins(const std::vector<SelectionCoin>& listed, const CAmount& target, std::set<CInputCoin>& out, CAmount& value,
                 const CCoinControl& coin_control, const CoinSelectionParams& params, const PresetCoinLookup& presets,
                 const SelectionAttemptLimits& limits)
{
    std::vector<SelectionCoin> coins = listed;

    // The user's picks and nothing else: no fees or eligibility apply.
    if (coin_control.HasSelectedInputs() && !coin_control.m_allow_other_inputs) {
        // Each spendable coin in the list is taken, even past the target, so the list must already
        // be narrowed to the picks.
        for (const SelectionCoin& c : coins) {
            if (!c.spendable) continue;
            value += c.coin.m_txout.nValue;
            out.insert(c.coin);
        }
        return value >= target;
    }

    CAmount value_to_select = target;
    CAmount preset_value = 0;
    std::set<CInputCoin> preset_coins;
    std::vector<COutPoint> selected;
    coin_control.ListSelectedInputs(selected);
    for (const COutPoint& outpoint : selected) {
        std::optional<CInputCoin> coin = presets(outpoint);
        if (!coin) return false;
        preset_value += coin->m_txout.nValue;
        if (coin->m_input_bytes <= 0) return false; // the wallet cannot sign for it
        coin->m_effective_value = coin->m_txout.nValue - params.m_effective_fee_rate.GetFee(coin->m_input_bytes);
        // A preset pays for its own input unless the recipients bear the fee. With a target of
        // 100000, a preset of 60000 and an input fee of 680, its effective value is 59320 and
        // 40680 remain to select; with the fee subtracted from the outputs, 40000 remain. A preset
        // worth less than its fee raises the remainder.
        value_to_select -= params.m_subtract_fee_outputs ? coin->m_txout.nValue : coin->m_effective_value;
        preset_coins.insert(*coin);
    }

    if (coin_control.HasSelectedInputs()) {
        // A preset left in the list could be picked a second time and its amount counted twice.
        coins.erase(std::remove_if(coins.begin(), coins.end(),
                                   [&](const SelectionCoin& c) { return preset_coins.count(c.coin) > 0; }),
                    coins.end());
    }

    // Over a hundred coins some script may fill more than one group: shuffle so
    // that which coins share a group is not always the same.
    if (coin_control.m_avoid_partial_spends && coins.size() > OUTPUT_GROUP_MAX_ENTRIES) {
        FastRandomContext rng;
        Shuffle(coins.begin(), coins.end(), rng);
    }

    // Presets that already cover the target end the search here, and no further coins are added.
    bool selected_ok = value_to_select <= 0;
    if (!selected_ok) {
        for (const CoinEligibilityFilter& filter : SelectionAttempts(limits, coin_control.m_include_unsafe)) {
            if (AttemptSelection(value_to_select, filter, coins, out, value, params)) {
                selected_ok = true;
                break;
            }
        }
    }

    // Merged after the attempts because AttemptSelection clears out and value when it starts. The
    // presets' full amounts are added, not their effective values.
    out.insert(preset_coins.begin(), preset_coins.end());
    value += preset_value;
    return selected_ok;
}

std::vector<SelectionCoin> SelectionCoinsOf(const CWallet& wallet, const std::vector<COutput>& listed)
{
    AssertLockHeld(wallet.m_wallet_lock);
    std::vector<SelectionCoin> coins;
    coins.reserve(listed.size());
    for (const COutput& output : listed) {
        SelectionCoin& c = coins.emplace_back(SelectionCoin{output.GetInputCoin(), output.m_depth, output.m_spendable});
        if (!c.spendable) continue; // grouping passes over it: nothing to ask the chain
        size_t ancestors = 0, descendants = 0;
        wallet.chain().getTransactionAncestry(output.m_wallet_tx->GetHash(), ancestors, descendants);
        c.ancestors = ancestors;
        c.descendants = descendants;
        // A transaction that spent any of the wallet's coins counts as its own, which decides the
        // depth a filter asks for.
        c.from_me = output.m_wallet_tx->GetDebit(ISMINE_ALL) > 0;
    }
    return coins;
}

std::optional<CInputCoin> PresetCoinOf(const CWallet& wallet, const COutPoint& outpoint)
{
    AssertLockHeld(wallet.m_wallet_lock);
    const auto it = wallet.mapWallet.find(outpoint.hash);
    if (it == wallet.mapWallet.end() || outpoint.n >= it->second.tx->vout.size()) return std::nullopt;
    // A size of zero or less is passed on as it is; SelectCoins then refuses the preset.
    const int input_bytes = CalculateMaximumSignedInputSize(it->second.tx->vout[outpoint.n], &wallet, false);
    return CInputCoin(it->second.tx, outpoint.n, input_bytes);
}

SelectionAttemptLimits SelectionLimitsOf(const CWallet& wallet)
{
    SelectionAttemptLimits limits;
    wallet.chain().getPackageLimits(limits.ancestor_limit, limits.descendant_limit);
    limits.spend_zero_conf_change = wallet.m_spend_zero_conf_change;
    limits.reject_long_chains = gArgs.GetBoolArg("-walletrejectlongchains", DEFAULT_WALLET_REJECT_LONG_CHAINS);
    return limits;
}

// The lookup reads mapWallet while the other overload runs, so the lock must stay held until that
// call returns.
bool SelectCoins(const CWallet& wallet, const std::vector<COutput>& listed, const CAmount& target, std::set<CInputCoin>& out,
                 CAmount& value, const CCoinControl& coin_control, const CoinSelectionParams& params)
{
    AssertLockHeld(wallet.m_wallet_lock);
    const PresetCoinLookup presets = [&wallet](const COutPoint& outpoint) { return PresetCoinOf(wallet, outpoint); };
    return SelectCoins(SelectionCoinsOf(wallet, listed), target, out, value, coin_control, params, presets,
                       SelectionLimitsOf(wallet));
}

} // namespace wallet
