// Dandelion stem relay in the peer manager: stem announcements (new hashes only,
// bounded per peer and per inv), stem transactions from inbound Dandelion peers
// (stem pool, embargo, forward or fluff, punishment of consensus-invalid ones,
// refusals remembered), the release of embargoes that ran out, and whom a stem
// is served to.

#include <test/node/peerman_setup.h>

#include <consensus/validation.h>
#include <core_io.h>
#include <txmempool.h>
#include <validation.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace test {
namespace {

/** The items of every getdata among msgs. */
std::vector<CInv> RequestedItems(const std::vector<SentMessage>& msgs, size_t* messages = nullptr)
{
    std::vector<CInv> items;
    if (messages) *messages = 0;
    for (const SentMessage& m : msgs) {
        if (m.type != "getdata") continue;
        if (messages) ++*messages;
        CDataStream s(m.payload, SER_NETWORK, PROTOCOL_VERSION);
        std::vector<CInv> invs;
        s >> invs;
        items.insert(items.end(), invs.begin(), invs.end());
    }
    return items;
}

uint256 Hash(uint64_t i)
{
    uint256 h;
    for (int b = 0; b < 8; ++b) *(h.begin() + b) = static_cast<unsigned char>(i >> (8 * b));
    *(h.begin() + 31) = 0x5a;
    return h;
}

class PeerManDandelionTest : public PeerManUnitTest
{
protected:
    void SetUp() override
    {
        PeerManUnitTest::SetUp();
        for (const BCLog::LogFlags c : {BCLog::DANDELION, BCLog::MEMPOOL, BCLog::MEMPOOLREJ}) {
            LogInstance().EnableCategory(c);
        }
        m_coins = Mine(4, SpendKind::P2WPKH);
        Mine(100);
    }
    void TearDown() override
    {
        for (const BCLog::LogFlags c : {BCLog::DANDELION, BCLog::MEMPOOL, BCLog::MEMPOOLREJ}) {
            LogInstance().DisableCategory(c);
        }
        PeerManUnitTest::TearDown();
    }

    /** An inbound peer that the connection manager routes stem transactions from. */
    TestPeer StemSource(const std::string& ip)
    {
        const TestPeer peer = AddPeer(ConnectionType::INBOUND, ip);
        m_stack->connman.JoinDandelion(peer.node);
        return peer;
    }
    /** An outbound full-relay peer, a Dandelion destination (its discovery item dropped). */
    TestPeer Destination(const std::string& ip)
    {
        const TestPeer peer = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, ip);
        m_stack->connman.JoinDandelion(peer.node);
        WITH_LOCK(peer.node->m_tx_relay->m_inventory_mutex, peer.node->m_tx_relay->m_dandelion_inventory.clear());
        return peer;
    }
    /** items handled by the stem step as one inv from peer. */
    void Announce(const TestPeer& peer, const std::vector<CInv>& items)
    {
        Tick(peer);
        LOCK(cs_main);
        for (const CInv& inv : items) Impl().ProcessDandelionInv(*peer.node, inv);
    }
    /** A message that changes nothing; handling any message starts with the
     *  embargo check. */
    void Tick(const TestPeer& peer) { Deliver(*m_stack->peerman, *peer.node, "ping", Payload(PROTOCOL_VERSION, uint64_t{1})); }
    void SendStem(const TestPeer& peer, const CMutableTransaction& tx)
    {
        Deliver(*m_stack->peerman, *peer.node, "dandeliontx", Payload(PROTOCOL_VERSION, CTransaction(tx)));
    }
    static std::set<CInv> Queued(const TestPeer& peer)
    {
        return WITH_LOCK(peer.node->m_tx_relay->m_inventory_mutex, return peer.node->m_tx_relay->m_dandelion_inventory);
    }
    std::map<uint256, std::chrono::microseconds> Embargoes()
    {
        const auto list = m_stack->connman.GetDandelionEmbargoes();
        return {list.begin(), list.end()};
    }
    CMutableTransaction Tx(size_t coin) { return Spend({m_coins.at(coin)}, 20'000, SpendKind::P2WPKH); }
    /** A stem transaction of coin from source, kept in the stem pool (the draw
     *  forces a stem, and no destination exists) until its embargo ends. */
    CMutableTransaction HeldStem(const TestPeer& source, size_t coin)
    {
        Impl().m_forced_dandelion_draw = 99;
        const CMutableTransaction tx = Tx(coin);
        SendStem(source, tx);
        EXPECT_TRUE(m_stempool->exists(tx.GetHash()));
        EXPECT_EQ(Embargoes().count(tx.GetHash()), 1u);
        return tx;
    }

    std::vector<Spendable> m_coins;
};

TEST_F(PeerManDandelionTest, StemAnnouncementsAreBoundedPerInvAndPerPeer)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND, "1.1.1.1");
    Wire wire(m_stack->connman, peer.node, peer.far);

