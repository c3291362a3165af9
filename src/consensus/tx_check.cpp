/*
 * Runs the transaction's own rules as one straight sequence that stops at the first broken one, so
 * the order of the checks decides which reject reason is reported when several rules are broken.
 */
#include <consensus/tx_check.h>

#include <consensus/amount.h>
#include <consensus/consensus.h>
#include <consensus/validation.h>
#include <primitives/transaction.h>
#include <serialize.h>
#include <version.h>

#include <set>

bool CheckTransaction(const CTransaction& tx, TxValidationState& state)
{
    if (tx.vin.empty()) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-vin-empty");
    if (tx.vout.empty()) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-vout-empty");
    // Measured without the witness: its size is bounded by the block's weight.
    if (SerializedSize(tx, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS) * WITNESS_SCALE_FACTOR > MAX_BLOCK_WEIGHT) {
        return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-oversize");
    }

    CAmount value_out = 0;
    for (const CTxOut& out : tx.vout) {
        if (out.nValue < 0) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-vout-negative");
        if (out.nValue > MAX_MONEY) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-vout-toolarge");
        // Both operands are already known to be at most MAX_MONEY, so the sum is at most twice
        // that when it is tested.
        value_out += out.nValue;
        if (!MoneyRange(value_out)) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-txouttotal-toolarge");
    }

    std::set<COutPoint> spent;
    for (const CTxIn& in : tx.vin) {
        // This runs before the null check below, so two null outpoints are reported as a
        // duplicate.
        if (!spent.insert(in.prevout).second) {
            return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-inputs-duplicate");
        }
    }

    if (tx.IsCoinBase()) {
        // The index is valid because an empty vin was refused at the top.
        if (tx.vin[0].scriptSig.size() < 2 || tx.vin[0].scriptSig.size() > 100) {
            return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-cb-length");
        }
    } else {
        for (const CTxIn& in : tx.vin) {
            // One null outpoint beside an ordinary input does not make a coinbase, so it is
            // refused here.
            if (in.prevout.IsNull()) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-prevout-null");
        }
    }
    return true;
}
