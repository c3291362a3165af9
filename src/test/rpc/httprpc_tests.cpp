/*
 * Drives the JSON-RPC handler over loopback HTTP connections and checks the statuses, bodies,
 * headers and log lines that come back. A test usually builds a ScopedHttpRpc from option pairs,
 * posts calls through it and compares the replies; TestCommands supplies commands whose outcome is
 * known beforehand. The commands are constructed before the server, so they outlive it when the
 * test's scope unwinds. Log checks read a LogInstanceCapture opened before the requests whose
 * lines they look for. Process-wide settings, such as fLogIPs, wallet support and the timer
 * back-end, are set and reset within the test that needs them.
 */
#include <httprpc.h>

#include <logging.h>
#include <rpc/cookie.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server.h>

#include <test/lib/latch.h>
#include <test/rpc/http_test_util.h>
#include <test/rpc/rpc_test_util.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using test::HttpReply;
using test::ScopedHttpRpc;

/** Commands of the tests: one that fails with -8, one that reports the request's
 *  target, one that counts its runs. */
class TestCommands
{
public:
    // The counting command captures this, so the object has to stay alive and in place for as long
    // as a server can still dispatch calls to it.
    TestCommands()
    {
        m_commands.Add(CRPCCommand{"test", "t_fail",
                                   [](const JSONRPCRequest&, UniValue&, bool) -> bool {
                                       // Throwing, instead of returning false, is how a command
                                       // hands an error object to its reply: the status table
                                       // expects a 500 with this code and message in the body.
                                       throw JSONRPCError(RPC_INVALID_PARAMETER, "bad parameter");
                                   },
                                   {}, 901, RPCCost::Any()});
        m_commands.Add(CRPCCommand{"test", "t_uri",
                                   [](const JSONRPCRequest& req, UniValue& out, bool) {
                                       // One string shows both what path and what user the handler
                                       // attached to the request: a call by u to / gives "/ u",
                                       // and one under an empty user name to /wallet/w1 gives
                                       // "/wallet/w1 " with the space at its end.
                                       out = req.uri + " " + req.auth_user;
                                       return true;
                                   },
                                   {}, 902, RPCCost::Any()});
        m_commands.Add(CRPCCommand{"test", "t_count",
                                   [this](const JSONRPCRequest&, UniValue& out, bool) {
                                       // Incremented before it is read, so the first run answers
                                       // 1; the whitelist test compares with that number.
                                       out = ++runs;
                                       return true;
                                   },
                                   {}, 903, RPCCost::Any()});
    }
    // Atomic because the server's threads raise it while the test's own thread reads it. Public so
    // that a test can assert that a refused call did not get as far as its command.
    std::atomic<int> runs{0};

private:
    // Members are destroyed in reverse order, so this one goes before the counter that one of its
    // commands refers to.
    test::ScopedCommands m_commands;
};

// Builds the exact bytes of a failed reply, with the newline at its end, so that bodies compare as
// strings. Nothing is escaped: message must be text that JSON takes as it stands, and id is JSON
// already, so a string id brings its own quotes ("\"x\"") while a number is passed as 7 and a
// missing id as null.
std::string ErrorReply(int code, const std::string& message, const std::string& id = "null")
{
    return R"({"result":null,"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message + R"("},"id":)" +
           id + "}\n";
}