    std::vector<CInv> items;
    for (uint64_t i = 0; i < 50'000; ++i) items.emplace_back(i % 2 ? MSG_DANDELION_TX : MSG_DANDELION_TX | MSG_WITNESS_FLAG, Hash(i));
    Announce(peer, items);
    size_t messages = 0;
    const std::vector<CInv> requested = RequestedItems(wire.Take(), &messages);
    ASSERT_EQ(requested.size(), 5000u);
    EXPECT_LE(messages, 5000u);
    // The first 5,000, each asked for with witness from this witness peer.
    for (size_t i = 0; i < requested.size(); ++i) {
        EXPECT_EQ(requested[i].hash, Hash(i));
        EXPECT_EQ(requested[i].type, MSG_DANDELION_TX | MSG_WITNESS_FLAG);
    }
    EXPECT_EQ(m_log->Count("got inv: "), 5000u);

    // A repeat of known hashes asks for nothing.
    Announce(peer, std::vector<CInv>(items.begin(), items.begin() + 5000));
    EXPECT_TRUE(RequestedItems(wire.Take()).empty());
    EXPECT_EQ(m_log->Count("  have peer="), 5000u);

    // The next inv has a budget of its own; the peer's set keeps the 5,000 newest.
    Announce(peer, std::vector<CInv>(items.begin() + 5000, items.begin() + 5003));
    EXPECT_EQ(RequestedItems(wire.Take()).size(), 3u);
    {
        LOCK(peer.node->m_tx_relay->m_inventory_mutex);
        EXPECT_EQ(peer.node->m_tx_relay->m_dandelion_announced.size(), 5000u);
        EXPECT_EQ(peer.node->m_tx_relay->m_dandelion_announced.count(Hash(0)), 0u);
        EXPECT_EQ(peer.node->m_tx_relay->m_dandelion_announced.count(Hash(5002)), 1u);
    }
    Announce(peer, {items[0]});
    EXPECT_EQ(RequestedItems(wire.Take()).size(), 1u);
    EXPECT_FALSE(peer.node->m_disconnect);
    EXPECT_EQ(Score(peer), 0);
}

TEST_F(PeerManDandelionTest, StemAnnouncementsFromABlockRelayOnlyPeerAreSkipped)
{
    const TestPeer peer = AddPeer(ConnectionType::BLOCK_RELAY_ONLY, "1.1.1.2");
    Wire wire(m_stack->connman, peer.node, peer.far);
    Announce(peer, {CInv(MSG_DANDELION_TX, Hash(1)), CInv(MSG_DANDELION_TX, DANDELION_DISCOVERYHASH)});
    EXPECT_TRUE(RequestedItems(wire.Take()).empty());
    EXPECT_FALSE(m_log->Has("got inv: "));
}

TEST_F(PeerManDandelionTest, EachStemItemIsAskedForAndDiscoveryOnlyFromSourcesAfterDownload)
{
    ASSERT_TRUE(WITH_LOCK(cs_main, return Chainstate().IsInitialBlockDownload()));
    const TestPeer outbound = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "2.2.2.1");
    const TestPeer source = StemSource("2.2.2.2");
    Wire out_wire(m_stack->connman, outbound.node, outbound.far);
    Wire source_wire(m_stack->connman, source.node, source.far);

