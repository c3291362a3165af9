/*
 * Names fee reasons and converts the text of an estimate mode to its enum value. FeeModeMap holds
 * the one table of mode names: FeeModeFromString searches it, and FeeModes lists it for the error
 * message, so the accepted names and the advertised ones cannot drift apart.
 */
#include <util/fees.h>

#include <util/strencodings.h>
#include <util/string.h>

#include <map>

std::string StringForFeeReason(FeeReason reason)
{
    static const std::map<FeeReason, std::string> fee_reason_strings = {
        {FeeReason::NONE, "None"},
        {FeeReason::HALF_TARGET_60_PERCENT, "Half Target 60% Threshold"},
        {FeeReason::TARGET_85_PERCENT, "Target 85% Threshold"},
        {FeeReason::DOUBLE_TARGET_95_PERCENT, "Double Target 95% Threshold"},
        {FeeReason::CONSERVATIVE_DOUBLE_TARGET, "Conservative Double Target longer horizon"},
        {FeeReason::MEMPOOL_MIN_FEE, "Mempool Min Fee"},
        {FeeReason::PAY_TX_FEE_SET, "PayTxFee set"},
        {FeeReason::FALLBACK_FEE, "Fallback fee"},
        {FeeReason::MINIMUM_REQUIRED_FEE, "Minimum Required Fee"},
    };
    // Looked up with find because the map is const and an unlisted value must not throw.
    const auto it = fee_reason_strings.find(reason);
    return it == fee_reason_strings.end() ? "Unknown" : it->second;
}

const std::vector<std::pair<std::string, FeeEstimateMode>>& FeeModeMap()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order here is the order shown to users.
    static const std::vector<std::pair<std::string, FeeEstimateMode>> fee_modes = {
        {"unset", FeeEstimateMode::UNSET},
        {"economical", FeeEstimateMode::ECONOMICAL},
        {"conservative", FeeEstimateMode::CONSERVATIVE},
    };
    return fee_modes;
}

std::string FeeModes(const std::string& delimiter)
{
    return Join(FeeModeMap(), delimiter, [](const std::pair<std::string, FeeEstimateMode>& mode) { return mode.first; });
}

std::string InvalidEstimateModeErrorMessage()
{
    // The delimiter closes one quote and opens the next, which gives "unset", "economical",
    // "conservative" with the outer quotes added here.
    return "Invalid estimate_mode parameter, must be one of: \"" + FeeModes("\", \"") + "\"";
}

bool FeeModeFromString(const std::string& mode_string, FeeEstimateMode& fee_estimate_mode)
{
    // Both sides are upper-cased, so "Economical" matches; an empty string matches no name.
    const std::string wanted = ToUpper(mode_string);
    for (const auto& [name, mode] : FeeModeMap()) {
        if (ToUpper(name) == wanted) {
            fee_estimate_mode = mode;
            return true;
        }
    }
    return false;
}
