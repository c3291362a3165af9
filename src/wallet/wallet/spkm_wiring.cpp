/*
 * Creates, loads, activates and looks up the wallet's key managers. m_spk_managers owns them by
 * id, while the external and internal maps hold plain pointers to them by output type, so a
 * manager must be stored before it is activated and must leave those maps before it is destroyed.
 * A new activation is written to the database, given an undo step for a rollback, and only then
 * applied in memory; loading a stored one does just the last step. Lookups by script ask the owned
 * managers in id order, whether active or not.
 */
#include <wallet/wallet.h>

#include <extkey.h>
#include <key.h>
#include <script/descriptor.h>
#include <univalue.h>
#include <wallet/external_signer_scriptpubkeyman.h>
#include <wallet/scriptpubkeyman/descriptor.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/scriptpubkeyman/pq_descriptor.h>
#include <wallet/walletdb/txn.h>

#include <cassert>
#include <functional>
#include <set>
#include <stdexcept>

namespace wallet {

namespace {

// Returns the wallet's own map by reference, so changes made through it take effect in the wallet.
std::map<OutputType, ScriptPubKeyMan*>& ChainMap(CWallet& wallet, bool internal)
{
    return internal ? wallet.m_internal_spk_managers : wallet.m_external_spk_managers;
}

/** The signer's descriptors of one chain as managers; the answer must hold an array
 *  under key. */
void SetupSignerChain(CWallet& wallet, const UniValue& answer, const std::string& key, bool internal)
{
    const UniValue& list = find_value(answer, key);
    if (!list.isArray()) throw std::runtime_error("SetupDescriptorScriptPubKeyMans: Unexpected result");
    for (const UniValue& item : list.getValues()) {
        FlatSigningProvider keys;
        std::string error;
        // An item that is not a string becomes a null descriptor and so ends in the same error as
        // one that does not parse.
        std::unique_ptr<Descriptor> desc = item.isStr() ? Parse(item.get_str(), keys, error, false) : nullptr;
        // Without a descriptor there is no output type to activate it for.
        if (!desc) throw std::runtime_error("SetupDescriptorScriptPubKeyMans: Unexpected result");
        const std::optional<OutputType> type = desc->GetOutputType();
        // A descriptor without an output type could not be entered in the active maps, which are
        // keyed by it, so it gets no manager at all.
        if (!type) continue;
        auto spk_manager = std::make_unique<ExternalSignerScriptPubKeyMan>(wallet);
        spk_manager->SetupDescriptor(std::move(desc));
        const uint256 id = spk_manager->GetID();
        // A descriptor the device lists twice (in one chain or in both) keeps its
        // first manager: replacing it would leave the chain it was made active
        // for pointing at a destroyed one.
        wallet.m_spk_managers.try_emplace(id, std::move(spk_manager));
        // For a descriptor listed in both chains, the later call wins: "receive" makes it
        // external, then "internal" enters it in the internal map and removes the external entry.
        wallet.AddActiveScriptPubKeyMan(id, *type, internal);
    }
}

} // namespace

// Does nothing once any manager exists or when the wallet uses descriptors, so repeated calls are
// harmless. Otherwise one manager serves each legacy output type in both chains.
void CWallet::SetupLegacyScriptPubKeyMan()
{
    if (!m_internal_spk_managers.empty() || !m_external_spk_managers.empty() || !m_spk_managers.empty() ||
        IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
        return;
    }
    auto spk_manager = std::make_unique<LegacyScriptPubKeyMan>(*this);
    for (const OutputType type : LEGACY_OUTPUT_TYPES) {
        // The maps keep the object's address. Moving the owning pointer into m_spk_managers below
        // does not move the object, so these entries stay valid.
        m_internal_spk_managers[type] = spk_manager.get();
        m_external_spk_managers[type] = spk_manager.get();
    }
    const uint256 id = spk_manager->GetID();
    m_spk_managers[id] = std::move(spk_manager);
    m_script_facts.NoteKeysChanged();
}

// Still returns null for a descriptor wallet, where the setup returns early and the getter
// refuses.
LegacyScriptPubKeyMan* CWallet::GetOrCreateLegacyScriptPubKeyMan()
{
    SetupLegacyScriptPubKeyMan();
    return GetLegacyScriptPubKeyMan();
}

// An external signer wallet takes its descriptors from the device and returns early, without a
// seed or a post-quantum manager. Any other wallet gets one fresh random seed, from which a
// manager per chain and output type is set up.
void CWallet::SetupDescriptorScriptPubKeyMans()
{
    AssertLockHeld(m_wallet_lock);
    if (IsWalletFlagSet(WALLET_FLAG_EXTERNAL_SIGNER)) {
        ExternalSigner signer = ExternalSignerScriptPubKeyMan::GetExternalSigner();
        const UniValue answer = signer.GetDescriptors(/*account=*/0);
        if (!answer.isObject()) throw std::runtime_error(std::string(__func__) + ": Unexpected result");
        SetupSignerChain(*this, answer, "receive", /*internal=*/false);
        SetupSignerChain(*this, answer, "internal", /*internal=*/true);
        return;
    }

    CKey seed_key;
    seed_key.MakeNewKey(true);
    assert(seed_key.VerifyPubKey(seed_key.GetPubKey()));
    CExtKey master_key;
    // The random key's bytes serve as the seed of the extended master key. Every descriptor
    // manager made below is given this same master key.
    master_key.SetSeed(seed_key.begin(), seed_key.size());

    for (const bool internal : {false, true}) {
        for (const OutputType type : OUTPUT_TYPES) {
            // The two post-quantum types share a single manager, which is set up after this loop.
            if (type == OutputType::BECH32M || type == OutputType::MLDSA || type == OutputType::SLHDSA) continue;
            auto spk_manager = std::make_unique<DescriptorScriptPubKeyMan>(*this);
            if (IsCrypted()) {
                if (IsLocked()) {
                    throw std::runtime_error(std::string(__func__) + ": Wallet is locked, cannot setup new descriptors");
                }
                // Encrypt runs only if the key check fails, and only both failing is an error.
                // This comes before the manager receives the master key below, and it needs
                // m_master_key, hence the refusal while locked.
                if (!spk_manager->CheckDecryptionKey(m_master_key) && !spk_manager->Encrypt(m_master_key, nullptr)) {
                    throw std::runtime_error(std::string(__func__) + ": Could not encrypt new descriptors");
                }
            }
            spk_manager->SetupDescriptorGeneration(master_key, type, internal);
            const uint256 id = spk_manager->GetID();
            // Must be stored before the activation, which finds the manager by its id and throws
            // if it is absent.
            m_spk_managers[id] = std::move(spk_manager);
            m_script_facts.NoteKeysChanged();
            AddActiveScriptPubKeyMan(id, type, internal);
        }
    }

    // The same flag makes GetOrCreateDescriptorPQScriptPubKeyMan return null, which would end in
    // the throw below.
    if (!IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
        DescriptorPQScriptPubKeyMan* pq = GetOrCreateDescriptorPQScriptPubKeyMan();
        if (!pq) throw std::runtime_error(std::string(__func__) + ": Could not create post-quantum ScriptPubKeyMan");
        // The seed comes now, so that the new wallet is whole (and HD) from the start.
        pq->SetupGeneration(false);
        pq->TopUp();
        for (const OutputType type : {OutputType::MLDSA, OutputType::SLHDSA}) {
            const auto it = m_external_spk_managers.find(type);
            // A type that already points at this manager is not written to the database again.
            if (it != m_external_spk_managers.end() && it->second == pq) continue;
            AddActiveScriptPubKeyMan(pq->GetID(), type, /*internal=*/false);
        }
    }
}

// Returns null for wallets that cannot have this manager. A new one is stored under a fixed id, so
// the map has room for just one, but it is neither seeded nor activated here: the caller does
// that.
DescriptorPQScriptPubKeyMan* CWallet::GetOrCreateDescriptorPQScriptPubKeyMan()
{
    if (!IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS) || IsWalletFlagSet(WALLET_FLAG_EXTERNAL_SIGNER) ||
        IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
        return nullptr;
    }
    if (DescriptorPQScriptPubKeyMan* found = GetDescriptorPQScriptPubKeyMan()) return found;
    auto spk_manager = std::make_unique<DescriptorPQScriptPubKeyMan>(*this);
    DescriptorPQScriptPubKeyMan* result = spk_manager.get();
    m_spk_managers[DescriptorPQScriptPubKeyMan::FixedID()] = std::move(spk_manager);
    m_script_facts.NoteKeysChanged();
    return result;
}

