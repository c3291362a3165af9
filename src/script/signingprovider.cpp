#include <script/signingprovider.h>

#include <logging.h>

namespace {
const SigningProvider g_dummy_provider;

template <typename M, typename K, typename V>
bool LookupHelper(const M& map, const K& key, V& value)
{
    const auto it = map.find(key);
    if (it == map.end()) return false;
    value = it->second;
    return true;
}

template <typename M>
void MergeMissing(M& into, const M& from)
{
    for (const auto& entry : from) into.insert(entry);
}
} // namespace

const SigningProvider& DUMMY_SIGNING_PROVIDER = g_dummy_provider;

bool HidingSigningProvider::GetCScript(const CScriptID& scriptid, CScript& script) const
{
    return m_provider->GetCScript(scriptid, script);
}

bool HidingSigningProvider::GetPubKey(const CKeyID& keyid, CPubKey& pubkey) const
{
    return m_provider->GetPubKey(keyid, pubkey);
}

bool HidingSigningProvider::GetKey(const CKeyID& keyid, CKey& key) const
{
    if (m_hide_private_keys) return false;
    return m_provider->GetKey(keyid, key);
}

bool HidingSigningProvider::GetKeyOrigin(const CKeyID& keyid, KeyOriginInfo& info) const
{
    if (m_hide_origins) return false;
    return m_provider->GetKeyOrigin(keyid, info);
}

bool HidingSigningProvider::GetTaprootSpendData(const XOnlyPubKey& output_key, TaprootSpendData& spenddata) const
{
    return m_provider->GetTaprootSpendData(output_key, spenddata);
}

bool FlatSigningProvider::GetCScript(const CScriptID& scriptid, CScript& script) const
{
    return LookupHelper(scripts, scriptid, script);
}

bool FlatSigningProvider::GetPubKey(const CKeyID& keyid, CPubKey& pubkey) const
{
    return LookupHelper(pubkeys, keyid, pubkey);
}

bool FlatSigningProvider::GetKeyOrigin(const CKeyID& keyid, KeyOriginInfo& info) const
{
    const auto it = origins.find(keyid);
    if (it == origins.end()) return false;
    info = it->second.second;
    return true;
}

bool FlatSigningProvider::GetKey(const CKeyID& keyid, CKey& key) const { return LookupHelper(keys, keyid, key); }

bool FlatSigningProvider::GetTaprootSpendData(const XOnlyPubKey& output_key, TaprootSpendData& spenddata) const
{
    return LookupHelper(taproot_outputs, output_key, spenddata);
}

FlatSigningProvider Merge(const FlatSigningProvider& a, const FlatSigningProvider& b)
{
    FlatSigningProvider ret;
    ret.scripts = a.scripts;
    MergeMissing(ret.scripts, b.scripts);
    ret.pubkeys = a.pubkeys;
    MergeMissing(ret.pubkeys, b.pubkeys);
    ret.keys = a.keys;
    MergeMissing(ret.keys, b.keys);
    ret.origins = a.origins;
    MergeMissing(ret.origins, b.origins);
    ret.taproot_outputs = a.taproot_outputs;
    for (const auto& [output_key, spenddata] : b.taproot_outputs) {
        ret.taproot_outputs[output_key].Merge(spenddata);
    }
    return ret;
}

void FillableSigningProvider::ImplicitlyLearnRelatedKeyScripts(const CPubKey& pubkey)
{
    if (!pubkey.IsCompressed()) return;
    const CScript script = GetScriptForDestination(WitnessV0KeyHash(pubkey.GetID()));
    mapScripts[CScriptID(script)] = script;
}

bool FillableSigningProvider::AddKeyPubKey(const CKey& key, const CPubKey& pubkey)
{
    LOCK(cs_KeyStore);
    mapKeys[pubkey.GetID()] = key;
    ImplicitlyLearnRelatedKeyScripts(pubkey);
    return true;
}

bool FillableSigningProvider::GetPubKey(const CKeyID& address, CPubKey& pubkey_out) const
{
    CKey key;
    if (!GetKey(address, key)) return false;
    pubkey_out = key.GetPubKey();
    return true;
}

bool FillableSigningProvider::HaveKey(const CKeyID& address) const
{
    LOCK(cs_KeyStore);
    return mapKeys.count(address) > 0;
}

std::set<CKeyID> FillableSigningProvider::GetKeys() const
{
    LOCK(cs_KeyStore);
    std::set<CKeyID> set;
    for (const auto& entry : mapKeys) set.insert(entry.first);
    return set;
}

bool FillableSigningProvider::GetKey(const CKeyID& address, CKey& key_out) const
{
    LOCK(cs_KeyStore);
    return LookupHelper(mapKeys, address, key_out);
}

bool FillableSigningProvider::AddCScript(const CScript& redeemScript)
{
    if (redeemScript.size() > MAX_SCRIPT_ELEMENT_SIZE) {
        return error("FillableSigningProvider::AddCScript(): redeemScripts > %i bytes are invalid", MAX_SCRIPT_ELEMENT_SIZE);
    }
    LOCK(cs_KeyStore);
    mapScripts[CScriptID(redeemScript)] = redeemScript;
    return true;
}

bool FillableSigningProvider::HaveCScript(const CScriptID& hash) const
{
    LOCK(cs_KeyStore);
    return mapScripts.count(hash) > 0;
}

std::set<CScriptID> FillableSigningProvider::GetCScripts() const
{
    LOCK(cs_KeyStore);
    std::set<CScriptID> set;
    for (const auto& entry : mapScripts) set.insert(entry.first);
    return set;
}

bool FillableSigningProvider::GetCScript(const CScriptID& hash, CScript& redeemScript_out) const
{
    LOCK(cs_KeyStore);
    return LookupHelper(mapScripts, hash, redeemScript_out);
}

CKeyID GetKeyForDestination(const SigningProvider& store, const CTxDestination& dest)
{
    if (const auto* id = std::get_if<PKHash>(&dest)) return ToKeyID(*id);
    if (const auto* witness_id = std::get_if<WitnessV0KeyHash>(&dest)) return ToKeyID(*witness_id);
    if (const auto* script_hash = std::get_if<ScriptHash>(&dest)) {
        CScript script;
        CTxDestination inner_dest;
        if (store.GetCScript(CScriptID(*script_hash), script) && ExtractDestination(script, inner_dest)) {
            if (const auto* inner_witness_id = std::get_if<WitnessV0KeyHash>(&inner_dest)) {
                return ToKeyID(*inner_witness_id);
            }
        }
    }
    return CKeyID();
}
