// Proxy settings, socket creation, direct connects and the SOCKS5 client.
#include <netbase.h>

#include <logging.h>
#include <util/strprintf.h>
#include <util/time.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <mutex>

int g_socks5_recv_timeout = 20 * 1000;

std::function<std::unique_ptr<Sock>(const CService&)> CreateSock{CreateSockTCP};

namespace {

std::mutex g_proxyinfo_mutex;
std::array<proxyType, NET_MAX> g_proxy_info; // guarded by g_proxyinfo_mutex
proxyType g_name_proxy;                      // guarded by g_proxyinfo_mutex

std::atomic<bool> interruptSocks5Recv{false};

/** Source of the stream-isolation credentials. */
std::atomic<int> g_credential_counter{0};

void AssertRealNetwork(enum Network net) { assert(net >= 0 && net < NET_MAX); }

enum class IntrRecvError {
    OK,
    Timeout,
    Disconnected,
    NetworkError,
    Interrupted,
};

/** Reads exactly len bytes, waiting for them up to timeout_ms of the wall clock,
 *  and giving up at the next step once InterruptSocks5(true) was called. */
IntrRecvError InterruptibleRecv(uint8_t* data, size_t len, int timeout_ms, const Sock& sock)
{
    int64_t now = GetTimeMillis();
    const int64_t end = now + timeout_ms;
    while (len > 0 && now < end) {
        const ssize_t ret = sock.Recv(data, len, 0);
        if (ret > 0) {
            len -= static_cast<size_t>(ret);
            data += ret;
        } else if (ret == 0) {
            return IntrRecvError::Disconnected;
        } else {
            const int err = WSAGetLastError();
            if (err != WSAEINPROGRESS && err != WSAEWOULDBLOCK && err != WSAEAGAIN && err != WSAEINVAL) return IntrRecvError::NetworkError;
            const auto wait = std::chrono::milliseconds{std::min<int64_t>(end - now, std::chrono::milliseconds{MAX_WAIT_FOR_IO}.count())};
            if (!sock.Wait(wait, Sock::RECV)) return IntrRecvError::NetworkError;
        }
        if (interruptSocks5Recv) return IntrRecvError::Interrupted;
        now = GetTimeMillis();
    }
    return len == 0 ? IntrRecvError::OK : IntrRecvError::Timeout;
}

std::string Socks5ErrorString(uint8_t err)
{
    switch (err) {
    case 0x01: return "general failure";
    case 0x02: return "connection not allowed";
    case 0x03: return "network unreachable";
    case 0x04: return "host unreachable";
    case 0x05: return "connection refused";
    case 0x06: return "TTL expired";
    case 0x07: return "protocol error";
    case 0x08: return "address type not supported";
    default: return "unknown";
    }
}

/** Sends the whole message in one call; a short send counts as failure. */
bool SendAll(const Sock& sock, const std::vector<uint8_t>& msg)
{
    return sock.Send(msg.data(), msg.size(), 0) == static_cast<ssize_t>(msg.size());
}

/** Logs a connect failure: always for a connection the user asked for. */
template <typename... Args>
void LogConnectFailure(bool is_manual, const char* fmt, const Args&... args)
{
    const std::string text = strprintf(fmt, args...) + "\n";
    if (is_manual) {
        LogPrintf("%s", text);
    } else {
        LogPrint(BCLog::NET, "%s", text);
    }
}

} // namespace

bool SetProxy(enum Network net, const proxyType& proxy)
{
    AssertRealNetwork(net);
    if (!proxy.IsValid()) return false;
    std::lock_guard lock(g_proxyinfo_mutex);
    g_proxy_info[net] = proxy;
    return true;
}

bool GetProxy(enum Network net, proxyType& out)
{
    AssertRealNetwork(net);
    std::lock_guard lock(g_proxyinfo_mutex);
    if (!g_proxy_info[net].IsValid()) return false;
    out = g_proxy_info[net];
    return true;
}

bool SetNameProxy(const proxyType& proxy)
{
    if (!proxy.IsValid()) return false;
    std::lock_guard lock(g_proxyinfo_mutex);
    g_name_proxy = proxy;
    return true;
}

bool GetNameProxy(proxyType& out)
{
    std::lock_guard lock(g_proxyinfo_mutex);
    if (!g_name_proxy.IsValid()) return false;
    out = g_name_proxy;
    return true;
}

