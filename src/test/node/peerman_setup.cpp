/*
 * Builds node stacks for the peer manager's tests and drives them in two ways. With Start, real
 * threads serve a listening socket, and tests wait on them through PollUntil, OnlyNode or a
 * scripted peer's output lines. Without it nothing runs by itself: Deliver hands a message
 * straight to the peer manager, SendTurn lets it answer, and ReadSent or Wire cuts the bytes at
 * the far end of the socket pair back into messages. Stacks refer to the fixture's chain state and
 * pools, so teardown destroys them first.
 */
#include <test/node/peerman_setup.h>

#include <netbase.h>
#include <timedata.h>
#include <util/time.h>

#include <test/lib/timeout_factor.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace test {

// The index keeps stacks of one test apart: index 0 gets seeds 1 and 2, index 1 gets 3 and 4, and
// each has its own ban list path.
NodeStack::NodeStack(ChainstateManager& chainman, CTxMemPool& mempool, CTxMemPool& stempool,
                     const std::filesystem::path& dir, int index)
    : banman(fs::path((dir / ("banlist" + std::to_string(index))).string()), nullptr, DEFAULT_MISBEHAVING_BANTIME),
      connman(/*seed0=*/1 + 2 * index, /*seed1=*/2 + 2 * index, addrman),
      peerman(PeerManager::make(Params(), connman, addrman, &banman, m_idle_scheduler, chainman, mempool, stempool,
                                /*ignore_incoming_txs=*/false))
{
}

// Runs while all members are still alive, which Stop needs because it hands nodes to peerman.
NodeStack::~NodeStack() { Stop(); }

bool NodeStack::Start()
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
    // Port 0 lets the kernel pick a free port, so stacks do not collide; Port reads back which one
    // it was.
    options.binds = {LookupNumeric("127.0.0.1", 0)};
    options.use_addrman_outgoing = false;
    m_started = connman.Start(m_start_scheduler, options);
    return m_started;
}

void NodeStack::Stop()
{
    // A stack that was not started has no threads to stop, only nodes that a test added by hand.
    if (!m_started) {
        for (CNode* node : connman.Nodes()) connman.RemoveNode(*peerman, node);
        return;
    }
    m_started = false;
    // Threads are told to quit, then joined, and only then are the nodes deleted, so no thread
    // still uses a node that goes away.
    connman.Interrupt();
    connman.StopThreads();
    connman.StopNodes();
    // The SOCKS5 interrupt is shared by the whole process, so it is cleared for stacks that start
    // later.
    InterruptSocks5(false);
}

