/*
 * Stores each trust answer with the scripts it relied on, and drops a changed record's answer
 * along with its spenders' answers.
 */
#include <wallet/wallet/kept_trust.h>

#include <wallet/wallet.h>

namespace wallet {

void KeptTrust::Keep(const uint256& txid, bool trusted, const std::vector<CScript>& scripts)
{
    // Clearing must come before storing, or the new answer would lose its notes.
    if (m_notes + scripts.size() > MAX_NOTES) Clear();
    m_answers[txid] = trusted;
    for (const CScript& script : scripts) {
        std::vector<uint256>& txids = m_by_script[script];
        // Scripts A, B, A add two notes: the second A finds txid last already.
        if (!txids.empty() && txids.back() == txid) continue;
        txids.push_back(txid);
        ++m_notes;
    }
}

void KeptTrust::Clear()
{
    m_answers.clear();
    m_by_script.clear();
    m_notes = 0;
}

void CWallet::NoteTrustChange(const uint256& txid) const
{
    AssertLockHeld(m_wallet_lock);
    // The record itself may have had none (new, or confirmed): its spenders
    // are looked at all the same.
    std::vector<uint256> to_drop{txid};
    bool origin = true;
    while (!to_drop.empty()) {
        const uint256 t = to_drop.back();
        to_drop.pop_back();
        // Only the starting record passes without an answer; one reached twice stops here.
        if (!m_kept_trust.Drop(t) && !origin) continue;
        origin = false;
        // Outpoints sort by txid, then index, so t's spends are adjacent.
        for (auto it = m_tx_spends.lower_bound(COutPoint(t, 0)); it != m_tx_spends.end() && it->first.hash == t; ++it) {
            to_drop.push_back(it->second);
        }
    }
}

} // namespace wallet
