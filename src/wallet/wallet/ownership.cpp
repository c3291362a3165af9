// Whether a script, output, destination, input or transaction is the wallet's:
// every answer is the highest level any key manager gives.

#include <wallet/wallet.h>

#include <algorithm>

namespace wallet {

isminetype CWallet::IsMine(const CScript& script) const
{
    AssertLockHeld(m_wallet_lock);
    isminetype result = ISMINE_NO;
    // Relies on the numeric order of isminetype; with no managers the answer stays ISMINE_NO.
    for (const auto& [id, spkm] : m_spk_managers) result = std::max(result, spkm->IsMine(script));
    return result;
}

isminetype CWallet::IsMine(const CTxOut& txout) const { return IsMine(txout.scriptPubKey); }

isminetype CWallet::IsMine(const CTxDestination& dest) const { return IsMine(GetScriptForDestination(dest)); }

isminetype CWallet::IsMine(const CTxIn& txin) const
{
    AssertLockHeld(m_wallet_lock);
    const auto it = mapWallet.find(txin.prevout.hash);
    // The index comes from the input, so it is checked before use: prevout.n 2 into a transaction
    // with two outputs gives ISMINE_NO. An input spending a transaction not in mapWallet gives the
    // same.
    if (it == mapWallet.end() || txin.prevout.n >= it->second.tx->vout.size()) return ISMINE_NO;
    return IsMine(it->second.tx->vout[txin.prevout.n]);
}

bool CWallet::IsMine(const CTransaction& tx) const
{
    AssertLockHeld(m_wallet_lock);
    return std::any_of(tx.vout.begin(), tx.vout.end(), [&](const CTxOut& out) { return IsMine(out) != ISMINE_NO; });
}

// Takes the lock itself, unlike the IsMine overloads, which expect it held. One shared bit with
// filter is enough for an input, and a transaction without inputs gives true.
bool CWallet::IsAllFromMe(const CTransaction& tx, isminetype filter) const
{
    LOCK(m_wallet_lock);
    return std::all_of(tx.vin.begin(), tx.vin.end(), [&](const CTxIn& in) { return (IsMine(in) & filter) != 0; });
}

} // namespace wallet
