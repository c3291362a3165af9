#ifndef ZELNO_TEST_NODE_PEERMAN_SETUP_H
#define ZELNO_TEST_NODE_PEERMAN_SETUP_H

// What the peer manager's tests share: a node stack (address manager, ban
// manager, connection manager and peer manager over the fixture's chain state and
// pools) that can listen on 127.0.0.1 and connect out; peers over socket pairs
// that no thread serves, for driving the peer manager message by message; a
// capture of the "net" log; a clock pump; and the scripted Python peer.

#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <logging.h>
#include <net.h>
#include <net/local.h>
#include <net_processing.h>
#include <net_processing/impl.h>
#include <netbase.h>
#include <scheduler.h>
#include <streams.h>
#include <timedata.h>
#include <util/time.h>
#include <version.h>

#include <test/lib/log_capture.h>
#include <test/lib/paths.h>
#include <test/lib_node/manual_connman.h>
#include <test/lib_node/validation_fixture.h>
#include <test/net/child_process.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test {

/** One node's networking over the fixture's chain state and pools. */
class NodeStack
{
public:
    NodeStack(ChainstateManager& chainman, CTxMemPool& mempool, CTxMemPool& stempool, const std::filesystem::path& dir, int index)
        : banman(fs::path((dir / ("banlist" + std::to_string(index))).string()), nullptr, DEFAULT_MISBEHAVING_BANTIME),
          connman(/*seed0=*/1 + 2 * index, /*seed1=*/2 + 2 * index, addrman),
          peerman(PeerManager::make(Params(), connman, addrman, &banman, m_idle_scheduler, chainman, mempool,
                                    stempool, /*ignore_incoming_txs=*/false))
    {
    }
    ~NodeStack() { Stop(); }
    NodeStack(const NodeStack&) = delete;
    NodeStack& operator=(const NodeStack&) = delete;

    /** Starts the socket loop and the message handler, listening on 127.0.0.1. */
    bool Start()
    {
        CConnman::Options options;
        options.local_services = TEST_LOCAL_SERVICES;
        options.max_connections = 125;
        options.max_outbound_full_relay = 8;
        options.max_outbound_block_relay = 2;
        options.max_feeler = 1;
        options.max_addnode = 8;
        options.msgproc = peerman.get();
        options.banman = &banman;
        options.send_buffer_max_size = 1'000'000;
        options.receive_flood_size = 5'000'000;
        options.binds = {LookupNumeric("127.0.0.1", 0)};
        options.use_addrman_outgoing = false;
        m_started = connman.Start(m_start_scheduler, options);
        return m_started;
    }

    /** Stops the threads and deletes every peer; the peer manager sees them go. */
    void Stop()
    {
        if (!m_started) {
            for (CNode* node : connman.Nodes()) connman.RemoveNode(*peerman, node);
            return;
        }
        m_started = false;
        connman.Interrupt();
        connman.StopThreads();
        connman.StopNodes();
        InterruptSocks5(false);
    }

    uint16_t Port() const
    {
        sockaddr_in sa{};
        socklen_t len = sizeof(sa);
        EXPECT_EQ(getsockname(connman.m_listen_sockets.at(0).socket, reinterpret_cast<sockaddr*>(&sa), &len), 0);
        return ntohs(sa.sin_port);
    }

    PeerManagerImpl& Impl() { return static_cast<PeerManagerImpl&>(*peerman); }

