// Credits, debits and change, the per-transaction amount cache, trust, balances,
// balances per destination and address groupings. Nothing here writes to the
// database; the caches fill from const queries under the wallet lock.

#include <wallet/wallet.h>

#include <consensus/amount.h>
#include <primitives/block.h>

#include <stdexcept>

namespace wallet {

namespace {

// Throws instead of clamping, with operation as the prefix of the message. The summing loops call
// it after each addition, so a bad total is caught at the step that causes it and is not carried
// on.
void CheckRange(CAmount value, const char* operation)
{
    if (!MoneyRange(value)) throw std::runtime_error(std::string(operation) + ": value out of range");
}

// The cache belongs to the record but is filled by const queries.
CWalletTx& Cache(const CWalletTx& wtx) { return const_cast<CWalletTx&>(wtx); }

} // namespace

// --- Ownership -----------------------------------------------------------------------

bool CWallet::IsFromMe(const CTransaction& tx) const { return GetDebit(tx, ISMINE_ALL) > 0; }

// Change is guessed, not recorded: an output of the wallet's own whose destination has no address
// book entry, or whose script has no destination at all. An own address that was never labelled
// therefore counts as change, and stops doing so once it gets an entry.
bool CWallet::IsChange(const CScript& script) const
{
    AssertLockHeld(m_wallet_lock);
    if (IsMine(script) == ISMINE_NO) return false;
    CTxDestination dest;
    if (!ExtractDestination(script, dest)) return true;
    return FindAddressBookEntry(dest) == nullptr;
}

bool CWallet::IsChange(const CTxOut& txout) const { return IsChange(txout.scriptPubKey); }

// --- Amounts ---------------------------------------------------------------------------

CAmount CWallet::GetCredit(const CTxOut& txout, unsigned int filter) const
{
    // The range is checked before ownership, so a bad value throws even for an output that is not
    // the wallet's.
    CheckRange(txout.nValue, "GetCredit");
    LOCK(m_wallet_lock);
    return (IsMine(txout) & filter) ? txout.nValue : 0;
}

CAmount CWallet::GetCredit(const CTransaction& tx, unsigned int filter) const
{
    CAmount credit = 0;
    for (const CTxOut& txout : tx.vout) {
        credit += GetCredit(txout, filter);
        CheckRange(credit, "GetCredit");
    }
    return credit;
}

// An input carries no amount, so its value is read from the output it spends, which works only if
// the wallet holds that earlier transaction. An unknown transaction or an index past its outputs
// counts as 0.
CAmount CWallet::GetDebit(const CTxIn& txin, unsigned int filter) const
{
    LOCK(m_wallet_lock);
    const auto it = mapWallet.find(txin.prevout.hash);
    if (it == mapWallet.end() || txin.prevout.n >= it->second.tx->vout.size()) return 0;
    const CTxOut& spent = it->second.tx->vout[txin.prevout.n];
    return (IsMine(spent) & filter) ? spent.nValue : 0;
}

// Only inputs matching the filter add up: one of 5 from the wallet and one of 3 from someone else
// give a debit of 5. A positive debit thus shows that some input is the wallet's, not that all
// are.
CAmount CWallet::GetDebit(const CTransaction& tx, unsigned int filter) const
{
    CAmount debit = 0;
    for (const CTxIn& txin : tx.vin) {
        debit += GetDebit(txin, filter);
        CheckRange(debit, "GetDebit");
    }
    return debit;
}

// The caller must hold the wallet lock, which IsChange asserts; the sum over a transaction below
// takes it once for all outputs.
CAmount CWallet::GetChange(const CTxOut& txout) const
{
    CheckRange(txout.nValue, "GetChange");
    return IsChange(txout) ? txout.nValue : 0;
}

CAmount CWallet::GetChange(const CTransaction& tx) const
{
    LOCK(m_wallet_lock);
    CAmount change = 0;
    for (const CTxOut& txout : tx.vout) {
        change += GetChange(txout);
        CheckRange(change, "GetChange");
    }
    return change;
}

// --- The amount cache of one transaction ------------------------------------------------

CAmount CWalletTx::GetCachableAmount(AmountType type, unsigned int filter, bool recalculate) const
{
    // One slot for each amount type, holding one value for each filter, so spendable and
    // watch-only amounts do not overwrite each other.
    CachableAmount& slot = Cache(*this).m_amount_cache[type];
    if (!recalculate && slot.m_cached[filter]) return slot.m_value[filter];
    // Every type but DEBIT is computed as a credit. CREDIT and IMMATURE_CREDIT differ only in
    // their slot and in when the callers ask for them.
    const CAmount amount = type == DEBIT ? pwallet->GetDebit(*tx, filter) : pwallet->GetCredit(*tx, filter);
    slot.Set(filter, amount);
    Cache(*this).m_cache_empty = false;
    return amount;
}

CAmount CWalletTx::GetCredit(unsigned int filter) const
{
    // Maturity is tested on each call, ahead of the cache, so the 0 given for an immature coinbase
    // is never stored and cannot outlast its immaturity.
    if (IsImmatureCoinBase()) return 0;
    // The two kinds are fetched and cached separately and added here: 2 spendable and 3 watch-only
    // give 5 for a filter with both bits.
    CAmount credit = 0;
    if (filter & ISMINE_SPENDABLE) credit += GetCachableAmount(CREDIT, ISMINE_SPENDABLE);
    if (filter & ISMINE_WATCH_ONLY) credit += GetCachableAmount(CREDIT, ISMINE_WATCH_ONLY);
    return credit;
}

CAmount CWalletTx::GetDebit(unsigned int filter) const
{
    if (tx->vin.empty()) return 0;
    CAmount debit = 0;
    if (filter & ISMINE_SPENDABLE) debit += GetCachableAmount(DEBIT, ISMINE_SPENDABLE);
    if (filter & ISMINE_WATCH_ONLY) debit += GetCachableAmount(DEBIT, ISMINE_WATCH_ONLY);
    return debit;
}

CAmount CWalletTx::GetImmatureCredit(bool use_cache) const
{
    // A coinbase outside the active chain, with depth below 1, adds nothing. With use_cache false
    // the amount is computed again and the slot overwritten.
    if (IsImmatureCoinBase() && GetDepthInMainChain() >= 1) {
        return GetCachableAmount(IMMATURE_CREDIT, ISMINE_SPENDABLE, !use_cache);
    }
    return 0;
}

CAmount CWalletTx::GetImmatureWatchOnlyCredit(bool use_cache) const
{
    if (IsImmatureCoinBase() && GetDepthInMainChain() >= 1) {
        return GetCachableAmount(IMMATURE_CREDIT, ISMINE_WATCH_ONLY, !use_cache);
    }
    return 0;
}

CAmount CWalletTx::GetAvailableCredit(bool use_cache, unsigned int filter) const
{
    if (!pwallet) return 0;
    // Only a filter naming exactly one of watch-only and spendable is cached.
    const bool allow_cache = (filter & ISMINE_ALL) && (filter & ISMINE_ALL) != ISMINE_ALL;
    if (IsImmatureCoinBase()) return 0;
    CachableAmount& slot = Cache(*this).m_amount_cache[AVAILABLE_CREDIT];
    // The key is the whole filter, ISMINE_USED included, so totals with and without reused keys
    // are kept apart. The value depends on which outputs are spent, so it holds only until one of
    // them is spent or released.
    if (use_cache && allow_cache && slot.m_cached[filter]) return slot.m_value[filter];

    // Without the avoid-reuse flag on the wallet, outputs on already spent keys count whether or
    // not the filter has ISMINE_USED.
    const bool allow_used = (filter & ISMINE_USED) || !pwallet->IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE);
    CAmount credit = 0;
    const uint256& txid = GetHash();
    for (unsigned int i = 0; i < tx->vout.size(); ++i) {
        if (pwallet->IsSpent(txid, i) || (!allow_used && pwallet->IsSpentKey(txid, i))) continue;
        credit += pwallet->GetCredit(tx->vout[i], filter);
        CheckRange(credit, "GetAvailableCredit ");
    }
    if (allow_cache) {
        slot.Set(filter, credit);
        Cache(*this).m_cache_empty = false;
    }
    return credit;
}

