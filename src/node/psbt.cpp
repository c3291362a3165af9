/*
 * Finds out what a PSBT lacks by trying to sign each input with a provider that has no keys and
 * reading what the attempt reports missing. AnalyzePSBT lets each input name its next role, takes
 * the smallest as the result for the whole, and adds a fee only if every spent output is known.
 * The size estimate comes last because it fills the PSBT with placeholder signatures; the PSBT is
 * taken by value, so the caller's object is untouched. Any inconsistency ends the analysis through
 * SetInvalid.
 */
#include <node/psbt.h>

#include <coins.h>
#include <consensus/tx_verify.h>
#include <policy/policy.h>
#include <policy/settings.h>
#include <util/strprintf.h>

#include <algorithm>
#include <cassert>

// Clears whatever the analysis had gathered so far, so an invalid PSBT never comes with partial
// results.
void PSBTAnalysis::SetInvalid(std::string err_msg)
{
    estimated_vsize = std::nullopt;
    estimated_feerate = std::nullopt;
    fee = std::nullopt;
    inputs.clear();
    next = PSBTRole::CREATOR;
    error = std::move(err_msg);
}

namespace {

/** Completes every input of the copy with placeholder signatures: the size of the
 *  finished transaction, or nothing when some input cannot be completed so. */
std::optional<size_t> EstimateVirtualSize(PartiallySignedTransaction& psbt)
{
    CMutableTransaction mtx(*psbt.tx);
    CCoinsView empty_view;
    // The sigop count below looks up spent outputs here; with an empty base view it finds just the
    // coins added in the loop.
    CCoinsViewCache view(&empty_view);
    for (size_t i = 0; i < mtx.vin.size(); ++i) {
        const int index = static_cast<int>(i);
        CTxOut utxo;
        // Signing must precede the copying below, since it is what fills the input's final
        // scripts.
        if (!SignPSBTInput(DUMMY_SIGNING_PROVIDER, psbt, index, nullptr, SIGHASH_ALL)) return std::nullopt;
        if (!psbt.GetInputUTXO(utxo, index)) return std::nullopt;
        mtx.vin[i].scriptSig = psbt.inputs[i].final_scriptSig;
        mtx.vin[i].scriptWitness = psbt.inputs[i].final_scriptwitness;
        // Overwriting is allowed so that two inputs naming the same prevout do not make AddCoin
        // throw. Height 1 and the non-coinbase flag are fillers: sigop counting needs only the
        // output.
        view.AddCoin(mtx.vin[i].prevout, Coin(utxo, 1, false), /*possible_overwrite=*/true);
    }
    const CTransaction tx(mtx);
    // Sigops count because a transaction heavy in them is given a larger virtual size than its
    // bytes alone would give.
    const int64_t sigop_cost = GetTransactionSigOpCost(tx, view, STANDARD_SCRIPT_VERIFY_FLAGS);
    return static_cast<size_t>(GetVirtualTransactionSize(tx, sigop_cost, ::nBytesPerSigOp));
}

} // namespace

