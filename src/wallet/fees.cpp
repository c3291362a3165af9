#include <wallet/fees.h>

#include <policy/fees.h>
#include <util/fees.h>
#include <wallet/coincontrol.h>
#include <wallet/wallet.h>

#include <algorithm>

namespace wallet {

CFeeRate GetRequiredFeeRate(const CWallet& wallet)
{
    return std::max(wallet.m_min_fee, wallet.chain().relayMinFee());
}

CAmount GetRequiredFee(const CWallet& wallet, unsigned int nTxBytes)
{
    return GetRequiredFeeRate(wallet).GetFee(nTxBytes);
}

CFeeRate GetMinimumFeeRate(const CWallet& wallet, const CCoinControl& coin_control, FeeCalculation* feeCalc)
{
    CFeeRate feerate_needed;
    if (coin_control.m_fee_rate) {
        feerate_needed = *coin_control.m_fee_rate;
        if (feeCalc) feeCalc->reason = FeeReason::PAY_TX_FEE_SET;
        if (coin_control.m_force_fee_rate) return feerate_needed;
    } else if (!coin_control.m_conf_target && wallet.m_pay_tx_fee != CFeeRate(0)) {
        feerate_needed = wallet.m_pay_tx_fee;
        if (feeCalc) feeCalc->reason = FeeReason::PAY_TX_FEE_SET;
    } else {
        const unsigned int target = coin_control.m_conf_target.value_or(wallet.m_confirm_target);
        bool conservative_estimate = !coin_control.m_replaceable.value_or(wallet.m_signal_rbf);
        if (coin_control.m_estimate_mode == FeeEstimateMode::CONSERVATIVE) {
            conservative_estimate = true;
        } else if (coin_control.m_estimate_mode == FeeEstimateMode::ECONOMICAL) {
            conservative_estimate = false;
        }
        feerate_needed = wallet.chain().estimateSmartFee(static_cast<int>(target), conservative_estimate, feeCalc);
        if (feerate_needed == CFeeRate(0)) {
            feerate_needed = wallet.m_fallback_fee;
            if (feeCalc) feeCalc->reason = FeeReason::FALLBACK_FEE;
            // No floor: the caller turns a zero rate into its error.
            if (wallet.m_fallback_fee == CFeeRate(0)) return feerate_needed;
        }
        const CFeeRate min_mempool_feerate = wallet.chain().mempoolMinFee();
        if (min_mempool_feerate > feerate_needed) {
            feerate_needed = min_mempool_feerate;
            if (feeCalc) feeCalc->reason = FeeReason::MEMPOOL_MIN_FEE;
        }
    }
    const CFeeRate required_feerate = GetRequiredFeeRate(wallet);
    if (required_feerate > feerate_needed) {
        feerate_needed = required_feerate;
        if (feeCalc) feeCalc->reason = FeeReason::MINIMUM_REQUIRED_FEE;
    }
    return feerate_needed;
}

CAmount GetMinimumFee(const CWallet& wallet, unsigned int nTxBytes, const CCoinControl& coin_control,
                      FeeCalculation* feeCalc)
{
    return GetMinimumFeeRate(wallet, coin_control, feeCalc).GetFee(nTxBytes);
}

CFeeRate GetDiscardRate(const CWallet& wallet)
{
    const unsigned int highest_target = wallet.chain().estimateMaxBlocks();
    CFeeRate discard_rate =
        wallet.chain().estimateSmartFee(static_cast<int>(highest_target), /*conservative=*/false, nullptr);
    discard_rate = discard_rate == CFeeRate(0) ? wallet.m_discard_rate : std::min(discard_rate, wallet.m_discard_rate);
    return std::max(discard_rate, wallet.chain().relayDustFee());
}

} // namespace wallet
