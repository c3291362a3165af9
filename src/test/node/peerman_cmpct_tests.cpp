// Compact block relay with hand-driven peers: rebuilding from the mempool,
// fetching missing transactions, the penalties for malformed compact blocks and
// block transactions, the judging of a rebuilt block's source, and the rotation
// of high-bandwidth peers.

#include <test/node/peerman_blockrelay_setup.h>

#include <gtest/gtest.h>

namespace test {
namespace {

class PeerManCmpctTest : public BlockRelayTest
{
protected:
    /** Two transactions, the first in the mempool, and a block on the tip with both. */
    void SetUp() override
    {
        BlockRelayTest::SetUp();
        const std::vector<Spendable> coins = MatureWitnessCoins(2);
        m_in_pool = AcceptSpend(coins[0]);
        m_missing = MakeTransactionRef(Spend({coins[1]}, 20000, SpendKind::P2WPKH));
        m_block = BuildBlock({CMutableTransaction(*m_in_pool), CMutableTransaction(*m_missing)});
    }

    /** A peer that asked for witness compact blocks. */
    TestPeer CompactPeer(ConnectionType type = ConnectionType::OUTBOUND_FULL_RELAY, const std::string& ip = "1.2.3.4")
    {
        const TestPeer peer = AddPeer(type, ip);
        Deliver(*m_stack->peerman, *peer.node, "sendcmpct", Payload(PROTOCOL_VERSION, false, uint64_t{2}));
        return peer;
    }

    /** Accepts block's header and records the block as requested from peer, as
     *  the download scheduler does. */
    const CBlockIndex* RequestedFrom(const TestPeer& peer, const CBlock& block)
    {
        BlockValidationState state;
        const CBlockIndex* pindex = nullptr;
        EXPECT_TRUE(m_chainman->ProcessNewBlockHeaders({block.GetBlockHeader()}, state, Params(), &pindex));
        LOCK(cs_main);
        CNodeState* st = Impl().State(peer.node->GetId());
        const auto it = st->m_blocks_in_flight.insert(st->m_blocks_in_flight.end(), QueuedBlock{pindex, nullptr});
        if (st->m_blocks_in_flight_count++ == 0) ++Impl().m_peers_downloading_from;
        Impl().mapBlocksInFlight[block.GetHash()] = {peer.node->GetId(), it};
        return pindex;
    }

    void SendCompact(const TestPeer& peer, const CBlockHeaderAndShortTxIDs& cmpct)
    {
        Deliver(*m_stack->peerman, *peer.node, "cmpctblock", Payload(PROTOCOL_VERSION, cmpct));
    }
    void SendBlockTxn(const TestPeer& peer, const uint256& hash, const std::vector<CTransactionRef>& txs)
    {
        BlockTransactions resp;
        resp.block_hash = hash;
        resp.txs = txs;
        Deliver(*m_stack->peerman, *peer.node, "blocktxn", Payload(PROTOCOL_VERSION, resp));
    }
    bool HasPartialBlock(const uint256& hash)
    {
        LOCK(cs_main);
        const auto it = Impl().mapBlocksInFlight.find(hash);
        return it != Impl().mapBlocksInFlight.end() && it->second.second->partialBlock != nullptr;
    }

    CTransactionRef m_in_pool;
    CTransactionRef m_missing;
    CBlock m_block;
};

TEST_F(PeerManCmpctTest, MissingTransactionsAreFetchedAndWrongOnesCostTheConnection)
{
    const TestPeer peer = CompactPeer();
    RequestedFrom(peer, m_block);
    SendCompact(peer, CBlockHeaderAndShortTxIDs(m_block, true));
    auto sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"getblocktxn"});
    BlockTransactionsRequest req;
    CDataStream(sent[0].payload, SER_NETWORK, PROTOCOL_VERSION) >> req;
    EXPECT_EQ(req.block_hash, m_block.GetHash());
    EXPECT_EQ(req.indexes, std::vector<uint16_t>{2});
    EXPECT_TRUE(HasPartialBlock(m_block.GetHash()));

    // The same compact block again changes nothing.
    SendCompact(peer, CBlockHeaderAndShortTxIDs(m_block, true));
    EXPECT_TRUE(ReadSent(peer.far).empty());
    EXPECT_TRUE(m_log->Has("Peer sent us compact block we were already syncing!"));

    // Block transactions from someone else are not expected.
    const TestPeer other = CompactPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5");
    SendBlockTxn(other, m_block.GetHash(), {m_missing});
    EXPECT_TRUE(m_log->Has("Peer " + std::to_string(other.node->GetId()) +
                           " sent us block transactions for block we weren't expecting"));
    EXPECT_EQ(Score(other), 0);

    // One transaction too many.
    SendBlockTxn(peer, m_block.GetHash(), {m_missing, m_missing});
    EXPECT_EQ(Score(peer), 100);
    EXPECT_TRUE(m_log->Has("invalid compact block/non-matching block transactions"));
}

TEST_F(PeerManCmpctTest, AWrongTransactionFallsBackToTheFullBlock)
{
    const TestPeer peer = CompactPeer();
    RequestedFrom(peer, m_block);
    SendCompact(peer, CBlockHeaderAndShortTxIDs(m_block, true));
    ReadSent(peer.far);
    // The right count but the wrong transaction: the merkle root does not match.
    SendBlockTxn(peer, m_block.GetHash(), {m_in_pool});
    const auto sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"getdata"});
    EXPECT_EQ(sent[0].payload,
              Payload(PROTOCOL_VERSION, std::vector<CInv>{CInv(MSG_BLOCK | MSG_WITNESS_FLAG, m_block.GetHash())}));
    EXPECT_EQ(Score(peer), 0);
}

