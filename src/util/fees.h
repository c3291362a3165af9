#ifndef ZELNO_UTIL_FEES_H
#define ZELNO_UTIL_FEES_H

#include <string>
#include <utility>
#include <vector>

/** How a fee is estimated, or in which unit an explicit fee rate is given. Only
 *  the first three are estimation modes with names (FeeModeMap); ZLN_KVB (coins
 *  per 1,000 virtual bytes) and ZELNIT_VB (zelnits per virtual byte) tag explicit
 *  rates. */
enum class FeeEstimateMode {
    UNSET = 0,
    ECONOMICAL = 1,
    CONSERVATIVE = 2,
    ZLN_KVB = 3,
    ZELNIT_VB = 4,
};

/** Why the fee estimator or the wallet chose a fee. */
enum class FeeReason {
    NONE = 0,
    HALF_TARGET_60_PERCENT = 1,
    TARGET_85_PERCENT = 2,
    DOUBLE_TARGET_95_PERCENT = 3,
    CONSERVATIVE_DOUBLE_TARGET = 4,
    MEMPOOL_MIN_FEE = 5,
    PAY_TX_FEE_SET = 6,
    FALLBACK_FEE = 7,
    MINIMUM_REQUIRED_FEE = 8,
};

/** The text of reason (e.g. "Fallback fee"); "Unknown" for a value outside the enumeration. */
std::string StringForFeeReason(FeeReason reason);

/** The named estimation modes in their fixed order: unset, economical, conservative. */
const std::vector<std::pair<std::string, FeeEstimateMode>>& FeeModeMap();

/** The mode names of FeeModeMap joined with delimiter. */
std::string FeeModes(const std::string& delimiter);

/** "Invalid estimate_mode parameter, must be one of: " and the quoted mode names,
 *  separated by ", ". */
std::string InvalidEstimateModeErrorMessage();

/** Finds the named mode whose name equals mode_string ignoring ASCII case. On a
 *  match writes it to fee_estimate_mode and returns true; otherwise returns false
 *  and leaves fee_estimate_mode alone. */
bool FeeModeFromString(const std::string& mode_string, FeeEstimateMode& fee_estimate_mode);

#endif // ZELNO_UTIL_FEES_H
