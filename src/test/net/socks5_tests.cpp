/*
 * Drives the SOCKS5 client over loopback sockets and checks its result, its proxy_failed flag and
 * its log text. Most tests go through ThroughProxy, which opens a socket, connects by way of a
 * proxy and returns all three together. The far end is a microsocks server, a Python stub that
 * plays a named scenario and reports what it received line by line, or a bare socket pair. The
 * interrupt flag and g_socks5_recv_timeout belong to the whole process, so a test that changes
 * them has to put them back.
 */
#include <netbase.h>

#include <test/lib/paths.h>
#include <test/net/child_process.h>
#include <test/net/microsocks.h>
#include <test/net/socket_pair.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using test::FreePort;
using test::Listener;
using test::Loopback;
using test::Microsocks;
using test::WaitForListener;

/** The scripted stub server, running one scenario for count connections. */
struct Stub {
    test::ChildProcess process;
    uint16_t port{0};
    explicit Stub(const std::string& scenario, int count = 1)
        : process({test::Python3(), (test::SourceDir() / "src/test/net/socks5_stub.py").string(), scenario, std::to_string(count)})
    {
        // The port comes from the stub's first line, so nothing can connect before it is read:
        // "port 40123" gives 40123. A line with no digits after "port " is kept from stoi, which
        // would throw, and port stays 0.
        const auto line = process.ReadLine();
        EXPECT_TRUE(line && line->rfind("port ", 0) == 0) << "stub did not start";
        if (line && line->size() > 5) port = static_cast<uint16_t>(std::stoi(line->substr(5)));
    }
    /** The stub's next report line, "" when none came. */
    std::string Next() { return process.ReadLine().value_or(""); }
};

struct ProxyResult {
    bool ok;
    // True when the proxy itself could not be reached; a proxy that answers and then refuses
    // leaves it false.
    bool proxy_failed;
    std::string log;
};

/** One connection through the proxy at port to host:dest_port. */
ProxyResult ThroughProxy(uint16_t port, bool randomize, const std::string& host, uint16_t dest_port, std::unique_ptr<Sock>* keep = nullptr)
{
    test::LogInstanceCapture log;
    auto sock = CreateSockTCP(Loopback(port));
    EXPECT_TRUE(sock);
    if (!sock) return {false, false, ""};
    bool proxy_failed = false;
    const bool ok = ConnectThroughProxy(proxyType(Loopback(port), randomize), host, dest_port, *sock, 2000, proxy_failed);
    // Handed over after a failed handshake as well. Without keep the socket is destroyed on
    // return.
    if (keep) *keep = std::move(sock);
    return {ok, proxy_failed, log.Written()};
}

// Returns fewer than n bytes when a wait of 2 s brings nothing, the peer closes or a call fails.
// The limit holds for each wait, not for the whole read.
std::string ReadSome(const Sock& sock, size_t n)
{
    std::string out;
    char buf[64];
    while (out.size() < n) {
        Sock::Event ev = 0;
        if (!sock.Wait(2s, Sock::RECV, &ev) || ev == 0) break;
        // Capped so that no byte past n leaves the stream: for n = 100, a full first read of 64
        // leaves at most 36 for the next.
        const ssize_t got = sock.Recv(buf, std::min(sizeof(buf), n - out.size()), 0);
        if (got <= 0) break;
        out.append(buf, got);
    }
    return out;
}

/** The SOCKS5 interrupt is process-wide, and stopping a connection manager sets it:
 *  every test here starts with it cleared. */
class Socks5Test : public ::testing::Test
{
protected:
    void SetUp() override { InterruptSocks5(false); }
    void TearDown() override { InterruptSocks5(false); }
};

} // namespace

TEST_F(Socks5Test, MicrosocksWithoutAuthentication)
{
    Microsocks proxy;
    Listener dest;
    std::unique_ptr<Sock> sock;
    // Offered both methods, a server without users picks "no authentication".
    const auto r = ThroughProxy(proxy.port, true, "127.0.0.1", dest.port, &sock);
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(r.log, "");
    // The socket now carries the destination's stream.
    const SOCKET peer = dest.Accept(5s);
    ASSERT_NE(peer, INVALID_SOCKET);
    ASSERT_EQ(send(peer, "ping", 4, MSG_NOSIGNAL), 4);
    EXPECT_EQ(ReadSome(*sock, 4), "ping");
    ASSERT_EQ(sock->Send("pong", 4, 0), 4);
    char buf[4];
    EXPECT_EQ(recv(peer, buf, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(buf, 4), "pong");
    close(peer);

    // Nothing listens at the destination: reply code 5.
    const uint16_t closed = FreePort();
    const auto refused = ThroughProxy(proxy.port, false, "127.0.0.1", closed);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.proxy_failed);
    EXPECT_EQ(refused.log, strprintf("Socks5() connect to 127.0.0.1:%d failed: connection refused\n", closed));
}