bool HaveNameProxy()
{
    std::lock_guard lock(g_proxyinfo_mutex);
    return g_name_proxy.IsValid();
}

bool IsProxy(const CNetAddr& addr)
{
    std::lock_guard lock(g_proxyinfo_mutex);
    // Unset entries hold the all-zero address, which is no proxy.
    return std::any_of(g_proxy_info.begin(), g_proxy_info.end(), [&](const proxyType& p) {
        return p.IsValid() && addr == static_cast<const CNetAddr&>(p.m_address);
    });
}

void ClearProxiesForTesting()
{
    std::lock_guard lock(g_proxyinfo_mutex);
    g_proxy_info.fill(proxyType());
    g_name_proxy = proxyType();
}

void InterruptSocks5(bool interrupt) { interruptSocks5Recv = interrupt; }

bool SetSocketNonBlocking(const SOCKET& socket, bool non_blocking)
{
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags == SOCKET_ERROR) return false;
    const int wanted = non_blocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(socket, F_SETFL, wanted) != SOCKET_ERROR;
}

bool SetSocketNoDelay(const SOCKET& socket)
{
    const int on = 1;
    return setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != SOCKET_ERROR;
}

std::unique_ptr<Sock> CreateSockTCP(const CService& address)
{
    sockaddr_storage storage{};
    socklen_t len = sizeof(storage);
    if (!address.GetSockAddr(reinterpret_cast<sockaddr*>(&storage), &len)) {
        LogPrintf("Cannot create socket for %s: unsupported network\n", address.ToString());
        return nullptr;
    }
    // Close-on-exec: programs the node runs (notification commands) must not
    // inherit its connections.
    SOCKET s = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return nullptr;
    (void)SetSocketNoDelay(s);
    if (!SetSocketNonBlocking(s, true)) {
        const int err = WSAGetLastError();
        CloseSocket(s);
        LogPrintf("Error setting socket to non-blocking: %s\n", NetworkErrorString(err));
        return nullptr;
    }
    return std::make_unique<Sock>(s);
}

bool ConnectSocketDirectly(const CService& address, const Sock& sock, int timeout_ms, bool is_manual)
{
    if (sock.Get() == INVALID_SOCKET) {
        LogPrintf("Cannot connect to %s: invalid socket\n", address.ToString());
        return false;
    }
    sockaddr_storage storage{};
    socklen_t len = sizeof(storage);
    if (!address.GetSockAddr(reinterpret_cast<sockaddr*>(&storage), &len)) {
        LogPrintf("Cannot connect to %s: unsupported network\n", address.ToString());
        return false;
    }
    if (sock.Connect(reinterpret_cast<const sockaddr*>(&storage), len) == 0) return true;

    const int err = WSAGetLastError();
    if (err == WSAEINPROGRESS || err == WSAEWOULDBLOCK || err == WSAEINVAL) {
        // The connect is under way: wait for it to finish, then read how it ended.
        Sock::Event occurred = 0;
        if (!sock.Wait(std::chrono::milliseconds{timeout_ms}, Sock::RECV | Sock::SEND, &occurred)) {
            LogPrintf("wait for connect to %s failed: %s\n", address.ToString(), NetworkErrorString(WSAGetLastError()));
            return false;
        }
        if (occurred == 0) {
            LogPrint(BCLog::NET, "connection attempt to %s timed out\n", address.ToString());
            return false;
        }
        int pending = 0;
        socklen_t pending_len = sizeof(pending);
        if (sock.GetSockOpt(SOL_SOCKET, SO_ERROR, &pending, &pending_len) == SOCKET_ERROR) {
            LogPrintf("getsockopt() for %s failed: %s\n", address.ToString(), NetworkErrorString(WSAGetLastError()));
            return false;
        }
        if (pending != 0) {
            LogConnectFailure(is_manual, "connect() to %s failed after wait: %s", address.ToString(), NetworkErrorString(pending));
            return false;
        }
        return true;
    }
    if (err == WSAEISCONN) return true;
    LogConnectFailure(is_manual, "connect() to %s failed: %s", address.ToString(), NetworkErrorString(err));
    return false;
}

