// The unspent index: which records the coin listings and balances need to look
// at, decided one record at a time as records change and rebuilt from all of
// them when a change cannot be followed that way (see unspent_index.h).

#include <wallet/wallet.h>

#include <algorithm>
#include <utility>

namespace wallet {

namespace {

/** More scripts than this noted between two uses: rebuilding is cheaper. */
constexpr size_t MAX_NOTED_SCRIPTS = 10000;

/** Whether a wallet transaction spends outpoint for good (unspent_index.h); a
 *  confirmed spender that decides it raises the index's heights. */
bool SpentForGood(const CWallet& wallet, const COutPoint& outpoint, bool coinbase)
{
    AssertLockHeld(wallet.m_wallet_lock);
    const int last = wallet.m_last_block_processed_height;
    UnspentIndex& index = wallet.m_unspent;
    const auto range = wallet.m_tx_spends.equal_range(outpoint);
    for (auto spend = range.first; spend != range.second; ++spend) {
        const auto it = wallet.mapWallet.find(spend->second);
        if (it == wallet.mapWallet.end()) continue;
        const CWalletTx::Confirmation& confirm = it->second.m_confirm;
        if (confirm.status == CWalletTx::UNCONFIRMED && !coinbase) return true;
        if (confirm.status != CWalletTx::CONFIRMED) continue;
        if (coinbase && confirm.block_height <= last) {
            index.max_coinbase_spender_height = std::max(index.max_coinbase_spender_height, confirm.block_height);
            return true;
        }
        if (!coinbase && confirm.block_height <= last + 1) {
            index.max_spender_height = std::max(index.max_spender_height, confirm.block_height);
            return true;
        }
    }
    return false;
}

/** Decides wtx: listed while an output of the wallet's is not spent for good;
 *  otherwise its outputs that are not the wallet's go to foreign. */
void Decide(const CWallet& wallet, const uint256& txid, const CWalletTx& wtx)
{
    AssertLockHeld(wallet.m_wallet_lock);
    UnspentIndex& index = wallet.m_unspent;
    const CTransaction& tx = *wtx.tx;
    const bool coinbase = tx.IsCoinBase();
    std::vector<const CScript*> others;
    for (uint32_t i = 0; i < tx.vout.size(); ++i) {
        if (SpentForGood(wallet, COutPoint(txid, i), coinbase)) continue;
        if (wallet.IsMine(tx.vout[i]) != ISMINE_NO) {
            index.txs.insert(txid);
            return;
        }
        others.push_back(&tx.vout[i].scriptPubKey);
    }
    index.txs.erase(txid);
    for (const CScript* script : others) index.foreign.emplace(*script, txid);
}

void Rebuild(const CWallet& wallet)
{
    AssertLockHeld(wallet.m_wallet_lock);
    UnspentIndex& index = wallet.m_unspent;
    index.txs.clear();
    index.foreign.clear();
    index.max_spender_height = -1;
    index.max_coinbase_spender_height = -1;
    for (const auto& [txid, wtx] : wallet.mapWallet) Decide(wallet, txid, wtx);
    index.records = wallet.mapWallet.size();
    index.stale = false;
}

} // namespace

void CWallet::NoteOwnershipChanged(const CScript* script)
{
    m_script_facts.NoteKeysChanged(script);
    // What the wallet owns is what its views show.
    m_wallet_lock.NoteViewChange();
    LOCK(m_unspent.notes_mutex);
    if (!script || m_unspent.owned_scripts.size() >= MAX_NOTED_SCRIPTS) {
        m_unspent.owned_unnamed = true;
        m_unspent.owned_scripts.clear();
    }
    if (script && !m_unspent.owned_unnamed) m_unspent.owned_scripts.push_back(*script);
}

const std::set<uint256>& CWallet::UnspentCandidates() const
{
    AssertLockHeld(m_wallet_lock);
    std::vector<CScript> owned;
    {
        LOCK(m_unspent.notes_mutex);
        if (m_unspent.owned_unnamed) m_unspent.stale = true;
        m_unspent.owned_unnamed = false;
        owned.swap(m_unspent.owned_scripts);
    }
    if (m_unspent.stale || m_unspent.records != mapWallet.size()) {
        Rebuild(*this);
        return m_unspent.txs;
    }
    for (const CScript& script : owned) {
        auto& foreign = m_unspent.foreign;
        const auto first = foreign.lower_bound(std::make_pair(script, uint256()));
        auto last = first;
        std::vector<uint256> txids;
        for (; last != foreign.end() && last->first == script; ++last) txids.push_back(last->second);
        // Decided again below: what is still not the wallet's comes back.
        foreign.erase(first, last);
        for (const uint256& txid : txids) UpdateUnspent(txid);
    }
    return m_unspent.txs;
}

void CWallet::ForEachUnspentCandidate(const std::function<bool(const uint256&, const CWalletTx&)>& visit) const
{
    AssertLockHeld(m_wallet_lock);
    if (m_full_walk_for_test) {
        for (const auto& [txid, wtx] : mapWallet) {
            if (visit(txid, wtx)) return;
        }
        return;
    }
    for (const uint256& txid : UnspentCandidates()) {
        const auto it = mapWallet.find(txid);
        if (it != mapWallet.end() && visit(txid, it->second)) return;
    }
}

void CWallet::UpdateUnspent(const uint256& txid) const
{
    AssertLockHeld(m_wallet_lock);
    if (m_unspent.stale) return;
    const auto it = mapWallet.find(txid);
    if (it == mapWallet.end()) {
        m_unspent.txs.erase(txid);
        return;
    }
    Decide(*this, txid, it->second);
}

void CWallet::AddUnspentRecord(const uint256& txid) const
{
    AssertLockHeld(m_wallet_lock);
    if (m_unspent.stale) return;
    ++m_unspent.records;
    UpdateUnspent(txid);
}

void CWallet::UpdateUnspentParents(const CTransaction& tx) const
{
    AssertLockHeld(m_wallet_lock);
    if (m_unspent.stale || tx.IsCoinBase()) return;
    for (const CTxIn& in : tx.vin) {
        // Several inputs from one record: once is enough when they are adjacent.
        if (&in != &tx.vin.front() && (&in - 1)->prevout.hash == in.prevout.hash) continue;
        if (mapWallet.count(in.prevout.hash)) UpdateUnspent(in.prevout.hash);
    }
}

void CWallet::ForgetUnspent(const CWalletTx& wtx) const
{
    AssertLockHeld(m_wallet_lock);
    const uint256 txid = wtx.GetHash();
    if (m_unspent.stale) return;
    --m_unspent.records;
    m_unspent.txs.erase(txid);
    for (const CTxOut& out : wtx.tx->vout) m_unspent.foreign.erase(std::make_pair(out.scriptPubKey, txid));
}

void CWallet::MarkUnspentStale() const
{
    AssertLockHeld(m_wallet_lock);
    m_unspent.stale = true;
    // What unsettles the one (a load, every record dirty, a lower tip) the other too.
    MarkWaitingStale();
}

} // namespace wallet
