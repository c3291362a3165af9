// Block download bookkeeping, driven directly under cs_main: what a peer is
// known to have, the choice of blocks inside the window, the staller, and the
// in-flight records with their download clock.

#include <test/node/peerman_sync_setup.h>

#include <timedata.h>

#include <gtest/gtest.h>

namespace test {
namespace {

class PeerManDownloadTest : public PeerManSyncTest
{
protected:
    /** n headers on the tip, accepted into the block index; their entries. */
    std::vector<const CBlockIndex*> AcceptHeadersOnTip(int n)
    {
        const auto headers = HeadersOnTip(n);
        BlockValidationState state;
        EXPECT_TRUE(m_chainman->ProcessNewBlockHeaders(headers, state, Params()));
        std::vector<const CBlockIndex*> out;
        for (const CBlockHeader& header : headers) out.push_back(Lookup(header.GetHash()));
        return out;
    }
    std::vector<const CBlockIndex*> Select(const TestPeer& peer, unsigned int count, NodeId& staller)
    {
        std::vector<const CBlockIndex*> blocks;
        LOCK(cs_main);
        Impl().SelectBlocksToDownload(peer.node->GetId(), count, blocks, staller);
        return blocks;
    }
    void Announce(const TestPeer& peer, const CBlockIndex* pindex)
    {
        LOCK(cs_main);
        Impl().UpdateBlockAvailability(peer.node->GetId(), pindex->GetBlockHash());
    }
    void RequestAll(const TestPeer& peer, const std::vector<const CBlockIndex*>& blocks)
    {
        LOCK(cs_main);
        for (const CBlockIndex* pindex : blocks) EXPECT_TRUE(Impl().BlockRequested(peer.node->GetId(), pindex));
    }
    /** Two outbound peers that both announced the last of n new headers on the tip. */
    struct TwoPeers {
        TestPeer first;
        TestPeer second;
        std::vector<const CBlockIndex*> chain;
    };
    TwoPeers TwoPeersAnnouncing(int n)
    {
        TwoPeers out{AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4"),
                     AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5"), AcceptHeadersOnTip(n)};
        Announce(out.first, out.chain.back());
        Announce(out.second, out.chain.back());
        return out;
    }
    static std::vector<int> Heights(const std::vector<const CBlockIndex*>& blocks)
    {
        std::vector<int> out;
        for (const CBlockIndex* pindex : blocks) out.push_back(pindex->nHeight);
        return out;
    }
    static std::vector<int> Range(int from, int to)
    {
        std::vector<int> out;
        for (int h = from; h <= to; ++h) out.push_back(h);
        return out;
    }
};

TEST_F(PeerManDownloadTest, BlocksAreSharedOutInOrderAndNeverTwice)
{
    const auto [a, b, chain] = TwoPeersAnnouncing(40);

    NodeId staller = -1;
    const auto for_a = Select(a, MAX_BLOCKS_IN_FLIGHT_PER_PEER, staller);
    EXPECT_EQ(Heights(for_a), Range(CHAIN_LENGTH + 1, CHAIN_LENGTH + 32));
    RequestAll(a, for_a);
    // What a has in flight is not offered to b.
    const auto for_b = Select(b, MAX_BLOCKS_IN_FLIGHT_PER_PEER, staller);
    EXPECT_EQ(Heights(for_b), Range(CHAIN_LENGTH + 33, CHAIN_LENGTH + 40));
    EXPECT_EQ(staller, -1);

    LOCK(cs_main);
    EXPECT_EQ(Impl().m_peers_downloading_from, 1);
    EXPECT_EQ(NodeState(a).m_blocks_in_flight_count, 32);
    // The same block from the same peer again: nothing changes.
    std::list<QueuedBlock>::iterator* slot = nullptr;
    EXPECT_FALSE(Impl().BlockRequested(a.node->GetId(), chain[0], &slot));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ((*slot)->pindex, chain[0]);
    EXPECT_EQ(NodeState(a).m_blocks_in_flight_count, 32);
    // From another peer: a's request is forgotten.
    EXPECT_TRUE(Impl().BlockRequested(b.node->GetId(), chain[0], &slot));
    EXPECT_NE((*slot)->partialBlock, nullptr);
    EXPECT_EQ(NodeState(a).m_blocks_in_flight_count, 31);
    EXPECT_EQ(Impl().mapBlocksInFlight.at(chain[0]->GetBlockHash()).first, b.node->GetId());
    EXPECT_EQ(Impl().m_peers_downloading_from, 2);
    Impl().RemoveBlockRequest(chain[0]->GetBlockHash());
    EXPECT_EQ(Impl().m_peers_downloading_from, 1);
    EXPECT_EQ(NodeState(b).m_blocks_in_flight_count, 0);
    Impl().RemoveBlockRequest(uint256S("1234")); // unknown: nothing happens
}

TEST_F(PeerManDownloadTest, PeersWithoutInterestingBlocksGetNothing)
{
    const TestPeer peer = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY);
    NodeId staller = -1;
    EXPECT_TRUE(Select(peer, 16, staller).empty()); // knows nothing of it
    Announce(peer, WITH_LOCK(cs_main, return At(CHAIN_LENGTH - 5)));
    EXPECT_TRUE(Select(peer, 16, staller).empty()); // less work than our tip

