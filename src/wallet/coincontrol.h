#ifndef ZELNO_WALLET_COINCONTROL_H
#define ZELNO_WALLET_COINCONTROL_H

// The per-transaction options that every build hands down to coin listing,
// coin selection and the fee rules. A plain value: copied freely.

#include <outputtype.h>
#include <policy/feerate.h>
#include <primitives/transaction.h>
#include <script/standard.h>
#include <util/fees.h>

#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace wallet {

/** Default of -avoidpartialspends. */
static constexpr bool DEFAULT_AVOIDPARTIALSPENDS = false;

class CCoinControl
{
public:
    /** Any alternative but CNoDestination: change goes there, no change address is reserved. */
    CTxDestination m_change_destination{CNoDestination()};
    std::optional<OutputType> m_change_type;
    /** Off: only the selected outpoints are offered. */
    bool m_add_inputs{true};
    bool m_include_unsafe{false};
    /** With selected inputs: on lets selection add others to them. */
    bool m_allow_other_inputs{false};
    /** Solvable watch-only outputs count as spendable; sizes assume maximum signatures. */
    bool m_include_watching{false};
    /** With m_fee_rate: used unchanged, with no floor. */
    bool m_force_fee_rate{false};
    std::optional<CFeeRate> m_fee_rate;
    /** When set the estimator is used even with -paytxfee. */
    std::optional<unsigned int> m_conf_target;
    std::optional<bool> m_replaceable;
    bool m_avoid_partial_spends{DEFAULT_AVOIDPARTIALSPENDS};
    bool m_avoid_reuse{false};
    /** For a transaction signed or handed on as a PSBT: only coins a PSBT can
     *  carry (PSBTCanSpend) are chosen, and a selected post-quantum one is refused. */
    bool m_for_psbt{false};
    FeeEstimateMode m_estimate_mode{FeeEstimateMode::UNSET};
    int m_min_depth{0};
    int m_max_depth{std::numeric_limits<int>::max()};

    /** Reads -avoidpartialspends each time. */
    CCoinControl();

    bool HasSelectedInputs() const { return !m_selected_inputs.empty(); }
    bool IsInputSelected(const COutPoint& output) const { return m_selected_inputs.count(output) > 0; }
    void SelectInput(const COutPoint& output) { m_selected_inputs.insert(output); }
    void UnselectInput(const COutPoint& output) { m_selected_inputs.erase(output); }
    void UnselectAllInputs() { m_selected_inputs.clear(); }
    /** Replaces outputs with the selected set, in outpoint order. */
    void ListSelectedInputs(std::vector<COutPoint>& outputs) const
    {
        outputs.clear();
        for (const COutPoint& outpoint : m_selected_inputs) outputs.push_back(outpoint);
    }

private:
    std::set<COutPoint> m_selected_inputs;
};

} // namespace wallet

#endif // ZELNO_WALLET_COINCONTROL_H
