// Imports of scripts, private keys, public keys and watched output scripts.

#include <wallet/scriptpubkeyman/legacy.h>

namespace wallet {

bool LegacyScriptPubKeyMan::ImportScripts(const std::set<CScript>& scripts, int64_t timestamp) { return false; }

bool LegacyScriptPubKeyMan::ImportPrivKeys(const std::map<CKeyID, CKey>& privkey_map, int64_t timestamp) { return false; }

bool LegacyScriptPubKeyMan::ImportPubKeys(const std::vector<CKeyID>& ordered_pubkeys, const std::map<CKeyID, CPubKey>& pubkey_map,
                                          const std::map<CKeyID, std::pair<CPubKey, KeyOriginInfo>>& key_origins,
                                          bool add_keypool, bool internal, int64_t timestamp)
{
    return false;
}

bool LegacyScriptPubKeyMan::ImportScriptPubKeys(const std::set<CScript>& script_pub_keys, bool have_solving_data, int64_t timestamp)
{
    return false;
}

} // namespace wallet
