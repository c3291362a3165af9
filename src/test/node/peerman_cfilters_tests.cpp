// Serving compact block filters from a real block filter index over a fixture
// chain: the range rules of the three requests (each bad request disconnects, a
// missing index does not), the answers' contents and the checkpoint spacing.

#include <test/node/peerman_setup.h>

#include <blockfilter.h>
#include <hash.h>
#include <index/blockfilterindex.h>
#include <index/startup.h>

#include <test/node/index_setup.h>

#include <gtest/gtest.h>

namespace test {
namespace {

// Requests are delivered straight to the peer manager and the answers read from the far end of the
// peer's socket. No index runs until a test calls StartIndex, so tests can also see what happens
// without one.
class PeerManCFiltersTest : public PeerManUnitTest
{
protected:
    void TearDown() override
    {
        // The index works on the fixture's chainstate, so it has to stop while that still exists.
        StopIndexes();
        PeerManUnitTest::TearDown();
    }

    /** A peer offered the compact-filter service (or not) on its connection. */
    TestPeer FilterPeer(const std::string& ip, bool offered = true)
    {
        if (offered) {
            // The connection manager applies this setting to the peers it pairs, so it is set just
            // before AddPeer and put back afterwards; otherwise later peers would be offered the
            // service too.
            m_stack->connman.paired_local_services = static_cast<ServiceFlags>(TEST_LOCAL_SERVICES | NODE_COMPACT_FILTERS);
        }
        const TestPeer peer = AddPeer(ConnectionType::INBOUND, ip);
        m_stack->connman.paired_local_services = TEST_LOCAL_SERVICES;
        return peer;
    }
    BlockFilterIndex& StartIndex()
    {
        EXPECT_TRUE(InitBlockFilterIndex(BlockFilterType::BASIC, 1 << 20, /*f_memory=*/true, /*f_wipe=*/true));
        BlockFilterIndex& index = *GetBlockFilterIndex(BlockFilterType::BASIC);
        EXPECT_TRUE(index.Start(Chainstate()));
        // Start leaves the catching up to a background thread; lookups made before it finishes
        // could miss filters.
        WaitForSynced(index);
        return index;
    }
    std::vector<SentMessage> Ask(const TestPeer& peer, const std::string& type, uint8_t filter_type, uint32_t start,
                                 const uint256& stop)
    {
        // A checkpoint request has no start height on the wire, so start is ignored for that type.
        Deliver(*m_stack->peerman, *peer.node, type,
                type == "getcfcheckpt" ? Payload(PROTOCOL_VERSION, filter_type, stop)
                                       : Payload(PROTOCOL_VERSION, filter_type, start, stop));
        return Wire(m_stack->connman, peer.node, peer.far).Take();
    }
};

TEST_F(PeerManCFiltersTest, UnsupportedTypesAndUnknownStopBlocksDisconnect)
{
    Mine(3);
    const uint256 tip = Tip()->GetBlockHash();
    struct Case {
        const char* name;
        bool offered;
        uint8_t type;
        uint256 stop;
        const char* log;
    };
    // Each row breaks one thing only. The last log text stops short of a newline because it is
    // matched as a prefix.
    const Case cases[] = {
        {"service not offered", false, 0, tip, "requested unsupported block filter type: 0\n"},
        {"unknown type", true, 1, tip, "requested unsupported block filter type: 1\n"},
        {"unknown stop block", true, 0, uint256::ONE, "requested invalid block hash: " },
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const std::string type : {"getcfilters", "getcfheaders", "getcfcheckpt"}) {
            const TestPeer peer = FilterPeer("10.0.0." + std::to_string(++n), c.offered);
            EXPECT_TRUE(Ask(peer, type, c.type, 0, c.stop).empty()) << c.name << " " << type;
            EXPECT_TRUE(peer.node->m_disconnect) << c.name << " " << type;
            // Refusal costs the connection but adds no misbehaviour score.
            EXPECT_EQ(Score(peer), 0) << c.name << " " << type;
            EXPECT_TRUE(m_log->Has("peer " + std::to_string(peer.node->GetId()) + " " + c.log)) << c.name << " " << type;
        }
    }
}

TEST_F(PeerManCFiltersTest, ReversedRangeDisconnectsAndAMissingIndexDoesNot)
{
    Mine(3);
    const uint256 tip = Tip()->GetBlockHash();
    int n = 0;
    // A reversed range.
    const TestPeer reversed = FilterPeer("10.0.1.1");
    // The tip is at height 3, so a start of 4 is just past the stop. No index is running, which
    // also shows that the range is judged before the index is looked up.
    EXPECT_TRUE(Ask(reversed, "getcfilters", 0, 4, tip).empty());
    EXPECT_TRUE(reversed.node->m_disconnect);
    EXPECT_TRUE(m_log->Has("sent invalid getcfilters/getcfheaders with start height 4 and stop height 3\n"));

    // No filter index: unanswered, still connected.
    for (const std::string type : {"getcfilters", "getcfheaders", "getcfcheckpt"}) {
        const TestPeer peer = FilterPeer("10.0.2." + std::to_string(++n));
        EXPECT_TRUE(Ask(peer, type, 0, 0, tip).empty()) << type;
        EXPECT_FALSE(peer.node->m_disconnect) << type;
    }
    // One line for each of the three request types.
    EXPECT_EQ(m_log->Count("Filter index for supported type basic not found\n"), 3u);
}

TEST_F(PeerManCFiltersTest, RangesAnswersAndCheckpointSpacing)
{
    // The highest block needed is 2500, the stop of the second cfheaders range (501 + 1999).
    Mine(2500);
    BlockFilterIndex& index = StartIndex();
    // The expected filter header at a height, taken from the index itself; a failed lookup fails
    // the test.
    const auto header = [&](int height) {
        uint256 h;
        EXPECT_TRUE(index.LookupFilterHeader(At(height), h));
        return h;
    };

    // getcfilters: one at start == stop, exactly 1000, never 1001.
    const TestPeer peer = FilterPeer("11.0.0.1");
    std::vector<SentMessage> sent = Ask(peer, "getcfilters", 0, 1200, At(1200)->GetBlockHash());
    ASSERT_EQ(Types(sent), std::vector<std::string>{"cfilter"});
    // Both ends count: 2000 - 1001 + 1 = 1000, exactly the limit.
    sent = Ask(peer, "getcfilters", 0, 1001, At(2000)->GetBlockHash());
    ASSERT_EQ(sent.size(), 1000u);
    for (size_t i = 0; i < sent.size(); ++i) {
        BlockFilter expected;
        // Answers must come in ascending height: item 0 is block 1001 and item 999 is block 2000.
        ASSERT_TRUE(index.LookupFilter(At(1001 + static_cast<int>(i)), expected));
        EXPECT_EQ(sent[i].type, "cfilter");
        EXPECT_EQ(sent[i].payload, Payload(PROTOCOL_VERSION, uint8_t{0}, expected.GetBlockHash(), expected.GetEncodedFilter()))
            << i;
    }
    EXPECT_FALSE(peer.node->m_disconnect);
    // The refused request needs its own peer, since the first one must stay connected for the
    // requests below.
    const TestPeer greedy = FilterPeer("11.0.0.2");
    // One block more than before: 2000 - 1000 + 1 = 1001.
    EXPECT_TRUE(Ask(greedy, "getcfilters", 0, 1000, At(2000)->GetBlockHash()).empty());
    EXPECT_TRUE(greedy.node->m_disconnect);
    EXPECT_TRUE(m_log->Has("requested too many cfilters/cfheaders: 1001 / 1000\n"));

    // getcfheaders: the hashes chain from the previous header to the stop block's header.
    for (const uint32_t start : {0u, 501u}) {
        // Always 2000 blocks, the limit: 0 to 1999, then 501 to 2500.
        const int stop = static_cast<int>(start) + 1999;
        sent = Ask(peer, "getcfheaders", 0, start, At(stop)->GetBlockHash());
        ASSERT_EQ(Types(sent), std::vector<std::string>{"cfheaders"});
        CDataStream s(sent[0].payload, SER_NETWORK, PROTOCOL_VERSION);
        uint8_t type;
        uint256 stop_hash, prev;
        std::vector<uint256> hashes;
        s >> type >> stop_hash >> prev >> hashes;
        EXPECT_EQ(stop_hash, At(stop)->GetBlockHash());
        // Genesis has no predecessor, so its previous header is all zero; for start 501 it is the
        // header at height 500.
        EXPECT_EQ(prev, start == 0 ? uint256{} : header(static_cast<int>(start) - 1));
        ASSERT_EQ(hashes.size(), 2000u);
        uint256 running = prev;
        // A filter header is the hash of the block's filter hash and the header before it. Folding
        // all 2000 hashes onto prev must therefore end at the stop block's header, and a missing,
        // altered or reordered hash would change the result.
        for (const uint256& h : hashes) running = Hash(h, running);
        EXPECT_EQ(running, header(stop)) << start;
    }
    const TestPeer greedy2 = FilterPeer("11.0.0.3");
    // Heights 0 to 2000 are 2001 blocks, one over the limit.
    EXPECT_TRUE(Ask(greedy2, "getcfheaders", 0, 0, At(2000)->GetBlockHash()).empty());
    EXPECT_TRUE(greedy2.node->m_disconnect);
    EXPECT_TRUE(m_log->Has("requested too many cfilters/cfheaders: 2001 / 2000\n"));

    // getcfcheckpt: every 1,000 blocks below the stop block, lowest first.
    const std::vector<std::pair<int, std::vector<int>>> checkpoints{{999, {}}, {1000, {1000}}, {2500, {1000, 2000}}};
    for (const auto& [stop, heights] : checkpoints) {
        sent = Ask(peer, "getcfcheckpt", 0, 0, At(stop)->GetBlockHash());
        ASSERT_EQ(Types(sent), std::vector<std::string>{"cfcheckpt"});
        std::vector<uint256> expected;
        for (const int h : heights) expected.push_back(header(h));
        // Comparing the whole payload also checks the order of the headers and that an empty list
        // is still answered.
        EXPECT_EQ(sent[0].payload, Payload(PROTOCOL_VERSION, uint8_t{0}, At(stop)->GetBlockHash(), expected)) << stop;
    }
    // The peer that made every valid request, including those exactly at the limits, is still
    // connected.
    EXPECT_FALSE(peer.node->m_disconnect);
}

} // namespace
} // namespace test
