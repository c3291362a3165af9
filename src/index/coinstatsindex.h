#ifndef ZELNO_INDEX_COINSTATSINDEX_H
#define ZELNO_INDEX_COINSTATSINDEX_H

// The coin statistics index: for every block it has followed, the figures of the
// unspent-output set after that block (MuHash digest, output count, bogo size,
// total value) and running totals that account for every zelnit created since the
// genesis block. Database in "indexes/coinstats/db": the height and hash records of
// index/height_hash_records.h, whose values are the figures; 'M' holds the running
// MuHash state, written in the batch of the locator so that both name one block.
//
// Lookups read only the database and may run on any thread; the running state is
// changed by one thread at a time (the framework's write mutex).

#include <consensus/amount.h>
#include <crypto/muhash.h>
#include <index/base.h>

#include <cstdint>
#include <memory>

class CBlockIndex;
struct CCoinsStats;

class CoinStatsIndex final : public BaseIndex
{
public:
    /** Opens (creating) the database; wipe empties it first. */
    CoinStatsIndex(size_t n_cache_size, bool f_memory = false, bool f_wipe = false);
    ~CoinStatsIndex() override;

    /** Fills the MuHash digest (set_hash), the set's counts and value and the
     *  running totals of block_index from its record; false when the index holds
     *  none. Leaves every other field as it is. */
    bool LookUpStats(const CBlockIndex* block_index, CCoinsStats& stats) const;

protected:
    bool Init() override;
    bool WriteBlock(const CBlock& block, const CBlockIndex* pindex) override;
    bool CommitInternal(CDBBatch& batch) override;
    bool Rewind(const CBlockIndex* current_tip, const CBlockIndex* new_tip) override;
    BaseIndex::DB& GetDB() const override { return *m_db; }
    const char* GetName() const override { return "coinstatsindex"; }

private:
    friend struct CoinStatsState;

    /** Takes block's effect off the running state; false (nothing promised of the
     *  state) when its data, its undo data or its parent's record cannot be read, or
     *  the result does not match the parent's record. */
    bool ReverseBlock(const CBlock& block, const CBlockIndex* pindex);
    /** Reverses the blocks from the locator's first block down to the adopted best
     *  block; false when that cannot be done. */
    bool ReverseToBestBlock(const CBlockIndex* locator_tip, const CBlockIndex* best);
    /** Copies the height records of the heights from new_tip's to current_tip's to
     *  hash records and writes them. */
    bool KeepBranchRecords(const CBlockIndex* current_tip, const CBlockIndex* new_tip);
    /** Erases every record. */
    void Wipe();
    void ResetState();

    std::unique_ptr<BaseIndex::DB> m_db;

    MuHash3072 m_muhash;
    uint64_t m_transaction_output_count{0};
    uint64_t m_bogo_size{0};
    CAmount m_total_amount{0};
    CAmount m_total_subsidy{0};
    CAmount m_block_unspendable_amount{0};
    CAmount m_block_prevout_spent_amount{0};
    CAmount m_block_new_outputs_ex_coinbase_amount{0};
    CAmount m_block_coinbase_amount{0};
    CAmount m_unspendables_genesis_block{0};
    CAmount m_unspendables_zlp30{0};
    CAmount m_unspendables_scripts{0};
    CAmount m_unspendables_unclaimed_rewards{0};
};

/** The node's coin statistics index; null when -coinstatsindex is off. */
extern std::unique_ptr<CoinStatsIndex> g_coin_stats_index;

#endif // ZELNO_INDEX_COINSTATSINDEX_H
