#ifndef ZELNO_WALLET_FEES_H
#define ZELNO_WALLET_FEES_H

// The wallet's fee rules: the rate a new transaction pays and why, the lowest
// rate it accepts, and the rate below which change is dropped. They need a
// wallet attached to a chain and take no lock.

#include <consensus/amount.h>
#include <policy/feerate.h>

struct FeeCalculation;

namespace wallet {

class CCoinControl;
class CWallet;

/** The larger of -mintxfee and the node's minimum relay rate. */
CFeeRate GetRequiredFeeRate(const CWallet& wallet);
CAmount GetRequiredFee(const CWallet& wallet, unsigned int nTxBytes);

/** The first source that applies: the coin control's rate, -paytxfee (without a
 *  conf target), the estimator, the fallback rate; estimator and fallback rates
 *  raised to the mempool minimum, all but a forced rate raised to the required
 *  rate. 0 when neither estimator nor fallback answers. feeCalc may be null; its
 *  reason is set here. */
CFeeRate GetMinimumFeeRate(const CWallet& wallet, const CCoinControl& coin_control, FeeCalculation* feeCalc);
CAmount GetMinimumFee(const CWallet& wallet, unsigned int nTxBytes, const CCoinControl& coin_control,
                      FeeCalculation* feeCalc);

/** The longest-target economical estimate capped by -discardfee (or -discardfee
 *  alone without an estimate), at least the dust relay rate. */
CFeeRate GetDiscardRate(const CWallet& wallet);

} // namespace wallet

#endif // ZELNO_WALLET_FEES_H
