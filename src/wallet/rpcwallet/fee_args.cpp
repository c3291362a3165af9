// The fee arguments of every sending command: a confirmation target and an
// estimate mode for the estimator, or an explicit rate that excludes both.

#include <wallet/rpcwallet/sending.h>

#include <interfaces/chain.h>
#include <policy/feerate.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <util/fees.h>
#include <wallet/coincontrol.h>
#include <wallet/wallet.h>

namespace wallet {

std::string EstimateModeHelp(size_t indent)
{
    return "The fee estimate mode, must be one of (case insensitive):\n" + std::string(indent, ' ') + "\"" +
           FeeModes("\"\n\"") + "\"";
}

void SetFeeEstimateMode(const CWallet& wallet, CCoinControl& coin_control, const UniValue& conf_target,
                        const UniValue& estimate_mode, const UniValue& fee_rate, bool override_min_fee)
{
    if (!fee_rate.isNull()) {
        if (!conf_target.isNull()) {
            throw JSONRPCError(RPC_INVALID_PARAMETER,
                               "Cannot specify both conf_target and fee_rate. Please provide either a confirmation "
                               "target in blocks for automatic fee estimation, or an explicit fee rate.");
        }
        // Only the exact lower-case word means "no mode" next to a rate.
        if (!estimate_mode.isNull() && estimate_mode.get_str() != "unset") {
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Cannot specify both estimate_mode and fee_rate");
        }
        // zelnit/vB at three decimals is the rate per 1,000 vB as an integer.
        coin_control.m_fee_rate = CFeeRate(AmountFromValue(fee_rate, /*decimals=*/3));
        if (override_min_fee) coin_control.m_force_fee_rate = true;
        if (!coin_control.m_replaceable.has_value()) coin_control.m_replaceable = true;
        return;
    }
    if (!estimate_mode.isNull()) {
        if (!FeeModeFromString(estimate_mode.get_str(), coin_control.m_estimate_mode)) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, InvalidEstimateModeErrorMessage());
        }
    }
    if (!conf_target.isNull()) {
        coin_control.m_conf_target = ParseConfirmTarget(conf_target, wallet.chain().estimateMaxBlocks());
    }
}

} // namespace wallet
