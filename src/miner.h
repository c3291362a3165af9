#ifndef ZELNO_MINER_H
#define ZELNO_MINER_H

#include <consensus/amount.h>
#include <consensus/consensus.h>
#include <policy/feerate.h>
#include <primitives/block.h>
#include <txmempool.h>

#include <boost/multi_index/identity.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CBlockIndex;
class CChainParams;
class CChainState;
class ChainstateManager;
class CScript;
namespace Consensus {
struct Params;
}

// Block templates: a candidate block on the active tip for either proof-of-work
// algorithm, filled from the mempool with the best-paying packages (a transaction
// together with its unconfirmed in-pool ancestors) in ancestor fee-rate order,
// with a coinbase paying the subsidy and the fees to the caller's script and the
// witness commitment. Block assembly only reads the pool.

/** Default of -blockmaxweight, and the largest weight a template may reach. */
static constexpr unsigned int DEFAULT_BLOCK_MAX_WEIGHT = MAX_BLOCK_WEIGHT - 4'000;
/** Default of -blockmintxfee, in zelnits per 1,000 virtual bytes. */
static constexpr CAmount DEFAULT_BLOCK_MIN_FEE_RATE = 100'000;
/** Default of -printpriority: log each selected transaction's fee rate. */
static constexpr bool DEFAULT_PRINTPRIORITY = false;

/** Weight and sigop cost the running totals start at, kept for the coinbase. */
static constexpr uint64_t COINBASE_WEIGHT_RESERVE = 4'000;
static constexpr uint64_t COINBASE_SIGOPS_RESERVE = 400;
/** Packages in a row that may fail to fit, once the block is within
 *  COINBASE_WEIGHT_RESERVE of full, before selection gives up. */
static constexpr int MAX_FAILED_PACKAGE_ATTEMPTS = 1'000;

/** A candidate block and what the assembler knows of its transactions. */
struct CBlockTemplate {
    /** The header has the version, previous hash, time and bits filled in and the
     *  nonce 0; the merkle root is left zero for the caller to compute. */
    CBlock block;
    /** Per transaction, in block order: the base fee (prioritisation deltas not
     *  included); entry 0, the coinbase's, is minus the sum of the others. */
    std::vector<CAmount> fees;
    /** Per transaction: the signature-operation cost the pool entry holds; entry 0
     *  is 4 times the coinbase's legacy count. */
    std::vector<int64_t> sigops_costs;
    /** The witness-commitment output script added to the coinbase, or empty. */
    std::vector<unsigned char> coinbase_commitment;
};

/** A pool entry whose ancestor totals leave out the ancestors already in the
 *  template. Its own fee, size and transaction are the pool entry's. It offers the
 *  accessors CompareTxMemPoolEntryByAncestorFee reads, so it ranks exactly as the
 *  pool's ancestor_score index ranks entries. */
struct CTxMemPoolModifiedEntry {
    /** Copies entry's three ancestor totals. */
    explicit CTxMemPoolModifiedEntry(CTxMemPool::EntryIter entry_in)
        : entry(entry_in),
          size_with_ancestors(entry_in->GetSizeWithAncestors()),
          mod_fees_with_ancestors(entry_in->GetModFeesWithAncestors()),
          sigop_cost_with_ancestors(entry_in->GetSigOpCostWithAncestors())
    {
    }

    CAmount GetModifiedFee() const { return entry->GetModifiedFee(); }
    uint64_t GetSizeWithAncestors() const { return size_with_ancestors; }
    CAmount GetModFeesWithAncestors() const { return mod_fees_with_ancestors; }
    int64_t GetTxSize() const { return entry->GetTxSize(); }
    const CTransaction& GetTx() const { return entry->GetTx(); }

    CTxMemPool::EntryIter entry;
    uint64_t size_with_ancestors;
    CAmount mod_fees_with_ancestors;
    int64_t sigop_cost_with_ancestors;
};

/** Orders pool entries by identity (their address in the pool). */
struct CompareCTxMemPoolIter {
    bool operator()(const CTxMemPool::EntryIter& a, const CTxMemPool::EntryIter& b) const { return &*a < &*b; }
};

/** Key of the modified set's unique index: the pool entry. */
struct modifiedentry_iter {
    using result_type = CTxMemPool::EntryIter;
    result_type operator()(const CTxMemPoolModifiedEntry& e) const { return e.entry; }
};

/** The modified entries of one package selection: unique by pool entry, and in
 *  ancestor fee-rate order under the ancestor_score tag (best first). */
using ModifiedEntrySet = boost::multi_index_container<
    CTxMemPoolModifiedEntry,
    boost::multi_index::indexed_by<
        boost::multi_index::ordered_unique<modifiedentry_iter, CompareCTxMemPoolIter>,
        boost::multi_index::ordered_non_unique<boost::multi_index::tag<ancestor_score>,
                                               boost::multi_index::identity<CTxMemPoolModifiedEntry>,
                                               CompareTxMemPoolEntryByAncestorFee>>>;

/** Orders pool entries by their in-pool ancestor count, ascending, then by txid:
 *  every parent comes before its children. */
struct CompareTxIterByAncestorCount {
    bool operator()(const CTxMemPool::EntryIter& a, const CTxMemPool::EntryIter& b) const
    {
        if (a->GetCountWithAncestors() != b->GetCountWithAncestors()) {
            return a->GetCountWithAncestors() < b->GetCountWithAncestors();
        }
        return CompareIteratorByHash()(a, b);
    }
};

/** Builds block templates on a chain state's tip from a pool. An assembler serves
 *  one caller at a time; it may build several templates in turn. */
