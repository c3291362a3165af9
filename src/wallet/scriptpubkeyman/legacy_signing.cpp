// Signing of transactions (post-quantum inputs included), PSBT filling and signed
// messages.

#include <wallet/scriptpubkeyman/legacy.h>

#include <psbt.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <util/message.h>
#include <wallet/scriptpubkeyman/pq_sign.h>

namespace wallet {

// Signs in two passes: the ordinary signer first, then the post-quantum one, which fetches its
// keys through GetPQKey. The first pass's return value is dropped, because post-quantum inputs are
// not signed yet at that point; what input_errors holds after the second pass decides the result.
bool LegacyScriptPubKeyMan::SignTransaction(CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins, int sighash,
                                            std::map<int, std::string>& input_errors) const
{
    // A post-quantum signature always commits to the whole transaction: any
    // other hash type leaves those inputs to the ordinary signer, which cannot
    // sign them.
    if (static_cast<unsigned int>(sighash) > SIGHASH_ALL) {
        // The unsigned cast sends negative values here too. Both 0 and SIGHASH_ALL go on below and
        // sign as SIGHASH_ALL.
        return ::SignTransaction(tx, this, coins, sighash, input_errors);
    }
    ::SignTransaction(tx, this, coins, SIGHASH_ALL, input_errors);
    SignPQInputs(tx, coins,
                 [this](const uint256& id, OutputType& type, std::vector<unsigned char>& pubkey, SecureBytes& secret) {
                     return GetPQKey(id, type, pubkey, secret);
                 },
                 input_errors);
    return input_errors.empty();
}

// An error part way returns at once and leaves the inputs before it as already filled, so a caller
// must not take it to mean an unchanged psbt.
TransactionError LegacyScriptPubKeyMan::FillPSBT(PartiallySignedTransaction& psbt, const PrecomputedTransactionData& txdata,
                                                 int sighash_type, bool sign, bool zlp32derivs, int* n_signed) const
{
    if (n_signed) *n_signed = 0;
    if (!psbt.tx) return TransactionError::PSBT_MALFORMED;
    const HidingSigningProvider input_provider(this, /*hide_private_keys=*/!sign, /*hide_origins=*/!zlp32derivs);
    for (unsigned int i = 0; i < psbt.tx->vin.size(); ++i) {
        const PSBTInput& input = psbt.inputs.at(i);
        if (PSBTInputSigned(input)) continue;
        if (sign && input.sighash > 0 && input.sighash != sighash_type) return TransactionError::SIGHASH_DIFFERS;
        if (input.non_witness_utxo) {
            // An output number equal to the count is already out of range: prevout.n 2 needs at
            // least three outputs.
            if (psbt.tx->vin[i].prevout.n >= input.non_witness_utxo->vout.size()) {
                return TransactionError::INPUTS_MISSING_OR_SPENT;
            }
        } else if (input.witness_utxo.IsNull()) {
            continue;
        }
        SignPSBTInput(input_provider, psbt, i, &txdata, sighash_type);
        // Without sign, every input that got this far counts; with it, only one that is now
        // complete. Inputs complete beforehand, or lacking the output they spend, were skipped and
        // count in neither case.
        if (n_signed && (!sign || PSBTInputSigned(psbt.inputs.at(i)))) ++*n_signed;
    }
    const HidingSigningProvider output_provider(this, /*hide_private_keys=*/true, /*hide_origins=*/!zlp32derivs);
    for (unsigned int i = 0; i < psbt.tx->vout.size(); ++i) {
        UpdatePSBTOutput(output_provider, psbt, i);
    }
    return TransactionError::NONE;
}

SigningResult LegacyScriptPubKeyMan::SignMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) const
{
    CKey key;
    if (!GetKey(ToKeyID(pkhash), key)) return SigningResult::SIGN_NO_PRIVATE_KEY;
    return MessageSign(key, message, str_sig) ? SigningResult::SIGN_OK : SigningResult::SIGN_FAILED;
}

} // namespace wallet
