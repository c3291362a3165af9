// The legacy manager's key store: plain and encrypted keys, redeem and watch-only
// scripts, metadata and origins, encryption and the decryption check.

#include <wallet/scriptpubkeyman/legacy.h>

#include <hash.h>
#include <hdkeypath.h>
#include <key_io.h>
#include <script/script.h>
#include <wallet/crypter.h>

#include <cassert>
#include <stdexcept>

namespace wallet {

namespace {
/** The IV source of a secp256k1 key's ciphertext: the double SHA-256 of its public key. */
uint256 KeyIVSource(const CPubKey& pubkey) { return Hash(Span<const unsigned char>(pubkey.data(), pubkey.size())); }
} // namespace

// Succeeds only for a pay-to-pubkey script whose key is a valid curve point. On failure pubkey
// keeps its old value, since it is assigned last.
bool ExtractPubKey(const CScript& script, CPubKey& pubkey)
{
    std::vector<std::vector<unsigned char>> solutions;
    if (Solver(script, solutions) != TxoutType::PUBKEY) return false;
    const CPubKey key(solutions[0]);
    if (!key.IsFullyValid()) return false;
    pubkey = key;
    return true;
}

bool LegacyScriptPubKeyMan::HoldsPlainBesideEncrypted() const
{
    LOCK(cs_KeyStore);
    // Only the plain maps are examined. The encrypted side comes from the callers, which ask while
    // adding an encrypted key or checking a decryption key.
    return !mapKeys.empty() || !mapPQKeys.empty();
}

// --- secp256k1 keys --------------------------------------------------------------

bool LegacyScriptPubKeyMan::AddKeyPubKey(const CKey& key, const CPubKey& pubkey)
{
    LOCK(cs_KeyStore);
    WalletBatch batch(m_storage.GetDatabase());
    return AddKeyPubKeyWithDB(batch, key, pubkey);
}

// Adds the key in memory, drops watch-only entries it replaces, then makes sure a record exists.
// The caller must hold cs_KeyStore, and a wallet with private keys disabled aborts on the
// assertion.
bool LegacyScriptPubKeyMan::AddKeyPubKeyWithDB(WalletBatch& batch, const CKey& key, const CPubKey& pubkey)
{
    AssertLockHeld(cs_KeyStore);
    assert(!m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS));

    // An encrypted key is written by AddCryptedKey: through the caller's batch.
    const bool own_batch = m_encryption_batch == nullptr;
    // Only the call that set the pointer clears it again; a batch installed earlier, as by
    // Encrypt, stays in place.
    if (own_batch) m_encryption_batch = &batch;
    const bool added = AddKeyPubKeyInner(key, pubkey);
    // This comes before the failure return, so the member never keeps pointing at the caller's
    // batch after this call has set it.
    if (own_batch) m_encryption_batch = nullptr;
    if (!added) return false;

    // A key held is no longer only watched.
    for (const CScript& script : {GetScriptForDestination(PKHash(pubkey)), GetScriptForRawPubKey(pubkey)}) {
        if (HaveWatchOnly(script)) RemoveWatchOnly(script);
    }

    // In a plain store AddKeyPubKeyInner changed only memory, so the record is written here. In an
    // encrypted store AddCryptedKey has already written it, and writing the private key here would
    // put it on disk in plain form.
    if (!m_storage.HasEncryptionKeys()) {
        return batch.WriteKey(pubkey, key.GetPrivKey(), mapKeyMetadata[pubkey.GetID()]);
    }
    m_storage.UnsetBlankWalletFlag(batch);
    return true;
}

bool LegacyScriptPubKeyMan::AddKeyPubKeyInner(const CKey& key, const CPubKey& pubkey)
{
    LOCK(cs_KeyStore);
    if (!m_storage.HasEncryptionKeys()) {
        // A key can make many scripts the wallet's (multisig among them).
        const bool added = FillableSigningProvider::AddKeyPubKey(key, pubkey);
        m_storage.NoteOwnershipChanged(nullptr);
        return added;
    }
    // Encrypting a new key needs the master key, so a locked wallet cannot take one.
    if (m_storage.IsLocked()) return false;

    std::vector<unsigned char> crypted_secret;
    const SecureBytes secret(key.begin(), key.end());
    // The IV source comes from the public key, which is stored next to the ciphertext, so
    // decryption can derive it again and no separate IV has to be kept.
    if (!EncryptSecret(m_storage.GetEncryptionKey(), secret, KeyIVSource(pubkey), crypted_secret)) return false;
    return AddCryptedKey(pubkey, crypted_secret);
}