    /** The single peer on the list, once there is exactly one (waits up to 10 s). */
    /** A reference on the node, so the socket thread cannot delete it while the
     *  test reads it (a peer that hangs up is deleted once nobody holds it). Drop
     *  it before the stack stops. */
    using NodeRef = std::shared_ptr<CNode>;
    NodeRef OnlyNode()
    {
        for (int i = 0; i < 1000; ++i) {
            auto nodes = connman.NodeRefs();
            if (nodes.size() == 1) return nodes[0];
            nodes.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
        ADD_FAILURE() << "no single peer: " << connman.Nodes().size();
        return nullptr;
    }

    CAddrMan addrman{/*deterministic=*/true};
    BanMan banman;
    TestConnman connman;

private:
    /** Never serviced: the peer manager's timed jobs do not run in tests. */
    CScheduler m_idle_scheduler;
    CScheduler m_start_scheduler;
    bool m_started{false};

public:
    std::unique_ptr<PeerManager> peerman;

    /** The peer manager's timed jobs, which run only when a test services them. */
    CScheduler& IdleScheduler() { return m_idle_scheduler; }
};

/** The process's log with the net category on, for the peer-manager tests. */
class NetLog : public test::LogCapture
{
public:
    explicit NetLog(const std::filesystem::path& dir) : LogCapture(dir, BCLog::NET) {}
};

/** Moves the mocked clock forward by step every millisecond while it lives, so
 *  that the node's Poisson send timers come due. */
class ClockPump
{
public:
    explicit ClockPump(std::chrono::seconds step = std::chrono::seconds{60}) : m_thread([this, step] {
        while (!m_stop) {
            SetMockTime(GetMockTime() + step.count());
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
    })
    {
    }
    ~ClockPump()
    {
        m_stop = true;
        m_thread.join();
    }
    ClockPump(const ClockPump&) = delete;
    ClockPump& operator=(const ClockPump&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

/** A message the node sent: type and payload. */
struct SentMessage {
    std::string type;
    std::vector<unsigned char> payload;
};

/** Cuts every complete frame the node wrote into fd so far into messages. */
inline std::vector<SentMessage> ReadSent(int fd)
{
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    for (ssize_t n; (n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::vector<SentMessage> out;
    size_t pos = 0;
    while (bytes.size() - pos >= CMessageHeader::HEADER_SIZE) {
        const char* name = reinterpret_cast<const char*>(&bytes[pos + 4]);
        std::string type(name, strnlen(name, CMessageHeader::COMMAND_SIZE));
        const uint32_t len = bytes[pos + 16] | bytes[pos + 17] << 8 | bytes[pos + 18] << 16 | uint32_t{bytes[pos + 19]} << 24;
        EXPECT_LE(pos + CMessageHeader::HEADER_SIZE + len, bytes.size());
        const auto begin = bytes.begin() + pos + CMessageHeader::HEADER_SIZE;
        out.push_back({type, std::vector<unsigned char>(begin, begin + len)});
        pos += CMessageHeader::HEADER_SIZE + len;
    }
    return out;
}

inline std::vector<std::string> Types(const std::vector<SentMessage>& msgs)
{
    std::vector<std::string> types;
    for (const auto& m : msgs) types.push_back(m.type);
    return types;
}

/** The scripted peer (src/test/node/p2p_peer.py) with its arguments. */
inline std::vector<std::string> PythonPeer(std::vector<std::string> args)
{
    std::vector<std::string> argv{Python3(), (SourceDir() / "src" / "test" / "node" / "p2p_peer.py").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

/** The value of the next "key value" line of child, which must have key. */
inline std::string Expect(ChildProcess& child, const std::string& key)
{
    const std::optional<std::string> line = child.ReadLine(std::chrono::seconds{30});
    if (!line) {
        ADD_FAILURE() << "no line \"" << key << " ...\" from the peer";
        return "";
    }
    EXPECT_EQ(line->substr(0, line->find(' ')), key) << *line;
    const size_t space = line->find(' ');
    return space == std::string::npos ? "" : line->substr(space + 1);
}

/** The peer-manager tests' chain state: regtest with a mempool and a stem pool,
 *  the clock mocked, clean network-time samples. */
class PeerManTest : public ValidationTest
{
protected:
    PeerManTest() { m_with_stempool = true; }
    void SetUp() override
    {
        ValidationTest::SetUp();
        TestOnlyResetTimeData();
    }
    void TearDown() override
    {
        m_stacks.clear();
        TestOnlyResetTimeData();
        ValidationTest::TearDown();
    }

    NodeStack& MakeStack()
    {
        m_stacks.push_back(std::make_unique<NodeStack>(*m_chainman, *m_mempool, *m_stempool, m_tmp.path(),
                                                       static_cast<int>(m_stacks.size())));
        return *m_stacks.back();
    }

    TempDir m_tmp;
    std::vector<std::unique_ptr<NodeStack>> m_stacks;
};

/** A message of type with payload for ProcessMessage, at the peer's version. */
inline void Deliver(PeerManager& peerman, CNode& node, const std::string& type,
                    const std::vector<unsigned char>& payload = {})
{
    CDataStream stream(payload, SER_NETWORK, node.GetCommonVersion());
    std::atomic<bool> interrupt{false};
    peerman.ProcessMessage(node, type, stream, std::chrono::microseconds{0}, interrupt);
}

/** Serializes values for the network at version. */
template <typename... Args>
std::vector<unsigned char> Payload(int version, const Args&... args)
{
    std::vector<unsigned char> out;
    CVectorWriter{SER_NETWORK, version, out, 0, args...};
    return out;
}

/** Brings a paired peer through the handshake at PROTOCOL_VERSION: version
 *  (with services), then verack. */
inline void Handshake(PeerManager& peerman, CNode& node, ServiceFlags services = TEST_LOCAL_SERVICES)
{
    const CAddress none{CService{}, NODE_NONE};
    Deliver(peerman, node, "version",
            Payload(INIT_PROTO_VERSION, PROTOCOL_VERSION, static_cast<uint64_t>(services), GetTime(), none, none,
                    uint64_t{12345}, std::string{"/test/"}, 0, true));
    Deliver(peerman, node, "verack");
}

/** A peer manager with peers over socket pairs and no threads: each test drives
 *  it message by message and send turn by send turn. */
class PeerManUnitTest : public PeerManTest
{
protected:
    struct TestPeer {
        CNode* node;
        int far;
    };

    void SetUp() override
    {
        PeerManTest::SetUp();
        m_log = std::make_unique<NetLog>(m_tmp.path());
        m_stack = &MakeStack();
    }
    void TearDown() override
    {
        m_stacks.clear();
        for (int fd : m_fds) close(fd);
        m_log.reset();
        PeerManTest::TearDown();
    }

    /** A peer at ip:8333, through the handshake unless handshake is false. */
    TestPeer AddPeer(ConnectionType type, const std::string& ip = "1.2.3.4",
                     NetPermissionFlags permissions = NetPermissionFlags::None, bool handshake = true)
    {
        TestPeer peer{nullptr, -1};
        peer.node = m_stack->connman.AddPairedNode(*m_stack->peerman, type, CAddress{LookupNumeric(ip, 8333), NODE_NONE},
                                                   &peer.far, permissions);
        m_fds.push_back(peer.far);
        if (handshake) Handshake(*m_stack->peerman, *peer.node);
        ReadSent(peer.far);
        return peer;
    }
    void RemovePeer(const TestPeer& peer) { m_stack->connman.RemoveNode(*m_stack->peerman, peer.node); }

    PeerManagerImpl& Impl() { return m_stack->Impl(); }
    PeerRef Ref(const TestPeer& peer) { return Impl().GetPeerRef(peer.node->GetId()); }
    int Score(const TestPeer& peer)
    {
        const PeerRef ref = Ref(peer);
        return WITH_LOCK(ref->m_misbehaviour_mutex, return ref->m_misbehaviour_score);
    }
    /** One send turn, as the message handler gives it. */
    void SendTurn(const TestPeer& peer)
    {
        LOCK(peer.node->m_send_processing_mutex);
        m_stack->peerman->SendMessages(peer.node);
    }

    std::unique_ptr<NetLog> m_log;
    NodeStack* m_stack{nullptr};
    std::vector<int> m_fds;
};

/** Every frame the node sends to one paired peer, however many there are: the
 *  node's send queue is written out as the test end reads. */
class Wire
{
public:
    Wire(CConnman& connman, CNode* node, int fd) : m_connman(connman), m_node(node), m_fd(fd) {}

    std::vector<SentMessage> Take()
    {
        std::vector<SentMessage> out;
        for (bool progress = true; progress;) {
            progress = false;
            {
                LOCK(m_node->m_send_mutex);
                if (m_connman.SocketSendData(*m_node) > 0) progress = true;
            }
            unsigned char buf[65536];
            for (ssize_t n; (n = recv(m_fd, buf, sizeof(buf), MSG_DONTWAIT)) > 0;) {
                m_bytes.insert(m_bytes.end(), buf, buf + n);
                progress = true;
            }
            size_t pos = 0;
            while (m_bytes.size() - pos >= CMessageHeader::HEADER_SIZE) {
                const char* name = reinterpret_cast<const char*>(&m_bytes[pos + 4]);
                const uint32_t len = m_bytes[pos + 16] | m_bytes[pos + 17] << 8 | m_bytes[pos + 18] << 16 |
                                     uint32_t{m_bytes[pos + 19]} << 24;
                if (m_bytes.size() - pos < CMessageHeader::HEADER_SIZE + len) break;
                const auto begin = m_bytes.begin() + pos + CMessageHeader::HEADER_SIZE;
                out.push_back({std::string(name, strnlen(name, CMessageHeader::COMMAND_SIZE)),
                               std::vector<unsigned char>(begin, begin + len)});
                pos += CMessageHeader::HEADER_SIZE + len;
            }
            m_bytes.erase(m_bytes.begin(), m_bytes.begin() + pos);
        }
        return out;
    }

private:
    CConnman& m_connman;
    CNode* m_node;
    int m_fd;
    std::vector<unsigned char> m_bytes;
};

} // namespace test

#endif // ZELNO_TEST_NODE_PEERMAN_SETUP_H
