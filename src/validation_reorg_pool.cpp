// The pools after a reorganisation.
#include <validation.h>

#include <txmempool.h>
#include <validation_reorg_pool.h>

void CChainState::MaybeUpdateMempoolForReorg(DisconnectedBlockTransactions& disconnectpool, bool fAddToMempool)
{
    AssertLockHeld(cs_main);
    if (m_mempool == nullptr) return;
    AssertLockHeld(m_mempool->cs_pool);
    // Interim until transactions can be re-accepted: nothing goes back, and
    // whatever spent a disconnected transaction leaves with it.
    (void)fAddToMempool;
    for (const CTransactionRef& tx : disconnectpool.NewestFirst()) {
        m_mempool->removeRecursive(*tx, MemPoolRemovalReason::REORG);
        if (m_stempool) m_stempool->removeRecursive(*tx, MemPoolRemovalReason::REORG);
    }
    disconnectpool.clear();
}
