/*
 * Tests the HTTP server on which the RPC code sits: path matching, body framing, address and port
 * options, queue limits, shutdown and events. The usual course is that ScopedHttpServer sets the
 * server up with its options, ScopedHandlers registers handlers, Start lets requests in, and
 * client connections check the replies. Handlers that have to be caught while they run wait on a
 * latch, which the test opens before it reads their replies. Where a request must be known to have
 * arrived although no reply can come yet, the test polls the log of the HTTP category.
 */
#include <httpserver.h>

#include <netbase.h>
#include <node/ui_interface.h>
#include <shutdown.h>
#include <util/translation.h>

#include <test/lib/latch.h>
#include <test/rpc/http_test_util.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using test::HttpConnection;
using test::HttpRequestOnce;
using test::ScopedHttpServer;

/** Handlers registered for a scope, removed again at its end. */
class ScopedHandlers
{
public:
    // Notes prefix and exact beside the registration, because a handler is later removed by that
    // pair and not by the function itself.
    void Add(const std::string& prefix, bool exact, const HTTPRequestHandler& handler,
             HTTPRequestCostOf cost_of = nullptr)
    {
        RegisterHTTPHandler(prefix, exact, handler, /*refuses_at_once=*/false, std::move(cost_of));
        m_added.emplace_back(prefix, exact);
    }
    // Each call removes the first entry that still matches, so a pair registered twice is gone
    // after its two calls.
    ~ScopedHandlers()
    {
        for (const auto& [prefix, exact] : m_added) UnregisterHTTPHandler(prefix, exact);
    }

private:
    // One element per registration with duplicates kept, so that there are as many removals as
    // registrations.
    std::vector<std::pair<std::string, bool>> m_added;
};

/** Answers "<name>|<path>|<method>". */
HTTPRequestHandler Echo(const std::string& name)
{
    // The name is copied into the closure, which outlives the argument. The path is what follows
    // the matched prefix: /wallet/w1 under /wallet/ gives "w1", and an exact match gives an empty
    // string. Returning true reports the request as handled.
    return [name](HTTPRequest* req, const std::string& path) {
        req->WriteReply(HTTP_OK, name + "|" + path + "|" + RequestMethodString(req->GetRequestMethod()));
        return true;
    };
}

