// The import entry points of a wallet: legacy wallets take scripts, keys and
// watched output scripts into their one legacy manager; descriptor wallets take
// whole descriptors. And the birth times of a legacy wallet's keys, which the
// dump file carries so that an import knows where its rescan must begin.

#include <wallet/wallet.h>

#include <rpc/check.h>
#include <wallet/scriptpubkeyman/descriptor.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/walletdb/txn.h>

namespace wallet {

namespace {

// Blocks this close to the tip may still be reorganised away, so a key seen only
// there is dated from the block this far down.
constexpr int BIRTH_SAFETY_BLOCKS = 144;

} // namespace

bool CWallet::ImportScripts(const std::set<CScript>& scripts, int64_t timestamp)
{
    LegacyScriptPubKeyMan* legacy = GetLegacyScriptPubKeyMan();
    if (!legacy) return false;
    LOCK2(m_wallet_lock, legacy->cs_KeyStore);
    return legacy->ImportScripts(scripts, timestamp);
}

bool CWallet::ImportPrivKeys(const std::map<CKeyID, CKey>& privkey_map, int64_t timestamp)
{
    LegacyScriptPubKeyMan* legacy = GetLegacyScriptPubKeyMan();
    if (!legacy) return false;
    LOCK2(m_wallet_lock, legacy->cs_KeyStore);
    return legacy->ImportPrivKeys(privkey_map, timestamp);
}

bool CWallet::ImportPubKeys(const std::vector<CKeyID>& ordered_pubkeys, const std::map<CKeyID, CPubKey>& pubkey_map,
                            const std::map<CKeyID, std::pair<CPubKey, KeyOriginInfo>>& key_origins, bool add_keypool,
                            bool internal, int64_t timestamp)
{
    LegacyScriptPubKeyMan* legacy = GetLegacyScriptPubKeyMan();
    if (!legacy) return false;
    LOCK2(m_wallet_lock, legacy->cs_KeyStore);
    return legacy->ImportPubKeys(ordered_pubkeys, pubkey_map, key_origins, add_keypool, internal, timestamp);
}

bool CWallet::ImportScriptPubKeys(const std::string& label, const std::set<CScript>& script_pub_keys,
                                  bool have_solving_data, bool apply_label, int64_t timestamp)
{
    LegacyScriptPubKeyMan* legacy = GetLegacyScriptPubKeyMan();
    if (!legacy) return false;
    // The wallet lock before the manager's, as everywhere: the import clears the
    // blank flag and writes labels under it.
    LOCK2(m_wallet_lock, legacy->cs_KeyStore);
    if (!legacy->ImportScriptPubKeys(script_pub_keys, have_solving_data, timestamp)) return false;
    if (apply_label) {
        WalletBatch batch(GetDatabase());
        for (const CScript& script : script_pub_keys) {
            CTxDestination dest;
            if (!ExtractDestination(script, dest)) continue;
            SetAddressBookWithDB(batch, dest, label, "receive");
        }
    }
    return true;
}

void CWallet::GetKeyBirthTimes(std::map<CKeyID, int64_t>& birth_times) const
{
    AssertLockHeld(m_wallet_lock);
    birth_times.clear();
    const LegacyScriptPubKeyMan* legacy = GetLegacyScriptPubKeyMan();
    assert(legacy != nullptr);

    const int tip_height = GetLastBlockHeight();
    const int safety_height = tip_height > BIRTH_SAFETY_BLOCKS ? tip_height - BIRTH_SAFETY_BLOCKS : 0;
    uint256 safety_hash;
    CHECK_NONFATAL(chain().findAncestorByHeight(GetLastBlockHash(), safety_height,
                                                interfaces::FoundBlock().hash(safety_hash)));
    const CWalletTx::Confirmation safety{CWalletTx::CONFIRMED, safety_height, safety_hash, 0};

    // The first confirmation seen so far of each key without a creation time.
    std::map<CKeyID, CWalletTx::Confirmation> first_seen;
    {
        LOCK(legacy->cs_KeyStore);
        for (const auto& [key_id, metadata] : legacy->KeyMetadata()) {
            if (metadata.nCreateTime != 0) birth_times[key_id] = metadata.nCreateTime;
        }
        for (const CKeyID& key_id : legacy->GetKeys()) {
            if (birth_times.count(key_id) == 0) first_seen.emplace(key_id, safety);
        }
        if (first_seen.empty()) return;

        for (const auto& [txid, wtx] : mapWallet) {
            if (!wtx.isConfirmed()) continue;
            for (const CTxOut& txout : wtx.tx->vout) {
                for (const CKeyID& key_id : GetAffectedKeys(txout.scriptPubKey, *legacy)) {
                    const auto seen = first_seen.find(key_id);
                    if (seen != first_seen.end() && wtx.m_confirm.block_height < seen->second.block_height) {
                        seen->second = wtx.m_confirm;
                    }
                }
            }
        }
    }

    for (const auto& [key_id, confirm] : first_seen) {
        int64_t block_time = 0;
        CHECK_NONFATAL(chain().findBlock(confirm.hashBlock, interfaces::FoundBlock().time(block_time)));
        birth_times[key_id] = block_time - TIMESTAMP_WINDOW;
    }
}

DescriptorScriptPubKeyMan* CWallet::AddWalletDescriptor(WalletDescriptor& desc,
                                                        const FlatSigningProvider& signing_provider,
                                                        const std::string& label, bool internal)
{
    if (!IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
        WalletLogPrintf("Cannot add WalletDescriptor to a non-descriptor wallet\n");
        return nullptr;
    }
    LOCK(m_wallet_lock);
    DescriptorScriptPubKeyMan* spk_man = GetDescriptorScriptPubKeyMan(desc);
    if (spk_man) {
        WalletLogPrintf("Update existing descriptor: %s\n", desc.descriptor->ToString());
        spk_man->UpdateWalletDescriptor(desc);
    } else {
        // A descriptor the file does not keep is dropped again.
        OnRollback(GetDatabase(), KeyManagerSetRestorer());
        auto new_spk_man = std::make_unique<DescriptorScriptPubKeyMan>(*this, desc);
        spk_man = new_spk_man.get();
        m_spk_managers[new_spk_man->GetID()] = std::move(new_spk_man);
        m_script_facts.NoteKeysChanged();
    }

    for (const auto& [key_id, key] : signing_provider.keys) {
        spk_man->AddDescriptorKey(key, key.GetPubKey());
    }

    if (!spk_man->TopUp()) {
        WalletLogPrintf("Could not top up scriptPubKeys\n");
        return nullptr;
    }

    if (!desc.descriptor->IsRange()) {
        const std::vector<CScript> scripts = spk_man->GetScriptPubKeys();
        if (scripts.empty()) {
            WalletLogPrintf("Could not generate scriptPubKeys (cache is empty)\n");
            return nullptr;
        }
        CTxDestination dest;
        if (!internal && ExtractDestination(scripts.front(), dest)) SetAddressBook(dest, label, "receive");
    }

    spk_man->WriteDescriptor();
    return spk_man;
}

} // namespace wallet
