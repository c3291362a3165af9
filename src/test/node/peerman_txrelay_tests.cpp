// Transaction relay through the peer manager with hand-driven peers: inv to the
// request tracker, tx into the mempool and on to the other peers' queues, orphans
// waiting for their parents, the rejection filter and its reset on a new tip,
// notfound, the unbroadcast retry, and wtxid against txid relay.

#include <test/node/peerman_txrelay_setup.h>
#include <test/node/pool_accept_setup.h>

#include <gtest/gtest.h>

#include <util/strencodings.h>

#include <thread>

namespace test {
namespace {

using PeerManTxRelayTest = PeerManTxTest;

TEST_F(PeerManTxRelayTest, InvItemsReachTheTrackerAsTheirPeerRelays)
{
    const TestPeer wtxid_peer = AddTxPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
    const TestPeer txid_peer = AddTxPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5", 70017, false);
    const uint256 a = uint256S("aa"), b = uint256S("bb"), c = uint256S("cc");
    const NodeId w = wtxid_peer.node->GetId(), t = txid_peer.node->GetId();

    // From a wtxid peer: type 1 skipped, witness-flagged type 1 taken as a txid, type 6 as a wtxid.
    SendInv(wtxid_peer, "inv", {CInv(MSG_TX, a), CInv(MSG_WITNESS_TX, b), CInv(MSG_WTX, c)});
    // From a txid peer: type 6 skipped.
    SendInv(txid_peer, "inv", {CInv(MSG_WTX, a), CInv(MSG_TX, uint256S("ee"))});
    {
        LOCK(cs_main);
        EXPECT_EQ(Impl().m_txrequest.Count(w), 2u);
        EXPECT_EQ(Impl().m_txrequest.Count(t), 1u);
        // Preferred outbound peers: the wtxid is requestable at once, the txids wait
        // while wtxid-relay peers exist.
        const auto now = GetTime<std::chrono::microseconds>();
        const auto ready = Impl().m_txrequest.GetRequestable(w, now);
        ASSERT_EQ(ready.size(), 1u);
        EXPECT_TRUE(ready[0].IsWtxid());
        EXPECT_EQ(ready[0].GetHash(), c);
        EXPECT_EQ(Impl().m_txrequest.GetRequestable(w, now + std::chrono::seconds{2}).size(), 2u);
    }
    EXPECT_TRUE(WITH_LOCK(wtxid_peer.node->m_tx_relay->m_inventory_mutex,
                          return wtxid_peer.node->m_tx_relay->m_known_inventory.contains(b)));

    // Oversized: charged, nothing looked at.
    SendInv(wtxid_peer, "inv", std::vector<CInv>(50'001, CInv(MSG_WTX, uint256S("dd"))));
    EXPECT_EQ(Score(wtxid_peer), 20);
    EXPECT_EQ(WITH_LOCK(cs_main, return Impl().m_txrequest.Count(w)), 2u);

    // Leaving takes the peer's announcements along.
    RemovePeer(txid_peer);
    EXPECT_EQ(WITH_LOCK(cs_main, return Impl().m_txrequest.Count(t)), 0u);
}

TEST_F(PeerManTxRelayTest, BlocksOnlyPeerAnnouncingATransactionIsDropped)
{
    const TestPeer block_only = AddTxPeer(ConnectionType::BLOCK_RELAY_ONLY, "1.2.3.4");
    SendInv(block_only, "inv", {CInv(MSG_BLOCK, uint256S("01")), CInv(MSG_WTX, uint256S("02")), CInv(MSG_BLOCK, uint256S("03"))});
    EXPECT_TRUE(block_only.node->m_disconnect);
    EXPECT_TRUE(m_log->Has("inv sent in violation of protocol, disconnecting peer="));
    // The rest of the message was not looked at: no getheaders.
    EXPECT_EQ(Types(ReadSent(block_only.far)), std::vector<std::string>{});
}

TEST_F(PeerManTxRelayTest, UnknownBlocksAskForHeadersOnce)
{
    const TestPeer peer = AddTxPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
    const uint256 last = uint256S("0303");
    SendInv(peer, "inv", {CInv(MSG_BLOCK, uint256S("0101")), CInv(MSG_BLOCK, Tip()->GetBlockHash()), CInv(MSG_BLOCK, last), CInv(MSG_FILTERED_BLOCK, last)});
    const auto sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"getheaders"});
    CBlockLocator locator;
    uint256 stop;
    CDataStream(sent[0].payload, SER_NETWORK, PROTOCOL_VERSION) >> locator >> stop;
    EXPECT_EQ(stop, last);
    EXPECT_TRUE(m_log->Has("Unknown inv type \""));
}

TEST_F(PeerManTxRelayTest, AcceptedTransactionIsQueuedForEveryOtherPeerByItsId)
{
    const TestPeer from = AddTxPeer(ConnectionType::INBOUND, "1.2.3.4");
    const TestPeer wtxid_peer = AddTxPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5");
    const TestPeer txid_peer = AddTxPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.6", 70017, false);
    const CMutableTransaction tx = Pay({NextCoin()}, {10 * COIN});
    const CTransaction ctx(tx);
    ASSERT_NE(ctx.GetHash(), ctx.GetWitnessHash());

    // The announcement made a request; the transaction answers it.
    SendInv(from, "inv", {CInv(MSG_WTX, ctx.GetWitnessHash())});
    EXPECT_EQ(WITH_LOCK(cs_main, return Impl().m_txrequest.Count(from.node->GetId())), 1u);
    SendTx(from, tx);
    ASSERT_TRUE(InMempool(tx));
    EXPECT_EQ(WITH_LOCK(cs_main, return Impl().m_txrequest.Size()), 0u);
    EXPECT_EQ(from.node->m_last_tx_time, GetTime());

    EXPECT_EQ(Queued(wtxid_peer), std::set<uint256>{ctx.GetWitnessHash()});
    EXPECT_EQ(Queued(txid_peer), std::set<uint256>{ctx.GetHash()});
    // The sender knows it already.
    EXPECT_TRUE(Queued(from).empty());

    // Announced at the trickle: type 6 with the wtxid at 70018, type 1 with the txid at 70017.
    const auto later = GetTime<std::chrono::microseconds>() + std::chrono::hours{1};
    Inventory(wtxid_peer, later);
    Inventory(txid_peer, later);
    EXPECT_EQ(ReceivedInvs(wtxid_peer), (std::vector<std::vector<CInv>>{{CInv(MSG_WTX, ctx.GetWitnessHash())}}));
    EXPECT_EQ(ReceivedInvs(txid_peer), (std::vector<std::vector<CInv>>{{CInv(MSG_TX, ctx.GetHash())}}));

    // Once known, a second copy changes nothing and is not fetched again.
    EXPECT_TRUE(AlreadyHave(GenTxid::Wtxid(ctx.GetWitnessHash())));
    SendInv(wtxid_peer, "inv", {CInv(MSG_WTX, ctx.GetWitnessHash())});
    EXPECT_EQ(WITH_LOCK(cs_main, return Impl().m_txrequest.Size()), 0u);
}

TEST_F(PeerManTxRelayTest, ChildBeforeParentWaitsAsOrphan)
{
    const TestPeer from = AddTxPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
    const TestPeer other = AddTxPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5");
    const CMutableTransaction parent = Pay({NextCoin()}, {10 * COIN, 10 * COIN});
    // Spends both outputs of the parent: the parent is asked for once.
    const CMutableTransaction child = Pay({Out(parent, 0), Out(parent, 1)}, {19 * COIN});
    const CMutableTransaction grandchild = Pay({Out(child, 0)}, {18 * COIN});
    const uint256 parent_txid = CTransaction(parent).GetHash();

    SendTx(from, grandchild);
    SendTx(from, child);
    EXPECT_FALSE(InMempool(child));
    {
        LOCK2(cs_main, g_cs_orphans);
        EXPECT_EQ(Impl().m_orphanage.Size(), 2u);
        // The missing parent is asked for by txid, also from a wtxid-relay peer;
        // the child, asked for as the grandchild's parent, is had now.
        const auto ready = Impl().m_txrequest.GetRequestable(from.node->GetId(), GetTime<std::chrono::microseconds>() +
                                                                                      std::chrono::seconds{10});
        ASSERT_EQ(ready.size(), 1u);
        EXPECT_FALSE(ready[0].IsWtxid());
        EXPECT_EQ(ready[0].GetHash(), parent_txid);
    }
    EXPECT_TRUE(AlreadyHave(GenTxid::Wtxid(CTransaction(child).GetWitnessHash())));
    EXPECT_TRUE(Queued(other).empty());

    // The parent arrives: it and the child are accepted at once, the grandchild
    // waits for the peer's next turn (one orphan per call).
    SendTx(from, parent);
    EXPECT_TRUE(InMempool(parent));
    EXPECT_TRUE(InMempool(child));
    EXPECT_FALSE(InMempool(grandchild));
    EXPECT_EQ(WITH_LOCK(g_cs_orphans, return Ref(from)->m_orphans_to_reconsider.size()), 1u);
    std::atomic<bool> interrupt{false};
    m_stack->peerman->ProcessMessages(from.node, interrupt);
    EXPECT_TRUE(InMempool(grandchild));
    EXPECT_EQ(WITH_LOCK(g_cs_orphans, return Impl().m_orphanage.Size()), 0u);
    EXPECT_EQ(Queued(other).size(), 3u);
}

TEST_F(PeerManTxRelayTest, OrphanOfARejectedParentIsDroppedAndRemembered)
{
    const TestPeer from = AddTxPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
    // Spends an anyone-can-spend coin: refused as non-standard, txid remembered.
    CMutableTransaction parent = MakeSpend({m_nonstandard}, {CTxOut(m_nonstandard.txout.nValue - 10'000, m_keys.ScriptFor(SpendKind::P2WPKH))});
    const CMutableTransaction child = Pay({Out(parent, 0)}, {m_nonstandard.txout.nValue - 20'000});
    const CTransaction cparent(parent), cchild(child);

    SendTx(from, parent);
    EXPECT_FALSE(InMempool(parent));
    EXPECT_TRUE(AlreadyHave(GenTxid::Txid(cparent.GetHash())));
    EXPECT_EQ(Score(from), 0);

    SendTx(from, child);
    EXPECT_EQ(WITH_LOCK(g_cs_orphans, return Impl().m_orphanage.Size()), 0u);
    EXPECT_TRUE(AlreadyHave(GenTxid::Txid(cchild.GetHash())));
    EXPECT_TRUE(AlreadyHave(GenTxid::Wtxid(cchild.GetWitnessHash())));
    // Nothing is asked for.
    EXPECT_EQ(WITH_LOCK(cs_main, return Impl().m_txrequest.Size()), 0u);

    // A new tip forgets the refusals: announcements are fetched again.
    Mine(1);
    EXPECT_FALSE(AlreadyHave(GenTxid::Txid(cparent.GetHash())));
    SendInv(from, "inv", {CInv(MSG_WTX, cchild.GetWitnessHash())});
    EXPECT_EQ(WITH_LOCK(cs_main, return Impl().m_txrequest.Count(from.node->GetId())), 1u);
}

TEST_F(PeerManTxRelayTest, OrphanRulesFollowTheOption)
{
    const TestPeer from = AddTxPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
    const CMutableTransaction parent = Pay({NextCoin()}, {10 * COIN});
    const CMutableTransaction child = Pay({Out(parent, 0)}, {9 * COIN});
    BCLog::Logger& logger = LogInstance();
    logger.EnableCategory(BCLog::MEMPOOL);
    {
        ScopedArgs args(std::vector<std::pair<std::string, std::string>>{{"-maxorphantx", "0"}});
        SendTx(from, child);
    }
    logger.DisableCategory(BCLog::MEMPOOL);
    EXPECT_EQ(WITH_LOCK(g_cs_orphans, return Impl().m_orphanage.Size()), 0u);
    EXPECT_TRUE(m_log->Has("orphanage overflow, removed 1 tx\n"));
    // The orphan is gone, but its parent is still wanted.
    EXPECT_EQ(WITH_LOCK(cs_main, return Impl().m_txrequest.Count(from.node->GetId())), 1u);
}

TEST_F(PeerManTxRelayTest, NotFoundPassesTheRequestToTheNextAnnouncer)
{
    const TestPeer first = AddTxPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
    const TestPeer second = AddTxPeer(ConnectionType::INBOUND, "1.2.3.5");
    const uint256 wtxid = uint256S("ab");
    SendInv(first, "inv", {CInv(MSG_WTX, wtxid)});
    SendInv(second, "inv", {CInv(MSG_WTX, wtxid)});
    const auto now = GetTime<std::chrono::microseconds>();
    const auto soon = now + std::chrono::seconds{3};
    LOCK(cs_main);
    TxRequestTracker& tracker = Impl().m_txrequest;
    ASSERT_EQ(tracker.GetRequestable(first.node->GetId(), now).size(), 1u);
    tracker.RequestedTx(first.node->GetId(), wtxid, now + std::chrono::minutes{1});
    EXPECT_TRUE(tracker.GetRequestable(second.node->GetId(), soon).empty());

    // Blocks and stem items in a notfound change nothing.
    SendInv(first, "notfound", {CInv(MSG_BLOCK, wtxid), CInv(MSG_DANDELION_TX, wtxid)});
    EXPECT_TRUE(tracker.GetRequestable(second.node->GetId(), soon).empty());
    SendInv(first, "notfound", {CInv(MSG_WTX, wtxid)});
    EXPECT_EQ(tracker.GetRequestable(second.node->GetId(), soon).size(), 1u);
}

TEST_F(PeerManTxRelayTest, ForceRelayPeerResendsAKnownTransaction)
{
    const TestPeer from = AddTxPeer(ConnectionType::INBOUND, "1.2.3.4", PROTOCOL_VERSION, true, NetPermissionFlags::ForceRelay);
    const TestPeer other = AddTxPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5");
    const CMutableTransaction tx = Pay({NextCoin()}, {10 * COIN});
    SendTx(from, tx);
    ASSERT_TRUE(InMempool(tx));
    Inventory(other, GetTime<std::chrono::microseconds>() + std::chrono::hours{1});
    ASSERT_EQ(ReceivedInvs(other).size(), 1u);
    EXPECT_TRUE(Queued(other).empty());

    // The peer knows it now; only the known filter stops a second announcement.
    WITH_LOCK(other.node->m_tx_relay->m_inventory_mutex, other.node->m_tx_relay->m_known_inventory.reset());
    SendTx(from, tx);
    EXPECT_TRUE(m_log->Has("Force relaying tx " + CTransaction(tx).GetHash().ToString()));
    EXPECT_EQ(Queued(other).size(), 1u);
}

TEST_F(PeerManTxRelayTest, UnbroadcastTransactionsAreAnnouncedAgain)
{
    const TestPeer peer = AddTxPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
    const CMutableTransaction tx = Pay({NextCoin()}, {10 * COIN});
    {
        LOCK(cs_main);
        ASSERT_EQ(AcceptToMemoryPool(Chainstate(), *m_mempool, MakeTransactionRef(tx), false).m_outcome,
                  MempoolAcceptResult::ResultType::ACCEPTED);
    }
    m_mempool->AddUnbroadcastTx(CTransaction(tx).GetHash());
    EXPECT_TRUE(Queued(peer).empty());

    // The retry runs 10 to 15 minutes after the peer manager starts.
    CScheduler& scheduler = m_stack->IdleScheduler();
    scheduler.MockForward(std::chrono::minutes{15});
    scheduler.m_thread = std::thread([&] { scheduler.serviceQueue(); });
    for (int i = 0; i < 1000 && Queued(peer).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds{10});
    scheduler.stop();
    EXPECT_EQ(Queued(peer), std::set<uint256>{CTransaction(tx).GetWitnessHash()});
    EXPECT_TRUE(WITH_LOCK(m_mempool->cs_pool, return m_mempool->IsUnbroadcastTx(CTransaction(tx).GetHash())));
}

TEST_F(PeerManTxRelayTest, ScriptedPeersAnnounceByTheIdTheirVersionRelays)
{
    ASSERT_TRUE(m_stack->Start());
    const struct {
        int version;
        const char* kind;
    } cases[] = {{70017, "tx"}, {70018, "wtx"}};
    for (const auto& c : cases) {
        const CTransaction tx(Pay({NextCoin()}, {10 * COIN}));
        const std::string hex = HexStr(Payload(PROTOCOL_VERSION, tx));
        std::vector<std::string> argv{Python3(), (SourceDir() / "src" / "test" / "node" / "p2p_txrelay_peer.py").string()};
        const std::vector<std::string> options = PeerWaitOptions();
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"connect", std::to_string(m_stack->Port()), "announce", std::to_string(c.version), hex});
        ChildProcess peer(argv);
        const uint256 id = std::string(c.kind) == "tx" ? tx.GetHash() : tx.GetWitnessHash();
        EXPECT_EQ(Expect(peer, "announced"), std::string(c.kind) + " " + id.ToString());
        for (int i = 0; i < 1000 && !m_mempool->exists(tx.GetHash()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
        EXPECT_TRUE(m_mempool->exists(tx.GetHash())) << c.version;
        EXPECT_TRUE(m_log->Has("got inv: " + std::string(c.kind) + " " + id.ToString() + "  new peer=")) << c.version;
    }
}

} // namespace
} // namespace test
