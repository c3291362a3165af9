#include <rpc/util.h>

#include <test/fuzz/fuzz.h>

#include <univalue.h>

#include <cassert>
#include <string>

// AmountFromValue on arbitrary text, as a JSON string and (when it is JSON) as
// the value it reads as: an amount in the money range or an error object.

namespace {

void Check(const UniValue& value)
{
    try {
        const CAmount amount = AmountFromValue(value);
        assert(MoneyRange(amount));
    } catch (const UniValue&) {
    } catch (const std::runtime_error&) {
    }
}

} // namespace

FUZZ_TARGET(rpc_amount)
{
    const std::string text(buffer.begin(), buffer.end());
    Check(UniValue(text));
    UniValue parsed;
    if (parsed.read(text)) Check(parsed);
}