// The wallet flag, not the descriptor, picks the class, so flags must be set before descriptors
// are loaded. Assigning replaces and destroys a manager already under this id, so loading belongs
// before activation.
void CWallet::LoadDescriptorScriptPubKeyMan(uint256 id, WalletDescriptor& desc)
{
    if (IsWalletFlagSet(WALLET_FLAG_EXTERNAL_SIGNER)) {
        m_spk_managers[id] = std::make_unique<ExternalSignerScriptPubKeyMan>(*this, desc);
        m_script_facts.NoteKeysChanged();
    } else {
        m_spk_managers[id] = std::make_unique<DescriptorScriptPubKeyMan>(*this, desc);
        m_script_facts.NoteKeysChanged();
    }
}

// Changes memory only; AddActiveScriptPubKeyMan is the variant that also writes the choice. An id
// without a manager makes at() throw.
void CWallet::LoadActiveScriptPubKeyMan(uint256 id, OutputType type, bool internal)
{
    // A legacy wallet's one manager is active for everything.
    assert(IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS));
    WalletLogPrintf("Setting spkMan to active: id = %s, type = %d, internal = %d\n", id.ToString(),
                    static_cast<int>(type), static_cast<int>(internal));
    ScriptPubKeyMan* spk_manager = m_spk_managers.at(id).get();
    auto& chain_map = ChainMap(*this, internal);
    auto& other_map = ChainMap(*this, !internal);
    chain_map[type] = spk_manager;
    const auto other = other_map.find(type);
    // Keeps one manager from serving the same type in both chains. If A was external for a type
    // and now becomes internal, its external entry goes; if the external entry is another manager
    // B, it stays.
    if (other != other_map.end() && other->second == spk_manager) other_map.erase(other);
    NotifyCanGetAddressesChanged();
}

