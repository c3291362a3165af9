/*
 * Tests the JSON-RPC request and reply code through its visible results: parsed fields, thrown
 * errors, log lines and exact reply text. A request goes in as JSON text, and parse either fills a
 * JSONRPCRequest or throws a UniValue error object, which is then wrapped in a reply. Replies are
 * compared byte for byte, so key order, spacing and the final newline are all part of what is held
 * fixed. The logging tests depend on process-wide log state, so the capture has to exist before
 * parse runs.
 */
#include <rpc/request.h>

#include <logging.h>
#include <test/rpc/rpc_test_util.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

TEST(JsonRpcRequest, ParseTable)
{
    struct Case {
        std::string request;
        std::string error;  // empty: parses
        std::string id;     // id after the parse, as JSON
        std::string params; // params after a successful parse
    };
    // Order matters: each case adds one reply, and the checks after the loop pick replies by
    // index. Insert new cases at the end, or update those indices.
    const std::vector<Case> cases{
        {R"({"method":"getblockcount"})", "", "null", "[]"},
        {R"({"method":"x","params":null,"id":"a"})", "", "\"a\"", "[]"},
        {R"({"method":"x","params":[1,"b"],"id":3})", "", "3", "[1,\"b\"]"},
        {R"({"method":"x","params":{"k":1},"id":[1]})", "", "[1]", "{\"k\":1}"},
        {R"({"method":"x","params":"a","id":7})", "Params must be an array or object", "7", ""},
        {R"({"method":"x","params":5})", "Params must be an array or object", "null", ""},
        {R"({"method":null,"id":5})", "Missing method", "5", ""},
        {R"({"id":{"n":1}})", "Missing method", "{\"n\":1}", ""},
        {R"({"method":7,"id":2})", "Method must be a string", "2", ""},
        {R"([{"method":"x"}])", "Invalid Request object", "null", ""},
        {R"("text")", "Invalid Request object", "null", ""},
    };
    std::vector<std::string> replies;
    for (const Case& c : cases) {
        JSONRPCRequest req;
        // Set before parse to values that differ from the defaults, so that an overwrite would
        // show. RENDER_HELP serves this because a new request starts as RUN_COMMAND.
        req.uri = "/wallet/w";
        req.auth_user = "alice";
        req.mode = JSONRPCRequest::RENDER_HELP;
        // Starts as null and stays null unless parse throws, which is how the success branch tells
        // that nothing was thrown.
        UniValue error;
        try {
            req.parse(test::Json(c.request));
        } catch (const UniValue& e) {
            error = e;
        }
        // Checked on failure too, since an error reply must carry the caller's id. With
        // "params":"a" and "id":7 parse throws, yet req.id is already 7; when the request is not
        // an object there is no id to read and it stays null.
        EXPECT_EQ(req.id.write(), c.id) << c.request;
        if (c.error.empty()) {
            EXPECT_TRUE(error.isNull()) << c.request << " " << error.write();
            EXPECT_EQ(req.params.write(), c.params) << c.request;
            replies.push_back(JSONRPCReply(UniValue("ok"), NullUniValue, req.id));
        } else {
            EXPECT_EQ(find_value(error, "code").get_int(), RPC_INVALID_REQUEST) << c.request;
            EXPECT_EQ(find_value(error, "message").get_str(), c.error) << c.request;
            replies.push_back(JSONRPCReply(NullUniValue, error, req.id));
        }
        // What the caller set is left alone.
        EXPECT_EQ(req.uri, "/wallet/w");
        EXPECT_EQ(req.auth_user, "alice");
        EXPECT_EQ(req.mode, JSONRPCRequest::RENDER_HELP);
    }
    EXPECT_EQ(replies[0], "{\"result\":\"ok\",\"error\":null,\"id\":null}\n");
    // Index 4 is the case with "params":"a" and id 7, the first one that fails.
    EXPECT_EQ(replies[4], "{\"result\":null,\"error\":{\"code\":-32600,\"message\":\"Params must be an array or object\"},\"id\":7}\n");
    test::ExpectPythonReadsCompact(replies);
}

