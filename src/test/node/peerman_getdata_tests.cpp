// Getdata serving: queue order and where "notfound" goes, the age rule for
// transactions, witness and raw-file block serving, the depth limit of compact
// blocks, the continuation inv, and the upload-target and limited-service rules.

#include <test/node/peerman_blockrelay_setup.h>

#include <consensus/consensus.h>
#include <merkleblock.h>

#include <gtest/gtest.h>

namespace test {
namespace {

using PeerManGetDataTest = BlockRelayTest;

std::vector<unsigned char> TxBytes(const CTransaction& tx, bool witness)
{
    return Payload(PROTOCOL_VERSION | (witness ? 0 : SERIALIZE_TRANSACTION_NO_WITNESS), tx);
}

TEST_F(PeerManGetDataTest, TransactionsFirstOneBlockPerPassNotFoundLast)
{
    const std::vector<Spendable> coins = MatureWitnessCoins(3);
    const CTransactionRef tx1 = AcceptSpend(coins[0]);
    const CTransactionRef tx2 = AcceptSpend(coins[1]);
    const CTransactionRef tx3 = AcceptSpend(coins[2]);
    SetMockTime(Now() + 120);
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    const uint256 tip = Tip()->GetBlockHash();

    // [tx, tx, block, tx]: the first call serves both transactions and the block.
    GetData(peer, {CInv(MSG_WITNESS_TX, tx1->GetHash()), CInv(MSG_WTX, tx2->GetWitnessHash()),
                   CInv(MSG_WITNESS_BLOCK, tip), CInv(MSG_TX, tx3->GetHash())});
    auto sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), (std::vector<std::string>{"tx", "tx", "block"}));
    EXPECT_EQ(sent[0].payload, TxBytes(*tx1, true));
    EXPECT_EQ(sent[1].payload, TxBytes(*tx2, true));
    EXPECT_EQ(Pending(peer), 1u);
    Serve(peer);
    sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"tx"});
    EXPECT_EQ(sent[0].payload, TxBytes(*tx3, false)); // type 1: no witness
    EXPECT_EQ(Pending(peer), 0u);

    // [unknown tx, block]: the block goes first, the notfound at the end of the call.
    const CInv unknown(MSG_WTX, uint256::ONE);
    GetData(peer, {unknown, CInv(MSG_BLOCK, tip)});
    sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), (std::vector<std::string>{"block", "notfound"}));
    EXPECT_EQ(sent[1].payload, Payload(PROTOCOL_VERSION, std::vector<CInv>{unknown}));

    // Unknown types are dropped silently, one per call, the rest served later.
    GetData(peer, {CInv(7, tip), CInv(0, tip), CInv(MSG_BLOCK, tip)});
    EXPECT_TRUE(ReadSent(peer.far).empty());
    Serve(peer);
    EXPECT_TRUE(ReadSent(peer.far).empty());
    Serve(peer);
    EXPECT_EQ(Types(ReadSent(peer.far)), std::vector<std::string>{"block"});
    EXPECT_EQ(Score(peer), 0);

    // Too many items cost 20 points and queue nothing.
    GetData(peer, std::vector<CInv>(50'001, CInv(MSG_BLOCK, tip)));
    EXPECT_EQ(Score(peer), 20);
    EXPECT_EQ(Pending(peer), 0u);
    EXPECT_TRUE(m_log->Has("getdata message size = 50001"));
}

TEST_F(PeerManGetDataTest, YoungTransactionsNeedAnAnnouncementOrAMempoolRequest)
{
    const std::vector<Spendable> coins = MatureWitnessCoins(2);
    const int64_t accepted = GetTime();
    const CTransactionRef tx = AcceptSpend(coins[0]);
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    const TestPeer blocks_only = AddPeer(ConnectionType::BLOCK_RELAY_ONLY, "1.2.3.9");
    const std::vector<CInv> ask{CInv(MSG_WITNESS_TX, tx->GetHash())};

    SetMockTime(accepted + 119);
    GetData(peer, ask);
    EXPECT_EQ(Types(ReadSent(peer.far)), std::vector<std::string>{"notfound"});
    // Neither "tx" nor "notfound" for a block-relay-only connection.
    GetData(blocks_only, ask);
    EXPECT_TRUE(ReadSent(blocks_only.far).empty());

    SetMockTime(accepted + 120);
    GetData(peer, ask);
    EXPECT_EQ(Types(ReadSent(peer.far)), std::vector<std::string>{"tx"});

    // A peer's own "mempool" request covers what the pool held at that time.
    const CTransactionRef young = AcceptSpend(coins[1]);
    peer.node->m_tx_relay->m_last_mempool_request = GetTime();
    GetData(peer, {CInv(MSG_TX, young->GetHash())});
    EXPECT_EQ(Types(ReadSent(peer.far)), std::vector<std::string>{"tx"});
    // Announced to the peer: served however young.
    const TestPeer other = AddPeer(ConnectionType::INBOUND, "1.2.3.7");
    GetData(other, {CInv(MSG_TX, young->GetHash())});
    EXPECT_EQ(Types(ReadSent(other.far)), std::vector<std::string>{"notfound"});
    WITH_LOCK(cs_main, Impl().State(other.node->GetId())->m_announced_invs.insert(young->GetHash()));
    GetData(other, {CInv(MSG_TX, young->GetHash())});
    EXPECT_EQ(Types(ReadSent(other.far)), std::vector<std::string>{"tx"});
}

TEST_F(PeerManGetDataTest, StemItemsAreAnsweredOnlyToDestinations)
{
    const std::vector<Spendable> coins = MatureWitnessCoins(1);
    const CTransactionRef tx = AcceptSpend(coins[0]);
    SetMockTime(Now() + 600);
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    // The peer knows the hash, but it is no destination of ours: no probing.
    WITH_LOCK(peer.node->m_tx_relay->m_inventory_mutex, peer.node->m_tx_relay->m_known_inventory.insert(tx->GetHash()));
    m_stack->connman.insertDandelionEmbargo(tx->GetHash(), GetTime<std::chrono::microseconds>() + std::chrono::hours{1});
    const std::vector<CInv> ask{CInv(MSG_DANDELION_TX, tx->GetHash()),
                                CInv(MSG_DANDELION_TX | MSG_WITNESS_FLAG, tx->GetHash())};
    GetData(peer, ask);
    const auto sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"notfound"});
    EXPECT_EQ(sent[0].payload, Payload(PROTOCOL_VERSION, ask));
}

