// The node status model against a real regtest node: its caches, the throttle
// of tip signals, the poll thread and the node's notifications.
#include <qt/bantablemodel.h>
#include <qt/clientmodel.h>

#include <interfaces/node.h>
#include <key.h>
#include <key_io.h>
#include <net.h>
#include <node/context.h>
#include <node/ui_interface.h>
#include <uint256.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <validation.h>

#include <test/qt/forwarding_node.h>
#include <test/qt/node_fixture.h>

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qt_tests {

// Shares its name with the class under test, so the tests below write ::ClientModel when they mean
// the model.
class ClientModel : public NodeTest
{
};

namespace {

// The throttle is given a plain function as its clock, so the time and the read counter have to be
// globals. A test sets them before it relies on them.
int64_t g_now_ms{0};
int g_clock_reads{0};
// Counts its calls, which lets a test prove that the clock was not consulted at all.
int64_t TestClock()
{
    ++g_clock_reads;
    return g_now_ms;
}

constexpr auto REINDEX = SynchronizationState::INIT_REINDEX;
constexpr auto DOWNLOAD = SynchronizationState::INIT_DOWNLOAD;
constexpr auto DONE = SynchronizationState::POST_INIT;

/** The block (not header) signals a spy on numBlocksChanged saw. */
int BlockSignals(const QSignalSpy& spy)
{
    int n = 0;
    // Argument 3 of the signal is true for a header tip, so those add 0 and block tips add 1.
    for (const QList<QVariant>& args : spy) n += args.at(3).toBool() ? 0 : 1;
    return n;
}

} // namespace

// Checks first the rule for each state and kind of tip with a fresh throttle, then how successive
// notifications influence each other on a shared one.
TEST_F(ClientModel, ThrottleRule)
{
    struct Case {
        SynchronizationState state;
        bool header;
        int64_t since_last_ms;
        bool signalled;
    };
    // Blocks are throttled in both initial states, headers only during a reindex, and nothing once
    // the node is in sync. The 249 and 250 ms pairs pin the limit: exactly 250 ms after the last
    // signal is already enough.
    const Case cases[] = {
        {DOWNLOAD, false, 249, false}, {DOWNLOAD, false, 250, true},  {REINDEX, false, 249, false},
        {REINDEX, false, 250, true},   {REINDEX, true, 249, false},   {REINDEX, true, 250, true},
        {DOWNLOAD, true, 0, true},     {DONE, false, 0, true},        {DONE, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(c.state) << " header " << c.header << " after "
                                        << c.since_last_ms << " ms");
        // A new throttle for every case, so no time stored by an earlier case can decide this one.
        TipNotificationThrottle throttle(TestClock);
        // Far enough from 0 that the first notification passes, since a stored time of 0 then lies
        // much more than 250 ms back.
        g_now_ms = 1'000'000;
        ASSERT_TRUE(throttle.Pass(c.state, c.header));
        g_now_ms += c.since_last_ms;
        EXPECT_EQ(throttle.Pass(c.state, c.header), c.signalled);
    }

    // An unthrottled signal resets its kind's time to 0, so the next throttled
    // one passes at once; the other kind keeps its own time. The clock is read
    // only for throttled notifications.
    TipNotificationThrottle throttle(TestClock);
    g_now_ms = 1'000'000;
    g_clock_reads = 0;
    EXPECT_TRUE(throttle.Pass(DOWNLOAD, false));
    // The header passes at the same instant as the block before it because each kind has its own
    // stored time. Both are throttled kinds, hence two clock reads.
    EXPECT_TRUE(throttle.Pass(REINDEX, true));
    EXPECT_EQ(g_clock_reads, 2);
    EXPECT_TRUE(throttle.Pass(DONE, false));
    EXPECT_EQ(g_clock_reads, 2);
    // At 1,000,001 the block's stored time is 0, so it passes. The header's is still 1,000,000,
    // only 1 ms back, so it is refused.
    g_now_ms += 1;
    EXPECT_TRUE(throttle.Pass(DOWNLOAD, false));
    EXPECT_FALSE(throttle.Pass(REINDEX, true));
}

TEST_F(ClientModel, FollowsBlocksAndThrottlesThemDuringInitialDownload)
{
    ZELNO_START_NODE();
    ::ClientModel model(m_node->node(), nullptr);
    EXPECT_EQ(model.getNumBlocks(), 0);
    EXPECT_EQ(model.getHeaderTipHeight(), 0);
    EXPECT_EQ(model.getBestBlockHash(), uint256S(m_node->Rpc("getblockhash", {"0"}).get_str()));
    QSignalSpy spy(&model, &::ClientModel::numBlocksChanged);

    // Blocks stamped now would end the initial download at once; with the tip
    // age pushed out the node stays in it for these 50.
    nMaxTipAge = -1'000'000'000;
    const std::vector<std::string> hashes = m_node->Generate(50);
    // The cached heights and hash must be exact straight after mining: throttling holds back
    // signals, not the values the model reports.
    EXPECT_EQ(model.getNumBlocks(), 50);
    EXPECT_EQ(model.getBestBlockHash().GetHex(), hashes.back());
    EXPECT_EQ(model.getHeaderTipHeight(), 50);
    ASSERT_TRUE(WaitFor([&] { return BlockSignals(spy) >= 1; }));
    // Delivers whatever is still queued, so that the counts below are taken over all the signals.
    QCoreApplication::processEvents();
    const int during_download = BlockSignals(spy);
    // One block following another's signal within 250 ms is enough to make this less than 50. The
    // exact number depends on how fast the blocks are mined.
    EXPECT_LT(during_download, 50);
    // Header tips are not throttled outside a reindex: one signal per header.
    EXPECT_EQ(spy.size() - during_download, 50);
    for (const QList<QVariant>& args : spy) {
        EXPECT_EQ(args.at(4).value<SynchronizationState>(), DOWNLOAD);
    }

    // In sync, a block is signalled however soon it follows the last signal.
    nMaxTipAge = DEFAULT_MAX_TIP_AGE;
    // Drops the signals from the download phase, so the count of one below can only mean the next
    // block.
    spy.clear();
    const std::string last = m_node->Generate(1).back();
    ASSERT_TRUE(WaitFor([&] { return BlockSignals(spy) == 1; }));
    const QList<QVariant>& args = spy.back();
    EXPECT_EQ(args.at(0).toInt(), 51);
    EXPECT_FALSE(args.at(3).toBool());
    EXPECT_EQ(args.at(4).value<SynchronizationState>(), DONE);
    // Argument 1 carries the block's own time, so it is compared with the time in the block's
    // header and not with the clock.
    EXPECT_EQ(args.at(1).toDateTime().toSecsSinceEpoch(),
              m_node->Rpc("getblockheader", {"\"" + last + "\""})["time"].get_int64());
    EXPECT_EQ(model.getBestBlockHash().GetHex(), last);
}

namespace {

/** Mines a block while the model waits for the node's tip hash, so the tip
 *  notification lands between the model's two looks at its cache. */
class TipDuringCallNode : public ForwardingNode
{
public:
    TipDuringCallNode(interfaces::Node& inner, TestNode& node) : ForwardingNode(inner), m_test_node(node) {}
    uint256 getBestBlockHash() override
    {
        // The answer is fetched before the block is mined, so what this returns is already out of
        // date when the model receives it.
        const uint256 answer = m_inner.getBestBlockHash();
        mined = m_test_node.Generate(1).back();
        return answer;
    }
    std::string mined;

private:
    TestNode& m_test_node;
};

/** Records the directions asked for. */
class DirectionNode : public ForwardingNode
{
public:
    using ForwardingNode::ForwardingNode;
    // Answers 0 without asking the wrapped node, so a test sees just the direction the model
    // derived from its flags.
    size_t getNodeCount(ConnectionDirection direction) override
    {
        asked.push_back(direction);
        return 0;
    }
    std::vector<ConnectionDirection> asked;
};

} // namespace

TEST_F(ClientModel, TipNotifiedDuringTheNodeCallWinsOverItsAnswer)
{
    ZELNO_START_NODE();
    TipDuringCallNode node(m_node->node(), *m_node);
    ::ClientModel model(node, nullptr);
    const uint256 genesis = m_node->node().getBestBlockHash();
    const uint256 hash = model.getBestBlockHash();
    // The node call answered with the genesis hash while the notification brought the mined
    // block's hash. Returning genesis would mean that the late answer had overwritten the newer
    // tip.
    EXPECT_NE(hash, genesis);
    EXPECT_EQ(hash.GetHex(), node.mined);
    // Cached now: no second node call.
    node.mined.clear();
    // Another node call would mine a block and fill the cleared string again, so its staying empty
    // proves that the cache answered.
    EXPECT_EQ(model.getBestBlockHash(), hash);
    EXPECT_TRUE(node.mined.empty());
}

TEST_F(ClientModel, ConnectionFlagsMapToDirections)
{
    ZELNO_START_NODE();
    DirectionNode node(m_node->node());
    ::ClientModel model(node, nullptr);
    // The flags are matched as whole values: 7 is not one of the known combinations and maps to
    // None, not to Both.
    const std::pair<unsigned int, ConnectionDirection> cases[] = {
        {0, ConnectionDirection::None},    {CONN_IN, ConnectionDirection::In},
        {CONN_OUT, ConnectionDirection::Out}, {CONN_ALL, ConnectionDirection::Both},
        {7, ConnectionDirection::None},
    };
    for (const auto& [flags, direction] : cases) {
        node.asked.clear();
        EXPECT_EQ(model.getNumConnections(flags), 0);
        // Exactly one question per call; it also guards the element access below.
        ASSERT_EQ(node.asked.size(), 1U) << flags;
        EXPECT_EQ(node.asked[0], direction) << flags;
    }
}

TEST_F(ClientModel, ProxyInfoWithProxy)
{
    ZELNO_START_NODE({"-proxy=127.0.0.1:9"});
    ::ClientModel model(m_node->node(), nullptr);
    std::string ip_port = "untouched";
    EXPECT_TRUE(model.getProxyInfo(ip_port));
    EXPECT_EQ(ip_port, "127.0.0.1:9");
}

TEST_F(ClientModel, ProxyInfoWithOnionAlone)
{
    ZELNO_START_NODE({"-onion=127.0.0.1:9"});
    ::ClientModel model(m_node->node(), nullptr);
    // The marker text shows whether the out parameter is written. With only an onion proxy the
    // call answers false and must leave it as it is.
    std::string ip_port = "untouched";
    EXPECT_FALSE(model.getProxyInfo(ip_port));
    EXPECT_EQ(ip_port, "untouched");
}

TEST_F(ClientModel, PollSignalsComeFromThePollThreadAndFollowTheMempool)
{
    ZELNO_START_NODE();
    // A coinbase paid to the test's key, matured, then spent.
    CKey key;
    // A compressed key, which the wpkh descriptor below requires.
    key.MakeNewKey(true);
    const std::string wif = EncodeSecret(key);
    const std::string pub = HexStr(key.GetPubKey());
    // getdescriptorinfo returns the descriptor with its checksum appended, which deriveaddresses
    // insists on.
    const std::string combo = m_node->Rpc("getdescriptorinfo", {"\"combo(" + pub + ")\""})["descriptor"].get_str();
    const std::string wpkh = m_node->Rpc("getdescriptorinfo", {"\"wpkh(" + pub + ")\""})["descriptor"].get_str();
    const std::string address = m_node->Rpc("deriveaddresses", {"\"" + wpkh + "\""})[0].get_str();
    const UniValue hashes = m_node->Rpc("generatetodescriptor", {"1", "\"" + combo + "\""});
    m_node->Generate(10);
    // Verbosity 2 includes the decoded transactions. The script and amount are read from the mined
    // block because a combo descriptor covers several script types.
    const UniValue block = m_node->Rpc("getblock", {"\"" + hashes[0].get_str() + "\"", "2"});
    const UniValue& coinbase = block["tx"][0];
    const std::string txid = coinbase["txid"].get_str();
    const UniValue& out = coinbase["vout"][0];
    const std::string spk = out["scriptPubKey"]["hex"].get_str();
    const std::string amount = out["value"].getValStr();
    // Leaves 0.001 of the output as the fee, and prints 8 decimals as amounts are written in RPC
    // calls.
    const std::string change = strprintf("%.8f", out["value"].get_real() - 0.001);

    // What the model's poll thread writes into is made before the model and so
    // outlives it: the thread runs until the model's destructor stops it.
    std::mutex mutex;
    // Written on the poll thread and read on this one, so every access takes the mutex.
    std::vector<long> sizes;
    std::vector<size_t> usages;
    std::vector<QThread*> threads;
    // A spy can only be built on an existing model, but must be declared before it to be destroyed
    // after it. The optional reserves the place and is filled once the model exists.
    std::optional<QSignalSpy> bytes;
    ::ClientModel model(m_node->node(), nullptr);
    // The direct connection runs the lambda on the thread that emits. The default would queue the
    // call to the model's own thread, and the recorded thread would say nothing about where the
    // signal came from.
    QObject::connect(
        &model, &::ClientModel::mempoolSizeChanged, &model,
        [&](long count, size_t usage) {
            std::lock_guard<std::mutex> lock(mutex);
            sizes.push_back(count);
            usages.push_back(usage);
            threads.push_back(QThread::currentThread());
        },
        Qt::DirectConnection);
    bytes.emplace(&model, &::ClientModel::bytesChanged);
    // From here on the vectors are not empty, so the later calls of back() and front() are valid.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !sizes.empty();
    }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(sizes.back(), 0);
        EXPECT_NE(threads.back(), QThread::currentThread());
    }

    const UniValue raw = m_node->Rpc(
        "createrawtransaction", {"[{\"txid\":\"" + txid + "\",\"vout\":0}]", "[{\"" + address + "\":" + change + "}]"});
    // The spent output's script and amount are passed along because the signature depends on them.
    const UniValue signed_tx = m_node->Rpc(
        "signrawtransactionwithkey",
        {"\"" + raw.get_str() + "\"", "[\"" + wif + "\"]",
         "[{\"txid\":\"" + txid + "\",\"vout\":0,\"scriptPubKey\":\"" + spk + "\",\"amount\":" + amount + "}]"});
    ASSERT_TRUE(signed_tx["complete"].get_bool());
    m_node->Rpc("sendrawtransaction", {"\"" + signed_tx["hex"].get_str() + "\""});
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return sizes.back() == 1;
    }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The first sample was taken with an empty mempool, so one transaction must raise the
        // usage above it.
        EXPECT_GT(usages.back(), usages.front());
        for (QThread* thread : threads) EXPECT_EQ(thread, threads.front());
    }
    // bytesChanged reaches GUI-thread listeners through queued calls.
    EXPECT_TRUE(WaitFor([&] { return !bytes->isEmpty(); }));
}

