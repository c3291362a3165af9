/*
 * Binds real loopback sockets through CConnman::BindListenPort and checks the stored permissions,
 * the error text and the list of listening sockets. The kernel picks the first port, PortOf reads
 * it back, and the later steps reuse that number, so they depend on the first bind.
 */
#include <addrman.h>
#include <net.h>

#include <netbase.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// The port the kernel gave a listening socket.
uint16_t PortOf(SOCKET s)
{
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len), 0);
    return ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                    : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

TEST(ListenTest, BindsLoopbackAndReportsAPortInUse)
{
    // Stopping a connection manager aborts SOCKS5 handshakes process-wide.
    struct Resume {
        // Declared ahead of connman, so this runs after the manager's destructor and clears the
        // flag which that one sets.
        ~Resume() { InterruptSocks5(false); }
    } resume;
    CAddrMan addrman;
    CConnman connman{0, 0, addrman};
    bilingual_str error;
    ASSERT_TRUE(connman.BindListenPort(LookupNumeric("127.0.0.1:0"), error, NetPermissionFlags::NoBan));
    ASSERT_EQ(connman.m_listen_sockets.size(), 1u);
    EXPECT_EQ(connman.m_listen_sockets[0].permissions, NetPermissionFlags::NoBan);
    const uint16_t port = PortOf(connman.m_listen_sockets[0].socket);

    // It accepts connections.
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the handshake for a listening socket, so this succeeds although the
    // manager was never started.
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    close(client);

    const CService same = LookupNumeric("127.0.0.1:" + std::to_string(port));
    EXPECT_FALSE(connman.BindListenPort(same, error, NetPermissionFlags::None));
    EXPECT_EQ(error.original, "Unable to bind to " + same.ToString() + " on this computer. Zelno Core is probably already running.");
    EXPECT_EQ(connman.m_listen_sockets.size(), 1u);

    // IPv6 loopback binds by itself, IPv6 only, on the same port number.
    const CService v6 = LookupNumeric("[::1]:" + std::to_string(port));
    // A host without IPv6 may refuse this bind, so the option is checked only on success. The
    // socket is then at index 1, as the failed bind added none.
    if (connman.BindListenPort(v6, error, NetPermissionFlags::None)) {
        int v6only = 0;
        socklen_t len = sizeof(v6only);
        getsockopt(connman.m_listen_sockets[1].socket, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &len);
        EXPECT_EQ(v6only, 1);
    }
}

} // namespace