TEST_F(Socks5Test, MicrosocksWithUserAndPassword)
{
    Microsocks proxy("zelno", "secret");
    Listener dest;
    // The stream-isolation credentials are not the server's: refused.
    const auto r = ThroughProxy(proxy.port, true, "127.0.0.1", dest.port);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.proxy_failed);
    EXPECT_EQ(r.log, "ERROR: Proxy authentication unsuccessful\n");

    // One capture spans both handshakes below, so the exact match at the end also shows that the
    // accepted one logs nothing.
    test::LogInstanceCapture log;
    auto sock = CreateSockTCP(Loopback(proxy.port));
    ASSERT_TRUE(sock);
    // ThroughProxy takes no credentials from its caller, so the server's real pair is tried by
    // connecting first and then calling Socks5 on the socket.
    ASSERT_TRUE(ConnectSocketDirectly(Loopback(proxy.port), *sock, 2000, true));
    const ProxyCredentials good{"zelno", "secret"};
    EXPECT_TRUE(Socks5("127.0.0.1", dest.port, &good, *sock));
    // Without credentials the server has no method to offer.
    auto sock2 = CreateSockTCP(Loopback(proxy.port));
    ASSERT_TRUE(sock2);
    ASSERT_TRUE(ConnectSocketDirectly(Loopback(proxy.port), *sock2, 2000, true));
    EXPECT_FALSE(Socks5("127.0.0.1", dest.port, nullptr, *sock2));
    EXPECT_EQ(log.Written(), "ERROR: Proxy requested wrong authentication method ff\n");
}

TEST_F(Socks5Test, ProxyUnreachable)
{
    const uint16_t closed = FreePort();
    const auto r = ThroughProxy(closed, false, "127.0.0.1", 1);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.proxy_failed);
    EXPECT_NE(r.log.find(strprintf("connect() to 127.0.0.1:%d failed", closed)), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("Connection refused (111)\n"), std::string::npos) << r.log;
}

TEST_F(Socks5Test, ScriptedReplies)
{
    struct Case {
        std::string scenario;
        std::string log; // "" with success: the stream after the reply must be intact
        bool ok;
    };
    const Case cases[] = {
        {"atyp1", "", true},
        {"atyp4", "", true},
        {"atyp3", "", true},
        {"atyp3_empty", "", true},
        {"method_ff", "ERROR: Proxy requested wrong authentication method ff\n", false},
        {"method_02", "ERROR: Proxy requested wrong authentication method 02\n", false},
        {"bad_version", "ERROR: Proxy failed to initialize\n", false},
        {"close_after_greeting", "Socks5() connect to dest.example:4242 failed: InterruptibleRecv() timeout or other failure\n", false},
        {"reply_version", "ERROR: Proxy failed to accept request\n", false},
        {"reply9", "Socks5() connect to dest.example:4242 failed: unknown\n", false},
        {"reserved", "ERROR: Error: malformed proxy response\n", false},
        {"atyp_bad", "ERROR: Error: malformed proxy response\n", false},
        {"short_addr", "ERROR: Error reading from proxy\n", false},
        {"short_port", "ERROR: Error reading from proxy\n", false},
        {"short_len", "ERROR: Error reading from proxy\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        Stub stub(c.scenario);
        std::unique_ptr<Sock> sock;
        const auto r = ThroughProxy(stub.port, false, "dest.example", 4242, &sock);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.log, c.log);
        // Version 5, then the offered methods in hex: with randomize off only 00, no
        // authentication. The rows that fail later expect this report too.
        EXPECT_EQ(stub.Next(), "greeting 5 00");
        if (c.ok) {
            // Version 5, command 1 (connect), reserved 0, address type 3 (host name), length 12,
            // name, port. The name reaches the proxy unresolved.
            EXPECT_EQ(stub.Next(), "connect 5 1 0 3 12 dest.example 4242");
            // These bytes follow the proxy's reply. Had the client read too few or too many bytes
            // of the bound address, the text would come out shifted or cut.
            EXPECT_EQ(ReadSome(*sock, 5), "hello");
        }
    }
}

TEST_F(Socks5Test, IsolationCredentials)
{
    Stub stub("auth_ok", 2);
    std::vector<std::string> auths;
    for (int i = 0; i < 2; ++i) {
        const auto r = ThroughProxy(stub.port, true, "dest.example", 4242);
        EXPECT_TRUE(r.ok) << r.log;
        // With randomize on, method 02 (username and password) is offered beside 00.
        EXPECT_EQ(stub.Next(), "greeting 5 0002");
        auths.push_back(stub.Next());
        EXPECT_EQ(stub.Next(), "connect 5 1 0 3 12 dest.example 4242");
        // Has to be read here, or the next round would take it for its greeting.
        EXPECT_EQ(stub.Next(), "done");
    }
    // Counted up per connection, username equal to password (0:0 and 1:1 in a fresh process).
    int n = -1;
    // The first number depends on the isolated connections this process has already made, so it is
    // read from the report: after "auth 1 7 7" the second must be "auth 1 8 8".
    ASSERT_EQ(sscanf(auths[0].c_str(), "auth 1 %d", &n), 1) << auths[0];
    EXPECT_EQ(auths[0], strprintf("auth 1 %d %d", n, n));
    EXPECT_EQ(auths[1], strprintf("auth 1 %d %d", n + 1, n + 1));

    Stub failing("auth_fail");
    const auto r = ThroughProxy(failing.port, true, "dest.example", 4242);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.log, "ERROR: Proxy authentication unsuccessful\n");
}

