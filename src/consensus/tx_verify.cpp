/*
 * Judges a transaction against the chain and the coins it spends. Relative lock times take two
 * steps: CalculateSequenceLocks reduces all inputs to one height and one time, and
 * EvaluateSequenceLocks compares that pair with a block. CheckTxInputs and the signature-operation
 * counters look up coins through SpentCoin, which asserts that the coin is unspent, so presence
 * has to be established first. CheckTxInputs does that itself with HaveInputs; the counters leave
 * it to their caller.
 */
#include <consensus/tx_verify.h>

#include <chain.h>
#include <coins.h>
#include <consensus/consensus.h>
#include <consensus/validation.h>
#include <primitives/transaction.h>
#include <script/verify_script.h>
#include <script/script.h>
#include <script/verify_flags.h>
#include <util/moneystr.h>
#include <util/strprintf.h>

#include <algorithm>
#include <cassert>

bool IsFinalTx(const CTransaction& tx, int nBlockHeight, int64_t nBlockTime)
{
    if (tx.nLockTime == 0) return true;
    // One field holds either a height or a time, and its size decides which of the two arguments
    // it is compared with. The comparison is strict: a lock time of 100 is passed at height 101
    // but not at height 100.
    const int64_t limit = tx.nLockTime < LOCKTIME_THRESHOLD ? int64_t{nBlockHeight} : nBlockTime;
    if (int64_t{tx.nLockTime} < limit) return true;
    // A lock time in the future is void when no input can still be replaced.
    return std::all_of(tx.vin.begin(), tx.vin.end(), [](const CTxIn& txin) { return txin.nSequence == CTxIn::SEQUENCE_FINAL; });
}

std::pair<int, int64_t> CalculateSequenceLocks(const CTransaction& tx, int flags, std::vector<int>& prevHeights, const CBlockIndex& block)
{
    assert(prevHeights.size() == tx.vin.size());

    // Lock-time semantics: the last height and time at which the transaction is
    // still invalid, so -1 means no constraint.
    int nMinHeight = -1;
    int64_t nMinTime = -1;

    // Version 2 and above, read unsigned, opt in; so negative versions do too.
    const bool fEnforceZLP68 = static_cast<uint32_t>(tx.nVersion) >= 2 && (flags & LOCKTIME_VERIFY_SEQUENCE);
    // Returning here leaves prevHeights untouched; entries are zeroed only when the locks are
    // enforced.
    if (!fEnforceZLP68) return {nMinHeight, nMinTime};

    for (size_t txinIndex = 0; txinIndex < tx.vin.size(); txinIndex++) {
        const CTxIn& txin = tx.vin[txinIndex];
        if (txin.nSequence & CTxIn::SEQUENCE_LOCKTIME_DISABLE_FLAG) {
            // Callers computing lock points later rely on this.
            prevHeights[txinIndex] = 0;
            continue;
        }
        const int nCoinHeight = prevHeights[txinIndex];
        const int64_t lock_value = txin.nSequence & CTxIn::SEQUENCE_LOCKTIME_MASK;
        // The clamp to 0 below keeps a coin created at height 0 from asking for an ancestor at
        // height -1.
        if (txin.nSequence & CTxIn::SEQUENCE_LOCKTIME_TYPE_FLAG) {
            // Time locks count from the median time past of the block before the
            // one that created the coin.
            const int64_t nCoinTime = block.GetAncestor(std::max(nCoinHeight - 1, 0))->GetMedianTimePast();
            // The shift turns lock units into seconds: with a granularity of 9, a value of 2 means
            // 1024 seconds. Subtracting 1 turns the first valid time into the last invalid one,
            // and the maximum lets the strictest input decide.
            nMinTime = std::max(nMinTime, nCoinTime + (lock_value << CTxIn::SEQUENCE_LOCKTIME_GRANULARITY) - 1);
        } else {
            // A coin from height 100 with a lock value of 10 gives 109, so block 110 is the first
            // that may hold the transaction. A value of 0 gives 99, which allows the coin's own
            // block.
            nMinHeight = std::max(nMinHeight, nCoinHeight + static_cast<int>(lock_value) - 1);
        }
    }
    return {nMinHeight, nMinTime};
}

bool EvaluateSequenceLocks(const CBlockIndex& block, std::pair<int, int64_t> lockPair)
{
    assert(block.pprev);
    // Time locks are measured against the predecessor's median time past, not against the block's
    // own timestamp.
    const int64_t nBlockTime = block.pprev->GetMedianTimePast();
    // Both comparisons are strict because the pair holds the last invalid values; the -1 of an
    // absent constraint is below every real height.
    return lockPair.first < block.nHeight && lockPair.second < nBlockTime;
}

bool SequenceLocks(const CTransaction& tx, int flags, std::vector<int>& prevHeights, const CBlockIndex& block)
{
    // The caller's prevHeights is changed here too, since CalculateSequenceLocks zeroes the
    // entries of inputs with disabled locks.
    return EvaluateSequenceLocks(block, CalculateSequenceLocks(tx, flags, prevHeights, block));
}

