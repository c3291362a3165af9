#ifndef ZELNO_VALIDATION_REORG_POOL_H
#define ZELNO_VALIDATION_REORG_POOL_H

#include <core_memusage.h>
#include <primitives/transaction.h>
#include <util/hasher.h>

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/mem_fun.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>

#include <cassert>
#include <cstddef>
#include <vector>

// The transactions of the blocks taken off the chain during one activation step,
// oldest first, to be offered back to the mempool once the step is over. Lives on
// the stack of the step and must be emptied before it goes; no lock of its own
// (the step holds cs_main and the pools' locks).
//
// Interim: this is the reorganisation pool's interface as best-chain activation
// uses it. The mempool side (re-acceptance after the reorganisation) replaces the
// body of CChainState::MaybeUpdateMempoolForReorg in validation_reorg_pool.cpp.

class DisconnectedBlockTransactions
{
    struct insertion_order {};
    using QueuedTx = boost::multi_index_container<
        CTransactionRef,
        boost::multi_index::indexed_by<
            boost::multi_index::hashed_unique<
                boost::multi_index::const_mem_fun<CTransaction, const uint256&, &CTransaction::GetHash>,
                SaltedTxidHasher>,
            boost::multi_index::sequenced<boost::multi_index::tag<insertion_order>>>>;

public:
    /** Bytes taken beyond the transactions themselves, per entry. */
    static constexpr size_t ENTRY_OVERHEAD = 80;

    DisconnectedBlockTransactions() = default;
    DisconnectedBlockTransactions(const DisconnectedBlockTransactions&) = delete;
    DisconnectedBlockTransactions& operator=(const DisconnectedBlockTransactions&) = delete;
    ~DisconnectedBlockTransactions() { assert(queuedTx.empty()); }

    /** Appends tx unless its txid is held; its usage counts either way. */
    void addTransaction(const CTransactionRef& tx)
    {
        queuedTx.insert(tx);
        cachedInnerUsage += RecursiveDynamicUsage(tx);
    }

    /** Drops the transactions of a block just connected. */
    void removeForBlock(const std::vector<CTransactionRef>& vtx)
    {
        if (queuedTx.empty()) return;
        for (const CTransactionRef& tx : vtx) {
            const auto it = queuedTx.find(tx->GetHash());
            if (it == queuedTx.end()) continue;
            cachedInnerUsage -= RecursiveDynamicUsage(*it);
            queuedTx.erase(it);
        }
    }

    /** The oldest transaction (the pool must not be empty). */
    const CTransactionRef& Oldest() const { return queuedTx.get<insertion_order>().front(); }
    /** Drops the oldest transaction. */
    void RemoveOldest()
    {
        auto& by_order = queuedTx.get<insertion_order>();
        cachedInnerUsage -= RecursiveDynamicUsage(by_order.front());
        by_order.pop_front();
    }

    /** The transactions newest first, the order they go back in. */
    std::vector<CTransactionRef> NewestFirst() const
    {
        const auto& by_order = queuedTx.get<insertion_order>();
        return {by_order.rbegin(), by_order.rend()};
    }

    size_t DynamicMemoryUsage() const { return queuedTx.size() * ENTRY_OVERHEAD + cachedInnerUsage; }
    size_t size() const { return queuedTx.size(); }
    bool empty() const { return queuedTx.empty(); }

    void clear()
    {
        cachedInnerUsage = 0;
        queuedTx.clear();
    }

private:
    QueuedTx queuedTx;
    size_t cachedInnerUsage{0};
};

#endif // ZELNO_VALIDATION_REORG_POOL_H
