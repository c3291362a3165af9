#include <net/node.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <hash.h>
#include <netbase.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class NodeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { SelectParams(CBaseChainParams::REGTEST); }

    static std::unique_ptr<CNode> MakeNode(ConnectionType type = ConnectionType::INBOUND, const std::string& name = "",
                                           const std::string& addr = "[2a00::7]:18444", bool onion = false,
                                           SOCKET sock = INVALID_SOCKET)
    {
        return std::make_unique<CNode>(3, NODE_NETWORK, sock, CAddress(LookupNumeric(addr), NODE_NONE), 0, 0, CAddress(),
                                       name, type, onion);
    }

    static Bytes Frame(const std::string& type, const Bytes& payload, bool good_checksum = true)
    {
        CSerializedNetMsg msg;
        msg.m_type = type;
        msg.m_payload = payload;
        std::vector<unsigned char> out;
        V1TransportSerializer().prepareForTransport(msg, out);
        if (!good_checksum) out[20] ^= 1;
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }
};

TEST_F(NodeTest, ReceivedBytesAreCountedPerTypeWithDropsUnderOther)
{
    auto node = MakeNode();
    ASSERT_EQ(node->mapRecvBytesPerMsgCmd.size(), getAllNetMessageTypes().size() + 1);
    EXPECT_EQ(node->mapRecvBytesPerMsgCmd.size(), 36u);

    Bytes stream = Frame("ping", Bytes(8, 1));
    for (const Bytes& m : {Frame("pong", Bytes(8, 2), false), Frame("zzunknown", Bytes(10, 3)), Frame("ping", Bytes(8, 4))}) {
        stream.insert(stream.end(), m.begin(), m.end());
    }
    // The bytes of a fourth message whose header is still incomplete.
    stream.insert(stream.end(), {'Z', 'L'});

    SetMockTime(1'000); // the receive time is the system clock, not the mocked one
    bool complete = false;
    ASSERT_TRUE(node->ReceiveMsgBytes(stream, complete));
    SetMockTime(0);
    EXPECT_TRUE(complete);
    EXPECT_EQ(node->m_recv_queue.size(), 3u);
    EXPECT_GT(node->m_last_recv.load(), 1'000'000'000);
    EXPECT_EQ(node->mapRecvBytesPerMsgCmd.at("ping"), 64u);
    EXPECT_EQ(node->mapRecvBytesPerMsgCmd.at("pong"), 0u);
    EXPECT_EQ(node->mapRecvBytesPerMsgCmd.at("*other*"), 32u + 34u);
    EXPECT_EQ(node->mapRecvBytesPerMsgCmd.size(), 36u);

    CNodeStats stats;
    node->copyStats(stats, {});
    EXPECT_EQ(stats.recv_bytes, stream.size());
    EXPECT_EQ(stats.recv_bytes_per_msg_type, node->mapRecvBytesPerMsgCmd);

    complete = true;
    ASSERT_TRUE(node->ReceiveMsgBytes(Bytes{'N'}, complete));
    EXPECT_FALSE(complete);
    // A wrong magic is fatal.
    EXPECT_FALSE(node->ReceiveMsgBytes(Bytes(22, 0), complete));
}

TEST_F(NodeTest, NewRecordDefaults)
{
    auto node = MakeNode();
    EXPECT_EQ(node->GetAddrName(), "[2a00::7]:18444");
    node->MaybeSetAddrName("other");
    EXPECT_EQ(node->GetAddrName(), "[2a00::7]:18444");
    EXPECT_EQ(MakeNode(ConnectionType::MANUAL, "host.example:1")->GetAddrName(), "host.example:1");
    EXPECT_EQ(node->m_min_ping_time.load(), 9'223'372'036'854'775'807);
    EXPECT_EQ(node->GetCommonVersion(), 209);

    CNodeStats stats;
    node->copyStats(stats, {});
    EXPECT_TRUE(stats.inbound);
    EXPECT_EQ(stats.addr_local, "");
    EXPECT_TRUE(stats.send_bytes_per_msg_type.empty());
    EXPECT_EQ(stats.network, NET_IPV6);

    node->SetAddrLocal(LookupNumeric("1.2.3.4:8333"));
    node->SetAddrLocal(LookupNumeric("5.6.7.8:8333"));
    node->copyStats(stats, {});
    EXPECT_EQ(stats.addr_local, "1.2.3.4:8333");

    auto onion = MakeNode(ConnectionType::INBOUND, "", "127.0.0.1:1234", true);
    EXPECT_EQ(onion->ConnectedThroughNetwork(), NET_ONION);
    EXPECT_DEATH(MakeNode(ConnectionType::MANUAL, "", "127.0.0.1:1234", true), "conn_type_in == ConnectionType::INBOUND");
}

TEST_F(NodeTest, BlockRelayOnlyPeersHaveNoTransactionRelay)
{
    auto node = MakeNode(ConnectionType::BLOCK_RELAY_ONLY);
    EXPECT_EQ(node->m_tx_relay, nullptr);
    node->AddKnownTx(uint256::ONE);
    CNodeStats stats;
    node->copyStats(stats, {});
    EXPECT_FALSE(stats.relay_txs);
    EXPECT_EQ(stats.fee_filter, 0);

    auto full = MakeNode(ConnectionType::OUTBOUND_FULL_RELAY);
    full->AddKnownTx(uint256::ONE);
    EXPECT_TRUE(full->m_tx_relay->m_known_inventory.contains(uint256::ONE));
}

TEST_F(NodeTest, CloseSocketDisconnectClosesOnce)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    auto node = MakeNode(ConnectionType::INBOUND, "", "127.0.0.1:1", false, fds[0]);
    node->CloseSocketDisconnect();
    EXPECT_TRUE(node->m_disconnect);
    EXPECT_EQ(node->m_socket, INVALID_SOCKET);
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1); // closed
    node->CloseSocketDisconnect();
    EXPECT_EQ(node->m_socket, INVALID_SOCKET);
    close(fds[1]);
}

TEST_F(NodeTest, ConnectionTypeTexts)
{
    const std::vector<std::string> texts{"inbound", "outbound-full-relay", "manual", "feeler", "block-relay-only", "addr-fetch"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ConnectionTypeAsString(static_cast<ConnectionType>(i)), texts[i]);
}

} // namespace
