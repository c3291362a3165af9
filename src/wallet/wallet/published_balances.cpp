#include <wallet/wallet/published_balances.h>

#include <wallet/scriptpubkeyman/legacy.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace wallet {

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

std::shared_ptr<const WalletBalances> CWallet::KeepBalances() const
{
    AssertLockHeld(m_wallet_lock);
    auto made = std::make_shared<WalletBalances>(ComputeBalances());
    // A read hold's release is not counted.
    made->releases = m_wallet_lock.Releases();
    made->last_block = LastBlockSeen();
    LOCK(m_published_balances_mutex);
    m_published_balances = made;
    return made;
}

std::shared_ptr<const WalletBalances> CWallet::PublishedBalances() const
{
    m_balances_pace.Asked();
    std::shared_ptr<const WalletBalances> kept = WITH_LOCK(m_published_balances_mutex, return m_published_balances);
    if (!kept) return nullptr;
    // Any release before this call began is seen here.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Made at the latest release, or by the holder that is letting go (which
    // changes nothing more before it does).
    const uint64_t releases = m_wallet_lock.Releases();
    if (kept->releases != releases && kept->releases != releases + 1) return nullptr;
    if (LastBlockSeen() != kept->last_block) return nullptr;
    return kept;
}

std::shared_ptr<const WalletBalances> CWallet::CurrentBalances() const
{
    AssertLockNotHeld(m_wallet_lock);
    if (auto published = PublishedBalances()) return published;
    const WalletLock::ReadHold hold(m_wallet_lock);
    // Those the holders before this reader made while it waited its turn.
    if (auto published = PublishedBalances()) return published;
    return KeepBalances();
}

void PublishBalancesBeforeRelease(const CWallet& wallet) noexcept
{
    if (!wallet.HaveChain() || !wallet.m_balances_pace.Due()) return;
    try {
        const uint64_t releases = wallet.m_wallet_lock.Releases() + 1;
        const auto start = std::chrono::steady_clock::now();
        auto made = std::make_shared<WalletBalances>(wallet.ComputeBalances());
        // Only the holder releases, and it is here: the count once it let go.
        made->releases = releases;
        made->last_block = wallet.LastBlockSeen();
        wallet.m_balances_pace.Made(start);
        LOCK(wallet.m_published_balances_mutex);
        wallet.m_published_balances = std::move(made);
    } catch (...) {
        // Not made: readers take the lock and compute.
    }
}

} // namespace wallet