bool ConnectThroughProxy(const proxyType& proxy, const std::string& host, uint16_t port, const Sock& sock, int timeout_ms, bool& proxy_failed)
{
    if (!ConnectSocketDirectly(proxy.m_address, sock, timeout_ms, /*is_manual=*/true)) {
        proxy_failed = true;
        return false;
    }
    if (proxy.m_randomize_credentials) {
        // Fresh credentials per connection: a Tor proxy then isolates each stream.
        ProxyCredentials random_auth;
        random_auth.username = random_auth.password = strprintf("%i", g_credential_counter++);
        return Socks5(host, port, &random_auth, sock);
    }
    return Socks5(host, port, nullptr, sock);
}

bool Socks5(const std::string& host, uint16_t port, const ProxyCredentials* auth, const Sock& sock)
{
    LogPrint(BCLog::NET, "SOCKS5 connecting %s\n", host);
    if (host.size() > 255) return error("Hostname too long");

    std::vector<uint8_t> greeting{0x05};
    if (auth != nullptr) {
        greeting.insert(greeting.end(), {0x02, 0x00, 0x02});
    } else {
        greeting.insert(greeting.end(), {0x01, 0x00});
    }
    if (!SendAll(sock, greeting)) return error("Error sending to proxy");

    uint8_t choice[2];
    if (InterruptibleRecv(choice, sizeof(choice), g_socks5_recv_timeout, sock) != IntrRecvError::OK) {
        LogPrintf("Socks5() connect to %s:%d failed: InterruptibleRecv() timeout or other failure\n", host, port);
        return false;
    }
    if (choice[0] != 0x05) return error("Proxy failed to initialize");

    if (choice[1] == 0x02 && auth != nullptr) {
        if (auth->username.size() > 255 || auth->password.size() > 255) return error("Proxy username or password too long");
        std::vector<uint8_t> msg{0x01, static_cast<uint8_t>(auth->username.size())};
        msg.insert(msg.end(), auth->username.begin(), auth->username.end());
        msg.push_back(static_cast<uint8_t>(auth->password.size()));
        msg.insert(msg.end(), auth->password.begin(), auth->password.end());
        if (!SendAll(sock, msg)) return error("Error sending authentication to proxy");
        LogPrint(BCLog::PROXY, "SOCKS5 sending proxy authentication %s:%s\n", auth->username, auth->password);
        uint8_t auth_reply[2];
        if (InterruptibleRecv(auth_reply, sizeof(auth_reply), g_socks5_recv_timeout, sock) != IntrRecvError::OK) {
            return error("Error reading proxy authentication response");
        }
        if (auth_reply[0] != 0x01 || auth_reply[1] != 0x00) return error("Proxy authentication unsuccessful");
    } else if (choice[1] != 0x00) {
        return error("Proxy requested wrong authentication method %02x", choice[1]);
    }

    std::vector<uint8_t> request{0x05, 0x01, 0x00, 0x03, static_cast<uint8_t>(host.size())};
    request.insert(request.end(), host.begin(), host.end());
    request.push_back(static_cast<uint8_t>(port >> 8));
    request.push_back(static_cast<uint8_t>(port & 0xff));
    if (!SendAll(sock, request)) return error("Error sending to proxy");

    uint8_t head[4];
    switch (InterruptibleRecv(head, sizeof(head), g_socks5_recv_timeout, sock)) {
    case IntrRecvError::OK: break;
    case IntrRecvError::Timeout: return false; // a slow Tor circuit is common; not worth a line
    default: return error("Error while reading proxy response");
    }
    if (head[0] != 0x05) return error("Proxy failed to accept request");
    if (head[1] != 0x00) {
        LogPrintf("Socks5() connect to %s:%d failed: %s\n", host, port, Socks5ErrorString(head[1]));
        return false;
    }
    if (head[2] != 0x00) return error("Error: malformed proxy response");

    uint8_t bound[256];
    size_t bound_len;
    switch (head[3]) {
    case 0x01: bound_len = 4; break;
    case 0x04: bound_len = 16; break;
    case 0x03: {
        if (InterruptibleRecv(bound, 1, g_socks5_recv_timeout, sock) != IntrRecvError::OK) return error("Error reading from proxy");
        bound_len = bound[0];
        break;
    }
    default: return error("Error: malformed proxy response");
    }
    if (InterruptibleRecv(bound, bound_len, g_socks5_recv_timeout, sock) != IntrRecvError::OK) {
        return error("Error reading from proxy");
    }
    if (InterruptibleRecv(bound, 2, g_socks5_recv_timeout, sock) != IntrRecvError::OK) return error("Error reading from proxy");
    LogPrint(BCLog::NET, "SOCKS5 connected %s\n", host);
    return true;
}