TEST_F(ClientModel, DestroyedDuringANotificationBurstGetsNoLateCallback)
{
    // The node interface over a context without components: the notifications
    // are the process's, the node need not run.
    node::NodeContext context;
    const std::unique_ptr<interfaces::Node> node = interfaces::MakeNode(&context);
    std::atomic<bool> stop{false};
    // Fires notifications without a pause from a second thread, so that each model below is
    // created and destroyed while some are under way.
    std::thread burst([&] {
        for (int n = 0; !stop; ++n) {
            uiInterface.NotifyNumConnectionsChanged(n);
            uiInterface.NotifyNetworkActiveChanged(n % 2 == 0);
            uiInterface.ShowProgress("burst", n % 100, false);
        }
    });
    // A plain int is enough: the model emits this signal on the GUI thread, which is also the one
    // that reads the counter.
    int received = 0;
    for (int round = 0; round < 20; ++round) {
        auto model = std::make_unique<::ClientModel>(*node, nullptr);
        const int before = received;
        QObject::connect(model.get(), &::ClientModel::numConnectionsChanged, [&](int) { ++received; });
        if (!WaitFor([&] { return received > before; })) {
            // Not a fatal assertion: that would return from the test with the burst thread still
            // joinable, and destroying such a std::thread ends the process.
            ADD_FAILURE() << "no notification reached the model";
            break;
        }
        // Destroyed only after at least one notification arrived in this round, so the model was
        // certainly connected to the running burst.
        model.reset();
        // Calls queued before the model went die with it.
        QCoreApplication::processEvents();
    }
    // The thread must be stopped and joined before the locals it uses go out of scope.
    stop = true;
    burst.join();
    QCoreApplication::processEvents();
    // Each of the 20 rounds waits for at least one signal, so a complete run cannot count fewer.
    EXPECT_GE(received, 20);
}