TEST_F(PeerManGetDataTest, APeerThatAnnouncedAStemGetsOnlyTheStemCopy)
{
    const std::vector<Spendable> coins = MatureWitnessCoins(1);
    const CTransactionRef tx = AcceptSpend(coins[0]);
    SetMockTime(Now() + 600);
    const TestPeer stem_announcer = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
    const TestPeer other = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5");
    WITH_LOCK(stem_announcer.node->m_tx_relay->m_inventory_mutex,
              stem_announcer.node->m_tx_relay->m_dandelion_announced.insert(tx->GetHash()));
    // The mempool has it, but telling this peer would show that its stem fluffed here.
    GetData(stem_announcer, {CInv(MSG_TX, tx->GetHash())});
    EXPECT_EQ(Types(ReadSent(stem_announcer.far)), std::vector<std::string>{"notfound"});
    GetData(other, {CInv(MSG_TX, tx->GetHash())});
    EXPECT_EQ(Types(ReadSent(other.far)), std::vector<std::string>{"tx"});
}

TEST_F(PeerManGetDataTest, BlocksByKindAndTheRawWitnessRecord)
{
    const std::vector<Spendable> coins = MatureWitnessCoins(1);
    const CTransactionRef tx = AcceptSpend(coins[0]);
    CBlock with_tx = BuildBlock({CMutableTransaction(*tx)});
    const CBlockIndex* pindex = ConnectOrFail(with_tx);
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    const uint256 hash = pindex->GetBlockHash();

    // A witness block read from disk is the file's record, byte for byte.
    GetData(peer, {CInv(MSG_WITNESS_BLOCK, hash)});
    auto sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"block"});
    EXPECT_EQ(sent[0].payload, BlockFileBytes(pindex));
    EXPECT_EQ(sent[0].payload, Payload(PROTOCOL_VERSION, with_tx));

    GetData(peer, {CInv(MSG_BLOCK, hash)});
    sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"block"});
    EXPECT_EQ(sent[0].payload, Payload(PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS, with_tx));
    EXPECT_NE(sent[0].payload, BlockFileBytes(pindex));

    // A filtered block without a loaded filter gets nothing; with one matching
    // the spend, a merkleblock and the matched transaction.
    GetData(peer, {CInv(MSG_FILTERED_BLOCK, hash)});
    EXPECT_TRUE(ReadSent(peer.far).empty());
    {
        auto filter = std::make_unique<CBloomFilter>(10, 0.000001, 0, BLOOM_UPDATE_NONE);
        filter->insert(tx->GetHash());
        LOCK(peer.node->m_tx_relay->m_filter_mutex);
        peer.node->m_tx_relay->m_bloom_filter = std::move(filter);
    }
    GetData(peer, {CInv(MSG_FILTERED_BLOCK, hash)});
    sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), (std::vector<std::string>{"merkleblock", "tx"}));
    EXPECT_EQ(sent[1].payload, TxBytes(*tx, false));

    // Six below the tip a compact request gets the whole block, without witness
    // for a peer that did not ask for witness compact blocks.
    Mine(6);
    GetData(peer, {CInv(MSG_CMPCT_BLOCK, hash)});
    sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), std::vector<std::string>{"block"});
    EXPECT_EQ(sent[0].payload, Payload(PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS, with_tx));
}

