#include <httprpc.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <util/strencodings.h>

#include <test/lib/timeout_factor.h>
#include <test/rpc/http_test_util.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// No request without valid credentials takes a place in the work queue or a
// worker: with every worker busy, each way a request can come without them is
// answered on the event thread, and the calls of those who may call still find
// their places.

namespace {

using test::HttpConnection;
using test::ScopedHttpRpc;

/** Commands that hold a worker until released: t_hold (a long call, in the long lane,
 *  never on the event thread) and getbestblockhash (a short read, in the short lane);
 *  getblockcount and t_count answer at once. */
class HeldCommands
{
public:
    HeldCommands()
    {
        const auto hold = [this](const JSONRPCRequest&, UniValue& out, bool) {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_holding;
            m_cv.notify_all();
            m_cv.wait_for(lock, test::PATIENCE, [this] { return m_released; });
            --m_holding;
            out = 0;
            return true;
        };
        const auto quick = [](const JSONRPCRequest&, UniValue& out, bool) {
            out = 7;
            return true;
        };
        m_commands.Add(CRPCCommand{"test", "t_hold", hold, {}, 911, RPCCost::Long()});
        m_commands.Add(CRPCCommand{"test", "getbestblockhash", hold, {}, 912, RPCCost::Short()});
        m_commands.Add(CRPCCommand{"test", "getblockcount", quick, {}, 913, RPCCost::Short()});
        m_commands.Add(CRPCCommand{"test", "t_count", quick, {}, 914, RPCCost::Any()});
    }

    /** Waits until n calls hold their workers. */
    bool WaitHolding(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, test::PATIENCE, [&] { return m_holding == n; });
    }
    void Release(bool released)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = released;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_holding{0};
    bool m_released{false};
    test::ScopedCommands m_commands;
};

std::string Basic(const std::string& pair) { return "Authorization: Basic " + EncodeBase64(pair); }