// Takes a snapshot now and returns a function that goes back to it. Only ids are kept for the
// owned managers, so the function can drop managers added since, but not bring back ones removed
// since. It captures this, so the wallet must outlive it.
std::function<void()> CWallet::KeyManagerSetRestorer()
{
    AssertLockHeld(m_wallet_lock);
    std::set<uint256> before_ids;
    for (const auto& [id, spk_manager] : m_spk_managers) before_ids.insert(id);
    return [this, before_ids = std::move(before_ids), before_external = m_external_spk_managers,
            before_internal = m_internal_spk_managers] {
        LOCK(m_wallet_lock);
        // The active maps go back first, so that none of them points at a manager when it is
        // destroyed below. With A before and A, B after, both maps let go of B, then B is erased.
        m_external_spk_managers = before_external;
        m_internal_spk_managers = before_internal;
        bool dropped = false;
        for (auto it = m_spk_managers.begin(); it != m_spk_managers.end();) {
            if (before_ids.count(it->first)) {
                ++it;
                continue;
            }
            // erase returns the next element, so only the branch that keeps a manager advances the
            // iterator itself.
            it = m_spk_managers.erase(it);
            m_script_facts.NoteKeysChanged();
            dropped = true;
        }
        // The dropped managers' scripts are no longer the wallet's.
        if (dropped) NoteOwnershipChanged(nullptr);
        NotifyCanGetAddressesChanged();
    };
}

