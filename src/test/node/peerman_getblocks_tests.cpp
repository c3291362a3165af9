// "getblocks" (the 500 limit, the stop hash, the locator bound, the
// continuation) and "getblocktxn" (the depth limit, the recent-block cache,
// out-of-bounds positions).

#include <test/node/peerman_blockrelay_setup.h>

#include <gtest/gtest.h>

namespace test {
namespace {

class PeerManGetBlocksTest : public BlockRelayTest
{
protected:
    void GetBlocks(const TestPeer& peer, std::vector<uint256> locator, const uint256& stop = uint256())
    {
        Deliver(*m_stack->peerman, *peer.node, "getblocks",
                Payload(PROTOCOL_VERSION, CBlockLocator(std::move(locator)), stop));
    }
    std::vector<uint256> Queued(const TestPeer& peer)
    {
        const PeerRef ref = Ref(peer);
        LOCK(ref->m_block_inv_mutex);
        return std::exchange(ref->m_block_invs_to_send, {});
    }
    void GetBlockTxn(const TestPeer& peer, const uint256& hash, std::vector<uint16_t> indexes)
    {
        BlockTransactionsRequest req;
        req.block_hash = hash;
        req.indexes = std::move(indexes);
        Deliver(*m_stack->peerman, *peer.node, "getblocktxn", Payload(PROTOCOL_VERSION, req));
    }
};

TEST_F(PeerManGetBlocksTest, FiveHundredHashesThenTheTipAtTheContinuation)
{
    Mine(520);
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    GetBlocks(peer, {Params().GenesisBlock().GetHash()});
    EXPECT_EQ(Queued(peer), Hashes(1, 500));
    EXPECT_TRUE(m_log->Has("getblocks 1 to end limit 500 from peer=" + std::to_string(peer.node->GetId())));
    EXPECT_TRUE(m_log->Has("  getblocks stopping at limit 500 " + At(500)->GetBlockHash().ToString()));
    EXPECT_TRUE(ReadSent(peer.far).empty());

    // Asking for the last of them points the peer at the tip.
    GetData(peer, {CInv(MSG_BLOCK, At(500)->GetBlockHash())});
    const auto sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), (std::vector<std::string>{"block", "inv"}));
    EXPECT_EQ(sent[1].payload, Payload(PROTOCOL_VERSION, std::vector<CInv>{CInv(MSG_BLOCK, Tip()->GetBlockHash())}));
    // Only once.
    GetData(peer, {CInv(MSG_BLOCK, At(500)->GetBlockHash())});
    EXPECT_EQ(Types(ReadSent(peer.far)), std::vector<std::string>{"block"});
}

TEST_F(PeerManGetBlocksTest, StopHashLocatorBoundAndTheTip)
{
    Mine(10);
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    // The locator's first known hash on the active chain is the fork point; the
    // stop block itself is not queued.
    GetBlocks(peer, {uint256::ONE, At(2)->GetBlockHash(), At(1)->GetBlockHash()}, At(5)->GetBlockHash());
    EXPECT_EQ(Queued(peer), Hashes(3, 4));
    EXPECT_TRUE(m_log->Has("  getblocks stopping at 5 " + At(5)->GetBlockHash().ToString()));

    GetBlocks(peer, {Tip()->GetBlockHash()});
    EXPECT_TRUE(Queued(peer).empty());
    EXPECT_TRUE(m_log->Has("getblocks -1 to end limit 500"));

    GetBlocks(peer, std::vector<uint256>(101, At(9)->GetBlockHash()));
    EXPECT_EQ(Queued(peer), Hashes(10, 10));
    EXPECT_FALSE(peer.node->m_disconnect);
    GetBlocks(peer, std::vector<uint256>(102, At(9)->GetBlockHash()));
    EXPECT_TRUE(Queued(peer).empty());
    EXPECT_TRUE(peer.node->m_disconnect);
    EXPECT_TRUE(m_log->Has("getblocks locator size 102 > 101, disconnect peer=" + std::to_string(peer.node->GetId())));
}

TEST_F(PeerManGetBlocksTest, BlockTransactionsElevenDeepComeAsTheFullBlock)
{
    const std::vector<Spendable> coins = MatureWitnessCoins(2);
    const CTransactionRef tx = MakeTransactionRef(Spend({coins[0]}, 20000, SpendKind::P2WPKH));
    const CBlock deep = BuildBlock({CMutableTransaction(*tx)});
    ConnectOrFail(deep);
    Mine(11);
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);

    // Eleven below the tip: the full block arrives through the getdata queue.
    GetBlockTxn(peer, deep.GetHash(), {1});
    EXPECT_TRUE(m_log->Has("sent us a getblocktxn for a block > 10 deep"));
    EXPECT_EQ(Pending(peer), 1u);
    Serve(peer);
    auto sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"block"});
    EXPECT_EQ(sent[0].payload, Payload(PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS, deep));

    // The same block in the recent-block cache is served whatever its depth,
    // with witness data for a peer that asked for witness compact blocks.
    Deliver(*m_stack->peerman, *peer.node, "sendcmpct", Payload(PROTOCOL_VERSION, false, uint64_t{2}));
    Impl().NewPoWValidBlock(At(Tip()->nHeight - 11), std::make_shared<const CBlock>(deep));
    GetBlockTxn(peer, deep.GetHash(), {1});
    sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"blocktxn"});
    BlockTransactions expected;
    expected.block_hash = deep.GetHash();
    expected.txs = {tx};
    EXPECT_EQ(sent[0].payload, Payload(PROTOCOL_VERSION, expected));
}

TEST_F(PeerManGetBlocksTest, BlockTransactionsFromDiskAndBadPositions)
{
    const std::vector<Spendable> coins = MatureWitnessCoins(1);
    const CTransactionRef tx = MakeTransactionRef(Spend({coins[0]}, 20000, SpendKind::P2WPKH));
    const CBlock block = BuildBlock({CMutableTransaction(*tx)});
    ConnectOrFail(block);
    Mine(9);
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);

    // Exactly ten below the tip, from disk; without witness compact blocks the
    // transactions go without witness data.
    GetBlockTxn(peer, block.GetHash(), {0, 1});
    auto sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"blocktxn"});
    BlockTransactions expected;
    expected.block_hash = block.GetHash();
    expected.txs = {block.vTransactions[0], tx};
    EXPECT_EQ(sent[0].payload, Payload(PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS, expected));

    GetBlockTxn(peer, block.GetHash(), {});
    sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"blocktxn"});
    EXPECT_EQ(sent[0].payload, Payload(PROTOCOL_VERSION, BlockTransactions(BlockTransactionsRequest{block.GetHash(), {}})));

    GetBlockTxn(peer, uint256::ONE, {0});
    EXPECT_TRUE(ReadSent(peer.far).empty());
    EXPECT_TRUE(m_log->Has("sent us a getblocktxn for a block we don't have"));
    EXPECT_EQ(Score(peer), 0);

    // A position equal to the transaction count.
    GetBlockTxn(peer, block.GetHash(), {0, 2});
    EXPECT_TRUE(ReadSent(peer.far).empty());
    EXPECT_EQ(Score(peer), 100);
    EXPECT_TRUE(m_log->Has("getblocktxn with out-of-bounds tx indices"));
}

} // namespace
} // namespace test
