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
    void SetUp() override;
    void TearDown() override;

    /** A peer through version (at version, relaying transactions), "wtxidrelay"
     *  when wtxid is set, and verack. */
    TestPeer AddTxPeer(ConnectionType type, const std::string& ip, int version = PROTOCOL_VERSION, bool wtxid = true,
                       NetPermissionFlags permissions = NetPermissionFlags::None);

    Spendable NextCoin() { return m_coins.at(m_next_coin++); }

    /** A signed spend of spent paying outputs (witness key hash) of the values. */
    CMutableTransaction Pay(const std::vector<Spendable>& spent, const std::vector<CAmount>& values) const;
    /** Output n of tx as a witness key-hash coin. */
    static Spendable Out(const CMutableTransaction& tx, uint32_t n);

    void SendTx(const TestPeer& peer, const CMutableTransaction& tx);
    void SendInv(const TestPeer& peer, const std::string& type, const std::vector<CInv>& items);
    bool InMempool(const CMutableTransaction& tx);
    bool AlreadyHave(const GenTxid& id);
    std::set<uint256> Queued(const TestPeer& peer);
    /** The inventory step at now, under cs_main as the send cycle runs it. */
    void Inventory(const TestPeer& peer, std::chrono::microseconds now);
    /** Every inventory item in the "inv" messages the peer received since the last read. */
    std::vector<std::vector<CInv>> ReceivedInvs(const TestPeer& peer);

    int m_coins_wanted{4};
    Spendable m_nonstandard;
    std::vector<Spendable> m_coins;
    size_t m_next_coin{0};
};

} // namespace test

#endif // ZELNO_TEST_NODE_PEERMAN_TXRELAY_SETUP_H
