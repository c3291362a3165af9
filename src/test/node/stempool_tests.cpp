// The stem pool beside the mempool: stem transactions may build on mempool
// outputs but never compete with the mempool.
#include <consensus/validation.h>
#include <txmempool.h>
#include <validation.h>

#include <test/node/mempool_setup.h>
#include <test/node/pool_accept_setup.h>

#include <gtest/gtest.h>

#include <set>

namespace test {
namespace {

constexpr CAmount FEE = 20'000;

using StemPoolTest = PoolAcceptTest;

TEST_F(StemPoolTest, StemTransactionsSpendMempoolOutputsButNeverCompeteWithTheMempool)
{
    const Spendable coin = NextCoin();
    const CAmount half = coin.txout.nValue / 2;
    const CTransactionRef parent = AcceptOrFail(Pay({coin}, {PayTo(half), PayTo(half - FEE)}));

    // A child of a mempool transaction enters the stem pool, and its own child too.
    const CTransactionRef child = AcceptOrFail(PayFee({OutputOf(*parent, 0, SpendKind::P2WPKH)}, FEE), m_stempool.get());
    const CTransactionRef grandchild =
        AcceptOrFail(PayFee({OutputOf(*child, 0, SpendKind::P2WPKH)}, FEE), m_stempool.get());
    EXPECT_EQ(PoolTxids(*m_stempool), (std::set<uint256>{child->GetHash(), grandchild->GetHash()}));
    EXPECT_EQ(PoolTxids(*m_mempool), (std::set<uint256>{parent->GetHash()}));

    // What the mempool holds, or anything spending what a mempool transaction
    // spends (even with a replacement's fee), stays out of the stem pool.
    ExpectRejected(Accept(CMutableTransaction(*parent), m_stempool.get()), TxValidationResult::TX_CONFLICT,
                   "txn-already-in-mempool");
    const Spendable second = OutputOf(*parent, 1, SpendKind::P2WPKH);
    AcceptOrFail(PayFee({second}, FEE));
    ExpectRejected(Accept(PayFee({second}, 50 * FEE), m_stempool.get()), TxValidationResult::TX_MEMPOOL_POLICY,
                   "txn-mempool-conflict");
    EXPECT_EQ(m_stempool->size(), 2u);

    // A stem transaction whose inputs are nowhere is still missing its inputs.
    const CTransactionRef absent = MakeTransactionRef(PayFee({NextCoin()}, FEE));
    ExpectRejected(Accept(PayFee({OutputOf(*absent, 0, SpendKind::P2WPKH)}, FEE), m_stempool.get()),
                   TxValidationResult::TX_MISSING_INPUTS, "bad-txns-inputs-missingorspent");
}

TEST_F(StemPoolTest, ABlockTakesWhatItConfirmsOrConflictsWithOutOfTheStemPool)
{
    const CMutableTransaction confirmed = PayFee({NextCoin()}, FEE);
    const Spendable contested = NextCoin();
    const CMutableTransaction loser = PayFee({contested}, FEE);
    const CMutableTransaction winner = PayFee({contested}, 2 * FEE);
    const CTransactionRef kept = AcceptOrFail(PayFee({NextCoin()}, FEE), m_stempool.get());
    AcceptOrFail(confirmed, m_stempool.get());
    AcceptOrFail(loser, m_stempool.get());
    // A child of the confirmed transaction stays: its input is now in the chain.
    const CTransactionRef child =
        AcceptOrFail(PayFee({OutputOf(CTransaction(confirmed), 0, SpendKind::P2WPKH)}, FEE), m_stempool.get());

    ConnectOrFail(BuildBlock({confirmed, winner}));
    EXPECT_EQ(PoolTxids(*m_stempool), (std::set<uint256>{kept->GetHash(), child->GetHash()}));
    CheckPools();
}

} // namespace
} // namespace test
