// The coin selection driver over a wallet on a real chain: depths and origins
// taken from the listed outputs and the wallet, the node's limits, and preset
// picks looked up among the wallet's transactions.

#include <test/interfaces/chain_fixture.h>
#include <wallet/coincontrol.h>
#include <wallet/coinselection.h>
#include <wallet/spend.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

using namespace wallet;

namespace test {
namespace {

class CoinSelectionWallet : public ChainInterfaceTest
{
protected:
    // The chain set-up needs the node's caches; no key is made here.
    static void SetUpTestSuite() { InitValidationOnce(); }

    void SetUp() override
    {
        ChainInterfaceTest::SetUp();
        m_wallet = std::make_unique<CWallet>(m_chain.get(), "select", CreateMockWalletDatabase());
    }
    void TearDown() override
    {
        m_wallet.reset();
        ChainInterfaceTest::TearDown();
    }

    /** A received transaction (inputs the wallet does not know) paying value to a
     *  script the wallet cannot sign for. */
    const CWalletTx& Receive(CAmount value, uint32_t tag)
    {
        CMutableTransaction tx;
        tx.vin.emplace_back(COutPoint(uint256(std::vector<unsigned char>(32, static_cast<unsigned char>(tag))), 0));
        tx.vout.emplace_back(value, CScript() << OP_1);
        const CTransactionRef ref = MakeTransactionRef(std::move(tx));
        return m_wallet->mapWallet.emplace(ref->GetHash(), CWalletTx(m_wallet.get(), ref)).first->second;
    }

    std::unique_ptr<CWallet> m_wallet;
};

TEST_F(CoinSelectionWallet, AttemptsUseListedDepthsAndPresetsComeFromTheWallet)
{
    LOCK(m_wallet->m_wallet_lock);
    const CWalletTx& six = Receive(1 * COIN, 1);
    const CWalletTx& five = Receive(3 * COIN, 2);
    const std::vector<COutput> listed{COutput(*m_wallet, six, 0, 6, true, false, false, true),
                                      COutput(*m_wallet, five, 0, 5, true, false, false, true)};
    const CoinSelectionParams params;

    // 2 ZLN: the first attempt sees only the coin with 6 confirmations, the
    // second admits the other as well and takes it alone.
    CCoinControl plain;
    std::set<CInputCoin> out;
    CAmount value = 0;
    ASSERT_TRUE(SelectCoins(*m_wallet, listed, 2 * COIN, out, value, plain, params));
    EXPECT_EQ(out, (std::set<CInputCoin>{CInputCoin(five.tx, 0)}));
    EXPECT_EQ(value, 3 * COIN);
    out.clear();
    value = 0;
    EXPECT_FALSE(SelectCoins(*m_wallet, listed, 5 * COIN, out, value, plain, params));

    // The user's picks alone: their values, no size needed.
    CCoinControl fixed;
    fixed.SelectInput(COutPoint(six.GetHash(), 0));
    out.clear();
    value = 0;
    EXPECT_TRUE(SelectCoins(*m_wallet, {listed[0]}, 1 * COIN, out, value, fixed, params));
    EXPECT_EQ(value, 1 * COIN);

    // Presets: a wallet output the wallet cannot sign for, an index beyond the
    // outputs and an unknown transaction each fail before any attempt.
    for (const COutPoint& pick : {COutPoint(six.GetHash(), 0), COutPoint(six.GetHash(), 1),
                                  COutPoint(uint256(std::vector<unsigned char>(32, 9)), 0)}) {
        CCoinControl preset;
        preset.m_allow_other_inputs = true;
        preset.SelectInput(pick);
        out.clear();
        value = 0;
        EXPECT_FALSE(SelectCoins(*m_wallet, listed, 1, out, value, preset, params)) << pick.ToString();
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(value, 0);
    }
}

} // namespace
} // namespace test
