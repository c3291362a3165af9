// The test peer of the functional framework (Python, written from the protocol
// rules alone) against a listening connection manager: framing, the checks on
// what a peer sends, the receive flood pause, inactivity and an abrupt reset,
// each also with more than 1,024 descriptors open, so the socket loop serves
// descriptors that select() could not.

#include <net.h>

#include <addrman.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <netbase.h>
#include <scheduler.h>
#include <util/time.h>

#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/net/child_process.h>
#include <test/net/recording_processor.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

/** Holds count descriptors open (raising the soft limit as needed) for its life. */
class OpenDescriptors
{
public:
    // Allows 256 descriptors beyond count for what the test itself opens: 1100 asks for a soft
    // limit of 1356. The soft limit may rise no further than the hard one, so fewer than count may
    // end up open; callers compare size() with what they asked for.
    explicit OpenDescriptors(size_t count)
    {
        rlimit lim{};
        getrlimit(RLIMIT_NOFILE, &lim);
        m_old = lim;
        if (lim.rlim_cur < count + 256) {
            lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, count + 256);
            setrlimit(RLIMIT_NOFILE, &lim);
        }
        for (size_t i = 0; i < count; ++i) {
            const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            // A failed open ends the loop quietly; the shortfall shows in size(), which SetUp
            // asserts on.
            if (fd < 0) break;
            m_fds.push_back(fd);
        }
    }
    ~OpenDescriptors()
    {
        for (int fd : m_fds) close(fd);
        // The saved limits go back so later tests in this process start from the same soft limit.
        setrlimit(RLIMIT_NOFILE, &m_old);
    }
    size_t size() const { return m_fds.size(); }

private:
    std::vector<int> m_fds;
    rlimit m_old{};
};

// Room for ten messages at the 124 bytes each that the receive queue counts for one. The flood
// test depends on this: ten give 1240, exactly the limit, and the eleventh gives 1364.
constexpr size_t FLOOD_SIZE{10 * 124};

