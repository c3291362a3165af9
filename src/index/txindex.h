#ifndef ZELNO_INDEX_TXINDEX_H
#define ZELNO_INDEX_TXINDEX_H

// The transaction index: txid -> where the transaction lies in the block files, for
// every transaction of the active chain but the genesis block's. Database in
// "indexes/txindex"; records 't' + txid -> CDiskTxPos. Its first start moves the
// records an older layout kept in the block-tree database into its own database.

#include <index/base.h>
#include <index/disktxpos.h>
#include <primitives/transaction.h>

#include <memory>
#include <utility>
#include <vector>

class CBlockTreeDB;
class uint256;

class TxIndex final : public BaseIndex
{
public:
    /** The index's database (public so that tests and fuzzers can build one). */
    class DB : public BaseIndex::DB
    {
    public:
        explicit DB(size_t n_cache_size, bool f_memory = false, bool f_wipe = false);

        /** False when the txid has no record. */
        bool ReadTxPos(const uint256& txid, CDiskTxPos& pos) const;
        /** One unsynced batch of records. */
        bool WriteTxs(const std::vector<std::pair<uint256, CDiskTxPos>>& v_pos);
        /** Moves the older layout's records out of block_tree_db, resumable after an
         *  interruption; true when nothing was to move or all was moved. */
        bool MigrateData(CBlockTreeDB& block_tree_db, const CBlockLocator& best_locator);
    };

    explicit TxIndex(size_t n_cache_size, bool f_memory = false, bool f_wipe = false);
    ~TxIndex() override;

    /** The confirmed transaction txid and its block's hash, from what is indexed so
     *  far; any thread. */
    bool FindTx(const uint256& tx_hash, uint256& block_hash, CTransactionRef& tx) const;

protected:
    bool Init() override;
    bool WriteBlock(const CBlock& block, const CBlockIndex* pindex) override;
    BaseIndex::DB& GetDB() const override;
    const char* GetName() const override { return "txindex"; }

private:
    const std::unique_ptr<DB> m_db;
};

/** The node's transaction index; null when -txindex is off. */
extern std::unique_ptr<TxIndex> g_txindex;

#endif // ZELNO_INDEX_TXINDEX_H
