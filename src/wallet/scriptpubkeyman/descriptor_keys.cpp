// DescriptorScriptPubKeyMan: the descriptor's private keys, plain or encrypted
// under the wallet's master key.

#include <wallet/scriptpubkeyman/descriptor.h>

#include <hash.h>
#include <logging.h>
#include <wallet/crypter.h>

#include <cassert>
#include <stdexcept>

namespace wallet {

namespace {
/** The value a key's secret is encrypted against: its public key's hash. */
uint256 IvSource(const CPubKey& pubkey) { return Hash(Span<const unsigned char>(pubkey.data(), pubkey.size())); }

// The raw secret is encrypted with a value taken from the public key, so decryption needs that
// same public key. This is why every encrypted entry keeps its CPubKey beside the ciphertext.
bool EncryptKey(const SecureBytes& master_key, const CKey& key, const CPubKey& pubkey, std::vector<unsigned char>& out)
{
    const SecureBytes secret(key.begin(), key.end());
    return EncryptSecret(master_key, secret, IvSource(pubkey), out);
}
} // namespace

// Decrypts every entry anew on each call and caches nothing, so the plain copies live only as long
// as the returned map. In a locked encrypted wallet it falls through to m_plain_keys, which
// Encrypt has emptied: the caller then gets an empty map, not an error.
DescriptorScriptPubKeyMan::KeyMap DescriptorScriptPubKeyMan::GetKeys() const
{
    AssertLockHeld(m_desc_lock);
    if (m_storage.HasEncryptionKeys() && !m_storage.IsLocked()) {
        KeyMap keys;
        for (const auto& [id, entry] : m_encrypted_keys) {
            const auto& [pubkey, crypted] = entry;
            CKey key;
            // An entry that does not decrypt is left out of the result without an error, so
            // callers must cope with a key that is absent.
            if (!DecryptKey(m_storage.GetEncryptionKey(), crypted, pubkey, key)) continue;
            keys[pubkey.GetID()] = key;
        }
        return keys;
    }
    return m_plain_keys;
}

bool DescriptorScriptPubKeyMan::CheckDecryptionKey(const SecureBytes& master_key, bool /*accept_no_keys*/)
{
    LOCK(m_desc_lock);
    if (!m_plain_keys.empty()) return false;

    // With no encrypted keys the loop never runs, and this starting value alone makes the answer
    // true.
    bool keyPass = m_encrypted_keys.empty();
    bool keyFail = false;
    for (const auto& [id, entry] : m_encrypted_keys) {
        const auto& [pubkey, crypted] = entry;
        CKey key;
        if (!DecryptKey(master_key, crypted, pubkey, key)) {
            // Where the failure falls decides the outcome. If the first of three keys fails,
            // keyPass is still false and the master key is simply refused; if the first decrypts
            // and the second fails, both flags are set and the call throws.
            keyFail = true;
            break;
        }
        keyPass = true;
        if (m_decryption_checked) break;
    }
    if (keyPass && keyFail) {
        LogPrintf("The wallet is probably corrupted: Some keys decrypt but not all.\n");
        throw std::runtime_error("Error unlocking wallet: some keys decrypt but not all. Your wallet file may be corrupt.");
    }
    if (keyFail || !keyPass) return false;
    m_decryption_checked = true;
    return true;
}

bool DescriptorScriptPubKeyMan::Encrypt(const SecureBytes& master_key, WalletBatch* batch)
{
    LOCK(m_desc_lock);
    if (!m_encrypted_keys.empty()) return false;

    std::unique_ptr<WalletBatch> own_batch;
    if (!batch) {
        own_batch = std::make_unique<WalletBatch>(m_storage.GetDatabase());
        batch = own_batch.get();
    }
    const uint256 id = GetID();
    for (const auto& [key_id, key] : m_plain_keys) {
        const CPubKey pubkey = key.GetPubKey();
        std::vector<unsigned char> crypted;
        // A key that cannot be stored encrypted leaves every key plain: the
        // caller aborts its transaction, so the file keeps them plain too.
        if (!EncryptKey(master_key, key, pubkey, crypted) || !batch->WriteCryptedDescriptorKey(id, pubkey, crypted)) {
            // The map was empty on entry, so clearing it removes just the entries this loop added.
            m_encrypted_keys.clear();
            return false;
        }
        m_encrypted_keys[pubkey.GetID()] = std::make_pair(pubkey, crypted);
    }
    // Reached only after every write succeeded. Until then the plain keys are the sole complete
    // set in memory.
    m_plain_keys.clear();
    return true;
}

// Copies both maps and the flag now, and puts them back when the returned function is called. It
// restores memory only, not the file, and holds a bare this, so the manager must outlive it. The
// copy includes any plain keys for as long as the function exists.
std::function<void()> DescriptorScriptPubKeyMan::KeysRestorer()
{
    LOCK(m_desc_lock);
    return [this, plain = m_plain_keys, encrypted = m_encrypted_keys, checked = m_decryption_checked] {
        LOCK(m_desc_lock);
        m_plain_keys = plain;
        m_encrypted_keys = encrypted;
        m_decryption_checked = checked;
    };
}

bool DescriptorScriptPubKeyMan::AddKey(const CKeyID& key_id, const CKey& key)
{
    LOCK(m_desc_lock);
    m_plain_keys[key_id] = key;
    return true;
}

bool DescriptorScriptPubKeyMan::AddCryptedKey(const CKeyID& key_id, const CPubKey& pubkey,
                                              const std::vector<unsigned char>& crypted_key)
{
    LOCK(m_desc_lock);
    // Encrypt and CheckDecryptionKey both refuse when the other kind of key is present, so an
    // encrypted key is not added beside plain ones.
    if (!m_plain_keys.empty()) return false;
    m_encrypted_keys[key_id] = std::make_pair(pubkey, crypted_key);
    return true;
}

bool DescriptorScriptPubKeyMan::AddDescriptorKeyWithDB(WalletBatch& batch, const CKey& key, const CPubKey& pubkey)
{
    AssertLockHeld(m_desc_lock);
    assert(!m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS));

    // A key already held counts as success and causes no second write.
    if (m_plain_keys.count(pubkey.GetID()) || m_encrypted_keys.count(pubkey.GetID())) return true;

    if (m_storage.HasEncryptionKeys()) {
        if (m_storage.IsLocked()) return false;
        std::vector<unsigned char> crypted;
        if (!EncryptKey(m_storage.GetEncryptionKey(), key, pubkey, crypted)) return false;
        m_encrypted_keys[pubkey.GetID()] = std::make_pair(pubkey, crypted);
        return batch.WriteCryptedDescriptorKey(GetID(), pubkey, crypted);
    }
    m_plain_keys[pubkey.GetID()] = key;
    // The plain record stores the serialized private key from GetPrivKey, whereas EncryptKey works
    // on the raw secret bytes, so the two record kinds hold different forms of the key.
    const CPrivKey privkey = key.GetPrivKey();
    return batch.WriteDescriptorKey(GetID(), pubkey, SecureBytes(privkey.begin(), privkey.end()));
}

void DescriptorScriptPubKeyMan::AddDescriptorKey(const CKey& key, const CPubKey& pubkey)
{
    // AddDescriptorKeyWithDB asserts this lock instead of taking it, so it must be held before the
    // call.
    LOCK(m_desc_lock);
    WalletBatch batch(m_storage.GetDatabase());
    if (!AddDescriptorKeyWithDB(batch, key, pubkey)) {
        throw std::runtime_error(std::string(__func__) + ": writing descriptor private key failed");
    }
}

} // namespace wallet