TEST_F(PeerManCmpctTest, ABlockWhollyInTheMempoolIsRebuiltWithoutAsking)
{
    const CBlock block = BuildBlock({CMutableTransaction(*m_in_pool)});
    const TestPeer peer = CompactPeer();
    RequestedFrom(peer, block);
    SendCompact(peer, CBlockHeaderAndShortTxIDs(block, true));
    EXPECT_TRUE(ReadSent(peer.far).empty());
    EXPECT_EQ(Score(peer), 0);

    // The rebuilt block went to validation with the peer as its compact source:
    // a header verdict is charged, once.
    BlockValidationState state;
    state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "test-reason");
    Impl().BlockChecked(block, state);
    EXPECT_EQ(Score(peer), 100);
    Impl().BlockChecked(block, state);
    EXPECT_EQ(Score(peer), 100);
}

TEST_F(PeerManCmpctTest, MalformedCompactBlocksAndUnknownParents)
{
    const TestPeer peer = CompactPeer();
    RequestedFrom(peer, m_block);
    CBlockHeaderAndShortTxIDs empty(m_block, true);
    empty.short_ids.clear();
    empty.prefilled_txs.clear();
    SendCompact(peer, empty);
    EXPECT_EQ(Score(peer), 100);
    EXPECT_TRUE(m_log->Has("invalid compact block\n"));

    // A compact block on an unknown parent asks for headers, at no cost.
    const TestPeer other = CompactPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5");
    CBlock orphan = m_block;
    orphan.hashPrevBlock = uint256::ONE;
    SendCompact(other, CBlockHeaderAndShortTxIDs(orphan, true));
    EXPECT_EQ(Types(ReadSent(other.far)), std::vector<std::string>{"getheaders"});
    EXPECT_EQ(Score(other), 0);

    // A block we already have is ignored.
    const CBlockIndex* stored = At(2);
    CBlock have;
    ASSERT_TRUE(node::ReadBlockFromDisk(have, stored, ConsensusParams()));
    SendCompact(other, CBlockHeaderAndShortTxIDs(have, true));
    EXPECT_TRUE(ReadSent(other.far).empty());
    EXPECT_EQ(Score(other), 0);
}

TEST_F(PeerManCmpctTest, HighBandwidthPeersRotateOldestFirst)
{
    std::vector<TestPeer> peers;
    for (int i = 0; i < 4; ++i) peers.push_back(CompactPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3." + std::to_string(10 + i)));
    const auto announce_flag = [](const SentMessage& m) { return m.payload.at(0); };
    for (size_t i = 0; i < 3; ++i) {
        WITH_LOCK(cs_main, Impl().MaybeSetPeerAsAnnouncingHeaderAndIDs(peers[i].node->GetId()));
        const auto sent = ReadSent(peers[i].far);
        ASSERT_EQ(Types(sent), std::vector<std::string>{"sendcmpct"});
        EXPECT_EQ(sent[0].payload, Payload(PROTOCOL_VERSION, true, uint64_t{2}));
        EXPECT_TRUE(peers[i].node->m_zlp152_hb_to);
    }
    // Choosing a listed peer again only makes it the newest.
    WITH_LOCK(cs_main, Impl().MaybeSetPeerAsAnnouncingHeaderAndIDs(peers[0].node->GetId()));
    EXPECT_TRUE(ReadSent(peers[0].far).empty());
    // A fourth drops the oldest, now peers[1].
    WITH_LOCK(cs_main, Impl().MaybeSetPeerAsAnnouncingHeaderAndIDs(peers[3].node->GetId()));
    const auto dropped = ReadSent(peers[1].far);
    ASSERT_EQ(Types(dropped), std::vector<std::string>{"sendcmpct"});
    EXPECT_EQ(announce_flag(dropped[0]), 0);
    EXPECT_FALSE(peers[1].node->m_zlp152_hb_to);
    EXPECT_EQ(announce_flag(ReadSent(peers[3].far).at(0)), 1);

    // A peer without an acceptable sendcmpct is never chosen.
    const TestPeer plain = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.20");
    WITH_LOCK(cs_main, Impl().MaybeSetPeerAsAnnouncingHeaderAndIDs(plain.node->GetId()));
    EXPECT_TRUE(ReadSent(plain.far).empty());
}

TEST_F(PeerManCmpctTest, AnInboundNewcomerKeepsTheOnlyOutboundPeer)
{
    // Oldest first: outbound P1, inbound P2, inbound P3.
    const TestPeer p1 = CompactPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.10");
    const TestPeer p2 = CompactPeer(ConnectionType::INBOUND, "1.2.3.11");
    const TestPeer p3 = CompactPeer(ConnectionType::INBOUND, "1.2.3.12");
    const TestPeer p4 = CompactPeer(ConnectionType::INBOUND, "1.2.3.13");
    for (const TestPeer& p : {p1, p2, p3}) {
        WITH_LOCK(cs_main, Impl().MaybeSetPeerAsAnnouncingHeaderAndIDs(p.node->GetId()));
        ReadSent(p.far);
    }
    WITH_LOCK(cs_main, Impl().MaybeSetPeerAsAnnouncingHeaderAndIDs(p4.node->GetId()));
    EXPECT_TRUE(ReadSent(p1.far).empty());
    EXPECT_EQ(Types(ReadSent(p2.far)), std::vector<std::string>{"sendcmpct"});
    EXPECT_TRUE(p1.node->m_zlp152_hb_to);
    EXPECT_FALSE(p2.node->m_zlp152_hb_to);
}

} // namespace
} // namespace test
