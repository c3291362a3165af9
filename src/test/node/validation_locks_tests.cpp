// The script flags a block is verified under, and the finality and relative-lock
// checks of a transaction for the block after the tip.
#include <validation.h>

#include <chain.h>
#include <coins.h>
#include <consensus/consensus.h>
#include <consensus/params.h>
#include <script/verify_flags.h>
#include <txmempool.h>
#include <versionbits.h>

#include <test/lib/block_tree.h>
#include <test/lib/network_params.h>
#include <test/lib_node/chain_builder.h>
#include <test/lib_node/validation_fixture.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using test::SpendKind;
using test::Spendable;

std::string Hex(unsigned int flags)
{
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%06x", flags);
    return buf;
}

TEST(GetBlockScriptFlags, PerDeploymentState)
{
    Consensus::Params params = test::NetworkConsensus("regtest");
    params.nZLP66Height = 3;
    params.nZLP65Height = 4;
    params.nCSVHeight = 5;
    params.nSegwitHeight = 6;
    params.deployments[Consensus::DEPLOYMENT_PQR].min_activation_height = 8;
    test::BlockTree tree;
    std::vector<CBlockIndex*> chain{tree.Add(nullptr, 1'000'000)};
    for (int h = 1; h < 10; ++h) chain.push_back(tree.Add(chain.back(), 1'000'000 + h));

    // P2SH 0x1 and witness 0x800 from the start (taproot 0x20000 always active on
    // regtest), then strict DER 0x4, lock time 0x200, sequence 0x400, null dummy
    // 0x10 and the post-quantum rules 0x200000 at their heights.
    const unsigned int expected[10] = {0x020801, 0x020801, 0x020801, 0x020805, 0x020a05,
                                       0x020e05, 0x020e15, 0x020e15, 0x220e15, 0x220e15};
    g_versionbitscache.Clear();
    for (int h = 0; h < 10; ++h) {
        EXPECT_EQ(Hex(GetBlockScriptFlags(chain[h], params)), Hex(expected[h])) << "height " << h;
    }

    // The one exempt block verifies neither P2SH nor the witness.
    params.hashZLP16Exception = chain[2]->GetBlockHash();
    EXPECT_EQ(Hex(GetBlockScriptFlags(chain[2], params)), Hex(0x020000));
    EXPECT_EQ(Hex(GetBlockScriptFlags(chain[3], params)), Hex(0x020805));

    // A network that never enables the witness has no witness or null-dummy rule;
    // taproot that is never signalled stays off.
    params.hashZLP16Exception = uint256();
    params.nSegwitHeight = std::numeric_limits<int>::max();
    params.deployments[Consensus::DEPLOYMENT_TAPROOT].nStartTime = Consensus::VersionBitsDeployment::START_NEVER;
    g_versionbitscache.Clear();
    EXPECT_EQ(Hex(GetBlockScriptFlags(chain[9], params)), Hex(0x200605));
    g_versionbitscache.Clear();
}

/** Regtest with relative lock times from block 1. */
class LockTest : public test::ValidationTest
{
protected:
    LockTest() : ValidationTest({{"-testactivationheight", "csv@1"}}) {}
};

TEST_F(LockTest, FinalityForTheNextBlock)
{
    Mine(12);
    LOCK(cs_main);
    const CBlockIndex* tip = Tip();
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint(uint256::ONE, 0), CScript(), CTxIn::SEQUENCE_FINAL - 1);
    tx.vout.emplace_back(COIN, CScript() << OP_1);

    // Height locks: final once the lock lies below the next block's height.
    tx.nLockTime = tip->nHeight + 1;
    EXPECT_FALSE(CheckFinalTx(tip, CTransaction(tx), 0));
    tx.nLockTime = tip->nHeight;
    EXPECT_TRUE(CheckFinalTx(tip, CTransaction(tx), 0));

    // Time locks: against the median time past with that flag, else the adjusted
    // clock (negative flags count as none), which the fixture set far ahead.
    tx.nLockTime = static_cast<uint32_t>(tip->GetMedianTimePast());
    EXPECT_FALSE(CheckFinalTx(tip, CTransaction(tx), LOCKTIME_MEDIAN_TIME_PAST));
    EXPECT_TRUE(CheckFinalTx(tip, CTransaction(tx), -1));
    EXPECT_TRUE(CheckFinalTx(tip, CTransaction(tx), 0));
    tx.nLockTime = static_cast<uint32_t>(Now());
    EXPECT_FALSE(CheckFinalTx(tip, CTransaction(tx), -1));
    tx.nLockTime = static_cast<uint32_t>(Now() - 1);
    EXPECT_TRUE(CheckFinalTx(tip, CTransaction(tx), -1));
    // A final sequence on every input makes any lock time final.
    tx.vin[0].nSequence = CTxIn::SEQUENCE_FINAL;
    tx.nLockTime = static_cast<uint32_t>(Now() + 1000);
    EXPECT_TRUE(CheckFinalTx(tip, CTransaction(tx), -1));
}