/** Waits until the log holds text; false after the patience ran out. */
bool WaitForLog(const test::LogInstanceCapture& log, const std::string& text)
{
    // Searches the whole captured log anew each round, so a line written before the call counts as
    // well. The steady clock keeps the deadline unaffected when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + test::PATIENCE;
    while (std::chrono::steady_clock::now() < deadline) {
        if (log.Written().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    return false;
}

CNetAddr Addr(const std::string& text)
{
    // The false turns off name lookup, so text has to be a numeric address. One that does not
    // parse fails the test, but the unset address is still returned.
    CNetAddr addr;
    EXPECT_TRUE(LookupHost(text, addr, false)) << text;
    return addr;
}

TEST(HttpServer, PathTableAndMethods)
{
    ScopedHttpServer server;
    ScopedHandlers handlers;
    handlers.Add("/", true, Echo("root"));
    handlers.Add("/wallet/", false, Echo("wallet"));
    handlers.Add("/wallet/", false, Echo("second")); // the earlier registration wins
    server.Start();

    struct Case {
        std::string method;
        std::string target;
        int status;
        std::string body;
    };
    // /wallet lacks the slash of its prefix and the root entry is exact, so /wallet, /x and /?a=1
    // find no handler. DELETE and OPTIONS are refused by method, even on a path that has one.
    for (const Case& c : std::vector<Case>{
             {"GET", "/", 200, "root||GET"},
             {"POST", "/", 200, "root||POST"},
             {"PUT", "/", 200, "root||PUT"},
             {"POST", "/wallet/w1", 200, "wallet|w1|POST"},
             {"POST", "/wallet/", 200, "wallet||POST"},
             {"POST", "/wallet", 404, ""},
             {"POST", "/x", 404, ""},
             {"POST", "/?a=1", 404, ""},
             {"DELETE", "/", 405, ""},
             {"OPTIONS", "/", 405, ""},
         }) {
        const test::HttpReply reply = HttpRequestOnce(server.Port(), c.method, c.target);
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(reply.body, c.body) << c.method << " " << c.target;
    }
    // Kept out of the table because a reply to HEAD carries no body, so the handler's text cannot
    // be compared.
    EXPECT_EQ(HttpRequestOnce(server.Port(), "HEAD", "/").status, 200);

    // A removed handler no longer answers; only the first of two equal entries goes.
    UnregisterHTTPHandler("/wallet/", false);
    // The first entry is gone and the one registered behind it, hidden until now, takes over.
    EXPECT_EQ(HttpRequestOnce(server.Port(), "POST", "/wallet/w1").body, "second|w1|POST");
    RegisterHTTPHandler("/wallet/", false, Echo("wallet")); // for the scope's removal
}

TEST(HttpServer, ContentLengthsThatDifferAreRefusedAndNothingAfterThemRuns)
{
    // The library frames a body by the first Content-Length. When another says
    // otherwise the request is refused and its connection closed, so that what a
    // front end framing by the last length took for body never runs as a
    // request; equal lengths repeated are taken.
    ScopedHttpServer server;
    ScopedHandlers handlers;
    std::atomic<int> ran{0};
    handlers.Add("/", true, [&ran](HTTPRequest* req, const std::string&) {
        ++ran;
        req->WriteReply(HTTP_OK, req->ReadBody());
        return true;
    });
    server.Start();
    const std::string call = "{\"method\":\"getblockcount\",\"id\":1}" + std::string(35, ' ');
    // The call is 33 characters long and 35 spaces bring it to 68, the number spelled out in the
    // first row's header. The check keeps the two in step when the call is edited.
    ASSERT_EQ(call.size(), 68U);
    // A complete request in its own right: if the server took it for one, it would reach the same
    // handler and raise ran.
    const std::string smuggled = "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n[]";
    // In the first row the body ends after the call by the first length, which leaves a whole
    // second request behind it, while by the second length that request is still part of the body.
    // The other refused rows differ by a few bytes, in either order, in the case of the name, or
    // in the third header only.
    const struct {
        const char* name;
        std::vector<std::string> lengths;
        std::string body;
        int status;
    } rows[] = {
        {"a call, then a whole request", {"Content-Length: 68", "Content-Length: " + std::to_string(68 + smuggled.size())},
         call + smuggled, 400},
        {"the longer first", {"Content-Length: 3", "Content-Length: 2"}, "[]x", 400},
        {"names in other cases", {"Content-Length: 2", "content-length: 3"}, "[]x", 400},
        {"a third that differs", {"Content-Length: 2", "Content-Length: 2", "CONTENT-LENGTH: 5"}, "[]" + smuggled.substr(0, 3), 400},
        {"equal lengths", {"Content-Length: 2", "Content-Length: 2"}, "[]", 200},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Server and handler are shared by the rows, so the count starts afresh for each.
        ran = 0;
        HttpConnection conn(server.Port());
        std::string request = "POST / HTTP/1.1\r\nHost: h\r\n";
        for (const std::string& length : row.lengths) request += length + "\r\n";
        // The row with equal lengths gets a second request behind its body, which shows that
        // reading went on at the right byte after the two of "[]". The refused rows already carry
        // their extra bytes in body.
        conn.SendRaw(request + "\r\n" + row.body + (row.status == 200 ? smuggled : ""));
        const std::optional<test::HttpReply> reply = conn.Read();
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, row.status);
        if (row.status == 200) {
            // Kept: the request after it is read and runs too.
            EXPECT_EQ(reply->body, "[]");
            const std::optional<test::HttpReply> next = conn.Read();
            ASSERT_TRUE(next.has_value());
            EXPECT_EQ(next->status, 200);
            EXPECT_EQ(ran, 2);
            continue;
        }
        // The refusal has to arrive before the connection ends. The count is looked at last, once
        // the connection is closed and no further request can be read from it.
        EXPECT_EQ(reply->Header("connection"), "close");
        EXPECT_EQ(reply->body, "");
        EXPECT_TRUE(conn.ClosedByServer());
        EXPECT_EQ(ran, 0);
    }
}

TEST(HttpServer, AllowList)
{
    {
        ScopedHttpServer server{{{"-rpcallowip", "10.1.0.0/16"}}};
        EXPECT_TRUE(ClientAllowed(Addr("127.0.0.1")));
        EXPECT_TRUE(ClientAllowed(Addr("127.255.0.9")));
        EXPECT_TRUE(ClientAllowed(Addr("::1")));
        EXPECT_TRUE(ClientAllowed(Addr("10.1.200.3")));
        EXPECT_FALSE(ClientAllowed(Addr("10.2.0.1")));
        EXPECT_FALSE(ClientAllowed(Addr("128.0.0.1")));
        EXPECT_FALSE(ClientAllowed(Addr("::2")));
        EXPECT_FALSE(ClientAllowed(CNetAddr{}));

        // A client at another loopback address gets through on the wire.
        ScopedHandlers handlers;
        handlers.Add("/", true, Echo("root"));
        server.Start();
        EXPECT_EQ(HttpRequestOnce(server.Port(), "GET", "/", {}, "", "127.0.0.2").status, 200);
    }

    std::vector<std::string> messages;
    // Start-up errors are reported through this process-wide signal. The slot refers to variables
    // of this test, so it has to be disconnected before they go out of scope.
    auto connection = uiInterface.ThreadSafeMessageBox_connect(
        [&](const bilingual_str& message, const std::string& caption, unsigned int style) {
            messages.push_back(message.original);
            EXPECT_EQ(caption, "");
            EXPECT_EQ(style, CClientUIInterface::STYLE_ERROR);
            return false;
        });
    test::ScopedArg allow("-rpcallowip", "abc");
    // A free port leaves the malformed subnet as the reason for the failure.
    test::ScopedArg port("-rpcport", std::to_string(test::FreeLoopbackPort()));
    EXPECT_FALSE(InitHTTPServer());
    // A failed start must leave no event base behind.
    EXPECT_EQ(EventBase(), nullptr);
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0], "Invalid -rpcallowip subnet: abc. Valid are a single IP (e.g. 1.2.3.4), a "
                           "network/netmask (e.g. 1.2.3.4/255.255.255.0) or a network/CIDR (e.g. 1.2.3.4/24).");
    connection.disconnect();
}

