// Post-quantum keys: storing, loading, lookups and derivation from the HD seed.

#include <wallet/scriptpubkeyman/legacy.h>

namespace wallet {

namespace {
bool SizesFit(OutputType type, const std::vector<unsigned char>& pubkey, size_t secret_size, bool check_secret)
{
    size_t pk_size = 0, sk_size = 0;
    if (!PQKeySizes(type, pk_size, sk_size)) return false;
    return pubkey.size() == pk_size && (!check_secret || secret_size == sk_size);
}
} // namespace

bool LegacyScriptPubKeyMan::AddPQKey(WalletBatch& batch, OutputType type, const std::vector<unsigned char>& pubkey,
                                     const SecureBytes& secret, uint256& id)
{
    return false;
}

bool LegacyScriptPubKeyMan::AddPQKeyInner(const uint256& id, OutputType type, const std::vector<unsigned char>& pubkey,
                                          const SecureBytes& secret)
{
    LOCK(cs_KeyStore);
    mapPQKeys[id] = PQKeyData{type, pubkey, secret};
    return true;
}

bool LegacyScriptPubKeyMan::AddCryptedPQKeyInner(const uint256& id, OutputType type, const std::vector<unsigned char>& pubkey,
                                                 const std::vector<unsigned char>& crypted_secret)
{
    LOCK(cs_KeyStore);
    mapCryptedPQKeys[id] = CryptedPQKeyData{type, pubkey, crypted_secret};
    return true;
}

bool LegacyScriptPubKeyMan::LoadPQKey(const uint256& id, OutputType type, const std::vector<unsigned char>& pubkey,
                                      const SecureBytes& secret)
{
    if (!SizesFit(type, pubkey, secret.size(), true) || PQKeyId(pubkey) != id) return false;
    return AddPQKeyInner(id, type, pubkey, secret);
}

bool LegacyScriptPubKeyMan::LoadCryptedPQKey(const uint256& id, OutputType type, const std::vector<unsigned char>& pubkey,
                                             const std::vector<unsigned char>& crypted_secret)
{
    if (!SizesFit(type, pubkey, 0, false) || crypted_secret.empty() || PQKeyId(pubkey) != id) return false;
    return AddCryptedPQKeyInner(id, type, pubkey, crypted_secret);
}

void LegacyScriptPubKeyMan::LoadPQKeyMetadata(const uint256& id, const CKeyMetadata& metadata)
{
    LOCK(cs_KeyStore);
    UpdateTimeFirstKey(metadata.nCreateTime);
    mapPQKeyMetadata[id] = metadata;
}

void LegacyScriptPubKeyMan::LoadPQHDChain(const PQHDChain& chain)
{
    LOCK(cs_KeyStore);
    m_pq_hd_chain = chain;
}

bool LegacyScriptPubKeyMan::ReconcilePQHDChain(WalletBatch& batch, std::string& error) { return true; }

bool LegacyScriptPubKeyMan::HavePQKey(const uint256& id) const
{
    LOCK(cs_KeyStore);
    return mapPQKeys.count(id) > 0 || mapCryptedPQKeys.count(id) > 0;
}

bool LegacyScriptPubKeyMan::GetPQKey(const uint256& id, OutputType& type, std::vector<unsigned char>& pubkey,
                                     SecureBytes& secret) const
{
    return false;
}

bool LegacyScriptPubKeyMan::TopUpPQKeys(unsigned int size) { return true; }

void LegacyScriptPubKeyMan::LoadPQIssued(const CScript& script) {}

bool LegacyScriptPubKeyMan::GetNewPQDestination(OutputType type, CTxDestination& dest, std::string& error)
{
    error = "Error: Post-quantum addresses are not available";
    return false;
}

void LegacyScriptPubKeyMan::MarkUnusedPQAddress(const CScript& script) {}

} // namespace wallet
