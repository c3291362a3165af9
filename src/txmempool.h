#ifndef ZELNO_TXMEMPOOL_H
#define ZELNO_TXMEMPOOL_H

#include <coins.h>
#include <consensus/amount.h>
#include <kernel/mempool_removal_reason.h>
#include <policy/feerate.h>
#include <primitives/transaction.h>
#include <sync.h>
#include <uint256.h>
#include <util/hasher.h>

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/identity.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CBlockIndex;
class CBlockPolicyEstimator;

/** The height of every coin that a pool or a package transaction stands for in
 *  CCoinsViewMemPool: the coins' unconfirmed height, above any real block. Such a
 *  coin is never a coinbase. */
static constexpr uint32_t MEMPOOL_COIN_HEIGHT = MEMPOOL_HEIGHT;

/** The cached outcome of a transaction's relative lock-time (sequence lock)
 *  computation. It stays valid while highestInputBlock is on the active chain. */
struct LockPoints {
    int32_t lockHeight{0}; //!< height part of the lock
    int64_t lockTime{0};   //!< time part of the lock, seconds
    /** The highest block holding a coin the transaction spends; not owned. */
    CBlockIndex* highestInputBlock{nullptr};
};

/** Orders pool iterators, and references to entries, by their txids' stored bytes,
 *  ascending. */
struct CompareIteratorByHash {
    template <typename T>
    bool operator()(const std::reference_wrapper<T>& a, const std::reference_wrapper<T>& b) const
    {
        return a.get().GetTx().GetHash() < b.get().GetTx().GetHash();
    }
    template <typename T>
    bool operator()(const T& a, const T& b) const
    {
        return a->GetTx().GetHash() < b->GetTx().GetHash();
    }
};

/** One transaction in a pool, with running totals over its in-pool ancestors and
 *  descendants (each set including the entry itself). Built by acceptance; once
 *  the entry is in a pool, only that pool changes it, and the totals only through
 *  the container's in-place modification, so that every ordered index re-sorts it.
 *  An update that would leave a count or a size at zero or below, or the ancestor
 *  sigop cost negative, is broken accounting: it ends the process. */
class CTxMemPoolEntry
{
public:
    using EntryRef = std::reference_wrapper<const CTxMemPoolEntry>;
    /** In-pool parents or children: references to entries of the same pool. */
    using EntryRefSet = std::set<EntryRef, CompareIteratorByHash>;

    /** fee is the base fee (inputs minus outputs), time the entry time in seconds,
     *  entry_height the active chain's height at entry. */
    CTxMemPoolEntry(const CTransactionRef& tx, CAmount fee, int64_t time, unsigned int entry_height,
                    bool spends_coinbase, int64_t sigop_cost, LockPoints lock_points);

    const CTransaction& GetTx() const { return *txRef; }
    CTransactionRef GetSharedTx() const { return txRef; }
    const EntryRefSet& GetMemPoolParentsConst() const { return mempoolParents; }
    const EntryRefSet& GetMemPoolChildrenConst() const { return mempoolChildren; }
    CAmount GetFee() const { return nBaseFee; }
    uint64_t GetTxWeight() const { return nWeight; }
    /** Heap bytes attributed to the shared transaction. */
    uint64_t DynamicMemoryUsage() const { return nDynamicUsage; }
    int64_t GetTime() const { return nEntryTime; }
    unsigned int GetHeight() const { return nEntryHeight; }
    bool GetSpendsCoinbase() const { return fSpendsCoinbase; }
    int64_t GetSigOpCost() const { return nSigOpCost; }
    int64_t GetFeeDelta() const { return nFeeDelta; }
    const LockPoints& GetLockPoints() const { return cachedLockPoints; }
    /** The virtual size from the weight and the sigop cost, under the current
     *  bytes-per-sigop setting (read on every call). */
    int64_t GetTxSize() const;
    /** The base fee plus the prioritisation delta. */
    CAmount GetModifiedFee() const { return nBaseFee + nFeeDelta; }

