// The wallet model over a real regtest wallet on the in-process node.
#include <qt/walletmodel.h>

#include <test/qt/wallet_fixture.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qt_tests {

// Funds a fresh unencrypted wallet and checks that the balances signalled by its model match what
// the wallet itself reports.
class WalletModelTest : public WalletTest
{
};

TEST_F(WalletModelTest, FollowsTheBalanceOfAMinedWallet)
{
    ZELNO_START_NODE();
    auto model = MakeWalletModel(CreateWallet("miner"));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->getWalletName(), "miner");
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Unencrypted);

    // The spy must exist before funding or early signals would be missed; an early one may still
    // carry a zero balance, so the wait rereads the last until it is positive.
    QSignalSpy spy(model.get(), &WalletModel::balanceChanged);
    Fund("miner");
    ASSERT_TRUE(WaitFor([&] { return !spy.isEmpty() && spy.last().at(0).value<interfaces::WalletBalances>().balance > 0; }));
    const auto balances = spy.last().at(0).value<interfaces::WalletBalances>();
    EXPECT_EQ(balances.balance, model->wallet().getBalances().balance);
    EXPECT_GT(balances.immature_balance, 0);
}

} // namespace qt_tests