    // Ordinary stem items are asked for from anyone, also during the download.
    Announce(outbound, {CInv(MSG_DANDELION_TX, Hash(1)), CInv(MSG_DANDELION_TX, Hash(2)), CInv(MSG_DANDELION_TX, Hash(3))});
    size_t messages = 0;
    EXPECT_EQ(RequestedItems(out_wire.Take(), &messages).size(), 3u);
    EXPECT_EQ(messages, 3u);

    const CInv discovery(MSG_DANDELION_TX, DANDELION_DISCOVERYHASH);
    Announce(source, {discovery});
    EXPECT_TRUE(RequestedItems(source_wire.Take()).empty());

    // After the download: only from a Dandelion source.
    SetMockTime(Tip()->GetBlockTime() + 60);
    ASSERT_FALSE(WITH_LOCK(cs_main, return Chainstate().IsInitialBlockDownload()));
    const TestPeer outbound2 = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "2.2.2.3");
    const TestPeer source2 = StemSource("2.2.2.4");
    Wire out2_wire(m_stack->connman, outbound2.node, outbound2.far);
    Wire source2_wire(m_stack->connman, source2.node, source2.far);
    Announce(outbound2, {discovery});
    EXPECT_TRUE(RequestedItems(out2_wire.Take()).empty());
    Announce(source2, {discovery});
    EXPECT_EQ(RequestedItems(source2_wire.Take()), std::vector<CInv>{discovery});
}

TEST_F(PeerManDandelionTest, StemItemsFromAWitnessPeerAreAskedForWithWitness)
{
    // A plain type-5 request is answered without witness data; a segwit stem
    // spend stripped that way is refused by every stem pool on its path.
    const TestPeer outbound = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "2.2.3.1");
    Wire wire(m_stack->connman, outbound.node, outbound.far);
    Announce(outbound, {CInv(MSG_DANDELION_TX, Hash(7)), CInv(MSG_DANDELION_TX | MSG_WITNESS_FLAG, Hash(8))});
    EXPECT_EQ(RequestedItems(wire.Take()), (std::vector<CInv>{CInv(MSG_DANDELION_TX | MSG_WITNESS_FLAG, Hash(7)),
                                                              CInv(MSG_DANDELION_TX | MSG_WITNESS_FLAG, Hash(8))}));
}

TEST_F(PeerManDandelionTest, StemTransactionIsEmbargoedAndForwardedToTheSendersDestinationOnly)
{
    const TestPeer dest = Destination("3.3.3.1");
    const TestPeer other = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "3.3.3.2");
    const TestPeer source = StemSource("3.3.3.3");
    const TestPeer stranger = AddPeer(ConnectionType::INBOUND, "3.3.3.4");
    Impl().m_forced_dandelion_draw = 10;
    const CMutableTransaction tx = Tx(0);
    const uint256 txid = tx.GetHash();

    // Not a Dandelion source: decoded and dropped.
    SendStem(stranger, tx);
    EXPECT_FALSE(m_stempool->exists(txid));
    EXPECT_TRUE(Embargoes().empty());

    SendStem(source, tx);
    EXPECT_TRUE(m_stempool->exists(txid));
    EXPECT_FALSE(m_mempool->exists(txid));
    const auto embargo = Embargoes().at(txid);
    EXPECT_GE(embargo - std::chrono::seconds{GetTime()}, std::chrono::seconds{10});
    EXPECT_TRUE(m_log->Has("AcceptToStemPool: peer=" + std::to_string(source.node->GetId()) + ": accepted " + txid.ToString()));
    const std::string embargo_line = "dandeliontx " + txid.ToString() + " embargoed for ";
    ASSERT_TRUE(m_log->Has(embargo_line));
    const std::string text = m_log->Text();
    const int logged = std::stoi(text.substr(text.find(embargo_line) + embargo_line.size()));
    EXPECT_EQ(logged, std::chrono::duration_cast<std::chrono::seconds>(embargo - std::chrono::seconds{GetTime()}).count());
    EXPECT_EQ(Queued(dest), (std::set<CInv>{CInv(MSG_DANDELION_TX, txid)}));
    EXPECT_TRUE(Queued(other).empty());

    // Again: no new embargo, a new draw (now a fluff).
    WITH_LOCK(dest.node->m_tx_relay->m_inventory_mutex, dest.node->m_tx_relay->m_dandelion_inventory.clear());
    SetMockTime(GetTime() + 1);
    Impl().m_forced_dandelion_draw = 9;
    SendStem(source, tx);
    EXPECT_EQ(Embargoes().at(txid), embargo);
    EXPECT_EQ(m_log->Count(embargo_line), 1u);
    EXPECT_TRUE(m_log->Has("Dandelion fluff: " + txid.ToString()));
    EXPECT_TRUE(m_mempool->exists(txid));
    EXPECT_TRUE(m_stempool->exists(txid));
    EXPECT_TRUE(m_log->Has("AcceptToMemoryPool: accepted " + txid.ToString() + " (poolsz 1 txn, "));
    EXPECT_TRUE(Queued(dest).empty());
    // The next handled message ends the embargo: the mempool has it.
    Tick(source);
    EXPECT_TRUE(Embargoes().empty());
    EXPECT_TRUE(m_log->Has("Embargoed dandeliontx " + txid.ToString() + " found in mempool; removing from embargo map"));
    for (const TestPeer& p : {dest, other, source, stranger}) EXPECT_EQ(Score(p), 0);
}

