/*
 * Feeds one CCoinsViewMemPool from three sources: a pool of two transactions, a package
 * transaction handed to the view alone, and a small in-memory base. A table of outpoints then goes
 * through GetCoin, which must give the right presence, value, height and coinbase flag. The same
 * view is asked again through HaveCoin and through a cache stacked on it, because those routes
 * differ for pool coins. The confirmed coins used by the final consistency check live in
 * MempoolCoins, apart from the base.
 */
#include <txmempool.h>

#include <coins.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <sync.h>

#include <test/lib/mempool_entry.h>
#include <test/node/mempool_setup.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using test::AddToPool;
using test::ConfirmedOutpoint;
using test::MempoolEntryBuilder;
using test::SpendingTx;

/** A base view with fixed coins. */
class FixedCoins final : public CCoinsView
{
public:
    void Add(const COutPoint& outpoint, const Coin& coin) { m_coins[outpoint] = coin; }
    bool GetCoin(const COutPoint& outpoint, Coin& coin) const override
    {
        // A miss returns false and leaves the caller's coin as it was.
        const auto it = m_coins.find(outpoint);
        if (it == m_coins.end()) return false;
        coin = it->second;
        return true;
    }

private:
    std::map<COutPoint, Coin> m_coins;
};

} // namespace

// What the view answers for pool outputs, package outputs and base coins.
TEST(MempoolCoinsView, ShowsPoolAndPackageOutputsOverTheBase)
{
    test::MempoolCoins coins;
    CTxMemPool pool(nullptr, 1);
    CMutableTransaction m = SpendingTx({coins.AddConfirmed(1)}, 2);
    // Output 1 gets a value unlike output 0's 1000, so the table can tell which one was returned.
    // It has to be set before MakeTransactionRef, because the txid depends on it.
    m.vout[1].nValue = 777;
    const CTransactionRef in_pool = MakeTransactionRef(m);
    // A pool transaction spending in_pool's first output: that output is still shown.
    const CTransactionRef spender = MakeTransactionRef(SpendingTx({COutPoint(in_pool->GetHash(), 0)}));
    AddToPool(pool, MempoolEntryBuilder().FromTx(in_pool));
    AddToPool(pool, MempoolEntryBuilder().FromTx(spender));
    CMutableTransaction pm = SpendingTx({COutPoint(in_pool->GetHash(), 1)}, 1, 0, 555);
    const CTransactionRef package_tx = MakeTransactionRef(pm);

    FixedCoins base;
    // Height 321 and the coinbase flag differ from what a pool coin reports, so an answer from the
    // base is recognisable.
    const Coin confirmed(CTxOut(5000, CScript() << OP_2), 321, true);
    base.Add(ConfirmedOutpoint(1), confirmed);
    base.Add(COutPoint(in_pool->GetHash(), 5), confirmed); // hidden by the pool transaction
    CCoinsViewMemPool view(&base, pool);
    view.PackageAddTransaction(package_tx);

    struct Case {
        const char* name;
        COutPoint outpoint;
        std::optional<CAmount> value; // none: absent
        uint32_t height;
        bool coinbase;
    };
    const uint32_t pool_height = MEMPOOL_COIN_HEIGHT;
    const Case cases[] = {
        {"pool output", COutPoint(in_pool->GetHash(), 1), 777, pool_height, false},
        {"pool output spent in the pool", COutPoint(in_pool->GetHash(), 0), 1000, pool_height, false},
        {"past the pool transaction's outputs", COutPoint(in_pool->GetHash(), 2), std::nullopt, 0, false},
        {"past its outputs, though the base has it", COutPoint(in_pool->GetHash(), 5), std::nullopt, 0, false},
        {"package output", COutPoint(package_tx->GetHash(), 0), 555, pool_height, false},
        {"past the package's outputs", COutPoint(package_tx->GetHash(), 1), std::nullopt, 0, false},
        {"base coin", ConfirmedOutpoint(1), 5000, 321, true},
        {"nowhere", ConfirmedOutpoint(2), std::nullopt, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Coin coin;
        const bool found = view.GetCoin(c.outpoint, coin);
        // Fatal on a mismatch, because the code below dereferences the optional value.
        ASSERT_EQ(found, c.value.has_value());
        if (!found) continue;
        EXPECT_EQ(coin.out.nValue, *c.value);
        EXPECT_EQ(coin.nHeight, c.height);
        EXPECT_EQ(coin.IsCoinBase(), c.coinbase);
    }
    // HaveCoin asks the base only.
    EXPECT_FALSE(view.HaveCoin(COutPoint(in_pool->GetHash(), 1)));
    EXPECT_TRUE(view.HaveCoin(ConfirmedOutpoint(1)));

    // A cache stacked on the view fetches pool coins through GetCoin.
    CCoinsViewCache cache(&view);
    // On a miss the cache calls the view's GetCoin, so it finds an output that the view's own
    // HaveCoin would deny. HaveInputs then resolves in_pool's output 1 the same way.
    EXPECT_TRUE(cache.HaveCoin(COutPoint(package_tx->GetHash(), 0)));
    EXPECT_TRUE(cache.HaveInputs(*package_tx));
    coins.Check(pool);
}