// For a plain key this changes memory only; the record it was read from is not written again.
bool LegacyScriptPubKeyMan::LoadKey(const CKey& key, const CPubKey& pubkey) { return AddKeyPubKeyInner(key, pubkey); }

bool LegacyScriptPubKeyMan::AddCryptedKeyInner(const CPubKey& pubkey, const std::vector<unsigned char>& crypted_secret)
{
    LOCK(cs_KeyStore);
    // A plain key beside encrypted ones comes only from a crafted file; refuse it
    // here so that loading fails instead of the process.
    if (HoldsPlainBesideEncrypted()) return false;
    mapCryptedKeys[pubkey.GetID()] = std::make_pair(pubkey, crypted_secret);
    // FillableSigningProvider does this itself for plain keys, but encrypted keys bypass it.
    // Without the learned witness script, IsMine would not recognize a top-level P2WPKH output of
    // this key.
    ImplicitlyLearnRelatedKeyScripts(pubkey);
    m_storage.NoteOwnershipChanged(nullptr);
    return true;
}

bool LegacyScriptPubKeyMan::AddCryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& crypted_secret)
{
    if (!AddCryptedKeyInner(pubkey, crypted_secret)) return false;
    LOCK(cs_KeyStore);
    // The subscript creates default metadata when none is known, so the key is still written.
    const CKeyMetadata& metadata = mapKeyMetadata[pubkey.GetID()];
    // During an encryption or a batched add the record must go through the open batch, to belong
    // to the same set of writes; otherwise a temporary batch serves this single record.
    if (m_encryption_batch) return m_encryption_batch->WriteCryptedKey(pubkey, crypted_secret, metadata);
    return WalletBatch(m_storage.GetDatabase()).WriteCryptedKey(pubkey, crypted_secret, metadata);
}

bool LegacyScriptPubKeyMan::LoadCryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& crypted_secret, bool checksum_valid)
{
    if (!checksum_valid) {
        LOCK(cs_KeyStore);
        // One bad checksum is enough to make the next CheckDecryptionKey try each secp256k1 key
        // and rewrite its record. A good checksum never sets the flag back to true, so the order
        // of loading does not matter.
        fDecryptionVerified = false;
    }
    return AddCryptedKeyInner(pubkey, crypted_secret);
}

// --- Encryption ------------------------------------------------------------------

bool LegacyScriptPubKeyMan::Encrypt(const SecureBytes& master_key, WalletBatch* batch)
{
    LOCK(cs_KeyStore);
    // AddCryptedKey picks this batch up from the member. The pointer must be cleared on each way
    // out, which is why failures return through the lambda below.
    m_encryption_batch = batch;
    const auto fail = [&] {
        m_encryption_batch = nullptr;
        return false;
    };
    // A store that already has encrypted keys is refused before the plain maps are touched.
    if (!mapCryptedKeys.empty() || !mapCryptedPQKeys.empty()) return fail();

    // Both plain maps are emptied first: no encrypted key may sit beside a plain one.
    KeyMap keys;
    // AddCryptedKeyInner refuses to work while either plain map has an entry. With one secp256k1
    // key and one post-quantum key, emptying mapKeys alone would make the very first AddCryptedKey
    // fail.
    keys.swap(mapKeys);
    PQKeyMap pq_keys;
    pq_keys.swap(mapPQKeys);
    for (const auto& [id, key] : keys) {
        const CPubKey pubkey = key.GetPubKey();
        const SecureBytes secret(key.begin(), key.end());
        std::vector<unsigned char> crypted_secret;
        if (!EncryptSecret(master_key, secret, KeyIVSource(pubkey), crypted_secret)) return fail();
        if (!AddCryptedKey(pubkey, crypted_secret)) return fail();
    }

    for (const auto& [id, data] : pq_keys) {
        std::vector<unsigned char> crypted_secret;
        // A post-quantum key uses its id as the IV source, and CheckDecryptionKey must pass the
        // same id to decrypt it.
        if (!EncryptSecret(master_key, data.secret, id, crypted_secret)) return fail();
        if (!AddCryptedPQKeyInner(id, data.type, data.pubkey, crypted_secret)) return fail();
        const bool written = batch ? batch->WriteCryptedPQKey(id, data.type, data.pubkey, crypted_secret)
                                   : WalletBatch(m_storage.GetDatabase()).WriteCryptedPQKey(id, data.type, data.pubkey, crypted_secret);
        if (!written) return fail();
    }
    m_encryption_batch = nullptr;
    return true;
}

