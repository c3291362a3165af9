#ifndef ZELNO_TEST_NET_TEST_CONNMAN_H
#define ZELNO_TEST_NET_TEST_CONNMAN_H

// A connection manager with its inner steps reachable, socket-less peers for table
// tests, and a socket factory that sends every outbound connect to one loopback
// port whatever address was asked for (so the planner can use routable addresses
// from the address manager while all traffic stays on 127.0.0.1).

#include <addrman.h>
#include <banman.h>
#include <net.h>
#include <netbase.h>
#include <scheduler.h>
#include <test/net/recording_processor.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace test {

class TestConnman : public CConnman
{
public:
    using CConnman::CConnman;
    using CConnman::CloseDandelionConnections;
    using CConnman::ConnectNode;
    using CConnman::RegisterInboundDandelion;
    using CConnman::RegisterOutboundDandelion;
    using CConnman::ThreadDandelionShuffle;
    using CConnman::ThreadDNSAddressSeed;
    using CConnman::ThreadOpenConnections;
    using CConnman::m_nodes;

    /** A listed peer without a socket, registered as a new connection of type. */
    CNode* AddFakePeer(ConnectionType type, const CAddress& addr = CAddress(), bool handshake_done = true,
                       const CAddress& addr_bind = CAddress())
    {
        const NodeId id = GetNewNodeId();
        CNode* node = new CNode(id, NODE_NETWORK, INVALID_SOCKET, addr, 0, 1000 + id, addr_bind, "", type);
        node->m_successfully_connected = handshake_done;
        LOCK(cs_vNodes);
        m_nodes.push_back(node);
        if (type == ConnectionType::INBOUND) {
            RegisterInboundDandelion(node);
        } else {
            RegisterOutboundDandelion(node);
        }
        m_fakes.push_back(node);
        return node;
    }

    /** Takes a fake peer out as the disconnection pass would, and deletes it. */
    void RemoveFakePeer(CNode* node)
    {
        {
            LOCK(cs_vNodes);
            m_nodes.erase(std::remove(m_nodes.begin(), m_nodes.end(), node), m_nodes.end());
            CloseDandelionConnections(node);
        }
        m_fakes.erase(std::remove(m_fakes.begin(), m_fakes.end(), node), m_fakes.end());
        delete node;
    }

    /** After StopNodes, which deleted them with the other peers. */
    void ForgetFakePeers() { m_fakes.clear(); }

    ~TestConnman() override
    {
        Interrupt();
        StopThreads();
        while (!m_fakes.empty()) RemoveFakePeer(m_fakes.back());
    }

private:
    std::vector<CNode*> m_fakes;
};

/** One side: its own address manager, ban list, processor and manager. */
struct ManagerSide {
    explicit ManagerSide(const fs::path& dir, uint64_t seed)
        : banman(dir / ("banlist" + std::to_string(seed)), nullptr, 86400),
          connman(std::make_unique<TestConnman>(seed, seed + 1, addrman))
    {
        options.max_connections = 125;
        options.max_outbound_full_relay = 8;
        options.max_outbound_block_relay = 2;
        options.max_feeler = 1;
        options.max_addnode = 8;
        options.msgproc = &proc;
        options.banman = &banman;
        options.send_buffer_max_size = 1'000'000;
        options.receive_flood_size = test::RecordingProcessor::FLOOD_SIZE;
        options.binds = {LookupNumeric("127.0.0.1:0")};
        options.use_addrman_outgoing = false;
    }

    uint16_t Port(size_t i = 0) const
    {
        sockaddr_storage sa{};
        socklen_t len = sizeof(sa);
        EXPECT_EQ(getsockname(connman->m_listen_sockets.at(i).socket, reinterpret_cast<sockaddr*>(&sa), &len), 0);
        CService s;
        s.SetSockAddr(reinterpret_cast<const sockaddr*>(&sa));
        return s.GetPort();
    }
    CAddress Addr() const { return CAddress(LookupNumeric("127.0.0.1", Port()), NODE_NONE); }

    /** A listed peer, held: the disconnection pass deletes a peer only once no
     *  reference is left, so the socket thread cannot delete it under the test.
     *  Drop every handle before the manager stops, which deletes its peers
     *  whatever their references. */
    using NodeRef = std::shared_ptr<CNode>;

    /** The listed peers, each taken under the lock. */
    std::vector<NodeRef> Nodes()
    {
        std::vector<NodeRef> out;
        LOCK(connman->cs_vNodes);
        for (CNode* node : connman->m_nodes) out.emplace_back(node->AddRef(), [](CNode* n) { n->Release(); });
        return out;
    }

    test::RecordingProcessor proc;
    CAddrMan addrman{/*deterministic=*/true};
    BanMan banman;
    CScheduler scheduler;
    CConnman::Options options;
    std::unique_ptr<TestConnman> connman;
};

/** Polls pred every 10 ms for up to 10 s. */
template <typename Pred>
bool WaitUntil(Pred pred)
{
    for (int i = 0; i < 1000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return pred();
}

/** A TCP socket whose connect always goes to 127.0.0.1 at one port. */
class LoopbackOnlySock final : public Sock
{
public:
    LoopbackOnlySock(SOCKET s, uint16_t port) : Sock(s), m_port(port) {}
    int Connect(const sockaddr*, socklen_t) const override
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(Get(), reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }

private:
    const uint16_t m_port;
};

/** Makes CreateSock hand out LoopbackOnlySocks to port while it lives. */
class ScopedLoopbackConnects
{
public:
    explicit ScopedLoopbackConnects(uint16_t port) : m_saved(CreateSock)
    {
        CreateSock = [port](const CService&) -> std::unique_ptr<Sock> {
            auto plain = CreateSockTCP(LookupNumeric("127.0.0.1"));
            if (!plain) return nullptr;
            return std::make_unique<LoopbackOnlySock>(plain->Release(), port);
        };
    }
    ~ScopedLoopbackConnects() { CreateSock = m_saved; }
    ScopedLoopbackConnects(const ScopedLoopbackConnects&) = delete;
    ScopedLoopbackConnects& operator=(const ScopedLoopbackConnects&) = delete;

private:
    std::function<std::unique_ptr<Sock>(const CService&)> m_saved;
};

/** Makes every name lookup answer from a table while it lives; other names only
 *  resolve as numeric literals, so no query ever leaves the process. */
class ScopedResolver
{
public:
    using Table = std::vector<std::pair<std::string, std::vector<CNetAddr>>>;
    explicit ScopedResolver(Table table) : m_saved(g_dns_lookup)
    {
        g_dns_lookup = [this, table = std::move(table)](const std::string& name, bool) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_asked.push_back(name);
            }
            for (const auto& [n, addrs] : table) {
                if (n == name) return addrs;
            }
            return WrappedGetAddrInfo(name, /*allow_lookup=*/false);
        };
    }
    ~ScopedResolver() { g_dns_lookup = m_saved; }
    ScopedResolver(const ScopedResolver&) = delete;
    ScopedResolver& operator=(const ScopedResolver&) = delete;

    std::vector<std::string> Asked()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }

private:
    DNSLookupFn m_saved;
    std::mutex m_mutex;
    std::vector<std::string> m_asked;
};

} // namespace test

#endif // ZELNO_TEST_NET_TEST_CONNMAN_H
