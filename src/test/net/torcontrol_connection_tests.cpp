/*
 * Tests the Tor control client on two levels: the line and reply parsers on plain strings, and
 * TorControlConnection against a scripted daemon on a loopback socket. The connection tests use a
 * single thread, where RunUntil alternates between checking a condition and running the client's
 * libevent callbacks. Replies, counters and log lines that depend on those callbacks therefore
 * appear only during a wait, and a test has to wait after the daemon sends or closes before it
 * checks them. ConnectionFixture ties the log capture, event loop, daemon and client together.
 */
#include <torcontrol.h>

#include <logging.h>

#include <test/net/tor_test_util.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Mapping = std::map<std::string, std::string>;

// The split is at the first space, which is dropped. A second space stays with the rest, so "A  B"
// gives "A" and " B"; without a space the rest is empty.
TEST(TorReplyParsing, SplitTorReplyLine)
{
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"PROTOCOLINFO PIVERSION", "PROTOCOLINFO", "PIVERSION"},
        {"SAFECOOKIE", "SAFECOOKIE", ""},
        {" AUTH METHODS", "", "AUTH METHODS"},
        {"A  B", "A", " B"},
        {"", "", ""},
    };
    for (const auto& [in, first, second] : cases) {
        EXPECT_EQ(SplitTorReplyLine(in), std::make_pair(first, second)) << in;
    }
}

TEST(TorReplyParsing, ParseTorReplyMapping)
{
    // Octal escapes take up to three digits as long as the value fits a byte: \101 is 65, "A", but
    // \477 would be 319, so \47 gives 39, an apostrophe, and the 7 stays as text. An unknown
    // escape such as \q yields the bare character. Of two equal keys the later wins. The expected
    // "\x01" "A" is split in two because \x01A would read as one hex escape.
    const std::vector<std::pair<std::string, Mapping>> cases{
        {R"(METHODS=COOKIE,SAFECOOKIE COOKIEFILE="/home/x/.tor/control auth cookie")",
         {{"METHODS", "COOKIE,SAFECOOKIE"}, {"COOKIEFILE", "/home/x/.tor/control auth cookie"}}},
        {R"(Foo="\"\\\n\101\1A")", {{"Foo", std::string("\"\\\nA\x01" "A")}}},
        {R"(Foo="\477")", {{"Foo", "'7"}}},
        {R"(Foo="\377")", {{"Foo", "\xff"}}},
        {R"(Foo="a\tb\rc\qd")", {{"Foo", "a\tb\rcqd"}}},
        {"Foo=", {{"Foo", ""}}},
        {"Foo=a=b Bar=\"x\"", {{"Foo", "a=b"}, {"Bar", "x"}}},
        {"Foo=1 Foo=2", {{"Foo", "2"}}},
        {"Foo=1 free form words", {{"Foo", "1"}}},
        {"Foo=a\"b", {{"Foo", "a\"b"}}},
        {"SERVERHASH=AB SERVERNONCE=CD", {{"SERVERHASH", "AB"}, {"SERVERNONCE", "CD"}}},
        // Malformed: a bare key at the end, an unterminated quote, a lone quote.
        {"Foo", {}},
        {"Foo=1 Bar", {}},
        {R"(Foo="abc)", {}},
        {R"(Foo="abc\")", {}},
        {R"(Foo=")", {}},
        {"", {}},
    };
    // A word without "=" that is followed by a space ends the parsing and keeps the pairs so far,
    // while one at the very end makes the input malformed and the result empty, even for "Foo=1
    // Bar".
    for (const auto& [in, expected] : cases) EXPECT_EQ(ParseTorReplyMapping(in), expected) << in;
}

