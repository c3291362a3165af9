/*
 * Runs real connection managers inside the test process and checks them over loopback sockets, or
 * over socket pairs fed straight into the accept path. A recording processor takes the place of
 * message handling; since the manager's threads work on their own time, tests wait on its counters
 * and message list before asserting. Options are adjusted before Start, which receives them. An
 * explicit shutdown goes Interrupt, StopThreads, StopNodes. The data directory, mock time and
 * SOCKS5 interrupt flag are process-wide, so changes to them have to be undone for the next test.
 */
#include <net.h>

#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <net/local.h>
#include <netbase.h>
#include <node/ui_interface.h>
#include <scheduler.h>
#include <util/args.h>
#include <util/time.h>

#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/net/recording_processor.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using test::RecordingProcessor;

// The manager works with the processor, address manager and scheduler held here, so TearDown
// destroys it while they still exist.
class ConnmanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        // Drops a data directory path cached by an earlier test, so the temporary -datadir takes
        // effect.
        gArgs.ClearPathCache();
        m_options = test::LoopbackListenerOptions(m_proc, RecordingProcessor::FLOOD_SIZE);
    }
    void TearDown() override
    {
        // Several tests return with the manager still running and leave the stopping to its
        // destructor.
        m_connman.reset();
        // Stopping a connection manager aborts SOCKS5 handshakes process-wide.
        InterruptSocks5(false);
        gArgs.ClearPathCache();
    }

    // Asks the socket for its port, so the node must already be listening; at(0) throws when it is
    // not.
    uint16_t ListenPort() const
    {
        sockaddr_in sa{};
        socklen_t len = sizeof(sa);
        EXPECT_EQ(getsockname(m_connman->m_listen_sockets.at(0).socket, reinterpret_cast<sockaddr*>(&sa), &len), 0);
        return ntohs(sa.sin_port);
    }

    /** A plain client socket connected to the node, with a receive timeout. */
    int Connect() const
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(ListenPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
        // Bounds a recv that waits for the node to close. A close gives 0 and a timeout gives -1,
        // so tests that expect 0 tell the two apart and cannot hang.
        timeval tv{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        return fd;
    }

    // Builds the wire form with the node's own serializer: the header, computed from type and
    // payload, then size filler bytes. A size of 0 gives a bare header.
    static std::vector<unsigned char> Framed(const std::string& type, size_t size)
    {
        CSerializedNetMsg msg;
        msg.m_type = type;
        msg.m_payload.assign(size, 0x5a);
        std::vector<unsigned char> out;
        V1TransportSerializer().prepareForTransport(msg, out);
        out.insert(out.end(), msg.m_payload.begin(), msg.m_payload.end());
        return out;
    }

    static void Send(int fd, const std::vector<unsigned char>& bytes)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would kill the test process.
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    test::TempDir m_dir;
    test::ScopedArg m_datadir{"-datadir", m_dir.path().string()};
    RecordingProcessor m_proc;
    CAddrMan m_addrman{/*deterministic=*/true};
    CScheduler m_scheduler;
    CConnman::Options m_options;
    std::unique_ptr<CConnman> m_connman = std::make_unique<CConnman>(1, 2, m_addrman);
};

TEST_F(ConnmanTest, ExchangesFramedMessagesAndDropsWhatIsBroken)
{
    ASSERT_TRUE(m_connman->Start(m_scheduler, m_options));
    const int fd = Connect();

    std::vector<unsigned char> bytes = Framed("ping", 8);
    const auto verack = Framed("verack", 0);
    // Both messages go out in a single send, so the node has to find the boundary between them
    // itself.
    bytes.insert(bytes.end(), verack.begin(), verack.end());
    Send(fd, bytes);
    ASSERT_TRUE(m_proc.WaitFor([&] { return m_proc.types.size() == 2; }));
    EXPECT_EQ(m_proc.types, (std::vector<std::string>{"ping", "verack"}));
    EXPECT_EQ(m_proc.initialized, 1);

    // A bad checksum costs only that message.
    auto bad_sum = Framed("pong", 8);
    // The header is 4 bytes of magic, 12 of type, 4 of length and 4 of checksum, so offset 20 is
    // the first checksum byte.
    bad_sum[20] ^= 0xff;
    Send(fd, bad_sum);
    Send(fd, Framed("pong", 8));
    // Two earlier messages plus the good pong make three. Had the broken pong been accepted too,
    // the total would become four and fail the size check at the end.
    ASSERT_TRUE(m_proc.WaitFor([&] { return m_proc.types.size() == 3; }));
    EXPECT_EQ(m_proc.types.back(), "pong");
    EXPECT_EQ(m_proc.finalized, 0);

    // The wrong network's magic ends the connection.
    auto bad_magic = Framed("ping", 8);
    bad_magic[0] ^= 0xff;
    Send(fd, bad_magic);
    ASSERT_TRUE(m_proc.WaitFor([&] { return m_proc.finalized == 1; }));
    char c;
    // A return of 0 means the node closed the connection; the 10-second timeout would give -1.
    EXPECT_EQ(recv(fd, &c, 1, 0), 0);
    EXPECT_EQ(m_proc.types.size(), 3u);
    close(fd);
}

