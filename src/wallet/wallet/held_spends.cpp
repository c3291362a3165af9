// The coins payments hold while they commit, and the wait of a payment for them.

#include <wallet/wallet/held_spends.h>

#include <wallet/wallet.h>

#include <algorithm>

namespace wallet {

void HeldSpends::Hold(const std::vector<CTxIn>& inputs)
{
    AssertLockHeld(m_wallet.m_wallet_lock);
    for (const CTxIn& in : inputs) {
        if (m_wallet.m_spends_in_commit.insert(in.prevout).second) m_held.push_back(in.prevout);
    }
}

HeldSpends::~HeldSpends()
{
    if (m_held.empty()) return;
    LOCK(m_wallet.m_wallet_lock);
    for (const COutPoint& coin : m_held) m_wallet.m_spends_in_commit.erase(coin);
    m_wallet.m_spends_released.notify_all();
}

void CWallet::AwaitSpendsInCommit(UniqueLock<RecursiveMutex>& lock)
{
    AssertLockHeld(m_wallet_lock);
    if (m_spends_in_commit.empty()) return;
    if (m_payment_stage_hook_for_test) m_payment_stage_hook_for_test("waiting");
    const std::vector<COutPoint> held(m_spends_in_commit.begin(), m_spends_in_commit.end());
    m_spends_released.wait(lock, [&] {
        AssertLockHeld(m_wallet_lock);
        return std::none_of(held.begin(), held.end(), [&](const COutPoint& coin) {
            return m_spends_in_commit.count(coin) > 0;
        });
    });
}

} // namespace wallet
