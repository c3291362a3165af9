// Real clients against the in-process JSON-RPC server on 127.0.0.1: curl, and
// Python's http.client over one kept-alive connection.

#include <shutdown.h>

#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>
#include <test/rpc/http_test_util.h>
#include <test/rpc/rpc_test_util.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

/** User "u" may call everything; "wl" (an -rpcauth entry) only uptime and help. */
class ClientFixture
{
public:
    // Python prints the hex HMAC-SHA256 of "wpw" under the key "5a17", and the -rpcauth entry is
    // put together as user:salt$hash from that one line. at(0) throws when Python printed nothing,
    // so no server starts with a broken entry. The default of 0 is what leaves "u", who has no
    // whitelist entry, unrestricted.
    ClientFixture()
        : m_hash(test::RunPython("import hashlib, hmac\nprint(hmac.new(b'5a17', b'wpw', hashlib.sha256).hexdigest())\n")),
          m_whitelist("-rpcwhitelist", {"wl:uptime,help"}),
          m_rpc({{"-rpcuser", "u"}, {"-rpcpassword", "p"}, {"-rpcauth", "wl:5a17$" + m_hash.at(0)},
                 {"-rpcwhitelistdefault", "0"}})
    {
    }
    uint16_t Port() const { return m_rpc.Port(); }

private:
    // The declaration order matters: members are initialised in it, so the hash and the whitelist
    // argument exist before the server that uses them, and they are destroyed only after it.
    std::vector<std::string> m_hash;
    test::ScopedArgs m_whitelist;
    test::ScopedHttpRpc m_rpc;
};

// A status of 0 remains when the output could not be split, and it matches no expected status.
struct CurlReply {
    int status{0};
    std::string body;
};

/** One request by curl; user_pass empty sends no credentials. */
CurlReply Curl(uint16_t port, const std::string& method, const std::string& user_pass, const std::string& body)
{
    test::TempDir dir;
    const std::string body_file = (dir.path() / "body").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before curl opens it.
    std::ofstream(body_file, std::ios::binary) << body;
    // curl itself expands the \n in the -w format, so the status code follows the body on a line
    // of its own.
    std::string command = "curl -s --noproxy '*' --max-time 30 -o - -w '\\n%{http_code}' -X " + method;
    if (!user_pass.empty()) command += " -u '" + user_pass + "'";
    // The body goes through a file, so its quotes need no escaping for the shell, and
    // --data-binary sends the bytes unaltered. A GET sends no body.
    if (method == "POST") command += " -H 'Content-Type: application/json' --data-binary @" + body_file;
    command += " http://127.0.0.1:" + std::to_string(port) + "/";
    int status = -1;
    const std::string out = test::RunCommand(command, &status);
    EXPECT_EQ(status, 0) << command;
    CurlReply reply;
    // Only the last newline is the one added by -w. For the output "[]\n\n200" the status is 200
    // and the body keeps its own line end, "[]\n".
    const size_t last = out.rfind('\n');
    if (last == std::string::npos) return reply;
    reply.status = std::stoi(out.substr(last + 1));
    reply.body = out.substr(0, last);
    return reply;
}

TEST(HttpRpcClients, Curl)
{
    ClientFixture fixture;
    struct Case {
        std::string method, user_pass, body;
        int status;
        std::string reply; // expected body, or a part of it when it starts with "~"
    };
    // All rows share one server, so "stop" has to come last: it requests the shutdown checked
    // after the loop.
    for (const Case& c : std::vector<Case>{
             {"POST", "", R"({"method":"uptime"})", 401, ""},
             {"GET", "u:p", "", 405, "JSONRPC server handles only POST requests"},
             {"POST", "u:wrong", R"({"method":"uptime"})", 401, ""},
             {"POST", "u:p", "5", 500, R"({"result":null,"error":{"code":-32700,"message":"Top-level object parse error"},"id":null})" "\n"},
             {"POST", "u:p", "[]", 200, "[]\n"},
             {"POST", "u:p", R"({"method":"nope","id":1})", 404, "~\"code\":-32601"},
             {"POST", "u:p", R"({"method":"help","params":["uptime"],"id":1})", 200, "~uptime\\n\\nReturns the total uptime"},
             {"POST", "wl:wpw", R"({"method":"uptime","id":1})", 200, "~\"error\":null"},
             {"POST", "wl:wpw", R"({"method":"getrpcinfo","id":1})", 403, ""},
             {"POST", "wl:wpw", R"([{"method":"uptime"},{"method":"getrpcinfo"}])", 403, ""},
             {"POST", "u:p", R"({"method":"stop","id":1})", 200, R"({"result":"Zelno Core stopping","error":null,"id":1})" "\n"},
         }) {
        const CurlReply reply = Curl(fixture.Port(), c.method, c.user_pass, c.body);
        EXPECT_EQ(reply.status, c.status) << c.user_pass << " " << c.body;
        // An empty expected reply takes the other branch, so the 401 and 403 rows demand an empty
        // body.
        if (!c.reply.empty() && c.reply[0] == '~') {
            EXPECT_NE(reply.body.find(c.reply.substr(1)), std::string::npos) << reply.body;
        } else {
            EXPECT_EQ(reply.body, c.reply) << c.user_pass << " " << c.body;
        }
    }
    EXPECT_TRUE(ShutdownRequested());
    // The request is process-wide state. Left set, it would fail the next test's check that no
    // shutdown was requested.
    AbortShutdown();
}