TEST_F(ConnmanTest, StartInterruptAndStopTwice)
{
    ASSERT_TRUE(m_connman->Start(m_scheduler, m_options));
    const int fd = Connect();
    // The peer has to be known to the node before the stop, or the finalized count of 1 below
    // would not be certain.
    ASSERT_TRUE(m_proc.WaitFor([&] { return m_proc.initialized == 1; }));
    m_connman->Interrupt();
    // Each stopping step is repeated to show that a second call does no harm.
    m_connman->Interrupt();
    m_connman->StopThreads();
    m_connman->StopThreads();
    m_connman->StopNodes();
    EXPECT_TRUE(m_connman->m_listen_sockets.empty());
    const auto peers = m_dir.path() / "regtest" / "peers.dat";
    ASSERT_TRUE(std::filesystem::exists(peers));
    // Removing the file makes a second write visible: if the next StopNodes saved the addresses
    // again, it would reappear.
    std::filesystem::remove(peers);
    m_connman->StopNodes();
    EXPECT_FALSE(std::filesystem::exists(peers)); // written once only
    EXPECT_EQ(m_proc.finalized, 1);
    char c;
    EXPECT_EQ(recv(fd, &c, 1, 0), 0);
    close(fd);
    m_connman.reset(); // the destructor finds nothing left to do
    // Still 1, so destroying an already stopped manager does not finalize the peer again.
    EXPECT_EQ(m_proc.finalized, 1);
}

TEST_F(ConnmanTest, StopsWithSlotsOfSizeZero)
{
    // The connecting threads wait for a slot first; stopping must wake them anyway.
    m_options.max_addnode = 0;
    m_options.max_connections = 0;
    m_options.max_outbound_full_relay = 0;
    m_options.max_outbound_block_relay = 0;
    m_options.max_feeler = 0;
    m_options.use_addrman_outgoing = true;
    // Keeps the test off the network: no DNS seeds are queried and no fixed seeds are tried.
    test::ScopedArg no_seeds("-dnsseed", "0");
    test::ScopedArg no_fixed("-fixedseeds", "0");
    ASSERT_TRUE(m_connman->Start(m_scheduler, m_options));
    // Gives the threads time to reach their waits, so that the interrupt meets them asleep.
    std::this_thread::sleep_for(100ms);
    m_connman->Interrupt();
    // The check is that this returns; a thread left waiting for a slot would hang the join.
    m_connman->StopThreads();
}

