#include <httprpc/call_cost.h>

#include <gtest/gtest.h>

#include <string>

TEST(HttpCallCost, OneCallOfAShortReadIsShortAndAnyLongCallIsLong)
{
    using C = HTTPRequestCost;
    const std::string padding(MAX_COSTED_BODY, ' ');
    const struct {
        std::string body;
        C cost;
    } rows[] = {
        {R"({"method":"getbalances","params":[],"id":1})", C::SHORT},
        {R"({"jsonrpc":"1.0","id":"x","method":"listtransactions","params":["*",10,0]})", C::SHORT},
        {R"({"method":"getblockcount"})", C::SHORT},
        {R"({"method":"sendtoaddress","params":["a",1]})", C::LONG},
        {R"({"method":"walletpassphrase","params":["x",1]})", C::LONG},
        {R"({"method":"help"})", C::ANY},
        {R"({"method":"getbalancesx"})", C::ANY},
        {R"({"method":"GETBALANCES"})", C::ANY},
        {R"({"method":["getbalances"]})", C::ANY},
        {R"({"params":[]})", C::ANY},
        // A batch is never short, and long when one of its calls is.
        {R"([{"method":"getbalances"},{"method":"getblockcount"}])", C::ANY},
        {R"([{"method":"getbalances"},{"method":"sendmany"}])", C::LONG},
        {"[]", C::ANY},
        {R"({"method":"getbalances")", C::ANY},
        {"", C::ANY},
        {R"("sendtoaddress")", C::ANY},
        {R"({"method":"sendtoaddress"})" + padding.substr(0, MAX_COSTED_BODY - 30), C::LONG},
        {R"({"method":"getbalances"})" + padding, C::ANY},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CostOfCall(row.body), row.cost) << row.body.substr(0, 80);
    }
}