TEST(TorReplyParsing, ReplyAssembly)
{
    TorReplyAssembler a;
    EXPECT_FALSE(a.AddLine("250-PROTOCOLINFO 1"));
    EXPECT_FALSE(a.AddLine("25"));  // too short: skipped
    EXPECT_FALSE(a.AddLine("250")); // three characters: skipped
    // A "+" after the code continues the reply as "-" does; the "." on the next line is too short
    // to be a reply line and is skipped.
    EXPECT_FALSE(a.AddLine("250+data"));
    EXPECT_FALSE(a.AddLine("."));
    auto reply = a.AddLine("250 OK");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, 250);
    EXPECT_EQ(reply->lines, (std::vector<std::string>{"PROTOCOLINFO 1", "data", "OK"}));
    reply = a.AddLine("650 ");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, 650);
    EXPECT_EQ(reply->lines, std::vector<std::string>{""});
    a.AddLine("250-partial");
    a.Clear();
    reply = a.AddLine("515 Bad");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->lines, std::vector<std::string>{"Bad"});
}

TEST(TorReplyParsing, StatusCodeIsExactlyThreeDigits)
{
    // code -1: the line is malformed and skipped.
    const std::vector<std::pair<std::string, int>> cases{
        {"250 OK", 250},   {"650 ", 650},     {"000 x", 0},      {"999 x", 999},
        {"-6 x", -1},      {"-25 x", -1},     {"+25 x", -1},     {" 25 x", -1},
        {"\t25 x", -1},    {"2 5 x", -1},     {"25a x", -1},     {"2.5 x", -1},
        {"xyz rest", -1},  {"0x1 x", -1},     {std::string("25\0 x", 5), -1},
    };
    // Each line arrives behind a pending "250-first". The final line sets the code, so "999 x"
    // yields 999 with the lines "first" and "x". The case with a zero byte passes its length,
    // since a plain literal would be cut there.
    for (const auto& [line, code] : cases) {
        TorReplyAssembler a;
        a.AddLine("250-first");
        const auto reply = a.AddLine(line);
        if (code < 0) {
            EXPECT_FALSE(reply) << line;
            // The reply under way is untouched by the skipped line.
            const auto next = a.AddLine("250 OK");
            ASSERT_TRUE(next) << line;
            EXPECT_EQ(next->code, 250) << line;
            EXPECT_EQ(next->lines, (std::vector<std::string>{"first", "OK"})) << line;
        } else {
            ASSERT_TRUE(reply) << line;
            EXPECT_EQ(reply->code, code) << line;
            EXPECT_EQ(reply->lines, (std::vector<std::string>{"first", line.substr(4)})) << line;
        }
    }
}

/** A listening socket on 127.0.0.1 that plays the daemon from the test's thread,
 *  running the event loop while it waits. */
class ScriptedDaemon
{
public:
    // Port 0 lets the kernel choose a free port, which getsockname then reads back for Address.
    // The event base is kept by reference and must outlive this object.
    explicit ScriptedDaemon(test::TestEventBase& base) : m_base(base)
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        EXPECT_EQ(listen(m_listen, 4), 0);
        socklen_t len = sizeof(a);
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~ScriptedDaemon()
    {
        CloseClient();
        close(m_listen);
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    bool Accept()
    {
        CloseClient();
        return m_base.RunUntil([&] {
            pollfd p{m_listen, POLLIN, 0};
            // Polls with a zero timeout, so the thread returns to the event loop, where the
            // client's side of the connection makes progress.
            if (poll(&p, 1, 0) == 1) m_client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            return m_client >= 0;
        });
    }
    // The socket blocks and its reader runs on this same thread, so data has to fit the socket
    // buffers or the call would wait forever. MSG_NOSIGNAL turns a closed peer into a failed check
    // instead of a SIGPIPE.
    void Send(const std::string& data) { EXPECT_EQ(send(m_client, data.data(), data.size(), MSG_NOSIGNAL), ssize_t(data.size())); }
    /** The next line the client sent, with its "\r\n". */
    std::string RecvLine()
    {
        // One recv may bring several commands; what follows the first line stays in m_in for the
        // next call. A closed connection adds nothing, so the wait then runs to its timeout and
        // the result is "".
        m_base.RunUntil([&] {
            pollfd p{m_client, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) {
                char buf[256];
                const ssize_t n = recv(m_client, buf, sizeof(buf), 0);
                if (n > 0) m_in.append(buf, n);
            }
            return m_in.find('\n') != std::string::npos;
        });
        const size_t nl = m_in.find('\n');
        if (nl == std::string::npos) return "";
        std::string line = m_in.substr(0, nl + 1);
        m_in.erase(0, nl + 1);
        return line;
    }
    void CloseClient()
    {
        if (m_client >= 0) close(m_client);
        m_client = -1;
        m_in.clear();
    }

private:
    test::TestEventBase& m_base;
    int m_listen{-1};
    int m_client{-1};
    uint16_t m_port{0};
    std::string m_in;
};

/** A connection with counters for its callbacks and replies. */
struct ConnectionFixture {
    test::LogInstanceCapture log;
    // Declared before daemon and conn, which both use it: members are destroyed in reverse order,
    // so the loop is freed last of the three.
    test::TestEventBase base;
    ScriptedDaemon daemon{base};
    TorControlConnection conn{base.get()};
    int connected{0}, disconnected{0};
    std::vector<std::pair<std::string, TorControlReply>> replies;