TEST(HttpServer, PortAndBindOptions)
{
    std::vector<std::string> messages;
    auto connection = uiInterface.ThreadSafeMessageBox_connect(
        [&](const bilingual_str& message, const std::string&, unsigned int) {
            messages.push_back(message.original);
            return false;
        });
    // InitHTTPServer is called directly here, without ScopedHttpServer, so the chain's base
    // parameters, which hold the default RPC port, are chosen by hand.
    SelectBaseParams(CBaseChainParams::REGTEST);
    // A value is taken whole or refused: none is read as a port it does not spell.
    for (const std::string value : {"0", "65536", "-1", "abc", "18443x", "+18443", "18443.5", " 18443", "1e4", "99999999999999999999"}) {
        test::ScopedArg port("-rpcport", value);
        EXPECT_FALSE(InitHTTPServer()) << value;
        // Ends the test when no message came, since back() on an empty vector is undefined.
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), "Invalid port specified in -rpcport: '" + value + "'");
        EXPECT_EQ(EventBase(), nullptr);
    }
    connection.disconnect();

    test::LogInstanceCapture log;
    // The lines on binding and queue depth looked for below are debug output of this category. It
    // is switched off again further down, so later tests do not inherit it.
    LogInstance().EnableCategory(BCLog::HTTP);
    {
        // -rpcbind alone is ignored: loopback only, with the warning.
        ScopedHttpServer server{{{"-rpcbind", "127.0.0.1:1"}}};
        EXPECT_NE(EventBase(), nullptr);
    }
    std::string written = log.Written();
    EXPECT_NE(written.find("WARNING: option -rpcbind was ignored because -rpcallowip was not specified"), std::string::npos);
    EXPECT_NE(written.find("Binding RPC on address ::1 port "), std::string::npos);
    EXPECT_NE(written.find("Binding RPC on address 127.0.0.1 port "), std::string::npos);
    // Port 1 comes from the ignored -rpcbind. The newline in the search text keeps a port that
    // merely begins with 1 from matching.
    EXPECT_EQ(written.find("port 1\n"), std::string::npos);
    // No -rpcworkqueue is given here, so this is the default depth.
    EXPECT_NE(written.find("HTTP: creating work queue of depth 16\n"), std::string::npos);

    // With -rpcallowip, -rpcbind names the endpoints; its port overrides -rpcport.
    const uint16_t bind_port = test::FreeLoopbackPort();
    {
        ScopedHttpServer server{{{"-rpcallowip", "127.0.0.1"}, {"-rpcbind", "127.0.0.1:" + std::to_string(bind_port)}}};
        ScopedHandlers handlers;
        handlers.Add("/", true, Echo("root"));
        server.Start();
        EXPECT_EQ(HttpRequestOnce(bind_port, "GET", "/").status, 200);
    }
    LogInstance().DisableCategory(BCLog::HTTP);
    written = log.Written();
    EXPECT_NE(written.find("Binding RPC on address 127.0.0.1 port " + std::to_string(bind_port) + "\n"), std::string::npos);
    EXPECT_EQ(written.rfind("Binding RPC on address ::1"), written.find("Binding RPC on address ::1")) << "bound once only";
    EXPECT_EQ(written.find("not safe to expose"), std::string::npos);
}