    uint64_t GetCountWithDescendants() const { return nCountWithDescendants; }
    uint64_t GetSizeWithDescendants() const { return nSizeWithDescendants; }
    CAmount GetModFeesWithDescendants() const { return nModFeesWithDescendants; }
    uint64_t GetCountWithAncestors() const { return nCountWithAncestors; }
    uint64_t GetSizeWithAncestors() const { return nSizeWithAncestors; }
    CAmount GetModFeesWithAncestors() const { return nModFeesWithAncestors; }
    int64_t GetSigOpCostWithAncestors() const { return nSigOpCostWithAncestors; }
    /** This entry's position in its pool's vWitnessHashes. */
    uint64_t GetWtxidSlot() const { return nWtxidSlot; }
    /** The last traversal epoch that visited the entry. */
    uint64_t GetVisitEpoch() const { return nVisitEpoch; }

    /** Adds signed deltas to the descendant totals. */
    void UpdateDescendantState(int64_t size, CAmount fee, int64_t count);
    /** Adds signed deltas to the ancestor totals. */
    void UpdateAncestorState(int64_t size, CAmount fee, int64_t count, int64_t sigops);
    /** Replaces the prioritisation delta; both modified-fee totals follow it. */
    void UpdateFeeDelta(int64_t fee_delta);
    void UpdateLockPoints(const LockPoints& lp) { cachedLockPoints = lp; }

private:
    friend class CTxMemPool;

    const CTransactionRef txRef;
    // The links do not take part in any index's order, so the pool changes them
    // on the stored (const) entry directly.
    mutable EntryRefSet mempoolParents;
    mutable EntryRefSet mempoolChildren;
    const CAmount nBaseFee;
    const uint64_t nWeight;
    const uint64_t nDynamicUsage;
    const int64_t nEntryTime;
    const unsigned int nEntryHeight;
    const bool fSpendsCoinbase;
    const int64_t nSigOpCost;
    int64_t nFeeDelta{0};
    LockPoints cachedLockPoints;

    uint64_t nCountWithDescendants{1};
    uint64_t nSizeWithDescendants;
    CAmount nModFeesWithDescendants;

    uint64_t nCountWithAncestors{1};
    uint64_t nSizeWithAncestors;
    CAmount nModFeesWithAncestors;
    int64_t nSigOpCostWithAncestors;

    mutable uint64_t nWtxidSlot{0};
    mutable uint64_t nVisitEpoch{0};
};

// In-place modifiers of stored entries, for IndexedTxSet::modify.

struct update_descendant_state {
    int64_t size;
    CAmount fee;
    int64_t count;
    void operator()(CTxMemPoolEntry& e) const { e.UpdateDescendantState(size, fee, count); }
};

struct update_ancestor_state {
    int64_t size;
    CAmount fee;
    int64_t count;
    int64_t sigops;
    void operator()(CTxMemPoolEntry& e) const { e.UpdateAncestorState(size, fee, count, sigops); }
};

struct update_fee_delta {
    int64_t fee_delta;
    void operator()(CTxMemPoolEntry& e) const { e.UpdateFeeDelta(fee_delta); }
};

struct update_lock_points {
    const LockPoints& lp;
    void operator()(CTxMemPoolEntry& e) const { e.UpdateLockPoints(lp); }
};

// Keys of the two hashed indexes.

struct mempoolentry_txid {
    using result_type = uint256;
    const result_type& operator()(const CTxMemPoolEntry& entry) const { return entry.GetTx().GetHash(); }
};

struct mempoolentry_wtxid {
    using result_type = uint256;
    const result_type& operator()(const CTxMemPoolEntry& entry) const { return entry.GetTx().GetWitnessHash(); }
};

// Fee rates below are compared by cross-multiplying fees and sizes in double
// precision, never by dividing.

/** Lowest score first, where the score is the better of the entry's own rate and
 *  its descendant package's rate; equal scores put the later entry first. */
class CompareTxMemPoolEntryByDescendantScore
{
public:
    bool operator()(const CTxMemPoolEntry& a, const CTxMemPoolEntry& b) const;
};

/** Oldest entry first. */
class CompareTxMemPoolEntryByEntryTime
{
public:
    bool operator()(const CTxMemPoolEntry& a, const CTxMemPoolEntry& b) const { return a.GetTime() < b.GetTime(); }
};

/** Highest score first, where the score is the worse of the entry's own rate and
 *  its ancestor package's rate; equal scores put the lower txid first. Works on
 *  anything with the entry's fee, size and ancestor accessors (the block
 *  assembler's modified copies). */
