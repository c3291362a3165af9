#ifndef ZELNO_SCRIPT_SIGNINGPROVIDER_H
#define ZELNO_SCRIPT_SIGNINGPROVIDER_H

#include <key.h>
#include <pubkey.h>
#include <script/keyorigin.h>
#include <script/script.h>
#include <script/standard.h>
#include <script/taproot_builder.h>
#include <sync.h>

#include <map>
#include <set>
#include <utility>

// Where signing code finds scripts, keys, key origins and taproot spend data, by
// identifier. A false answer means "not known here" and leaves the out-argument
// untouched. Only FillableSigningProvider locks (cs_KeyStore); the other kinds are
// not written while being read.

/** Knows nothing: every lookup answers false. */
class SigningProvider
{
public:
    virtual ~SigningProvider() = default;
    virtual bool GetCScript(const CScriptID&, CScript&) const { return false; }
    virtual bool HaveCScript(const CScriptID&) const { return false; }
    virtual bool GetPubKey(const CKeyID&, CPubKey&) const { return false; }
    virtual bool GetKey(const CKeyID&, CKey&) const { return false; }
    virtual bool HaveKey(const CKeyID&) const { return false; }
    virtual bool GetKeyOrigin(const CKeyID&, KeyOriginInfo&) const { return false; }
    virtual bool GetTaprootSpendData(const XOnlyPubKey&, TaprootSpendData&) const { return false; }
};

extern const SigningProvider& DUMMY_SIGNING_PROVIDER;

/** Passes another provider through, optionally hiding its private keys and its key
 *  origins. The wrapped provider must outlive this one. */
class HidingSigningProvider : public SigningProvider
{
    const bool m_hide_private_keys;
    const bool m_hide_origins;
    const SigningProvider* m_provider;

public:
    HidingSigningProvider(const SigningProvider* provider, bool hide_private_keys, bool hide_origins)
        : m_hide_private_keys(hide_private_keys), m_hide_origins(hide_origins), m_provider(provider)
    {
    }
    bool GetCScript(const CScriptID& scriptid, CScript& script) const override;
    bool GetPubKey(const CKeyID& keyid, CPubKey& pubkey) const override;
    bool GetKey(const CKeyID& keyid, CKey& key) const override;
    bool GetKeyOrigin(const CKeyID& keyid, KeyOriginInfo& info) const override;
    bool GetTaprootSpendData(const XOnlyPubKey& output_key, TaprootSpendData& spenddata) const override;
};

/** Five plain maps, filled directly by their users. HaveKey and HaveCScript keep
 *  the base's false. */
struct FlatSigningProvider final : public SigningProvider {
    std::map<CScriptID, CScript> scripts;
    std::map<CKeyID, CPubKey> pubkeys;
    std::map<CKeyID, std::pair<CPubKey, KeyOriginInfo>> origins;
    std::map<CKeyID, CKey> keys;
    /** By tweaked output key. */
    std::map<XOnlyPubKey, TaprootSpendData> taproot_outputs;

    bool GetCScript(const CScriptID& scriptid, CScript& script) const override;
    bool GetPubKey(const CKeyID& keyid, CPubKey& pubkey) const override;
    bool GetKeyOrigin(const CKeyID& keyid, KeyOriginInfo& info) const override;
    bool GetKey(const CKeyID& keyid, CKey& key) const override;
    bool GetTaprootSpendData(const XOnlyPubKey& output_key, TaprootSpendData& spenddata) const override;
};

/** The union of two providers; on a clash of identifiers the first one's entry
 *  wins, and taproot spend data of one output key is merged. */
FlatSigningProvider Merge(const FlatSigningProvider& a, const FlatSigningProvider& b);

/** A store of keys and scripts guarded by the recursive cs_KeyStore; entries are
 *  only added or replaced. It knows a public key only through its private key. */
class FillableSigningProvider : public SigningProvider
{
public:
    mutable RecursiveMutex cs_KeyStore;

protected:
    using KeyMap = std::map<CKeyID, CKey>;
    using ScriptMap = std::map<CScriptID, CScript>;
    KeyMap mapKeys;
    ScriptMap mapScripts;

    /** Adds the P2WPKH script of a compressed key, so that its P2SH-wrapped form is
     *  recognised. The caller holds cs_KeyStore. */
    void ImplicitlyLearnRelatedKeyScripts(const CPubKey& pubkey);

public:
    /** Stores key under pubkey's id without checking that they belong together. */
    virtual bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey);
    virtual bool AddKey(const CKey& key) { return AddKeyPubKey(key, key.GetPubKey()); }
    bool GetPubKey(const CKeyID& address, CPubKey& pubkey_out) const override;
    bool HaveKey(const CKeyID& address) const override;
    virtual std::set<CKeyID> GetKeys() const;
    bool GetKey(const CKeyID& address, CKey& key_out) const override;
    /** False (and an error logged) for a script above 520 bytes. */
    virtual bool AddCScript(const CScript& redeemScript);
    bool HaveCScript(const CScriptID& hash) const override;
    virtual std::set<CScriptID> GetCScripts() const;
    bool GetCScript(const CScriptID& hash, CScript& redeemScript_out) const override;
};

/** The key that alone controls dest (P2PKH, P2WPKH, or P2SH-P2WPKH whose redeem
 *  script provider knows); the all-zero id otherwise. */
CKeyID GetKeyForDestination(const SigningProvider& store, const CTxDestination& dest);

#endif // ZELNO_SCRIPT_SIGNINGPROVIDER_H
