#ifndef ZELNO_TEST_RPC_HTTP_TEST_UTIL_H
#define ZELNO_TEST_RPC_HTTP_TEST_UTIL_H

// An in-process HTTP server on 127.0.0.1 (and ::1) at a free port, and a small
// blocking client that speaks raw HTTP/1.1 to it, for tests of the server and of
// JSON-RPC over it.

#include <chainparamsbase.h>
#include <httprpc.h>
#include <httpserver.h>
#include <rpc/auth.h>
#include <util/strencodings.h>

#include <test/lib/latch.h>
#include <test/lib/python_oracle.h>
#include <test/lib/scoped_arg.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace test {

/** The attempts the log lines of a rate-limited kind account for in written:
 *  one for each line matching line (a regular expression), and the count such a
 *  line or a line "<what>: N more not logged" says was held back. */
inline uint64_t AccountedAttempts(const std::string& written, const std::string& line, const std::string& what)
{
    const std::regex one{line + R"((?: \((\d+) more not logged\))?$)"};
    const std::regex rest{what + R"(: (\d+) more not logged$)"};
    uint64_t attempts = 0;
    std::istringstream lines{written};
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        if (std::regex_search(text, m, one)) {
            // The count is the last group: line may have groups of its own.
            const auto& held_back = m[m.size() - 1];
            attempts += 1 + (held_back.matched ? std::stoull(held_back.str()) : 0);
        } else if (std::regex_search(text, m, rest)) {
            attempts += std::stoull(m[1].str());
        }
    }
    return attempts;
}

/** -rpcauth values "user:5a17$<hex HMAC-SHA256 of the password keyed with the
 *  salt 5a17>" for (user, password) pairs, hashed by Python's hmac. */
inline std::vector<std::string> RpcAuthEntries(const std::vector<std::pair<std::string, std::string>>& users)
{
    std::vector<std::string> input;
    for (const auto& [user, password] : users) input.push_back(user + ":" + password);
    const std::vector<std::string> entries = RunPython(
        "import hashlib, hmac, sys\n"
        "for line in sys.stdin.read().split():\n"
        "    user, password = line.split(':')\n"
        "    print(user + ':5a17$' + hmac.new(b'5a17', password.encode(), hashlib.sha256).hexdigest())\n",
        input);
    EXPECT_EQ(entries.size(), users.size());
    return entries;
}

/** A port nobody listens on at 127.0.0.1 right now (the kernel's pick). */
inline uint16_t FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

struct HttpReply {
    int status{0};
    std::map<std::string, std::string> headers; //!< names in lower case; the last of equal names
    std::vector<std::string> header_names;      //!< every header line's name in lower case, in order
    std::string body;

