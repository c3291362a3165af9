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
#include <functional>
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
    NodeStack(ChainstateManager& chainman, CTxMemPool& mempool, CTxMemPool& stempool, const std::filesystem::path& dir, int index);
    ~NodeStack();
    NodeStack(const NodeStack&) = delete;
    NodeStack& operator=(const NodeStack&) = delete;

    /** Starts the socket loop and the message handler, listening on 127.0.0.1. */
    bool Start();

    /** Stops the threads and deletes every peer; the peer manager sees them go. */
    void Stop();

    uint16_t Port() const;

    PeerManagerImpl& Impl() { return static_cast<PeerManagerImpl&>(*peerman); }

    /** The single peer on the list, once there is exactly one (waits as PollUntil). */
    /** A reference on the node, so the socket thread cannot delete it while the
     *  test reads it (a peer that hangs up is deleted once nobody holds it). Drop
     *  it before the stack stops. */
    using NodeRef = std::shared_ptr<CNode>;
    NodeRef OnlyNode();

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
    explicit ClockPump(std::chrono::seconds step = std::chrono::seconds{60});
    ~ClockPump();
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
std::vector<SentMessage> ReadSent(int fd);

std::vector<std::string> Types(const std::vector<SentMessage>& msgs);

/** How long Expect waits for a peer's line, before this run's timeout factor. */
constexpr std::chrono::seconds PEER_LINE_WAIT{30};

/** Polls done every 10 ms until it holds or wait times this run's timeout factor
 *  has passed; what done gives last. */
bool PollUntil(const std::function<bool()>& done, std::chrono::seconds wait = PEER_LINE_WAIT);

/** The options that give a scripted peer (src/test/node/p2p_*peer.py) the waits
 *  of the test reading it: PEER_LINE_WAIT for each message it waits for, and
 *  this run's timeout factor on every wait. They come before its other arguments. */
std::vector<std::string> PeerWaitOptions();

/** The scripted peer (src/test/node/p2p_peer.py) with its wait options and arguments. */
std::vector<std::string> PythonPeer(std::vector<std::string> args);

/** The value of the next "key value" line of child, which must have key; waits
 *  PEER_LINE_WAIT times this run's timeout factor. */
std::string Expect(ChildProcess& child, const std::string& key);

/** The peer-manager tests' chain state: regtest with a mempool and a stem pool,
 *  the clock mocked, clean network-time samples. */
class PeerManTest : public ValidationTest
{
protected:
    PeerManTest() { m_with_stempool = true; }
    void SetUp() override;
    void TearDown() override;

    NodeStack& MakeStack();

    TempDir m_tmp;
    std::vector<std::unique_ptr<NodeStack>> m_stacks;
};

/** A message of type with payload for ProcessMessage, at the peer's version. */
void Deliver(PeerManager& peerman, CNode& node, const std::string& type, const std::vector<unsigned char>& payload = {});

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
void Handshake(PeerManager& peerman, CNode& node, ServiceFlags services = TEST_LOCAL_SERVICES);

/** A peer manager with peers over socket pairs and no threads: each test drives
 *  it message by message and send turn by send turn. */
class PeerManUnitTest : public PeerManTest
{
protected:
    struct TestPeer {
        CNode* node;
        int far;
    };

    void SetUp() override;
    void TearDown() override;

    /** A peer at ip:8333, through the handshake unless handshake is false. */
    TestPeer AddPeer(ConnectionType type, const std::string& ip = "1.2.3.4",
                     NetPermissionFlags permissions = NetPermissionFlags::None, bool handshake = true);
    void RemovePeer(const TestPeer& peer);

    PeerManagerImpl& Impl() { return m_stack->Impl(); }
    PeerRef Ref(const TestPeer& peer);
    int Score(const TestPeer& peer);
    /** One send turn, as the message handler gives it. */
    void SendTurn(const TestPeer& peer);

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

    std::vector<SentMessage> Take();

private:
    CConnman& m_connman;
    CNode* m_node;
    int m_fd;
    std::vector<unsigned char> m_bytes;
};

} // namespace test

#endif // ZELNO_TEST_NODE_PEERMAN_SETUP_H
