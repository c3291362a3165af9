/*
 * Runs a connection manager against a SAM stub in a child process and checks what becomes of
 * inbound I2P peers. The stub prints its port and its peer's address first; StartStub reads both
 * and sets the proxy, so it has to run before the manager starts. New peers are recorded by
 * PeerRecorder while the test thread polls with WaitFor. One test follows an address from being
 * advertised to being withdrawn, and the other checks that nothing happens without the option.
 */
#include <net.h>

#include <addrman.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <logging.h>
#include <net/local.h>
#include <netbase.h>
#include <scheduler.h>
#include <util/args.h>

#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/net/child_process.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

/** Records the peers handed to message processing. */
class PeerRecorder final : public NetEventsInterface
{
public:
    void InitializeNode(CNode* node) override
    {
        // The test thread reads these lists while the manager may still add peers, so both are
        // changed under one lock and entry i of each describes the same peer.
        std::lock_guard<std::mutex> lock(m_mutex);
        addresses.push_back(node->m_addr.ToStringIP());
        inbound.push_back(node->IsInboundConn());
    }
    void FinalizeNode(const CNode&) override {}
    bool ProcessMessages(CNode*, std::atomic<bool>&) override { return false; }
    bool SendMessages(CNode*) override { return true; }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return addresses.size();
    }
    std::mutex m_mutex;
    std::vector<std::string> addresses;
    std::vector<bool> inbound;
};

// The predicate is tried before the clock is looked at, so it runs at least once even with a zero
// timeout. The result is false only after a failed try past the deadline.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

/** A connection manager whose I2P proxy is the SAM stub, without listening. */
class I2PAcceptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        gArgs.ClearPathCache();
        fListen = false;
        m_options.max_connections = 8;
        m_options.msgproc = &m_proc;
        m_options.use_addrman_outgoing = false;
        m_options.receive_flood_size = 5'000'000;
        m_options.send_buffer_max_size = 1'000'000;
        LogInstance().EnableCategory(BCLog::I2P);
    }
    void TearDown() override
    {
        // The manager has to stop first: stopping it interrupts SOCKS5 for the whole process, and
        // the next line clears that again for later tests.
        m_connman.reset();
        InterruptSocks5(false);
        LogInstance().DisableCategory(BCLog::I2P);
        fListen = true;
        gArgs.ClearPathCache();
    }
    /** Starts the SAM stub and makes it the process's I2P proxy. */
    void StartStub(const std::string& scenario)
    {
        m_stub.emplace(std::vector<std::string>{test::Python3(), (test::SourceDir() / "src/test/net/sam_stub.py").string(),
                                                scenario});
        // Both prefixes, "port " and "peer ", are five characters long. The fallbacks keep substr
        // in range when no line comes, giving port 0 and an empty peer address.
        const std::string port = m_stub->ReadLine().value_or("port 0").substr(5);
        m_peer = m_stub->ReadLine().value_or("peer ").substr(5);
        ASSERT_TRUE(SetProxy(NET_I2P, proxyType(LookupNumeric("127.0.0.1", std::stoi(port)))));
    }
    /** The stub's next "session ID ADDRESS" line's address. */
    std::string SessionAddress()
    {
        // Other lines are skipped, and the address is whatever follows the last space. The result
        // is empty once ReadLine has no line to give, which the caller has to check.
        for (auto line = m_stub->ReadLine(); line; line = m_stub->ReadLine()) {
            if (line->rfind("session ", 0) == 0) return line->substr(line->rfind(' ') + 1);
        }
        return "";
    }
    CService I2PService(const std::string& name)
    {
        CNetAddr a;
        EXPECT_TRUE(a.SetSpecial(name));
        return CService(a, 0);
    }

    test::TempDir m_dir;
    test::ScopedArg m_datadir{"-datadir", m_dir.path().string()};
    test::LogInstanceCapture m_log;
    std::optional<test::ChildProcess> m_stub;
    std::string m_peer;
    PeerRecorder m_proc;
    CAddrMan m_addrman{/*deterministic=*/true};
    CScheduler m_scheduler;
    CConnman::Options m_options;
    // Declared last and so destroyed first, before the address manager, scheduler and recorder it
    // works with.
    std::unique_ptr<CConnman> m_connman = std::make_unique<CConnman>(1, 2, m_addrman);
};

TEST_F(I2PAcceptTest, AcceptsAdvertisesAndWithdraws)
{
    StartStub("ok");
    m_options.i2p_accept_incoming = true;
    ASSERT_TRUE(m_connman->Start(m_scheduler, m_options));
    const std::string me = SessionAddress();
    ASSERT_FALSE(me.empty());
    ASSERT_TRUE(WaitFor([&] { return m_proc.Count() >= 1; }));
    {
        std::lock_guard<std::mutex> lock(m_proc.m_mutex);
        EXPECT_EQ(m_proc.addresses[0], m_peer);
        EXPECT_TRUE(m_proc.inbound[0]);
    }
    EXPECT_TRUE(IsLocal(I2PService(me)));
    EXPECT_TRUE(fs::exists(gArgs.GetDataDir() / "i2p_private_key"));

    // The bridge goes away: the next Listen fails and the address is withdrawn.
    m_stub->Kill();
    ASSERT_TRUE(WaitFor([&] { return !IsLocal(I2PService(me)); }));
    // Shutdown wakes the back-off wait at once.
    const auto start = std::chrono::steady_clock::now();
    m_connman.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(I2PAcceptTest, NoAcceptThreadWithoutTheOption)
{
    StartStub("ok");
    m_options.i2p_accept_incoming = false;
    ASSERT_TRUE(m_connman->Start(m_scheduler, m_options));
    // StartStub has already read the two start-up lines, so a further line within 300 ms would
    // mean that something had contacted the stub.
    EXPECT_EQ(m_stub->ReadLine(300ms), std::nullopt); // no bridge traffic at all
    EXPECT_EQ(m_proc.Count(), 0u);
}

} // namespace