// Goes from the outside in. The method is judged before the credentials, so a GET gets 405 with or
// without them; the credentials are judged before the body, so a well-formed call without a header
// gets a bare 401; and the table then varies the body alone, under a valid login.
TEST(HttpRpc, StatusAndBodyTable)
{
    TestCommands commands;
    ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}}};
    const std::vector<std::string> auth{"Authorization: Basic " + EncodeBase64("u:p")};

    const HttpReply get = test::HttpRequestOnce(rpc.Port(), "GET", "/", auth);
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(get.body, "JSONRPC server handles only POST requests");
    EXPECT_EQ(test::HttpRequestOnce(rpc.Port(), "GET", "/").status, 405) << "credentials are not even looked at";

    const HttpReply anonymous = test::HttpRequestOnce(rpc.Port(), "POST", "/", {}, R"({"method":"t_count"})");
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_EQ(anonymous.Header("www-authenticate"), "Basic realm=\"jsonrpc\"");
    EXPECT_EQ(anonymous.body, "");

    struct Case {
        std::string body;
        int status;
        std::string reply; // empty: only the status is checked
    };
    // Text that does not parse, an empty body and JSON that is neither object nor array share
    // status 500 and the parse error code. An object without a method is 400, an unknown method
    // 404, and an empty batch is no error at all.
    for (const Case& c : std::vector<Case>{
             {"5", 500, ErrorReply(RPC_PARSE_ERROR, "Top-level object parse error")},
             {"\"text\"", 500, ErrorReply(RPC_PARSE_ERROR, "Top-level object parse error")},
             {"{not json", 500, ErrorReply(RPC_PARSE_ERROR, "Parse error")},
             {"", 500, ErrorReply(RPC_PARSE_ERROR, "Parse error")},
             {"[]", 200, "[]\n"},
             {R"({"id":3})", 400, ""},
             {R"({"method":"nope","id":7})", 404, ErrorReply(RPC_METHOD_NOT_FOUND, "Method not found", "7")},
             {R"({"method":"t_fail","id":"x"})", 500, ErrorReply(RPC_INVALID_PARAMETER, "bad parameter", "\"x\"")},
             {R"({"method":"t_uri","id":1})", 200, R"({"result":"/ u","error":null,"id":1})" "\n"},
             // Without a whitelist a bad member only fails its own reply.
             {R"([{"method":"t_uri","id":1},5])", 200, ""},
         }) {
        const HttpReply reply = rpc.Post("u:p", c.body);
        EXPECT_EQ(reply.status, c.status) << c.body;
        if (!c.reply.empty()) { EXPECT_EQ(reply.body, c.reply) << c.body; }
        if (reply.status != 400) { EXPECT_EQ(reply.Header("content-type"), "application/json") << c.body; }
    }
    // The table checks this call's status alone. Here its code and id are read from the parsed
    // reply, which leaves the wording of the message free; the id has to come back although the
    // method is missing.
    const UniValue invalid = test::Json(rpc.Post("u:p", R"({"id":3})").body);
    EXPECT_EQ(find_value(find_value(invalid, "error"), "code").get_int(), RPC_INVALID_REQUEST);
    EXPECT_EQ(find_value(invalid, "id").get_int(), 3);
    // The batch as a whole is a 200, with one reply per member in the order of the request: member
    // 0 has its result, and member 1, the bare 5, has an error of its own.
    const UniValue batch = test::Json(rpc.Post("u:p", R"([{"method":"t_uri","id":1},5])").body);
    ASSERT_EQ(batch.size(), 2U);
    EXPECT_EQ(find_value(batch[0], "result").get_str(), "/ u");
    EXPECT_FALSE(find_value(batch[1], "error").isNull());
}

// A missing header gets its 401 without a log line. A header that fails is held for at least 250
// ms and logged with the peer's address, but the credentials must show up neither in plain text
// nor in Base64.
TEST(HttpRpc, FailedLoginsWaitAndNameOnlyThePeer)
{
    ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}}};
    test::LogInstanceCapture log;
    EXPECT_EQ(test::HttpRequestOnce(rpc.Port(), "POST", "/", {}, "{}").status, 401);
    EXPECT_EQ(log.Written().find("incorrect password"), std::string::npos) << "a missing header is not logged";

    // The second header carries the right pair behind a lower-case "basic", which is not accepted
    // as the scheme, so it has to be treated as a failed login too.
    for (const std::string& header : {"Basic " + EncodeBase64("u:Secret-Guess"), "basic " + EncodeBase64("u:p")}) {
        // Taken before the connection is opened, so connecting and scheduling only lengthen the
        // measured time and a slow machine cannot break the lower bound.
        const auto before = std::chrono::steady_clock::now();
        const HttpReply reply = test::HttpRequestOnce(rpc.Port(), "POST", "/", {"Authorization: " + header}, "{}");
        EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds{250});
        EXPECT_EQ(reply.status, 401);
        EXPECT_EQ(reply.Header("www-authenticate"), "Basic realm=\"jsonrpc\"");
    }
    const std::string written = log.Written();
    EXPECT_NE(written.find("ThreadRPCServer incorrect password attempt from 127.0.0.1:"), std::string::npos) << written;
    EXPECT_EQ(written.find("Secret-Guess"), std::string::npos);
    EXPECT_EQ(written.find(EncodeBase64("u:Secret-Guess")), std::string::npos);
}

