/*
 * Moves signing data between the per-input and per-output records of a partially signed
 * transaction and the script solver, and turns completed records into a final transaction. A
 * signing step is a round trip: FillSignatureData loads a record into a SignatureData,
 * ProduceSignature extends it, and FromSignatureData stores the result. FinalizePSBT makes the
 * same trip with a provider that has no keys, so only signatures already collected can complete a
 * script. Merging fills gaps and keeps what a record already holds. Records belong to transaction
 * inputs and outputs by index, so the lists must grow together.
 */
#include <psbt.h>

#include <script/standard.h>

#include <cassert>
#include <stdexcept>

namespace {

/** Adds every entry of from whose key to is missing. */
template <typename Map>
void UniteInto(Map& to, const Map& from)
{
    // insert skips keys already present, so the receiving map's entries win and repeating a merge
    // changes nothing.
    to.insert(from.begin(), from.end());
}

void TakeIfEmpty(CScript& to, const CScript& from)
{
    if (to.empty() && !from.empty()) to = from;
}

void AddKnownPubKeys(const PSBTKeyPaths& paths, SignatureData& sigdata)
{
    // Rekeys from the full public key to its hash, the form SignatureData uses; emplace leaves an
    // entry that sigdata already has.
    for (const auto& [pubkey, origin] : paths) sigdata.known_pubkeys.emplace(pubkey.GetID(), std::make_pair(pubkey, origin));
}

void TakeKnownPubKeys(const SignatureData& sigdata, PSBTKeyPaths& paths)
{
    // The reverse of AddKnownPubKeys: the hash is dropped because the entry carries the full
    // public key.
    for (const auto& [keyid, entry] : sigdata.known_pubkeys) paths.emplace(entry.first, entry.second);
}

} // namespace

bool PSBTInput::IsNull() const
{
    return !non_witness_utxo && witness_utxo.IsNull() && partial_signatures.empty() && unknown.empty() &&
           zlp32_derivs.empty() && redeem_script.empty() && witness_script.empty();
}

void PSBTInput::FillSignatureData(SignatureData& sigdata) const
{
    // A scriptSig and a witness can both be final, as when a witness program is nested in a script
    // hash, so both are tested before the return.
    if (!final_scriptSig.empty()) {
        sigdata.scriptSig = final_scriptSig;
        sigdata.complete = true;
    }
    if (!final_scriptwitness.IsNull()) {
        sigdata.scriptWitness = final_scriptwitness;
        sigdata.complete = true;
    }
    // Final data needs no solving, so the partial fields stay out. This also holds for a sigdata
    // that came in complete.
    if (sigdata.complete) return;

    UniteInto(sigdata.signatures, partial_signatures);
    if (!redeem_script.empty()) sigdata.redeem_script = redeem_script;
    if (!witness_script.empty()) sigdata.witness_script = witness_script;
    AddKnownPubKeys(zlp32_derivs, sigdata);
}

void PSBTInput::FromSignatureData(const SignatureData& sigdata)
{
    // Completion drops what was only needed to reach it; the UTXOs, sighash and unknown records
    // stay.
    if (sigdata.complete) {
        partial_signatures.clear();
        zlp32_derivs.clear();
        redeem_script.clear();
        witness_script.clear();
        if (!sigdata.scriptSig.empty()) final_scriptSig = sigdata.scriptSig;
        if (!sigdata.scriptWitness.IsNull()) final_scriptwitness = sigdata.scriptWitness;
        return;
    }
    UniteInto(partial_signatures, sigdata.signatures);
    TakeIfEmpty(redeem_script, sigdata.redeem_script);
    TakeIfEmpty(witness_script, sigdata.witness_script);
    TakeKnownPubKeys(sigdata, zlp32_derivs);
}