// The parameter is the number of descriptors held open before the node creates its sockets. The
// kernel hands out the lowest free number, so with 1100 held the node's sockets are numbered above
// 1024.
class PythonPeerTest : public ::testing::TestWithParam<size_t>
{
protected:
    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        // The data directory path is cached process-wide; without this a path from an earlier test
        // could win over the temporary -datadir.
        gArgs.ClearPathCache();
        m_descriptors = std::make_unique<OpenDescriptors>(GetParam());
        // Fails at once when the hard limit is too low, instead of running the large case with
        // small descriptor numbers.
        ASSERT_EQ(m_descriptors->size(), GetParam());
        m_options = test::LoopbackListenerOptions(m_proc, FLOOD_SIZE);
    }
    void TearDown() override
    {
        // The child goes first, then the manager in the order interrupt, join threads, drop nodes.
        // This also runs when an assertion ended the test early, so it cannot count on the test
        // having stopped anything.
        m_peer.reset();
        if (m_connman) {
            m_connman->Interrupt();
            m_connman->StopThreads();
            m_connman->StopNodes();
        }
        m_connman.reset();
        InterruptSocks5(false); // stopping a connection manager aborts SOCKS5 process-wide
        // Mock time is global to the process and would leak into the next test.
        SetMockTime(0);
        m_descriptors.reset();
        gArgs.ClearPathCache();
    }

    /** Starts the node and the peer playing scenario; expects its first line. */
    void Play(const std::string& scenario)
    {
        ASSERT_TRUE(m_connman->Start(m_scheduler, m_options));
        sockaddr_in sa{};
        socklen_t len = sizeof(sa);
        const SOCKET listener = m_connman->m_listen_sockets.at(0).socket;
        // Reads back the port really bound, which the script needs as its first argument.
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len), 0);
        if (GetParam() > 1024) {
            // Shows that the large case tests what it claims: a descriptor this high does not fit
            // in an fd_set.
            EXPECT_GT(listener, 1024);
        }
        const auto script = test::SourceDir() / "src" / "test" / "net" / "p2p_peer_scenarios.py";
        m_peer = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{test::Python3(), script.string(), std::to_string(ntohs(sa.sin_port)), scenario});
        Expect("connected");
        // The kernel completes a connection before the node accepts it, so the peer's "connected"
        // does not yet mean the node knows the peer. Callers that run Play again must reset the
        // counter first.
        ASSERT_TRUE(m_proc.WaitFor([&] { return m_proc.initialized == 1; }));
    }

    // Reads the script's next line, waiting up to 15 seconds. Lines are consumed in order, so a
    // test has to expect each one the script prints up to the one it cares about.
    void Expect(const std::string& line)
    {
        ASSERT_TRUE(m_peer);
        EXPECT_EQ(m_peer->ReadLine(15s).value_or("<no line>"), line);
    }

    /** Pushes a ping with nonce to the peer (its cue to go on). */
    void Go(uint64_t nonce)
    {
        CSerializedNetMsg msg;
        msg.m_type = "ping";
        // Little-endian: 0x0102030405060708 goes out as 08 07 06 05 04 03 02 01, which the peer
        // echoes as "go 0807060504030201".
        for (int i = 0; i < 8; ++i) msg.m_payload.push_back(static_cast<unsigned char>(nonce >> (8 * i)));
        std::lock_guard<std::mutex> lock(m_proc.m_mutex);
        ASSERT_NE(m_proc.m_node, nullptr);
        m_connman->PushMessage(m_proc.m_node, std::move(msg));
    }

    size_t QueuedBytes()
    {
        std::lock_guard<std::mutex> lock(m_proc.m_mutex);
        if (!m_proc.m_node) return 0;
        // The recorder's mutex is taken before the node's; keep that order in new helpers.
        LOCK(m_proc.m_node->m_process_mutex);
        return m_proc.m_node->m_process_queue_size;
    }

    bool Paused()
    {
        std::lock_guard<std::mutex> lock(m_proc.m_mutex);
        return m_proc.m_node && m_proc.m_node->m_pause_recv;
    }

    std::unique_ptr<OpenDescriptors> m_descriptors;
    test::TempDir m_dir;
    // Uses m_dir, so it must be declared after it. Likewise m_connman is built from m_addrman
    // further down.
    test::ScopedArg m_datadir{"-datadir", m_dir.path().string()};
    test::RecordingProcessor m_proc{FLOOD_SIZE};
    CAddrMan m_addrman{/*deterministic=*/true};
    CScheduler m_scheduler;
    CConnman::Options m_options;
    std::unique_ptr<CConnman> m_connman = std::make_unique<CConnman>(3, 4, m_addrman);
    std::unique_ptr<test::ChildProcess> m_peer;
};

TEST_P(PythonPeerTest, FramedMessagesArriveAndTheNodesMessagesParse)
{
    Play("framing");
    Expect("sent");
    ASSERT_TRUE(m_proc.WaitFor([&] { return m_proc.messages.size() == 4; }));
    // The last entry has the largest payload allowed, so the size limit itself is still accepted.
    EXPECT_EQ(m_proc.messages, (std::vector<std::pair<std::string, size_t>>{
                                   {"ping", 8}, {"verack", 0}, {"pong", 8}, {"block", MAX_MESSAGE_PAYLOAD_SIZE}}));
    Go(0x0102030405060708);
    // The peer checked our magic, length and checksum while reading the ping.
    Expect("go 0807060504030201");
    Expect("done");
}

TEST_P(PythonPeerTest, BadChecksumAndInvalidTypeDropOnlyTheMessage)
{
    Play("checksum");
    Expect("sent");
    ASSERT_TRUE(m_proc.WaitFor([&] { return m_proc.messages.size() == 1; }));
    EXPECT_EQ(m_proc.messages.front().first, "pong");
    Go(1);
    Expect("go 0100000000000000");
    Expect("open");
    Expect("done");
    EXPECT_TRUE(m_proc.WaitFor([&] { return m_proc.finalized == 1; }));
    // Checked again after the disconnect, so a rejected message that arrived late would still be
    // noticed.
    EXPECT_EQ(m_proc.messages.size(), 1u);
}

