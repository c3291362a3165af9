#ifndef ZELNO_CONSENSUS_TX_VERIFY_H
#define ZELNO_CONSENSUS_TX_VERIFY_H

#include <consensus/amount.h>

#include <cstdint>
#include <utility>
#include <vector>

class CBlockIndex;
class CCoinsViewCache;
class CTransaction;
class TxValidationState;

// The consensus checks of a transaction that need context: its inputs against a
// coins view, absolute and relative lock times, and its signature-operation cost.
// They read the views and block indexes they are given (under the caller's locks)
// and change nothing.

namespace Consensus {
/** Checks the inputs against inputs: all present and unspent ("bad-txns-inputs-
 *  missingorspent", TX_MISSING_INPUTS), coinbase outputs mature at nSpendHeight
 *  ("bad-txns-premature-spend-of-coinbase", TX_PREMATURE_SPEND), values and their
 *  sum in the money range ("bad-txns-inputvalues-outofrange"), at least the output
 *  total ("bad-txns-in-belowout") and a fee in the money range ("bad-txns-fee-
 *  outofrange"), the last three TX_CONSENSUS. On success txfee is the fee.
 *  nSpendHeight is the height of the block that spends the inputs. */
bool CheckTxInputs(const CTransaction& tx, TxValidationState& state, const CCoinsViewCache& inputs, int nSpendHeight, CAmount& txfee);
} // namespace Consensus

/** Whether tx may be in a block at nBlockHeight with time nBlockTime: no lock time,
 *  a lock time (height below LOCKTIME_THRESHOLD, else time) already passed, or
 *  every input's sequence final. */
bool IsFinalTx(const CTransaction& tx, int nBlockHeight, int64_t nBlockTime);

/** The relative lock times (ZLP68) of tx in block: the last height and the last
 *  median time past at which it is still invalid, -1 for no constraint. prevHeights
 *  holds the height of each input's coin (one entry per input, asserted); entries of
 *  inputs whose sequence disables the lock are set to 0. Versions below 2 (read as
 *  unsigned) and flags without LOCKTIME_VERIFY_SEQUENCE give (-1, -1). */
std::pair<int, int64_t> CalculateSequenceLocks(const CTransaction& tx, int flags, std::vector<int>& prevHeights, const CBlockIndex& block);

/** Whether the locks are satisfied in block, which must have a predecessor. */
bool EvaluateSequenceLocks(const CBlockIndex& block, std::pair<int, int64_t> lockPair);

/** Both of the above in one. */
bool SequenceLocks(const CTransaction& tx, int flags, std::vector<int>& prevHeights, const CBlockIndex& block);

/** Signature operations of every scriptSig and output script, counted the legacy
 *  (inaccurate) way. */
unsigned int GetLegacySigOpCount(const CTransaction& tx);

/** Signature operations of the redeem scripts of the pay-to-script-hash inputs;
 *  every input's coin must be in inputs. */
unsigned int GetP2SHSigOpCount(const CTransaction& tx, const CCoinsViewCache& inputs);

/** The signature-operation cost: legacy and (with SCRIPT_VERIFY_P2SH) P2SH
 *  operations count WITNESS_SCALE_FACTOR each, witness operations one each; a
 *  coinbase counts only its legacy operations. Every input's coin must be in
 *  inputs. flags are script verification flags. */
int64_t GetTransactionSigOpCost(const CTransaction& tx, const CCoinsViewCache& inputs, uint32_t flags);

#endif // ZELNO_CONSENSUS_TX_VERIFY_H
