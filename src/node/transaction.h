#ifndef ZELNO_NODE_TRANSACTION_H
#define ZELNO_NODE_TRANSACTION_H

// How the node submits a transaction of its own (from the wallet, the
// "sendrawtransaction" command or the GUI): acceptance into the mempool, or with
// -dandelion into the stem pool, then relay, ordinary or through the Dandelion
// stem phase.

#include <consensus/amount.h>
#include <consensus/validation.h>
#include <policy/feerate.h>
#include <primitives/transaction.h>
#include <util/error.h>

#include <chrono>
#include <string>

/** The highest fee rate a raw transaction is broadcast with unless the caller
 *  says otherwise (the RPC commands' "maxfeerate"; 0 there lifts the cap). */
inline const CFeeRate DEFAULT_MAX_RAW_TX_FEE_RATE{COIN * 100};

namespace node {

struct NodeContext;

/** The mean of the random part of a local stem transaction's embargo; the fixed
 *  part is DANDELION_EMBARGO_MIN. */
static constexpr std::chrono::seconds DANDELION_EMBARGO_AVG_ADD{20};
static constexpr std::chrono::seconds DANDELION_EMBARGO_MIN{10};

/** The outcome of a refused acceptance, with err_string set to state.ToString():
 *  INPUTS_MISSING_OR_SPENT for missing inputs, REJECTED_BY_MEMPOOL for any other
 *  rule, MEMPOOL_FAILURE when the state is valid or in the error mode. */
TransactionError HandleATMPError(const TxValidationState& state, std::string& err_string);

/** Submits tx. node's chainman and mempool must be set (assertion); the stem
 *  pool and the connection manager are used with -dandelion.
 *
 *  - Without a peer manager (none yet, or reset at shutdown): nothing happens,
 *    PEER_TO_PEER_DISABLED with its message in err_string.
 *  - Any output of tx unspent in the coins tip: ALREADY_IN_BLOCK_CHAIN, nothing
 *    else happens.
 *  - In the mempool already: nothing is accepted; with relay it is announced again
 *    under the mempool copy's wtxid.
 *  - Otherwise, with max_tx_fee > 0 a test acceptance must pass and the base fee
 *    must not exceed max_tx_fee (else FEE_ABOVE_MAXIMUM); then tx enters the stem
 *    pool with -dandelion, else the mempool. With relay a mempool entry joins the
 *    unbroadcast set; with wait_callback the call returns only after the
 *    validation events queued so far (its own included) have been delivered.
 *    -dandelion without relay is refused (REJECTED_BY_MEMPOOL), since nothing
 *    would ever release the transaction from the stem pool.
 *  - Relay without -dandelion: RelayTransaction. With -dandelion the transaction
 *    is embargoed for at least DANDELION_EMBARGO_MIN and handed to the local
 *    Dandelion destination; when there is none the embargo is lifted and the
 *    transaction goes into the mempool and ordinary relay instead.
 *
 *  Refusals return HandleATMPError's value and leave the reason in err_string.
 *  Takes cs_main; waits and relays with no lock held. */
TransactionError BroadcastTransaction(NodeContext& node, CTransactionRef tx, std::string& err_string,
                                      const CAmount& max_tx_fee, bool relay, bool wait_callback);

} // namespace node

#endif // ZELNO_NODE_TRANSACTION_H
