// The scan an unlock runs for a post-quantum look-ahead that could not follow
// while locked, against the real chain interface and mempool.

#include <test/wallet/chain_wallet_setup.h>

#include <test/lib/scoped_arg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace test {
namespace {

using namespace wallet;

class PQUnlockRescan : public ChainWalletTest
{
protected:
    /** A new encrypted legacy wallet on the fixture's chain, locked. */
    std::shared_ptr<CWallet> MakeEncrypted(const SecureString& passphrase)
    {
        const std::filesystem::path dir = m_wallet_dir.path() / "pq";
        std::filesystem::create_directories(dir);
        DatabaseStatus status;
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        auto db = MakeSQLiteDatabase(fs::path(dir.string()), DatabaseOptions{}, status, error);
        EXPECT_TRUE(db) << error.original;
        if (!db) return nullptr;
        std::shared_ptr<CWallet> wallet = CWallet::Create(m_chain.get(), "pq", std::move(db), 0, error, warnings);
        EXPECT_TRUE(wallet) << error.original;
        if (!wallet) return nullptr;
        m_wallets.push_back(wallet);
        EXPECT_TRUE(wallet->EncryptWallet(passphrase, error)) << error.original;
        return wallet;
    }

    ScopedArg m_keypool{"-keypool", "2"};
};

/** Whether another thread holds m: taken and given back at once when not. */
template <typename M>
bool HeldElsewhere(M& m)
{
    if (!m.try_lock()) return true;
    m.unlock();
    return false;
}

// The mempool's notices take the wallet lock under the node's locks, while
// every caller holding the wallet lock may take the node's: the unlock's pass
// over the mempool must take the wallet lock first, or an unlock and any call
// that holds the wallet lock and asks the chain wait for each other for ever.
TEST_F(PQUnlockRescan, MempoolPassTakesTheWalletLockBeforeTheNodes)
{
    // A transaction in the mempool, which the pass tells the wallet of.
    const std::vector<Spendable> coins = Fund(1);
    Submit(MakeTransactionRef(Pay(coins[0], m_elsewhere, 1000000)));
    const SecureString passphrase{"unlock scan"};
    const std::shared_ptr<CWallet> wallet = MakeEncrypted(passphrase);
    ASSERT_TRUE(wallet);
    ASSERT_TRUE(wallet->IsLocked());
    wallet->LoadPQRescanFrom(0);
    ASSERT_TRUE(wallet->Unlock(passphrase));

    std::atomic<bool> scanned{false};
    wallet->ShowProgress.connect([&scanned](const std::string&, int percent) {
        if (percent == 100) scanned = true;
    });

    // With the pool's lock held here, the unlock stops inside its pass over the
    // mempool, holding what it took before: after its scan, the only lock of
    // the node's it takes is there.
    std::optional<bool> wallet_held;
    std::unique_lock<std::remove_reference_t<decltype(m_mempool->cs_pool)>> pool(m_mempool->cs_pool);
    std::thread unlock_scan([&wallet] { wallet->RescanForPQLookAhead(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{120};
    while (!wallet_held && std::chrono::steady_clock::now() < deadline) {
        if (scanned && HeldElsewhere(::cs_main)) {
            wallet_held = HeldElsewhere(wallet->m_wallet_lock);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
    }
    pool.unlock();
    unlock_scan.join();
    ASSERT_TRUE(wallet_held) << "the unlock's scan never reached the mempool";
    EXPECT_TRUE(*wallet_held) << "the mempool's transactions were asked for without the wallet lock";

    // And the pass completed: the block to scan again from is forgotten.
    LOCK(wallet->m_wallet_lock);
    EXPECT_FALSE(wallet->m_pq_rescan_from);
}

} // namespace
} // namespace test
