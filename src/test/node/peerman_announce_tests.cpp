// Tip updates queue block hashes on every peer; the announcement step turns
// the queue into an inv of the newest hash when headers or a compact block
// cannot be used; connected blocks end pending transaction requests.

#include <test/node/peerman_blockrelay_setup.h>

#include <gtest/gtest.h>

namespace test {
namespace {

// Drives block announcements step by step. Tip updates fill a peer's list of hashes to announce as
// headers; the announcement step empties that list and, in the cases tried here, leaves a single
// hash in the inv list. The helpers read or set both lists under the peer's own m_block_inv_mutex,
// so a test can plant a list, run the step and check what moved. The last test calls the block
// callbacks directly and checks the transaction request tracker and the peer's score.
class PeerManAnnounceTest : public BlockRelayTest
{
protected:
    // Returns a copy and leaves the list in place, so repeated calls see the hashes accumulate.
    std::vector<uint256> HeadersQueue(const TestPeer& peer)
    {
        const PeerRef ref = Ref(peer);
        return WITH_LOCK(ref->m_block_inv_mutex, return ref->m_block_headers_to_send);
    }
    // Takes the hashes out and leaves the list empty, so each check sees only what was queued
    // since the last one.
    std::vector<uint256> InvQueue(const TestPeer& peer)
    {
        const PeerRef ref = Ref(peer);
        return WITH_LOCK(ref->m_block_inv_mutex, return std::exchange(ref->m_block_invs_to_send, {}));
    }
    // Replaces whatever was pending instead of appending to it.
    void Queue(const TestPeer& peer, std::vector<uint256> hashes)
    {
        const PeerRef ref = Ref(peer);
        WITH_LOCK(ref->m_block_inv_mutex, ref->m_block_headers_to_send = std::move(hashes));
    }
    void Announce(const TestPeer& peer)
    {
        // Held across both the State() lookup and the call that uses the node state it yields.
        LOCK(cs_main);
        Impl().MaybeSendBlockAnnouncements(*peer.node, *Ref(peer), *Impl().State(peer.node->GetId()));
    }
};

TEST_F(PeerManAnnounceTest, TipUpdatesQueueTheEightNewestOldestFirst)
{
    Mine(12);
    const TestPeer a = AddPeer(ConnectionType::INBOUND, "1.2.3.4");
    const TestPeer b = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5");
    // Nothing during initial block download.
    Impl().UpdatedBlockTip(Tip(), At(1), /*initial_download=*/true);
    EXPECT_TRUE(HeadersQueue(a).empty());

    // Eleven new blocks: only the eight newest.
    Impl().UpdatedBlockTip(Tip(), At(1), false);
    // The fork point is height 1, so blocks 2 to 12 are new; eight of them reach back to height 5.
    EXPECT_EQ(HeadersQueue(a), Hashes(5, 12));
    EXPECT_EQ(HeadersQueue(b), Hashes(5, 12));
    // A second update appends without removing duplicates: 11 and 12 follow the eight already
    // queued, ten entries in all.
    Impl().UpdatedBlockTip(Tip(), At(10), false);
    std::vector<uint256> expected = Hashes(5, 12);
    for (const uint256& h : Hashes(11, 12)) expected.push_back(h);
    EXPECT_EQ(HeadersQueue(a), expected);
}

TEST_F(PeerManAnnounceTest, InvOfTheNewestHashAsTheFallback)
{
    Mine(12);
    const TestPeer plain = AddPeer(ConnectionType::INBOUND, "1.2.3.4");
    const TestPeer headers = AddPeer(ConnectionType::INBOUND, "1.2.3.5");
    // This peer accepts headers, so only the length of its list, ten hashes from 3 to 12, forces
    // the inv.
    Deliver(*m_stack->peerman, *headers.node, "sendheaders");

    struct Case {
        const char* name;
        const TestPeer* peer;
        std::vector<uint256> queued;
    };
    const Case cases[] = {
        {"one block to a peer that asked for nothing", &plain, Hashes(12, 12)},
        {"several blocks to a peer that asked for nothing", &plain, Hashes(9, 12)},
        {"more than eight blocks to a headers peer", &headers, Hashes(3, 12)},
    };
    for (const Case& c : cases) {
        Queue(*c.peer, c.queued);
        Announce(*c.peer);
        EXPECT_EQ(InvQueue(*c.peer), std::vector<uint256>{At(12)->GetBlockHash()}) << c.name;
        EXPECT_TRUE(HeadersQueue(*c.peer).empty()) << c.name;
        // The step only queues the inv; nothing has gone out to the peer yet.
        EXPECT_TRUE(ReadSent(c.peer->far).empty()) << c.name;
    }

    // A block we reorganised away from is still announced, with a log line.
    const CBlock side = BlockOn(At(10), 0, 90);
    Store(side);
    Queue(plain, {side.GetHash()});
    Announce(plain);
    EXPECT_EQ(InvQueue(plain), std::vector<uint256>{side.GetHash()});
    EXPECT_TRUE(m_log->Has("Announcing block " + side.GetHash().ToString() + " not on main chain (tip=" +
                           Tip()->GetBlockHash().ToString() + ")"));
}

TEST_F(PeerManAnnounceTest, ConnectedBlocksEndTransactionRequestsAndUnsourcedChecksDoNothing)
{
    const std::vector<Spendable> coins = MatureWitnessCoins(1);
    // A witness spend has a wtxid that differs from its txid, so the two announcements below are
    // tracked separately.
    const CTransactionRef tx = MakeTransactionRef(Spend({coins[0]}, 20000, SpendKind::P2WPKH));
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    const NodeId id = peer.node->GetId();
    {
        LOCK(cs_main);
        Impl().m_txrequest.ReceivedInv(id, GenTxid::Txid(tx->GetHash()), true, std::chrono::microseconds{0});
        Impl().m_txrequest.ReceivedInv(id, GenTxid::Wtxid(tx->GetWitnessHash()), true, std::chrono::microseconds{0});
        ASSERT_EQ(Impl().m_txrequest.Count(id), 2u);
    }
    const CBlock block = BuildBlock({CMutableTransaction(*tx)});
    const CBlockIndex* pindex = ConnectOrFail(block);
    Impl().BlockConnected(std::make_shared<const CBlock>(block), pindex);
    EXPECT_EQ(WITH_LOCK(cs_main, return Impl().m_txrequest.Count(id)), 0u);

    // A block nobody supplied: the verdict touches no peer.
    BlockValidationState invalid;
    invalid.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "test");
    Impl().BlockChecked(block, invalid);
    Impl().BlockChecked(block, BlockValidationState{});
    EXPECT_EQ(Score(peer), 0);
    EXPECT_TRUE(ReadSent(peer.far).empty());
}

} // namespace
} // namespace test