TEST_F(PeerManGetDataTest, ContinuationHashIsFollowedByAnInvOfTheTip)
{
    Mine(5);
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    const uint256 middle = At(3)->GetBlockHash();
    WITH_LOCK(Ref(peer)->m_block_inv_mutex, Ref(peer)->m_getblocks_continuation = middle);
    GetData(peer, {CInv(MSG_BLOCK, At(2)->GetBlockHash())});
    EXPECT_EQ(Types(ReadSent(peer.far)), std::vector<std::string>{"block"});
    GetData(peer, {CInv(MSG_BLOCK, middle)});
    const auto sent = ReadSent(peer.far);
    ASSERT_EQ(Types(sent), (std::vector<std::string>{"block", "inv"}));
    EXPECT_EQ(sent[1].payload, Payload(PROTOCOL_VERSION, std::vector<CInv>{CInv(MSG_BLOCK, Tip()->GetBlockHash())}));
    EXPECT_TRUE(WITH_LOCK(Ref(peer)->m_block_inv_mutex, return Ref(peer)->m_getblocks_continuation.IsNull()));
}

TEST_F(PeerManGetDataTest, BlocksOffTheActiveChainAreRefused)
{
    Mine(3);
    // A side block that was never validated stays private.
    const CBlock side = BlockOn(At(1), 0, 90);
    Store(side);
    const TestPeer peer = AddPeer(ConnectionType::INBOUND);
    GetData(peer, {CInv(MSG_BLOCK, side.GetHash())});
    EXPECT_TRUE(ReadSent(peer.far).empty());
    EXPECT_TRUE(m_log->Has("ProcessGetBlockData: ignoring request from peer=" + std::to_string(peer.node->GetId()) +
                           " for old block that isn't in the main chain"));
    // Unknown hashes get no answer either.
    GetData(peer, {CInv(MSG_BLOCK, uint256::ONE)});
    EXPECT_TRUE(ReadSent(peer.far).empty());
    EXPECT_FALSE(peer.node->m_disconnect);
}

TEST_F(PeerManGetDataTest, AValidatedForkBlockIsServedForThirtyDays)
{
    struct Case {
        int64_t best_header_age; // best header's time minus the fork block's
        bool served;
    };
    for (const Case c : {Case{29 * 24 * 60 * 60, true}, Case{30 * 24 * 60 * 60, false}}) {
        // X is connected, then a longer sibling chain Y, Y2 takes over.
        Mine(2);
        const CBlockIndex* fork_point = Tip();
        const CBlockIndex* x = ConnectOrFail(BlockOn(fork_point, 0, 60));
        SetMockTime(x->GetBlockTime() + c.best_header_age + 60);
        const CBlock y = BlockOn(fork_point, 0, 61);
        Store(y);
        const CBlock y2 = BlockOn(WITH_LOCK(cs_main, return m_chainman->m_blockman.LookupBlockIndex(y.GetHash())), 0,
                                  static_cast<uint32_t>(x->GetBlockTime() + c.best_header_age - y.GetBlockTime()));
        Store(y2);
        BlockValidationState state;
        ASSERT_TRUE(Chainstate().ActivateBestChain(state));
        ASSERT_EQ(Tip()->GetBlockHash(), y2.GetHash());
        ASSERT_EQ(WITH_LOCK(cs_main, return pindexBestHeader->GetBlockTime() - x->GetBlockTime()), c.best_header_age);

        const TestPeer peer = AddPeer(ConnectionType::INBOUND);
        GetData(peer, {CInv(MSG_BLOCK, x->GetBlockHash())});
        EXPECT_EQ(ReadSent(peer.far).size(), c.served ? 1u : 0u) << c.best_header_age;
        EXPECT_EQ(m_log->Has("for old block that isn't in the main chain"), !c.served) << c.best_header_age;
        RemovePeer(peer);
    }
}

