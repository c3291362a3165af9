#include <kernel/disconnected_transactions.h>

#include <core_memusage.h>
#include <kernel/mempool_removal_reason.h>
#include <txmempool.h>

#include <cassert>

namespace {
/** One entry of both indexes: the shared reference and six index pointers, as one
 *  heap block. */
constexpr size_t ENTRY_USAGE = 80;
} // namespace

DisconnectedBlockTransactions::~DisconnectedBlockTransactions()
{
    assert(queuedTx.empty());
}

size_t DisconnectedBlockTransactions::DynamicMemoryUsage() const
{
    return queuedTx.size() * ENTRY_USAGE + cachedInnerUsage;
}

void DisconnectedBlockTransactions::addTransaction(const CTransactionRef& tx)
{
    // Counting a transaction that was not stored would leave the total above what
    // is held, and a trim could then reach an empty container.
    if (queuedTx.insert(tx).second) cachedInnerUsage += RecursiveDynamicUsage(tx);
}

void DisconnectedBlockTransactions::removeForBlock(const std::vector<CTransactionRef>& vtx)
{
    if (queuedTx.empty()) return;
    auto& by_txid = queuedTx.get<txid_index>();
    for (const CTransactionRef& tx : vtx) {
        const auto it = by_txid.find(tx->GetHash());
        if (it != by_txid.end()) removeEntry(queuedTx.project<insertion_order>(it));
    }
}

void DisconnectedBlockTransactions::LimitMemoryUsage(CTxMemPool* pool)
{
    auto& by_age = queuedTx.get<insertion_order>();
    while (!by_age.empty() && DynamicMemoryUsage() > MAX_DISCONNECTED_TX_POOL_SIZE) {
        const auto oldest = by_age.begin();
        if (pool != nullptr) pool->removeRecursive(**oldest, MemPoolRemovalReason::REORG);
        removeEntry(oldest);
    }
}

void DisconnectedBlockTransactions::removeEntry(indexed_disconnected_transactions::index<insertion_order>::type::iterator entry)
{
    cachedInnerUsage -= RecursiveDynamicUsage(*entry);
    queuedTx.get<insertion_order>().erase(entry);
}

void DisconnectedBlockTransactions::clear()
{
    cachedInnerUsage = 0;
    queuedTx.clear();
}