class CompareTxMemPoolEntryByAncestorFee
{
public:
    template <typename T>
    bool operator()(const T& a, const T& b) const
    {
        double a_fee, a_size, b_fee, b_size;
        GetModFeeAndSize(a, a_fee, a_size);
        GetModFeeAndSize(b, b_fee, b_size);
        const double f1 = a_fee * b_size;
        const double f2 = a_size * b_fee;
        if (f1 == f2) return a.GetTx().GetHash() < b.GetTx().GetHash();
        return f1 > f2;
    }

    template <typename T>
    static void GetModFeeAndSize(const T& e, double& fee, double& size)
    {
        const double own = static_cast<double>(e.GetModifiedFee()) * static_cast<double>(e.GetSizeWithAncestors());
        const double package = static_cast<double>(e.GetModFeesWithAncestors()) * static_cast<double>(e.GetTxSize());
        if (own > package) {
            fee = static_cast<double>(e.GetModFeesWithAncestors());
            size = static_cast<double>(e.GetSizeWithAncestors());
        } else {
            fee = static_cast<double>(e.GetModifiedFee());
            size = static_cast<double>(e.GetTxSize());
        }
    }
};

// Tags of the ordered indexes, and of the wtxid index.
struct descendant_score {};
struct entry_time {};
struct ancestor_score {};
struct index_by_wtxid {};

/** A snapshot of one entry; all empty for an absent transaction. */
struct TxMempoolInfo {
    CTransactionRef txRef;
    int64_t entryTime{0}; //!< seconds
    CAmount baseFee{0};
    int64_t virtualSize{0}; //!< GetTxSize() when the snapshot was taken
    int64_t feeDelta{0};
};

/** Orders pointers by what they point to. */
struct DereferencingComparator {
    template <typename T>
    bool operator()(const T a, const T b) const { return *a < *b; }
};

/** A pool of unconfirmed transactions: the node's mempool, or (with the stem-pool
 *  flag) the Dandelion stem pool. The two share nothing.
 *
 *  Each transaction is one CTxMemPoolEntry in mapTx, seen through five indexes:
 *  txid (index 0, hashed; plain iteration of the pool uses it, in no particular
 *  order), wtxid (hashed), descendant score, entry time and ancestor score
 *  (ordered; an entry placed among entries that compare equal goes after them).
 *  Each hashed index salts its hash with its own random key.
 *
 *  cs_pool guards the pool's state; the operations that take it themselves say
 *  so, all others need the caller to hold it. Lock order: cs_main, then the
 *  connection manager's cs_vNodes, then a peer's TxRelay::m_inventory_mutex,
 *  then the mempool's cs_pool, then the stem pool's. Nothing takes cs_vNodes or
 *  an inventory lock while holding cs_pool. */
class CTxMemPool
{
public:
    using IndexedTxSet = boost::multi_index_container<
        CTxMemPoolEntry,
        boost::multi_index::indexed_by<
            boost::multi_index::hashed_unique<mempoolentry_txid, SaltedTxidHasher>,
            boost::multi_index::hashed_unique<boost::multi_index::tag<index_by_wtxid>, mempoolentry_wtxid, SaltedTxidHasher>,
            boost::multi_index::ordered_non_unique<boost::multi_index::tag<descendant_score>,
                                                   boost::multi_index::identity<CTxMemPoolEntry>,
                                                   CompareTxMemPoolEntryByDescendantScore>,
            boost::multi_index::ordered_non_unique<boost::multi_index::tag<entry_time>,
                                                   boost::multi_index::identity<CTxMemPoolEntry>,
                                                   CompareTxMemPoolEntryByEntryTime>,
            boost::multi_index::ordered_non_unique<boost::multi_index::tag<ancestor_score>,
                                                   boost::multi_index::identity<CTxMemPoolEntry>,
                                                   CompareTxMemPoolEntryByAncestorFee>>>;

    /** An entry of mapTx through the txid index; valid until the entry is erased. */
    using EntryIter = IndexedTxSet::nth_index<0>::type::const_iterator;
    using EntrySet = std::set<EntryIter, CompareIteratorByHash>;
    /** Descendant sets computed so far, per entry. */
    using DescendantCache = std::map<EntryIter, EntrySet, CompareIteratorByHash>;