void PSBTInput::Merge(const PSBTInput& other)
{
    if (!non_witness_utxo && other.non_witness_utxo) non_witness_utxo = other.non_witness_utxo;
    if (witness_utxo.IsNull() && !other.witness_utxo.IsNull()) witness_utxo = other.witness_utxo;
    UniteInto(partial_signatures, other.partial_signatures);
    UniteInto(zlp32_derivs, other.zlp32_derivs);
    UniteInto(unknown, other.unknown);
    TakeIfEmpty(redeem_script, other.redeem_script);
    TakeIfEmpty(witness_script, other.witness_script);
    // Final data can arrive beside partial data already held here. Nothing is cleared, but
    // PSBTInput::Serialize then leaves the partial data out.
    TakeIfEmpty(final_scriptSig, other.final_scriptSig);
    if (final_scriptwitness.IsNull() && !other.final_scriptwitness.IsNull()) final_scriptwitness = other.final_scriptwitness;
}

bool PSBTOutput::IsNull() const
{
    return redeem_script.empty() && witness_script.empty() && zlp32_derivs.empty() && unknown.empty();
}

void PSBTOutput::FillSignatureData(SignatureData& sigdata) const
{
    if (!redeem_script.empty()) sigdata.redeem_script = redeem_script;
    if (!witness_script.empty()) sigdata.witness_script = witness_script;
    AddKnownPubKeys(zlp32_derivs, sigdata);
}

void PSBTOutput::FromSignatureData(const SignatureData& sigdata)
{
    // sigdata.complete is not consulted, unlike for an input: an output has no final fields, so
    // whatever was learned just fills gaps.
    TakeIfEmpty(redeem_script, sigdata.redeem_script);
    TakeIfEmpty(witness_script, sigdata.witness_script);
    TakeKnownPubKeys(sigdata, zlp32_derivs);
}

void PSBTOutput::Merge(const PSBTOutput& other)
{
    UniteInto(zlp32_derivs, other.zlp32_derivs);
    UniteInto(unknown, other.unknown);
    TakeIfEmpty(redeem_script, other.redeem_script);
    TakeIfEmpty(witness_script, other.witness_script);
}

PartiallySignedTransaction::PartiallySignedTransaction(const CMutableTransaction& tx_in)
    : tx(tx_in), inputs(tx_in.vin.size()), outputs(tx_in.vout.size())
{
}

bool PartiallySignedTransaction::IsNull() const
{
    return !tx && inputs.empty() && outputs.empty() && unknown.empty();
}

bool PartiallySignedTransaction::AddInput(const CTxIn& txin, PSBTInput& psbtin)
{
    // The scan comes before any change, so a refused input keeps psbtin's signatures too. tx must
    // be present, as it is dereferenced here.
    for (const CTxIn& existing : tx->vin) {
        if (existing == txin) return false;
    }
    tx->vin.push_back(txin);
    // Signatures commit to the transaction they were made for, so ones brought from elsewhere
    // cannot be assumed to fit tx. The caller's own object is cleared, not just the appended copy.
    psbtin.partial_signatures.clear();
    psbtin.final_scriptSig.clear();
    psbtin.final_scriptwitness.SetNull();
    inputs.push_back(psbtin);
    return true;
}

bool PartiallySignedTransaction::AddOutput(const CTxOut& txout, const PSBTOutput& psbtout)
{
    tx->vout.push_back(txout);
    outputs.push_back(psbtout);
    return true;
}

bool PartiallySignedTransaction::Merge(const PartiallySignedTransaction& other)
{
    // Records built in memory may lack a transaction; only two such merge.
    if (tx.has_value() != other.tx.has_value()) return false;
    if (tx && tx->GetHash() != other.tx->GetHash()) return false;
    // Both bounds matter when neither side has a transaction, as the counts may then differ: with
    // 3 records here and 2 in other, indexes 0 and 1 merge and record 2 stays as it was.
    for (size_t i = 0; i < inputs.size() && i < other.inputs.size(); ++i) inputs[i].Merge(other.inputs[i]);
    for (size_t i = 0; i < outputs.size() && i < other.outputs.size(); ++i) outputs[i].Merge(other.outputs[i]);
    UniteInto(unknown, other.unknown);
    return true;
}

