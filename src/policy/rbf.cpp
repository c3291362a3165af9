/*
 * Decides whether a transaction signals replaceability and whether a replacement may evict the
 * pool entries it conflicts with. The opt-in functions look at signals, while the rule functions
 * each test one condition and share no state. GetEntriesForConflicts gathers the whole eviction
 * set, whose fees PaysForRBF weighs as a total; the other rules look at direct conflicts or
 * ancestors. Nothing here evicts anything.
 */
#include <policy/rbf.h>

#include <policy/feerate.h>
#include <policy/settings.h>
#include <util/moneystr.h>
#include <util/rbf.h>
#include <util/strprintf.h>

#include <string>

RBFOptInState IsRBFOptIn(const CTransaction& tx, const CTxMemPool& pool)
{
    AssertLockHeld(pool.cs_pool);
    // The transaction's own signal settles the answer, even when it is not in the pool.
    if (SignalsOptInRBF(tx)) return RBFOptInState::REPLACEABLE;
    const std::optional<CTxMemPool::EntryIter> it = pool.GetIter(tx.GetHash());
    if (!it) return RBFOptInState::UNKNOWN;

    constexpr uint64_t no_limit = CTxMemPool::NO_LIMIT;
    CTxMemPool::EntrySet ancestors;
    std::string unused_err;
    // All four bounds are lifted so that a long ancestor chain cannot cut the search short and
    // pass for FINAL; the error text is therefore unused.
    pool.CalculateMemPoolAncestors(**it, ancestors, no_limit, no_limit, no_limit, no_limit, unused_err, false);
    for (const CTxMemPool::EntryIter& ancestor : ancestors) {
        if (SignalsOptInRBF(ancestor->GetTx())) return RBFOptInState::REPLACEABLE;
    }
    return RBFOptInState::FINAL;
}

// Never answers FINAL, because without a pool a signalling ancestor cannot be ruled out.
RBFOptInState IsRBFOptInEmptyMempool(const CTransaction& tx)
{
    return SignalsOptInRBF(tx) ? RBFOptInState::REPLACEABLE : RBFOptInState::UNKNOWN;
}

std::optional<std::string> GetEntriesForConflicts(const CTransaction& tx, const CTxMemPool& pool,
                                                  const CTxMemPool::EntrySet& iters_conflicting,
                                                  CTxMemPool::EntrySet& all_conflicts)
{
    AssertLockHeld(pool.cs_pool);
    uint64_t candidates = 0;
    // Two conflicts counting 60 each, with 30 descendants in common, add up to 120 and are refused
    // although only 90 distinct entries would go. A sum of exactly 100 passes.
    for (const CTxMemPool::EntryIter& it : iters_conflicting) candidates += it->GetCountWithDescendants();
    if (candidates > MAX_REPLACEMENT_CANDIDATES) {
        return strprintf("rejecting replacement %s; too many potential replacements (%d > %d)\n",
                         tx.GetHash().ToString(), candidates, MAX_REPLACEMENT_CANDIDATES);
    }
    // Every walk adds to the same set, so a shared descendant is held once. On the refusal above,
    // all_conflicts is left as it came.
    for (const CTxMemPool::EntryIter& it : iters_conflicting) pool.CalculateDescendants(it, all_conflicts);
    return std::nullopt;
}

std::optional<std::string> HasNoNewUnconfirmed(const CTransaction& tx, const CTxMemPool& pool,
                                               const CTxMemPool::EntrySet& iters_conflicting)
{
    AssertLockHeld(pool.cs_pool);
    // Keyed by txid, not outpoint: if a conflict spends output 0 of P, the replacement may also
    // spend output 1 of P.
    std::set<uint256> parents_of_conflicts;
    for (const CTxMemPool::EntryIter& it : iters_conflicting) {
        for (const CTxIn& txin : it->GetTx().vin) parents_of_conflicts.insert(txin.prevout.hash);
    }
    for (unsigned int j = 0; j < tx.vin.size(); ++j) {
        // Spending another output of a conflict's parent adds nothing unconfirmed
        // that the conflict did not already depend on.
        if (parents_of_conflicts.count(tx.vin[j].prevout.hash)) continue;
        // Only presence in the pool is tested, so an input whose parent is neither confirmed nor
        // in the pool is not noticed here.
        if (pool.exists(tx.vin[j].prevout.hash)) {
            return strprintf("replacement %s adds unconfirmed input, idx %d", tx.GetHash().ToString(), j);
        }
    }
    return std::nullopt;
}

std::optional<std::string> EntriesAndTxidsDisjoint(const CTxMemPool::EntrySet& ancestors,
                                                   const std::set<uint256>& direct_conflicts, const uint256& txid)
{
    for (const CTxMemPool::EntryIter& ancestor : ancestors) {
        const uint256& ancestor_txid = ancestor->GetTx().GetHash();
        // For example, the replacement spends an output of A and also a coin that A spends:
        // evicting A would remove the replacement's own input.
        if (direct_conflicts.count(ancestor_txid)) {
            return strprintf("%s spends conflicting transaction %s", txid.ToString(), ancestor_txid.ToString());
        }
    }
    return std::nullopt;
}

std::optional<std::string> PaysMoreThanConflicts(const CTxMemPool::EntrySet& iters_conflicting,
                                                 const CFeeRate& replacement_feerate, const uint256& txid)
{
    for (const CTxMemPool::EntryIter& it : iters_conflicting) {
        // Only direct conflicts are compared by rate; their descendants count through the fee
        // total in PaysForRBF. An equal rate is refused.
        const CFeeRate original_feerate(it->GetModifiedFee(), static_cast<uint32_t>(it->GetTxSize()));
        if (replacement_feerate <= original_feerate) {
            return strprintf("rejecting replacement %s; new feerate %s <= old feerate %s", txid.ToString(),
                             replacement_feerate.ToString(), original_feerate.ToString());
        }
    }
    return std::nullopt;
}

std::optional<std::string> PaysForRBF(CAmount original_fees, CAmount replacement_fees, size_t replacement_vsize,
                                      const uint256& txid)
{
    // Keeps the difference below from going negative. Equal fees get past this test but fail the
    // next one whenever the required increment is above zero.
    if (replacement_fees < original_fees) {
        return strprintf("rejecting replacement %s, less fees than conflicting txs; %s < %s", txid.ToString(),
                         FormatMoney(replacement_fees), FormatMoney(original_fees));
    }
    // The replacement relays its own bytes again, so it pays for them at the
    // increment on top of what it displaces.
    const CAmount additional_fees = replacement_fees - original_fees;
    // At an increment of 10,000 per 1,000 virtual bytes, a 250-byte replacement owes 2,500 extra:
    // against original fees of 50,000, 52,500 passes and 52,499 is refused.
    const CAmount required = incrementalRelayFee.GetFee(static_cast<uint32_t>(replacement_vsize));
    if (additional_fees < required) {
        return strprintf("rejecting replacement %s, not enough additional fees to relay; %s < %s", txid.ToString(),
                         FormatMoney(additional_fees), FormatMoney(required));
    }
    return std::nullopt;
}
