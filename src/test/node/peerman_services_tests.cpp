// The control messages a peer shapes its service with: ping and pong, the fee
// filter, the bloom filter messages (and the disconnects when the node offers no
// bloom service) and the mempool request's gates.

#include <test/node/peerman_setup.h>

#include <bloom.h>
#include <consensus/amount.h>

#include <gtest/gtest.h>

namespace test {
namespace {

// Feeds hand-built control messages into the node's message processing and checks what each leaves
// behind: the peer's ping state, fee filter, bloom filter, misbehaviour score, disconnect flag and
// log lines. A test adds a peer, sends through Send, or through At when the receipt time matters,
// then reads the peer's fields directly. Bloom tests get their peers from BloomPeer, because the
// service offer is fixed while the connection is being added. The log builds up over a whole test,
// so checks on absent or counted lines depend on peer ids and on the order of sends.
class PeerManServicesTest : public PeerManUnitTest
{
protected:
    // Calls ProcessMessage directly so that the test chooses the receipt time, from which a pong's
    // round trip is computed. The interrupt flag stays false, so processing is never cut short.
    void At(const TestPeer& peer, const std::string& type, const std::vector<unsigned char>& payload,
            std::chrono::microseconds time)
    {
        CDataStream stream(payload, SER_NETWORK, peer.node->GetCommonVersion());
        std::atomic<bool> interrupt{false};
        m_stack->peerman->ProcessMessage(*peer.node, type, stream, time, interrupt);
    }
    void Send(const TestPeer& peer, const std::string& type, const std::vector<unsigned char>& payload = {})
    {
        Deliver(*m_stack->peerman, *peer.node, type, payload);
    }
    /** A peer offered the bloom service on its connection. */
    TestPeer BloomPeer(ConnectionType type, const std::string& ip,
                       NetPermissionFlags permissions = NetPermissionFlags::None)
    {
        // The offered services sit on the shared connman, so they are widened only while this peer
        // is added and then put back. Otherwise every peer added later in the test would be
        // offered bloom as well.
        m_stack->connman.paired_local_services = static_cast<ServiceFlags>(TEST_LOCAL_SERVICES | NODE_BLOOM);
        const TestPeer peer = AddPeer(type, ip, permissions);
        m_stack->connman.paired_local_services = TEST_LOCAL_SERVICES;
        return peer;
    }
    // Fields follow the filterload wire order: filter bytes, hash function count, tweak, update
    // flags. The same bytes come out when a stored filter is serialized, so the result can also
    // serve as an expected value.
    static std::vector<unsigned char> FilterLoad(size_t bytes, uint32_t hash_funcs)
    {
        return Payload(PROTOCOL_VERSION, std::vector<unsigned char>(bytes, 0xff), hash_funcs, uint32_t{7},
                       uint8_t{BLOOM_UPDATE_NONE});
    }
    static bool HasFilter(const TestPeer& peer)
    {
        // Needs a peer with a relay record; on a block-relay-only connection m_tx_relay is null
        // and this would dereference it.
        LOCK(peer.node->m_tx_relay->m_filter_mutex);
        return peer.node->m_tx_relay->m_bloom_filter != nullptr;
    }
};

TEST_F(PeerManServicesTest, PingIsAnsweredWithItsNonce)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    Send(peer, "ping", Payload(PROTOCOL_VERSION, uint64_t{0x1122334455667788}));
    const std::vector<SentMessage> sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"pong"});
    EXPECT_EQ(sent[0].payload, Payload(PROTOCOL_VERSION, uint64_t{0x1122334455667788}));
}