    /** A chain limit that limits nothing. */
    static constexpr uint64_t NO_LIMIT = std::numeric_limits<uint64_t>::max();

    /** estimator may be null; check_ratio 0 never runs the consistency check, n
     *  runs it with probability 1/n per call; stem_pool marks the stem pool. */
    CTxMemPool(CBlockPolicyEstimator* estimator, int32_t check_ratio, bool stem_pool = false);

    CTxMemPool(const CTxMemPool&) = delete;
    CTxMemPool& operator=(const CTxMemPool&) = delete;

    /** Inserts a copy of entry, whose transaction must not be in the pool, with
     *  ancestors its in-pool ancestors as CalculateMemPoolAncestors found them.
     *  Checks nothing else, announces nothing and takes no sequence number. A
     *  delta prioritised earlier for the txid is applied to the new entry. */
    void addUnchecked(const CTxMemPoolEntry& entry, const EntrySet& ancestors, bool valid_fee_estimate = true);
    /** The same, computing the ancestors without limits. */
    void addUnchecked(const CTxMemPoolEntry& entry, bool valid_fee_estimate = true);

    /** Collects entry's in-pool ancestors into ancestors, checking the chain limits
     *  (sizes in virtual bytes; the largest value means no limit). On a limit
     *  breach returns false with the reason in err and what was collected so far
     *  in ancestors. With search_parents the parents are found from entry's inputs
     *  (entry need not be in the pool), otherwise from its stored parent links
     *  (entry must be in the pool). Changes nothing. */
    bool CalculateMemPoolAncestors(const CTxMemPoolEntry& entry, EntrySet& ancestors,
                                   uint64_t ancestor_count_limit, uint64_t ancestor_size_limit,
                                   uint64_t descendant_count_limit, uint64_t descendant_size_limit,
                                   std::string& err, bool search_parents = true) const;

    /** Adds it and all its in-pool descendants to descendants; nothing when it is
     *  already there, so several walks can share one set. */
    void CalculateDescendants(EntryIter it, EntrySet& descendants) const;

    std::optional<EntryIter> GetIter(const uint256& txid) const;
    /** The entries of those txids that are in the pool. */
    EntrySet GetIterSet(const std::set<uint256>& txids) const;

    /** The estimated heap bytes of the pool: fixed costs per entry, per spent
     *  outpoint and per fee delta, the witness-hash array, and the entries' own
     *  usage with their links. Takes cs_pool. */
    uint64_t DynamicMemoryUsage() const;

    /** Empties the pool, keeping the fee deltas, the unbroadcast set, the sequence
     *  and the loaded flag; tells nobody. Takes cs_pool. */
    void clear();

    /** The current sequence number, which then advances. */
    uint64_t GetAndIncrementSequence() { return nMempoolSequence++; }

    /** Counts insertions, removals, clears and prioritisations; no lock needed. */
    unsigned int GetTransactionsUpdated() const { return nUpdateCounter; }
    void AddTransactionsUpdated(unsigned int n) { nUpdateCounter += n; }

    uint64_t GetTotalTxSize() const { return totalTxSize; }
    /** The sum of the entries' base fees, deltas not included. */
    CAmount GetTotalFee() const { return m_total_fee; }

    bool IsStemPool() const { return fStemPool; }

    // Removal. Every way out of the pool goes through removeUnchecked, after the
    // totals of the entries that stay were adjusted. Each removal, announced or
    // not, takes a sequence number; the mempool announces it through
    // TransactionRemovedFromMempool unless the reason is BLOCK, the stem pool never.
    // The caller holds cs_pool for all of them but GetMinFee.

    /** Removes every entry of stage. With update_descendants only the staged
     *  entries leave and their descendants' ancestor totals are reduced (a block
     *  confirmed them); without it, stage must hold complete descendant sets. */
    void RemoveStaged(const EntrySet& stage, bool update_descendants, MemPoolRemovalReason reason);
    /** Removes tx with all its descendants; when tx is not in the pool, its in-pool
     *  spenders with theirs. */
    void removeRecursive(const CTransaction& tx, MemPoolRemovalReason reason);
    /** Removes, with reason CONFLICT, every other transaction that spends one of tx's
     *  inputs, with its descendants, and forgets their prioritisation. */
    void removeConflicts(const CTransaction& tx);
    /** A block at block_height was connected: its transactions leave (reason BLOCK,
     *  their children stay), then whatever conflicts with them; their
     *  prioritisations are forgotten, and the rolling minimum fee starts to decay. */
    void removeForBlock(const std::vector<CTransactionRef>& block_txs, unsigned int block_height);