std::string Post(const std::string& target, const std::string& authorization, const std::string& body,
                 const std::string& version = "HTTP/1.1")
{
    return "POST " + target + " " + version + "\r\nHost: 127.0.0.1\r\n" +
           (authorization.empty() ? "" : authorization + "\r\n") + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

TEST(HttpRpc, NoRequestWithoutValidCredentialsTakesAPlaceInTheWorkQueue)
{
    test::ScopedArgs auth("-rpcauth", test::RpcAuthEntries({{"nothing", "npw"}, {"white", "wpw"}}));
    test::ScopedArgs whitelist("-rpcwhitelist", {"nothing:", "white:getblockcount"});
    HeldCommands commands;
    SetHTTPRPCWalletSupport(true);
    // Two workers, two places in each lane.
    ScopedHttpRpc rpc{{{"-rpcuser", "u"},
                       {"-rpcpassword", "p"},
                       {"-rpcwhitelistdefault", "0"},
                       {"-rpcthreads", "2"},
                       {"-rpcworkqueue", "2"}}};
    SetHTTPRPCWalletSupport(false);

    const std::string short_call = R"({"method":"getblockcount"})";
    const std::string long_call = R"({"method":"t_hold"})";
    const std::string wrong = Basic("u:Wrong-Guess");
    const struct Row {
        const char* what;
        std::vector<std::string> pieces; //!< sent a moment apart
        std::vector<int> statuses;
        bool after_a_call{false}; //!< on a connection that served a valid call first
    } rows[] = {
        {"no Authorization header, a short read named", {Post("/", "", short_call)}, {401}},
        {"no Authorization header, a long call named", {Post("/", "", long_call)}, {401}},
        {"no Authorization header, a wallet's path", {Post("/wallet/w1", "", long_call)}, {401}},
        {"no Authorization header, GET", {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}, {405}},
        {"no Authorization header, HTTP/1.0", {Post("/", "", short_call, "HTTP/1.0")}, {401}},
        {"no Authorization header, two pipelined", {Post("/", "", short_call) + Post("/", "", long_call)}, {401, 401}},
        {"no Authorization header, the body still arriving",
         {Post("/", "", short_call).substr(0, 80), Post("/", "", short_call).substr(80)},
         {401}},
        {"no Authorization header, a chunked body",
         {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\n" + short_call + "\r\n",
          "0\r\n\r\n"},
         {401}},
        {"no Authorization header, waiting for 100 Continue",
         {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: 26\r\n\r\n"},
         {401}},
        {"no Authorization header after a valid call", {Post("/", "", long_call)}, {401}, true},
        {"an empty Authorization header", {Post("/", "Authorization:", short_call)}, {401}},
        {"a malformed one", {Post("/", "Authorization: Basic !!!", short_call)}, {401}},
        {"a scheme without credentials", {Post("/", "Authorization: Basic", short_call)}, {401}},
        {"a wrong scheme", {Post("/", "Authorization: Bearer " + EncodeBase64("u:p"), short_call)}, {401}},
        {"an empty user", {Post("/", Basic(":p"), short_call)}, {401}},
        {"a wrong password", {Post("/", wrong, long_call)}, {401}},
        {"a wrong password after a valid call", {Post("/", wrong, short_call)}, {401}, true},
        {"a user allowed nothing", {Post("/", Basic("nothing:npw"), long_call)}, {403}},
        {"a REST path", {"GET /rest/chaininfo.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}, {404}},
    };
    // More requests of each kind than a lane has places.
    constexpr int CLIENTS = 6;
    const auto patience = test::Scaled(std::chrono::seconds{5});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::unique_ptr<HttpConnection>> clients;
        for (int i = 0; i < CLIENTS; ++i) {
            clients.push_back(std::make_unique<HttpConnection>(rpc.Port()));
            if (row.after_a_call) {
                clients.back()->SendRaw(Post("/", Basic("u:p"), "[]"));
                ASSERT_EQ(clients.back()->Read().value_or(test::HttpReply{}).status, 200);
            }
        }
        // Both workers and the short worker held by the administrator's calls.
        commands.Release(false);
        std::vector<std::unique_ptr<HttpConnection>> holders;
        for (const std::string& call : {long_call, long_call, std::string{R"({"method":"getbestblockhash"})"}}) {
            holders.push_back(std::make_unique<HttpConnection>(rpc.Port()));
            holders.back()->SendRaw(Post("/", Basic("u:p"), call));
        }
        ASSERT_TRUE(commands.WaitHolding(3));

        for (size_t piece = 0; piece < row.pieces.size(); ++piece) {
            if (piece > 0) std::this_thread::sleep_for(std::chrono::milliseconds{100});
            for (auto& client : clients) client->SendRaw(row.pieces[piece]);
        }
        // Answered while every worker is still held: on the event thread.
        for (auto& client : clients) {
            for (const int status : row.statuses) {
                const bool answered = client->Readable(static_cast<int>(patience.count()));
                EXPECT_TRUE(answered) << "not answered while the workers are busy";
                if (!answered) break;
                EXPECT_EQ(client->Read().value_or(test::HttpReply{}).status, status);
            }
        }
        // The administrator's call and the whitelisted user's short read wait for
        // their places, which the requests above did not take.
        HttpConnection admin(rpc.Port());
        admin.SendRaw(Post("/", Basic("u:p"), R"({"method":"t_count"})"));
        HttpConnection white(rpc.Port());
        white.SendRaw(Post("/", Basic("white:wpw"), short_call));
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
        commands.Release(true);
        const test::HttpReply admin_reply = admin.Read().value_or(test::HttpReply{});
        EXPECT_EQ(admin_reply.status, 200) << admin_reply.body;
        const test::HttpReply white_reply = white.Read().value_or(test::HttpReply{});
        EXPECT_EQ(white_reply.status, 200) << white_reply.body;
        for (auto& holder : holders) EXPECT_EQ(holder->Read().value_or(test::HttpReply{}).status, 200);
        ASSERT_TRUE(commands.WaitHolding(0));
    }
}

} // namespace