// Tries the master key on stored ciphertexts. It returns false if the first key tried fails,
// throws if some keys decrypt and another does not, and otherwise marks the store as verified.
bool LegacyScriptPubKeyMan::CheckDecryptionKey(const SecureBytes& master_key, bool accept_no_keys)
{
    LOCK(cs_KeyStore);
    if (HoldsPlainBesideEncrypted()) {
        WalletLogPrintf("The wallet holds plain keys beside encrypted ones\n");
        return false;
    }
    // With no encrypted keys of either kind there is nothing to disprove, so the check starts as
    // passed. Otherwise at least one key has to decrypt.
    bool pass = mapCryptedKeys.empty() && mapCryptedPQKeys.empty();
    bool keys_fail = false;
    WalletBatch batch(m_storage.GetDatabase());

    for (const auto& [id, entry] : mapCryptedKeys) {
        const auto& [pubkey, crypted_secret] = entry;
        CKey key;
        if (!DecryptKey(master_key, crypted_secret, pubkey, key)) {
            keys_fail = true;
            break;
        }
        pass = true;
        // Once the store is verified, one key of each kind proves the master key, which keeps
        // later unlocks quick. Until then the loop goes through all of them.
        if (fDecryptionVerified) break;
        // The stored checksum was bad: rewrite the record with a good one.
        batch.WriteCryptedKey(pubkey, crypted_secret, mapKeyMetadata[pubkey.GetID()]);
    }

    if (!keys_fail) {
        for (const auto& [id, data] : mapCryptedPQKeys) {
            size_t pubkey_size = 0, secret_size = 0;
            SecureBytes secret;
            // The order matters: PQKeySizes fills in the two sizes that the later tests compare,
            // and the secret's length means something only after DecryptSecret has succeeded.
            if (PQKeyId(data.pubkey) != id || !PQKeySizes(data.type, pubkey_size, secret_size) ||
                data.pubkey.size() != pubkey_size || !DecryptSecret(master_key, data.crypted_secret, id, secret) ||
                secret.size() != secret_size) {
                keys_fail = true;
                break;
            }
            pass = true;
            if (fDecryptionVerified) break;
        }
    }

    if (keys_fail) {
        // Suppose the store is unverified and holds three keys: two decrypt, so pass is true, and
        // the third fails. The master key is evidently right, so this is damage and not a wrong
        // passphrase, and it is thrown instead of returned.
        if (pass) {
            WalletLogPrintf("The wallet is probably corrupted: Some keys decrypt but not all.\n");
            throw std::runtime_error("Error unlocking wallet: some keys decrypt but not all. Your wallet file may be corrupt.");
        }
        return false;
    }
    if (!pass && !accept_no_keys) return false;
    fDecryptionVerified = true;
    return true;
}

// --- Lookups ---------------------------------------------------------------------

bool LegacyScriptPubKeyMan::GetKey(const CKeyID& id, CKey& key) const
{
    LOCK(cs_KeyStore);
    // The plain and encrypted maps are never consulted together; whether the wallet has encryption
    // keys decides which one answers, here and in the lookups below.
    if (!m_storage.HasEncryptionKeys()) return FillableSigningProvider::GetKey(id, key);
    const auto it = mapCryptedKeys.find(id);
    if (it == mapCryptedKeys.end()) return false;
    return DecryptKey(m_storage.GetEncryptionKey(), it->second.second, it->second.first, key);
}

