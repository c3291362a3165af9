// The fee estimator's answers over RPC: the smart estimate wallets use, and each
// horizon's raw figures. Both report the estimator as it is; the mempool's own
// minimum plays no part.

#include <rpc/mining/commands.h>

#include <consensus/amount.h>
#include <core_io.h>
#include <policy/feerate.h>
#include <policy/fees.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <univalue.h>
#include <util/fees.h>

#include <cmath>
#include <string>

namespace {

const char* const INSUFFICIENT_DATA = "Insufficient data or no feerate found";

RPCResult ErrorsResult()
{
    return RPCResult{RPCResult::Type::ARR,
                     "errors",
                     /*optional=*/true,
                     "Errors encountered during processing (if there are any)",
                     {{RPCResult::Type::STR, "", "error"}}};
}

UniValue ErrorsValue(const std::string& error)
{
    UniValue errors(UniValue::VARR);
    errors.push_back(error);
    return errors;
}

double TwoDecimals(double value) { return std::round(value * 100) / 100; }

UniValue RangeToUniv(const EstimationRange& range)
{
    UniValue ret(UniValue::VOBJ);
    ret.pushKV("startrange", std::round(range.startrange));
    ret.pushKV("endrange", std::round(range.endrange));
    ret.pushKV("withintarget", TwoDecimals(range.withintarget));
    ret.pushKV("totalconfirmed", TwoDecimals(range.totalconfirmed));
    ret.pushKV("inmempool", TwoDecimals(range.inmempool));
    ret.pushKV("leftmempool", TwoDecimals(range.leftmempool));
    return ret;
}

} // namespace

RPCHelpMan estimatesmartfee()
{
    return RPCHelpMan{
        "estimatesmartfee",
        "\nEstimates the approximate fee per kilobyte needed for a transaction to begin\nconfirmation within "
        "conf_target blocks if possible and return the number of blocks\nfor which the estimate is valid. Uses virtual "
        "transaction size as defined\nin ZLP 141 (witness data is discounted).\n",
        {
            {"conf_target", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "Confirmation target in blocks (1 - 1008)"},
            {"estimate_mode", RPCArg::Type::STR, RPCArg::Default{"conservative"},
             "The fee estimate mode.\n"
             "                   Whether to return a more conservative estimate which also satisfies\n"
             "                   a longer history. A conservative estimate potentially returns a\n"
             "                   higher feerate and is more likely to be sufficient for the desired\n"
             "                   target, but is not as responsive to short term drops in the\n"
             "                   prevailing fee market. Must be one of (case insensitive):\n"
             "\"" + FeeModes("\"\n\"") + "\""},
        },
        RPCResult{RPCResult::Type::OBJ,
                  "",
                  "",
                  {
                      {RPCResult::Type::NUM, "feerate", /*optional=*/true,
                       "estimate fee rate in " + CURRENCY_UNIT + "/kvB (only present if no errors were encountered)"},
                      ErrorsResult(),
                      {RPCResult::Type::NUM, "blocks",
                       "block number where estimate was found\nThe request target will be clamped between 2 and the "
                       "highest target\nfee estimation is able to return based on how long it has been running.\nAn "
                       "error is returned if not enough transactions and blocks\nhave been observed to make an "
                       "estimate for any number of blocks."},
                  }},
        RPCExamples{HelpExampleCli("estimatesmartfee", "6")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RPCTypeCheck(request.params, {UniValue::VNUM, UniValue::VSTR});
            RPCTypeCheckArgument(request.params[0], UniValue::VNUM);
            CBlockPolicyEstimator& fee_estimator = EnsureAnyFeeEstimator(request.context);
            const unsigned int max_target = fee_estimator.HighestTargetTracked(FeeEstimateHorizon::LONG_HORIZON);
            const unsigned int conf_target = ParseConfirmTarget(request.params[0], max_target);
            bool conservative = true;
            if (!request.params[1].isNull()) {
                FeeEstimateMode mode;
                if (!FeeModeFromString(request.params[1].get_str(), mode)) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, InvalidEstimateModeErrorMessage());
                }
                if (mode == FeeEstimateMode::ECONOMICAL) conservative = false;
            }

            FeeCalculation calc;
            const CFeeRate rate = fee_estimator.estimateSmartFee(conf_target, &calc, conservative);
            UniValue result(UniValue::VOBJ);
            if (rate != CFeeRate(0)) {
                result.pushKV("feerate", ValueFromAmount(rate.GetFeePerK()));
            } else {
                result.pushKV("errors", ErrorsValue(INSUFFICIENT_DATA));
            }
            result.pushKV("blocks", calc.usedTarget);
            return result;
        },
    };
}

