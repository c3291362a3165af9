#ifndef ZELNO_TEST_NODE_PEERMAN_TXRELAY_SETUP_H
#define ZELNO_TEST_NODE_PEERMAN_TXRELAY_SETUP_H

// What the transaction-relay tests of the peer manager share: the unit fixture
// over a chain out of initial download with mature coins (witness key hash, and
// one anyone-can-spend whose spends are non-standard), peers brought through the
// handshake at a chosen version with or without wtxid relay, and helpers to hand
// them transactions and announcements and to read what the node announced.

#include <consensus/consensus.h>
#include <dandelion.h>
#include <primitives/transaction.h>
#include <txmempool.h>
#include <validation.h>

#include <test/node/peerman_setup.h>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace test {

class PeerManTxTest : public PeerManUnitTest
{
protected:
    void SetUp() override
    {
        PeerManUnitTest::SetUp();
        // The fixture's clock is far ahead of its blocks; announcements are only
        // taken out of initial download.
        nMaxTipAge = std::numeric_limits<int32_t>::max();
        m_nonstandard = Mine(1).at(0);
        m_coins = Mine(m_coins_wanted, SpendKind::P2WPKH);
        Mine(CoinbaseMaturity(0));
        ASSERT_FALSE(Chainstate().IsInitialBlockDownload());
    }
    void TearDown() override
    {
        PeerManUnitTest::TearDown();
        nMaxTipAge = DEFAULT_MAX_TIP_AGE;
        g_ibd_complete = false;
    }

    /** A peer through version (at version, relaying transactions), "wtxidrelay"
     *  when wtxid is set, and verack. */
    TestPeer AddTxPeer(ConnectionType type, const std::string& ip, int version = PROTOCOL_VERSION, bool wtxid = true,
                       NetPermissionFlags permissions = NetPermissionFlags::None)
    {
        TestPeer peer = AddPeer(type, ip, permissions, /*handshake=*/false);
        const CAddress none{CService{}, NODE_NONE};
        Deliver(*m_stack->peerman, *peer.node, "version",
                Payload(INIT_PROTO_VERSION, version, static_cast<uint64_t>(TEST_LOCAL_SERVICES), GetTime(), none, none,
                        uint64_t{777}, std::string{"/test/"}, 0, true));
        if (wtxid) Deliver(*m_stack->peerman, *peer.node, "wtxidrelay");
        Deliver(*m_stack->peerman, *peer.node, "verack");
        ReadSent(peer.far);
        return peer;
    }

    Spendable NextCoin() { return m_coins.at(m_next_coin++); }

    /** A signed spend of spent paying outputs (witness key hash) of the values. */
    CMutableTransaction Pay(const std::vector<Spendable>& spent, const std::vector<CAmount>& values) const
    {
        std::vector<CTxOut> outputs;
        for (CAmount value : values) outputs.emplace_back(value, m_keys.ScriptFor(SpendKind::P2WPKH));
        CMutableTransaction tx = MakeSpend(spent, outputs);
        m_keys.Sign(tx, spent);
        return tx;
    }
    /** Output n of tx as a witness key-hash coin. */
    static Spendable Out(const CMutableTransaction& tx, uint32_t n) { return OutputOf(CTransaction(tx), n, SpendKind::P2WPKH); }

    void SendTx(const TestPeer& peer, const CMutableTransaction& tx)
    {
        Deliver(*m_stack->peerman, *peer.node, "tx", Payload(PROTOCOL_VERSION, CTransaction(tx)));
    }
    void SendInv(const TestPeer& peer, const std::string& type, const std::vector<CInv>& items)
    {
        Deliver(*m_stack->peerman, *peer.node, type, Payload(PROTOCOL_VERSION, items));
    }
    bool InMempool(const CMutableTransaction& tx) { return m_mempool->exists(CTransaction(tx).GetHash()); }
    bool AlreadyHave(const GenTxid& id)
    {
        LOCK(cs_main);
        return Impl().AlreadyHaveTx(id);
    }
    std::set<uint256> Queued(const TestPeer& peer)
    {
        LOCK(peer.node->m_tx_relay->m_inventory_mutex);
        return peer.node->m_tx_relay->m_tx_to_announce;
    }
    /** The inventory step at now, under cs_main as the send cycle runs it. */
    void Inventory(const TestPeer& peer, std::chrono::microseconds now)
    {
        LOCK(cs_main);
        Impl().MaybeSendInventory(*peer.node, *Ref(peer), now);
    }
    /** Every inventory item in the "inv" messages the peer received since the last read. */
    std::vector<std::vector<CInv>> ReceivedInvs(const TestPeer& peer)
    {
        std::vector<std::vector<CInv>> out;
        for (const SentMessage& msg : ReadSent(peer.far)) {
            if (msg.type != "inv") continue;
            std::vector<CInv> items;
            CDataStream(msg.payload, SER_NETWORK, PROTOCOL_VERSION) >> items;
            out.push_back(items);
        }
        return out;
    }

    int m_coins_wanted{4};
    Spendable m_nonstandard;
    std::vector<Spendable> m_coins;
    size_t m_next_coin{0};
};

} // namespace test

#endif // ZELNO_TEST_NODE_PEERMAN_TXRELAY_SETUP_H