// Falls back to watched public keys, so success does not imply that the private key is held;
// HaveKey answers that. No decryption is needed, because encrypted entries keep their public key
// in the clear.
bool LegacyScriptPubKeyMan::GetPubKey(const CKeyID& id, CPubKey& pubkey) const
{
    LOCK(cs_KeyStore);
    if (!m_storage.HasEncryptionKeys()) {
        if (FillableSigningProvider::GetPubKey(id, pubkey)) return true;
        return GetWatchPubKey(id, pubkey);
    }
    const auto it = mapCryptedKeys.find(id);
    if (it != mapCryptedKeys.end()) {
        pubkey = it->second.first;
        return true;
    }
    return GetWatchPubKey(id, pubkey);
}

bool LegacyScriptPubKeyMan::HaveKey(const CKeyID& id) const
{
    LOCK(cs_KeyStore);
    if (!m_storage.HasEncryptionKeys()) return FillableSigningProvider::HaveKey(id);
    // Presence is enough, so this also answers for a locked wallet.
    return mapCryptedKeys.count(id) > 0;
}

std::set<CKeyID> LegacyScriptPubKeyMan::GetKeys() const
{
    LOCK(cs_KeyStore);
    if (!m_storage.HasEncryptionKeys()) return FillableSigningProvider::GetKeys();
    std::set<CKeyID> ids;
    for (const auto& [id, entry] : mapCryptedKeys) ids.insert(id);
    return ids;
}

bool LegacyScriptPubKeyMan::HavePrivateKeys() const
{
    LOCK(cs_KeyStore);
    return !mapKeys.empty() || !mapCryptedKeys.empty() || !mapPQKeys.empty() || !mapCryptedPQKeys.empty();
}

bool LegacyScriptPubKeyMan::GetWatchPubKey(const CKeyID& id, CPubKey& pubkey) const
{
    LOCK(cs_KeyStore);
    const auto it = mapWatchPubKeys.find(id);
    if (it == mapWatchPubKeys.end()) return false;
    pubkey = it->second;
    return true;
}

bool LegacyScriptPubKeyMan::HaveWatchOnly() const
{
    LOCK(cs_KeyStore);
    return !setWatchOnly.empty();
}

bool LegacyScriptPubKeyMan::HaveWatchOnly(const CScript& script) const
{
    LOCK(cs_KeyStore);
    return setWatchOnly.count(script) > 0;
}

// --- Redeem scripts --------------------------------------------------------------

bool LegacyScriptPubKeyMan::AddCScript(const CScript& redeem_script)
{
    WalletBatch batch(m_storage.GetDatabase());
    return AddCScriptWithDB(batch, redeem_script);
}

// Memory is changed before the database: a false result can mean that the script was not added at
// all, or that it is held in memory but its record was not written.
bool LegacyScriptPubKeyMan::AddCScriptWithDB(WalletBatch& batch, const CScript& redeem_script)
{
    if (!FillableSigningProvider::AddCScript(redeem_script)) return false;
    m_storage.NoteOwnershipChanged(nullptr);
    if (!batch.WriteCScript(CScriptID(redeem_script), redeem_script)) return false;
    m_storage.UnsetBlankWalletFlag(batch);
    return true;
}

bool LegacyScriptPubKeyMan::LoadCScript(const CScript& redeem_script)
{
    if (redeem_script.size() > MAX_SCRIPT_ELEMENT_SIZE) {
        const std::string address = EncodeDestination(ScriptHash(redeem_script));
        WalletLogPrintf("%s: Warning: This wallet contains a redeemScript of size %i which exceeds maximum size %i thus can never be redeemed. Do not use address %s.\n",
                        "LoadCScript", redeem_script.size(), MAX_SCRIPT_ELEMENT_SIZE, address);
        // The oversized script is left out of the key store, yet the result is true, so that one
        // unusable record does not count as a failed load.
        return true;
    }
    const bool added = FillableSigningProvider::AddCScript(redeem_script);
    m_storage.NoteOwnershipChanged(nullptr);
    return added;
}