// Sends the same twelve cases over one connection, then over a second one. Successes, refusals and
// two different users are mixed, so a verdict carried over from an earlier request would show as a
// wrong status or a wrong name in the reply.
TEST(HttpRpc, EveryRequestOfAConnectionIsJudgedByItsOwnCredentials)
{
    TestCommands commands;
    // The -rpcauth entry is name:salt$hash, where the hash is the HMAC-SHA256 of the password,
    // keyed with the salt's text. Python works it out here, so the expected value does not come
    // from the code under test.
    const std::vector<std::string> hash = test::RunPython(
        "import hashlib, hmac\nprint(hmac.new(b'5a17', b'apw', hashlib.sha256).hexdigest())\n");
    ASSERT_EQ(hash.size(), 1U);
    ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}, {"-rpcauth", "a:5a17$" + hash[0]}}};
    const auto basic = [](const std::string& pair) { return "Authorization: Basic " + EncodeBase64(pair); };
    struct Case {
        std::vector<std::string> headers;
        int status;
        std::string user; // of a 200
    };
    // A second string that starts with a space continues the header line before it; the two are
    // joined into one "Basic ..." value, hence the 200. A tab after the value does no harm either.
    // The last row shows that the connection still serves a valid login after the refusals before
    // it.
    const std::vector<Case> cases{
        {{basic("u:p")}, 200, "u"},
        {{basic("a:apw")}, 200, "a"},
        {{basic("u:wrong")}, 401, ""},
        {{}, 401, ""},
        {{basic("a:apw")}, 200, "a"},
        // The first of two headers counts.
        {{basic("u:p"), basic("a:wrong")}, 200, "u"},
        {{basic("a:wrong"), basic("u:p")}, 401, ""},
        {{"authorization: basic " + EncodeBase64("u:p")}, 401, ""},
        // The library keeps a tab before the value, which then does not begin with
        // "Basic ", where a look at the raw header block skips it: what the library
        // read counts.
        {{"Authorization:\tBasic " + EncodeBase64("u:p")}, 401, ""},
        {{"Authorization: Basic", " " + EncodeBase64("u:p")}, 200, "u"},
        {{"Authorization: Basic " + EncodeBase64("u:p") + "\t"}, 200, "u"},
        {{basic("u:p")}, 200, "u"},
    };
    const std::string call = R"({"method":"t_uri","id":1})";
    // Reads one reply and compares it with its case; how tells the two runs apart in a failure
    // message. A failed ASSERT leaves this lambda alone, so the loop around it still goes on to
    // the next case.
    const auto check = [&](test::HttpConnection& conn, const Case& c, const char* how) {
        const std::optional<HttpReply> reply = conn.Read();
        ASSERT_TRUE(reply.has_value()) << how << " " << c.headers.size();
        EXPECT_EQ(reply->status, c.status) << how << " " << (c.headers.empty() ? "" : c.headers[0]);
        if (c.status == 200) { EXPECT_EQ(reply->body, R"({"result":"/ )" + c.user + R"(","error":null,"id":1})" "\n"); }
    };
    // One at a time, and all at once so that each header block arrives while the
    // request before it is still being answered.
    test::HttpConnection one_by_one(rpc.Port());
    for (const Case& c : cases) {
        one_by_one.Send("POST", "/", c.headers, call);
        check(one_by_one, c, "one by one");
    }
    test::HttpConnection pipelined(rpc.Port());
    std::string all;
    for (const Case& c : cases) {
        std::string text = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (const std::string& h : c.headers) text += h + "\r\n";
        // The length has to be exact: with the requests joined in one string, a wrong one would
        // make the server look for the next request line at the wrong byte.
        all += text + "Content-Length: " + std::to_string(call.size()) + "\r\n\r\n" + call;
    }
    pipelined.SendRaw(all);
    // Replies on one connection come in the order of the requests, so reading them in the order of
    // the cases pairs each reply with its own case.
    for (const Case& c : cases) check(pipelined, c, "pipelined");
}