/** Listens on a loopback address and port for its life, so the server cannot. */
class PortSquatter
{
public:
    PortSquatter(bool v6, uint16_t port)
    {
        m_fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        int one = 1;
        // Keeps the IPv6 socket away from IPv4, so that two squatters, one per family, can hold
        // the same port number side by side.
        if (v6) setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
        // Large enough and suitably aligned for either family; bind still needs the size of the
        // address really filled in, which is why len is set in each branch.
        sockaddr_storage storage{};
        socklen_t len;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            a->sin6_port = htons(port);
            len = sizeof(*a);
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a->sin_port = htons(port);
            len = sizeof(*a);
        }
        // listen is tried only after bind succeeded. On a machine without IPv6 the socket call
        // already fails, bind then fails on the invalid descriptor, and m_bound stays false.
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&storage), len) == 0 && listen(m_fd, 1) == 0;
    }
    ~PortSquatter() { close(m_fd); }
    // Tells whether the port is really held; a test that relies on that has to ask first.
    bool bound() const { return m_bound; }

private:
    int m_fd;
    bool m_bound{false};
};

TEST(HttpServer, BindFailures)
{
    SelectBaseParams(CBaseChainParams::REGTEST);
    test::LogInstanceCapture log;
    const uint16_t port = test::FreeLoopbackPort();
    test::ScopedArg rpcport("-rpcport", std::to_string(port));
    // Both loopback addresses are to be held on the port named by the option. With neither left to
    // bind, the start has to fail and leave no event base behind.
    PortSquatter v4(false, port);
    ASSERT_TRUE(v4.bound());
    PortSquatter v6(true, port);
    if (v6.bound()) {
        EXPECT_FALSE(InitHTTPServer());
        EXPECT_EQ(EventBase(), nullptr);
        EXPECT_NE(log.Written().find("Unable to bind any endpoint for RPC server\n"), std::string::npos);
    }
    EXPECT_NE(log.Written().find("Binding RPC on address 127.0.0.1 port " + std::to_string(port) + " failed.\n"),
              std::string::npos);
}

TEST(HttpServer, OneLoopbackEndpointIsEnough)
{
    SelectBaseParams(CBaseChainParams::REGTEST);
    const uint16_t port = test::FreeLoopbackPort();
    PortSquatter v6(true, port); // where IPv6 is missing, ::1 fails to bind anyway
    test::ScopedArg rpcport("-rpcport", std::to_string(port));
    // The server is run through its bare calls in the order they need: set up, register the
    // handlers, start, and at the end interrupt before stop.
    ASSERT_TRUE(InitHTTPServer());
    ScopedHandlers handlers;
    handlers.Add("/", true, Echo("root"));
    StartHTTPServer();
    EXPECT_EQ(HttpRequestOnce(port, "GET", "/").body, "root||GET");
    InterruptHTTPServer();
    StopHTTPServer();
}