// --- Watch-only scripts ----------------------------------------------------------

bool LegacyScriptPubKeyMan::AddWatchOnlyInMem(const CScript& script)
{
    LOCK(cs_KeyStore);
    setWatchOnly.insert(script);
    CPubKey pubkey;
    // Only a pay-to-pubkey script reveals its key. Other scripts are watched as they are and add
    // nothing to mapWatchPubKeys.
    if (ExtractPubKey(script, pubkey)) {
        mapWatchPubKeys[pubkey.GetID()] = pubkey;
        ImplicitlyLearnRelatedKeyScripts(pubkey);
    }
    m_storage.NoteOwnershipChanged(nullptr);
    return true;
}

bool LegacyScriptPubKeyMan::LoadWatchOnly(const CScript& script) { return AddWatchOnlyInMem(script); }

bool LegacyScriptPubKeyMan::AddWatchOnlyWithDB(WalletBatch& batch, const CScript& script)
{
    // The metadata map and the first key's time are the key store's, like the script set.
    LOCK(cs_KeyStore);
    if (!AddWatchOnlyInMem(script)) return false;
    // The time is read from the map, so a caller that knows it must store it there first, as the
    // overload with create_time does. A script without an entry gets default metadata.
    const CKeyMetadata& metadata = mapScriptMetadata[CScriptID(script)];
    UpdateTimeFirstKey(metadata.nCreateTime);
    NotifyWatchonlyChanged(true);
    if (!batch.WriteWatchOnly(script, metadata)) return false;
    m_storage.UnsetBlankWalletFlag(batch);
    return true;
}

bool LegacyScriptPubKeyMan::AddWatchOnlyWithDB(WalletBatch& batch, const CScript& script, int64_t create_time)
{
    LOCK(cs_KeyStore);
    mapScriptMetadata[CScriptID(script)].nCreateTime = create_time;
    return AddWatchOnlyWithDB(batch, script);
}

bool LegacyScriptPubKeyMan::AddWatchOnly(const CScript& script)
{
    WalletBatch batch(m_storage.GetDatabase());
    return AddWatchOnlyWithDB(batch, script);
}

bool LegacyScriptPubKeyMan::AddWatchOnly(const CScript& script, int64_t create_time)
{
    WalletBatch batch(m_storage.GetDatabase());
    return AddWatchOnlyWithDB(batch, script, create_time);
}

bool LegacyScriptPubKeyMan::RemoveWatchOnly(const CScript& script)
{
    bool none_left;
    {
        LOCK(cs_KeyStore);
        setWatchOnly.erase(script);
        CPubKey pubkey;
        if (ExtractPubKey(script, pubkey)) mapWatchPubKeys.erase(pubkey.GetID());
        // Emptiness is read under the lock and signalled after this block gives it up. A caller
        // that already holds the lock, such as AddKeyPubKeyWithDB, still holds it during the
        // signal.
        none_left = setWatchOnly.empty();
        m_storage.NoteOwnershipChanged(nullptr);
    }
    if (none_left) NotifyWatchonlyChanged(false);
    return WalletBatch(m_storage.GetDatabase()).EraseWatchOnly(script);
}

// --- Metadata and origins --------------------------------------------------------

void LegacyScriptPubKeyMan::UpdateTimeFirstKey(int64_t time)
{
    // Keeps the earliest known time, with 0 meaning none yet. Times 500, 300 and 400 leave 300; a
    // following 0 makes it 1, and a later 200 changes nothing because 200 is not below 1.
    AssertLockHeld(cs_KeyStore);
    if (time <= 1) {
        nTimeFirstKey = 1; // an unknown time wins and stays
    } else if (nTimeFirstKey == 0 || time < nTimeFirstKey) {
        nTimeFirstKey = time;
    }
}

int64_t LegacyScriptPubKeyMan::GetTimeFirstKey() const
{
    LOCK(cs_KeyStore);
    return nTimeFirstKey;
}

