// Taking blocks off the coins view with their undo data, putting single coins
// back, and replaying blocks after an interrupted flush.
#include <validation.h>

#include <chain.h>
#include <coins.h>
#include <consensus/amount.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <script/script.h>
#include <util/args.h>

#include <test/lib_node/chain_builder.h>
#include <test/lib_node/validation_fixture.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using test::SpendKind;
using test::Spendable;

class DisconnectTest : public test::ValidationTest
{
protected:
    void SetUp() override
    {
        ValidationTest::SetUp();
        m_anyone = Mine(4, SpendKind::ANYONE_CAN_SPEND);
        m_p2wpkh = Mine(2, SpendKind::P2WPKH);
        m_mldsa = Mine(2, SpendKind::MLDSA65);
        Mine(8);
    }

    /** A block of varied spends: every kind of input, an output spent in the same
     *  block, and outputs that are never coins (OP_RETURN, oversized script). */
    CBlock VariedBlock()
    {
        CMutableTransaction first = Spend({m_anyone[0], m_p2wpkh[0]}, 3000, SpendKind::P2WPKH);
        first.vout.emplace_back(0, CScript() << OP_RETURN << std::vector<unsigned char>{1, 2, 3});
        const std::vector<unsigned char> oversized(MAX_SCRIPT_SIZE + 1, OP_1);
        first.vout.emplace_back(0, CScript(oversized.begin(), oversized.end()));
        const std::vector<Spendable> first_spent{m_anyone[0], m_p2wpkh[0]};
        m_keys.Sign(first, first_spent);
        const CMutableTransaction second = Spend({test::OutputOf(CTransaction(first), 0, SpendKind::P2WPKH)}, 1000,
                                                 SpendKind::MLDSA65);
        const CMutableTransaction third = Spend({m_mldsa[0]}, 500);
        return BuildBlock({first, second, third}, ALGO_SHA256D, 0, SpendKind::P2WPKH);
    }

    std::vector<Spendable> m_anyone, m_p2wpkh, m_mldsa;
};

TEST_F(DisconnectTest, ConnectThenDisconnectRestoresEveryCoin)
{
    const std::map<COutPoint, Coin> before = AllCoins();
    const uint256 before_tip = Tip()->GetBlockHash();

    const CBlock varied = VariedBlock();
    ConnectOrFail(varied);
    const std::map<COutPoint, Coin> middle = AllCoins();
    ConnectOrFail(BuildBlock({Spend({m_anyone[1], m_anyone[2]}), Spend({m_mldsa[1]}, 1, SpendKind::P2WPKH)}));
    ConnectOrFail(BuildBlock({Spend({test::OutputOf(*varied.vTransactions[2], 0, SpendKind::MLDSA65)}),
                              Spend({test::OutputOf(*varied.vTransactions[3], 0, SpendKind::ANYONE_CAN_SPEND)})}));
    ASSERT_NE(AllCoins(), before);

    EXPECT_EQ(DisconnectTip(), DISCONNECT_OK);
    EXPECT_EQ(DisconnectTip(), DISCONNECT_OK);
    EXPECT_EQ(AllCoins(), middle);
    EXPECT_EQ(DisconnectTip(), DISCONNECT_OK);
    EXPECT_EQ(AllCoins(), before);
    LOCK(cs_main);
    EXPECT_EQ(Chainstate().CoinsTip().GetBestBlock(), before_tip);
    EXPECT_EQ(Tip()->GetBlockHash(), before_tip);
}

TEST_F(DisconnectTest, MissingUndoFileFails)
{
    ConnectOrFail(VariedBlock());
    const CBlockIndex* tip = Tip();
    const std::map<COutPoint, Coin> after = AllCoins();
    ASSERT_TRUE(fs::remove(gArgs.GetBlocksDirPath() / "rev00000.dat"));
    EXPECT_EQ(DisconnectTip(), DISCONNECT_FAILED);
    EXPECT_EQ(Tip(), tip);
    EXPECT_EQ(AllCoins(), after);
}

