// The bytes of the server's replies, whichever thread sends them: the same as a
// bare libevent server writes for the same answers.

#include <httpserver.h>

#include <test/lib/latch.h>
#include <test/rpc/http_test_util.h>

#include <gtest/gtest.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/thread.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using test::HttpConnection;
using test::ScopedHttpServer;

const std::string ECHO_BODY = "echo-body";

/** libevent's own server on its own thread, answering /echo with ECHO_BODY and
 *  anything else with an empty 404, as the node's handlers below do; a HEAD of
 *  /echo with the headers of the GET, its length too, and no body. */
class LibeventOracle
{
public:
    LibeventOracle() : m_port(test::FreeLoopbackPort())
    {
        evthread_use_pthreads();
        m_base = event_base_new();
        m_http = evhttp_new(m_base);
        evhttp_set_allowed_methods(m_http, 0xffff);
        evhttp_set_gencb(m_http, &LibeventOracle::Answer, nullptr);
        // A connection's own buffered event closes its socket once its events are
        // gone, as the node's server has it. With the library's default one the
        // socket is closed first and its events removed on a later pass, under a
        // number another thread of the test may have opened meanwhile.
        evhttp_set_bevcb(
            m_http, [](event_base* base, void*) { return bufferevent_socket_new(base, -1, BEV_OPT_CLOSE_ON_FREE); },
            nullptr);
        EXPECT_EQ(evhttp_bind_socket(m_http, "127.0.0.1", m_port), 0);
        m_thread = std::thread([this] { event_base_dispatch(m_base); });
    }
    ~LibeventOracle()
    {
        event_base_loopbreak(m_base);
        m_thread.join();
        evhttp_free(m_http);
        event_base_free(m_base);
    }
    uint16_t Port() const { return m_port; }

private:
    static void Answer(evhttp_request* req, void*)
    {
        if (std::strcmp(evhttp_request_get_uri(req), "/echo") != 0) {
            evhttp_send_reply(req, HTTP_NOT_FOUND, nullptr, nullptr);
            return;
        }
        if (evhttp_request_get_command(req) == EVHTTP_REQ_HEAD) {
            evhttp_add_header(evhttp_request_get_output_headers(req), "Content-Length",
                              std::to_string(ECHO_BODY.size()).c_str());
        } else {
            evbuffer_add(evhttp_request_get_output_buffer(req), ECHO_BODY.data(), ECHO_BODY.size());
        }
        evhttp_send_reply(req, HTTP_OK, nullptr, nullptr);
    }

    uint16_t m_port;
    event_base* m_base;
    evhttp* m_http;
    std::thread m_thread;
};

/** What the server sends for text on a fresh connection until it closes it, with
 *  the time in Date headers blanked. */
std::string Exchange(uint16_t port, const std::string& text)
{
    HttpConnection conn(port);
    conn.SendRaw(text);
    return std::regex_replace(conn.ReadToEnd(), std::regex("Date: [^\r]*\r\n"), "Date: -\r\n");
}

/** The node's server with /echo, and /block, whose request holds the loop's
 *  thread until released: requests that arrive meanwhile go to the workers. */
class EchoServer
{
public:
    EchoServer()
    {
        RegisterHTTPHandler("/echo", true, [](HTTPRequest* req, const std::string&) {
            req->WriteReply(HTTP_OK, ECHO_BODY);
            return true;
        });
        RegisterHTTPHandler("/block", true, [this](HTTPRequest* req, const std::string&) {
            started.Open();
            release.Wait();
            req->WriteReply(HTTP_OK, "released");
            return true;
        });
        RegisterHTTPHandler("/big", true, [this](HTTPRequest* req, const std::string&) {
            req->WriteReply(HTTP_OK, big);
            return true;
        });
        m_server.Start();
    }
    ~EchoServer()
    {
        release.Open();
        m_server.Stop();
        UnregisterHTTPHandler("/echo", true);
        UnregisterHTTPHandler("/block", true);
        UnregisterHTTPHandler("/big", true);
    }
    uint16_t Port() const { return m_server.Port(); }

    test::Latch started;
    test::Latch release;
    std::string big;

private:
    ScopedHttpServer m_server;
};

/** Runs check with the node's requests answered on the loop's thread itself
 *  (the server is idle), then on a worker (a request holds the loop's thread). */