PSBTAnalysis AnalyzePSBT(PartiallySignedTransaction psbt)
{
    PSBTAnalysis result;
    const CMutableTransaction& tx = *psbt.tx;
    result.inputs.resize(tx.vin.size());
    const PrecomputedTransactionData txdata = PrecomputePSBTData(psbt);

    CAmount in_amount = 0;
    bool calc_fee = true;
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        const int index = static_cast<int>(i);
        PSBTInput& input = psbt.inputs[i];
        PSBTInputAnalysis& input_analysis = result.inputs[i];
        // Starts at the last role; the branches below lower it, and an input that is already final
        // keeps it.
        input_analysis.next = PSBTRole::EXTRACTOR;

        CTxOut utxo;
        if (psbt.GetInputUTXO(utxo, index)) {
            // The single value is tested first, so the sum is formed from two in-range amounts and
            // cannot overflow.
            if (!MoneyRange(utxo.nValue) || !MoneyRange(in_amount + utxo.nValue)) {
                result.SetInvalid(strprintf("PSBT is not valid. Input %u has invalid value", i));
                return result;
            }
            in_amount += utxo.nValue;
            input_analysis.has_utxo = true;
        } else {
            // The lookup also fails when the previous transaction is present but has no such
            // output, for example prevout.n 2 with two outputs. That is a contradiction, whereas
            // an absent UTXO is merely work for the updater.
            if (input.non_witness_utxo && tx.vin[i].prevout.n >= input.non_witness_utxo->vout.size()) {
                result.SetInvalid(strprintf("PSBT is not valid. Input %u specifies invalid prevout", i));
                return result;
            }
            input_analysis.has_utxo = false;
            input_analysis.is_final = false;
            input_analysis.next = PSBTRole::UPDATER;
            // One unknown amount rules out a fee for the whole transaction, but the remaining
            // inputs are still analysed.
            calc_fee = false;
            continue;
        }

        if (utxo.scriptPubKey.IsUnspendable()) {
            result.SetInvalid(strprintf("PSBT is not valid. Input %u spends unspendable output", i));
            return result;
        }

        if (PSBTInputSigned(input)) {
            input_analysis.is_final = true;
            continue;
        }
        input_analysis.is_final = false;
        SignatureData outdata;
        // Success without keys means the data already in the PSBT completes the input, leaving
        // only finalizing.
        if (SignPSBTInput(DUMMY_SIGNING_PROVIDER, psbt, index, &txdata, SIGHASH_ALL, &outdata)) {
            input_analysis.next = PSBTRole::FINALIZER;
            continue;
        }
        input_analysis.missing_pubkeys = outdata.missing_pubkeys;
        input_analysis.missing_sigs = outdata.missing_sigs;
        input_analysis.missing_redeem_script = outdata.missing_redeem_script;
        input_analysis.missing_witness_script = outdata.missing_witness_script;
        // A signer can act only when signatures are the sole gap. One missing signature gives
        // SIGNER; the same plus a missing public key gives UPDATER, as does a failure that reports
        // nothing missing.
        const bool only_sigs_missing = outdata.missing_pubkeys.empty() && outdata.missing_redeem_script.IsNull() &&
                                       outdata.missing_witness_script.IsNull() && !outdata.missing_sigs.empty();
        input_analysis.next = only_sigs_missing ? PSBTRole::SIGNER : PSBTRole::UPDATER;
    }

    result.next = PSBTRole::EXTRACTOR;
    // Inputs at EXTRACTOR, SIGNER and UPDATER give UPDATER; a transaction without inputs stays at
    // EXTRACTOR.
    for (const PSBTInputAnalysis& input_analysis : result.inputs) result.next = std::min(result.next, input_analysis.next);
    assert(result.next > PSBTRole::CREATOR);

    if (!calc_fee) return result;

    CAmount out_amount = 0;
    for (const CTxOut& out : tx.vout) {
        // Once outside the money range the sum stays there.
        if (!MoneyRange(out_amount) || !MoneyRange(out.nValue) || !MoneyRange(out_amount + out.nValue)) {
            out_amount = -1;
        } else {
            out_amount += out.nValue;
        }
    }
    if (!MoneyRange(out_amount)) {
        result.SetInvalid("PSBT is not valid. Output amount invalid");
        return result;
    }
    // Inputs of 5 and outputs of 7 give -2, which is reported, not treated as invalid.
    result.fee = in_amount - out_amount;

    // If the estimate fails, the fee stands and size and fee rate stay unset.
    if (const std::optional<size_t> vsize = EstimateVirtualSize(psbt)) {
        result.estimated_vsize = *vsize;
        result.estimated_feerate = CFeeRate(*result.fee, static_cast<uint32_t>(*vsize));
    }
    return result;
}