    std::string Header(const std::string& name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
    size_t Count(const std::string& name) const { return std::count(header_names.begin(), header_names.end(), name); }
};

/** One TCP connection to 127.0.0.1:port, optionally from a chosen loopback address. */
class HttpConnection
{
public:
    explicit HttpConnection(uint16_t port, const std::string& from = "")
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{PATIENCE.count(), 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        if (!from.empty()) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from.c_str(), &local.sin_addr);
            EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0) << from;
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        EXPECT_TRUE(m_connected) << "connect to port " << port;
    }
    ~HttpConnection() { close(m_fd); }
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    /** Sends one request; headers are "Name: value" lines without line endings. */
    void Send(const std::string& method, const std::string& target, const std::vector<std::string>& headers = {},
              const std::string& body = "")
    {
        std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (const std::string& h : headers) text += h + "\r\n";
        if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        text += "\r\n" + body;
        SendRaw(text);
    }

    /** False when the connection would not take all of text. */
    bool SendRaw(const std::string& text)
    {
        size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = ::send(m_fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    /** Reads one reply; nothing when the server closed the connection first. With
     *  head_request the reply has no body whatever its Content-Length says. */
    std::optional<HttpReply> Read(bool head_request = false)
    {
        size_t header_end;
        while ((header_end = m_buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill()) return std::nullopt;
        }
        HttpReply reply;
        const std::string head = m_buffer.substr(0, header_end);
        m_buffer.erase(0, header_end + 4);
        size_t line_end = head.find("\r\n");
        const std::string status_line = head.substr(0, line_end);
        reply.status = std::stoi(status_line.substr(status_line.find(' ') + 1, 3));
        while (line_end != std::string::npos) {
            const size_t next = head.find("\r\n", line_end + 2);
            const std::string line = head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
                size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ') ++v;
                reply.headers[name] = line.substr(v);
                reply.header_names.push_back(name);
            }
            line_end = next;
        }
        if (head_request) return reply;
        const std::string length = reply.Header("content-length");
        if (!length.empty()) {
            const size_t n = std::stoul(length);
            while (m_buffer.size() < n) {
                if (!Fill()) return std::nullopt;
            }
            reply.body = m_buffer.substr(0, n);
            m_buffer.erase(0, n);
        } else {
            while (Fill()) {
            }
            reply.body = std::move(m_buffer);
            m_buffer.clear();
        }
        return reply;
    }

    /** Everything the server sends until it closes the connection. */
    std::string ReadToEnd()
    {
        while (Fill()) {
        }
        return std::exchange(m_buffer, std::string{});
    }

    /** Ends the sending side, as a client does that has nothing more to say;
     *  the server's replies may still be read. */
    void ShutdownWrite() { shutdown(m_fd, SHUT_WR); }

    /** Ends both directions at once: a read blocked on another thread returns. */
    void Abort() { shutdown(m_fd, SHUT_RDWR); }

    /** Whether the server sent something or closed the connection within
     *  timeout_ms, without reading it. */
    bool Readable(int timeout_ms)
    {
        if (!m_buffer.empty()) return true;
        pollfd pfd{m_fd, POLLIN, 0};
        return poll(&pfd, 1, timeout_ms) > 0;
    }

    /** True when the server closed the connection (read returns end of file). */
    bool ClosedByServer() { return m_buffer.empty() && !Fill(); }

    /** The port this end of the connection has at 127.0.0.1 (or the address it was made from). */
    uint16_t LocalPort() const
    {
        sockaddr_in addr{};
        socklen_t len = sizeof(addr);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }

private:
    bool Fill()
    {
        char chunk[4096];
        const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
        if (n <= 0) return false;
        m_buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int m_fd{-1};
    bool m_connected{false};
    std::string m_buffer;
};

/** One request on a fresh connection, closed afterwards. */
inline HttpReply HttpRequestOnce(uint16_t port, const std::string& method, const std::string& target,
                                 const std::vector<std::string>& headers = {}, const std::string& body = "",
                                 const std::string& from = "")
{
    HttpConnection conn(port, from);
    std::vector<std::string> all = headers;
    all.push_back("Connection: close");
    conn.Send(method, target, all, body);
    std::optional<HttpReply> reply = conn.Read(method == "HEAD");
    EXPECT_TRUE(reply.has_value()) << method << " " << target;
    return reply.value_or(HttpReply{});
}

/** The HTTP server on a free loopback port for a scope: initialised and started
 *  with the given extra options; interrupted and stopped at the end. Handlers are
 *  the test's to register (and remove) in between. */
class ScopedHttpServer
{
public:
    explicit ScopedHttpServer(std::vector<std::pair<std::string, std::string>> options = {})
        : m_port(FreeLoopbackPort())
    {
        std::signal(SIGPIPE, SIG_IGN); // as the node's basic set-up does
        SelectBaseParams(CBaseChainParams::REGTEST);
        options.emplace_back("-rpcport", std::to_string(m_port));
        for (const auto& [name, value] : options) m_args.push_back(std::make_unique<ScopedArg>(name, value));
        m_initialized = InitHTTPServer();
        EXPECT_TRUE(m_initialized);
    }
    ~ScopedHttpServer() { Stop(); }
    ScopedHttpServer(const ScopedHttpServer&) = delete;
    ScopedHttpServer& operator=(const ScopedHttpServer&) = delete;

    void Start()
    {
        if (m_initialized) StartHTTPServer();
    }
    void Stop()
    {
        if (!m_initialized) return;
        InterruptHTTPServer();
        StopHTTPServer();
        m_initialized = false;
    }
    uint16_t Port() const { return m_port; }

private:
    uint16_t m_port;
    std::vector<std::unique_ptr<ScopedArg>> m_args;
    bool m_initialized{false};
};

/** JSON-RPC over the in-process server for a scope, with a data directory for the
 *  cookie, the given options and warm-up over. Credentials and whitelists are
 *  loaded afresh and forgotten at the end. */
class ScopedHttpRpc
{
public:
    explicit ScopedHttpRpc(std::vector<std::pair<std::string, std::string>> options = {})
    {
        std::filesystem::create_directories(m_datadir.NetDir());
        ResetRPCAuthentication();
        m_server = std::make_unique<ScopedHttpServer>(std::move(options));
        m_started = StartHTTPRPC(std::any{});
        EXPECT_TRUE(m_started);
        EndWarmup();
        m_server->Start();
    }
    ~ScopedHttpRpc()
    {
        InterruptHTTPServer();
        InterruptHTTPRPC();
        if (m_started) StopHTTPRPC();
        m_server.reset();
        ResetRPCAuthentication();
    }
    ScopedHttpRpc(const ScopedHttpRpc&) = delete;
    ScopedHttpRpc& operator=(const ScopedHttpRpc&) = delete;

    uint16_t Port() const { return m_server->Port(); }
    const ScopedDataDir& DataDir() const { return m_datadir; }

    /** POSTs body to target with the header "Authorization: Basic <pair>". */
    HttpReply Post(const std::string& pair, const std::string& body, const std::string& target = "/") const
    {
        return HttpRequestOnce(Port(), "POST", target, {"Authorization: Basic " + EncodeBase64(pair)}, body);
    }

private:
    ScopedDataDir m_datadir;
    std::unique_ptr<ScopedHttpServer> m_server;
    bool m_started{false};
};

} // namespace test

#endif // ZELNO_TEST_RPC_HTTP_TEST_UTIL_H