TEST_F(ConnmanTest, ANamedAddressThatCannotBeBoundIsAWarningBesideAnotherAndAnErrorAlone)
{
    // Hold a port, then ask the node to listen on it, beside a free address or alone.
    CAddrMan other_addrman;
    // Lives until the end of the test, so the port stays taken through all the cases.
    CConnman holder(3, 4, other_addrman);
    bilingual_str error;
    ASSERT_TRUE(holder.BindListenPort(LookupNumeric("127.0.0.1:0"), error, NetPermissionFlags::None));
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    ASSERT_EQ(getsockname(holder.m_listen_sockets[0].socket, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    const std::string taken = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
    const std::string unable = "Unable to bind to " + taken + " on this computer. Zelno Core is probably already running.";
    const std::string goes_on = unable + " Zelno Core goes on without this address.";
    const std::string none = "Failed to listen on any port. Use -listen=0 if you want this.";
    // Port 0 lets the kernel choose, so this address can be bound anew in each case.
    const CService free_address = LookupNumeric("127.0.0.1:0");
    NetWhitebindPermissions taken_white;
    taken_white.m_service = LookupNumeric(taken);
    taken_white.m_flags = NetPermissionFlags::NoBan;
    // Copied from taken_white, so both carry the same NoBan flag and differ only in address.
    NetWhitebindPermissions free_white = taken_white;
    free_white.m_service = free_address;

    // One start of the node: the addresses it is given, whether Start succeeds, and the messages
    // shown, in order, each with its icon.
    struct Case {
        const char* name;
        std::vector<CService> binds;
        std::vector<NetWhitebindPermissions> white_binds;
        bool starts;
        std::vector<std::pair<std::string, unsigned int>> shown;
    };
    // The same taken port gives a warning when another address can be bound. Alone it gives two
    // errors, one for the address and one for having no listening port at all.
    const std::vector<Case> cases = {
        {"-bind alone", {LookupNumeric(taken)}, {}, false,
         {{unable, CClientUIInterface::STYLE_ICON_ERROR}, {none, CClientUIInterface::STYLE_ICON_ERROR}}},
        {"-bind beside a free -bind", {LookupNumeric(taken), free_address}, {}, true,
         {{goes_on, CClientUIInterface::STYLE_ICON_WARNING}}},
        {"a free -bind before it", {free_address, LookupNumeric(taken)}, {}, true, {{goes_on, CClientUIInterface::STYLE_ICON_WARNING}}},
        {"-whitebind beside a free -bind", {free_address}, {taken_white}, true, {{goes_on, CClientUIInterface::STYLE_ICON_WARNING}}},
        {"-bind beside a free -whitebind", {LookupNumeric(taken)}, {free_white}, true,
         {{goes_on, CClientUIInterface::STYLE_ICON_WARNING}}},
        {"-whitebind alone", {}, {taken_white}, false,
         {{unable, CClientUIInterface::STYLE_ICON_ERROR}, {none, CClientUIInterface::STYLE_ICON_ERROR}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto connman = std::make_unique<CConnman>(1, 2, m_addrman);
        std::vector<std::pair<std::string, unsigned int>> shown;
        auto conn = uiInterface.ThreadSafeMessageBox_connect([&](const bilingual_str& msg, const std::string&, unsigned int style) {
            // Only the icon bits are kept, so buttons or other style bits do not affect the
            // comparison.
            shown.emplace_back(msg.original, style & (CClientUIInterface::STYLE_ICON_ERROR | CClientUIInterface::STYLE_ICON_WARNING));
            return false;
        });
        CConnman::Options options = m_options;
        options.binds = c.binds;
        options.white_binds = c.white_binds;
        options.ui_interface = &uiInterface;
        EXPECT_EQ(connman->Start(m_scheduler, options), c.starts);
        // The handler writes to this iteration's local list, so it is disconnected before that
        // list goes away.
        conn.disconnect();
        EXPECT_EQ(shown, c.shown);
        // Listening on the free address, and on nothing else.
        EXPECT_EQ(connman->m_listen_sockets.size(), c.starts ? 1u : 0u);
        // Runs after failed starts too, so stopping also has to work on a manager that never came
        // up.
        connman->Interrupt();
        connman->StopThreads();
        connman->StopNodes();
    }
}

/** The accept path, driven directly with one end of a socket pair per newcomer. */
class AcceptProbe final : public CConnman
{
public:
    using CConnman::CConnman;
    using CConnman::CreateNodeFromAcceptedSocket;

    /** Hands a new socket in as if accepted from addr on bind; the flags it got,
     *  or nothing when refused. */
    std::optional<CNode*> Offer(const std::string& addr, const std::string& bind, NetPermissionFlags perms)
    {
        int fds[2];
        // A socket pair carries no IP address, so what the node believes about the peer comes only
        // from the strings passed in.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // The far end stays open until the destructor; closing it here would look to the node like
        // the peer hanging up.
        m_peer_ends.push_back(fds[1]);
        // Comparing the count before and after is how a refusal is recognised, so no other peer
        // may join or leave during the call.
        const size_t before = WITH_LOCK(cs_vNodes, return m_nodes.size());
        CreateNodeFromAcceptedSocket(fds[0], perms, CAddress(LookupNumeric(bind), NODE_NONE),
                                     CAddress(LookupNumeric(addr), NODE_NONE));
        LOCK(cs_vNodes);
        if (m_nodes.size() == before) return std::nullopt;
        // An accepted peer is appended to the list, so the last entry is the new one.
        return m_nodes.back();
    }
    // The nodes are stopped before the peer ends are closed, so the shutdown does not race with
    // peers appearing to disconnect.
    ~AcceptProbe()
    {
        Interrupt();
        StopThreads();
        StopNodes();
        for (int fd : m_peer_ends) close(fd);
    }

private:
    std::vector<int> m_peer_ends;
};

TEST_F(ConnmanTest, AcceptPathAppliesBansLimitsAndPermissions)
{
    BanMan banman(fs::path((m_dir.path() / "banlist").string()), nullptr, 86400);
    // The two differ in strength: a ban refuses the peer even with all slots free, while
    // discouragement counts only once slots run short.
    banman.Ban(LookupNumeric("9.9.9.1"));
    banman.Discourage(LookupNumeric("9.9.9.2"));
    NetWhitelistPermissions local;
    bilingual_str error;
    ASSERT_TRUE(NetWhitelistPermissions::TryParse("127.0.0.1", local, error));
    // No permissions are named before the address, so it gets the implicit set that the cases
    // below expect; the second entry names bloomfilter alone.
    NetWhitelistPermissions bloom;
    ASSERT_TRUE(NetWhitelistPermissions::TryParse("bloomfilter@9.9.9.3", bloom, error));
    m_options.whitelisted_ranges = {local, bloom};
    m_options.banman = &banman;
    m_options.onion_binds = {LookupNumeric("127.0.0.1:9999")};
    m_options.binds.clear();
    m_options.max_connections = 11 + 3; // three inbound slots
    const bool listen = fListen;
    // Listening is off only while the probe starts, so its peers come from Offer alone. The global
    // is saved and put back for other tests.
    fListen = false;
    AcceptProbe probe(5, 6, m_addrman);
    ASSERT_TRUE(probe.Start(m_scheduler, m_options));
    fListen = listen;

    // What a -whitelist entry without named permissions grants.
    const auto implicit = NetPermissionFlags::NoBan | NetPermissionFlags::Mempool | NetPermissionFlags::Relay;
    struct Case {
        std::string addr;
        std::string bind;
        NetPermissionFlags perms;
        bool accepted;
        NetPermissionFlags flags;
        bool onion;
    };
    // In order: each accepted peer takes one of the three slots.
    const std::vector<Case> cases{
        {"9.9.9.1", "127.0.0.1:8000", NetPermissionFlags::None, false, {}, false},                 // banned
        {"9.9.9.1", "127.0.0.1:8000", NetPermissionFlags::NoBan, true, NetPermissionFlags::NoBan, false},
        {"127.0.0.1", "127.0.0.1:8000", NetPermissionFlags::None, true, implicit, false},         // -whitelist
        {"9.9.9.2", "127.0.0.1:8000", NetPermissionFlags::None, false, {}, false},                 // discouraged, one slot left
        {"127.0.0.1", "127.0.0.1:9999", NetPermissionFlags::None, true, NetPermissionFlags::None, true}, // onion bind
        {"9.9.9.4", "127.0.0.1:8000", NetPermissionFlags::None, false, {}, false},                 // full
    };
    std::vector<CNode*> accepted;
    for (const auto& c : cases) {
        const auto node = probe.Offer(c.addr, c.bind, c.perms);
        ASSERT_EQ(node.has_value(), c.accepted) << c.addr << " on " << c.bind;
        if (!node) continue;
        EXPECT_EQ((*node)->m_permission_flags, c.flags) << c.addr << " on " << c.bind;
        EXPECT_EQ((*node)->m_inbound_onion, c.onion);
        EXPECT_TRUE((*node)->IsInboundConn());
        accepted.push_back(*node);
    }
    ASSERT_EQ(accepted.size(), 3u);
    // Ids are not spent on refused peers: five offers by then, three accepted, ids 0 to 2.
    EXPECT_EQ(accepted[0]->GetId(), 0);
    EXPECT_EQ(accepted[2]->GetId(), 2);
    EXPECT_EQ(m_proc.WaitFor([&] { return m_proc.initialized == 3; }), true);

    // A bloom-filter whitelisting adds the service; switching networking off
    // drops everyone and refuses newcomers.
    probe.SetNetworkActive(false);
    // Waiting matters for the next offers: it lets the old peers leave the list that Offer counts,
    // and frees their slots.
    ASSERT_TRUE(m_proc.WaitFor([&] { return m_proc.finalized == 3; }));
    EXPECT_FALSE(probe.Offer("9.9.9.3", "127.0.0.1:8000", NetPermissionFlags::None).has_value());
    probe.SetNetworkActive(true);
    const auto bloomed = probe.Offer("9.9.9.3", "127.0.0.1:8000", NetPermissionFlags::None);
    ASSERT_TRUE(bloomed.has_value());
    // The service is offered to this one peer, as a result of its permission.
    EXPECT_TRUE((*bloomed)->GetLocalServices() & NODE_BLOOM);
    EXPECT_TRUE(NetPermissions::HasFlag((*bloomed)->m_permission_flags, NetPermissionFlags::BloomFilter));
}

TEST_F(ConnmanTest, PeerThatStopsReadingPausesOnlyItsOwnSends)
{
    ASSERT_TRUE(m_connman->Start(m_scheduler, m_options));
    // A small receive window, set before connecting, and never a read.
    const int stalled = socket(AF_INET, SOCK_STREAM, 0);
    const int window = 4096;
    ASSERT_EQ(setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &window, sizeof(window)), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(ListenPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    // The node accepts on its own thread after connect has returned, so the pointer may not be set
    // yet.
    ASSERT_TRUE(m_proc.WaitFor([&] { return m_proc.m_node != nullptr; }));
    // Copied under the lock now, before a second client connects, so it is sure to be the stalled
    // peer.
    CNode* node = WITH_LOCK(m_proc.m_mutex, return m_proc.m_node);
    // The accepted socket must be non-blocking; the rest of the test depends on it.
    EXPECT_TRUE(WITH_LOCK(node->m_socket_mutex, return fcntl(node->m_socket, F_GETFL)) & O_NONBLOCK);

    // Far more than the kernel buffers of both ends hold: on a blocking socket
    // the first send that does not fit would wait for the peer for ever. The
    // reference keeps the peer while the pusher may still use it.
    WITH_LOCK(m_connman->cs_vNodes, node->AddRef());
    // Pushes 16 MB on a separate thread, so that a blocked send shows up as a timeout here instead
    // of hanging the test.
    auto pushed = std::async(std::launch::async, [&] {
        for (int i = 0; i < 16; ++i) {
            CSerializedNetMsg msg;
            msg.m_type = "block";
            msg.m_payload.assign(1'000'000, 0x42);
            m_connman->PushMessage(node, std::move(msg));
        }
    });
    if (pushed.wait_for(30s) != std::future_status::ready) {
        // The destructor of a std::async future waits for its task, so even the failure path has
        // to free the pusher before returning.
        close(stalled); // fails the stuck send, so the pusher can end
        pushed.wait();
        WITH_LOCK(m_connman->cs_vNodes, node->Release());
        FAIL() << "PushMessage blocked on a peer that does not read";
    }
    // What the socket did not take stays in the node's own queue, and the flag marks that the
    // queue has grown past its limit.
    EXPECT_TRUE(node->m_pause_send);
    EXPECT_FALSE(WITH_LOCK(node->m_send_mutex, return node->m_send_queue.empty()));
    // Balances the AddRef above; the wait for two finalized peers at the end needs this one to be
    // let go.
    WITH_LOCK(m_connman->cs_vNodes, node->Release());

    // Meanwhile the socket loop still serves everyone else.
    const int other = Connect();
    Send(other, Framed("ping", 8));
    // The stalled peer never sent anything, so the single ping can only have come from the second
    // client.
    EXPECT_TRUE(m_proc.WaitFor([&] { return m_proc.types == std::vector<std::string>{"ping"}; }));
    close(other);
    close(stalled);
    // Both clients have closed, the stalled one with data still queued for it, and both must be
    // cleaned up.
    EXPECT_TRUE(m_proc.WaitFor([&] { return m_proc.finalized == 2; }));
}

TEST_F(ConnmanTest, InactivityWaitsForTheGracePeriodOnTheSystemClock)
{
    // Never started: the checks are called directly on a node that has no socket and is not in the
    // probe's list.
    AcceptProbe probe(5, 6, m_addrman);
    CNode node(0, NODE_NONE, INVALID_SOCKET, CAddress(), 0, 0, CAddress(), "", ConnectionType::INBOUND);
    const int64_t t0 = node.m_time_connected;
    // The grace period must be exceeded, not just reached: 60 seconds after connecting is still
    // inside it, 61 is outside.
    EXPECT_FALSE(probe.ShouldRunInactivityChecks(node, t0 + 60));
    EXPECT_TRUE(probe.ShouldRunInactivityChecks(node, t0 + 61));
    // Fresh and silent: inside the grace period nothing fires, even under mock time.
    SetMockTime(t0 + 100000);
    // Under the mocked clock the node would be 100000 seconds old and past the grace period; false
    // shows that the system clock is used.
    EXPECT_FALSE(probe.InactivityCheck(node));
    // TearDown in this fixture does not reset mock time, so the test does.
    SetMockTime(0);
}

} // namespace
