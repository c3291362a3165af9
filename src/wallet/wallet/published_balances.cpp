#include <wallet/wallet/published_balances.h>

#include <wallet/scriptpubkeyman/legacy.h>

#include <atomic>
#include <memory>

namespace wallet {
namespace {
int64_t SteadyMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

WalletBalances CWallet::ComputeBalances() const
{
    AssertLockHeld(m_wallet_lock);
    WalletBalances balances;
    balances.avoiding_reuse = GetBalance(0, /*avoid_reuse=*/true);
    if (IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE)) balances.all = GetBalance(0, /*avoid_reuse=*/false);
    const LegacyScriptPubKeyMan* legacy = GetLegacyScriptPubKeyMan();
    balances.watchonly = legacy && legacy->HaveWatchOnly();
    return balances;
}

std::shared_ptr<const WalletBalances> CWallet::PublishedBalances() const
{
    m_balances_asked_ms.store(SteadyMillis(), std::memory_order_relaxed);
    std::shared_ptr<const WalletBalances> kept = WITH_LOCK(m_published_balances_mutex, return m_published_balances);
    if (!kept) return nullptr;
    // Any release before this call began is seen here.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m_wallet_lock_releases.load(std::memory_order_seq_cst) != kept->releases) return nullptr;
    if (LastBlockSeen() != kept->last_block) return nullptr;
    return kept;
}

void PublishBalancesBeforeRelease(void* context) noexcept
{
    const CWallet& wallet = *static_cast<const CWallet*>(context);
    if (!wallet.HaveChain()) return;
    const int64_t now = SteadyMillis();
    const int64_t asked = wallet.m_balances_asked_ms.load(std::memory_order_relaxed);
    if (asked == 0 || now - asked > ASKED_WINDOW.count()) return;
    if (wallet.m_balances_cost_us.load(std::memory_order_relaxed) > COSTLY.count() &&
        now - wallet.m_balances_made_ms.load(std::memory_order_relaxed) < COSTLY_GAP.count()) {
        return;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        auto made = std::make_shared<WalletBalances>(wallet.ComputeBalances());
        // Only the holder releases, and it is here: the count once it let go.
        made->releases = wallet.m_wallet_lock_releases.load(std::memory_order_relaxed) + 1;
        made->last_block = wallet.LastBlockSeen();
        wallet.m_balances_cost_us.store(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count(),
            std::memory_order_relaxed);
        wallet.m_balances_made_ms.store(now, std::memory_order_relaxed);
        LOCK(wallet.m_published_balances_mutex);
        wallet.m_published_balances = std::move(made);
    } catch (...) {
        // Not made: readers take the lock and compute.
    }
}

} // namespace wallet
