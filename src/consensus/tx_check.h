#ifndef ZELNO_CONSENSUS_TX_CHECK_H
#define ZELNO_CONSENSUS_TX_CHECK_H

class CTransaction;
class TxValidationState;

/** The consensus rules a transaction must meet on its own: inputs and outputs
 *  present, at most MAX_BLOCK_WEIGHT without its witness, every output and the
 *  running total in the money range, no outpoint spent twice, and the null
 *  outpoint only as the single input of a coinbase whose script has 2 to 100
 *  bytes. On failure state is invalid with TxValidationResult::TX_CONSENSUS, the
 *  reject reason of the first broken rule and no debug message. Never throws;
 *  reads nothing but tx. */
bool CheckTransaction(const CTransaction& tx, TxValidationState& state);

#endif // ZELNO_CONSENSUS_TX_CHECK_H