    ConnectionFixture() { LogInstance().EnableCategory(BCLog::TOR); }
    ~ConnectionFixture() { LogInstance().DisableCategory(BCLog::TOR); }
    // True means only that the attempt has started. Its outcome arrives later through one of the
    // two callbacks, while the loop runs.
    bool Connect()
    {
        return conn.Connect(
            daemon.Address(), [this](TorControlConnection&) { ++connected; },
            [this](TorControlConnection&) { ++disconnected; });
    }
    TorControlConnection::ReplyHandlerCB Handler(const std::string& name)
    {
        return [this, name](TorControlConnection&, const TorControlReply& r) { replies.emplace_back(name, r); };
    }
};

TEST(TorControlConnectionTest, CommandsAndRepliesInOrder)
{
    ConnectionFixture f;
    EXPECT_FALSE(f.conn.Command("PROTOCOLINFO 1", f.Handler("early"))); // not connected
    ASSERT_TRUE(f.Connect());
    ASSERT_TRUE(f.daemon.Accept());
    ASSERT_TRUE(f.base.RunUntil([&] { return f.connected == 1; }));
    ASSERT_TRUE(f.conn.Command("PROTOCOLINFO 1", f.Handler("first")));
    ASSERT_TRUE(f.conn.Command("GETINFO version", f.Handler("second")));
    EXPECT_EQ(f.daemon.RecvLine(), "PROTOCOLINFO 1\r\n");
    EXPECT_EQ(f.daemon.RecvLine(), "GETINFO version\r\n");
    std::vector<TorControlReply> events;
    f.conn.async_handler.connect([&](TorControlConnection&, const TorControlReply& r) { events.push_back(r); });

    // An event between replies consumes no handler; LF alone ends a line as
    // well as CRLF.
    f.daemon.Send("250-PROTOCOLINFO 1\r\n250-AUTH METHODS=NULL\n250 OK\r\n650 CIRC 1 BUILT\r\n250 version=0\r\n");
    // The first three lines form one reply for "first", the 650 goes to async_handler, and the
    // last line answers "second". The "early" handler was refused with its command, so it takes no
    // reply.
    ASSERT_TRUE(f.base.RunUntil([&] { return f.replies.size() == 2; }));
    EXPECT_EQ(f.replies[0].first, "first");
    EXPECT_EQ(f.replies[0].second.code, 250);
    EXPECT_EQ(f.replies[0].second.lines, (std::vector<std::string>{"PROTOCOLINFO 1", "AUTH METHODS=NULL", "OK"}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, 650);
    EXPECT_EQ(events[0].lines, std::vector<std::string>{"CIRC 1 BUILT"});
    EXPECT_EQ(f.replies[1].first, "second");
    EXPECT_EQ(f.replies[1].second.lines, std::vector<std::string>{"version=0"});

    // Both handlers are used up by now, so this reply has no one to go to and is only logged.
    f.daemon.Send("250 stray\r\n");
    ASSERT_TRUE(f.base.RunUntil([&] { return f.log.Written().find("tor: Received unexpected sync reply 250\n") != std::string::npos; }));
    EXPECT_EQ(f.log.Written().find("CIRC"), std::string::npos);
}

// A reply that was cut off with the connection, and handlers left waiting, must
// not swallow the first reply of the next connection.
TEST(TorControlConnectionTest, ReconnectDropsPendingHandlers)
{
    ConnectionFixture f;
    ASSERT_TRUE(f.Connect());
    ASSERT_TRUE(f.daemon.Accept());
    ASSERT_TRUE(f.base.RunUntil([&] { return f.connected == 1; }));
    f.conn.Command("PROTOCOLINFO 1", f.Handler("old"));
    EXPECT_EQ(f.daemon.RecvLine(), "PROTOCOLINFO 1\r\n");
    f.daemon.Send("250-PROTOCOLINFO 1\r\n");
    // The condition never holds, so this simply runs the loop for 50 ms, giving the client time to
    // read the partial reply before the connection closes.
    f.base.RunUntil([] { return false; }, 50ms);
    f.daemon.CloseClient();
    ASSERT_TRUE(f.base.RunUntil([&] { return f.disconnected == 1; }));
    EXPECT_NE(f.log.Written().find("tor: End of stream\n"), std::string::npos);

    ASSERT_TRUE(f.Connect());
    ASSERT_TRUE(f.daemon.Accept());
    ASSERT_TRUE(f.base.RunUntil([&] { return f.connected == 2; }));
    f.conn.Command("PROTOCOLINFO 1", f.Handler("new"));
    EXPECT_EQ(f.daemon.RecvLine(), "PROTOCOLINFO 1\r\n");
    f.daemon.Send("250 OK\r\n");
    ASSERT_TRUE(f.base.RunUntil([&] { return !f.replies.empty(); }));
    ASSERT_EQ(f.replies.size(), 1u);
    // A handler left in the queue would show up here as "old", and a kept partial reply would put
    // "PROTOCOLINFO 1" in front of "OK".
    EXPECT_EQ(f.replies[0].first, "new");
    EXPECT_EQ(f.replies[0].second.lines, std::vector<std::string>{"OK"});
}

TEST(TorControlConnectionTest, OverlongLineDisconnectsSilently)
{
    ConnectionFixture f;
    ASSERT_TRUE(f.Connect());
    ASSERT_TRUE(f.daemon.Accept());
    ASSERT_TRUE(f.base.RunUntil([&] { return f.connected == 1; }));
    f.conn.Command("PROTOCOLINFO 1", f.Handler("x"));
    // No line end is sent, so the limit has to act on a line that is still incomplete.
    f.daemon.Send("250-" + std::string(TorControlConnection::MAX_LINE_LENGTH + 10, 'a'));
    ASSERT_TRUE(f.base.RunUntil(
        [&] { return f.log.Written().find("tor: Disconnecting because MAX_LINE_LENGTH exceeded\n") != std::string::npos; }));
    EXPECT_FALSE(f.conn.Command("PROTOCOLINFO 1", f.Handler("y")));
    // The client closed the connection itself, which does not run the disconnected callback; the
    // waiting handler is not called either.
    EXPECT_EQ(f.disconnected, 0);
    EXPECT_TRUE(f.replies.empty());
}

TEST(TorControlConnectionTest, ConnectFailures)
{
    ConnectionFixture f;
    EXPECT_FALSE(f.conn.Connect("not an address", {}, {}));
    EXPECT_NE(f.log.Written().find("tor: Error parsing socket address not an address\n"), std::string::npos);
    // Nothing listens on the port once that daemon's socket is gone.
    std::string closed_port;
    {
        ScriptedDaemon gone(f.base);
        closed_port = gone.Address();
    }
    // Starting the attempt succeeds even though the port is closed; the refusal comes through the
    // disconnected callback once the loop runs.
    ASSERT_TRUE(f.conn.Connect(
        closed_port, [&](TorControlConnection&) { ++f.connected; }, [&](TorControlConnection&) { ++f.disconnected; }));
    ASSERT_TRUE(f.base.RunUntil([&] { return f.disconnected == 1; }));
    EXPECT_EQ(f.connected, 0);
    EXPECT_NE(f.log.Written().find("tor: Error connecting to Tor control socket\n"), std::string::npos);
}

} // namespace
