#include <wallet/wallet/published_balances.h>

#include <wallet/scriptpubkeyman/legacy.h>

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

std::shared_ptr<const WalletBalances> CWallet::CurrentBalances() const
{
    AssertLockNotHeld(m_wallet_lock);
    if (auto kept = m_kept_balances.Current(m_wallet_lock, LastBlockSeen())) return kept;
    // Kept meanwhile by a holder before this reader: answered without a turn.
    std::shared_ptr<const WalletBalances> found;
    const WalletLock::ReadHold hold(m_wallet_lock, [&] {
        return (found = m_kept_balances.Current(m_wallet_lock, LastBlockSeen())) != nullptr;
    });
    if (!hold.Held()) return found;
    // Those the holder before this reader made just before its turn.
    if (auto kept = m_kept_balances.Current(m_wallet_lock, LastBlockSeen())) return kept;
    return m_kept_balances.Keep(ComputeBalances(), m_wallet_lock, LastBlockSeen(), /*at_release=*/false);
}

void RemakeBalancesAtRelease(const CWallet& wallet) noexcept
{
    if (!wallet.HaveChain() || !wallet.m_kept_balances.Pace().Due()) return;
    try {
        const auto start = std::chrono::steady_clock::now();
        WalletBalances made = wallet.ComputeBalances();
        wallet.m_kept_balances.Pace().Made(start);
        wallet.m_kept_balances.Keep(std::move(made), wallet.m_wallet_lock, wallet.LastBlockSeen(), /*at_release=*/true);
    } catch (...) {
        // Not made: readers take the lock and compute.
    }
}

} // namespace wallet
