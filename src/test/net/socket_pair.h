#ifndef ZELNO_TEST_NET_SOCKET_PAIR_H
#define ZELNO_TEST_NET_SOCKET_PAIR_H

#include <util/sock.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <memory>
#include <string>

namespace test {

/** Two connected non-blocking stream sockets: `ours` as a Sock under test, and
 *  the raw far end, which a test writes to, reads from or closes. */
struct SocketPair {
    std::unique_ptr<Sock> ours;
    SOCKET theirs{INVALID_SOCKET};

    SocketPair()
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        ours = std::make_unique<Sock>(fds[0]);
        theirs = fds[1];
    }
    ~SocketPair() { CloseSocket(theirs); }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    void Write(const std::string& data) const
    {
        ASSERT_EQ(send(theirs, data.data(), data.size(), MSG_NOSIGNAL), (ssize_t)data.size());
    }
    /** Everything the far end can read now, without waiting. */
    std::string ReadAvailable(SOCKET s) const
    {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = recv(s, buf, sizeof(buf), MSG_DONTWAIT)) > 0;) out.append(buf, n);
        return out;
    }
};

} // namespace test

#endif // ZELNO_TEST_NET_SOCKET_PAIR_H
