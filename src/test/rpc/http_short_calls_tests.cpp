/*
 * Checks which JSON-RPC request bodies IsShortCall accepts: a single well-formed object whose
 * method is a string naming a short read, within a size bound.
 */
#include <httprpc/short_calls.h>

#include <gtest/gtest.h>

#include <string>

TEST(HttpShortCalls, OnlyOneCallOfAShortReadInABoundedBodyIsShort)
{
    // Blanks after a JSON value are legal, so they change only the size. The object padded here
    // has 24 bytes: with MAX_SHORT_CALL_BODY - 26 blanks it stays under the bound, with the full
    // padding it exceeds it.
    const std::string padding(MAX_SHORT_CALL_BODY, ' ');
    const struct {
        std::string body;
        bool is_short;
    } rows[] = {
        {R"({"method":"getbalances","params":[],"id":1})", true},
        {R"({"jsonrpc":"1.0","id":"x","method":"listtransactions","params":["*",10,0]})", true},
        {R"({"method":"getblockcount"})", true},
        {R"({"method":"sendtoaddress","params":["a",1]})", false},
        {R"({"method":"keypoolrefill"})", false},
        {R"({"method":"getbalancesx"})", false},
        {R"({"method":"GETBALANCES"})", false},
        {R"({"method":["getbalances"]})", false},
        {R"({"params":[]})", false},
        // A batch may hold long calls: never short.
        {R"([{"method":"getbalances"},{"method":"getblockcount"}])", false},
        {R"({"method":"getbalances")", false},
        {"", false},
        {R"("getbalances")", false},
        {R"({"method":"getbalances"})" + padding.substr(0, MAX_SHORT_CALL_BODY - 26), true},
        {R"({"method":"getbalances"})" + padding, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsShortCall(row.body), row.is_short) << row.body.substr(0, 80);
    }
}