bool PartiallySignedTransaction::GetInputUTXO(CTxOut& utxo, int input_index) const
{
    const PSBTInput& input = inputs[input_index];
    const COutPoint& prevout = tx->vin[input_index].prevout;
    if (input.non_witness_utxo) {
        // The range test must precede the indexing: with 2 outputs, n may be 0 or 1. The hash test
        // then ties the amount and script to the outpoint.
        if (prevout.n >= input.non_witness_utxo->vout.size()) return false;
        if (input.non_witness_utxo->GetHash() != prevout.hash) return false;
        utxo = input.non_witness_utxo->vout[prevout.n];
        return true;
    }
    if (!input.witness_utxo.IsNull()) {
        utxo = input.witness_utxo;
        return true;
    }
    return false;
}

std::string PSBTRoleName(PSBTRole role)
{
    switch (role) {
    case PSBTRole::CREATOR: return "creator";
    case PSBTRole::UPDATER: return "updater";
    case PSBTRole::SIGNER: return "signer";
    case PSBTRole::FINALIZER: return "finalizer";
    case PSBTRole::EXTRACTOR: return "extractor";
    }
    assert(false);
    return "";
}

bool PSBTInputSigned(const PSBTInput& input)
{
    return !input.final_scriptSig.empty() || !input.final_scriptwitness.IsNull();
}

size_t CountPSBTUnsignedInputs(const PartiallySignedTransaction& psbt)
{
    size_t count = 0;
    for (const PSBTInput& input : psbt.inputs) {
        // An input with partial signatures still counts until it is finalised.
        if (!PSBTInputSigned(input)) ++count;
    }
    return count;
}

bool PSBTCanSpend(const CScript& script_pub_key)
{
    std::vector<std::vector<unsigned char>> solutions;
    const TxoutType type = Solver(script_pub_key, solutions);
    // Every other type gives true, including scripts that Solver cannot classify.
    return type != TxoutType::WITNESS_V2_MLDSA && type != TxoutType::WITNESS_V3_SLHDSA;
}

std::vector<unsigned int> PostQuantumPSBTInputs(const PartiallySignedTransaction& psbt)
{
    std::vector<unsigned int> found;
    for (unsigned int i = 0; i < psbt.inputs.size(); ++i) {
        CTxOut spent;
        // The tx test must come before GetInputUTXO, which dereferences tx. An input whose
        // previous output is unknown is skipped, not reported.
        if (PSBTInputSigned(psbt.inputs[i]) || !psbt.tx || !psbt.GetInputUTXO(spent, static_cast<int>(i))) continue;
        if (!PSBTCanSpend(spent.scriptPubKey)) found.push_back(i);
    }
    return found;
}

void UpdatePSBTOutput(const SigningProvider& provider, PartiallySignedTransaction& psbt, int index)
{
    assert(psbt.tx);
    const CTxOut& out = psbt.tx->vout.at(index);
    PSBTOutput& psbt_out = psbt.outputs.at(index);

    SignatureData sigdata;
    psbt_out.FillSignatureData(sigdata);
    // Solving the output script teaches the record its scripts and key origins;
    // a provider without private keys makes no signature.
    const MutableTransactionSignatureCreator creator(*psbt.tx, /*input_idx=*/0, out.nValue, SIGHASH_ALL);
    ProduceSignature(provider, creator, out.scriptPubKey, sigdata);
    psbt_out.FromSignatureData(sigdata);
}

PrecomputedTransactionData PrecomputePSBTData(const PartiallySignedTransaction& psbt)
{
    const CMutableTransaction& tx = *psbt.tx;
    std::vector<CTxOut> utxos(tx.vin.size());
    bool have_all = true;
    // One unknown output ends the loop, because the list is only passed on whole; the outputs
    // gathered so far are then dropped and Init gets an empty list.
    for (size_t i = 0; i < tx.vin.size() && have_all; ++i) have_all = psbt.GetInputUTXO(utxos[i], static_cast<int>(i));
    PrecomputedTransactionData txdata;
    if (have_all) {
        txdata.Init(tx, std::move(utxos), /*force=*/true);
    } else {
        txdata.Init(tx, {}, /*force=*/true);
    }
    return txdata;
}