TEST_F(PeerManDandelionTest, StemWithoutADestinationWaitsForItsEmbargo)
{
    const TestPeer source = StemSource("4.4.4.1");
    const CMutableTransaction tx = HeldStem(source, 1);
    const auto embargo = Embargoes().at(tx.GetHash());

    // Due only once its time has passed (strictly).
    SetMockTime(std::chrono::duration_cast<std::chrono::seconds>(embargo).count());
    Tick(source);
    EXPECT_EQ(Embargoes().size(), 1u);
    EXPECT_FALSE(m_mempool->exists(tx.GetHash()));
    SetMockTime(std::chrono::duration_cast<std::chrono::seconds>(embargo).count() + 1);
    Tick(source);
    EXPECT_TRUE(Embargoes().empty());
    EXPECT_TRUE(m_mempool->exists(tx.GetHash()));
    EXPECT_TRUE(m_log->Has("dandeliontx " + tx.GetHash().ToString() + " embargo expired"));
}

TEST_F(PeerManDandelionTest, ExpiredEmbargoWithoutAStemTransactionIsDropped)
{
    const TestPeer peer = AddPeer(ConnectionType::INBOUND, "5.5.5.1");
    m_stack->connman.insertDandelionEmbargo(Hash(7), std::chrono::seconds{GetTime() - 1});
    m_stack->connman.insertDandelionEmbargo(Hash(8), std::chrono::seconds{GetTime() + 100});
    Tick(peer);
    EXPECT_EQ(Embargoes().size(), 1u);
    EXPECT_EQ(Embargoes().count(Hash(8)), 1u);
    EXPECT_TRUE(m_log->Has("dandeliontx " + Hash(7).ToString() + " embargo expired"));
    EXPECT_FALSE(m_log->Has("AcceptToMemoryPool"));
}