    const auto chain = AcceptHeadersOnTip(3);
    Announce(peer, chain.back());
    const arith_uint256 saved = nMinimumChainWork;
    nMinimumChainWork = chain.back()->nChainWork + 1;
    EXPECT_TRUE(Select(peer, 16, staller).empty()); // below the minimum chain work
    nMinimumChainWork = saved;
    EXPECT_EQ(Select(peer, 16, staller).size(), 3u);

    // A peer that serves no witness data gets nothing above the segwit height.
    WITH_LOCK(cs_main, NodeState(peer).m_has_witness = false);
    EXPECT_TRUE(Select(peer, 16, staller).empty());
    EXPECT_EQ(staller, -1);
}

TEST_F(PeerManDownloadTest, UnknownAnnouncementsResolveOnceTheHeaderIsKnown)
{
    const TestPeer peer = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY);
    const auto headers = HeadersOnTip(2);
    {
        LOCK(cs_main);
        Impl().UpdateBlockAvailability(peer.node->GetId(), headers.back().GetHash());
        EXPECT_EQ(NodeState(peer).m_last_unknown_block_hash, headers.back().GetHash());
        EXPECT_EQ(NodeState(peer).m_best_known_block, nullptr);
    }
    BlockValidationState state;
    ASSERT_TRUE(m_chainman->ProcessNewBlockHeaders(headers, state, Params()));
    LOCK(cs_main);
    Impl().ProcessBlockAvailability(peer.node->GetId());
    EXPECT_TRUE(NodeState(peer).m_last_unknown_block_hash.IsNull());
    EXPECT_EQ(NodeState(peer).m_best_known_block->GetBlockHash(), headers.back().GetHash());
    // A lesser block does not replace the best known one.
    Impl().UpdateBlockAvailability(peer.node->GetId(), At(3)->GetBlockHash());
    EXPECT_EQ(NodeState(peer).m_best_known_block->GetBlockHash(), headers.back().GetHash());

