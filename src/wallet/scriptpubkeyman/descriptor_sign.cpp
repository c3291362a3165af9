// DescriptorScriptPubKeyMan: signing providers, transaction, message and PSBT
// signing, and key metadata.

#include <wallet/scriptpubkeyman/descriptor.h>

#include <psbt.h>
#include <script/sign.h>
#include <util/message.h>

namespace wallet {

// Turns a script or public key into the descriptor's index, expands the descriptor there into a
// provider of scripts and keys, and uses it to sign transactions, messages and PSBTs or to report
// key origins. The work has two stages. Under m_desc_lock, the index overload copies the cached
// public expansion and, if asked, records what a private expansion needs; ExpandPrivately then
// adds the private keys after the lock is released. Callers must hold the lock for the index
// overload, and a null provider means the script or key is unknown or the expansion failed.
std::unique_ptr<FlatSigningProvider> DescriptorScriptPubKeyMan::GetSigningProvider(int32_t index,
                                                                                   PrivateExpansion* expand) const
{
    AssertLockHeld(m_desc_lock);
    auto kept = m_solving_data.find(index);
    // A failed expansion is not stored, so a later call for the same index tries again.
    if (kept == m_solving_data.end()) {
        std::vector<CScript> scripts;
        FlatSigningProvider made;
        if (!m_wallet_descriptor.descriptor->ExpandFromCache(index, m_wallet_descriptor.cache, scripts, made)) {
            return nullptr;
        }
        kept = m_solving_data.emplace(index, std::move(made)).first;
    }
    // A copy goes out because callers add private keys to it; the entry in m_solving_data must
    // stay public.
    auto out_keys = std::make_unique<FlatSigningProvider>(kept->second);
    // Without private keys expand keeps its null descriptor, which makes ExpandPrivately return
    // the provider unchanged.
    if (expand && HavePrivateKeys()) {
        expand->descriptor = m_wallet_descriptor.descriptor;
        expand->keys.keys = GetKeys();
        expand->index = index;
    }
    return out_keys;
}

std::unique_ptr<FlatSigningProvider> DescriptorScriptPubKeyMan::ExpandPrivately(
    std::unique_ptr<FlatSigningProvider> provider, const PrivateExpansion& expand)
{
    if (provider && expand.descriptor) expand.descriptor->ExpandPrivate(expand.index, expand.keys, *provider);
    return provider;
}

std::unique_ptr<FlatSigningProvider> DescriptorScriptPubKeyMan::GetSigningProvider(const CScript& script,
                                                                                   bool include_private) const
{
    PrivateExpansion expand;
    std::unique_ptr<FlatSigningProvider> provider;
    {
        LOCK(m_desc_lock);
        const auto it = m_script_indexes.find(script);
        if (it == m_script_indexes.end()) return nullptr;
        provider = GetSigningProvider(it->second, include_private ? &expand : nullptr);
    }
    return ExpandPrivately(std::move(provider), expand);
}

// Unlike the script overload this always asks for private keys, so a caller that must not sign has
// to hide them itself, as FillPSBT does.
std::unique_ptr<FlatSigningProvider> DescriptorScriptPubKeyMan::GetSigningProvider(const CPubKey& pubkey) const
{
    PrivateExpansion expand;
    std::unique_ptr<FlatSigningProvider> provider;
    {
        LOCK(m_desc_lock);
        const auto it = m_pubkey_indexes.find(pubkey);
        if (it == m_pubkey_indexes.end()) return nullptr;
        provider = GetSigningProvider(it->second, &expand);
    }
    return ExpandPrivately(std::move(provider), expand);
}

std::unique_ptr<SigningProvider> DescriptorScriptPubKeyMan::GetSolvingProvider(const CScript& script) const
{
    return GetSigningProvider(script, false);
}

bool DescriptorScriptPubKeyMan::CanProvide(const CScript& script, SignatureData& /*sigdata*/)
{
    return IsMine(script) != ISMINE_NO;
}

bool DescriptorScriptPubKeyMan::SignTransaction(CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins,
                                                int sighash, std::map<int, std::string>& input_errors) const
{
    FlatSigningProvider keys;
    // Coins with scripts of other managers add nothing. The rest are merged into one provider, so
    // a single signing pass covers inputs at different indexes.
    for (const auto& [outpoint, coin] : coins) {
        const std::unique_ptr<FlatSigningProvider> found = GetSigningProvider(coin.out.scriptPubKey, true);
        if (found) keys = Merge(keys, *found);
    }
    return ::SignTransaction(tx, &keys, coins, sighash, input_errors);
}

SigningResult DescriptorScriptPubKeyMan::SignMessage(const std::string& message, const PKHash& pkhash,
                                                     std::string& str_sig) const
{
    // The lookup is by the pay-to-pubkey-hash script, so a key held only under another script type
    // ends in SIGN_NO_PRIVATE_KEY.
    const std::unique_ptr<FlatSigningProvider> keys = GetSigningProvider(GetScriptForDestination(pkhash), true);
    if (!keys) return SigningResult::SIGN_NO_PRIVATE_KEY;
    CKey key;
    if (!keys->GetKey(ToKeyID(pkhash), key)) return SigningResult::SIGN_NO_PRIVATE_KEY;
    if (!MessageSign(key, message, str_sig)) return SigningResult::SIGN_FAILED;
    return SigningResult::SIGN_OK;
}

// Inputs are handled in order and changed in place: an error return leaves earlier inputs already
// filled, and n_signed holds the count so far.
TransactionError DescriptorScriptPubKeyMan::FillPSBT(PartiallySignedTransaction& psbtx,
                                                     const PrecomputedTransactionData& txdata, int sighash_type,
                                                     bool sign, bool zlp32derivs, int* n_signed) const
{
    if (n_signed) *n_signed = 0;
    for (unsigned int i = 0; i < psbtx.tx->vin.size(); ++i) {
        const CTxIn& txin = psbtx.tx->vin[i];
        PSBTInput& input = psbtx.inputs.at(i);
        if (PSBTInputSigned(input)) continue;

        // The sighash the input asks for must be the one we sign with.
        if (sign && input.sighash > 0 && input.sighash != sighash_type) return TransactionError::SIGHASH_DIFFERS;

        CScript script;
        if (!input.witness_utxo.IsNull()) {
            script = input.witness_utxo.scriptPubKey;
        } else if (input.non_witness_utxo) {
            // Rejects an index past the previous transaction's outputs: with two outputs, n = 2
            // fails because 2 >= 2.
            if (txin.prevout.n >= input.non_witness_utxo->vout.size()) return TransactionError::INPUTS_MISSING_OR_SPENT;
            script = input.non_witness_utxo->vout[txin.prevout.n].scriptPubKey;
        } else {
            // With no UTXO data the script is unknown, so the input is passed over and not
            // counted.
            continue;
        }
        SignatureData sigdata;
        input.FillSignatureData(sigdata);

        FlatSigningProvider keys;
        const std::unique_ptr<FlatSigningProvider> script_keys = GetSigningProvider(script, sign);
        if (script_keys) {
            keys = Merge(keys, *script_keys);
        } else {
            // A script that is not ours may still be signed for by a key we know,
            // as the derivation paths say.
            for (const auto& [pubkey, origin] : input.zlp32_derivs) {
                const std::unique_ptr<FlatSigningProvider> pk_keys = GetSigningProvider(pubkey);
                if (pk_keys) keys = Merge(keys, *pk_keys);
            }
        }
        // The pubkey lookup above may have brought in private keys even when sign is false; the
        // wrapper hides them here, and the origins too unless derivation paths were requested.
        SignPSBTInput(HidingSigningProvider(&keys, !sign, !zlp32derivs), psbtx, i, &txdata, sighash_type);

        const bool signed_now = PSBTInputSigned(input);
        // When sign is false this counts inputs processed, not signed. Of three inputs, one
        // already signed, one without a UTXO and one filled in, n_signed becomes 1.
        if (n_signed && (signed_now || !sign)) ++*n_signed;
    }
    // Outputs that belong to this descriptor get their scripts and, if requested, key paths; no
    // private key is needed, so the solving provider serves.
    for (unsigned int i = 0; i < psbtx.tx->vout.size(); ++i) {
        const std::unique_ptr<SigningProvider> keys = GetSolvingProvider(psbtx.tx->vout.at(i).scriptPubKey);
        if (!keys) continue;
        UpdatePSBTOutput(HidingSigningProvider(keys.get(), true, !zlp32derivs), psbtx, i);
    }
    return TransactionError::NONE;
}

std::unique_ptr<CKeyMetadata> DescriptorScriptPubKeyMan::GetMetadata(const CTxDestination& dest) const
{
    const std::unique_ptr<FlatSigningProvider> provider = GetSigningProvider(GetScriptForDestination(dest), false);
    if (!provider) return nullptr;
    KeyOriginInfo origin;
    const CKeyID key_id = GetKeyForDestination(*provider, dest);
    // A destination with no single key, or a key without a recorded origin, gives null rather than
    // partial metadata.
    if (!provider->GetKeyOrigin(key_id, origin)) return nullptr;
    LOCK(m_desc_lock);
    auto meta = std::make_unique<CKeyMetadata>();
    meta->nVersion = CKeyMetadata::VERSION_WITH_KEY_ORIGIN;
    // The time is the whole descriptor's, so keys at different indexes report the same one.
    meta->nCreateTime = m_wallet_descriptor.creation_time;
    meta->key_origin = origin;
    meta->has_key_origin = true;
    return meta;
}

} // namespace wallet