CAmount CWalletTx::GetChange() const
{
    // Change has its own flag and is not part of m_amount_cache. Through IsChange the amount rests
    // on the address book, so it reflects the entries present when it was computed.
    if (m_change_cached) return m_change_amount;
    CWalletTx& self = Cache(*this);
    self.m_change_amount = pwallet->GetChange(*tx);
    self.m_change_cached = true;
    return m_change_amount;
}

void CWalletTx::GetAmounts(std::list<COutputEntry>& received, std::list<COutputEntry>& sent, CAmount& fee,
                           unsigned int filter) const
{
    received.clear();
    sent.clear();
    fee = 0;
    const CAmount debit = GetDebit(filter);
    // With own inputs of 10 and outputs of 7 and 2 the fee is 1. The difference is the
    // transaction's fee only when the debit covers all of its inputs.
    if (debit > 0) fee = debit - tx->GetValueOut();

    LOCK(pwallet->m_wallet_lock);
    for (unsigned int i = 0; i < tx->vout.size(); ++i) {
        const CTxOut& txout = tx->vout[i];
        const isminetype mine = pwallet->IsMine(txout);
        if (debit > 0) {
            // For a sent transaction the change is left out of both lists, while outputs to others
            // are kept, since they are what was sent. Without a debit only outputs matching the
            // filter are listed.
            if (pwallet->IsChange(txout.scriptPubKey)) continue;
        } else if (!(mine & filter)) {
            continue;
        }
        CTxDestination dest;
        if (!ExtractDestination(txout.scriptPubKey, dest)) {
            if (!txout.scriptPubKey.IsUnspendable()) {
                pwallet->WalletLogPrintf("CWalletTx::GetAmounts: Unknown transaction type found, txid %s\n",
                                         GetHash().ToString());
            }
            // The entry is still listed, with an empty destination, so its amount does not vanish
            // from the lists. Provably unspendable outputs take the same way but are not logged.
            dest = CNoDestination();
        }
        const COutputEntry entry{dest, txout.nValue, static_cast<int>(i)};
        // A payment from the wallet to its own labelled address enters both lists, once as sent
        // and once as received.
        if (debit > 0) sent.push_back(entry);
        if (mine & filter) received.push_back(entry);
    }
}

