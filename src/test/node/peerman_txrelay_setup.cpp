/*
 * Mines a chain of mature coins past initial download, takes peers through the version handshake
 * by hand and passes their messages straight to the peer manager. Deliver carries a message in;
 * ReadSent on the peer's far end takes the replies out and empties it, so a test sees what
 * followed its last read.
 */
#include <test/node/peerman_txrelay_setup.h>

namespace test {

void PeerManTxTest::SetUp()
{
    PeerManUnitTest::SetUp();
    // The fixture's clock is far ahead of its blocks; announcements are only
    // taken out of initial download.
    nMaxTipAge = std::numeric_limits<int32_t>::max();
    m_nonstandard = Mine(1).at(0);
    // The count is read here, so a derived fixture must set it beforehand, for instance in its
    // constructor.
    m_coins = Mine(m_coins_wanted, SpendKind::P2WPKH);
    // Buries the newest coin of the batch deep enough to be spent as well.
    Mine(CoinbaseMaturity(0));
    ASSERT_FALSE(Chainstate().IsInitialBlockDownload());
}

void PeerManTxTest::TearDown()
{
    PeerManUnitTest::TearDown();
    // This limit and the flag below are globals, which would otherwise carry over into the next
    // test.
    nMaxTipAge = DEFAULT_MAX_TIP_AGE;
    g_ibd_complete = false;
}

PeerManTxTest::TestPeer PeerManTxTest::AddTxPeer(ConnectionType type, const std::string& ip, int version, bool wtxid,
                                                 NetPermissionFlags permissions)
{
    TestPeer peer = AddPeer(type, ip, permissions, /*handshake=*/false);
    const CAddress none{CService{}, NODE_NONE};
    Deliver(*m_stack->peerman, *peer.node, "version",
            Payload(INIT_PROTO_VERSION, version, static_cast<uint64_t>(TEST_LOCAL_SERVICES), GetTime(), none, none,
                    uint64_t{777}, std::string{"/test/"}, 0, true));
    // Wtxid relay is negotiated between version and verack, so this cannot move below the verack.
    if (wtxid) Deliver(*m_stack->peerman, *peer.node, "wtxidrelay");
    Deliver(*m_stack->peerman, *peer.node, "verack");
    // Discards the handshake replies, so that later reads start empty.
    ReadSent(peer.far);
    return peer;
}

CMutableTransaction PeerManTxTest::Pay(const std::vector<Spendable>& spent, const std::vector<CAmount>& values) const
{
    std::vector<CTxOut> outputs;
    for (CAmount value : values) outputs.emplace_back(value, m_keys.ScriptFor(SpendKind::P2WPKH));
    CMutableTransaction tx = MakeSpend(spent, outputs);
    // Signed last, since the signatures commit to the outputs. Whatever the values leave over is
    // the fee.
    m_keys.Sign(tx, spent);
    return tx;
}

Spendable PeerManTxTest::Out(const CMutableTransaction& tx, uint32_t n) { return OutputOf(CTransaction(tx), n, SpendKind::P2WPKH); }

void PeerManTxTest::SendTx(const TestPeer& peer, const CMutableTransaction& tx)
{
    Deliver(*m_stack->peerman, *peer.node, "tx", Payload(PROTOCOL_VERSION, CTransaction(tx)));
}

void PeerManTxTest::SendInv(const TestPeer& peer, const std::string& type, const std::vector<CInv>& items)
{
    Deliver(*m_stack->peerman, *peer.node, type, Payload(PROTOCOL_VERSION, items));
}

bool PeerManTxTest::InMempool(const CMutableTransaction& tx) { return m_mempool->exists(CTransaction(tx).GetHash()); }

bool PeerManTxTest::AlreadyHave(const GenTxid& id)
{
    LOCK(cs_main);
    // Wider than InMempool: orphans and remembered refusals count too.
    return Impl().AlreadyHaveTx(id);
}

std::set<uint256> PeerManTxTest::Queued(const TestPeer& peer)
{
    LOCK(peer.node->m_tx_relay->m_inventory_mutex);
    return peer.node->m_tx_relay->m_tx_to_announce;
}

void PeerManTxTest::Inventory(const TestPeer& peer, std::chrono::microseconds now)
{
    LOCK(cs_main);
    Impl().MaybeSendInventory(*peer.node, *Ref(peer), now);
}

std::vector<std::vector<CInv>> PeerManTxTest::ReceivedInvs(const TestPeer& peer)
{
    std::vector<std::vector<CInv>> out;
    for (const SentMessage& msg : ReadSent(peer.far)) {
        // Other message types are consumed and lost here; a test that needs them calls ReadSent
        // itself.
        if (msg.type != "inv") continue;
        std::vector<CInv> items;
        CDataStream(msg.payload, SER_NETWORK, PROTOCOL_VERSION) >> items;
        out.push_back(items);
    }
    return out;
}

} // namespace test