void CWallet::AddActiveScriptPubKeyMan(uint256 id, OutputType type, bool internal)
{
    LOCK(m_wallet_lock);
    // Written before anything changes in memory: if the write fails, the throw leaves the maps as
    // they were.
    if (!WalletBatch(GetDatabase()).WriteActiveScriptPubKeyMan(static_cast<uint8_t>(type), id, internal)) {
        throw std::runtime_error(std::string(__func__) + ": writing active ScriptPubKeyMan id failed");
    }
    // The snapshot is taken while this argument is evaluated, so it must come before the maps
    // change on the next line.
    OnRollback(GetDatabase(), KeyManagerSetRestorer());
    LoadActiveScriptPubKeyMan(id, type, internal);
}

// Acts only if this very manager is the active one for the type and chain; otherwise only the
// notification is sent. The manager stays in m_spk_managers, so it can still be found by script
// and can sign.
void CWallet::DeactivateScriptPubKeyMan(uint256 id, OutputType type, bool internal)
{
    LOCK(m_wallet_lock);
    auto& chain_map = ChainMap(*this, internal);
    const auto it = chain_map.find(type);
    if (it != chain_map.end() && it->second->GetID() == id) {
        WalletLogPrintf("Deactivate spkMan: id = %s, type = %d, internal = %d\n", id.ToString(),
                        static_cast<int>(type), static_cast<int>(internal));
        if (!WalletBatch(GetDatabase()).EraseActiveScriptPubKeyMan(static_cast<uint8_t>(type), internal)) {
            throw std::runtime_error(std::string(__func__) + ": erasing active ScriptPubKeyMan id failed");
        }
        OnRollback(GetDatabase(), KeyManagerSetRestorer());
        chain_map.erase(it);
    }
    NotifyCanGetAddressesChanged();
}

void CWallet::ConnectScriptPubKeyManNotifiers()
{
    // The set holds a manager once even if it serves several types, so each is connected once per
    // call. Managers activated later are not covered by an earlier call.
    for (ScriptPubKeyMan* spk_manager : GetActiveScriptPubKeyMans()) {
        spk_manager->NotifyWatchonlyChanged.connect(NotifyWatchonlyChanged);
        spk_manager->NotifyCanGetAddressesChanged.connect(NotifyCanGetAddressesChanged);
    }
}

void CWallet::UpgradeKeyMetadata()
{
    // While locked it returns without setting the flag, so a later call can still do the upgrade.
    // The flag is set only after the work.
    if (IsLocked() || IsWalletFlagSet(WALLET_FLAG_KEY_ORIGIN_METADATA)) return;
    LegacyScriptPubKeyMan* spk_manager = GetLegacyScriptPubKeyMan();
    if (!spk_manager) return;
    spk_manager->UpgradeKeyMetadata();
    SetWalletFlag(WALLET_FLAG_KEY_ORIGIN_METADATA);
}

void CWallet::UpgradeDescriptorCache()
{
    if (!IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS) || IsLocked() ||
        IsWalletFlagSet(WALLET_FLAG_LAST_HARDENED_XPUB_CACHED)) {
        return;
    }
    for (ScriptPubKeyMan* spk_manager : GetAllScriptPubKeyMans()) {
        // Managers of other kinds give null here and are passed over.
        if (auto* desc = dynamic_cast<DescriptorScriptPubKeyMan*>(spk_manager)) desc->UpgradeDescriptorCache();
    }
    SetWalletFlag(WALLET_FLAG_LAST_HARDENED_XPUB_CACHED);
}

ScriptPubKeyMan* CWallet::GetScriptPubKeyMan(const OutputType& type, bool internal) const
{
    const auto& chain_map = internal ? m_internal_spk_managers : m_external_spk_managers;
    const auto it = chain_map.find(type);
    return it == chain_map.end() ? nullptr : it->second;
}