TEST(HttpServer, FullQueueAndUnansweredRequests)
{
    test::LogInstanceCapture log;
    LogInstance().EnableCategory(BCLog::HTTP);
    // One worker and one waiting place mean that three requests are enough to overflow the queue:
    // one running, one waiting, one refused.
    ScopedHttpServer server{{{"-rpcthreads", "0"}, {"-rpcworkqueue", "0"}}}; // both become 1
    ScopedHandlers handlers;
    test::Latch blocking_started;
    test::Latch release;
    handlers.Add("/block", true, [&](HTTPRequest* req, const std::string&) {
        blocking_started.Open();
        release.Wait();
        req->WriteReply(HTTP_OK, "released");
        return true;
    });
    // Returns false without writing a reply. The client is not left hanging: the request answers
    // with a 500 by itself when it is destroyed, which the log line looked for below shows.
    handlers.Add("/quiet", true, [](HTTPRequest*, const std::string&) { return false; });
    handlers.Add("/twice", true, [](HTTPRequest* req, const std::string&) {
        // Reading takes the body out of the request, so the second read gets nothing and the reply
        // is "body|".
        const std::string first = req->ReadBody();
        const std::string second = req->ReadBody();
        req->WriteReply(HTTP_OK, first + "|" + second);
        return true;
    });
    server.Start();

    EXPECT_EQ(HttpRequestOnce(server.Port(), "POST", "/twice", {}, "body").body, "body|");
    const test::HttpReply unhandled = HttpRequestOnce(server.Port(), "GET", "/quiet");
    EXPECT_EQ(unhandled.status, 500);
    EXPECT_EQ(unhandled.body, "Unhandled request");
    EXPECT_NE(log.Written().find("~HTTPRequest: Unhandled request\n"), std::string::npos);

    // One worker held, one request waiting: the next is refused at once.
    HttpConnection held(server.Port());
    held.Send("GET", "/block", {"Connection: close"});
    // Until its handler has been entered, the first request might still sit in the queue and hold
    // the one place meant for the next.
    ASSERT_TRUE(blocking_started.Wait());
    HttpConnection waiting(server.Port());
    waiting.Send("GET", "/twice", {"Connection: close"});
    // No reply can come while the worker is held, so the log has to show the arrival. Without this
    // wait the third request could overtake this one, take the free place and not be refused.
    ASSERT_TRUE(WaitForLog(log, "Received a GET request for /twice"));
    const test::HttpReply refused = HttpRequestOnce(server.Port(), "GET", "/twice");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "Work queue depth exceeded");
    EXPECT_NE(log.Written().find("WARNING: request rejected because http work queue depth exceeded"), std::string::npos);

    release.Open();
    EXPECT_EQ(held.Read()->body, "released");
    EXPECT_EQ(waiting.Read()->status, 200);
    // Stopped by hand while the latches are still alive: they are declared after the server, so at
    // the end of the test they would be destroyed before it, although its handlers refer to them.
    server.Stop();
    LogInstance().DisableCategory(BCLog::HTTP);
}

TEST(HttpServer, ShutdownClosesConnectionsAndStopsWithoutHanging)
{
    ScopedHttpServer server;
    ScopedHandlers handlers;
    test::Latch started;
    test::Latch release;
    handlers.Add("/", true, Echo("root"));
    handlers.Add("/block", true, [&](HTTPRequest* req, const std::string&) {
        started.Open();
        release.Wait();
        req->WriteReply(HTTP_OK, "late");
        return true;
    });
    server.Start();

    // Keep-alive holds while no shutdown is requested.
    HttpConnection idle(server.Port());
    idle.Send("GET", "/");
    const std::optional<test::HttpReply> first = idle.Read();
    ASSERT_TRUE(first);
    // An HTTP/1.1 connection stays open by default, so a reply without this header means that it
    // is kept.
    EXPECT_EQ(first->Header("connection"), "");

    // From here on replies announce the close and the server ends their connections, even though
    // it has not been interrupted yet and still runs its handlers.
    StartShutdown();
    HttpConnection closing(server.Port());
    closing.Send("GET", "/");
    const std::optional<test::HttpReply> during = closing.Read();
    ASSERT_TRUE(during);
    EXPECT_EQ(during->Header("connection"), "close");
    EXPECT_TRUE(closing.ClosedByServer());

    // A request that is running when the server is interrupted still gets its reply;
    // new ones get the library's 503; the stop then returns although "idle" stays open.
    HttpConnection running(server.Port());
    running.Send("GET", "/block");
    // The handler has to be running before the interrupt; a request that arrives later is turned
    // away with a 503, as the next one shows.
    ASSERT_TRUE(started.Wait());
    InterruptHTTPServer();
    EXPECT_EQ(HttpRequestOnce(server.Port(), "GET", "/").status, 503);
    release.Open();
    EXPECT_EQ(running.Read()->body, "late");
    const auto before = std::chrono::steady_clock::now();
    server.Stop();
    // A loose bound, there to tell a stop that returns by itself from one that waits for the idle
    // client to hang up.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds{10});
    EXPECT_EQ(EventBase(), nullptr);
    // The shutdown request belongs to the whole process; left in place, it would make the servers
    // of later tests close their connections.
    AbortShutdown();
}