TEST_F(LockTest, SequenceLocksOfMempoolAndConfirmedInputs)
{
    const std::vector<Spendable> coins = Mine(3);
    Mine(5);
    LOCK(cs_main);
    const CBlockIndex* tip = Tip();
    CCoinsViewCache view(&Chainstate().CoinsTip());
    const COutPoint unconfirmed(uint256S("0xf00d"), 0);
    view.AddCoin(unconfirmed, Coin(CTxOut(COIN, CScript() << OP_1), MEMPOOL_HEIGHT, false), false);

    const auto spend = [](const COutPoint& prevout, uint32_t sequence, int32_t version = 2) {
        CMutableTransaction tx;
        tx.nVersion = version;
        tx.vin.emplace_back(prevout, CScript(), sequence);
        tx.vout.emplace_back(1000, CScript() << OP_1);
        return CTransaction(tx);
    };

    // An unconfirmed input counts as confirmed in the next block: any relative
    // lock above zero holds the transaction back; a zero lock does not.
    EXPECT_FALSE(CheckSequenceLocks(tip, view, spend(unconfirmed, 1), LOCKTIME_VERIFY_SEQUENCE));
    EXPECT_TRUE(CheckSequenceLocks(tip, view, spend(unconfirmed, 0), LOCKTIME_VERIFY_SEQUENCE));
    // Version 1 transactions have no relative locks.
    EXPECT_TRUE(CheckSequenceLocks(tip, view, spend(unconfirmed, 1, 1), LOCKTIME_VERIFY_SEQUENCE));
    // Without the flag nothing is enforced.
    EXPECT_TRUE(CheckSequenceLocks(tip, view, spend(unconfirmed, 1), 0));

    // A confirmed coin at height h with a lock of n blocks may enter block h + n.
    const Spendable& oldest = coins[0];
    const int depth = tip->nHeight + 1 - 1; // the coin is in block 1
    EXPECT_TRUE(CheckSequenceLocks(tip, view, spend(oldest.outpoint, depth), LOCKTIME_VERIFY_SEQUENCE));
    EXPECT_FALSE(CheckSequenceLocks(tip, view, spend(oldest.outpoint, depth + 1), LOCKTIME_VERIFY_SEQUENCE));

    // The lock points record the lock and the block of the highest confirmed input.
    LockPoints lp;
    CMutableTransaction both;
    both.nVersion = 2;
    both.vin.emplace_back(coins[2].outpoint, CScript(), 2);
    both.vin.emplace_back(unconfirmed, CScript(), 0);
    both.vout.emplace_back(1000, CScript() << OP_1);
    EXPECT_TRUE(CheckSequenceLocks(tip, view, CTransaction(both), LOCKTIME_VERIFY_SEQUENCE, &lp));
    // The unconfirmed input with a zero lock binds tightest: the tip's height.
    EXPECT_EQ(lp.lockHeight, tip->nHeight);
    EXPECT_EQ(lp.lockTime, -1);
    EXPECT_EQ(lp.highestInputBlock, Chainstate().m_chain[3]);
    // With existing lock points the coins are not looked at.
    CCoinsView nothing;
    EXPECT_TRUE(CheckSequenceLocks(tip, nothing, CTransaction(both), LOCKTIME_VERIFY_SEQUENCE, &lp, true));
    LockPoints held{tip->nHeight + 1, -1, nullptr};
    EXPECT_FALSE(CheckSequenceLocks(tip, nothing, CTransaction(both), LOCKTIME_VERIFY_SEQUENCE, &held, true));

    // A missing input fails.
    EXPECT_FALSE(CheckSequenceLocks(tip, view, spend(COutPoint(uint256::ONE, 9), 0), LOCKTIME_VERIFY_SEQUENCE));
}

TEST_F(LockTest, LockPointsLapseWhenTheirBlockLeavesTheChain)
{
    Mine(3);
    LOCK(cs_main);
    LockPoints none;
    EXPECT_TRUE(TestLockPointValidity(Chainstate().m_chain, &none));
    LockPoints lp;
    lp.highestInputBlock = Tip();
    EXPECT_TRUE(TestLockPointValidity(Chainstate().m_chain, &lp));
    ASSERT_EQ(DisconnectTip(), DISCONNECT_OK);
    EXPECT_FALSE(TestLockPointValidity(Chainstate().m_chain, &lp));
}

} // namespace
