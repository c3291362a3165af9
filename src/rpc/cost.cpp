#include <rpc/cost.h>

#include <univalue.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace {
/** A counted value within [0, max_sum], or nothing (for anything else: a
 *  fraction, a negative number, a text, an object). Null is the default. */
std::optional<int64_t> CountOf(const UniValue& value, int64_t fallback, int64_t max_sum)
{
    if (value.isNull()) return fallback;
    if (!value.isNum()) return std::nullopt;
    double number;
    try {
        number = value.get_real();
    } catch (const std::runtime_error&) {
        return std::nullopt; // out of a double's range
    }
    if (!(number >= 0 && number <= static_cast<double>(max_sum)) || std::floor(number) != number) return std::nullopt;
    return static_cast<int64_t>(number);
}
} // namespace

RPCCost::Kind CostOfParams(const RPCCost& cost, const std::vector<RPCCountedArg>& counted, const UniValue& params)
{
    if (counted.empty()) return cost.kind();
    int64_t sum = 0;
    for (const RPCCountedArg& arg : counted) {
        std::optional<int64_t> count = arg.fallback;
        if (params.isArray()) {
            if (arg.position < params.size()) count = CountOf(params[arg.position], arg.fallback, cost.max_sum());
        } else if (params.isObject()) {
            // Every value given under one of its names counts, the largest: a
            // repeated key or an alias never hides a large one.
            const std::vector<std::string>& keys = params.getKeys();
            const std::vector<UniValue>& values = params.getValues();
            std::optional<int64_t> largest;
            for (size_t i = 0; i < keys.size(); ++i) {
                if (std::find(arg.names.begin(), arg.names.end(), keys[i]) == arg.names.end()) continue;
                const std::optional<int64_t> given = CountOf(values[i], arg.fallback, cost.max_sum());
                if (!given) return RPCCost::Kind::LONG;
                largest = std::max(largest.value_or(0), *given);
            }
            if (largest) count = largest;
        } else if (!params.isNull()) {
            return RPCCost::Kind::LONG;
        }
        if (!count) return RPCCost::Kind::LONG;
        sum += *count;
        if (sum > cost.max_sum()) return RPCCost::Kind::LONG;
    }
    return cost.kind();
}
