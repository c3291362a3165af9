// The pools after blocks left the active chain: the disconnected transactions go
// back into the mempool, and both pools drop what the new tip no longer allows.
#include <validation.h>

#include <kernel/disconnected_transactions.h>
#include <policy/policy.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/time.h>

#include <vector>

namespace {

/** What removeForReorg asks of each entry: final for the next block, and its
 *  relative locks hold there. Lock points whose input block left the chain are
 *  computed afresh (and kept by the pool); others are used as they are. */
CTxMemPool::ReorgLockCheck LockCheckFor(CChainState& chainstate)
{
    return [&chainstate](const CTxMemPoolEntry& entry, CCoinsView& view, LockPoints& lock_points) {
        AssertLockHeld(cs_main);
        const CBlockIndex* tip = chainstate.m_chain.Tip();
        const CTransaction& tx = entry.GetTx();
        const bool valid = TestLockPointValidity(chainstate.m_chain, &lock_points);
        return CheckFinalTx(tip, tx, STANDARD_LOCKTIME_VERIFY_FLAGS) &&
               CheckSequenceLocks(tip, view, tx, STANDARD_LOCKTIME_VERIFY_FLAGS, &lock_points, valid);
    };
}

} // namespace

void CChainState::MaybeUpdateMempoolForReorg(DisconnectedBlockTransactions& disconnectpool, bool fAddToMempool)
{
    AssertLockHeld(cs_main);
    if (m_mempool == nullptr) return;
    AssertLockHeld(m_mempool->cs_pool);
    if (m_stempool != nullptr) AssertLockHeld(m_stempool->cs_pool);

    const auto remove_from_pools = [this](const CTransaction& tx) {
        m_mempool->removeRecursive(tx, MemPoolRemovalReason::REORG);
        if (m_stempool != nullptr) m_stempool->removeRecursive(tx, MemPoolRemovalReason::REORG);
    };

    // Newest entry first: blocks were disconnected from the tip down and each was
    // added last transaction first, so this is the lowest block first, each block
    // in its own order, and parents return before their children.
    std::vector<uint256> readded;
    auto& by_order = disconnectpool.queuedTx.get<DisconnectedBlockTransactions::insertion_order>();
    for (auto it = by_order.rbegin(); it != by_order.rend(); ++it) {
        const CTransactionRef& tx = *it;
        if (!fAddToMempool || tx->IsCoinBase()) {
            remove_from_pools(*tx);
            continue;
        }
        const MempoolAcceptResult result = AcceptToMemoryPoolWithTime(m_params, *m_mempool, *this, tx, GetTime(),
                                                                      /*bypass_limits=*/true, /*test_accept=*/false);
        if (result.m_outcome == MempoolAcceptResult::ResultType::ACCEPTED) {
            if (m_mempool->exists(tx->GetHash())) readded.push_back(tx->GetHash());
        } else {
            // Its spenders in either pool cannot be valid without it.
            remove_from_pools(*tx);
        }
    }
    disconnectpool.clear();

    // Acceptance assumed the returned transactions had no in-pool children; the
    // pools' earlier spenders of them are linked now.
    const std::vector<CTxMemPool*> pools = m_stempool != nullptr ? std::vector<CTxMemPool*>{m_mempool, m_stempool}
                                                                 : std::vector<CTxMemPool*>{m_mempool};
    for (CTxMemPool* pool : pools) {
        std::vector<uint256> held;
        for (const uint256& txid : readded) {
            if (pool->exists(txid)) held.push_back(txid);
        }
        pool->UpdateTransactionsFromBlock(held);
    }
    m_mempool->removeForReorg(CoinsTip(), m_chain.Height(), LockCheckFor(*this));
    if (m_stempool != nullptr) {
        // Stem transactions may spend mempool outputs: judge them over the mempool.
        CCoinsViewMemPool mempool_view(&CoinsTip(), *m_mempool);
        CCoinsViewCache stem_base(&mempool_view);
        m_stempool->removeForReorg(stem_base, m_chain.Height(), LockCheckFor(*this));
    }
    for (CTxMemPool* pool : pools) {
        const int64_t limit = gArgs.GetArg("-maxmempool", int64_t{DEFAULT_MAX_MEMPOOL_SIZE}) * 1'000'000;
        const int64_t age = gArgs.GetArg("-mempoolexpiry", int64_t{DEFAULT_MEMPOOL_EXPIRY}) * 60 * 60;
        LimitMempoolSize(*pool, CoinsTip(), static_cast<size_t>(limit), age);
    }
}
