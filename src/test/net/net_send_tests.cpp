#include <addrman.h>
#include <net.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <netbase.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

class SendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds), 0);
        const int small = 4096;
        setsockopt(m_fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
        setsockopt(m_fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        for (int fd : m_fds) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        m_node = std::make_unique<CNode>(1, NODE_NONE, m_fds[0], CAddress(LookupNumeric("127.0.0.1:1"), NODE_NONE), 0, 0,
                                         CAddress(), "", ConnectionType::INBOUND);
        m_connman.m_send_buffer_max_size = 100'000;
    }
    void TearDown() override
    {
        m_node.reset(); // closes m_fds[0]
        if (m_fds[1] >= 0) close(m_fds[1]);
    }
    ~SendTest() override
    {
        // Stopping a connection manager aborts SOCKS5 handshakes process-wide.
        InterruptSocks5(false);
    }

    Bytes ReadAvailable()
    {
        Bytes out;
        unsigned char buf[65536];
        ssize_t n;
        while ((n = read(m_fds[1], buf, sizeof(buf))) > 0) out.insert(out.end(), buf, buf + n);
        return out;
    }

    static CSerializedNetMsg Message(const char* type, size_t size)
    {
        CSerializedNetMsg msg;
        msg.m_type = type;
        for (size_t i = 0; i < size; ++i) msg.m_payload.push_back(static_cast<unsigned char>(i * 7));
        return msg;
    }

    static Bytes Framed(const CSerializedNetMsg& msg)
    {
        CSerializedNetMsg copy;
        copy.m_type = msg.m_type;
        copy.m_payload = msg.m_payload;
        Bytes header;
        V1TransportSerializer().prepareForTransport(copy, header);
        header.insert(header.end(), msg.m_payload.begin(), msg.m_payload.end());
        return header;
    }

    int m_fds[2]{-1, -1};
    CAddrMan m_addrman;
    CConnman m_connman{0, 0, m_addrman};
    std::unique_ptr<CNode> m_node;
};

TEST_F(SendTest, SmallMessageGoesOutAtOnce)
{
    const Bytes expected = Framed(Message("ping", 8));
    m_connman.PushMessage(m_node.get(), Message("ping", 8));
    m_connman.PushMessage(m_node.get(), Message("verack", 0));
    {
        LOCK(m_node->m_send_mutex);
        EXPECT_TRUE(m_node->m_send_queue.empty());
        EXPECT_EQ(m_node->nSendSize, 0u);
        EXPECT_EQ(m_node->m_send_bytes, 32u + 24u);
        EXPECT_EQ(m_node->mapSendBytesPerMsgCmd.at("ping"), 32u);
        EXPECT_EQ(m_node->mapSendBytesPerMsgCmd.at("verack"), 24u);
    }
    Bytes got = ReadAvailable();
    ASSERT_EQ(got.size(), 56u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 32), expected);
}

TEST_F(SendTest, LargeMessageIsDrainedInPiecesAndPausesTheSender)
{
    const CSerializedNetMsg big = Message("block", 1'000'000);
    const Bytes expected = Framed(big);
    m_connman.PushMessage(m_node.get(), Message("block", 1'000'000));
    {
        LOCK(m_node->m_send_mutex);
        EXPECT_FALSE(m_node->m_send_queue.empty());
        EXPECT_TRUE(m_node->m_pause_send);
        EXPECT_LT(m_node->m_send_bytes, expected.size());
    }
    Bytes got;
    for (int round = 0; round < 100000 && got.size() < expected.size(); ++round) {
        const Bytes part = ReadAvailable();
        got.insert(got.end(), part.begin(), part.end());
        LOCK(m_node->m_send_mutex);
        m_connman.SocketSendData(*m_node);
    }
    const Bytes rest = ReadAvailable();
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, expected);
    LOCK(m_node->m_send_mutex);
    EXPECT_TRUE(m_node->m_send_queue.empty());
    EXPECT_EQ(m_node->nSendSize, 0u);
    EXPECT_EQ(m_node->nSendOffset, 0u);
    EXPECT_FALSE(m_node->m_pause_send);
}

TEST_F(SendTest, ClosedPeerIsDisconnectedWithoutSigpipe)
{
    close(m_fds[1]);
    m_fds[1] = -1;
    m_connman.PushMessage(m_node.get(), Message("ping", 8));
    EXPECT_TRUE(m_node->m_disconnect);
    EXPECT_EQ(m_node->m_socket, INVALID_SOCKET);
    LOCK(m_node->m_send_mutex);
    EXPECT_EQ(m_node->m_send_queue.size(), 2u); // stays until the peer is removed
}

} // namespace