TEST(JsonRpcRequest, DefaultRequest)
{
    // Never parsed, so params is null here, whereas parsing a request without params yields an
    // empty array.
    const JSONRPCRequest req;
    EXPECT_TRUE(req.id.isNull());
    EXPECT_TRUE(req.params.isNull());
    EXPECT_EQ(req.mode, JSONRPCRequest::RUN_COMMAND);
    EXPECT_TRUE(req.method.empty() && req.uri.empty() && req.auth_user.empty() && req.peer_addr.empty());
    EXPECT_FALSE(req.context.has_value());
}

TEST(JsonRpcRequest, LogLineSanitisedWithAndWithoutAddress)
{
    // fLogIPs is a global, so its value is saved here and put back before the checks, keeping
    // later tests unaffected.
    const bool saved_log_ips = fLogIPs;
    test::LogInstanceCapture capture;
    test::RpcLogging rpc_logging;
    JSONRPCRequest req;
    req.auth_user = "bob";
    req.peer_addr = "127.0.0.1:5555";

    fLogIPs = false;
    // The doubled backslashes put JSON escapes in the text, so the parsed method holds a real bell
    // character and a real newline. The log must show plain getblockcount: a newline let through
    // would split the entry in two.
    req.parse(test::Json("{\"method\":\"get\\u0007block\\ncount\"}"));
    // Logged before the params are checked.
    EXPECT_THROW(req.parse(test::Json(R"({"method":"late","params":1})")), UniValue);
    fLogIPs = true;
    req.parse(test::Json(R"({"method":"ips"})"));
    fLogIPs = saved_log_ips;

    const std::string log = capture.Written();
    EXPECT_NE(log.find("ThreadRPCServer method=getblockcount user=bob\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ThreadRPCServer method=late user=bob\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ThreadRPCServer method=ips user=bob peeraddr=127.0.0.1:5555\n"), std::string::npos) << log;
    // First and last match being equal means at most one occurrence, and the check above has
    // already found one.
    EXPECT_EQ(log.find("peeraddr"), log.rfind("peeraddr")) << "only the -logips line names the address";
}

TEST(JsonRpcRequest, NoLogLineWithCategoryOff)
{
    // No test::RpcLogging is created here, which is the difference from the test above.
    test::LogInstanceCapture capture;
    JSONRPCRequest req;
    req.parse(test::Json(R"({"method":"quiet"})"));
    EXPECT_EQ(capture.Written().find("ThreadRPCServer"), std::string::npos);
}

TEST(JsonRpcReply, ShapesAndOrder)
{
    const UniValue error = JSONRPCError(-8, "bad");
    EXPECT_EQ(error.write(), "{\"code\":-8,\"message\":\"bad\"}");
    // A non-null error wins: the result 5 passed in is written as null.
    EXPECT_EQ(JSONRPCReplyObj(UniValue(5), error, UniValue("i")).write(),
              "{\"result\":null,\"error\":{\"code\":-8,\"message\":\"bad\"},\"id\":\"i\"}");
    EXPECT_EQ(JSONRPCReplyObj(UniValue(5), NullUniValue, UniValue(1)).write(), "{\"result\":5,\"error\":null,\"id\":1}");
    UniValue params(UniValue::VARR);
    params.push_back("a b\"c");
    EXPECT_EQ(JSONRPCRequestObj("m", params, UniValue(0)).write(), "{\"method\":\"m\",\"params\":[\"a b\\\"c\"],\"id\":0}");

    UniValue nested(UniValue::VOBJ);
    nested.pushKV("list", params);
    nested.pushKV("text", "line\nbreak\ttab \\ slash");
    // The request text gets its newline by hand because write() adds none, while JSONRPCReply
    // already ends its text with one.
    test::ExpectPythonReadsCompact({
        JSONRPCReply(nested, NullUniValue, UniValue("x")),
        JSONRPCReply(NullUniValue, JSONRPCError(RPC_METHOD_NOT_FOUND, "Method not found"), UniValue(-1)),
        JSONRPCRequestObj("m", params, UniValue(0)).write() + "\n",
    });
}