template <typename Check>
void OnBothPaths(EchoServer& server, Check check)
{
    {
        SCOPED_TRACE("on the loop's thread");
        check();
    }
    SCOPED_TRACE("on a worker");
    HttpConnection blocker(server.Port());
    blocker.Send("GET", "/block");
    ASSERT_TRUE(server.started.Wait());
    check();
    server.release.Open();
    const std::optional<test::HttpReply> released = blocker.Read();
    ASSERT_TRUE(released.has_value());
    EXPECT_EQ(released->body, "released");
}

TEST(HttpReplies, BytesMatchLibeventsOwnOnEveryPath)
{
    LibeventOracle oracle;
    EchoServer server;
    // A request that keeps the connection open is followed, in the same write, by
    // one that closes it, so that both servers end the exchange.
    const std::string last = "GET /echo HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"HTTP/1.1 keep-alive, pipelined", "GET /echo HTTP/1.1\r\nHost: h\r\n\r\n" + last},
        {"HTTP/1.1 Connection: close", last},
        {"HTTP/1.0", "GET /echo HTTP/1.0\r\n\r\n"},
        {"HTTP/1.0 keep-alive", "GET /echo HTTP/1.0\r\nConnection: keep-alive\r\n\r\n" + last},
        {"HEAD", "HEAD /echo HTTP/1.1\r\nHost: h\r\n\r\n" + last},
        {"POST with a body", "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc" + last},
        {"answered inside the library's callback", "GET /missing HTTP/1.1\r\nHost: h\r\n\r\n" + last},
    };
    OnBothPaths(server, [&] {
        for (const auto& c : cases) {
            const std::string expected = Exchange(oracle.Port(), c.text);
            ASSERT_NE(expected.find("HTTP/1."), std::string::npos) << c.name;
            EXPECT_EQ(Exchange(server.Port(), c.text), expected) << c.name;
        }
    });
}

TEST(HttpReplies, ReplyLargerThanTheSocketTakesArrivesWhole)
{
    EchoServer server;
    server.big.resize(16 << 20);
    for (size_t i = 0; i < server.big.size(); ++i) server.big[i] = static_cast<char>('a' + i % 23);
    OnBothPaths(server, [&] {
        HttpConnection conn(server.Port());
        conn.Send("GET", "/big");
        const std::optional<test::HttpReply> reply = conn.Read();
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, HTTP_OK);
        EXPECT_TRUE(reply->body == server.big) << "a body of " << reply->body.size() << " bytes differs";
        // The request ended properly once the rest was out: the next one is read.
        conn.Send("GET", "/echo", {"Connection: close"});
        const std::optional<test::HttpReply> next = conn.Read();
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->body, ECHO_BODY);
    });
    // Pipelined: each reply after the first is written while the socket may still
    // be full of the one before, and goes out whole, in order, all the same.
    OnBothPaths(server, [&] {
        HttpConnection conn(server.Port());
        conn.SendRaw("GET /big HTTP/1.1\r\nHost: h\r\n\r\nGET /big HTTP/1.1\r\nHost: h\r\n\r\n"
                     "GET /echo HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
        for (const std::string* body : std::initializer_list<const std::string*>{&server.big, &server.big, &ECHO_BODY}) {
            const std::optional<test::HttpReply> reply = conn.Read();
            ASSERT_TRUE(reply.has_value());
            EXPECT_EQ(reply->status, HTTP_OK);
            EXPECT_TRUE(reply->body == *body) << "a body of " << reply->body.size() << " bytes differs";
        }
        EXPECT_TRUE(conn.ClosedByServer());
    });
}

TEST(HttpReplies, HalfClosedClientGetsTheWholeReply)
{
    // A client may shut its sending side once the request is out, as some
    // HTTP/1.0 tools do: that end of file must not cut the reply short.
    EchoServer server;
    for (const size_t size : {size_t{512} << 10, size_t{3} << 20, size_t{7} << 20}) {
        server.big.resize(size);
        for (size_t i = 0; i < size; ++i) server.big[i] = static_cast<char>('a' + i % 23);
        OnBothPaths(server, [&] {
            HttpConnection conn(server.Port());
            conn.Send("GET", "/big");
            conn.ShutdownWrite();
            const std::optional<test::HttpReply> reply = conn.Read();
            ASSERT_TRUE(reply.has_value()) << size;
            EXPECT_EQ(reply->status, HTTP_OK);
            EXPECT_TRUE(reply->body == server.big) << "a body of " << reply->body.size() << " bytes for " << size;
            EXPECT_TRUE(conn.ClosedByServer());
        });
    }
}

} // namespace