TEST(HttpServer, ClientThatHangsUpBeforeTheReply)
{
    ScopedHttpServer server;
    ScopedHandlers handlers;
    test::Latch started;
    test::Latch release;
    handlers.Add("/", true, Echo("root"));
    handlers.Add("/big", true, [&](HTTPRequest* req, const std::string&) {
        started.Open();
        release.Wait();
        req->WriteReply(HTTP_OK, std::string(1 << 20, 'x'));
        return true;
    });
    server.Start();
    {
        HttpConnection gone(server.Port());
        gone.Send("GET", "/big");
        // Makes sure that the client hangs up between request and reply, and not before the server
        // has read the request.
        ASSERT_TRUE(started.Wait());
    } // closed before the reply
    // The handler now writes its 1 MiB reply to a connection whose client is gone. The request
    // after it shows that the server survived this and still serves others.
    release.Open();
    EXPECT_EQ(HttpRequestOnce(server.Port(), "GET", "/").body, "root||GET");
}

/** Waits until done() holds; false after the patience ran out. */
template <typename Done>
bool WaitUntil(Done done)
{
    // The condition is tried before the clock, so one that already holds passes without a sleep.
    // It runs on the caller's thread, which is why counters raised by handlers have to be atomic.
    const auto deadline = std::chrono::steady_clock::now() + test::PATIENCE;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    return true;
}

// Matches do not overlap, because the search goes on behind the end of the last one: "aa" is found
// twice in "aaaa". The part must not be empty, or the search would stay at the same place and the
// loop would not end.
size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(HttpServer, LongRequestsHoldUpNeitherTheLoopNorTheOrderNorTheWorkerLimit)
{
    test::LogInstanceCapture log;
    LogInstance().EnableCategory(BCLog::HTTP);
    ScopedHttpServer server{{{"-rpcthreads", "2"}}};
    ScopedHandlers handlers;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> started{0};
    test::Latch release;
    handlers.Add("/", true, Echo("root"));
    handlers.Add("/block", true, [&](HTTPRequest* req, const std::string&) {
        const int now = ++running;
        // Raises most to now unless a higher number is already there. A failed exchange loads the
        // current value into seen and the condition is judged again: with now at 2 and most at 1
        // it stores 2, but if another thread has stored 2 in the meantime, seen becomes 2 and the
        // loop ends.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        ++started;
        release.Wait();
        --running;
        req->WriteReply(HTTP_OK, "released");
        return true;
    });
    server.Start();

    // The first request of an idle server runs on the loop's own thread: other
    // connections and timers still go on, and the request pipelined behind it
    // waits for its turn even though it arrives while the loop runs elsewhere.
    HttpConnection first(server.Port());
    first.Send("GET", "/block");
    // The request behind it has to arrive while the handler is running, so the test waits until it
    // has been entered.
    ASSERT_TRUE(WaitUntil([&] { return started == 1; }));
    first.Send("GET", "/");
    EXPECT_EQ(HttpRequestOnce(server.Port(), "GET", "/").body, "root||GET");
    test::Latch fired;
    (new HTTPEvent(EventBase(), true, [&] { fired.Open(); }))->trigger(nullptr);
    EXPECT_TRUE(fired.Wait());

    // As many run at once as there are workers, never more.
    HttpConnection second(server.Port());
    second.Send("GET", "/block");
    ASSERT_TRUE(WaitUntil([&] { return started == 2; }));
    HttpConnection third(server.Port());
    third.Send("GET", "/block");
    // The third request cannot start, so its arrival shows in the log alone.
    ASSERT_TRUE(WaitUntil([&] { return Occurrences(log.Written(), "Received a GET request for /block") == 3; }));
    // That something does not happen cannot be waited for; the pause gives a third handler time to
    // start if the limit did not hold.
    std::this_thread::sleep_for(std::chrono::milliseconds{100});
    EXPECT_EQ(started, 2);

    release.Open();
    // The first connection carries two replies, and they have to come in the order of its
    // requests, although / could have been answered long before.
    EXPECT_EQ(first.Read()->body, "released");
    EXPECT_EQ(first.Read()->body, "root||GET");
    EXPECT_EQ(second.Read()->body, "released");
    EXPECT_EQ(third.Read()->body, "released");
    // Exactly 2: both workers were busy side by side, and the third request had to wait for one of
    // them to finish.
    EXPECT_EQ(most, 2);
    server.Stop();
    LogInstance().DisableCategory(BCLog::HTTP);
}

