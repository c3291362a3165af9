// The ZMQ publisher, seen by libzmq's own SUB sockets on ipc:// endpoints in a
// temporary directory: notifiers built from the options, the three-frame wire
// form with per-notifier counters, the hook order, the failure rule, and
// getzmqnotifications.
#include <zmq/zmqnotificationinterface.h>
#include <zmq/zmqrpc.h>

#include <chain.h>
#include <crypto/common.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <rpc/server.h>
#include <streams.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <validationinterface.h>
#include <version.h>

#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/lib_node/validation_fixture.h>
#include <test/rpc/rpc_test_util.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

/** Sets option name to several values, as a configuration file giving it twice. */
class ScopedMultiArg
{
public:
    ScopedMultiArg(std::string name, const std::vector<std::string>& values) : m_name(std::move(name))
    {
        UniValue list(UniValue::VARR);
        for (const std::string& v : values) list.push_back(v);
        gArgs.LockSettings([&](util::Settings& s) { s.forced_settings[m_name.substr(1)] = list; });
    }
    ~ScopedMultiArg()
    {
        gArgs.LockSettings([&](util::Settings& s) { s.forced_settings.erase(m_name.substr(1)); });
    }

private:
    std::string m_name;
};

/** One received multipart message. */
struct Message {
    std::string topic;
    std::vector<unsigned char> body;
    uint32_t sequence{0};
    size_t frames{0};
};

/** A SUB socket of libzmq subscribed to everything at an endpoint. */
class Subscriber
{
public:
    Subscriber(void* context, const std::string& endpoint) : m_socket(zmq_socket(context, ZMQ_SUB))
    {
        EXPECT_EQ(zmq_setsockopt(m_socket, ZMQ_SUBSCRIBE, "", 0), 0);
        const int timeout_ms = 5000;
        EXPECT_EQ(zmq_setsockopt(m_socket, ZMQ_RCVTIMEO, &timeout_ms, sizeof(timeout_ms)), 0);
        // The monitor is connected before the socket, so its handshake event is
        // not sent to nobody.
        const std::string monitor = "inproc://zmq_test_monitor_" + std::to_string(reinterpret_cast<uintptr_t>(this));
        EXPECT_EQ(zmq_socket_monitor(m_socket, monitor.c_str(), ZMQ_EVENT_HANDSHAKE_SUCCEEDED), 0);
        m_monitor = zmq_socket(context, ZMQ_PAIR);
        EXPECT_EQ(zmq_connect(m_monitor, monitor.c_str()), 0) << zmq_strerror(errno);
        EXPECT_EQ(zmq_connect(m_socket, endpoint.c_str()), 0) << zmq_strerror(errno);
    }
    ~Subscriber()
    {
        const int linger = 0;
        zmq_socket_monitor(m_socket, nullptr, 0);
        zmq_setsockopt(m_monitor, ZMQ_LINGER, &linger, sizeof(linger));
        zmq_close(m_monitor);
        zmq_setsockopt(m_socket, ZMQ_LINGER, &linger, sizeof(linger));
        zmq_close(m_socket);
    }

    /** Waits until the connection to the publisher completed its handshake, after
     *  which the subscription is on its way. */
    bool WaitHandshake(int timeout_ms)
    {
        zmq_pollitem_t item{m_monitor, 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&item, 1, timeout_ms) <= 0) return false;
        // An event is two frames: its number and value, then the endpoint.
        int more = 1;
        while (more) {
            zmq_msg_t msg;
            zmq_msg_init(&msg);
            if (zmq_msg_recv(&msg, m_monitor, 0) < 0) {
                zmq_msg_close(&msg);
                return false;
            }
            more = zmq_msg_more(&msg);
            zmq_msg_close(&msg);
        }
        return true;
    }

    /** The next message; frames 0 when none came within the timeout. */
    Message Receive()
    {
        Message m;
        std::vector<std::vector<unsigned char>> frames;
        int more = 1;
        while (more) {
            zmq_msg_t msg;
            zmq_msg_init(&msg);
            if (zmq_msg_recv(&msg, m_socket, 0) < 0) {
                zmq_msg_close(&msg);
                return m;
            }
            const auto* data = static_cast<const unsigned char*>(zmq_msg_data(&msg));
            frames.emplace_back(data, data + zmq_msg_size(&msg));
            more = zmq_msg_more(&msg);
            zmq_msg_close(&msg);
        }
        m.frames = frames.size();
        if (frames.size() == 3) {
            m.topic.assign(frames[0].begin(), frames[0].end());
            m.body = frames[1];
            if (frames[2].size() == 4) m.sequence = ReadLE32(frames[2].data());
        }
        return m;
    }

    /** Nothing more arrives within a short wait. */
    bool Silent()
    {
        zmq_pollitem_t item{m_socket, 0, ZMQ_POLLIN, 0};
        return zmq_poll(&item, 1, 100) == 0;
    }

