#ifndef ZELNO_TEST_NET_MICROSOCKS_H
#define ZELNO_TEST_NET_MICROSOCKS_H

// Loopback listeners and a microsocks SOCKS5 proxy on 127.0.0.1, run for one test.

#include <netbase.h>
#include <test/net/child_process.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test {

inline CService Loopback(uint16_t port) { return LookupNumeric("127.0.0.1", port, WrappedGetAddrInfo); }

/** A listening TCP socket on 127.0.0.1 at a port the system picked. */
struct Listener {
    SOCKET s{INVALID_SOCKET};
    uint16_t port{0};
    Listener()
    {
        s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(listen(s, 4), 0);
        socklen_t len = sizeof(addr);
        EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        port = ntohs(addr.sin_port);
    }
    ~Listener() { CloseSocket(s); }
    /** The next connection, or INVALID_SOCKET when none comes within the time. */
    SOCKET Accept(std::chrono::milliseconds within) const
    {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(within.count())) != 1) return INVALID_SOCKET;
        return accept(s, nullptr, nullptr);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
};

/** A loopback port that nothing listens on (it was free a moment ago). */
inline uint16_t FreePort()
{
    Listener l;
    return l.port;
}

/** Waits until something accepts connections on the loopback port. */
inline bool WaitForListener(uint16_t port)
{
    for (int i = 0; i < 200; ++i) {
        auto sock = CreateSockTCP(Loopback(port));
        if (sock && ConnectSocketDirectly(Loopback(port), *sock, 100, false)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return false;
}

/** microsocks on 127.0.0.1, with a user and password when given. */
struct Microsocks {
    uint16_t port{FreePort()};
    std::optional<test::ChildProcess> process;
    explicit Microsocks(const std::string& user = "", const std::string& password = "")
    {
        std::vector<std::string> argv{"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)};
        if (!user.empty()) argv.insert(argv.end(), {"-u", user, "-P", password});
        process.emplace(argv);
        EXPECT_TRUE(WaitForListener(port)) << "microsocks did not start";
    }
};

} // namespace test

#endif // ZELNO_TEST_NET_MICROSOCKS_H