bool SignPSBTInput(const SigningProvider& provider, PartiallySignedTransaction& psbt, int index,
                   const PrecomputedTransactionData* txdata, int sighash, SignatureData* out_sigdata)
{
    PSBTInput& input = psbt.inputs.at(index);
    const CMutableTransaction& tx = *psbt.tx;
    const COutPoint& prevout = tx.vin.at(index).prevout;
    // A final input returns before its UTXO is looked at, and out_sigdata stays unwritten.
    if (PSBTInputSigned(input)) return true;

    SignatureData sigdata;
    input.FillSignatureData(sigdata);

    CTxOut utxo;
    bool require_witness_sig = false;
    if (input.non_witness_utxo) {
        if (prevout.n >= input.non_witness_utxo->vout.size()) return false;
        if (input.non_witness_utxo->GetHash() != prevout.hash) return false;
        utxo = input.non_witness_utxo->vout[prevout.n];
    } else if (!input.witness_utxo.IsNull()) {
        utxo = input.witness_utxo;
        // The amount of a witness UTXO is signed only by witness signatures.
        require_witness_sig = true;
    } else {
        return false;
    }

    // Cleared so that the flag read after ProduceSignature tells how this script was solved.
    sigdata.witness = false;
    bool complete;
    if (txdata == nullptr) {
        complete = ProduceSignature(provider, DUMMY_SIGNATURE_CREATOR, utxo.scriptPubKey, sigdata);
    } else {
        const MutableTransactionSignatureCreator creator(tx, static_cast<unsigned int>(index), utxo.nValue, txdata,
                                                         sighash);
        complete = ProduceSignature(provider, creator, utxo.scriptPubKey, sigdata);
    }
    // Leaves before FromSignatureData, so signatures made for a non-witness script are dropped and
    // the record stays unchanged; out_sigdata is not filled either.
    if (require_witness_sig && !sigdata.witness) return false;

    input.FromSignatureData(sigdata);
    // A witness spend also records the spent output itself, even when it came from the full
    // previous transaction; both are then serialized.
    if (sigdata.witness) input.witness_utxo = utxo;

    if (out_sigdata) {
        out_sigdata->missing_pubkeys = sigdata.missing_pubkeys;
        out_sigdata->missing_sigs = sigdata.missing_sigs;
        out_sigdata->missing_redeem_script = sigdata.missing_redeem_script;
        out_sigdata->missing_witness_script = sigdata.missing_witness_script;
    }
    return complete;
}

bool FinalizePSBT(PartiallySignedTransaction& psbt)
{
    const PrecomputedTransactionData txdata = PrecomputePSBTData(psbt);
    bool complete = true;
    for (size_t i = 0; i < psbt.tx->vin.size(); ++i) {
        // Using &= instead of && keeps the loop going after a failure: if inputs 0 and 2 can be
        // completed and 1 cannot, 0 and 2 are still finalised and the result is false.
        complete &= SignPSBTInput(DUMMY_SIGNING_PROVIDER, psbt, static_cast<int>(i), &txdata, SIGHASH_ALL, nullptr);
    }
    return complete;
}

bool FinalizeAndExtractPSBT(PartiallySignedTransaction& psbt, CMutableTransaction& result)
{
    // A failure leaves result alone but not psbt: inputs that did complete stay final.
    if (!FinalizePSBT(psbt)) return false;
    result = *psbt.tx;
    for (size_t i = 0; i < result.vin.size(); ++i) {
        result.vin[i].scriptSig = psbt.inputs[i].final_scriptSig;
        result.vin[i].scriptWitness = psbt.inputs[i].final_scriptwitness;
    }
    return true;
}

TransactionError CombinePSBTs(PartiallySignedTransaction& out, const std::vector<PartiallySignedTransaction>& psbts)
{
    assert(!psbts.empty());
    // The first PSBT is the base, so its values win: a redeem script from psbts[1] is taken only
    // if psbts[0] has none, and one from psbts[2] only if neither has. The sighash values kept are
    // also those of psbts[0].
    out = psbts[0];
    for (size_t i = 1; i < psbts.size(); ++i) {
        if (!out.Merge(psbts[i])) return TransactionError::PSBTS_INCOMPATIBLE;
    }
    return TransactionError::NONE;
}
