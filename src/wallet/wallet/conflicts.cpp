#include <wallet/wallet.h>

namespace wallet {

std::set<uint256> CWallet::GetConflicts(const uint256& txid) const
{
    AssertLockHeld(m_wallet_lock);
    std::set<uint256> result;
    const auto it = mapWallet.find(txid);
    if (it == mapWallet.end()) return result;
    for (const CTxIn& in : it->second.tx->vin) {
        if (m_tx_spends.count(in.prevout) <= 1) continue;
        const auto range = m_tx_spends.equal_range(in.prevout);
        for (auto spend = range.first; spend != range.second; ++spend) result.insert(spend->second);
    }
    return result;
}

} // namespace wallet