private:
    void* m_socket;
    void* m_monitor{nullptr};
};

std::vector<unsigned char> Reversed(const uint256& hash)
{
    std::vector<unsigned char> out(hash.begin(), hash.end());
    std::reverse(out.begin(), out.end());
    return out;
}

class ZmqTest : public test::ValidationTest
{
protected:
    void SetUp() override
    {
        ValidationTest::SetUp();
        test::EndWarmup();
        RegisterZMQRPCCommands(m_table);
        m_context = zmq_ctx_new();
    }
    void TearDown() override
    {
        if (m_registered) UnregisterValidationInterface(g_zmq_notification_interface.get());
        g_zmq_notification_interface.reset();
        m_subscribers.clear();
        zmq_ctx_term(m_context);
        ValidationTest::TearDown();
    }

    std::string Endpoint(const std::string& name) const { return "ipc://" + (m_dir.path() / name).string(); }

    /** Subscribers to endpoints, after which the publisher may send. A
     *  publisher drops what it sends before a subscription reaches it, so each
     *  connection's handshake is awaited, and then the subscription it sends
     *  right after (a busy machine can take long over either). */
    void Subscribe(const std::vector<std::string>& endpoints)
    {
        const size_t first = m_subscribers.size();
        for (const auto& e : endpoints) m_subscribers.push_back(std::make_unique<Subscriber>(m_context, e));
        for (size_t i = first; i < m_subscribers.size(); ++i) {
            ASSERT_TRUE(m_subscribers[i]->WaitHandshake(60000)) << "no handshake with " << endpoints[i - first];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    Subscriber& Sub(size_t i) { return *m_subscribers.at(i); }

    UniValue Notifications()
    {
        JSONRPCRequest req;
        req.method = "getzmqnotifications";
        req.params = UniValue(UniValue::VARR);
        return m_table.execute(req);
    }

    CValidationInterface& Hooks() { return *g_zmq_notification_interface; }

    std::shared_ptr<const CBlock> TipBlock()
    {
        auto block = std::make_shared<CBlock>();
        EXPECT_TRUE(node::ReadBlockFromDisk(*block, Tip(), ConsensusParams()));
        return block;
    }

    test::TempDir m_dir;
    bool m_registered{false};
    CRPCTable m_table;
    void* m_context{nullptr};
    std::vector<std::unique_ptr<Subscriber>> m_subscribers;
};

// Notifiers follow the table, then the order of the values; the high-water-mark
// option's low 32 bits count, a negative one keeps 1000; no option, no interface.
TEST_F(ZmqTest, NotifiersComeFromTheOptionsInTableOrder)
{
    EXPECT_FALSE(CZMQNotificationInterface::Create());
    EXPECT_EQ(Notifications().write(), "[]");

    struct Case {
        std::string hwm;
        int expected;
    };
    for (const Case& c : {Case{"-1", 1000}, Case{"0", 0}, Case{"4294968296", 1000}, Case{"5000", 5000}}) {
        ScopedMultiArg blocks("-zmqpubhashblock", {Endpoint("b1"), Endpoint("b2")});
        test::ScopedArg tx("-zmqpubrawtx", Endpoint("t"));
        test::ScopedArg hwm("-zmqpubrawtxhwm", c.hwm);
        g_zmq_notification_interface = CZMQNotificationInterface::Create();
        ASSERT_TRUE(g_zmq_notification_interface) << c.hwm;
        EXPECT_EQ(Notifications().write(),
                  "[{\"type\":\"pubhashblock\",\"address\":\"" + Endpoint("b1") +
                      "\",\"hwm\":1000},{\"type\":\"pubhashblock\",\"address\":\"" + Endpoint("b2") +
                      "\",\"hwm\":1000},{\"type\":\"pubrawtx\",\"address\":\"" + Endpoint("t") +
                      "\",\"hwm\":" + std::to_string(c.expected) + "}]")
            << c.hwm;
        g_zmq_notification_interface.reset();
    }
    // An argument is refused.
    JSONRPCRequest req;
    req.method = "getzmqnotifications";
    req.params = test::Json("[1]");
    EXPECT_TRUE(test::ThrownError([&] { m_table.execute(req); }).isObject());
}

// An address that cannot be bound discards every notifier, and says so in the log
// even without -debug=zmq.
TEST_F(ZmqTest, AFailedBindLeavesNoPublisherAndIsLogged)
{
    test::ScopedArg good("-zmqpubhashblock", Endpoint("ok"));
    const std::string bad = "ipc://" + (m_dir.path() / "missing" / "dir" / "sock").string();
    test::ScopedArg fails("-zmqpubsequence", bad);
    test::LogInstanceCapture log;
    EXPECT_FALSE(CZMQNotificationInterface::Create());
    EXPECT_NE(log.Written().find("zmq: Unable to bind " + bad + " for pubsequence: "), std::string::npos)
        << log.Written();
    EXPECT_EQ(log.Written().find("zmq: Error:"), std::string::npos);
}

// Two topics on one bind keep their own counters from 0; a tip publishes hashblock
// and rawblock, a connected block hashtx per transaction, then "C", a
// disconnected one "D"; mempool events "A" and "R" carry the pool's sequence.
// Nothing is published for a tip during initial download or for an unchanged tip.
TEST_F(ZmqTest, MessagesCarryTheirBodiesAndPerNotifierCounters)
{
    std::vector<test::Spendable> coins = Mine(101);
    ConnectOrFail(BuildBlock({Spend({coins[0]}), Spend({coins[1]})}));
    test::ScopedArg hashblock("-zmqpubhashblock", Endpoint("shared"));
    test::ScopedArg sequence("-zmqpubsequence", Endpoint("shared"));
    test::ScopedArg rawblock("-zmqpubrawblock", Endpoint("raw"));
    test::ScopedArg hashtx("-zmqpubhashtx", Endpoint("raw"));
    test::ScopedArg rawtx("-zmqpubrawtx", Endpoint("raw"));
    g_zmq_notification_interface = CZMQNotificationInterface::Create();
    ASSERT_TRUE(g_zmq_notification_interface);
    Subscribe({Endpoint("shared"), Endpoint("raw")});

    const auto block = TipBlock();
    Hooks().UpdatedBlockTip(Tip(), Tip(), false);
    Hooks().UpdatedBlockTip(Tip(), Tip()->pprev, true);
    EXPECT_TRUE(Sub(0).Silent());
    Hooks().UpdatedBlockTip(Tip(), Tip()->pprev, false);
    Hooks().BlockConnected(block, Tip());
    Hooks().BlockDisconnected(block, Tip());

    const Message hb = Sub(0).Receive();
    EXPECT_EQ(hb.topic, "hashblock");
    EXPECT_EQ(hb.body, Reversed(Tip()->GetBlockHash()));
    EXPECT_EQ(hb.sequence, 0u);
    for (const auto& [label, seq] : {std::pair{'C', 0u}, std::pair{'D', 1u}}) {
        const Message m = Sub(0).Receive();
        EXPECT_EQ(m.frames, 3u);
        EXPECT_EQ(m.topic, "sequence");
        std::vector<unsigned char> body = Reversed(Tip()->GetBlockHash());
        body.push_back(static_cast<unsigned char>(label));
        EXPECT_EQ(m.body, body);
        EXPECT_EQ(m.sequence, seq);
    }

    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << *block;
    const Message rb = Sub(1).Receive();
    EXPECT_EQ(rb.topic, "rawblock");
    EXPECT_EQ(HexStr(rb.body), HexStr(MakeUCharSpan(ss)));
    EXPECT_EQ(rb.sequence, 0u);
    // Connect, then disconnect: each transaction as hashtx and rawtx.
    uint32_t n = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (const CTransactionRef& tx : block->vTransactions) {
            const Message h = Sub(1).Receive();
            EXPECT_EQ(h.topic, "hashtx");
            EXPECT_EQ(h.body, Reversed(tx->GetHash()));
            EXPECT_EQ(h.sequence, n);
            const Message r = Sub(1).Receive();
            EXPECT_EQ(r.topic, "rawtx");
            CDataStream txs(SER_NETWORK, PROTOCOL_VERSION);
            txs << *tx;
            EXPECT_EQ(HexStr(r.body), HexStr(MakeUCharSpan(txs)));
            EXPECT_EQ(r.sequence, n);
            ++n;
        }
    }

    const CTransactionRef tx = block->vTransactions[1];
    Hooks().TransactionAddedToMempool(tx, 1);
    Hooks().TransactionRemovedFromMempool(tx, MemPoolRemovalReason::REPLACED, 0x0102030405060708);
    std::vector<unsigned char> accepted = Reversed(tx->GetHash());
    accepted.push_back('A');
    for (unsigned char b : {1, 0, 0, 0, 0, 0, 0, 0}) accepted.push_back(b);
    Message a = Sub(0).Receive();
    EXPECT_EQ(a.body.size(), 41u);
    EXPECT_EQ(a.body, accepted);
    EXPECT_EQ(a.sequence, 2u);
    std::vector<unsigned char> removed = Reversed(tx->GetHash());
    removed.push_back('R');
    for (unsigned char b : {8, 7, 6, 5, 4, 3, 2, 1}) removed.push_back(b);
    Message r = Sub(0).Receive();
    EXPECT_EQ(r.body, removed);
    EXPECT_EQ(r.sequence, 3u);
    EXPECT_EQ(Sub(1).Receive().topic, "hashtx"); // the acceptance's
    EXPECT_EQ(Sub(1).Receive().topic, "rawtx");
    EXPECT_TRUE(Sub(0).Silent());
    EXPECT_TRUE(Sub(1).Silent());
}

// A tip whose block cannot be read drops the raw block notifier, which sends
// nothing, while the hash block notifier on the same event publishes; the dropped
// one is gone from getzmqnotifications.
TEST_F(ZmqTest, AnUnreadableBlockDropsOnlyTheRawBlockNotifier)
{
    Mine(2);
    test::ScopedArg rawblock("-zmqpubrawblock", Endpoint("raw"));
    test::ScopedArg hashblock("-zmqpubhashblock", Endpoint("hash"));
    g_zmq_notification_interface = CZMQNotificationInterface::Create();
    ASSERT_TRUE(g_zmq_notification_interface);
    Subscribe({Endpoint("raw"), Endpoint("hash")});
    ASSERT_EQ(Notifications().size(), 2u);

    CBlockIndex gone = *Tip();
    gone.nDataPos += 1;
    Hooks().UpdatedBlockTip(&gone, gone.pprev, false);
    EXPECT_TRUE(Sub(0).Silent());
    EXPECT_EQ(Sub(1).Receive().sequence, 0u);
    EXPECT_EQ(Notifications().write(), "[{\"type\":\"pubhashblock\",\"address\":\"" + Endpoint("hash") + "\",\"hwm\":1000}]");

    // Never re-created: the next readable tip reaches only the hash subscriber.
    Hooks().UpdatedBlockTip(Tip(), Tip()->pprev, false);
    EXPECT_TRUE(Sub(0).Silent());
    EXPECT_EQ(Sub(1).Receive().sequence, 1u);
}

// Through the node's event dispatcher: a reorganisation by two blocks gives "D" for
// the abandoned blocks from the top, then "C" for the new branch, each after the
// hashtx of its block's transactions, also during the initial download, which
// publishes no tip.
TEST_F(ZmqTest, AReorganisationDisconnectsThenConnectsInOrder)
{
    Mine(3);
    // Events still queued for those blocks would reach the interface registered next.
    SyncWithValidationInterfaceQueue();
    test::ScopedArg hashtx("-zmqpubhashtx", Endpoint("seq"));
    test::ScopedArg sequence("-zmqpubsequence", Endpoint("seq"));
    test::ScopedArg hashblock("-zmqpubhashblock", Endpoint("tip"));
    g_zmq_notification_interface = CZMQNotificationInterface::Create();
    ASSERT_TRUE(g_zmq_notification_interface);
    RegisterValidationInterface(g_zmq_notification_interface.get());
    m_registered = true;
    Subscribe({Endpoint("seq"), Endpoint("tip")});

    const CBlockIndex* fork = Tip();
    std::vector<const CBlockIndex*> old_branch;
    for (int i = 0; i < 2; ++i) old_branch.push_back(ConnectOrFail(BlockOn(Tip())));
    const CBlockIndex* prev = fork;
    std::vector<const CBlockIndex*> new_branch;
    for (int i = 0; i < 3; ++i) new_branch.push_back(prev = Store(BlockOn(prev, -1, 61)));
    BlockValidationState state;
    ASSERT_TRUE(Chainstate().ActivateBestChain(state)) << state.ToString();
    ASSERT_EQ(Tip(), prev);
    SyncWithValidationInterfaceQueue();

    std::vector<std::pair<const CBlockIndex*, char>> expected;
    for (const CBlockIndex* b : old_branch) expected.emplace_back(b, 'C');
    for (auto it = old_branch.rbegin(); it != old_branch.rend(); ++it) expected.emplace_back(*it, 'D');
    for (const CBlockIndex* b : new_branch) expected.emplace_back(b, 'C');
    for (const auto& [block_index, label] : expected) {
        CBlock block;
        ASSERT_TRUE(node::ReadBlockFromDisk(block, block_index, ConsensusParams()));
        const Message tx = Sub(0).Receive();
        EXPECT_EQ(tx.topic, "hashtx");
        EXPECT_EQ(tx.body, Reversed(block.vTransactions[0]->GetHash()));
        const Message m = Sub(0).Receive();
        std::vector<unsigned char> body = Reversed(block_index->GetBlockHash());
        body.push_back(static_cast<unsigned char>(label));
        EXPECT_EQ(m.topic, "sequence");
        EXPECT_EQ(m.body, body) << label << " at height " << block_index->nHeight;
    }
    EXPECT_TRUE(Sub(0).Silent());
    // The fixture's chain is old for its clock: still the initial download, when
    // tips are not published while blocks are.
    ASSERT_TRUE(Chainstate().IsInitialBlockDownload());
    EXPECT_TRUE(Sub(1).Silent());
}

// getzmqnotifications on other threads while the event thread drops notifiers one
// by one: each answer is a consistent list, never a destroyed notifier.
TEST_F(ZmqTest, ListingRacesNoDroppedNotifier)
{
    Mine(1);
    std::vector<std::string> addresses;
    for (int i = 0; i < 40; ++i) addresses.push_back(Endpoint("r" + std::to_string(i % 4)));
    ScopedMultiArg rawblock("-zmqpubrawblock", addresses);
    g_zmq_notification_interface = CZMQNotificationInterface::Create();
    ASSERT_TRUE(g_zmq_notification_interface);

    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    std::atomic<size_t> answers{0};
    for (int t = 0; t < 2; ++t) {
        readers.emplace_back([&] {
            while (!done) {
                const UniValue list = Notifications();
                for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(find_value(list[i], "type").get_str(), "pubrawblock");
                ++answers;
            }
        });
    }
    // Both readers are running before the notifiers start to go.
    while (answers.load() < 2) std::this_thread::yield();
    CBlockIndex gone = *Tip();
    gone.nDataPos += 1;
    // Each event drops every notifier; one per event would need the list's order.
    for (int i = 0; i < 40 && Notifications().size() > 0; ++i) Hooks().UpdatedBlockTip(&gone, gone.pprev, false);
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(Notifications().write(), "[]");
    EXPECT_GT(answers.load(), 0u);
}

} // namespace