TEST(HttpRpc, CallLinesNameThePeerOnlyWithLogIps)
{
    TestCommands commands;
    test::RpcLogging logging;
    // The flag belongs to the whole process; its value is kept here and put back at the end for
    // the tests that run later.
    const bool log_ips = fLogIPs;
    for (const bool with_ips : {false, true}) {
        fLogIPs = with_ips; // before the server's threads start
        ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}}};
        test::LogInstanceCapture log;
        EXPECT_EQ(rpc.Post("u:p", R"({"method":"t_uri","id":1})").status, 200);
        const std::string written = log.Written();
        // Without addresses the text ends in a newline right after the user, which shows that
        // nothing follows the name. With them it stops at the colon, because the client's port
        // differs from run to run.
        const std::string line = with_ips ? "ThreadRPCServer method=t_uri user=u peeraddr=127.0.0.1:"
                                          : "ThreadRPCServer method=t_uri user=u\n";
        EXPECT_NE(written.find(line), std::string::npos) << written;
        EXPECT_EQ(written.find("peeraddr=") != std::string::npos, with_ips) << written;
    }
    fLogIPs = log_ips;
}

// The user wl may call two commands, and the cookie's user has no whitelist entry. Beside the
// statuses the test checks that a batch is judged as a whole before its first member runs, and
// that each refusal for lack of permission can be found in the log.
TEST(HttpRpc, WhitelistsOverHttp)
{
    TestCommands commands;
    const std::vector<std::string> hash = test::RunPython(
        "import hashlib, hmac\nprint(hmac.new(b'f00d', b'wpw', hashlib.sha256).hexdigest())\n");
    ASSERT_EQ(hash.size(), 1U);
    // Cookie mode with one -rpcauth user who has a whitelist.
    test::ScopedArgs whitelist("-rpcwhitelist", {"wl:t_count,t_uri"});
    ScopedHttpRpc rpc{{{"-rpcauth", "wl:f00d$" + hash[0]}}};
    std::string cookie;
    // With no password configured the server writes a cookie when it starts, so this has to come
    // after the server's construction. The cookie is itself a name:password pair and goes to Post
    // as it stands.
    ASSERT_TRUE(GetAuthCookie(&cookie));
    test::LogInstanceCapture log;

    EXPECT_EQ(rpc.Post("wl:wpw", R"({"method":"t_uri","id":1})").body, R"({"result":"/ wl","error":null,"id":1})" "\n");
    struct Case {
        std::string pair;
        std::string body;
        int status;
    };
    // Under a whitelist a bad member fails the whole batch, with 400 for one that is no object and
    // 500 for one without a method, where the same kind of batch without a whitelist answers 200.
    // The cookie's user is refused even an empty batch.
    for (const Case& c : std::vector<Case>{
             {"wl:wpw", R"({"method":"t_fail"})", 403},
             {"wl:wpw", R"([{"method":"t_count"},{"method":"uptime"}])", 403},
             {"wl:wpw", R"([{"method":"t_count"},5])", 400},
             {"wl:wpw", R"([{"method":"t_count"},{"id":1}])", 500},
             {cookie, R"({"method":"t_count"})", 403}, // whitelisting is the default now
             {cookie, "[]", 403},
         }) {
        const HttpReply reply = rpc.Post(c.pair, c.body);
        EXPECT_EQ(reply.status, c.status) << c.body;
        if (c.status == 403) { EXPECT_EQ(reply.body, "") << c.body; }
    }
    // Three of the refused batches begin with t_count, which wl may call, so a count above zero
    // would mean that members ran before the whole batch had been judged.
    EXPECT_EQ(commands.runs, 0) << "no member of a refused batch runs";
    EXPECT_EQ(find_value(find_value(test::Json(rpc.Post("wl:wpw", R"([{"method":"t_count"},5])").body), "error"), "message")
                  .get_str(),
              "Invalid Request object");
    // The result 1 also shows that the counter stood at 0 through the refusals before it, so this
    // call has to stay behind them.
    EXPECT_EQ(rpc.Post("wl:wpw", R"([{"method":"t_count","id":1}])").body, R"([{"result":1,"error":null,"id":1}])" "\n");

    // The first refusal's line, and the others told as held back within the
    // second after it.
    const std::string lines = R"(RPC User (wl not allowed to call method (t_fail|uptime)|__cookie__ not allowed to call any methods))";
    // Four attempts are expected, one for each 403 row: two by wl and two by the cookie's user.
    // The 400 and 500 rows are malformed requests and do not count. The log is polled because the
    // line about held-back refusals is written later than the replies.
    for (const auto give_up = std::chrono::steady_clock::now() + test::PATIENCE;
         test::AccountedAttempts(log.Written(), lines, "RPC calls not allowed") < 4 && std::chrono::steady_clock::now() < give_up;) {
        std::this_thread::sleep_for(std::chrono::milliseconds{50});
    }
    const std::string written = log.Written();
    // The first refusal has to appear in full. For the rest the sum alone is checked, since timing
    // decides whether one gets its own line or is held back.
    EXPECT_NE(written.find("RPC User wl not allowed to call method t_fail\n"), std::string::npos);
    EXPECT_EQ(test::AccountedAttempts(written, lines, "RPC calls not allowed"), 4U) << written;
}

