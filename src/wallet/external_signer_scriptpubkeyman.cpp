#include <wallet/external_signer_scriptpubkeyman.h>

#include <chainparams.h>
#include <psbt.h>
#include <util/args.h>
#include <util/time.h>

#include <cassert>
#include <stdexcept>
#include <string>
#include <vector>

namespace wallet {

bool ExternalSignerScriptPubKeyMan::SetupDescriptor(std::unique_ptr<Descriptor> desc)
{
    LOCK(m_desc_lock);
    assert(m_storage.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS));
    assert(m_storage.IsWalletFlagSet(WALLET_FLAG_EXTERNAL_SIGNER));

    m_wallet_descriptor = WalletDescriptor(std::move(desc), GetTime(), 0, 0, 0);
    WalletBatch batch(m_storage.GetDatabase());
    if (!batch.WriteDescriptor(GetID(), m_wallet_descriptor)) {
        throw std::runtime_error(std::string(__func__) + ": writing descriptor failed");
    }
    // The device's descriptors hold public keys only: this needs no private key.
    TopUp();
    m_storage.UnsetBlankWalletFlag(batch);
    return true;
}

ExternalSigner ExternalSignerScriptPubKeyMan::GetExternalSigner()
{
    const std::string command = gArgs.GetArg("-signer", "");
    if (command.empty()) throw std::runtime_error(std::string(__func__) + ": restart zelnod with -signer=<cmd>");
    std::vector<ExternalSigner> signers;
    ExternalSigner::Enumerate(command, signers, Params().NetworkIDString());
    if (signers.empty()) throw std::runtime_error(std::string(__func__) + ": No external signers found");
    // Its fingerprint goes into every later command line: refuse it here, where
    // the user learns which device is at fault.
    if (!ExternalSigner::IsValidFingerprint(signers[0].m_fingerprint)) {
        throw std::runtime_error(std::string(__func__) + ": signer reported an invalid fingerprint");
    }
    return signers[0];
}

bool ExternalSignerScriptPubKeyMan::DisplayAddress(const CScript script, const ExternalSigner& signer,
                                                  UniValue* answer) const
{
    const std::unique_ptr<SigningProvider> provider = GetSolvingProvider(script);
    const std::unique_ptr<Descriptor> descriptor = InferDescriptor(script, provider ? *provider : DUMMY_SIGNING_PROVIDER);
    UniValue shown = signer.DisplayAddress(descriptor->ToString());
    if (answer) *answer = std::move(shown);
    return true;
}

TransactionError ExternalSignerScriptPubKeyMan::FillPSBT(PartiallySignedTransaction& psbt,
                                                         const PrecomputedTransactionData& txdata, int sighash_type,
                                                         bool sign, bool zlp32derivs, int* n_signed) const
{
    if (!sign) {
        return DescriptorScriptPubKeyMan::FillPSBT(psbt, txdata, sighash_type, false, zlp32derivs, n_signed);
    }
    bool complete = true;
    for (const PSBTInput& input : psbt.inputs) complete &= PSBTInputSigned(input);
    if (complete) return TransactionError::NONE;

    ExternalSigner signer = GetExternalSigner();
    std::string failure;
    if (!signer.SignTransaction(psbt, failure)) {
        WalletLogPrintf("Failed to sign: %s\n", failure);
        return TransactionError::SIGNER_FAILED;
    }
    FinalizePSBT(psbt);
    return TransactionError::NONE;
}

} // namespace wallet