RPCHelpMan estimaterawfee()
{
    const std::vector<RPCResult> range_members{
        {RPCResult::Type::NUM, "startrange", "start of feerate range"},
        {RPCResult::Type::NUM, "endrange", "end of feerate range"},
        {RPCResult::Type::NUM, "withintarget",
         "number of txs over history horizon in the feerate range that were confirmed within target"},
        {RPCResult::Type::NUM, "totalconfirmed",
         "number of txs over history horizon in the feerate range that were confirmed at any point"},
        {RPCResult::Type::NUM, "inmempool",
         "current number of txs in mempool in the feerate range unconfirmed for at least target blocks"},
        {RPCResult::Type::NUM, "leftmempool",
         "number of txs over history horizon in the feerate range that left mempool unconfirmed after target"},
    };
    return RPCHelpMan{
        "estimaterawfee",
        "\nWARNING: This interface is unstable and may disappear or change!\n\nWARNING: This is an advanced API call "
        "that is tightly coupled to the specific\n         implementation of fee estimation. The parameters it can be "
        "called with\n         and the results it returns will change if the internal implementation changes.\n\n"
        "Estimates the approximate fee per kilobyte needed for a transaction to begin\nconfirmation within conf_target "
        "blocks if possible. Uses virtual transaction size as\ndefined in ZLP 141 (witness data is discounted).\n",
        {
            {"conf_target", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "Confirmation target in blocks (1 - 1008)"},
            {"threshold", RPCArg::Type::NUM, RPCArg::Default{0.95},
             "The proportion of transactions in a given feerate range that must have been\n               confirmed "
             "within conf_target in order to consider those feerates as high enough and proceed to check\n"
             "               lower buckets."},
        },
        RPCResult{RPCResult::Type::OBJ,
                  "",
                  "Results are returned for any horizon which tracks blocks up to the confirmation target",
                  {
                      {RPCResult::Type::OBJ,
                       "short",
                       /*optional=*/true,
                       "estimate for short time horizon",
                       {
                           {RPCResult::Type::NUM, "feerate", /*optional=*/true,
                            "estimate fee rate in " + CURRENCY_UNIT + "/kvB"},
                           {RPCResult::Type::NUM, "decay",
                            "exponential decay (per block) for historical moving average of confirmation data"},
                           {RPCResult::Type::NUM, "scale", "The resolution of confirmation targets at this time horizon"},
                           {RPCResult::Type::OBJ, "pass", /*optional=*/true,
                            "information about the lowest range of feerates to succeed in meeting the threshold",
                            range_members},
                           {RPCResult::Type::OBJ,
                            "fail",
                            /*optional=*/true,
                            "information about the highest range of feerates to fail to meet the threshold",
                            {{RPCResult::Type::ELLIPSIS, "", ""}}},
                           ErrorsResult(),
                       }},
                      {RPCResult::Type::OBJ,
                       "medium",
                       /*optional=*/true,
                       "estimate for medium time horizon",
                       {{RPCResult::Type::ELLIPSIS, "", ""}}},
                      {RPCResult::Type::OBJ,
                       "long",
                       /*optional=*/true,
                       "estimate for long time horizon",
                       {{RPCResult::Type::ELLIPSIS, "", ""}}},
                  }},
        RPCExamples{HelpExampleCli("estimaterawfee", "6 0.9")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RPCTypeCheck(request.params, {UniValue::VNUM, UniValue::VNUM}, /*allow_null=*/true);
            RPCTypeCheckArgument(request.params[0], UniValue::VNUM);
            CBlockPolicyEstimator& fee_estimator = EnsureAnyFeeEstimator(request.context);
            const unsigned int max_target = fee_estimator.HighestTargetTracked(FeeEstimateHorizon::LONG_HORIZON);
            const unsigned int conf_target = ParseConfirmTarget(request.params[0], max_target);
            double threshold = 0.95;
            if (!request.params[1].isNull()) threshold = request.params[1].get_real();
            if (threshold < 0 || threshold > 1) throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid threshold");

            UniValue result(UniValue::VOBJ);
            for (const FeeEstimateHorizon horizon : ALL_FEE_ESTIMATE_HORIZONS) {
                if (conf_target > fee_estimator.HighestTargetTracked(horizon)) continue;
                EstimationResult buckets;
                const CFeeRate rate = fee_estimator.estimateRawFee(conf_target, threshold, horizon, &buckets);
                UniValue horizon_result(UniValue::VOBJ);
                if (rate != CFeeRate(0)) {
                    horizon_result.pushKV("feerate", ValueFromAmount(rate.GetFeePerK()));
                    horizon_result.pushKV("decay", buckets.decay);
                    horizon_result.pushKV("scale", static_cast<int>(buckets.scale));
                    horizon_result.pushKV("pass", RangeToUniv(buckets.pass));
                    if (buckets.fail.startrange != -1) horizon_result.pushKV("fail", RangeToUniv(buckets.fail));
                } else {
                    horizon_result.pushKV("decay", buckets.decay);
                    horizon_result.pushKV("scale", static_cast<int>(buckets.scale));
                    horizon_result.pushKV("fail", RangeToUniv(buckets.fail));
                    horizon_result.pushKV("errors",
                                          ErrorsValue("Insufficient data or no feerate found which meets threshold"));
                }
                result.pushKV(StringForFeeEstimateHorizon(horizon), horizon_result);
            }
            return result;
        },
    };
}
