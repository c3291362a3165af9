#include <i2p.h>

#include <logging.h>
#include <netbase.h>
#include <util/fs_helpers.h>
#include <util/strencodings.h>

#include <test/lib/paths.h>
#include <test/net/child_process.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using i2p::sam::Session;

namespace {

CService Loopback(uint16_t port) { return LookupNumeric("127.0.0.1", port, WrappedGetAddrInfo); }

/** The scripted SAM bridge, running one scenario. */
struct SamStub {
    test::ChildProcess process;
    uint16_t port{0};
    std::string peer; // the .b32.i2p name it can reach
    explicit SamStub(const std::string& scenario)
        : process({test::Python3(), (test::SourceDir() / "src/test/net/sam_stub.py").string(), scenario})
    {
        const auto line = process.ReadLine();
        EXPECT_TRUE(line && line->rfind("port ", 0) == 0) << "stub did not start";
        if (line && line->size() > 5) port = static_cast<uint16_t>(std::stoi(line->substr(5)));
        peer = Next().substr(5);
    }
    /** The stub's next event line, "" when none came in time. */
    std::string Next(std::chrono::milliseconds timeout = 5s) { return process.ReadLine(timeout).value_or(""); }
    /** Skips events up to the first one starting with prefix and returns it. */
    std::string NextStarting(const std::string& prefix, std::chrono::milliseconds timeout = 5s)
    {
        for (std::string l = Next(timeout); !l.empty(); l = Next(timeout)) {
            if (l.rfind(prefix, 0) == 0) return l;
        }
        return "";
    }
};

/** A session against a stub scenario, its key file in a fresh directory, the "i2p"
 *  log category on and the log captured for the life of the object. */
struct Fixture {
    test::TempDir dir;
    fs::path key_file{(dir.path() / "i2p_private_key").string()};
    SamStub stub;
    CThreadInterrupt interrupt;
    std::optional<test::LogInstanceCapture> log{std::in_place};
    std::optional<Session> session;
    explicit Fixture(const std::string& scenario) : stub(scenario)
    {
        LogInstance().EnableCategory(BCLog::I2P);
        session.emplace(key_file, Loopback(stub.port), &interrupt);
    }
    ~Fixture()
    {
        session.reset();
        LogInstance().DisableCategory(BCLog::I2P);
    }
    std::string Log() const { return log->Written(); }
    CService Peer() const
    {
        CNetAddr a;
        EXPECT_TRUE(a.SetSpecial(stub.peer));
        return CService(a, 0);
    }
};

/** A key as a router makes one: 387-byte head whose last two bytes hold the
 *  certificate length, the certificate, then private material. */
std::string MakeKey(uint16_t cert_len, size_t total)
{
    std::string key(total, '\x11');
    if (total > 386) {
        key[384] = 5;
        key[385] = static_cast<char>(cert_len >> 8);
        key[386] = static_cast<char>(cert_len & 0xff);
    }
    return key;
}

void WriteFile(const fs::path& path, const std::string& data)
{
    std::ofstream f(path.string(), std::ios::binary);
    f << data;
}

std::string ReadSome(const Sock& sock, size_t n)
{
    std::string out;
    char buf[64];
    while (out.size() < n) {
        Sock::Event ev = 0;
        if (!sock.Wait(2s, Sock::RECV, &ev) || ev == 0) break;
        const ssize_t got = sock.Recv(buf, std::min(sizeof(buf), n - out.size()), 0);
        if (got <= 0) break;
        out.append(buf, got);
    }
    return out;
}

} // namespace

