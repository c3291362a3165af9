// Imports of scripts, private keys, public keys and watched output scripts. The
// wallet calls them with cs_KeyStore held; each runs through one batch, stops at
// the first failed write (what came before stays) and skips what it already has.
// Inside a transaction that then fails to commit, memory goes back as it was.

#include <wallet/scriptpubkeyman/legacy.h>

#include <script/standard.h>
#include <util/strencodings.h>
#include <wallet/walletdb/txn.h>

#include <cassert>
#include <memory>

namespace wallet {

// The id of each script keys both the duplicate test and the metadata. A timestamp of 0 or less
// leaves mapScriptMetadata and the first key's time alone, whereas UpdateTimeFirstKey would turn
// such a value into 1, the mark of an unknown time.
bool LegacyScriptPubKeyMan::ImportScripts(const std::set<CScript>& scripts, int64_t timestamp)
{
    PutBackOnRollback();
    WalletBatch batch(m_storage.GetDatabase());
    for (const CScript& script : scripts) {
        const CScriptID id(script);
        if (HaveCScript(id)) {
            WalletLogPrintf("Already have script %s, skipping\n", HexStr(script));
            continue;
        }
        if (!AddCScriptWithDB(batch, script)) return false;
        if (timestamp > 0) mapScriptMetadata[id].nCreateTime = timestamp;
    }
    if (timestamp > 0) UpdateTimeFirstKey(timestamp);
    return true;
}

bool LegacyScriptPubKeyMan::ImportPrivKeys(const std::map<CKeyID, CKey>& privkey_map, int64_t timestamp)
{
    PutBackOnRollback();
    WalletBatch batch(m_storage.GetDatabase());
    for (const auto& [id, key] : privkey_map) {
        const CPubKey pubkey = key.GetPubKey();
        // A private key that does not match its derived public key aborts the process before
        // anything of it is stored.
        assert(key.VerifyPubKey(pubkey));
        if (HaveKey(id)) {
            WalletLogPrintf("Already have key with pubkey %s, skipping\n", HexStr(pubkey));
            continue;
        }
        // The time must be in mapKeyMetadata before the key is added, because AddKeyPubKeyWithDB
        // and AddCryptedKey write the record with whatever metadata the map holds at that moment.
        mapKeyMetadata[id].nCreateTime = timestamp;
        if (!AddKeyPubKeyWithDB(batch, key, pubkey)) return false;
        UpdateTimeFirstKey(timestamp);
    }
    return true;
}

bool LegacyScriptPubKeyMan::ImportPubKeys(const std::vector<CKeyID>& ordered_pubkeys, const std::map<CKeyID, CPubKey>& pubkey_map,
                                          const std::map<CKeyID, std::pair<CPubKey, KeyOriginInfo>>& key_origins,
                                          bool add_keypool, bool internal, int64_t timestamp)
{
    PutBackOnRollback();
    WalletBatch batch(m_storage.GetDatabase());
    // Origins are recorded for each entry, including keys that the loop below skips because they
    // are already known.
    for (const auto& [id, origin] : key_origins) {
        AddKeyOriginWithDB(batch, origin.first, origin.second);
    }
    // The vector gives the order in which keys enter the keypool, which the map, sorted by id,
    // could not. An id without an entry in pubkey_map is passed over.
    for (const CKeyID& id : ordered_pubkeys) {
        const auto it = pubkey_map.find(id);
        if (it == pubkey_map.end()) continue;
        const CPubKey& pubkey = it->second;
        CPubKey held;
        // GetPubKey also finds watched keys, so this skips a key whether its private half is held
        // or it is merely watched.
        if (GetPubKey(id, held)) {
            WalletLogPrintf("Already have pubkey %s, skipping\n", HexStr(held));
            continue;
        }
        // The raw public key script is watched because it contains the whole key:
        // AddWatchOnlyInMem can extract it into mapWatchPubKeys. A key-hash script would give it
        // only the hash.
        if (!AddWatchOnlyWithDB(batch, GetScriptForRawPubKey(pubkey), timestamp)) return false;
        mapKeyMetadata[id].nCreateTime = timestamp;
        if (add_keypool) {
            AddKeypoolPubkeyWithDB(pubkey, internal, batch);
            NotifyCanGetAddressesChanged();
        }
    }
    return true;
}

bool LegacyScriptPubKeyMan::ImportScriptPubKeys(const std::set<CScript>& script_pub_keys, bool have_solving_data, int64_t timestamp)
{
    PutBackOnRollback();
    WalletBatch batch(m_storage.GetDatabase());
    for (const CScript& script : script_pub_keys) {
        // A script without solving data is always (re)added, so its watch time moves.
        if (have_solving_data && IsMine(script) != ISMINE_NO) continue;
        if (!AddWatchOnlyWithDB(batch, script, timestamp)) return false;
    }
    return true;
}

LegacyScriptPubKeyMan::Held LegacyScriptPubKeyMan::TakeHeld() const
{
    AssertLockHeld(cs_KeyStore);
    // The values are matched to the fields of Held by position, so their order must follow its
    // declaration. State that imports change has to appear both here and in PutBack, or a rollback
    // leaves it as it was after the import.
    return Held{mapKeys, mapScripts, mapCryptedKeys, mapPQKeys, mapCryptedPQKeys, setWatchOnly, mapWatchPubKeys,
                nTimeFirstKey, m_hd_chain, m_pq_hd_chain, m_inactive_hd_chains, setInternalKeyPool,
                setExternalKeyPool, set_pre_split_keypool, m_max_keypool_index, m_pool_key_to_index,
                m_index_to_reserved_key, mapKeyMetadata, mapPQKeyMetadata, mapScriptMetadata, m_pq_hand_out,
                m_replaced_pq_hand_out, m_pq_hand_out_raises};
}

// Held is taken by value: the restorers pass a const snapshot, so the moves below consume a copy
// and the snapshot stays usable.
void LegacyScriptPubKeyMan::PutBack(Held held)
{
    AssertLockHeld(cs_KeyStore);
    mapKeys = std::move(held.keys);
    mapScripts = std::move(held.scripts);
    mapCryptedKeys = std::move(held.crypted_keys);
    mapPQKeys = std::move(held.pq_keys);
    mapCryptedPQKeys = std::move(held.crypted_pq_keys);
    setWatchOnly = std::move(held.watch_only);
    mapWatchPubKeys = std::move(held.watch_pub_keys);
    nTimeFirstKey = held.time_first_key;
    m_hd_chain = std::move(held.hd_chain);
    m_pq_hd_chain = std::move(held.pq_hd_chain);
    // Its salted hasher is the map's own: the entries are put back one by one.
    m_inactive_hd_chains.clear();
    for (auto& entry : held.inactive_hd_chains) m_inactive_hd_chains.insert(std::move(entry));
    setInternalKeyPool = std::move(held.internal_pool);
    setExternalKeyPool = std::move(held.external_pool);
    set_pre_split_keypool = std::move(held.pre_split_pool);
    m_max_keypool_index = held.max_keypool_index;
    m_pool_key_to_index = std::move(held.pool_key_to_index);
    m_index_to_reserved_key = std::move(held.index_to_reserved_key);
    mapKeyMetadata = std::move(held.key_metadata);
    mapPQKeyMetadata = std::move(held.pq_key_metadata);
    mapScriptMetadata = std::move(held.script_metadata);
    m_pq_hand_out = std::move(held.pq_hand_out);
    m_replaced_pq_hand_out = std::move(held.replaced_pq_hand_out);
    m_pq_hand_out_raises = held.pq_hand_out_raises;
    m_storage.NoteOwnershipChanged(nullptr);
    // The signal goes out after the set is restored, so it carries the state after the rollback.
    NotifyWatchonlyChanged(!setWatchOnly.empty());
    NotifyCanGetAddressesChanged();
}

std::function<void()> LegacyScriptPubKeyMan::KeysRestorer()
{
    LOCK(cs_KeyStore);
    // std::function needs a copyable callable; with a shared pointer, copies of the restorer share
    // one snapshot. The callable also captures this, so the manager must outlive it.
    auto held = std::make_shared<const Held>(TakeHeld());
    return [this, held] {
        LOCK(cs_KeyStore);
        PutBack(*held);
    };
}

bool LegacyScriptPubKeyMan::PutBackOnRollback()
{
    AssertLockHeld(cs_KeyStore);
    const uint64_t scope = WalletTxnScope(m_storage.GetDatabase());
    if (scope == 0) return false;
    // The first copy of the transaction puts back all it changed: one is enough.
    if (scope == m_held_for_scope) return true;
    m_held_for_scope = scope;
    auto held = std::make_shared<const Held>(TakeHeld());
    return OnRollback(m_storage.GetDatabase(), [this, held] {
        LOCK(cs_KeyStore);
        PutBack(*held);
    });
}

} // namespace wallet
