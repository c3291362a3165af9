// A wallet following the node's mempool and blocks through the chain interface:
// what it records, what it logs and whom it tells, step by step.

#include <test/wallet/chain_wallet_setup.h>

#include <gtest/gtest.h>

namespace test {
namespace {

using namespace wallet;

class ChainEvents : public ChainWalletTest
{
protected:
    void SetUp() override
    {
        ChainWalletTest::SetUp();
        m_coins = Fund(20);
        m_wallet = MakeWallet();
        Attach(m_wallet);
        TakeChanges(*m_wallet);
    }
    std::string AddLine(const uint256& txid, const std::string& words) const
    {
        return "[w] AddToWallet " + txid.ToString() + "  " + words + "\n";
    }

    std::vector<Spendable> m_coins;
    std::shared_ptr<CWallet> m_wallet;
};

TEST_F(ChainEvents, MempoolThenBlockMakesOneRecordNewThenUpdated)
{
    const CTransactionRef tx = MakeTransactionRef(Pay(m_coins[0], Mine(), m_coins[0].txout.nValue / 2));
    const uint256 txid = tx->GetHash();
    Submit(tx);
    Sync();
    EXPECT_EQ(m_log.Count(AddLine(txid, "new")), 1u);
    EXPECT_EQ(TakeChanges(*m_wallet), (std::vector<std::pair<uint256, ChangeType>>{{txid, CT_NEW}}));
    {
        LOCK(m_wallet->m_wallet_lock);
        ASSERT_TRUE(m_wallet->GetWalletTx(txid));
        EXPECT_TRUE(m_wallet->GetWalletTx(txid)->InMempool());
        EXPECT_TRUE(m_wallet->GetWalletTx(txid)->isUnconfirmed());
    }

    const CBlockIndex* block = ConnectOrFail(BuildBlock({CMutableTransaction(*tx)}));
    Sync();
    EXPECT_EQ(m_log.Count(AddLine(txid, "update")), 1u);
    EXPECT_EQ(TakeChanges(*m_wallet), (std::vector<std::pair<uint256, ChangeType>>{{txid, CT_UPDATED}}));
    const CWalletTx::Confirmation confirm = Record(*m_wallet, txid);
    EXPECT_EQ(confirm.status, CWalletTx::CONFIRMED);
    EXPECT_EQ(confirm.block_height, block->nHeight);
    EXPECT_EQ(confirm.hashBlock, block->GetBlockHash());
    EXPECT_EQ(confirm.nIndex, 1);
    LOCK(m_wallet->m_wallet_lock);
    EXPECT_EQ(m_wallet->mapWallet.size(), 1u);
    EXPECT_FALSE(m_wallet->GetWalletTx(txid)->InMempool());
    EXPECT_EQ(m_wallet->GetLastBlockHash(), block->GetBlockHash());
}

} // namespace
} // namespace test
