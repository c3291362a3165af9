#include <httprpc/call_cost.h>

#include <univalue.h>
#include <util/strprintf.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {
/** A table of three methods; a large first parameter makes "getbalances" long,
 *  as a counted argument does. */
std::optional<RPCCost::Kind> FakeCost(std::string_view method, const UniValue& params)
{
    if (method == "getbalances") {
        const bool large = params.isArray() && !params.empty() && params[0].isNum() && params[0].get_int64() > 100;
        return large ? RPCCost::Kind::LONG : RPCCost::Kind::SHORT;
    }
    if (method == "help") return RPCCost::Kind::ANY;
    if (method == "sendtoaddress") return RPCCost::Kind::LONG;
    return std::nullopt;
}
} // namespace

TEST(HttpCallCost, EveryRequestCostsWhatItsFirstCallDeclaresAndNothingLongIsShort)
{
    using C = HTTPRequestCost;
    const std::string padding(MAX_COSTED_BODY, ' ');
    std::string sixty_recipients = R"({"method":"sendtoaddress","params":[{)";
    for (int i = 0; i < 60; ++i) sixty_recipients += (i ? "," : "") + strprintf(R"("zl1q%060d":0.001)", i);
    sixty_recipients += "}]}";
    const struct {
        std::string body;
        C cost;
    } rows[] = {
        {R"({"method":"getbalances","params":[],"id":1})", C::SHORT},
        {R"({"jsonrpc":"1.0","id":"x","method":"getbalances","params":[100]})", C::SHORT},
        {R"({"method":"getbalances","params":[101]})", C::LONG},
        {R"({"method":"getbalances"})", C::SHORT},
        {R"({"method":"sendtoaddress","params":["a",1]})", C::LONG},
        {R"({"method":"help"})", C::ANY},
        // Answered at once with an error.
        {R"({"method":"getbalancesx"})", C::ANY},
        {R"({"method":"GETBALANCES"})", C::ANY},
        {R"({"method":["getbalances"]})", C::ANY},
        {R"({"params":[]})", C::ANY},
        {"[]", C::ANY},
        {R"({"method":"getbalances")", C::ANY},
        {"", C::ANY},
        {R"("sendtoaddress")", C::ANY},
        // The call's own parse reads the first "method".
        {R"({"method":"sendtoaddress","method":"getbalances"})", C::LONG},
        // A batch runs its calls one after another: never on the event thread.
        {R"([{"method":"getbalances"},{"method":"getbalances"}])", C::LONG},
        {R"([{"method":"sendtoaddress"},{"method":"getbalances"}])", C::LONG},
        {R"([{"method":"getbalances"}])", C::LONG},
        // Up to the bound the body is read; past it nothing is, and it goes off
        // the event thread whatever it names.
        {R"({"method":"sendtoaddress"})" + padding.substr(0, MAX_COSTED_BODY - 26), C::LONG},
        {R"({"method":"getbalances"})" + padding.substr(0, MAX_COSTED_BODY - 24), C::SHORT},
        {R"({"method":"getbalances"})" + padding.substr(0, MAX_COSTED_BODY - 23), C::LONG},
        {R"({"method":"sendtoaddress"})" + padding, C::LONG},
        {R"({"method":"help"})" + padding, C::LONG},
        {sixty_recipients, C::LONG},
    };
    ASSERT_GT(sixty_recipients.size(), MAX_COSTED_BODY);
    for (const auto& row : rows) {
        EXPECT_EQ(CostOfCall(row.body, FakeCost), row.cost) << row.body.substr(0, 80) << " (" << row.body.size() << ")";
    }
}
