#include <wallet/wallet.h>

#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/walletdb/txn.h>

#include <algorithm>
#include <limits>

namespace wallet {

size_t CWallet::KeypoolCountExternalKeys() const
{
    AssertLockHeld(m_wallet_lock);
    if (const LegacyScriptPubKeyMan* legacy = GetLegacyScriptPubKeyMan()) return legacy->KeypoolCountExternalKeys();
    // A manager active for two types counts twice.
    size_t count = 0;
    for (const auto& [type, spk_manager] : m_external_spk_managers) count += spk_manager->GetKeyPoolSize();
    return count;
}

bool CWallet::CanGetAddresses(bool internal) const
{
    LOCK(m_wallet_lock);
    if (m_spk_managers.empty()) return false;
    for (const OutputType type : OUTPUT_TYPES) {
        const ScriptPubKeyMan* spk_manager = GetScriptPubKeyMan(type, internal);
        if (spk_manager && spk_manager->CanGetAddresses(internal)) return true;
    }
    return false;
}

int64_t CWallet::GetOldestKeyPoolTime() const
{
    LOCK(m_wallet_lock);
    int64_t oldest = std::numeric_limits<int64_t>::max();
    for (const auto& [id, spk_manager] : m_spk_managers) oldest = std::min(oldest, spk_manager->GetOldestKeyPoolTime());
    return oldest;
}

bool CWallet::IsHDEnabled() const
{
    const std::set<ScriptPubKeyMan*> active = GetActiveScriptPubKeyMans();
    if (active.empty()) return false;
    return std::all_of(active.begin(), active.end(), [](const ScriptPubKeyMan* m) { return m->IsHDEnabled(); });
}

unsigned int CWallet::GetKeyPoolSize() const
{
    AssertLockHeld(m_wallet_lock);
    unsigned int count = 0;
    for (const ScriptPubKeyMan* spk_manager : GetActiveScriptPubKeyMans()) count += spk_manager->GetKeyPoolSize();
    return count;
}

bool CWallet::TopUpKeyPool(unsigned int size)
{
    LOCK(m_wallet_lock);
    // Every manager's keys in one synced commit, not one (or more) each.
    WalletTxn txn(GetDatabase());
    bool all = true;
    for (ScriptPubKeyMan* spk_manager : GetActiveScriptPubKeyMans()) {
        if (!spk_manager->TopUp(size)) all = false;
    }
    return txn.Commit() && all;
}

} // namespace wallet