TEST_F(DisconnectTest, UndoDataOfAnotherShapeFails)
{
    const CBlock varied = VariedBlock();
    const CBlockIndex* tip = ConnectOrFail(varied);
    LOCK(cs_main);
    // One transaction more than the undo data covers.
    CBlock longer = varied;
    longer.vTransactions.push_back(varied.vTransactions[1]);
    CCoinsViewCache view(&Chainstate().CoinsTip());
    EXPECT_EQ(Chainstate().DisconnectBlock(longer, tip, view), DISCONNECT_FAILED);
    // The same count, but a transaction with another number of inputs.
    CBlock reshaped = varied;
    reshaped.vTransactions[3] = varied.vTransactions[1];
    reshaped.vTransactions[1] = varied.vTransactions[3];
    CCoinsViewCache view2(&Chainstate().CoinsTip());
    EXPECT_EQ(Chainstate().DisconnectBlock(reshaped, tip, view2), DISCONNECT_FAILED);
}

TEST_F(DisconnectTest, CoinAlreadySpentMakesItUncleanButInputsComeBack)
{
    const std::map<COutPoint, Coin> before = AllCoins();
    const CBlock block = BuildBlock({Spend({m_anyone[3]})});
    ConnectOrFail(block);
    {
        LOCK(cs_main);
        ASSERT_TRUE(Chainstate().CoinsTip().SpendCoin(COutPoint(block.vTransactions[1]->GetHash(), 0)));
    }
    const CBlockIndex* tip = Tip();
    // The chain state stops at an unclean block: the tip stays.
    EXPECT_EQ(DisconnectTip(), DISCONNECT_UNCLEAN);
    EXPECT_EQ(Tip(), tip);
    LOCK(cs_main);
    CCoinsViewCache view(&Chainstate().CoinsTip());
    ASSERT_EQ(Chainstate().DisconnectBlock(block, tip, view), DISCONNECT_UNCLEAN);
    ASSERT_TRUE(view.Flush());
    EXPECT_EQ(AllCoins(), before);
}

TEST_F(DisconnectTest, RollforwardReplaysTheBlockAndRepeatsSafely)
{
    const CBlock varied = VariedBlock();
    const CBlockIndex* pindex = ConnectOrFail(varied);
    const std::map<COutPoint, Coin> connected = AllCoins();
    ASSERT_EQ(DisconnectTip(), DISCONNECT_OK);

    LOCK(cs_main);
    ASSERT_TRUE(Chainstate().RollforwardBlock(pindex, Chainstate().CoinsTip()));
    Chainstate().CoinsTip().SetBestBlock(pindex->GetBlockHash());
    EXPECT_EQ(AllCoins(), connected);
    // An interrupted flush may have written part of the block already.
    ASSERT_TRUE(Chainstate().RollforwardBlock(pindex, Chainstate().CoinsTip()));
    EXPECT_EQ(AllCoins(), connected);
}

TEST(ApplyTxInUndo, CleanOverwriteAndMissingMetadata)
{
    CCoinsView empty;
    CCoinsViewCache view(&empty);
    const uint256 txid = uint256S("0xabc");
    const CTxOut out(5 * COIN, CScript() << OP_1);

    // A coin put back where none is: clean.
    EXPECT_EQ(ApplyTxInUndo(Coin(out, 7, true), view, COutPoint(txid, 1)), DISCONNECT_OK);
    // An undo entry without height takes it, and the coinbase flag, from a sibling.
    EXPECT_EQ(ApplyTxInUndo(Coin(out, 0, false), view, COutPoint(txid, 0)), DISCONNECT_OK);
    const Coin& restored = view.AccessCoin(COutPoint(txid, 0));
    EXPECT_EQ(restored.nHeight, 7u);
    EXPECT_TRUE(restored.IsCoinBase());
    // Over an unspent coin: overwritten, but unclean.
    EXPECT_EQ(ApplyTxInUndo(Coin(CTxOut(COIN, CScript() << OP_2), 9, false), view, COutPoint(txid, 1)),
              DISCONNECT_UNCLEAN);
    EXPECT_EQ(view.AccessCoin(COutPoint(txid, 1)).out.nValue, COIN);
    // Without an unspent sibling the metadata cannot be found.
    EXPECT_EQ(ApplyTxInUndo(Coin(out, 0, false), view, COutPoint(uint256S("0xdef"), 0)), DISCONNECT_FAILED);
    EXPECT_FALSE(view.HaveCoin(COutPoint(uint256S("0xdef"), 0)));
}

} // namespace