TEST(I2PTest, ReplyParsing)
{
    const auto hello = Session::Reply::Parse("HELLO VERSION MIN=3.1 MAX=3.1", "HELLO REPLY RESULT=OK VERSION=3.1");
    EXPECT_EQ(hello.keys.size(), 4u);
    EXPECT_FALSE(hello.keys.at("HELLO").has_value());
    EXPECT_FALSE(hello.keys.at("REPLY").has_value());
    EXPECT_EQ(hello.Get("RESULT"), "OK");
    EXPECT_EQ(hello.Get("VERSION"), "3.1");
    try {
        (void)hello.Get("HELLO");
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Missing HELLO= in the reply to \"HELLO VERSION MIN=3.1 MAX=3.1\": \"HELLO REPLY RESULT=OK VERSION=3.1\"");
    }

    const auto r = Session::Reply::Parse("X", "A RESULT=OK RESULT=BAD EMPTY= TWO=a=b  B");
    EXPECT_EQ(r.Get("RESULT"), "OK");
    EXPECT_EQ(r.Get("EMPTY"), "");
    EXPECT_EQ(r.Get("TWO"), "a=b");
    EXPECT_TRUE(r.keys.count("")); // two spaces give an empty word
    EXPECT_THROW((void)r.Get("MISSING"), std::runtime_error);

    const std::vector<std::pair<std::string, std::string>> requests{
        {"SESSION CREATE STYLE=STREAM ID=a DESTINATION=secret", "SESSION CREATE ..."},
        {"SESSION CREATE", "SESSION CREATE ..."},
        {"SESSION", "SESSION"},
        {"SESSION CREATX STYLE=STREAM", "SESSION CREATX STYLE=STREAM"},
    };
    for (const auto& [request, shown] : requests) EXPECT_EQ(Session::Reply::Parse(request, "").request, shown) << request;

    const auto secret = Session::Reply::Parse("DEST GENERATE SIGNATURE_TYPE=7", "DEST REPLY PUB=p PRIV=sec=ret DESTINATION=key RESULT=OK");
    EXPECT_EQ(secret.Shown(), "DEST REPLY PUB=p PRIV=[redacted] DESTINATION=[redacted] RESULT=OK");
    EXPECT_EQ(secret.Get("PRIV"), "sec=ret");
}

TEST(I2PTest, Base64AndAddresses)
{
    EXPECT_EQ(i2p::SwapBase64("a+b-c/d~e="), "a-b+c~d/e=");
    EXPECT_EQ(i2p::SwapBase64(i2p::SwapBase64("+-/~xyz")), "+-/~xyz");
    // "\xfb\xff\xbf" is "+/+/" in standard base64.
    EXPECT_EQ(i2p::DecodeI2PBase64("-~-~"), (i2p::Binary{0xfb, 0xff, 0xbf}));
    try {
        (void)i2p::DecodeI2PBase64("+/+/");
        ADD_FAILURE() << "standard alphabet accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot decode Base64: \"+/+/\"");
    }
    // python3 -c 'import base64,hashlib; print(base64.b32encode(hashlib.sha256(b"").digest()).decode().lower().rstrip("="))'
    EXPECT_EQ(i2p::DestBinToAddr({}).ToStringIP(), "4oymiquy7qobjgx36tejs35zeqt24qpemsnzgtfeswmrw6csxbkq.b32.i2p");
    const i2p::Binary dest(391, 7);
    EXPECT_EQ(i2p::DestBinToAddr(dest), i2p::DestBinToAddr(dest));
    EXPECT_TRUE(i2p::DestBinToAddr(dest).IsI2P());
}