ScriptPubKeyMan* CWallet::GetScriptPubKeyMan(const uint256& id) const
{
    const auto it = m_spk_managers.find(id);
    return it == m_spk_managers.end() ? nullptr : it->second.get();
}

ScriptPubKeyMan* CWallet::GetScriptPubKeyMan(const CScript& script) const
{
    SignatureData sigdata;
    for (const auto& [id, spk_manager] : m_spk_managers) {
        // The first match in id order wins; GetScriptPubKeyMans collects all of them instead.
        if (spk_manager->CanProvide(script, sigdata)) return spk_manager.get();
    }
    return nullptr;
}

std::set<ScriptPubKeyMan*> CWallet::GetScriptPubKeyMans(const CScript& script, SignatureData& sigdata) const
{
    std::set<ScriptPubKeyMan*> result;
    for (const auto& [id, spk_manager] : m_spk_managers) {
        if (spk_manager->CanProvide(script, sigdata)) result.insert(spk_manager.get());
    }
    return result;
}

LegacyScriptPubKeyMan* CWallet::GetLegacyScriptPubKeyMan() const
{
    if (IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) return nullptr;
    // SetupLegacyScriptPubKeyMan enters the same manager for each of its types in both maps, so
    // this one entry is enough to find it.
    const auto it = m_internal_spk_managers.find(OutputType::LEGACY);
    if (it == m_internal_spk_managers.end()) return nullptr;
    return dynamic_cast<LegacyScriptPubKeyMan*>(it->second);
}

bool CWallet::IsLegacy() const
{
    const auto it = m_internal_spk_managers.find(OutputType::LEGACY);
    return it != m_internal_spk_managers.end() && dynamic_cast<LegacyScriptPubKeyMan*>(it->second) != nullptr;
}

// Searches the owned managers, not the active maps, so it also finds one that is stored but not
// yet activated.
DescriptorPQScriptPubKeyMan* CWallet::GetDescriptorPQScriptPubKeyMan() const
{
    if (!IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) return nullptr;
    for (const auto& [id, spk_manager] : m_spk_managers) {
        if (auto* pq = dynamic_cast<DescriptorPQScriptPubKeyMan*>(spk_manager.get())) return pq;
    }
    return nullptr;
}

// Both branches fit the return type because the post-quantum manager derives from the legacy one.
// The result is null if the wallet has no such manager.
LegacyScriptPubKeyMan* CWallet::PQSeedHolder() const
{
    if (IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) return GetDescriptorPQScriptPubKeyMan();
    return GetLegacyScriptPubKeyMan();
}

DescriptorScriptPubKeyMan* CWallet::GetDescriptorScriptPubKeyMan(const WalletDescriptor& desc) const
{
    for (const auto& [id, spk_manager] : m_spk_managers) {
        auto* desc_manager = dynamic_cast<DescriptorScriptPubKeyMan*>(spk_manager.get());
        // Matched by the descriptor itself and not by id; the first manager that reports having it
        // is returned.
        if (desc_manager && desc_manager->HasWalletDescriptor(desc)) return desc_manager;
    }
    return nullptr;
}

std::set<ScriptPubKeyMan*> CWallet::GetActiveScriptPubKeyMans() const
{
    std::set<ScriptPubKeyMan*> result;
    for (const bool internal : {false, true}) {
        for (const OutputType type : OUTPUT_TYPES) {
            if (ScriptPubKeyMan* spk_manager = GetScriptPubKeyMan(type, internal)) result.insert(spk_manager);
        }
    }
    return result;
}

// The set is ordered by address, not by id, so callers cannot rely on a fixed order from run to
// run.
std::set<ScriptPubKeyMan*> CWallet::GetAllScriptPubKeyMans() const
{
    std::set<ScriptPubKeyMan*> result;
    for (const auto& [id, spk_manager] : m_spk_managers) result.insert(spk_manager.get());
    return result;
}

} // namespace wallet