    /** Decides whether an entry may stay after a reorganisation as far as lock
     *  times go: true when the transaction is final for the next block and its
     *  relative locks hold there. view shows the pool's outputs over the coins tip.
     *  lock_points starts as the entry's cached lock points; the check may refresh
     *  them, and refreshed points are stored in the entry whatever the answer. */
    using ReorgLockCheck = std::function<bool(const CTxMemPoolEntry& entry, CCoinsView& view, LockPoints& lock_points)>;
    /** After a reorganisation to a tip of tip_height over coins_tip: removes, with
     *  their descendants and reason REORG, the entries that lock_check refuses and
     *  those spending a confirmed coinbase output that is no longer mature for the
     *  next block. A spent confirmed input is broken accounting when the check
     *  ratio is not 0 (assertion). */
    void removeForReorg(CCoinsViewCache& coins_tip, int tip_height, const ReorgLockCheck& lock_check);
    /** Removes, with reason EXPIRY, entries that entered before time (strictly) with
     *  all their descendants; returns how many entries left. */
    int Expire(int64_t time);
    /** Evicts lowest-descendant-score packages until DynamicMemoryUsage() is at most
     *  size_limit, raising the rolling minimum fee to each evicted package's rate
     *  plus the incremental relay fee. With no_spends_remaining, appends each input
     *  of an evicted transaction whose funding transaction is not in the pool
     *  afterwards (those coins may be dropped from a coins cache). */
    void TrimToSize(uint64_t size_limit, std::vector<COutPoint>* no_spends_remaining = nullptr);
    /** The fee rate a transaction must now pay to enter, for a pool limited to
     *  size_limit bytes. The rolling minimum stands still after a rise until a block
     *  is connected; then it halves every 12 hours (every 6 below half the limit,
     *  every 3 below a quarter), is at least the incremental relay fee, and drops to
     *  0 below half of it. Takes cs_pool, and updates the decay. */
    CFeeRate GetMinFee(uint64_t size_limit) const;

    /** Transactions of disconnected blocks re-entered the pool, txids in the order
     *  they were added: links them to the pool transactions that spend them and
     *  brings every descendant and ancestor total up to date. */
    void UpdateTransactionsFromBlock(const std::vector<uint256>& txids);

    // Queries. Those that say so take cs_pool; the others need the caller to hold it.

    /** Number of entries. Takes cs_pool. */
    unsigned int size() const;
    /** Takes cs_pool. */
    bool exists(const GenTxid& gtxid) const;
    bool exists(const uint256& txid) const { return exists(GenTxid::Txid(txid)); }
    /** The transaction, or null. Takes cs_pool. */
    CTransactionRef get(const uint256& txid) const;
    /** A snapshot of the entry, all empty when absent. Both take cs_pool. */
    TxMempoolInfo info(const GenTxid& gtxid) const;
    TxMempoolInfo info(const uint256& txid) const { return info(GenTxid::Txid(txid)); }
    /** One snapshot per entry, parents before children (depth and score order).
     *  Takes cs_pool. */
    std::vector<TxMempoolInfo> infoAll() const;
    /** Every txid, parents before children (depth and score order). Takes cs_pool. */
    void queryHashes(std::vector<uint256>& txids) const;
    /** Every entry, by fewer in-pool ancestors first, then higher base-fee rate (deltas
     *  do not count), then higher txid; so every entry follows its ancestors. */
    std::vector<EntryIter> GetSortedDepthAndScore() const;
    /** Whether a sorts before b in depth and score order: false when a is not in the
     *  pool, else true when b is not. Ids are wtxids when wtxid is set. Takes cs_pool. */
    bool CompareDepthAndScore(const uint256& a, const uint256& b, bool wtxid = false) const;
    /** Whether a pool transaction spends outpoint. Takes cs_pool. */
    bool isSpent(const COutPoint& outpoint) const;
    /** The pool transaction spending outpoint, or null. */
    const CTransaction* GetConflictTx(const COutPoint& outpoint) const;
    /** Whether no input of tx spends an output of a pool transaction. Takes cs_pool
     *  per input, so the answer is stable only while the caller holds it. */
    bool HasNoInputsOf(const CTransaction& tx) const;
    /** The entry's ancestor count (itself included) and the largest descendant
     *  count among its topmost in-pool ancestors; both 0 when txid is absent.
     *  Takes cs_pool. */
    void GetTransactionAncestry(const uint256& txid, uint64_t& ancestors, uint64_t& descendants) const;
    /** The largest descendant count among the ancestors of it that have no in-pool
     *  parents (it itself when it has none). */
    uint64_t CalculateDescendantMaximum(EntryIter it) const;

