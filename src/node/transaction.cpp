#include <node/transaction.h>

#include <coins.h>
#include <logging.h>
#include <net.h>
#include <net_processing.h>
#include <node/context.h>
#include <protocol.h>
#include <sync.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/time.h>
#include <validation.h>
#include <validationinterface.h>

#include <cassert>
#include <future>

namespace node {

TransactionError HandleATMPError(const TxValidationState& state, std::string& err_string)
{
    err_string = state.ToString();
    if (state.IsInvalid()) {
        if (state.GetResult() == TxValidationResult::TX_MISSING_INPUTS) return TransactionError::INPUTS_MISSING_OR_SPENT;
        return TransactionError::REJECTED_BY_MEMPOOL;
    }
    return TransactionError::MEMPOOL_FAILURE;
}

TransactionError BroadcastTransaction(NodeContext& node, const CTransactionRef tx, std::string& err_string,
                                      const CAmount& max_tx_fee, bool relay, bool wait_callback)
{
    assert(node.chainman && "node.chainman");
    assert(node.mempool && "node.mempool");
    // Gone at shutdown while queued validation events (a wallet's resubmission
    // at a block among them) are still delivered: nothing is taken in that
    // could not be relayed.
    if (!node.peerman) {
        err_string = TransactionErrorString(TransactionError::PEER_TO_PEER_DISABLED).original;
        return TransactionError::PEER_TO_PEER_DISABLED;
    }

    const uint256 txid = tx->GetHash();
    uint256 wtxid = tx->GetWitnessHash();
    std::promise<void> promise;
    bool callback_set = false;

    {
        LOCK(cs_main);
        CChainState& chainstate = node.chainman->ActiveChainstate();
        const CCoinsViewCache& view = chainstate.CoinsTip();
        for (size_t o = 0; o < tx->vout.size(); ++o) {
            const Coin& existing_coin = view.AccessCoin(COutPoint(txid, static_cast<uint32_t>(o)));
            if (!existing_coin.IsSpent()) return TransactionError::ALREADY_IN_BLOCK_CHAIN;
        }

        if (const CTransactionRef mempool_tx = node.mempool->get(txid)) {
            // The mempool's copy may carry a different witness: announce that one.
            wtxid = mempool_tx->GetWitnessHash();
        } else {
            const bool dandelion = gArgs.GetBoolArg("-dandelion", false);
            if (dandelion && !relay) {
                // Only the stem phase ever releases a stem-pool transaction, and it
                // starts only with relay.
                err_string = "Dandelion relay (-dandelion) needs the transaction to be relayed";
                return TransactionError::REJECTED_BY_MEMPOOL;
            }
            if (max_tx_fee > 0) {
                const MempoolAcceptResult result =
                    AcceptToMemoryPool(chainstate, *node.mempool, tx, /*bypass_limits=*/false, /*test_accept=*/true);
                if (result.m_outcome != MempoolAcceptResult::ResultType::ACCEPTED) {
                    return HandleATMPError(result.m_state, err_string);
                }
                if (result.m_base_fee.value() > max_tx_fee) return TransactionError::FEE_ABOVE_MAXIMUM;
            }
            assert(!dandelion || (node.stempool && "node.stempool"));
            CTxMemPool& target = dandelion ? *node.stempool : *node.mempool;
            const MempoolAcceptResult result =
                AcceptToMemoryPool(chainstate, target, tx, /*bypass_limits=*/false, /*test_accept=*/false);
            if (result.m_outcome != MempoolAcceptResult::ResultType::ACCEPTED) {
                return HandleATMPError(result.m_state, err_string);
            }
            // Only the mempool keeps the set: a stem transaction is not added.
            if (relay) node.mempool->AddUnbroadcastTx(txid);
            if (wait_callback) {
                CallFunctionInValidationInterfaceQueue([&promise] { promise.set_value(); });
                callback_set = true;
            }
        }
    }

    // Until the events queued above are delivered, listeners (the wallet among
    // them) may not know of the transaction yet.
    if (callback_set) promise.get_future().wait();

    if (!relay) return TransactionError::NONE;

    if (!gArgs.GetBoolArg("-dandelion", false)) {
        node.peerman->RelayTransaction(txid, wtxid);
        return TransactionError::NONE;
    }

    assert(node.connman && "node.connman");
    const std::chrono::microseconds now = GetTime<std::chrono::milliseconds>();
    const std::chrono::microseconds embargo = PoissonNextSend(now, DANDELION_EMBARGO_AVG_ADD) + DANDELION_EMBARGO_MIN;
    node.connman->insertDandelionEmbargo(txid, embargo);
    LogPrint(BCLog::DANDELION, "dandeliontx %s embargoed for %d seconds\n", txid.ToString(),
             std::chrono::duration_cast<std::chrono::seconds>(embargo - now).count());
    if (node.connman->localDandelionDestinationPushInventory(CInv(MSG_DANDELION_TX, txid))) {
        return TransactionError::NONE;
    }

    // No Dandelion destination: fall back to the mempool and ordinary relay.
    node.connman->removeDandelionEmbargo(txid);
    {
        LOCK(cs_main);
        // Held by the mempool already (a peer's copy, or an earlier broadcast): sent.
        if (!node.mempool->exists(txid)) {
            const MempoolAcceptResult result = AcceptToMemoryPool(node.chainman->ActiveChainstate(), *node.mempool,
                                                                  tx, /*bypass_limits=*/false, /*test_accept=*/false);
            if (result.m_outcome != MempoolAcceptResult::ResultType::ACCEPTED) {
                // The caller is told it was refused (and a wallet erases it): the stem
                // copy must not stay to be relayed later. Its usual cause is a spend
                // of the same coins the mempool took meanwhile.
                LOCK(node.stempool->cs_pool);
                if (node.stempool->exists(txid)) node.stempool->removeRecursive(*tx, MemPoolRemovalReason::CONFLICT);
                return HandleATMPError(result.m_state, err_string);
            }
        }
    }
    node.peerman->RelayTransaction(txid, wtxid);
    return TransactionError::NONE;
}

} // namespace node