    // What the peer has, by what it announced or what we sent it.
    const CBlockIndex* first = Lookup(headers[0].GetHash());
    EXPECT_TRUE(Impl().PeerHasHeader(&NodeState(peer), first));
    EXPECT_TRUE(Impl().PeerHasHeader(&NodeState(peer), At(5)));
    const TestPeer other = AddPeer(ConnectionType::INBOUND, "1.2.3.9");
    EXPECT_FALSE(Impl().PeerHasHeader(&NodeState(other), At(5)));
    NodeState(other).m_best_header_sent = At(7);
    EXPECT_TRUE(Impl().PeerHasHeader(&NodeState(other), At(5)));
    EXPECT_FALSE(Impl().PeerHasHeader(&NodeState(other), At(8)));
}

/** A window's worth of headers: no block-tree check after each. */
class PeerManWindowTest : public PeerManDownloadTest
{
protected:
    PeerManWindowTest() { m_check_block_index = false; }
};

TEST_F(PeerManWindowTest, AFullWindowNamesTheStaller)
{
    ClockAtTip(2000);
    const auto [slow, fast, chain] = TwoPeersAnnouncing(1030);

    // The whole window (1,024 blocks above the common block) goes to slow.
    NodeId staller = -1;
    std::vector<const CBlockIndex*> window;
    for (int i = 0; i < 32; ++i) {
        const auto more = Select(slow, 32, staller);
        ASSERT_EQ(more.size(), 32u) << i;
        RequestAll(slow, more);
        window.insert(window.end(), more.begin(), more.end());
    }
    EXPECT_EQ(Heights(window), Range(CHAIN_LENGTH + 1, CHAIN_LENGTH + 1024));
    EXPECT_EQ(staller, -1);
    // slow itself is never its own staller.
    EXPECT_TRUE(Select(slow, 32, staller).empty());
    EXPECT_EQ(staller, -1);
    // fast finds the next block outside the window: slow holds it up.
    EXPECT_TRUE(Select(fast, 32, staller).empty());
    EXPECT_EQ(staller, slow.node->GetId());

    // Through the send cycle: the staller is marked, then dropped after 2 s.
    SendTurn(fast);
    EXPECT_TRUE(m_log->Has(strprintf("Stall started peer=%d", slow.node->GetId())));
    const auto& slow_peer = slow; // clang 14 cannot capture a structured binding
    EXPECT_EQ(WITH_LOCK(cs_main, return NodeState(slow_peer).m_stall_start), GetTime<std::chrono::microseconds>());
    SetMockTime(GetTime() + 2);
    SendTurn(slow);
    EXPECT_FALSE(slow.node->m_disconnect);
    SetMockTime(GetTime() + 1);
    SendTurn(slow);
    EXPECT_TRUE(slow.node->m_disconnect);
    EXPECT_TRUE(m_log->Has(strprintf("Peer=%d is stalling block download, disconnecting", slow.node->GetId())));
}

TEST_F(PeerManDownloadTest, TheDownloadClockRestartsWhenTheOldestRequestIsAnswered)
{
    const TestPeer peer = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY);
    const auto chain = AcceptHeadersOnTip(3);
    const auto t0 = GetTime<std::chrono::microseconds>();
    RequestAll(peer, chain);
    SetMockTime(GetTime() + 50);
    LOCK(cs_main);
    EXPECT_EQ(NodeState(peer).m_download_start, t0);
    Impl().RemoveBlockRequest(chain[1]->GetBlockHash());
    EXPECT_EQ(NodeState(peer).m_download_start, t0);
    NodeState(peer).m_stall_start = t0;
    Impl().RemoveBlockRequest(chain[0]->GetBlockHash());
    EXPECT_EQ(NodeState(peer).m_download_start, GetTime<std::chrono::microseconds>());
    EXPECT_EQ(NodeState(peer).m_stall_start.count(), 0);
}

TEST_F(PeerManDownloadTest, DirectFetchNeedsARecentTipAndFetchFlagsNeedWitness)
{
    const int64_t tip_time = WITH_LOCK(cs_main, return Tip()->GetBlockTime());
    const int64_t limit = 20 * Params().GetConsensus().nTargetSpacing;
    const TestPeer peer = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY);
    LOCK(cs_main);
    SetMockTime(tip_time + limit - 1);
    EXPECT_TRUE(Impl().CanDirectFetch());
    SetMockTime(tip_time + limit);
    EXPECT_FALSE(Impl().CanDirectFetch());

    EXPECT_EQ(Impl().GetFetchFlags(*peer.node), MSG_WITNESS_FLAG);
    NodeState(peer).m_has_witness = false;
    EXPECT_EQ(Impl().GetFetchFlags(*peer.node), 0u);
}

} // namespace
} // namespace test