TEST_F(PeerManGetDataTest, LimitedServiceServesOnly290Deep)
{
    Mine(292);
    const ServiceFlags limited{static_cast<ServiceFlags>(NODE_NETWORK_LIMITED | NODE_WITNESS)};
    const TestPeer near = AddServicePeer(limited);
    GetData(near, {CInv(MSG_BLOCK, At(Tip()->nHeight - 290)->GetBlockHash())});
    EXPECT_EQ(Types(ReadSent(near.far)), std::vector<std::string>{"block"});
    EXPECT_FALSE(near.node->m_disconnect);

    const TestPeer deep = AddServicePeer(limited);
    GetData(deep, {CInv(MSG_BLOCK, At(Tip()->nHeight - 291)->GetBlockHash())});
    EXPECT_TRUE(ReadSent(deep.far).empty());
    EXPECT_TRUE(deep.node->m_disconnect);
    EXPECT_TRUE(m_log->Has("Ignore block request below NODE_NETWORK_LIMITED threshold, disconnect peer=" +
                           std::to_string(deep.node->GetId())));

    // noban peers are exempt; a node offering full block service has no such limit.
    const TestPeer noban = AddServicePeer(limited, NetPermissionFlags::NoBan);
    const TestPeer full = AddServicePeer(TEST_LOCAL_SERVICES);
    for (const TestPeer& p : {noban, full}) {
        GetData(p, {CInv(MSG_BLOCK, At(1)->GetBlockHash())});
        EXPECT_EQ(Types(ReadSent(p.far)), std::vector<std::string>{"block"});
        EXPECT_FALSE(p.node->m_disconnect);
    }
}

TEST_F(PeerManGetDataTest, UploadTargetLimitsHistoricalAndFilteredBlocks)
{
    // A node whose upload budget is spent as soon as it starts.
    CAddrMan addrman{/*deterministic=*/true};
    TestConnman connman{21, 22, addrman};
    CScheduler idle;
    CScheduler start;
    const std::unique_ptr<PeerManager> pm =
        PeerManager::make(Params(), connman, addrman, nullptr, idle, *m_chainman, *m_mempool, *m_stempool, false);
    CConnman::Options options;
    options.local_services = TEST_LOCAL_SERVICES;
    options.max_connections = 125;
    options.msgproc = pm.get();
    options.max_outbound_limit = 1;
    options.binds = {LookupNumeric("127.0.0.1", 0)};
    options.use_addrman_outgoing = false;
    ASSERT_TRUE(connman.Start(start, options));
    ASSERT_TRUE(connman.OutboundTargetReached(true));

    // Blocks 1 to 3 are more than a week older than the newest one.
    Mine(3);
    ConnectOrFail(BlockOn(Tip(), 0, 7 * 24 * 60 * 60 + 61));
    const uint256 old_hash = At(1)->GetBlockHash();
    const uint256 tip = Tip()->GetBlockHash();

    struct Case {
        const char* name;
        NetPermissionFlags permissions;
        CInv inv;
        bool disconnected;
        size_t replies;
    };
    const Case cases[] = {
        {"recent block", NetPermissionFlags::None, CInv(MSG_BLOCK, tip), false, 1},
        {"historical block", NetPermissionFlags::None, CInv(MSG_BLOCK, old_hash), true, 0},
        {"filtered newest block", NetPermissionFlags::None, CInv(MSG_FILTERED_BLOCK, tip), true, 0},
        {"historical block, download permission", NetPermissionFlags::Download, CInv(MSG_BLOCK, old_hash), false, 1},
    };
    for (const Case& c : cases) {
        const TestPeer peer = AddServicePeer(TEST_LOCAL_SERVICES, c.permissions, pm.get());
        Deliver(*pm, *peer.node, "getdata", Payload(PROTOCOL_VERSION, std::vector<CInv>{c.inv}));
        EXPECT_EQ(ReadSent(peer.far).size(), c.replies) << c.name;
        EXPECT_EQ(peer.node->m_disconnect.load(), c.disconnected) << c.name;
    }
    EXPECT_TRUE(m_log->Has("historical block serving limit reached, disconnect peer="));

    for (auto it = m_own_nodes.begin(); it != m_own_nodes.end();) {
        if (it->first != pm.get()) {
            ++it;
            continue;
        }
        pm->FinalizeNode(*it->second);
        delete it->second;
        it = m_own_nodes.erase(it);
    }
    connman.Interrupt();
    connman.StopThreads();
    connman.StopNodes();
}

} // namespace
} // namespace test