TEST(HttpServer, ShortRequestsHaveAWorkerOfTheirOwn)
{
    test::LogInstanceCapture log;
    LogInstance().EnableCategory(BCLog::HTTP);
    ScopedHttpServer server{{{"-rpcthreads", "1"}}};
    ScopedHandlers handlers;
    std::atomic<int> long_started{0};
    std::atomic<int> short_started{0};
    test::Latch release_long;
    // A body "short..." is short; any other holds its thread until released.
    handlers.Add(
        "/call", true,
        [&](HTTPRequest* req, const std::string&) {
            const std::string body = req->ReadBody();
            // Searching backwards from position 0 can match at the very start only, which makes
            // this a test for a prefix.
            if (body.rfind("short", 0) == 0) {
                ++short_started;
            } else {
                ++long_started;
                release_long.Wait();
            }
            req->WriteReply(HTTP_OK, body);
            return true;
        },
        [](const HTTPRequest& req) {
            // Peeking leaves the body in place for the handler, which reads it again. A body that
            // cannot be peeked at counts as long, so a request of unknown cost does not take the
            // place kept for short ones.
            const std::optional<std::string> body = req.PeekBody(64);
            return body && body->rfind("short", 0) == 0 ? HTTPRequestCost::SHORT : HTTPRequestCost::LONG;
        });
    server.Start();

    // The only worker is held and a long call waits behind it: short calls are
    // still answered, one after another.
    HttpConnection first(server.Port());
    first.Send("POST", "/call", {}, "longblock");
    ASSERT_TRUE(WaitUntil([&] { return long_started == 1; }));
    HttpConnection second(server.Port());
    second.Send("POST", "/call", {}, "longblock");
    // The only ordinary worker is held, so long_started cannot tell that the second call has
    // arrived; the log can.
    ASSERT_TRUE(WaitUntil([&] { return Occurrences(log.Written(), "Received a POST request for /call") == 2; }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(HttpRequestOnce(server.Port(), "POST", "/call", {}, "short").body, "short");
    }
    EXPECT_EQ(short_started, 3);
    // The second long call is still waiting: it was not given the short requests' worker, though
    // that one was free between the short calls.
    EXPECT_EQ(long_started, 1);

    release_long.Open();
    EXPECT_EQ(first.Read()->body, "longblock");
    EXPECT_EQ(second.Read()->body, "longblock");
    server.Stop();
    LogInstance().DisableCategory(BCLog::HTTP);
}

TEST(HttpServer, EventsRunOnTheEventThread)
{
    ScopedHttpServer server;
    server.Start();
    std::atomic<int> runs{0};
    test::Latch fired;
    std::thread::id event_thread;
    // With true the event deletes itself after it has run, so the pointer must not be used once it
    // was triggered.
    auto* once = new HTTPEvent(EventBase(), true, [&] {
        // Written before the latch opens and read after the wait for it, so the two threads do not
        // touch it at the same time.
        event_thread = std::this_thread::get_id();
        ++runs;
        fired.Open();
    });
    once->trigger(nullptr);
    ASSERT_TRUE(fired.Wait());
    EXPECT_NE(event_thread, std::this_thread::get_id());

    // Destroyed before its delay passed: never runs.
    {
        // This one lives on the stack and must not delete itself, hence the false. Leaving the
        // block destroys it an hour before its time.
        HTTPEvent cancelled(EventBase(), false, [&] { runs += 100; });
        timeval tv{3600, 0};
        cancelled.trigger(&tv);
    }
    // The cancelled event would add 100, so a failure tells what went wrong: 101 means that it ran
    // after all, and 2 that the first event ran twice.
    EXPECT_EQ(runs, 1);
}

} // namespace