unsigned int GetLegacySigOpCount(const CTransaction& tx)
{
    unsigned int nSigOps = 0;
    // This needs no coin lookup, so a coinbase's scriptSig is counted like any other.
    for (const CTxIn& txin : tx.vin) nSigOps += txin.scriptSig.GetSigOpCount(false);
    for (const CTxOut& txout : tx.vout) nSigOps += txout.scriptPubKey.GetSigOpCount(false);
    return nSigOps;
}

namespace {

/** The coin an input spends; the caller has checked that it is there. */
const Coin& SpentCoin(const CCoinsViewCache& inputs, const CTxIn& txin)
{
    const Coin& coin = inputs.AccessCoin(txin.prevout);
    assert(!coin.IsSpent());
    return coin;
}

} // namespace

unsigned int GetP2SHSigOpCount(const CTransaction& tx, const CCoinsViewCache& inputs)
{
    // A coinbase input refers to no coin, so the lookup in the loop would trip the assertion in
    // SpentCoin.
    if (tx.IsCoinBase()) return 0;
    unsigned int nSigOps = 0;
    for (const CTxIn& txin : tx.vin) {
        const CTxOut& prevout = SpentCoin(inputs, txin).out;
        // The spent output only commits to a hash; the redeem script itself is taken from
        // scriptSig, which is why that is passed in.
        if (prevout.scriptPubKey.IsPayToScriptHash()) nSigOps += prevout.scriptPubKey.GetSigOpCount(txin.scriptSig);
    }
    return nSigOps;
}

int64_t GetTransactionSigOpCost(const CTransaction& tx, const CCoinsViewCache& inputs, uint32_t flags)
{
    // The count is widened to 64 bits before it is multiplied. With a factor of 4, two legacy, one
    // P2SH and three witness operations cost 8 + 4 + 3 = 15.
    int64_t nSigOps = int64_t{GetLegacySigOpCount(tx)} * WITNESS_SCALE_FACTOR;
    if (tx.IsCoinBase()) return nSigOps;
    if (flags & SCRIPT_VERIFY_P2SH) nSigOps += int64_t{GetP2SHSigOpCount(tx, inputs)} * WITNESS_SCALE_FACTOR;
    // The coins are looked up for every input even when the P2SH flag is off, so the precondition
    // on inputs does not depend on flags.
    for (const CTxIn& txin : tx.vin) {
        const CTxOut& prevout = SpentCoin(inputs, txin).out;
        nSigOps += CountWitnessSigOps(txin.scriptSig, prevout.scriptPubKey, &txin.scriptWitness, flags);
    }
    return nSigOps;
}

bool Consensus::CheckTxInputs(const CTransaction& tx, TxValidationState& state, const CCoinsViewCache& inputs, int nSpendHeight, CAmount& txfee)
{
    // This has to come before the loop: SpentCoin would assert on a missing coin, whereas here it
    // becomes an ordinary rejection.
    if (!inputs.HaveInputs(tx)) {
        return state.Invalid(TxValidationResult::TX_MISSING_INPUTS, "bad-txns-inputs-missingorspent",
                             strprintf("%s: inputs missing/spent", __func__));
    }

    CAmount nValueIn = 0;
    for (const CTxIn& txin : tx.vin) {
        const Coin& coin = SpentCoin(inputs, txin);
        // The required depth depends on the height at which the coin was created, not on the
        // spending height. A coin from height 100 spent at height 150 has depth 50 and is refused
        // if the maturity for height 100 is more than 50.
        if (coin.IsCoinBase() && nSpendHeight - static_cast<int>(coin.nHeight) < CoinbaseMaturity(coin.nHeight)) {
            return state.Invalid(TxValidationResult::TX_PREMATURE_SPEND, "bad-txns-premature-spend-of-coinbase",
                                 strprintf("tried to spend coinbase at depth %d", nSpendHeight - static_cast<int>(coin.nHeight)));
        }
        // Each value is checked before it is added, so the sum cannot overflow.
        if (!MoneyRange(coin.out.nValue)) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-inputvalues-outofrange");
        // An outpoint listed twice would be added twice; CheckTransaction is what refuses such
        // transactions.
        nValueIn += coin.out.nValue;
        if (!MoneyRange(nValueIn)) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-inputvalues-outofrange");
    }

    const CAmount value_out = tx.GetValueOut();
    if (nValueIn < value_out) {
        return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-in-belowout",
                             strprintf("value in (%s) < value out (%s)", FormatMoney(nValueIn), FormatMoney(value_out)));
    }

    const CAmount txfee_aux = nValueIn - value_out;
    if (!MoneyRange(txfee_aux)) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-fee-outofrange");

    // The output parameter is written only after the last check, so a failed call leaves the
    // caller's value as it was.
    txfee = txfee_aux;
    return true;
}