class BlockAssembler
{
public:
    struct Options {
        /** Clamped to [4,000, DEFAULT_BLOCK_MAX_WEIGHT]. */
        size_t max_block_weight{DEFAULT_BLOCK_MAX_WEIGHT};
        /** Packages paying less are left out. */
        CFeeRate min_fee_rate{DEFAULT_BLOCK_MIN_FEE_RATE};
    };

    /** Options from gArgs: -blockmaxweight, and -blockmintxfee when it is set and
     *  parses as an amount (else the default, silently). */
    BlockAssembler(CChainState& chainstate, const CTxMemPool& mempool, const CChainParams& params);
    BlockAssembler(CChainState& chainstate, const CTxMemPool& mempool, const CChainParams& params,
                   const Options& options);

    /** A new template on the chain state's tip (which must exist) for algo
     *  (ALGO_SHA256D or ALGO_RANDOMX; any other value leaves the version's algorithm
     *  bits clear). Takes cs_main, then the pool's lock, for the whole call. Version:
     *  the version bits' (or, on networks without retargeting, -blockversion), with
     *  bits 8 to 11 set for algo. The template passes every block rule but proof of
     *  work and the merkle root; otherwise std::runtime_error
     *  "CreateNewBlock: TestBlockValidity failed: <state>". */
    std::unique_ptr<CBlockTemplate> CreateNewBlock(const CScript& scriptPubKeyIn, int algo);

    /** Of the template built last in this process: its transaction count (the
     *  coinbase not counted) and its selected weight (the coinbase's reserve of
     *  4,000 counted instead of the coinbase); empty before the first. Written
     *  under cs_main. */
    static std::optional<int64_t> m_last_block_num_txs;
    static std::optional<int64_t> m_last_block_weight;

protected:
    // The steps of one assembly. The selection steps read m_mempool and need its
    // lock held.

    /** Empties inBlock and restarts the running totals at the coinbase reserve. */
    void resetBlock();
    /** Fills the template with packages in ancestor fee-rate order until the pool
     *  is exhausted, a package pays under m_min_fee_rate, or the block is nearly
     *  full and MAX_FAILED_PACKAGE_ATTEMPTS packages in a row did not fit. Counts
     *  the packages taken and the descendant updates made. */
    void addPackageTxs(int& nPackagesSelected, int& nDescendantsUpdated);
    /** Whether a package of that virtual size and sigop cost stays below both the
     *  weight limit and MAX_BLOCK_SIGOPS_COST. */
    bool TestPackage(uint64_t packageSize, int64_t packageSigOpsCost) const;
    /** Whether every member is final at m_height and m_lock_time_cutoff and, when
     *  witness data is not allowed yet, has none. */
    bool TestPackageTransactions(const CTxMemPool::EntrySet& package) const;
    /** Whether the pool index walk passes over it: it has a modified entry, is in
     *  the template, or failed. */
    bool SkipMapTxEntry(CTxMemPool::EntryIter it, ModifiedEntrySet& mapModifiedTx,
                        CTxMemPool::EntrySet& failedTx) const;
    /** Drops the entries already in the template. */
    void onlyUnconfirmed(CTxMemPool::EntrySet& testSet) const;
    /** Appends the entry's transaction to the template and counts it. */
    void AddToBlock(CTxMemPool::EntryIter iter);
    /** Takes each added entry's figures off its in-pool descendants outside
     *  alreadyAdded, making modified entries as needed; returns the updates made. */
    int UpdatePackagesForAdded(const CTxMemPool::EntrySet& alreadyAdded, ModifiedEntrySet& mapModifiedTx) const;
    /** The package in CompareTxIterByAncestorCount order. */
    void SortForBlock(const CTxMemPool::EntrySet& package, std::vector<CTxMemPool::EntryIter>& sortedEntries) const;

    std::unique_ptr<CBlockTemplate> m_template;

    bool m_include_witness{false};
    uint32_t m_max_weight;
    CFeeRate m_min_fee_rate;

    uint64_t m_block_weight{0};
    uint64_t m_block_tx_count{0};
    uint64_t m_block_sigops_cost{0};
    CAmount m_block_fees{0};
    CTxMemPool::EntrySet inBlock;

    int m_height{0};
    int64_t m_lock_time_cutoff{0};

    const CChainParams& m_chainparams;
    const CTxMemPool& m_mempool;
    CChainState& m_chainstate;
};

/** Moves the header's time up to the later of the median time past of pindexPrev
 *  (not null) plus one and the network-adjusted time, never back; where the
 *  network allows minimum-difficulty blocks, recomputes nBits for algo. Returns
 *  the new bound minus the old time (negative when the time stayed later). */
int64_t UpdateTime(CBlockHeader* pblock, const Consensus::Params& params, const CBlockIndex* pindexPrev, int algo);

/** Gives the coinbase a fresh scriptSig: the height of the block after pindexPrev,
 *  then nExtraNonce after adding one to it (first set to 0 when the block's
 *  previous hash differs from the one this function saw last, process-wide); then
 *  recomputes the merkle root. The witness commitment stays valid. Callers hold
 *  cs_main, which guards the remembered hash. */
void IncrementExtraNonce(CBlock* pblock, const CBlockIndex* pindexPrev, unsigned int& nExtraNonce);

/** After the caller changed block's transactions: replaces the coinbase's witness
 *  commitment (if any) with one over the current transactions and recomputes the
 *  merkle root. The previous block is looked up in chainman under cs_main; the
 *  consensus rules are those of Params(). A block without transactions throws
 *  std::out_of_range. */
void RegenerateCommitments(CBlock& block, ChainstateManager& chainman);
/** The same on the given previous block (null for none) and rules. */
void RegenerateCommitments(CBlock& block, const CBlockIndex* pindexPrev, const Consensus::Params& params);

#endif // ZELNO_MINER_H