uint16_t NodeStack::Port() const
{
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    EXPECT_EQ(getsockname(connman.m_listen_sockets.at(0).socket, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    return ntohs(sa.sin_port);
}

NodeStack::NodeRef NodeStack::OnlyNode()
{
    NodeRef only;
    if (PollUntil([&] {
            auto nodes = connman.NodeRefs();
            // Copying the reference keeps the node alive after the polled list is gone.
            if (nodes.size() == 1) only = nodes[0];
            return only != nullptr;
        })) {
        return only;
    }
    ADD_FAILURE() << "no single peer: " << connman.Nodes().size();
    return nullptr;
}

bool PollUntil(const std::function<bool()>& done, std::chrono::seconds wait)
{
    // The steady clock ignores SetMockTime, so a mocked or pumped clock neither shortens nor
    // stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + Scaled(wait);
    while (!done()) {
        // Asks once more, so a condition that came true during the last sleep still counts.
        if (std::chrono::steady_clock::now() > deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return true;
}

// The thread starts in the initializer list and reads m_stop at once, so m_stop has to stay
// declared before m_thread.
ClockPump::ClockPump(std::chrono::seconds step) : m_thread([this, step] {
    while (!m_stop) {
        SetMockTime(GetMockTime() + step.count());
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
})
{
}

ClockPump::~ClockPump()
{
    // Set before the join, which would otherwise wait for ever.
    m_stop = true;
    m_thread.join();
}

std::vector<SentMessage> ReadSent(int fd)
{
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    // MSG_DONTWAIT ends the loop as soon as the socket is empty, instead of blocking on a node
    // that has nothing more to say.
    for (ssize_t n; (n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::vector<SentMessage> out;
    size_t pos = 0;
    while (bytes.size() - pos >= CMessageHeader::HEADER_SIZE) {
        const char* name = reinterpret_cast<const char*>(&bytes[pos + 4]);
        // The type field is padded with zeros, but a type that fills it has no terminator, hence
        // the bounded length.
        std::string type(name, strnlen(name, CMessageHeader::COMMAND_SIZE));
        // The length is little-endian: bytes 2c 01 00 00 give 0x2c + 0x100 = 300. The top byte is
        // widened first, since shifting a value of 128 or more by 24 would overflow int.
        const uint32_t len = bytes[pos + 16] | bytes[pos + 17] << 8 | bytes[pos + 18] << 16 | uint32_t{bytes[pos + 19]} << 24;
        EXPECT_LE(pos + CMessageHeader::HEADER_SIZE + len, bytes.size());
        const auto begin = bytes.begin() + pos + CMessageHeader::HEADER_SIZE;
        out.push_back({type, std::vector<unsigned char>(begin, begin + len)});
        pos += CMessageHeader::HEADER_SIZE + len;
    }
    return out;
}

std::vector<std::string> Types(const std::vector<SentMessage>& msgs)
{
    std::vector<std::string> types;
    for (const auto& m : msgs) types.push_back(m.type);
    return types;
}

std::vector<std::string> PeerWaitOptions()
{
    // The wait is passed unscaled with the factor beside it; scaling it here as well would apply
    // the factor twice.
    return {"--wait", std::to_string(PEER_LINE_WAIT.count()), "--timeout-factor", std::to_string(TimeoutFactor())};
}

std::vector<std::string> PythonPeer(std::vector<std::string> args)
{
    std::vector<std::string> argv{Python3(), (SourceDir() / "src" / "test" / "node" / "p2p_peer.py").string()};
    const std::vector<std::string> options = PeerWaitOptions();
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The line "port 8333" with key "port" gives "8333", and a bare "port" gives an empty string. A
// missing line also gives an empty string, but fails the test; a wrong key fails it too, yet its
// value is still returned.
std::string Expect(ChildProcess& child, const std::string& key)
{
    const std::optional<std::string> line = child.ReadLine(Scaled(PEER_LINE_WAIT));
    if (!line) {
        ADD_FAILURE() << "no line \"" << key << " ...\" from the peer";
        return "";
    }
    EXPECT_EQ(line->substr(0, line->find(' ')), key) << *line;
    const size_t space = line->find(' ');
    return space == std::string::npos ? "" : line->substr(space + 1);
}

void PeerManTest::SetUp()
{
    ValidationTest::SetUp();
    TestOnlyResetTimeData();
}

void PeerManTest::TearDown()
{
    m_stacks.clear();
    TestOnlyResetTimeData();
    ValidationTest::TearDown();
}

NodeStack& PeerManTest::MakeStack()
{
    // Holding stacks by pointer keeps returned references valid when the vector grows. Numbering
    // restarts at 0 once m_stacks is cleared.
    m_stacks.push_back(std::make_unique<NodeStack>(*m_chainman, *m_mempool, *m_stempool, m_tmp.path(),
                                                   static_cast<int>(m_stacks.size())));
    return *m_stacks.back();
}

void Deliver(PeerManager& peerman, CNode& node, const std::string& type, const std::vector<unsigned char>& payload)
{
    CDataStream stream(payload, SER_NETWORK, node.GetCommonVersion());
    std::atomic<bool> interrupt{false};
    // Runs in the calling thread, so the message has been processed when this returns. No frame
    // header is involved.
    peerman.ProcessMessage(node, type, stream, std::chrono::microseconds{0}, interrupt);
}

void Handshake(PeerManager& peerman, CNode& node, ServiceFlags services)
{
    const CAddress none{CService{}, NODE_NONE};
    // The version message goes first and in the initial protocol version, because no common
    // version is agreed before it.
    Deliver(peerman, node, "version",
            Payload(INIT_PROTO_VERSION, PROTOCOL_VERSION, static_cast<uint64_t>(services), GetTime(), none, none,
                    uint64_t{12345}, std::string{"/test/"}, 0, true));
    Deliver(peerman, node, "verack");
}

void PeerManUnitTest::SetUp()
{
    PeerManTest::SetUp();
    m_log = std::make_unique<NetLog>(m_tmp.path());
    m_stack = &MakeStack();
}

void PeerManUnitTest::TearDown()
{
    // Destroying the stacks removes the paired nodes while the far ends are still open and the log
    // still captures.
    m_stacks.clear();
    for (int fd : m_fds) close(fd);
    m_log.reset();
    PeerManTest::TearDown();
}

PeerManUnitTest::TestPeer PeerManUnitTest::AddPeer(ConnectionType type, const std::string& ip,
                                                   NetPermissionFlags permissions, bool handshake)
{
    TestPeer peer{nullptr, -1};
    peer.node = m_stack->connman.AddPairedNode(*m_stack->peerman, type, CAddress{LookupNumeric(ip, 8333), NODE_NONE},
                                               &peer.far, permissions);
    m_fds.push_back(peer.far);
    if (handshake) Handshake(*m_stack->peerman, *peer.node);
    // Discards what the node wrote while connecting, so a test sees only messages sent from here
    // on.
    ReadSent(peer.far);
    return peer;
}

// The far descriptor stays open until TearDown, so what was sent before can still be read.
void PeerManUnitTest::RemovePeer(const TestPeer& peer) { m_stack->connman.RemoveNode(*m_stack->peerman, peer.node); }

PeerRef PeerManUnitTest::Ref(const TestPeer& peer) { return Impl().GetPeerRef(peer.node->GetId()); }

// The peer must not have been removed, since the reference is used unchecked.
int PeerManUnitTest::Score(const TestPeer& peer)
{
    const PeerRef ref = Ref(peer);
    return WITH_LOCK(ref->m_misbehaviour_mutex, return ref->m_misbehaviour_score);
}

void PeerManUnitTest::SendTurn(const TestPeer& peer)
{
    // SendMessages expects its caller to hold this lock, as the message handler does.
    LOCK(peer.node->m_send_processing_mutex);
    m_stack->peerman->SendMessages(peer.node);
}

std::vector<SentMessage> Wire::Take()
{
    std::vector<SentMessage> out;
    // Repeats until a pass neither writes nor reads a byte: a queue larger than the socket buffer
    // gets out only in turns, each read making room for the next write.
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
            // An unfinished frame waits for more bytes. With 400 bytes held and a first payload of
            // 300, that frame takes 324; if the next announces 100, it needs 124 but has 76, which
            // the erase below keeps.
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

} // namespace test
