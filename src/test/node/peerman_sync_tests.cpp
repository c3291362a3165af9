// Headers-first sync of a fresh node from one hand-driven peer that serves a
// chain built beforehand: the send cycle starts the header sync, asks for the
// blocks in order, never more than 32 at a time and never one twice, until the
// node's tip is the peer's.

#include <test/node/peerman_sync_setup.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace test {
namespace {

class PeerManHeadersFirstSyncTest : public PeerManUnitTest
{
protected:
    static constexpr int BLOCKS{120};

    void SetUp() override
    {
        PeerManUnitTest::SetUp();
        for (int i = 0; i < BLOCKS; ++i) {
            m_blocks.push_back(BuildBlock({}));
            ConnectOrFail(m_blocks.back());
            m_height[m_blocks.back().GetHash()] = i + 1;
        }
        m_genesis = WITH_LOCK(cs_main, return At(0)->GetBlockHash());
        // A node that has only the genesis block, with its own peer manager.
        m_stacks.clear();
        RestartChainstateManager();
        m_stack = &MakeStack();
    }

    /** The peer's answer to a getheaders: its headers after the first locator hash it knows. */
    std::vector<CBlockHeader> HeadersAfter(const std::vector<uint256>& locator)
    {
        int from = 0;
        for (const uint256& hash : locator) {
            if (const auto it = m_height.find(hash); it != m_height.end()) {
                from = it->second;
                break;
            }
            if (hash == m_genesis) break;
        }
        std::vector<CBlockHeader> out;
        for (int h = from; h < BLOCKS; ++h) out.push_back(m_blocks[h].GetBlockHeader());
        return out;
    }

    int InFlightCount(const TestPeer& peer)
    {
        return WITH_LOCK(cs_main, return Impl().State(peer.node->GetId())->m_blocks_in_flight_count);
    }

    std::vector<CBlock> m_blocks;
    std::map<uint256, int> m_height;
    uint256 m_genesis;
};

TEST_F(PeerManHeadersFirstSyncTest, AFreshNodeSyncsFromOnePeer)
{
    const TestPeer peer = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY);
    std::set<uint256> requested;
    int last_requested = 0;
    size_t getheaders = 0;
    for (int round = 0; round < 50 && WITH_LOCK(cs_main, return Tip()->nHeight) < BLOCKS; ++round) {
        SendTurn(peer);
        for (const SentMessage& msg : ReadSent(peer.far)) {
            if (msg.type == "getheaders") {
                ++getheaders;
                Deliver(*m_stack->peerman, *peer.node, "headers",
                        HeadersPayload(HeadersAfter(ParseGetHeaders(msg.payload).locator)));
            }
            if (msg.type != "getdata") continue;
            const auto items = GetDataItems({msg});
            EXPECT_LE(items.size(), static_cast<size_t>(MAX_BLOCKS_IN_FLIGHT_PER_PEER));
            for (const CInv& inv : items) {
                ASSERT_EQ(inv.type, static_cast<uint32_t>(MSG_BLOCK | MSG_WITNESS_FLAG));
                ASSERT_TRUE(requested.insert(inv.hash).second) << "asked twice";
                const int height = m_height.at(inv.hash);
                EXPECT_EQ(height, last_requested + 1) << "out of order";
                last_requested = height;
            }
            EXPECT_LE(InFlightCount(peer), MAX_BLOCKS_IN_FLIGHT_PER_PEER);
            for (const CInv& inv : items) {
                Deliver(*m_stack->peerman, *peer.node, "block", Payload(PROTOCOL_VERSION, m_blocks[m_height.at(inv.hash) - 1]));
            }
        }
    }
    LOCK(cs_main);
    EXPECT_EQ(Tip()->GetBlockHash(), m_blocks.back().GetHash());
    EXPECT_EQ(requested.size(), static_cast<size_t>(BLOCKS));
    EXPECT_EQ(getheaders, 1u); // one batch brought every header
    EXPECT_TRUE(Impl().mapBlocksInFlight.empty());
    EXPECT_EQ(Impl().m_peers_downloading_from, 0);
    EXPECT_EQ(Impl().State(peer.node->GetId())->m_best_known_block->nHeight, BLOCKS);
    EXPECT_FALSE(peer.node->m_disconnect);
}

} // namespace
} // namespace test
