#ifndef ZELNO_POLICY_RBF_H
#define ZELNO_POLICY_RBF_H

class CTransaction;
class CTxMemPool;

/** Whether a transaction may be replaced under the ZLP125 opt-in rules. */
enum class RBFOptInState {
    UNKNOWN,     //!< it does not signal and is not in the pool, so its ancestors are unknown
    REPLACEABLE, //!< it, or one of its in-pool ancestors, signals opt-in
    FINAL,       //!< it is in the pool and neither it nor an in-pool ancestor signals
};

/** The opt-in state of tx against pool. Only in-pool ancestors count: a confirmed
 *  parent never makes a child replaceable. The caller holds pool.cs_pool. */
RBFOptInState IsRBFOptIn(const CTransaction& tx, const CTxMemPool& pool);

/** The same without a pool to ask: REPLACEABLE when tx signals, else UNKNOWN. */
RBFOptInState IsRBFOptInEmptyMempool(const CTransaction& tx);

#endif // ZELNO_POLICY_RBF_H
