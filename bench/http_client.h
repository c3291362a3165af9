#ifndef ZELNO_BENCH_HTTP_CLIENT_H
#define ZELNO_BENCH_HTTP_CLIENT_H

// A free loopback port and a blocking keep-alive HTTP client for the benchmarks
// of the node's HTTP services.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace bench {

inline uint16_t FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

/** A blocking keep-alive client that sends one fixed request and reads each reply. */
class KeepAliveClient
{
public:
    KeepAliveClient(uint16_t port, std::string request) : m_request(std::move(request))
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~KeepAliveClient() { close(m_fd); }

    /** The reply's body; empty when the connection failed. */
    std::string RoundTrip()
    {
        if (!m_ok || ::send(m_fd, m_request.data(), m_request.size(), MSG_NOSIGNAL) != ssize_t(m_request.size())) return "";
        size_t head_end;
        while ((head_end = m_buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill()) return "";
        }
        const size_t len_at = m_buffer.find("Content-Length: ");
        if (len_at == std::string::npos || len_at > head_end) return "";
        const size_t length = std::stoul(m_buffer.substr(len_at + 16));
        while (m_buffer.size() < head_end + 4 + length) {
            if (!Fill()) return "";
        }
        std::string body = m_buffer.substr(head_end + 4, length);
        m_buffer.erase(0, head_end + 4 + length);
        return body;
    }

private:
    bool Fill()
    {
        char chunk[4096];
        const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
        if (n <= 0) return false;
        m_buffer.append(chunk, size_t(n));
        return true;
    }

    int m_fd;
    bool m_ok{false};
    std::string m_request;
    std::string m_buffer;
};

} // namespace bench

#endif // ZELNO_BENCH_HTTP_CLIENT_H