bool CWalletTx::IsTrusted() const
{
    LOCK(pwallet->m_wallet_lock);
    TrustPass pass;
    return pwallet->IsTrusted(*this, pass);
}

// --- Whole-wallet queries ------------------------------------------------------------------

bool CWallet::IsTrusted(const CWalletTx& wtx, TrustPass& pass) const
{
    AssertLockHeld(m_wallet_lock);
    const int depth = wtx.GetDepthInMainChain();
    // In a block of the active chain it is final: the chain is not asked (a
    // balance over many coins would take its lock once for each).
    if (depth >= 1) return true;
    // Only depth 0 goes on to the kept answers.
    if (depth < 0) return false;
    // Once in a pass, the kept answers are checked against what they rest on: the chain tip, the
    // last block hash, the zero-confirmation setting and the script facts. The flag spares later
    // records and recursive calls that work, so a TrustPass belongs to one hold of the wallet
    // lock, as its users here arrange.
    if (!pass.checked) {
        const CBlockLocator tip = chain().getTipLocator();
        const KeptTrust::Basis now{tip.vHave.empty() ? uint256() : tip.vHave.front(), GetLastBlockHash(),
                                   m_spend_zero_conf_change, m_script_facts.Generation()};
        // Without a valid earlier state there is nothing to compare with, so Check is given no set
        // at all, which is different from an empty set of changes.
        const auto changed = m_kept_trust.Valid() ? m_script_facts.ChangedSince(m_kept_trust.FactsGeneration())
                                                  : std::optional<std::set<CScript>>{};
        m_kept_trust.Check(now, changed, [this](const uint256& txid) { NoteTrustChange(txid); });
        pass.checked = true;
    }
    if (const std::optional<bool> kept = m_kept_trust.Find(wtx.GetHash())) return *kept;
    // The scripts whose ownership the answer asks: those of every spent output
    // the wallet holds (its debit), whether or not the walk gets to them.
    std::vector<CScript> asked;
    for (const CTxIn& txin : wtx.tx->vin) {
        const CWalletTx* parent = GetWalletTx(txin.prevout.hash);
        if (parent && txin.prevout.n < parent->tx->vout.size()) asked.push_back(parent->tx->vout[txin.prevout.n].scriptPubKey);
    }
    const bool trusted = TrustOfUnconfirmed(wtx, pass);
    // The scripts go in with the answer so that a later change of ownership can be matched to it.
    // Unconfirmed parents reached by the walk were kept by their own IsTrusted calls.
    m_kept_trust.Keep(wtx.GetHash(), trusted, asked);
    return trusted;
}