// Without a key file the bridge makes one on the control connection, before the
// session; it is saved owner-only and reused, and never reaches the log.
TEST(I2PTest, GeneratesSavesAndReusesKey)
{
    Fixture f("ok");
    i2p::Connection conn;
    ASSERT_TRUE(f.session->Listen(conn));
    EXPECT_EQ(f.stub.Next(), "recv HELLO VERSION MIN=3.1 MAX=3.1");
    EXPECT_EQ(f.stub.Next(), "recv DEST GENERATE SIGNATURE_TYPE=7");
    const std::string create = f.stub.Next();
    ASSERT_EQ(create.rfind("recv SESSION CREATE STYLE=STREAM ID=", 0), 0u) << create;
    const std::string session = f.stub.Next();
    ASSERT_EQ(session.rfind("session ", 0), 0u);
    const std::string id = session.substr(8, 10);
    EXPECT_EQ(id.size(), 10u);
    EXPECT_TRUE(IsHex(id));
    const std::string address = session.substr(19);
    EXPECT_EQ(conn.me.ToStringIP(), address);
    EXPECT_EQ(conn.me.GetPort(), 0);

    const auto [ok, key] = ReadBinaryFile(f.key_file);
    ASSERT_TRUE(ok);
    EXPECT_EQ(key.size(), 679u);
    EXPECT_EQ(create.substr(create.find("DESTINATION=") + 12), i2p::SwapBase64(EncodeBase64(key)));
    struct stat st{};
    ASSERT_EQ(stat(f.key_file.string().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);

    // A second session object reads the key instead of asking for one.
    CThreadInterrupt interrupt;
    {
        Session again(f.key_file, Loopback(f.stub.port), &interrupt);
        i2p::Connection conn2;
        ASSERT_TRUE(again.Listen(conn2));
        EXPECT_EQ(conn2.me, conn.me);
    }
    f.session.reset();
    const std::string log = f.Log();
    EXPECT_NE(log.find("I2P: SAM session created: session id=" + id + ", my address=" + address), std::string::npos) << log;
    EXPECT_NE(log.find("I2P: Destroying session " + id), std::string::npos);
    EXPECT_EQ(log.find(EncodeBase64(key).substr(0, 40)), std::string::npos);
    EXPECT_EQ(log.find(i2p::SwapBase64(EncodeBase64(key)).substr(0, 40)), std::string::npos);
}

// The stored key's declared destination length decides the address; keys too
// short for it and oversized files are refused, and the file is left alone.
TEST(I2PTest, KeyChecks)
{
    struct Case {
        std::string key;
        bool ok;
        std::string error;
    };
    const std::vector<Case> cases{
        {MakeKey(7, 394), true, ""},
        {MakeKey(4, 679), true, ""},
        {MakeKey(0, 386), false, "too short (386 bytes, a destination needs at least 387)"},
        {MakeKey(4, 390), false, "too short (390 bytes, its destination declares 391)"},
        {MakeKey(0xffff, 679), false, "its destination declares 65922"},
        {MakeKey(4, 16 * 1024 + 1), false, "is larger than 16384 bytes"},
    };
    for (const auto& c : cases) {
        Fixture f("ok");
        WriteFile(f.key_file, c.key);
        i2p::Connection conn;
        EXPECT_EQ(f.session->Listen(conn), c.ok) << c.key.size();
        if (c.ok) {
            const size_t dest_len = 387 + ((uint8_t(c.key[385]) << 8) | uint8_t(c.key[386]));
            const auto addr = i2p::DestBinToAddr(i2p::Binary(c.key.begin(), c.key.begin() + dest_len));
            EXPECT_EQ(conn.me.ToStringIP(), addr.ToStringIP());
            EXPECT_NE(f.stub.NextStarting("session ").find(addr.ToStringIP()), std::string::npos);
        } else {
            EXPECT_NE(f.Log().find("I2P: Error listening: "), std::string::npos);
            EXPECT_NE(f.Log().find(c.error), std::string::npos) << f.Log();
            // The refused key never reached the bridge.
            EXPECT_EQ(f.stub.NextStarting("recv SESSION CREATE", 300ms), "");
        }
        EXPECT_EQ(ReadBinaryFile(f.key_file).second, c.key);
    }
}

// Failed exchanges name the request without the key and redact secret values.
TEST(I2PTest, BridgeRefusals)
{
    struct Case {
        std::string scenario;
        std::string error;
        std::string secret;
    };
    const std::vector<Case> cases{
        {"noversion", "Error listening: Unexpected reply to \"HELLO VERSION MIN=3.1 MAX=3.1\": \"HELLO REPLY RESULT=NOVERSION\"", ""},
        {"refuse_session", "Error listening: Unexpected reply to \"SESSION CREATE ...\": \"SESSION STATUS RESULT=INVALID_KEY DESTINATION=[redacted]\"", ""},
        {"bad_priv", "Cannot decode Base64 of the PRIV value in the reply to \"DEST GENERATE SIGNATURE_TYPE=7\"", "secret"},
    };
    for (const auto& c : cases) {
        Fixture f(c.scenario);
        i2p::Connection conn;
        EXPECT_FALSE(f.session->Listen(conn));
        const std::string log = f.Log();
        EXPECT_NE(log.find(c.error), std::string::npos) << log;
        if (!c.secret.empty()) {
            EXPECT_EQ(log.find(c.secret), std::string::npos) << log;
        }
        if (c.scenario == "refuse_session") {
            EXPECT_TRUE(fs::exists(f.key_file)); // a generated key stays saved
            const std::string key = ReadBinaryFile(f.key_file).second;
            EXPECT_EQ(log.find(i2p::SwapBase64(EncodeBase64(key)).substr(0, 40)), std::string::npos);
        }
    }
}

TEST(I2PTest, ConnectResults)
{
    struct Case {
        std::string scenario;
        bool peer_known;
        bool ok;
        bool proxy_error;
        std::string error;
    };
    const std::vector<Case> cases{
        {"ok", true, true, true, ""},
        {"CANT_REACH_PEER", true, false, false, ": \"STREAM STATUS RESULT=CANT_REACH_PEER MESSAGE=scripted\""},
        {"TIMEOUT", true, false, false, ": \"STREAM STATUS RESULT=TIMEOUT MESSAGE=scripted\""},
        {"I2P_ERROR", true, false, true, ": \"STREAM STATUS RESULT=I2P_ERROR MESSAGE=scripted\""},
        {"ok", false, false, true, ": Unexpected reply to \"NAMING LOOKUP NAME="},
    };
    for (const auto& c : cases) {
        Fixture f(c.scenario);
        CService to = c.peer_known ? f.Peer() : CService(i2p::DestBinToAddr({1, 2, 3}), 0);
        i2p::Connection conn;
        bool proxy_error = false;
        EXPECT_EQ(f.session->Connect(to, conn, proxy_error), c.ok) << c.scenario;
        EXPECT_EQ(proxy_error, c.proxy_error) << c.scenario;
        EXPECT_EQ(conn.peer, to);
        if (c.ok) {
            ASSERT_TRUE(conn.sock);
            EXPECT_EQ(ReadSome(*conn.sock, 5), "hello");
            EXPECT_TRUE(conn.me.IsI2P());
        } else {
            EXPECT_NE(f.Log().find("I2P: Error connecting to " + to.ToString() + c.error), std::string::npos) << f.Log();
        }
    }
}

// A non-zero port is refused before any bridge traffic.
TEST(I2PTest, ConnectRefusesPort)
{
    Fixture f("ok");
    CService to(f.Peer(), 8333);
    i2p::Connection conn;
    bool proxy_error = true;
    EXPECT_FALSE(f.session->Connect(to, conn, proxy_error));
    EXPECT_FALSE(proxy_error);
    EXPECT_EQ(f.stub.Next(300ms), "");
}

// INVALID_ID ends the session; the next attempt makes a new one with the same key.
TEST(I2PTest, InvalidIdEndsSession)
{
    Fixture f("invalid_id");
    i2p::Connection conn;
    bool proxy_error = false;
    EXPECT_FALSE(f.session->Connect(f.Peer(), conn, proxy_error));
    EXPECT_TRUE(proxy_error);
    const std::string first = f.stub.NextStarting("session ");
    EXPECT_EQ(f.stub.Next().substr(0, 19), "recv HELLO VERSION ");
    EXPECT_EQ(f.stub.NextStarting("closed "), "closed " + first.substr(8, 10));
    const std::string log = f.Log();
    EXPECT_NE(log.find("I2P: Destroying session " + first.substr(8, 10)), std::string::npos) << log;
    EXPECT_NE(log.find("Error connecting to " + f.Peer().ToString() + ": Invalid session id"), std::string::npos);

    EXPECT_FALSE(f.session->Listen(conn)); // accept also answers INVALID_ID
    const std::string second = f.stub.NextStarting("session ");
    EXPECT_NE(second.substr(8, 10), first.substr(8, 10));
    EXPECT_EQ(second.substr(19), first.substr(19));
    EXPECT_EQ(f.stub.NextStarting("closed "), "closed " + second.substr(8, 10));
    EXPECT_NE(f.Log().find("Error listening: \"STREAM STATUS RESULT=INVALID_ID\""), std::string::npos);
}

TEST(I2PTest, ListenAndAccept)
{
    {
        Fixture f("ok");
        i2p::Connection conn;
        ASSERT_TRUE(f.session->Listen(conn));
        ASSERT_TRUE(f.session->Accept(conn));
        EXPECT_EQ(conn.peer.ToStringIP(), f.stub.peer);
        EXPECT_EQ(conn.peer.GetPort(), 0);
        EXPECT_EQ(ReadSome(*conn.sock, 5), "hello");
    }
    {
        Fixture f("accept_bad_dest");
        i2p::Connection conn;
        ASSERT_TRUE(f.session->Listen(conn));
        EXPECT_FALSE(f.session->Accept(conn));
        EXPECT_NE(f.Log().find("I2P: Error accepting: Cannot decode Base64: \"not base64!\""), std::string::npos) << f.Log();
        // The session survives; the next Listen gives a fresh accept socket.
        EXPECT_TRUE(f.session->Listen(conn));
    }
    {
        Fixture f("ok");
        i2p::Connection conn;
        ASSERT_TRUE(f.session->Listen(conn));
        const std::string before = f.Log();
        f.interrupt();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(f.session->Accept(conn));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
        EXPECT_EQ(f.Log(), before);
    }
}

// A bridge that is gone fails Listen with the connect error; nothing is created.
TEST(I2PTest, NoBridge)
{
    test::TempDir dir;
    CThreadInterrupt interrupt;
    test::LogInstanceCapture log;
    LogInstance().EnableCategory(BCLog::I2P);
    uint16_t port;
    {
        SamStub stub("ok");
        port = stub.port;
    }
    {
        Session session(fs::path((dir.path() / "k").string()), Loopback(port), &interrupt);
        i2p::Connection conn;
        EXPECT_FALSE(session.Listen(conn));
    }
    LogInstance().DisableCategory(BCLog::I2P);
    EXPECT_NE(log.Written().find("I2P: Error listening: Cannot connect to 127.0.0.1:" + std::to_string(port)), std::string::npos);
    EXPECT_EQ(log.Written().find("Destroying"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::path((dir.path() / "k").string())));
}