TEST(JsonRpcReply, TextIsTheReplyObjectsText)
{
    UniValue nested(UniValue::VOBJ);
    nested.pushKV("list", UniValue(UniValue::VARR));
    nested.pushKV("text", "quote\" and \\ and \n");
    const UniValue error = JSONRPCError(-8, "bad");
    // Each tuple is result, error, id. The id -9007199254740993 is one past 2^53 in size, so a
    // detour through a double would change its last digit.
    for (const auto& [result, err, id] : std::vector<std::tuple<UniValue, UniValue, UniValue>>{
             {UniValue(5), NullUniValue, UniValue(1)},
             {UniValue(5), error, UniValue("i")},
             {nested, NullUniValue, UniValue("x")},
             {NullUniValue, NullUniValue, NullUniValue},
             {UniValue(UniValue::VARR), error, UniValue(UniValue::VOBJ)},
             // Numbers and nulls are written without the library's writer.
             {UniValue(UniValue::VNUM, "-0.00000001"), NullUniValue, UniValue(int64_t{-9007199254740993})},
             {UniValue(2.5), NullUniValue, UniValue(true)},
             {UniValue(UniValue::VNUM, "7"), NullUniValue, UniValue("")},
         }) {
        EXPECT_EQ(JSONRPCReply(result, err, id), JSONRPCReplyObj(result, err, id).write() + "\n");
        // A result the command left written gives the same reply.
        if (err.isNull()) {
            // Takes the result as JSON text already written, hence result.write(). It has no error
            // argument, so only the success cases apply.
            EXPECT_EQ(JSONRPCWrittenReply(result.write(), id), JSONRPCReply(result, err, id));
        }
    }
}

TEST(JsonRpcReply, ProcessBatchReply)
{
    // Each member's id is its index in the returned vector: id 0 arrives second but comes out
    // first.
    const std::vector<UniValue> ordered = JSONRPCProcessBatchReply(test::Json(R"([{"id":1,"result":"b"},{"id":0,"result":"a"}])"));
    ASSERT_EQ(ordered.size(), 2U);
    EXPECT_EQ(find_value(ordered[0], "result").get_str(), "a");
    EXPECT_EQ(find_value(ordered[1], "result").get_str(), "b");

    // Three members give three slots. Id 2 is used twice and id 1 not at all, so slot 1 stays
    // null.
    const std::vector<UniValue> holes = JSONRPCProcessBatchReply(test::Json(R"([{"id":2,"r":1},{"id":2,"r":2},{"id":0,"r":3}])"));
    EXPECT_EQ(find_value(holes[2], "r").get_int(), 2); // the later member wins
    EXPECT_TRUE(holes[1].isNull());

    struct Failure {
        std::string batch;
        std::string message; // empty: the JSON library's own type error
    };
    // Valid ids run from 0 to size minus one, so id 1 in a batch of one is already too large, and
    // -1 gets the same message.
    for (const Failure& f : std::vector<Failure>{
             {R"({"id":0})", "Batch must be an array"},
             {R"([1])", "Batch member must be an object"},
             {R"([{"id":-1}])", "Batch member id is larger than batch size"},
             {R"([{"id":1}])", "Batch member id is larger than batch size"},
             {R"([{"result":1}])", ""},
             {R"([{"id":"0"}])", ""},
         }) {
        try {
            JSONRPCProcessBatchReply(test::Json(f.batch));
            // Reached only if nothing was thrown, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << f.batch;
        } catch (const std::runtime_error& e) {
            if (!f.message.empty()) { EXPECT_EQ(e.what(), f.message) << f.batch; }
        }
    }
}

} // namespace