void LegacyScriptPubKeyMan::LoadKeyMetadata(const CKeyID& id, const CKeyMetadata& metadata)
{
    LOCK(cs_KeyStore);
    UpdateTimeFirstKey(metadata.nCreateTime);
    mapKeyMetadata[id] = metadata;
}

void LegacyScriptPubKeyMan::LoadScriptMetadata(const CScriptID& script_id, const CKeyMetadata& metadata)
{
    LOCK(cs_KeyStore);
    UpdateTimeFirstKey(metadata.nCreateTime);
    mapScriptMetadata[script_id] = metadata;
}

// Looks for metadata by post-quantum id, then by key id, then by output script, and returns a copy
// of the first match, or null. A miss at one stage falls through to the next.
std::unique_ptr<CKeyMetadata> LegacyScriptPubKeyMan::GetMetadata(const CTxDestination& dest) const
{
    LOCK(cs_KeyStore);
    std::optional<uint256> pq_id;
    if (const auto* mldsa = std::get_if<WitnessV2MLDSA>(&dest)) pq_id = *mldsa;
    if (const auto* slhdsa = std::get_if<WitnessV3SLHDSA>(&dest)) pq_id = *slhdsa;
    if (pq_id) {
        const auto it = mapPQKeyMetadata.find(*pq_id);
        if (it != mapPQKeyMetadata.end()) return std::make_unique<CKeyMetadata>(it->second);
    }

    const CKeyID key_id = GetKeyForDestination(*this, dest);
    if (!key_id.IsNull()) {
        const auto it = mapKeyMetadata.find(key_id);
        if (it != mapKeyMetadata.end()) return std::make_unique<CKeyMetadata>(it->second);
    }

    const CScript script = GetScriptForDestination(dest);
    // This is the id of the whole output script, the same key AddWatchOnlyWithDB stores under. For
    // a P2SH destination it differs from the id of the redeem script, under which ImportScripts
    // files its times.
    const auto it = mapScriptMetadata.find(CScriptID(script));
    if (it != mapScriptMetadata.end()) return std::make_unique<CKeyMetadata>(it->second);
    return nullptr;
}

// The result is true even for an unknown id, so it does not tell whether the key is held. Metadata
// is copied so that the lock can be released before the answer is built.
bool LegacyScriptPubKeyMan::GetKeyOrigin(const CKeyID& id, KeyOriginInfo& info) const
{
    CKeyMetadata metadata;
    {
        LOCK(cs_KeyStore);
        const auto it = mapKeyMetadata.find(id);
        if (it != mapKeyMetadata.end()) metadata = it->second;
    }
    if (metadata.has_key_origin) {
        std::copy(std::begin(metadata.key_origin.fingerprint), std::end(metadata.key_origin.fingerprint), info.fingerprint);
        info.path = metadata.key_origin.path;
    } else {
        // A single key is its own master.
        std::copy(id.begin(), id.begin() + 4, info.fingerprint);
    }
    return true;
}

bool LegacyScriptPubKeyMan::AddKeyOriginWithDB(WalletBatch& batch, const CPubKey& pubkey, const KeyOriginInfo& info)
{
    LOCK(cs_KeyStore);
    // The entry is created if missing and changed in place, so a creation time already there
    // survives. The path is stored both as numbers and as text, and the two must stay in step.
    CKeyMetadata& metadata = mapKeyMetadata[pubkey.GetID()];
    std::copy(std::begin(info.fingerprint), std::end(info.fingerprint), metadata.key_origin.fingerprint);
    metadata.key_origin.path = info.path;
    metadata.has_key_origin = true;
    metadata.hdKeypath = WriteHDKeypath(info.path);
    return batch.WriteKeyMetadata(metadata, pubkey, true);
}

// The script plays no part in the choice: each request gets a new provider over this manager,
// never null, even for a script it cannot solve.
std::unique_ptr<SigningProvider> LegacyScriptPubKeyMan::GetSolvingProvider(const CScript& script) const
{
    return std::make_unique<LegacySigningProvider>(*this);
}

} // namespace wallet
