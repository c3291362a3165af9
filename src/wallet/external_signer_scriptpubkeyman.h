#ifndef ZELNO_WALLET_EXTERNAL_SIGNER_SCRIPTPUBKEYMAN_H
#define ZELNO_WALLET_EXTERNAL_SIGNER_SCRIPTPUBKEYMAN_H

// The key manager of an external-signer wallet: a descriptor manager over the
// public descriptors a signing device reported, whose signatures the device
// makes. The device is found anew (through the -signer program) for every
// request; each device command waits for the program at most the runner's
// default timeout, usually under the wallet's lock.

#include <external_signer.h>
#include <wallet/scriptpubkeyman/descriptor.h>

#include <memory>

namespace wallet {

class ExternalSignerScriptPubKeyMan : public DescriptorScriptPubKeyMan
{
public:
    ExternalSignerScriptPubKeyMan(WalletStorage& storage, const WalletDescriptor& descriptor)
        : DescriptorScriptPubKeyMan(storage, descriptor) {}
    explicit ExternalSignerScriptPubKeyMan(WalletStorage& storage) : DescriptorScriptPubKeyMan(storage) {}

    /** Installs the device's descriptor (range empty, created now), stores it and
     *  tops it up from its public keys. Throws "SetupDescriptor: writing
     *  descriptor failed". */
    bool SetupDescriptor(std::unique_ptr<Descriptor> desc);

    /** The first device the -signer program lists for the selected network.
     *  Throws "GetExternalSigner: restart zelnod with -signer=<cmd>" (nothing is
     *  started), "GetExternalSigner: No external signers found", "GetExternalSigner:
     *  signer reported an invalid fingerprint" when that device's fingerprint is
     *  not eight hex digits, and the listing's own errors. */
    static ExternalSigner GetExternalSigner();

    /** Has signer show the address of script, one of this manager's; the
     *  device's answer goes to answer when given. */
    bool DisplayAddress(const CScript script, const ExternalSigner& signer, UniValue* answer = nullptr) const;

    /** Without signing, as the descriptor manager. With signing, a PSBT that
     *  still has an unfinished input goes to the device, and what comes back is
     *  finalised where it can be; a device failure is logged as "Failed to
     *  sign: <reason>" and gives SIGNER_FAILED. */
    TransactionError FillPSBT(PartiallySignedTransaction& psbt, const PrecomputedTransactionData& txdata,
                              int sighash_type = 1 /* SIGHASH_ALL */, bool sign = true, bool zlp32derivs = false,
                              int* n_signed = nullptr) const override;
};

} // namespace wallet

#endif // ZELNO_WALLET_EXTERNAL_SIGNER_SCRIPTPUBKEYMAN_H
