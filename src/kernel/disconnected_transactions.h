#ifndef ZELNO_KERNEL_DISCONNECTED_TRANSACTIONS_H
#define ZELNO_KERNEL_DISCONNECTED_TRANSACTIONS_H

#include <primitives/transaction.h>
#include <uint256.h>
#include <util/hasher.h>

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

class CTxMemPool;

/** The most memory the transactions of disconnected blocks may hold during one
 *  reorganisation step, by DynamicMemoryUsage(); the oldest go beyond it. */
static constexpr size_t MAX_DISCONNECTED_TX_POOL_SIZE = 20'000'000;

/** The transactions of the blocks taken off the chain in one best-chain step or one
 *  invalidation, waiting to go back into the mempool. Block disconnection adds each
 *  block's transactions last to first, block connection takes out those a new
 *  block confirms, and the reorganisation update of the pools empties it.
 *
 *  Has no lock of its own: the caller holds cs_main (and the pools' locks for the
 *  calls that reach the mempool). It must be empty when destroyed (assertion). */
class DisconnectedBlockTransactions
{
    struct TxidOf {
        using result_type = uint256;
        const result_type& operator()(const CTransactionRef& tx) const { return tx->GetHash(); }
    };

public:
    struct txid_index {};
    struct insertion_order {};

    /** Unique by txid; and oldest first. */
    using indexed_disconnected_transactions = boost::multi_index_container<
        CTransactionRef,
        boost::multi_index::indexed_by<
            boost::multi_index::hashed_unique<boost::multi_index::tag<txid_index>, TxidOf, SaltedTxidHasher>,
            boost::multi_index::sequenced<boost::multi_index::tag<insertion_order>>>>;

    indexed_disconnected_transactions queuedTx;

    DisconnectedBlockTransactions() = default;
    DisconnectedBlockTransactions(const DisconnectedBlockTransactions&) = delete;
    DisconnectedBlockTransactions& operator=(const DisconnectedBlockTransactions&) = delete;
    ~DisconnectedBlockTransactions();

    /** The memory figure the cap is tested against: 80 bytes per entry plus the
     *  heap usage (RecursiveDynamicUsage) of every transaction held. */
    size_t DynamicMemoryUsage() const;

    /** Appends tx at the newest end; a txid already held is not stored again and
     *  changes nothing. */
    void addTransaction(const CTransactionRef& tx);

    /** A block was connected: its transactions, found by txid, leave. Does no
     *  lookup at all while empty. */
    void removeForBlock(const std::vector<CTransactionRef>& vtx);

    /** While DynamicMemoryUsage() exceeds MAX_DISCONNECTED_TX_POOL_SIZE, drops the
     *  oldest entry, first removing it with its in-pool descendants from pool
     *  (reason REORG) when pool is not null. The caller holds pool's lock. The stem
     *  pool is not touched: the reorganisation update cleans it. */
    void LimitMemoryUsage(CTxMemPool* pool);

    /** Forgets every entry. */
    void clear();

private:
    /** The heap usage of the held transactions. */
    uint64_t cachedInnerUsage{0};

    void removeEntry(indexed_disconnected_transactions::index<insertion_order>::type::iterator entry);
};

#endif // ZELNO_KERNEL_DISCONNECTED_TRANSACTIONS_H