TEST_F(Socks5Test, HostNameLength)
{
    Stub stub("atyp1");
    // SOCKS5 sends the length of the name in one byte, so 255 is the longest that fits.
    const std::string host(255, 'h');
    const auto r = ThroughProxy(stub.port, false, host, 1);
    EXPECT_TRUE(r.ok) << r.log;
    EXPECT_EQ(stub.Next(), "greeting 5 00");
    EXPECT_EQ(stub.Next(), "connect 5 1 0 3 255 " + host + " 1");

    // One byte more fails before anything is sent.
    test::SocketPair p;
    test::LogInstanceCapture log;
    // Called directly on one end of a socket pair, so the other end shows whether anything was
    // written.
    EXPECT_FALSE(Socks5(std::string(256, 'h'), 1, nullptr, *p.ours));
    EXPECT_EQ(log.Written(), "ERROR: Hostname too long\n");
    EXPECT_EQ(p.ReadAvailable(p.theirs), "");
}

TEST_F(Socks5Test, SilenceAndInterrupt)
{
    // Keep to EXPECT in this test: a failed ASSERT would return before the timeout is restored,
    // and while the thread below is joinable its destructor would end the process.
    const int saved_timeout = g_socks5_recv_timeout;
    {
        // A proxy that never answers the request: false without a log line. The
        // bound is each read's, the greeting's answer too: room for a slow stub.
        g_socks5_recv_timeout = 2000;
        Stub stub("silent");
        const auto r = ThroughProxy(stub.port, false, "dest.example", 4242);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.log, "");
    }
    {
        // Far above the 10 s allowed below, so a prompt return cannot come from the timeout.
        g_socks5_recv_timeout = 60 * 1000;
        Stub stub("silent");
        std::chrono::steady_clock::time_point interrupted;
        std::thread interrupter([&] {
            // Once the stub has the request, the only wait left is for its reply.
            EXPECT_EQ(stub.Next().rfind("greeting ", 0), 0u);
            EXPECT_EQ(stub.Next().rfind("connect ", 0), 0u);
            interrupted = std::chrono::steady_clock::now();
            InterruptSocks5(true);
        });
        const auto r = ThroughProxy(stub.port, false, "dest.example", 4242);
        const auto returned = std::chrono::steady_clock::now();
        // Only after the join may this thread read interrupted, which the other one writes without
        // a lock.
        interrupter.join();
        InterruptSocks5(false);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.log, "ERROR: Error while reading proxy response\n");
        // Long before the read's own bound or the stub's hang-up after 30 s.
        EXPECT_LT(returned - interrupted, 10s);
    }
    g_socks5_recv_timeout = saved_timeout;
}

TEST_F(Socks5Test, DirectConnects)
{
    Listener dest;
    test::LogInstanceCapture log;
    auto sock = CreateSockTCP(Loopback(dest.port));
    ASSERT_TRUE(sock);
    EXPECT_TRUE(ConnectSocketDirectly(Loopback(dest.port), *sock, 2000, false));
    std::string errmsg;
    EXPECT_TRUE(sock->IsConnected(errmsg));

    // An onion address cannot be reached by a direct TCP connect, so both calls below must reject
    // it by its network.
    const CService onion = LookupNumeric("aaaqeayeaudaocajbifqydiob4ibceqtcqkrmfyydenbwha5dyp3kead.onion", 1, WrappedGetAddrInfo);
    EXPECT_EQ(CreateSockTCP(onion), nullptr);
    EXPECT_FALSE(ConnectSocketDirectly(onion, *sock, 100, false));
    Sock empty;
    EXPECT_FALSE(ConnectSocketDirectly(Loopback(dest.port), empty, 100, false));
    const std::string name = onion.ToString();
    // The whole text is compared, so the successful connect at the top must have logged nothing.
    EXPECT_EQ(log.Written(), "Cannot create socket for " + name + ": unsupported network\n"
                                       "Cannot connect to " + name + ": unsupported network\n"
                                       "Cannot connect to 127.0.0.1:" + std::to_string(dest.port) + ": invalid socket\n");

    // A refused connect that is not the user's logs only under "net".
    const uint16_t closed = FreePort();
    auto sock2 = CreateSockTCP(Loopback(closed));
    ASSERT_TRUE(sock2);
    const std::string before = log.Written();
    EXPECT_FALSE(ConnectSocketDirectly(Loopback(closed), *sock2, 2000, false));
    EXPECT_EQ(log.Written(), before);
}
