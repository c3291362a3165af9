#ifndef ZELNO_WALLET_SCRIPTPUBKEYMAN_PQ_DESCRIPTOR_H
#define ZELNO_WALLET_SCRIPTPUBKEYMAN_PQ_DESCRIPTOR_H

// The post-quantum key manager of a descriptor wallet: the legacy manager's
// post-quantum keys, seed and derivation, serving only "mldsa" and "slhdsa",
// never change, and with no key pool. It is registered under a fixed id.

#include <wallet/scriptpubkeyman/legacy.h>

#include <string>

namespace wallet {

class DescriptorPQScriptPubKeyMan : public LegacyScriptPubKeyMan
{
public:
    using LegacyScriptPubKeyMan::LegacyScriptPubKeyMan;
    ~DescriptorPQScriptPubKeyMan() override = default;

    /** "mldsa" and "slhdsa" only; makes a seed first when there is none (not in a
     *  locked wallet). */
    bool GetNewDestination(OutputType type, CTxDestination& dest, std::string& error) override;
    /** Fills the post-quantum look-ahead window (size 0: -keypool); no key pool. */
    bool TopUp(unsigned int size = 0) override;
    /** No pool grows: the look-ahead window is bounded on its own. */
    uint64_t KeysAfterTopUp(unsigned int size) const override;
    /** A seed without a key pool: true at once when one exists and force is false;
     *  false with private keys disabled or in a locked wallet. */
    bool SetupGeneration(bool force = false) override;
    /** Never for change; otherwise when a seed exists or can be made now. */
    bool CanGetAddresses(bool internal = false) const override;
    /** FixedID(). */
    uint256 GetID() const override;

    /** The id whose hex form is "PQR-ZELNO-DESCRIPTOR-PQ-MANAGER" in ASCII
     *  followed by the byte 01. */
    static uint256 FixedID();
};

} // namespace wallet

#endif // ZELNO_WALLET_SCRIPTPUBKEYMAN_PQ_DESCRIPTOR_H