    // Prioritisation: fee deltas per txid, kept also for transactions not (yet) in
    // the pool, so a transaction gets its delta whenever it enters.

    /** Adds delta to txid's accumulated delta and, when the transaction is in the
     *  pool, to its modified fee and to the totals of its ancestors and
     *  descendants. Takes cs_pool; logs the change after releasing it. */
    void PrioritiseTransaction(const uint256& txid, const CAmount& delta);
    /** Adds txid's accumulated delta, if any, to fee. */
    void ApplyDelta(const uint256& txid, CAmount& fee) const;
    /** Forgets txid's delta. */
    void ClearPrioritisation(const uint256& txid);
    /** A copy of every accumulated delta by txid, for transactions in the pool or
     *  not. Takes cs_pool. */
    std::map<uint256, CAmount> GetFeeDeltas() const;

    // The unbroadcast set: this node's own transactions that no peer has asked
    // for yet. A txid leaves it when a peer asks, or when it leaves the pool.

    /** Records txid, only when it is in the pool. Takes cs_pool. */
    void AddUnbroadcastTx(const uint256& txid);
    /** Forgets txid; unchecked tells the log that no peer was seen to take it.
     *  Takes cs_pool. */
    void RemoveUnbroadcastTx(const uint256& txid, bool unchecked = false);
    /** A copy of the set. Takes cs_pool. */
    std::set<uint256> GetUnbroadcastTxs() const;
    bool IsUnbroadcastTx(const uint256& txid) const;

    /** The sequence number the next event will take. */
    uint64_t GetSequence() const { return nMempoolSequence; }
    /** Whether the persisted pool was loaded. Both take cs_pool. */
    void SetIsLoaded(bool loaded);
    bool IsLoaded() const;

    /** With probability 1/ratio (never for ratio 0), checks every invariant of the
     *  pool against the coins tip of the active chain, with spend_height the
     *  height of the next block: links, ancestor totals, descendant sizes, spent
     *  outpoints, pool totals and memory figures, and that the transactions apply
     *  to the tip in some order. A violation ends the process, naming the
     *  condition. The caller holds cs_main; takes cs_pool. */
    void check(const CCoinsViewCache& active_coins_tip, int64_t spend_height) const;

private:
    const int32_t nCheckRatio;
    std::atomic<unsigned int> nUpdateCounter{0};
    CBlockPolicyEstimator* const feeEstimator;

    uint64_t totalTxSize{0};   //!< sum of GetTxSize()
    CAmount m_total_fee{0};    //!< sum of base fees
    uint64_t cachedInnerUsage{0}; //!< entries' own usage plus their links

    // Rolling minimum fee state; queries update it, hence mutable.
    mutable int64_t nLastMinFeeUpdate{0};
    mutable bool fBlockSinceMinFeeBump{false};
    mutable double dRollingMinFee{0}; //!< zelnits per 1,000 virtual bytes

    /** Traversal epoch: entries visited in the current traversal carry its
     *  counter; m_guarded while one runs. */
    struct Epoch {
        uint64_t counter{0};
        bool m_guarded{false};
    };
    mutable Epoch m_epoch;

