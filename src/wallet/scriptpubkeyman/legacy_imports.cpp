// Imports of scripts, private keys, public keys and watched output scripts. The
// wallet calls them with cs_KeyStore held; each runs through one batch, stops at
// the first failed write (what came before stays) and skips what it already has.

#include <wallet/scriptpubkeyman/legacy.h>

#include <script/standard.h>
#include <util/strencodings.h>

#include <cassert>

namespace wallet {

bool LegacyScriptPubKeyMan::ImportScripts(const std::set<CScript>& scripts, int64_t timestamp)
{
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
    WalletBatch batch(m_storage.GetDatabase());
    for (const auto& [id, key] : privkey_map) {
        const CPubKey pubkey = key.GetPubKey();
        assert(key.VerifyPubKey(pubkey));
        if (HaveKey(id)) {
            WalletLogPrintf("Already have key with pubkey %s, skipping\n", HexStr(pubkey));
            continue;
        }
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
    WalletBatch batch(m_storage.GetDatabase());
    for (const auto& [id, origin] : key_origins) {
        AddKeyOriginWithDB(batch, origin.first, origin.second);
    }
    for (const CKeyID& id : ordered_pubkeys) {
        const auto it = pubkey_map.find(id);
        if (it == pubkey_map.end()) continue;
        const CPubKey& pubkey = it->second;
        CPubKey held;
        if (GetPubKey(id, held)) {
            WalletLogPrintf("Already have pubkey %s, skipping\n", HexStr(held));
            continue;
        }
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
    WalletBatch batch(m_storage.GetDatabase());
    for (const CScript& script : script_pub_keys) {
        // A script without solving data is always (re)added, so its watch time moves.
        if (have_solving_data && IsMine(script) != ISMINE_NO) continue;
        if (!AddWatchOnlyWithDB(batch, script, timestamp)) return false;
    }
    return true;
}

} // namespace wallet