namespace {

/** Reindex and import flags the test sets; no connections. */
class SourceNode : public ForwardingNode
{
public:
    using ForwardingNode::ForwardingNode;
    bool getReindex() override { return reindex; }
    bool getImporting() override { return importing; }
    // Gives the same number for every direction, so the result does not depend on which one the
    // model asks for.
    size_t getNodeCount(ConnectionDirection direction) override { return connections; }
    bool reindex{false};
    bool importing{false};
    size_t connections{0};
};

} // namespace

TEST_F(ClientModel, BlockSource)
{
    node::NodeContext context;
    const std::unique_ptr<interfaces::Node> inner = interfaces::MakeNode(&context);
    SourceNode node(*inner);
    ::ClientModel model(node, nullptr);
    struct Case {
        bool reindex, importing;
        size_t connections;
        BlockSource source;
    };
    // The sources have a fixed precedence. With everything set, reindexing wins; importing wins
    // over a connected peer; a peer alone means the network; with nothing set there is no source.
    const Case cases[] = {
        {true, true, 1, BlockSource::Reindex}, {true, false, 0, BlockSource::Reindex},
        {false, true, 1, BlockSource::Disk},   {false, false, 1, BlockSource::Network},
        {false, false, 0, BlockSource::None},
    };
    for (const Case& c : cases) {
        // The same model serves all cases, so each changed value must be seen by the next call
        // without any notification.
        node.reindex = c.reindex;
        node.importing = c.importing;
        node.connections = c.connections;
        EXPECT_EQ(model.getBlockSource(), c.source) << c.reindex << c.importing << c.connections;
    }
}