TEST(HttpRpc, RefusedAttemptsAreLoggedAtABoundedRateAndAllAccountedFor)
{
    // Bursts of requests refused for a wrong password or a user allowed no
    // method: at most a line per second, and one more telling what the last
    // second held back, so that the lines account for every attempt.
    constexpr int ATTEMPTS = 200;
    const struct {
        const char* name;
        std::string pair;
        int status;
        // A regular expression for the line of a single refusal, hence the escaped dots in the
        // address; the text in what is the wording of the line that sums up those held back.
        std::string line;
        std::string what;
        int threads; // a wrong password's pause runs on the server's timers, side by side
    } rows[] = {
        {"wrong password", "u:Wrong-Guess", 401, R"(ThreadRPCServer incorrect password attempt from 127\.0\.0\.1:\d+)",
         "ThreadRPCServer incorrect password attempts", 25},
        {"user allowed nothing", "u:p", 403, "RPC User u not allowed to call any methods", "RPC calls not allowed", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::LogInstanceCapture log;
        // As many workers as clients: the verdicts' budget runs that many pauses at once.
        ScopedHttpRpc rpc{{{"-rpcuser", "u"},
                           {"-rpcpassword", "p"},
                           {"-rpcwhitelistdefault", "1"},
                           {"-rpcthreads", std::to_string(row.threads)}}};
        const auto start = std::chrono::steady_clock::now();
        std::atomic<int> wrong_status{0};
        std::vector<std::thread> clients;
        for (int t = 0; t < row.threads; ++t) {
            clients.emplace_back([&] {
                // ATTEMPTS has to be a multiple of the thread count: 25 threads send 8 requests
                // each and one thread sends 200. With a remainder fewer than 200 would be sent and
                // the count below could not be reached.
                for (int i = 0; i < ATTEMPTS / row.threads; ++i) {
                    if (rpc.Post(row.pair, R"({"method":"t_count"})").status != row.status) ++wrong_status;
                }
            });
        }
        for (std::thread& t : clients) t.join();
        const auto burst = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(wrong_status, 0);
        for (const auto give_up = std::chrono::steady_clock::now() + test::PATIENCE;
             test::AccountedAttempts(log.Written(), row.line, row.what) < ATTEMPTS && std::chrono::steady_clock::now() < give_up;) {
            std::this_thread::sleep_for(std::chrono::milliseconds{50});
        }
        const std::string written = log.Written();
        // The loop above waits for at least the total; equality also catches an attempt that is
        // counted twice, in a line of its own and again in a sum.
        EXPECT_EQ(test::AccountedAttempts(written, row.line, row.what), uint64_t{ATTEMPTS});
        // A line let through and one telling what was held back per second of
        // the burst, and the second after it.
        const std::regex kind{"(" + row.line + "|" + row.what + ")"};
        const auto lines = std::distance(std::sregex_iterator(written.begin(), written.end(), kind), std::sregex_iterator());
        // Two lines are allowed per second. A burst of 2.3 s is cut to 2, plus 2 makes 4, so up to
        // 8 lines pass; the added 2 covers the fraction cut off and the second after the burst.
        EXPECT_LE(lines, 2 * (std::chrono::duration_cast<std::chrono::seconds>(burst).count() + 2)) << written;
    }
}

TEST(HttpRpc, WalletPathsFollowWalletSupport)
{
    TestCommands commands;
    const std::string call = R"({"method":"t_uri","id":1})";
    {
        // With a password but no user configured the user name is empty, so the login pair is
        // ":p".
        ScopedHttpRpc rpc{{{"-rpcpassword", "p"}}};
        EXPECT_EQ(rpc.Post(":p", call, "/wallet/w1").status, 404);
    }
    // Switched while no server is up: the one above ended with its scope, and the next one starts
    // under the new setting.
    SetHTTPRPCWalletSupport(true);
    {
        ScopedHttpRpc rpc{{{"-rpcpassword", "p"}}};
        EXPECT_EQ(find_value(test::Json(rpc.Post(":p", call, "/wallet/w1").body), "result").get_str(), "/wallet/w1 ");
        // The wallet path is a prefix with a slash at its end, so /wallet alone does not match. In
        // the next line the query string counts as part of the path, so /?a=1 is not taken for /.
        EXPECT_EQ(rpc.Post(":p", call, "/wallet").status, 404);
        EXPECT_EQ(rpc.Post(":p", call, "/?a=1").status, 404);
    }
    SetHTTPRPCWalletSupport(false);
}

TEST(HttpRpc, DeferredJobsRunOnTheEventThread)
{
    ScopedHttpRpc rpc{{{"-rpcpassword", "p"}}};
    test::RpcLogging logging;
    test::LogInstanceCapture log;
    std::atomic<int> replaced_runs{0};
    test::Latch fired;
    std::thread::id job_thread;
    // The next call uses the same name and so replaces this job before its hour is up.
    RPCRunLater("t_job", [&] { ++replaced_runs; }, 3600);
    RPCRunLater("t_job", [&] {
        // Stored before the latch opens and read after the wait for it, which is what lets the
        // test's thread read this plain variable.
        job_thread = std::this_thread::get_id();
        fired.Open();
    }, 0);
    ASSERT_TRUE(fired.Wait());
    EXPECT_NE(job_thread, std::this_thread::get_id());
    EXPECT_EQ(replaced_runs, 0);
    EXPECT_NE(log.Written().find("queue run of timer t_job in 0 seconds (using HTTP)\n"), std::string::npos);

    // A job's timer stays registered until StopRPC, which a node runs before its
    // server's event base goes; here the name is handed to an inert back-end.
    struct InertTimers : RPCTimerInterface {
        const char* Name() override { return "inert"; }
        // A bare RPCTimerBase starts no clock, so a job handed to this back-end does not run.
        RPCTimerBase* NewTimer(std::function<void()>&, int64_t) override { return new RPCTimerBase; }
    } inert;
    // The order matters: inert becomes the back-end, t_job is registered again through it so that
    // the name no longer holds a timer of the server's event base, and inert is withdrawn before
    // it goes out of scope.
    RPCSetTimerInterface(&inert);
    RPCRunLater("t_job", [] {}, 3600);
    RPCUnsetTimerInterface(&inert);
}

// The cookie's directory does not exist, so the cookie cannot be written, and StartHTTPRPC has to
// return false before it registers a handler. The HTTP server below it is started all the same, so
// that a 404 for / can prove it.
TEST(HttpRpc, StartFailsWithoutCookie)
{
    test::ScopedDataDir datadir;
    test::ScopedArg cookie_file("-rpccookiefile", (datadir.Path() / "missing" / "cookie").string()); // cannot be written
    test::ScopedHttpServer server;
    ResetRPCAuthentication();
    EXPECT_FALSE(StartHTTPRPC(std::any{}));
    server.Start();
    EXPECT_EQ(test::HttpRequestOnce(server.Port(), "POST", "/").status, 404) << "no handler was registered";
}

} // namespace