// Works in turn with IsTrusted, which calls it for depth 0 and is called back for each parent. If
// C spends B and B spends a confirmed A, C asks about B, B asks about A, and A ends the walk.
bool CWallet::TrustOfUnconfirmed(const CWalletTx& wtx, TrustPass& pass) const
{
    AssertLockHeld(m_wallet_lock);
    if (!chain().checkFinalTx(*wtx.tx)) return false;
    if (!m_spend_zero_conf_change || wtx.GetDebit(ISMINE_ALL) <= 0) return false;
    if (!wtx.InMempool()) return false;
    // The positive debit above needs just one input of the wallet's; here each input must spend a
    // known output that is the wallet's and spendable, from a parent that is trusted too.
    for (const CTxIn& txin : wtx.tx->vin) {
        const CWalletTx* parent = GetWalletTx(txin.prevout.hash);
        if (!parent || txin.prevout.n >= parent->tx->vout.size()) return false;
        const CTxOut& spent = parent->tx->vout[txin.prevout.n];
        // Asked once per script while the key managers do not change.
        if (m_script_facts.Get(*this, spent.scriptPubKey).mine != ISMINE_SPENDABLE) return false;
        if (!IsTrusted(*parent, pass)) return false;
    }
    return true;
}

BalanceSummary CWallet::GetBalance(int min_depth, bool avoid_reuse) const
{
    BalanceSummary result;
    // ISMINE_NO serves as an empty mask: it adds no bit, so GetAvailableCredit leaves out reused
    // keys if the wallet has the avoid-reuse flag.
    const unsigned int reuse_filter = avoid_reuse ? ISMINE_NO : ISMINE_USED;
    LOCK(m_wallet_lock);
    TrustPass trust_pass;
    // The other records add nothing: every output of theirs is spent or not the wallet's.
    ForEachUnspentCandidate([&](const uint256&, const CWalletTx& wtx) {
        const bool trusted = IsTrusted(wtx, trust_pass);
        const int depth = wtx.GetDepthInMainChain();
        // Two queries, each naming one kind of ownership, because GetAvailableCredit does not
        // cache a filter that names both.
        const CAmount mine = wtx.GetAvailableCredit(/*use_cache=*/true, ISMINE_SPENDABLE | reuse_filter);
        const CAmount watch = wtx.GetAvailableCredit(/*use_cache=*/true, ISMINE_WATCH_ONLY | reuse_filter);
        // With min_depth 1, a trusted transaction at depth 0 is left out here and is not pending
        // either, since pending takes only untrusted ones. An untrusted one outside the mempool is
        // likewise in neither total.
        if (trusted && depth >= min_depth) {
            result.m_mine_trusted += mine;
            result.m_watchonly_trusted += watch;
        }
        if (!trusted && depth == 0 && wtx.InMempool()) {
            result.m_mine_untrusted_pending += mine;
            result.m_watchonly_untrusted_pending += watch;
        }
        // Nothing is counted twice: GetAvailableCredit gives 0 for an immature coinbase, and these
        // two give 0 for everything else.
        result.m_mine_immature += wtx.GetImmatureCredit();
        result.m_watchonly_immature += wtx.GetImmatureWatchOnlyCredit();
        return false;
    });
    return result;
}

