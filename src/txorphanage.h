#ifndef ZELNO_TXORPHANAGE_H
#define ZELNO_TXORPHANAGE_H

// The orphan pool: transactions from peers that the mempool refused only for
// missing inputs, kept until a parent arrives, they expire or are evicted.
//
// Every operation but HaveTx and EraseForBlock needs g_cs_orphans held by the
// caller; those two take it themselves (the lock is recursive).

#include <net.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <sync.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

/** Guards every orphan pool, the compact-block extra transactions and every
 *  peer's orphan work set. Taken after cs_main when both are needed. */
extern RecursiveMutex g_cs_orphans;

/** Life of an orphan record, in seconds. */
static constexpr int64_t ORPHAN_TX_LIFETIME{20 * 60};
/** The next expiry sweep runs this long after the earliest remaining expiry. */
static constexpr int64_t ORPHAN_SWEEP_SLACK{5 * 60};
/** Default of -maxorphantx. */
static constexpr unsigned int DEFAULT_MAX_ORPHAN_TRANSACTIONS{100};

class TxOrphanage
{
public:
    /** False when the txid is present already or the transaction is too heavy. */
    bool AddTx(const CTransactionRef& tx, NodeId peer);
    /** A wtxid is looked up by wtxid, a txid by txid. */
    bool HaveTx(const GenTxid& gtxid) const;
    /** (null, -1) when absent. */
    std::pair<CTransactionRef, NodeId> GetTx(const uint256& txid) const;
    /** 1 when removed, 0 when absent. */
    int EraseTx(const uint256& txid);
    void EraseForPeer(NodeId peer);
    /** Removes every orphan that spends an outpoint a transaction of block spends. */
    void EraseForBlock(const CBlock& block);
    /** Expires old orphans, then evicts random ones down to limit; returns the
     *  number evicted at random. */
    unsigned int LimitOrphans(unsigned int limit);
    /** Adds the txid of every orphan spending an output of tx to work_set. */
    void AddChildrenToWorkSet(const CTransaction& tx, std::set<uint256>& work_set) const;
    size_t Size() const;

private:
    struct OrphanTx {
        CTransactionRef tx;
        NodeId from_peer;
        int64_t expire_time;
        size_t list_index;
    };
    using OrphanMap = std::map<uint256, OrphanTx>;
    struct IteratorComparator {
        bool operator()(const OrphanMap::iterator& a, const OrphanMap::iterator& b) const
        {
            return &(*a) < &(*b);
        }
    };

    OrphanMap m_orphan_map;
    std::map<COutPoint, std::set<OrphanMap::iterator, IteratorComparator>> m_prevout_index;
    std::vector<OrphanMap::iterator> m_orphan_list;
    std::map<uint256, OrphanMap::iterator> m_wtxid_index;
    /** No expiry sweep before this time (seconds); one pool per node, so this is
     *  the node's sweep schedule. */
    int64_t m_next_sweep_time{0};
};

#endif // ZELNO_TXORPHANAGE_H
