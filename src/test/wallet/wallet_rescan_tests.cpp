// Attaching wallets to a chain they missed, and the block walk of every rescan:
// where it starts, what it skips, how it ends.

#include <test/wallet/chain_wallet_setup.h>

#include <gtest/gtest.h>

namespace test {
namespace {

using namespace wallet;

class WalletRescan : public ChainWalletTest
{
};

TEST_F(WalletRescan, AttachFindsWhatTheWalletMissed)
{
    Mine(3, SpendKind::P2WPKH);
    Mine(2);
    const std::shared_ptr<CWallet> wallet = MakeWallet();
    Attach(wallet);
    LOCK(wallet->m_wallet_lock);
    EXPECT_EQ(wallet->mapWallet.size(), 3u);
    EXPECT_EQ(wallet->GetLastBlockHeight(), Tip()->nHeight);
    EXPECT_EQ(wallet->GetLastBlockHash(), Tip()->GetBlockHash());
    EXPECT_FALSE(wallet->m_scanning);
    CBlockLocator stored;
    ASSERT_TRUE(WalletBatch(wallet->GetDatabase()).ReadBestBlock(stored));
    EXPECT_EQ(stored.vHave.front(), Tip()->GetBlockHash());
}

} // namespace
} // namespace test
