/*
 * Narrows the legacy key manager to post-quantum addresses. A request for an address makes the HD
 * seed on first use through SetupGeneration and then goes to the base class, while top-ups go
 * straight to the post-quantum window. The lock state and the wallet flags are read from
 * m_storage.
 */
#include <wallet/scriptpubkeyman/pq_descriptor.h>

#include <util/strencodings.h>
#include <util/translation.h>
#include <wallet/walletutil.h>

namespace wallet {

bool DescriptorPQScriptPubKeyMan::GetNewDestination(OutputType type, CTxDestination& dest, std::string& error)
{
    if (type != OutputType::MLDSA && type != OutputType::SLHDSA) {
        error = _("Error: Descriptor PQ manager only supports ML-DSA and SLH-DSA").translated;
        return false;
    }
    if (!IsHDEnabled()) {
        // Checked ahead of SetupGeneration, which also refuses a locked wallet, so that the user
        // gets the passphrase message and not the general seed error.
        if (m_storage.IsLocked()) {
            error = _("Error: Please enter the wallet passphrase with walletpassphrase first.").translated;
            return false;
        }
        if (!SetupGeneration(false)) {
            error = _("Error: Unable to initialize post-quantum wallet seed").translated;
            return false;
        }
    }
    return LegacyScriptPubKeyMan::GetNewDestination(type, dest, error);
}

bool DescriptorPQScriptPubKeyMan::TopUp(unsigned int size) { return TopUpPQKeys(size); }

uint64_t DescriptorPQScriptPubKeyMan::KeysAfterTopUp(unsigned int /*size*/) const { return GetKeyPoolSize(); }

bool DescriptorPQScriptPubKeyMan::SetupGeneration(bool force)
{
    if (m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) return false;
    if (IsHDEnabled() && !force) return true;
    if (m_storage.IsLocked()) return false;
    // Reached with a seed present only when force is set; the new seed then takes its place.
    SetHDSeed(GenerateNewSeed());
    return true;
}

bool DescriptorPQScriptPubKeyMan::CanGetAddresses(bool internal) const
{
    if (internal) return false;
    if (m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) return false;
    if (IsHDEnabled()) return true;
    return !m_storage.IsLocked();
}

uint256 DescriptorPQScriptPubKeyMan::GetID() const { return FixedID(); }

uint256 DescriptorPQScriptPubKeyMan::FixedID()
{
    static const std::string tag = "PQR-ZELNO-DESCRIPTOR-PQ-MANAGER";
    // The 31 tag bytes give 62 hex digits, and "01" completes the 64 that a 256-bit id needs.
    static const uint256 id = uint256S(HexStr(MakeUCharSpan(tag)) + "01");
    return id;
}

} // namespace wallet