TEST(HttpRpcClients, PythonHttpClient)
{
    ClientFixture fixture;
    test::LogInstanceCapture log;
    // One connection for every request: keep-alive holds across replies, 401 and 403 included.
    const std::vector<std::string> out = test::RunPython(
        "import base64, http.client, json, sys, time\n"
        "port = int(sys.stdin.readline())\n"
        "conn = http.client.HTTPConnection('127.0.0.1', port, timeout=30)\n"
        "def call(pair, body):\n"
        "    headers = {'Content-Type': 'application/json'}\n"
        "    if pair is not None:\n"
        "        headers['Authorization'] = 'Basic ' + base64.b64encode(pair.encode()).decode()\n"
        "    start = time.monotonic()\n"
        "    conn.request('POST', '/', body, headers)\n"
        "    r = conn.getresponse()\n"
        "    data = r.read().decode()\n"
        "    ms = (time.monotonic() - start) * 1000\n"
        "    print(json.dumps([r.status, ms >= 250, r.getheader('WWW-Authenticate'), data]))\n"
        "call(None, '{\"method\":\"uptime\"}')\n"
        "call('u:Guess-Not-Logged', '{\"method\":\"uptime\"}')\n"
        "call('u:p', '{\"method\":\"uptime\",\"id\":9}')\n"
        "call('wl:wpw', '{\"method\":\"getrpcinfo\"}')\n"
        "call('wl:wpw', '[{\"method\":\"help\"},{\"method\":\"stop\"}]')\n"
        "call('u:p', '[{\"method\":\"uptime\",\"id\":1},{\"method\":\"nope\",\"id\":2}]')\n",
        {std::to_string(fixture.Port())});
    // There is one line for each of the six calls, as json.dumps escapes the line ends inside a
    // reply. The rows below index up to 5, hence the assertion.
    ASSERT_EQ(out.size(), 6U);
    // A row holds the status, whether the call took at least 250 ms, the WWW-Authenticate header
    // or null, and the body as text, which needs a second parse.
    const auto row = [&](size_t i) { return test::Json(out[i]); };
    EXPECT_EQ(row(0)[0].get_int(), 401);
    EXPECT_EQ(row(0)[2].get_str(), "Basic realm=\"jsonrpc\"");
    EXPECT_EQ(row(1)[0].get_int(), 401);
    EXPECT_TRUE(row(1)[1].get_bool()) << "a wrong password is answered after 250 ms";
    EXPECT_EQ(row(2)[0].get_int(), 200);
    EXPECT_EQ(find_value(test::Json(row(2)[3].get_str()), "id").get_int(), 9);
    EXPECT_EQ(row(3)[0].get_int(), 403);
    EXPECT_EQ(row(4)[0].get_int(), 403);
    // The batch was help, which "wl" may call, followed by stop, which it may not.
    EXPECT_FALSE(ShutdownRequested()) << "no member of a refused batch ran";
    EXPECT_EQ(row(5)[0].get_int(), 200);
    const UniValue batch = test::Json(row(5)[3].get_str());
    ASSERT_EQ(batch.size(), 2U);
    // The unknown method fails inside its own batch member, while the HTTP status of the whole
    // stays 200.
    EXPECT_EQ(find_value(find_value(batch[1], "error"), "code").get_int(), -32601);

    const std::string written = log.Written();
    EXPECT_EQ(written.find("Guess-Not-Logged"), std::string::npos);
    size_t attempts = 0;
    // Stepping one past each match keeps find from returning the same position forever.
    for (size_t pos = 0; (pos = written.find("incorrect password attempt", pos)) != std::string::npos; ++pos) ++attempts;
    EXPECT_EQ(attempts, 1U) << "only the wrong password is logged, not the missing header";
}

} // namespace