std::map<CTxDestination, CAmount> CWallet::GetAddressBalances() const
{
    std::map<CTxDestination, CAmount> balances;
    LOCK(m_wallet_lock);
    TrustPass trust_pass;
    for (const auto& [txid, wtx] : mapWallet) {
        if (!IsTrusted(wtx, trust_pass)) continue;
        if (wtx.IsImmatureCoinBase()) continue;
        const int depth = wtx.GetDepthInMainChain();
        // The wallet's own transactions count from depth 0, those of others from depth 1.
        if (depth < (IsFromMe(*wtx.tx) ? 0 : 1)) continue;
        for (unsigned int i = 0; i < wtx.tx->vout.size(); ++i) {
            const CTxOut& txout = wtx.tx->vout[i];
            CTxDestination dest;
            if (IsMine(txout) == ISMINE_NO || !ExtractDestination(txout.scriptPubKey, dest)) continue;
            // A spent output adds 0 but still creates the entry, so an address whose coins are all
            // gone is listed with a zero balance.
            balances[dest] += IsSpent(txid, i) ? 0 : txout.nValue;
        }
    }
    return balances;
}

std::set<std::set<CTxDestination>> CWallet::GetAddressGroupings() const
{
    AssertLockHeld(m_wallet_lock);
    std::set<std::set<CTxDestination>> groupings;
    // Shared by all rounds of the loop, so it must be empty again before the next transaction, or
    // unrelated addresses would be joined.
    std::set<CTxDestination> grouping;
    for (const auto& [txid, wtx] : mapWallet) {
        if (!wtx.tx->vin.empty()) {
            bool any_mine = false;
            for (const CTxIn& txin : wtx.tx->vin) {
                if (IsMine(txin) == ISMINE_NO) continue;
                CTxDestination dest;
                // Relies on IsMine(txin) answering ISMINE_NO for an input whose earlier
                // transaction is not in mapWallet; at() would throw otherwise.
                const CTxOut& spent = mapWallet.at(txin.prevout.hash).tx->vout[txin.prevout.n];
                if (!ExtractDestination(spent.scriptPubKey, dest)) continue;
                grouping.insert(dest);
                any_mine = true;
            }
            // Addresses spent together are taken to have one owner, and change returns to that
            // owner, so it joins them. Without an own input the outputs say nothing of this kind.
            if (any_mine) {
                for (const CTxOut& txout : wtx.tx->vout) {
                    CTxDestination dest;
                    if (IsChange(txout) && ExtractDestination(txout.scriptPubKey, dest)) grouping.insert(dest);
                }
            }
            if (!grouping.empty()) {
                groupings.insert(grouping);
                grouping.clear();
            }
        }
        for (const CTxOut& txout : wtx.tx->vout) {
            CTxDestination dest;
            if (IsMine(txout) == ISMINE_NO || !ExtractDestination(txout.scriptPubKey, dest)) continue;
            // Each own address also forms a group by itself, so one that has only received still
            // appears in the result.
            groupings.insert({dest});
        }
    }

    // Merge into connected components of "appeared together in one grouping".
    std::set<std::set<CTxDestination>*> unique_groups;
    // Maps each address to the merged group that now holds it. From {A,B}, {B,C} and {D}, the
    // second finds B in the first and they become {A,B,C}, while {D} stays alone.
    std::map<CTxDestination, std::set<CTxDestination>*> group_of;
    for (const auto& group : groupings) {
        // A set of pointers, so a group reached through two of its addresses is merged and deleted
        // once.
        std::set<std::set<CTxDestination>*> hits;
        for (const CTxDestination& dest : group) {
            if (const auto it = group_of.find(dest); it != group_of.end()) hits.insert(it->second);
        }
        auto* merged = new std::set<CTxDestination>(group);
        for (auto* hit : hits) {
            merged->insert(hit->begin(), hit->end());
            unique_groups.erase(hit);
            delete hit;
        }
        unique_groups.insert(merged);
        // Every member is pointed at the new group, those taken over included; their old pointers
        // lead to groups just deleted.
        for (const CTxDestination& dest : *merged) group_of[dest] = merged;
    }
    std::set<std::set<CTxDestination>> result;
    for (auto* group : unique_groups) {
        // The contents move into the result, then the emptied set made with new above is freed.
        result.insert(std::move(*group));
        delete group;
    }
    return result;
}

} // namespace wallet
