#ifndef ZELNO_TEST_NODE_PEERMAN_BLOCKRELAY_SETUP_H
#define ZELNO_TEST_NODE_PEERMAN_BLOCKRELAY_SETUP_H

// What the block-relay tests of the peer manager share: a chain out of initial
// block download, witness transactions in the mempool, getdata and friends sent
// by hand, and peers whose connection offers chosen services.

#include <test/node/peerman_setup.h>

#include <node/blockstorage.h>
#include <consensus/consensus.h>
#include <validation.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <vector>

namespace test {

class BlockRelayTest : public PeerManUnitTest
{
protected:
    void TearDown() override;

    /** A block dated the mocked time, which ends initial block download. */
    CBlockIndex* MineToNow();

    /** n mature P2WPKH coinbase outputs on a chain out of initial block download. */
    std::vector<Spendable> MatureWitnessCoins(int n);

    /** A witness spend of coin, accepted into the mempool now. */
    CTransactionRef AcceptSpend(const Spendable& coin);

    /** The active chain's hashes from height from to height to. */
    std::vector<uint256> Hashes(int from, int to);

    void GetData(const TestPeer& peer, const std::vector<CInv>& items);

    /** One pass of the message loop over the peer's getdata queue. */
    void Serve(const TestPeer& peer);

    size_t Pending(const TestPeer& peer);

    /** A peer of this stack's peer manager whose connection offers local; not on
     *  the connection manager's list, so only the test drives it. */
    TestPeer AddServicePeer(ServiceFlags local, NetPermissionFlags permissions = NetPermissionFlags::None,
                            PeerManager* pm = nullptr);

    /** The bytes the block file holds for pindex's block, read straight from the file. */
    static std::vector<unsigned char> BlockFileBytes(const CBlockIndex* pindex);

    template <typename T>
    static std::vector<unsigned char> Ser(int version, const T& obj)
    {
        return Payload(version, obj);
    }

    /** The messages of type among msgs. */
    static std::vector<SentMessage> OfType(const std::vector<SentMessage>& msgs, const std::string& type);

    std::vector<std::pair<PeerManager*, CNode*>> m_own_nodes;
};

} // namespace test

#endif // ZELNO_TEST_NODE_PEERMAN_BLOCKRELAY_SETUP_H