TEST_P(PythonPeerTest, WrongMagicAndOversizedLengthDisconnect)
{
    for (const std::string scenario : {"bad_magic", "oversized"}) {
        SCOPED_TRACE(scenario);
        // Without the reset the second round's waits for 1 would be met by the first round's
        // counts.
        m_proc.initialized = m_proc.finalized = 0;
        Play(scenario);
        Expect("closed");
        Expect("done");
        EXPECT_TRUE(m_proc.WaitFor([&] { return m_proc.finalized == 1; }));
        EXPECT_TRUE(m_proc.messages.empty());
        m_peer.reset();
        m_connman->Interrupt();
        m_connman->StopThreads();
        m_connman->StopNodes();
        // Each round gets a fresh manager; TearDown disposes of the last one.
        m_connman = std::make_unique<CConnman>(3, 4, m_addrman);
    }
}

TEST_P(PythonPeerTest, ReceivingPausesOnlyAboveTheFloodLimit)
{
    // Keeps the processor from taking messages, so the queue can only grow.
    m_proc.m_open = false;
    Play("flood");
    Expect("sent");
    // Exactly at the limit: still reading.
    for (int i = 0; i < 500 && QueuedBytes() < FLOOD_SIZE; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(QueuedBytes(), FLOOD_SIZE);
    EXPECT_FALSE(Paused());
    // Pings still go out whatever the receive state; each one releases the peer's next message.
    Go(1);
    Expect("go 0100000000000000");
    Expect("sent");
    // "sent" only means the peer wrote its bytes, so the node gets up to five seconds to read
    // them.
    for (int i = 0; i < 500 && !Paused(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(Paused());
    EXPECT_EQ(QueuedBytes(), FLOOD_SIZE + 124);
    Go(2);
    Expect("go 0200000000000000");
    Expect("sent");
    // Paused: the twelfth message stays in the socket.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(QueuedBytes(), FLOOD_SIZE + 124);
    // Processing drains the queue, reading resumes and the last message arrives.
    m_proc.m_open = true;
    m_connman->WakeMessageHandler();
    // Eleven queued and one left in the socket make twelve: the pause lost nothing.
    ASSERT_TRUE(m_proc.WaitFor([&] { return m_proc.messages.size() == 12; }));
    Go(3);
    Expect("go 0300000000000000");
    Expect("done");
}

TEST_P(PythonPeerTest, SilentPeerIsDroppedAfterTheGracePeriod)
{
    // Set before Play, because Play passes the options to Start.
    m_options.peer_connect_timeout = 1;
    Play("silent");
    Expect("closed");
    Expect("done");
}

TEST_P(PythonPeerTest, MockTimeDoesNotMakeActivePeersLookInactive)
{
    test::LogInstanceCapture log;
    // Without the category a timeout might go unlogged, and the search for it below would prove
    // nothing.
    LogInstance().EnableCategory(BCLog::NET);
    m_options.peer_connect_timeout = 1;
    // Far beyond the one-second timeout, so an inactivity check that read the mocked clock would
    // drop the peer.
    SetMockTime(GetTime() + 100'000);
    Play("chatty");
    {
        // The handshake is the message processor's; here it counts as done.
        std::lock_guard<std::mutex> lock(m_proc.m_mutex);
        m_proc.m_node->m_successfully_connected = true;
    }
    Go(1);
    Expect("go 0100000000000000");
    ASSERT_TRUE(m_proc.WaitFor([&] { return m_proc.messages.size() == 1; }));
    Expect("open");
    EXPECT_EQ(log.Written().find("timeout"), std::string::npos) << log.Written();
    Expect("done");
}

TEST_P(PythonPeerTest, PeerResettingWhileTheNodeSendsIsDropped)
{
    // The sixteen blocks of 1 MB pushed below stay well under this limit.
    m_options.send_buffer_max_size = 64'000'000;
    Play("abrupt");
    {
        std::lock_guard<std::mutex> lock(m_proc.m_mutex);
        ASSERT_NE(m_proc.m_node, nullptr);
        for (int i = 0; i < 16; ++i) {
            CSerializedNetMsg msg;
            msg.m_type = "block";
            msg.m_payload.assign(1'000'000, 0x33);
            m_connman->PushMessage(m_proc.m_node, std::move(msg));
        }
    }
    Expect("reset");
    Expect("done");
    // No SIGPIPE ends this process; the peer is dropped.
    EXPECT_TRUE(m_proc.WaitFor([&] { return m_proc.finalized == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Descriptors, PythonPeerTest, ::testing::Values(size_t{0}, size_t{1100}),
                         [](const auto& info) { return info.param ? "Above1024" : "Few"; });

} // namespace