TEST_F(ClientModel, NodeNotificationsBecomeSignalsOnTheGuiThread)
{
    ZELNO_START_NODE();
    interfaces::Node& node = m_node->node();
    ::ClientModel model(node, nullptr);
    EXPECT_EQ(model.getBlockSource(), BlockSource::None);
    EXPECT_EQ(model.dataDir().toStdString(), m_node->netDir().string());
    EXPECT_EQ(model.blocksDir().toStdString(), (m_node->netDir() / "blocks").string());
    EXPECT_TRUE(model.formatSubVersion().startsWith("/")) << model.formatSubVersion().toStdString();
    EXPECT_FALSE(model.formatFullVersion().isEmpty());
    EXPECT_TRUE(model.isReleaseVersion());
    EXPECT_TRUE(QDateTime::fromString(model.formatClientStartupTime(), Qt::TextDate).isValid());

    std::vector<QThread*> threads;
    // Connected below without a receiver object, so it runs directly on the emitting thread and
    // records where the signal was raised.
    const auto record = [&] { threads.push_back(QThread::currentThread()); };
    QSignalSpy connections(&model, &::ClientModel::numConnectionsChanged);
    QSignalSpy active(&model, &::ClientModel::networkActiveChanged);
    QSignalSpy alerts(&model, &::ClientModel::alertsChanged);
    QObject::connect(&model, &::ClientModel::numConnectionsChanged, record);
    QObject::connect(&model, &::ClientModel::networkActiveChanged, record);

    ZelnodPeer peer(m_node->port());
    // Waits for the count itself, not just for a signal. The emptiness test comes first because
    // back() needs an element.
    ASSERT_TRUE(WaitFor([&] { return !connections.isEmpty() && connections.back().at(0).toInt() == 1; }));
    EXPECT_EQ(model.getNumConnections(CONN_IN), 1);
    EXPECT_EQ(model.getNumConnections(CONN_OUT), 0);
    EXPECT_EQ(model.getBlockSource(), BlockSource::Network);

    node.setNetworkActive(false);
    ASSERT_TRUE(WaitFor([&] { return !active.isEmpty(); }));
    EXPECT_FALSE(active.back().at(0).toBool());
    // Switching the network off also drops the peer, which arrives as a separate signal. The spy
    // already holds the earlier count of 1, so back() is valid.
    ASSERT_TRUE(WaitFor([&] { return connections.back().at(0).toInt() == 0; }));
    node.setNetworkActive(true);
    // One signal for switching off and one for switching on, so exactly two are expected.
    ASSERT_TRUE(WaitFor([&] { return active.size() == 2; }));
    EXPECT_TRUE(active.back().at(0).toBool());
    for (QThread* thread : threads) EXPECT_EQ(thread, QThread::currentThread());

    // Raised by hand through the process-wide interface. The signal must carry the same text that
    // the model returns when asked for its warnings.
    uiInterface.NotifyAlertChanged();
    ASSERT_TRUE(WaitFor([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts.back().at(0).toString(), model.getStatusBarWarnings());
}

} // namespace qt_tests
