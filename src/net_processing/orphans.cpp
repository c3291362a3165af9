// Retrying orphans whose parents have arrived: one orphan settled per call, so
// a long chain of children is spread over the peer's turns.

#include <net_processing/impl.h>

#include <logging.h>
#include <txmempool.h>
#include <validation.h>

// Takes queued orphan hashes until one is accepted or refused, passing over those already gone or
// still short of a parent. Acceptance relays the transaction and queues its own children in the
// same set, so that later calls carry on down the chain. A consistency check of the pools closes
// every call.
void PeerManagerImpl::ProcessOrphanTx(std::set<uint256>& orphan_work_set)
{
    while (!orphan_work_set.empty()) {
        const uint256 orphan_hash = *orphan_work_set.begin();
        // Erased before the lookup, so each pass shrinks the set and the loop ends even when every
        // entry is passed over.
        orphan_work_set.erase(orphan_work_set.begin());

        const auto [porphan, from_peer] = m_orphanage.GetTx(orphan_hash);
        // Only a hint: the orphan may have gone since it was queued.
        if (porphan == nullptr) continue;

        const MempoolAcceptResult result =
            AcceptToMemoryPool(m_chainman.ActiveChainstate(), m_mempool, porphan, /*bypass_limits=*/false);
        const TxValidationState& state = result.m_state;

        if (result.m_outcome == MempoolAcceptResult::ResultType::ACCEPTED) {
            LogPrint(BCLog::MEMPOOL, "   accepted orphan tx %s\n", orphan_hash.ToString());
            _RelayTransaction(orphan_hash, porphan->GetWitnessHash());
            m_orphanage.AddChildrenToWorkSet(*porphan, orphan_work_set);
            m_orphanage.EraseTx(orphan_hash);
            for (const CTransactionRef& removed : *result.m_replaced_txs) AddToCompactExtraTransactions(removed);
            break;
        }
        // Still lacks another parent: it stays in the orphanage and can be queued again when that
        // parent arrives.
        if (state.GetResult() == TxValidationResult::TX_MISSING_INPUTS) continue;

        if (state.IsInvalid()) {
            LogPrint(BCLog::MEMPOOL, "   invalid orphan tx %s from peer=%d. %s\n", orphan_hash.ToString(), from_peer,
                     state.ToString());
            MaybePunishNodeForTx(from_peer, state, "");
        }
        LogPrint(BCLog::MEMPOOL, "   removed orphan tx %s\n", orphan_hash.ToString());
        if (state.GetResult() != TxValidationResult::TX_WITNESS_STRIPPED) {
            recentRejects->insert(porphan->GetWitnessHash());
            // orphan_hash is the txid. It is recorded as well only if it differs from the witness
            // hash just inserted.
            if (state.GetResult() == TxValidationResult::TX_INPUTS_NOT_STANDARD &&
                porphan->GetWitnessHash() != orphan_hash) {
                recentRejects->insert(orphan_hash);
            }
        }
        m_orphanage.EraseTx(orphan_hash);
        break;
    }
    CheckPoolsConsistency();
}
