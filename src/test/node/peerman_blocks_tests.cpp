// Full blocks from hand-driven peers: a block asked of one peer and sent by
// another, unrequested blocks with and without enough work, duplicates, and
// blocks during a reindex.

#include <test/node/peerman_sync_setup.h>

#include <node/blockstorage.h>

#include <gtest/gtest.h>

namespace test {
namespace {

using PeerManBlocksTest = PeerManSyncTest;

TEST_F(PeerManBlocksTest, ABlockRequestedFromOnePeerIsForcedWhenAnotherSendsIt)
{
    ClockAtTip();
    const TestPeer asked = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
    const TestPeer other = AddPeer(ConnectionType::INBOUND, "1.2.3.5");
    const CBlock block = BlockOn(WITH_LOCK(cs_main, return Tip()));
    SendHeaders(asked, {block.GetBlockHeader()});
    ASSERT_EQ(GetDataItems(ReadSent(asked.far)).size(), 1u);
    ASSERT_EQ(InFlight(asked), 1);

    SendBlock(other, block);
    EXPECT_EQ(InFlight(asked), 0);
    EXPECT_TRUE(WITH_LOCK(cs_main, return Impl().mapBlocksInFlight.empty()));
    EXPECT_EQ(WITH_LOCK(cs_main, return Tip()->GetBlockHash()), block.GetHash());
    EXPECT_EQ(other.node->m_last_block_time.load(), GetTime());
    EXPECT_EQ(asked.node->m_last_block_time.load(), 0);
    EXPECT_TRUE(m_log->Has("received block " + block.GetHash().ToString() + " peer="));

    // The same block again is not new: the supplier's time stays.
    SetMockTime(GetTime() + 100);
    SendBlock(asked, block);
    EXPECT_EQ(asked.node->m_last_block_time.load(), 0);
}

TEST_F(PeerManBlocksTest, UnrequestedBlocksAreStoredOnlyWithEnoughWork)
{
    ClockAtTip();
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);

    // A sibling of an old block has less work than the tip: not stored.
    const CBlock low = BlockOn(WITH_LOCK(cs_main, return At(CHAIN_LENGTH - 3)), /*extra=*/0, /*time_offset=*/61);
    SendBlock(peer, low);
    const CBlockIndex* low_index = Lookup(low.GetHash());
    EXPECT_TRUE(low_index == nullptr || !(low_index->nStatus & BLOCK_HAVE_DATA));
    EXPECT_EQ(peer.node->m_last_block_time.load(), 0);
    EXPECT_EQ(WITH_LOCK(cs_main, return Tip()->nHeight), CHAIN_LENGTH);

    // A block on the tip is worth storing although nobody asked for it.
    const CBlock next = BlockOn(WITH_LOCK(cs_main, return Tip()));
    SendBlock(peer, next);
    EXPECT_EQ(WITH_LOCK(cs_main, return Tip()->GetBlockHash()), next.GetHash());
    EXPECT_EQ(peer.node->m_last_block_time.load(), GetTime());
}

TEST_F(PeerManBlocksTest, BlocksAndHeadersAreIgnoredDuringAReindex)
{
    ClockAtTip();
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    const CBlock block = BlockOn(WITH_LOCK(cs_main, return Tip()));
    node::fReindex = true;
    SendBlock(peer, block);
    SendHeaders(peer, {block.GetBlockHeader()});
    node::fReindex = false;
    EXPECT_TRUE(m_log->Has("Unexpected block message received from peer"));
    EXPECT_TRUE(m_log->Has("Unexpected headers message received from peer"));
    EXPECT_EQ(Lookup(block.GetHash()), nullptr);
    EXPECT_EQ(WITH_LOCK(cs_main, return Tip()->nHeight), CHAIN_LENGTH);
}

} // namespace
} // namespace test