TEST_F(PeerManDandelionTest, FluffTheMempoolRefusesIsLoggedAsRefused)
{
    const TestPeer source = StemSource("5.5.5.2");
    const CMutableTransaction stem = HeldStem(source, 2);
    // A conflicting spend reaches the mempool first.
    const CMutableTransaction rival = Spend({m_coins.at(2)}, 30'000, SpendKind::P2WPKH);
    {
        LOCK(cs_main);
        ASSERT_EQ(AcceptToMemoryPool(Chainstate(), *m_mempool, MakeTransactionRef(rival), false).m_outcome,
                  MempoolAcceptResult::ResultType::ACCEPTED);
    }
    ASSERT_TRUE(m_stempool->exists(stem.GetHash()));
    SetMockTime(std::chrono::duration_cast<std::chrono::seconds>(Embargoes().at(stem.GetHash())).count() + 1);
    Tick(source);
    EXPECT_TRUE(Embargoes().empty());
    EXPECT_FALSE(m_mempool->exists(stem.GetHash()));
    EXPECT_FALSE(m_log->Has("AcceptToMemoryPool: accepted " + stem.GetHash().ToString()));
    EXPECT_TRUE(m_log->Has("Dandelion fluff of " + stem.GetHash().ToString() + " was not accepted: txn-mempool-conflict"));
}

TEST_F(PeerManDandelionTest, RefusedStemTransactionsCostOnlyWhenConsensusInvalid)
{
    const TestPeer source = StemSource("6.6.6.1");
    // Inputs nowhere: a policy refusal, free.
    CMutableTransaction orphan = Tx(3);
    orphan.vin[0].prevout = COutPoint(Hash(99), 0);
    SendStem(source, orphan);
    EXPECT_EQ(Score(source), 0);
    EXPECT_TRUE(m_log->Has(orphan.GetHash().ToString() + " from peer=" + std::to_string(source.node->GetId()) +
                           " was not accepted: "));

    // A negative output: no block could ever hold it.
    CMutableTransaction negative = Tx(3);
    negative.vout[0].nValue = -1;
    SendStem(source, negative);
    EXPECT_EQ(Score(source), 100);
    EXPECT_FALSE(m_stempool->exists(negative.GetHash()));
    EXPECT_TRUE(Embargoes().empty());
}

TEST_F(PeerManDandelionTest, ARefusedStemIsNotCheckedAgainUntilTheTipMoves)
{
    const TestPeer source = StemSource("6.6.7.1");
    const auto refusals = [&](const CMutableTransaction& tx) {
        return m_log->Count(tx.GetHash().ToString() + " from peer=" + std::to_string(source.node->GetId()) +
                            " was not accepted: ");
    };
    // No fee: a policy refusal, answered from memory when sent again, as silently.
    const CMutableTransaction free_ride = Spend({m_coins.at(0)}, 0, SpendKind::P2WPKH);
    SendStem(source, free_ride);
    ASSERT_EQ(refusals(free_ride), 1u);
    SendStem(source, free_ride);
    SendStem(source, free_ride);
    EXPECT_EQ(refusals(free_ride), 1u);
    EXPECT_EQ(Score(source), 0);
    // The ordinary path keeps its own memory: an announcement shows nothing.
    EXPECT_FALSE(WITH_LOCK(cs_main, return Impl().AlreadyHaveTx(GenTxid::Wtxid(CTransaction(free_ride).GetWitnessHash()))));

    // Punished once, as a refused ordinary transaction is.
    CMutableTransaction negative = Tx(1);
    negative.vout[0].nValue = -1;
    SendStem(source, negative);
    SendStem(source, negative);
    EXPECT_EQ(refusals(negative), 1u);
    EXPECT_EQ(Score(source), 100);

    // Missing inputs may arrive: checked every time.
    CMutableTransaction orphan = Tx(2);
    orphan.vin[0].prevout = COutPoint(Hash(98), 0);
    SendStem(source, orphan);
    SendStem(source, orphan);
    EXPECT_EQ(refusals(orphan), 2u);

    // A new tip may change the verdict: checked again.
    Mine(1);
    SendStem(source, free_ride);
    EXPECT_EQ(refusals(free_ride), 2u);
    EXPECT_TRUE(Embargoes().empty());
}

TEST_F(PeerManDandelionTest, AStemIsServedOnlyToTheDestinationItWasAnnouncedTo)
{
    const TestPeer first = Destination("7.7.7.1");
    const TestPeer second = Destination("7.7.7.2");
    const TestPeer outbound = Destination("7.7.7.3"); // destinations are full: a plain outbound peer
    const TestPeer source = StemSource("7.7.7.4");
    const TestPeer stranger = AddPeer(ConnectionType::INBOUND, "7.7.7.5");
    const CNode* route_node = m_stack->connman.getDandelionDestination(source.node);
    ASSERT_TRUE(route_node == first.node || route_node == second.node);
    const TestPeer& route = route_node == first.node ? first : second;
    const TestPeer& other = route_node == first.node ? second : first;

    Impl().m_forced_dandelion_draw = 99;
    const CTransaction tx{Tx(0)};
    const uint256 txid = tx.GetHash();
    SendStem(source, CMutableTransaction(tx));
    ASSERT_EQ(Queued(route), (std::set<CInv>{CInv(MSG_DANDELION_TX, txid)}));
    WITH_LOCK(cs_main, Impl().MaybeSendInventory(*route.node, *Ref(route), GetTime<std::chrono::microseconds>() + std::chrono::hours{1}));
    ReadSent(route.far);
    // Everyone announces the txid, as a stem and as a plain transaction.
    const std::vector<TestPeer> askers{route, other, outbound, source, stranger};
    for (const TestPeer& peer : askers) {
        Deliver(*m_stack->peerman, *peer.node, "inv",
                Payload(PROTOCOL_VERSION, std::vector<CInv>{CInv(MSG_DANDELION_TX, txid), CInv(MSG_TX, txid)}));
        ReadSent(peer.far);
    }

    const std::vector<CInv> items{CInv(MSG_DANDELION_TX, txid), CInv(MSG_DANDELION_TX | MSG_WITNESS_FLAG, txid),
                                  CInv(MSG_TX, txid), CInv(MSG_WITNESS_TX, txid), CInv(MSG_WTX, tx.GetWitnessHash())};
    const std::vector<unsigned char> plain = Payload(PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS, tx);
    const std::vector<unsigned char> witness = Payload(PROTOCOL_VERSION, tx);
    ASSERT_NE(plain, witness);
    // What peer gets for items, served as the message loop serves its queue: one
    // word per item, in the order sent.
    const auto answer = [&](const TestPeer& peer) {
        const PeerRef ref = Ref(peer);
        WITH_LOCK(ref->m_getdata_mutex, ref->m_pending_getdata.assign(items.begin(), items.end()));
        std::atomic<bool> interrupt{false};
        m_stack->peerman->ProcessMessages(peer.node, interrupt);
        std::vector<std::string> out;
        for (const SentMessage& m : ReadSent(peer.far)) {
            if (m.type == "notfound") {
                std::vector<CInv> missing;
                CDataStream(m.payload, SER_NETWORK, PROTOCOL_VERSION) >> missing;
                for (const CInv& inv : missing) out.push_back(strprintf("notfound %x", inv.type));
            } else {
                out.push_back(m.type + (m.payload == plain ? " plain" : m.payload == witness ? " witness" : " other"));
            }
        }
        return out;
    };
    const std::vector<std::string> nothing{"notfound 5", "notfound 40000005", "notfound 1", "notfound 40000001",
                                           "notfound 6"};
    const std::vector<std::string> stem_only{"dandeliontx plain", "dandeliontx witness", "notfound 1",
                                             "notfound 40000001", "notfound 6"};

    // Only in the stem pool: the stem goes to its destination alone, and no
    // ordinary type finds it.
    const std::vector<std::vector<std::string>> held{stem_only, nothing, nothing, nothing, nothing};
    for (size_t i = 0; i < askers.size(); ++i) EXPECT_EQ(answer(askers[i]), held[i]) << i;

    // In the mempool too while the embargo still holds (the message loop serves a
    // queue before the next message lets the embargo check see the mempool), and
    // covered by every peer's mempool request: the mempool's copy to those that
    // never announced it as a stem, the stem copy only to its destination.
    {
        LOCK(cs_main);
        ASSERT_EQ(AcceptToMemoryPool(Chainstate(), *m_mempool, MakeTransactionRef(tx), false).m_outcome,
                  MempoolAcceptResult::ResultType::ACCEPTED);
    }
    ASSERT_TRUE(m_stack->connman.isTxDandelionEmbargoed(txid));
    for (const TestPeer& peer : askers) peer.node->m_tx_relay->m_last_mempool_request = GetTime();
    const std::vector<std::string> both{"dandeliontx plain", "dandeliontx witness", "tx plain", "tx witness",
                                        "tx witness"};
    const std::vector<std::string> mempool_copy{"tx plain", "tx witness", "tx witness", "notfound 5",
                                                "notfound 40000005"};
    const std::vector<std::vector<std::string>> fluffed{both, nothing, nothing, mempool_copy, nothing};
    for (size_t i = 0; i < askers.size(); ++i) EXPECT_EQ(answer(askers[i]), fluffed[i]) << i;
    for (const TestPeer& peer : askers) EXPECT_EQ(Score(peer), 0);
}

} // namespace
} // namespace test
