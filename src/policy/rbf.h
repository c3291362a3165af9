#ifndef ZELNO_POLICY_RBF_H
#define ZELNO_POLICY_RBF_H

#include <consensus/amount.h>
#include <txmempool.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

class CFeeRate;
class CTransaction;
class uint256;

/** The most pool transactions one replacement may evict, counting each direct
 *  conflict with its descendants. */
static constexpr uint64_t MAX_REPLACEMENT_CANDIDATES = 100;

/** Whether a transaction may be replaced under the ZLP125 opt-in rules. */
enum class RBFOptInState {
    UNKNOWN,     //!< it does not signal and is not in the pool, so its ancestors are unknown
    REPLACEABLE, //!< it, or one of its in-pool ancestors, signals opt-in
    FINAL,       //!< it is in the pool and neither it nor an in-pool ancestor signals
};

/** The opt-in state of tx against pool. Only in-pool ancestors count: a confirmed
 *  parent never makes a child replaceable. The caller holds pool.cs_pool. */
RBFOptInState IsRBFOptIn(const CTransaction& tx, const CTxMemPool& pool);

/** The same without a pool to ask: REPLACEABLE when tx signals, else UNKNOWN. */
RBFOptInState IsRBFOptInEmptyMempool(const CTransaction& tx);

// The replacement rules. Each answers nothing when the rule holds, else the debug
// message of the refusal; mempool acceptance supplies the reject reason. The
// caller holds pool.cs_pool where a pool is given.

/** Collects the direct conflicts with all their descendants into all_conflicts;
 *  refuses when the conflicts' counts with descendants add up to more than
 *  MAX_REPLACEMENT_CANDIDATES (an upper bound: a shared descendant counts twice),
 *  before walking any descendant. */
std::optional<std::string> GetEntriesForConflicts(const CTransaction& tx, const CTxMemPool& pool,
                                                  const CTxMemPool::EntrySet& iters_conflicting,
                                                  CTxMemPool::EntrySet& all_conflicts);

/** Refuses when tx spends an output of a pool transaction that none of the direct
 *  conflicts spends from: a replacement may add only confirmed inputs. */
std::optional<std::string> HasNoNewUnconfirmed(const CTransaction& tx, const CTxMemPool& pool,
                                               const CTxMemPool::EntrySet& iters_conflicting);

/** Refuses when an in-pool ancestor of the transaction txid is also one of its
 *  direct conflicts: it would spend what it replaces. */
std::optional<std::string> EntriesAndTxidsDisjoint(const CTxMemPool::EntrySet& ancestors,
                                                   const std::set<uint256>& direct_conflicts, const uint256& txid);

/** Refuses unless replacement_feerate is strictly above the fee rate (modified
 *  fee over virtual size) of every direct conflict. */
std::optional<std::string> PaysMoreThanConflicts(const CTxMemPool::EntrySet& iters_conflicting,
                                                 const CFeeRate& replacement_feerate, const uint256& txid);

/** Refuses unless replacement_fees cover original_fees (all evicted
 *  transactions) plus incrementalRelayFee for replacement_vsize. */
std::optional<std::string> PaysForRBF(CAmount original_fees, CAmount replacement_fees, size_t replacement_vsize,
                                      const uint256& txid);

#endif // ZELNO_POLICY_RBF_H