    uint64_t nMempoolSequence{1};
    bool fLoaded{false};
    const bool fStemPool;

public:
    mutable RecursiveMutex cs_pool;
    IndexedTxSet mapTx;
    /** One (wtxid, entry) pair per entry, in no particular order. */
    std::vector<std::pair<uint256, EntryIter>> vWitnessHashes;

private:
    std::set<uint256> setUnbroadcastTxids;

public:
    /** For every input of every entry: the spent outpoint (pointing into the
     *  spender's own input) and the spender. One spender per outpoint; the spends
     *  of one txid's outputs are contiguous from (txid, 0). Read only for callers. */
    std::map<const COutPoint*, const CTransaction*, DereferencingComparator> mapNextTx;

private:
    std::map<uint256, CAmount> mapFeeDeltas;

    void _clear();
    /** Adds other to, or drops it from, one of an entry's link sets, keeping
     *  cachedInnerUsage. */
    void UpdateLink(CTxMemPoolEntry::EntryRefSet& links, EntryIter other, bool add);
    /** Adds parent to, or drops it from, entry's parent links. */
    void UpdateParent(EntryIter entry, EntryIter parent, bool add);
    /** Adds child to, or drops it from, entry's child links. */
    void UpdateChild(EntryIter entry, EntryIter child, bool add);
    /** Links it into (or out of) its parents' children and adds (or takes) its
     *  size, modified fee and count to every ancestor's descendant totals. */
    void UpdateAncestorsOf(bool add, EntryIter it, const EntrySet& ancestors);
    /** Adds the ancestors' sizes, modified fees, count and sigops to it. */
    void UpdateEntryForAncestors(EntryIter it, const EntrySet& ancestors);

    /** The entry's share of cachedInnerUsage: its own usage and its links. */
    static uint64_t InnerUsageOf(const CTxMemPoolEntry& entry);
    /** Erases one entry whose neighbours' totals were already adjusted. */
    void removeUnchecked(EntryIter it, MemPoolRemovalReason reason);
    /** Takes the staged entries out of every survivor's links and totals. */
    void UpdateForRemoveFromMempool(const EntrySet& entries, bool update_descendants);
    /** Drops it from the parent links of its children. */
    void UpdateChildrenForRemoval(EntryIter it);
    /** Raises the rolling minimum fee to rate when that is higher. */
    void trackPackageRemoved(const CFeeRate& rate);
    /** Adds its descendants (found by walking, or whole from cache for entries
     *  already handled) that are not in exclude to its descendant totals, and it to
     *  their ancestor totals; records them in cache[it]. */
    void UpdateForDescendants(EntryIter it, DescendantCache& cache, const std::set<uint256>& exclude);

    /** A traversal epoch for the object's lifetime: entries visited in it are
     *  marked, so each is handled once. Epochs do not nest (assertion). */
    class EpochGuard
    {
    public:
        explicit EpochGuard(const CTxMemPool& pool);
        ~EpochGuard();
        EpochGuard(const EpochGuard&) = delete;
        EpochGuard& operator=(const EpochGuard&) = delete;

    private:
        const CTxMemPool& m_pool;
    };
    /** Whether it was visited in the running epoch; marks it visited. */
    bool visited(EntryIter it) const;
};

/** A coins view that shows, over a base view, the outputs of a pool's
 *  transactions and of package transactions added to it, as unspent coins at
 *  MEMPOOL_COIN_HEIGHT. Only GetCoin sees them; HaveCoin and the rest ask the base.
 *  An output is offered even when another pool transaction spends it: finding
 *  conflicts is the caller's work. One view belongs to one thread; the pool and
 *  the base must outlive it. */
class CCoinsViewMemPool : public CCoinsViewBacked
{
public:
    CCoinsViewMemPool(CCoinsView* base, const CTxMemPool& pool);
    /** A package coin; else, when the pool holds the txid, its output (false for an
     *  index past its outputs, without asking the base); else the base's answer.
     *  Takes the pool's lock for the lookup. */
    bool GetCoin(const COutPoint& outpoint, Coin& coin) const override;
    /** Makes tx's outputs visible; outpoints already added keep their coins. */
    void PackageAddTransaction(const CTransactionRef& tx);

private:
    std::unordered_map<COutPoint, Coin, SaltedOutpointHasher> mapPackageCoins;
    const CTxMemPool& m_pool;
};

#endif // ZELNO_TXMEMPOOL_H