TEST_F(PeerManServicesTest, PongProblemsAndRoundTrip)
{
    using std::chrono::microseconds;
    struct Case {
        const char* name;
        uint64_t outstanding;      // 0: no ping outstanding
        std::vector<unsigned char> payload;
        microseconds received;     // the ping went out at 1,000,000 us
        const char* problem;       // null: none logged
        // True when the pong settles the outstanding ping, which shows as the nonce going back to
        // zero.
        bool finished;
        int64_t last_ping;         // -1: unchanged
    };
    const uint64_t nonce = 0xabcdef;
    // The ping leaves at 1,000,000 us, so a match at 1,250,000 gives a round trip of 250,000. A
    // mismatch leaves the ping outstanding, since the right answer may still come, while a zero
    // nonce or a payload shorter than the 8-byte nonce ends it without a measurement. In the
    // mishap case the pong arrives 1 us before the ping was sent, so the round trip would be -1
    // and is not recorded.
    const Case cases[] = {
        {"match", nonce, Payload(PROTOCOL_VERSION, nonce), microseconds{1'250'000}, nullptr, true, 250'000},
        {"mismatch", nonce, Payload(PROTOCOL_VERSION, uint64_t{5}), microseconds{1'250'000}, "Nonce mismatch", false, -1},
        {"zero", nonce, Payload(PROTOCOL_VERSION, uint64_t{0}), microseconds{1'250'000}, "Nonce zero", true, -1},
        {"short", nonce, std::vector<unsigned char>(7, 1), microseconds{1'250'000}, "Short payload", true, -1},
        {"unsolicited", 0, Payload(PROTOCOL_VERSION, nonce), microseconds{1'250'000}, "Unsolicited pong without ping", false, -1},
        {"mishap", nonce, Payload(PROTOCOL_VERSION, nonce), microseconds{999'999}, "Timing mishap", true, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh peer per case gives each its own id in the log prefix, so the check that a match
        // logs nothing cannot trip over lines from other cases.
        const TestPeer peer = AddPeer(ConnectionType::INBOUND, "5.6.7." + std::to_string(++n));
        const PeerRef ref = Ref(peer);
        ref->m_ping_nonce = c.outstanding;
        ref->m_ping_sent_time = microseconds{1'000'000};
        // A marker no case produces, so an untouched value can be told from a new measurement.
        peer.node->m_last_ping_time = 42;
        At(peer, "pong", c.payload, c.received);
        // The unsolicited case starts with a zero nonce and must still have one, hence the second
        // condition.
        EXPECT_EQ(ref->m_ping_nonce == 0, c.finished || c.outstanding == 0) << c.name;
        EXPECT_EQ(peer.node->m_last_ping_time, c.last_ping < 0 ? 42 : c.last_ping) << c.name;
        const std::string prefix = "pong peer=" + std::to_string(peer.node->GetId()) + ": ";
        if (c.problem) {
            EXPECT_TRUE(m_log->Has(prefix + c.problem + ", ")) << c.name;
        } else {
            EXPECT_FALSE(m_log->Has(prefix)) << c.name;
        }
    }
    // Nonces are logged in hex. A short payload yields no nonce to read, so 0 is reported as
    // received.
    EXPECT_TRUE(m_log->Has("Short payload, abcdef expected, 0 received, 7 bytes\n"));
    EXPECT_TRUE(m_log->Has("Nonce mismatch, abcdef expected, 5 received, 8 bytes\n"));
}

TEST_F(PeerManServicesTest, PongKeepsTheSmallestRoundTrip)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    const PeerRef ref = Ref(peer);
    // The smallest value comes in the middle: the last ping time must follow every sample, ending
    // at 200, while the minimum must fall from 300 to 100 and stay there.
    for (const int64_t round_trip : {300, 100, 200}) {
        // A matching pong clears the nonce, so each round has to set up an outstanding ping again.
        ref->m_ping_nonce = 9;
        ref->m_ping_sent_time = std::chrono::microseconds{1000};
        At(peer, "pong", Payload(PROTOCOL_VERSION, uint64_t{9}), std::chrono::microseconds{1000 + round_trip});
        EXPECT_EQ(peer.node->m_last_ping_time, round_trip);
    }
    EXPECT_EQ(peer.node->m_min_ping_time, 100);
}

TEST_F(PeerManServicesTest, FeeFilterRange)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    const TestPeer blocks_only = AddPeer(ConnectionType::BLOCK_RELAY_ONLY, "1.2.3.9");
    struct Case {
        CAmount rate;
        bool stored;
    };
    // Both ends of the range, 0 and MAX_MONEY, are accepted; the values one step outside are not.
    for (const Case c : {Case{1000, true}, Case{-1, false}, Case{0, true}, Case{MAX_MONEY, true}, Case{MAX_MONEY + 1, false}}) {
        // Reset before each send to a rate that no case uses, so a rejected message is seen to
        // leave the old filter in place.
        peer.node->m_tx_relay->m_fee_filter = 777;
        Send(peer, "feefilter", Payload(PROTOCOL_VERSION, c.rate));
        EXPECT_EQ(peer.node->m_tx_relay->m_fee_filter, c.stored ? c.rate : 777) << c.rate;
    }
    EXPECT_TRUE(m_log->Has("received: feefilter of 0.00001000 ZLN/kvB from peer=" + std::to_string(peer.node->GetId()) + "\n"));
    EXPECT_TRUE(m_log->Has("received: feefilter of 0.00000000 ZLN/kvB"));
    // An out-of-range rate is dropped without a line.
    EXPECT_EQ(m_log->Count("received: feefilter of"), 3u);
    // Without a relay record the rate is only logged.
    Send(blocks_only, "feefilter", Payload(PROTOCOL_VERSION, CAmount{5000}));
    EXPECT_TRUE(m_log->Has("received: feefilter of 0.00005000 ZLN/kvB from peer=" + std::to_string(blocks_only.node->GetId())));
    EXPECT_FALSE(blocks_only.node->m_disconnect);
}

TEST_F(PeerManServicesTest, BloomMessagesWithoutTheServiceDisconnect)
{
    int n = 0;
    for (const std::string type : {"filterload", "filteradd", "filterclear"}) {
        const TestPeer peer = AddPeer(ConnectionType::INBOUND, "6.6.6." + std::to_string(++n));
        // Each payload is well formed for its type, so the disconnect can only come from the
        // missing service and not from bad content.
        const std::vector<unsigned char> payload = type == "filterload" ? FilterLoad(10, 5)
                                                   : type == "filteradd" ? Payload(PROTOCOL_VERSION, std::vector<unsigned char>(4, 1))
                                                                         : std::vector<unsigned char>{};
        Send(peer, type, payload);
        EXPECT_TRUE(peer.node->m_disconnect) << type;
        // Using a service that is not offered costs the connection but adds no misbehaviour score.
        EXPECT_EQ(Score(peer), 0) << type;
        EXPECT_FALSE(HasFilter(peer)) << type;
        EXPECT_TRUE(m_log->Has(type + " received despite not offering bloom services from peer=" +
                               std::to_string(peer.node->GetId()) + "; disconnecting\n"));
    }
}

TEST_F(PeerManServicesTest, FilterLoadAddAndClear)
{
    const TestPeer peer = BloomPeer(ConnectionType::INBOUND, "7.7.7.1");
    // filteradd needs a loaded filter.
    Send(peer, "filteradd", Payload(PROTOCOL_VERSION, std::vector<unsigned char>(4, 1)));
    // A bad message raises the score to 100, yet m_disconnect stays unset, as the last check of
    // this test confirms for all four peers.
    EXPECT_EQ(Score(peer), 100);
    EXPECT_TRUE(m_log->Has("bad filteradd message"));

    const TestPeer loaded = BloomPeer(ConnectionType::INBOUND, "7.7.7.2");
    // An empty bit field matches nothing, so the later contains check can succeed only if
    // filteradd really inserted the item.
    Send(loaded, "filterload", Payload(PROTOCOL_VERSION, std::vector<unsigned char>(100, 0), uint32_t{5}, uint32_t{1},
                                       uint8_t{BLOOM_UPDATE_NONE}));
    ASSERT_TRUE(HasFilter(loaded));
    EXPECT_TRUE(WITH_LOCK(loaded.node->m_tx_relay->m_filter_mutex, return loaded.node->m_tx_relay->m_relay_txs));
    // 520 bytes is the largest element filteradd accepts; 521 is tried below.
    const std::vector<unsigned char> item(520, 0x42);
    Send(loaded, "filteradd", Payload(PROTOCOL_VERSION, item));
    EXPECT_TRUE(WITH_LOCK(loaded.node->m_tx_relay->m_filter_mutex, return loaded.node->m_tx_relay->m_bloom_filter->contains(item)));
    EXPECT_EQ(Score(loaded), 0);
    // One byte over the element limit is bad even with a filter.
    Send(loaded, "filteradd", Payload(PROTOCOL_VERSION, std::vector<unsigned char>(521, 0x43)));
    EXPECT_EQ(Score(loaded), 100);

    // Too large: the old filter stays.
    const TestPeer big = BloomPeer(ConnectionType::INBOUND, "7.7.7.3");
    // Both limits are inclusive: a filter at the maximum size with the maximum number of hash
    // functions loads.
    Send(big, "filterload", FilterLoad(MAX_BLOOM_FILTER_SIZE, MAX_HASH_FUNCS));
    ASSERT_TRUE(HasFilter(big));
    Send(big, "filterload", FilterLoad(MAX_BLOOM_FILTER_SIZE + 1, 1));
    EXPECT_EQ(Score(big), 100);
    EXPECT_TRUE(m_log->Has("too-large bloom filter"));
    // Serializes the stored filter and compares it with the first load. The rejected one differs
    // in both size and hash count, so even a partial overwrite would show.
    EXPECT_EQ(WITH_LOCK(big.node->m_tx_relay->m_filter_mutex,
                        return Payload(PROTOCOL_VERSION, *big.node->m_tx_relay->m_bloom_filter)),
              FilterLoad(MAX_BLOOM_FILTER_SIZE, MAX_HASH_FUNCS));
    // The hash function limit is tested apart from the size limit, with a filter of only 10 bytes.
    const TestPeer funcs = BloomPeer(ConnectionType::INBOUND, "7.7.7.4");
    Send(funcs, "filterload", FilterLoad(10, MAX_HASH_FUNCS + 1));
    EXPECT_EQ(Score(funcs), 100);
    EXPECT_FALSE(HasFilter(funcs));

    // filterclear drops the filter and turns relay on.
    {
        // Loading the filter had already turned relay on, so it is switched off by hand; otherwise
        // the check after filterclear would pass without filterclear doing anything. The block
        // releases the mutex before HasFilter takes it again.
        LOCK(loaded.node->m_tx_relay->m_filter_mutex);
        loaded.node->m_tx_relay->m_relay_txs = false;
    }
    Send(loaded, "filterclear");
    EXPECT_FALSE(HasFilter(loaded));
    EXPECT_TRUE(WITH_LOCK(loaded.node->m_tx_relay->m_filter_mutex, return loaded.node->m_tx_relay->m_relay_txs));
    for (const TestPeer& p : {peer, loaded, big, funcs}) EXPECT_FALSE(p.node->m_disconnect);
}

TEST_F(PeerManServicesTest, BloomMessagesOnABlockRelayOnlyConnectionChangeNothing)
{
    // The bloom service is offered here so that the messages are not stopped by the service check
    // and reach the case of a peer without a relay record.
    const TestPeer peer = BloomPeer(ConnectionType::BLOCK_RELAY_ONLY, "8.8.8.1");
    ASSERT_EQ(peer.node->m_tx_relay, nullptr);
    Send(peer, "filterload", FilterLoad(10, 5));
    Send(peer, "filteradd", Payload(PROTOCOL_VERSION, std::vector<unsigned char>(4, 1)));
    Send(peer, "filterclear");
    Send(peer, "mempool");
    EXPECT_EQ(Score(peer), 0);
    EXPECT_FALSE(peer.node->m_disconnect);
}

TEST_F(PeerManServicesTest, MempoolRequestGates)
{
    struct Case {
        const char* name;
        bool bloom;
        NetPermissionFlags permissions;
        bool disconnected;
        bool requested;
    };
    // Offering bloom is enough to serve the request. Without it the mempool permission still
    // grants it, while noban only spares the peer the disconnect and the request is ignored.
    const Case cases[] = {
        {"no bloom", false, NetPermissionFlags::None, true, false},
        {"no bloom, noban", false, NetPermissionFlags::NoBan, false, false},
        {"no bloom, mempool permission", false, NetPermissionFlags::Mempool, false, true},
        {"bloom", true, NetPermissionFlags::None, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string ip = "9.9.9." + std::to_string(++n);
        const TestPeer peer = c.bloom ? BloomPeer(ConnectionType::INBOUND, ip, c.permissions)
                                      : AddPeer(ConnectionType::INBOUND, ip, c.permissions);
        Send(peer, "mempool");
        EXPECT_EQ(peer.node->m_disconnect.load(), c.disconnected) << c.name;
        // A granted request shows up as a flag on the relay record, guarded by the inventory
        // mutex.
        EXPECT_EQ(WITH_LOCK(peer.node->m_tx_relay->m_inventory_mutex, return peer.node->m_tx_relay->m_send_mempool),
                  c.requested)
            << c.name;
        EXPECT_EQ(Score(peer), 0) << c.name;
    }
    // Only the first of the four cases logs this; the noban peer is refused without the line.
    EXPECT_EQ(m_log->Count("mempool request with bloom filters disabled, disconnect peer="), 1u);
}

} // namespace
} // namespace test
