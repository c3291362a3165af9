// Post-quantum keys: storing, loading, lookups, derivation from the HD seed with
// the look-ahead window, and the repair of the derivation chain at load.
//
// The window: of each type, the keys from the hand-out index up to W further are
// derived and stored ahead (W = -keypool, at least 1, at most 100), so that a
// backup owns the W addresses handed out after it. PQHDChain keeps its meaning,
// the next index to derive; the hand-out index lives in memory only.

#include <wallet/scriptpubkeyman/legacy.h>

#include <logging.h>
#include <support/cleanse.h>
#include <util/args.h>
#include <util/parallel.h>
#include <util/time.h>
#include <util/translation.h>
#include <wallet/crypter.h>
#include <wallet/scriptpubkeyman/pq_derive.h>
#include <wallet/scriptpubkeyman/pq_sign.h>
#include <wallet/walletutil.h>

#include <algorithm>

namespace wallet {

namespace {

constexpr unsigned int MAX_PQ_WINDOW = 100;

// Checks the key lengths against the type. check_secret is false for an encrypted secret, whose
// length is not compared with the plain one; a type without known sizes never fits.
bool SizesFit(OutputType type, const std::vector<unsigned char>& pubkey, size_t secret_size, bool check_secret)
{
    size_t pk_size = 0, sk_size = 0;
    if (!PQKeySizes(type, pk_size, sk_size)) return false;
    return pubkey.size() == pk_size && (!check_secret || secret_size == sk_size);
}

// Returns a reference into chain, so that callers can also move the counter. Every type other than
// ML-DSA gets the SLH-DSA counter, so info must be an entry of the type table.
uint32_t& IndexOf(PQHDChain& chain, const PQTypeInfo& info)
{
    return info.type == OutputType::MLDSA ? chain.mldsa_index : chain.slhdsa_index;
}

uint32_t& HandOutOf(PQHandOut& hand_out, const PQTypeInfo& info)
{
    return info.type == OutputType::MLDSA ? hand_out.mldsa : hand_out.slhdsa;
}

uint32_t HandOutOf(const PQHandOut& hand_out, const PQTypeInfo& info)
{
    return info.type == OutputType::MLDSA ? hand_out.mldsa : hand_out.slhdsa;
}

// Both references lead into the type table, so their addresses can be compared with the pointers
// that ParsePQKeyPath returns.
const PQTypeInfo& MLDSA_INFO() { return *GetPQTypeInfo(OutputType::MLDSA); }
const PQTypeInfo& SLHDSA_INFO() { return *GetPQTypeInfo(OutputType::SLHDSA); }

bilingual_str DeriveFailure(const PQTypeInfo& info)
{
    return info.type == OutputType::MLDSA ? _("Error: Failed to derive ML-DSA key") : _("Error: Failed to derive SLH-DSA key");
}

/** Keys of one type to derive, at indexes from, from + 1, ... */
struct PQKeyRun {
    const PQTypeInfo* info{nullptr};
    uint32_t from{0};
    std::vector<PQDerivedKey> keys;
    // Length of the unbroken run of successes from keys[0]; a later key may have been made too but
    // is not counted.
    size_t derived{0};
};

/** Derives every run's keys from seed, across the processors (the keys of one
 *  index depend on nothing else); each run's derived then counts its keys made,
 *  from its first on, before any that failed. The secrets stay in locked memory. */
void DerivePQRuns(const CKey& seed, std::vector<PQKeyRun>& runs)
{
    // The slowest keys (SLH-DSA) are handed out first, so that no thread is left
    // with one at the end.
    std::vector<std::pair<size_t, size_t>> jobs;
    for (const bool slow_pass : {true, false}) {
        for (size_t r = 0; r < runs.size(); ++r) {
            if ((runs[r].info->type == OutputType::SLHDSA) != slow_pass) continue;
            for (size_t k = 0; k < runs[r].keys.size(); ++k) jobs.emplace_back(r, k);
        }
    }
    // char rather than bool: vector<bool> packs several flags into a byte, and threads writing
    // neighbouring flags would race.
    std::vector<char> made(jobs.size(), 0);
    util::ParallelFor(jobs.size(), [&](size_t j) {
        const auto [r, k] = jobs[j];
        // Each job writes only its own key slot and flag, and the vectors keep their size
        // meanwhile, so the threads need no lock for them.
        made[j] = DerivePQKey(seed, runs[r].info->type, runs[r].from + static_cast<uint32_t>(k), runs[r].keys[k]);
    });
    std::vector<std::vector<char>> by_run(runs.size());
    for (size_t r = 0; r < runs.size(); ++r) by_run[r].assign(runs[r].keys.size(), 0);
    for (size_t j = 0; j < jobs.size(); ++j) by_run[jobs[j].first][jobs[j].second] = made[j];
    for (size_t r = 0; r < runs.size(); ++r) {
        // Flags 1, 1, 0, 1 give 2: keys after a gap are left out, because a chain counter can only
        // say that everything below it is derived.
        runs[r].derived = static_cast<size_t>(std::find(by_run[r].begin(), by_run[r].end(), 0) - by_run[r].begin());
    }
}

} // namespace

unsigned int PQWindowSize(unsigned int size)
{
    // Size 0 falls back on -keypool. The signed 64-bit value lets a negative option reach the
    // clamp: -5 and 0 give 1, 20 gives 20 and 1000 gives 100.
    const int64_t wanted = size ? int64_t{size} : gArgs.GetArg("-keypool", int64_t{DEFAULT_KEYPOOL_SIZE});
    return static_cast<unsigned int>(std::clamp<int64_t>(wanted, 1, MAX_PQ_WINDOW));
}

// --- Storing and loading -------------------------------------------------------

void LegacyScriptPubKeyMan::NotePQKeyOwned(const uint256& id, OutputType type)
{
    // Owned only as the bare program of its type.
    const CScript script = type == OutputType::MLDSA ? GetScriptForDestination(WitnessV2MLDSA(id))
                                                     : GetScriptForDestination(WitnessV3SLHDSA(id));
    m_storage.NoteOwnershipChanged(&script);
}

// Puts the key in memory first and writes its record second, so a false result can leave the key
// in the maps; the caller must undo that, as StorePQKeys does with ForgetPQKeys. In an encrypted
// wallet only the encrypted secret is kept and written, which needs the wallet unlocked.
bool LegacyScriptPubKeyMan::AddPQKey(WalletBatch& batch, OutputType type, const std::vector<unsigned char>& pubkey,
                                     const SecureBytes& secret, uint256& id)
{
    if (!SizesFit(type, pubkey, secret.size(), true)) return false;
    id = PQKeyId(pubkey);
    LOCK(cs_KeyStore);
    if (m_storage.HasEncryptionKeys()) {
        if (m_storage.IsLocked()) return false;
        std::vector<unsigned char> crypted;
        // The id takes part in the encryption, and GetPQKey has to pass the same one to decrypt.
        if (!EncryptSecret(m_storage.GetEncryptionKey(), secret, id, crypted)) return false;
        AddCryptedPQKeyInner(id, type, pubkey, crypted);
        return batch.WriteCryptedPQKey(id, type, pubkey, crypted);
    }
    AddPQKeyInner(id, type, pubkey, secret);
    // The record writer takes a plain vector: wipe the copy once it is written.
    std::vector<unsigned char> plain(secret.begin(), secret.end());
    const bool written = batch.WritePQKey(id, type, pubkey, plain);
    memory_cleanse(plain.data(), plain.size());
    return written;
}

bool LegacyScriptPubKeyMan::AddPQKeyInner(const uint256& id, OutputType type, const std::vector<unsigned char>& pubkey,
                                          const SecureBytes& secret)
{
    LOCK(cs_KeyStore);
    // Replaces an entry of the same id. The lock is already held when AddPQKey calls, so
    // cs_KeyStore has to be recursive.
    mapPQKeys[id] = PQKeyData{type, pubkey, secret};
    NotePQKeyOwned(id, type);
    return true;
}

bool LegacyScriptPubKeyMan::AddCryptedPQKeyInner(const uint256& id, OutputType type, const std::vector<unsigned char>& pubkey,
                                                 const std::vector<unsigned char>& crypted_secret)
{
    LOCK(cs_KeyStore);
    mapCryptedPQKeys[id] = CryptedPQKeyData{type, pubkey, crypted_secret};
    NotePQKeyOwned(id, type);
    return true;
}

bool LegacyScriptPubKeyMan::LoadPQKey(const uint256& id, OutputType type, const std::vector<unsigned char>& pubkey,
                                      const SecureBytes& secret)
{
    // The id is computed again from the public key, so a record filed under another id is refused
    // before it can enter the map.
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

// --- Lookups ---------------------------------------------------------------------

bool LegacyScriptPubKeyMan::HavePQKey(const uint256& id) const
{
    LOCK(cs_KeyStore);
    return mapPQKeys.count(id) > 0 || mapCryptedPQKeys.count(id) > 0;
}

// Copies a key out, looking at the plain keys first and then at the encrypted ones, which need an
// unlocked wallet. The outputs are written only once everything has succeeded, so a false result
// leaves them as they were.
bool LegacyScriptPubKeyMan::GetPQKey(const uint256& id, OutputType& type, std::vector<unsigned char>& pubkey,
                                     SecureBytes& secret) const
{
    LOCK(cs_KeyStore);
    if (const auto it = mapPQKeys.find(id); it != mapPQKeys.end()) {
        type = it->second.type;
        pubkey = it->second.pubkey;
        secret = it->second.secret;
        return true;
    }
    const auto it = mapCryptedPQKeys.find(id);
    if (it == mapCryptedPQKeys.end() || m_storage.IsLocked()) return false;
    size_t pk_size = 0, sk_size = 0;
    if (!PQKeySizes(it->second.type, pk_size, sk_size)) return false;
    SecureBytes plain;
    if (!DecryptSecret(m_storage.GetEncryptionKey(), it->second.crypted_secret, id, plain) || plain.size() != sk_size) {
        return false;
    }
    type = it->second.type;
    pubkey = it->second.pubkey;
    secret = std::move(plain);
    return true;
}

// --- Reconciling at load ---------------------------------------------------------

bool LegacyScriptPubKeyMan::ReconcilePQHDChain(WalletBatch& batch, std::string& error)
{
    LOCK(cs_KeyStore);
    const CKeyID& seed_id = m_hd_chain.seed_id;
    if (seed_id.IsNull()) return true;

    // The next index of each type comes from the metadata of the active seed alone: paths
    // pq/mldsa/4 and pq/mldsa/7 give 8. A chain record can lag behind the keys, and starting from
    // its lower number would derive keys that are held already.
    uint32_t next_mldsa = 0, next_slhdsa = 0;
    bool found = false;
    for (const auto& [id, metadata] : mapPQKeyMetadata) {
        if (metadata.hd_seed_id != seed_id) continue;
        const PQTypeInfo* info = nullptr;
        uint32_t index = 0;
        const PQKeyPathMatch match = ParsePQKeyPath(metadata.hdKeypath, info, index);
        if (match == PQKeyPathMatch::OTHER) continue;
        // info is not set for an INVALID path, so the type is then read from the prefix.
        const bool mldsa = match == PQKeyPathMatch::PATH ? info->type == OutputType::MLDSA
                                                          : metadata.hdKeypath.rfind("pq/mldsa/", 0) == 0;
        if (match == PQKeyPathMatch::INVALID) {
            error = mldsa ? "Invalid ML-DSA post-quantum derivation metadata" : "Invalid SLH-DSA post-quantum derivation metadata";
            return false;
        }
        if (index == PQ_INDEX_EXHAUSTED) {
            error = mldsa ? "ML-DSA post-quantum derivation counter exhausted" : "SLH-DSA post-quantum derivation counter exhausted";
            return false;
        }
        uint32_t& next = mldsa ? next_mldsa : next_slhdsa;
        // The sum cannot wrap to 0, as the highest index was refused above.
        next = std::max(next, index + 1);
        found = true;
    }

    PQHDChain chain = m_pq_hd_chain;
    // A chain of another seed is replaced only when metadata of the active seed shows post-quantum
    // keys; without such keys it ends in the error below.
    if (chain.seed_id.IsNull() || (chain.seed_id != seed_id && found)) {
        // No chain yet, or one of another seed: the metadata of this seed decides.
        chain.seed_id = seed_id;
        chain.mldsa_index = next_mldsa;
        chain.slhdsa_index = next_slhdsa;
    } else if (chain.seed_id == seed_id) {
        // The larger number wins: a record of 5 against metadata up to index 7 gives 8, while a
        // record of 12 stays 12, so the counter of a seed never goes back here.
        chain.mldsa_index = std::max(chain.mldsa_index, next_mldsa);
        chain.slhdsa_index = std::max(chain.slhdsa_index, next_slhdsa);
    } else {
        error = "Post-quantum HD chain seed does not match the active wallet seed";
        return false;
    }
    // An unchanged chain costs no write, and a changed one reaches memory only after its write has
    // succeeded.
    if (chain == m_pq_hd_chain) return true;
    if (!batch.WritePQHDChain(chain)) {
        error = "Failed to write reconciled post-quantum HD chain";
        return false;
    }
    m_pq_hd_chain = chain;
    return true;
}

// --- Deriving --------------------------------------------------------------------

bool LegacyScriptPubKeyMan::CanDerivePQKeys(CKey& seed, std::string& error) const
{
    if (m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
        error = _("Error: Private keys are disabled for this wallet").translated;
        return false;
    }
    if (m_storage.IsLocked()) {
        error = _("Error: Please enter the wallet passphrase with walletpassphrase first.").translated;
        return false;
    }
    LOCK(cs_KeyStore);
    if (m_hd_chain.seed_id.IsNull() || !GetKey(m_hd_chain.seed_id, seed)) {
        error = _("Error: Wallet HD seed is not available for post-quantum key derivation").translated;
        return false;
    }
    // Keys derived from this seed would otherwise be counted in the chain of another one, so a
    // mismatch is refused, as is a chain that has no seed yet.
    if (m_pq_hd_chain.seed_id.IsNull() || m_pq_hd_chain.seed_id != m_hd_chain.seed_id) {
        error = _("Error: Post-quantum HD chain does not match the active wallet seed").translated;
        return false;
    }
    return true;
}

// Writes keys[k] as index first + k and notes in written what was done, so that the caller can
// undo or keep it. The metadata goes to the database here but reaches memory only through
// KeepPQKeys, once the commit has succeeded.
bool LegacyScriptPubKeyMan::WritePQKeys(WalletBatch& batch, const PQTypeInfo& info, const CKeyID& seed_id,
                                        uint32_t first, const std::vector<PQDerivedKey>& keys,
                                        PQKeysWritten& written, std::string& error)
{
    AssertLockHeld(cs_KeyStore);
    for (size_t k = 0; k < keys.size(); ++k) {
        const PQDerivedKey& key = keys[k];
        // A key already held keeps its records.
        if (HavePQKey(key.id)) continue;
        // Noted before AddPQKey runs, because that can fail with the key already in the map.
        written.held.push_back(key.id);
        uint256 stored_id;
        if (!AddPQKey(batch, info.type, key.pubkey, key.secret, stored_id)) {
            error = _("Error: Failed to store post-quantum key").translated;
            return false;
        }
        CKeyMetadata metadata(GetTime());
        metadata.hdKeypath = PQKeyPath(info, first + static_cast<uint32_t>(k));
        metadata.hd_seed_id = seed_id;
        written.added.emplace_back(key.id, metadata);
        if (!batch.WritePQKeyMetadata(metadata, key.id, /*overwrite=*/false)) {
            error = _("Error: Failed to commit post-quantum key data").translated;
            return false;
        }
    }
    return true;
}

void LegacyScriptPubKeyMan::ForgetPQKeys(const PQKeysWritten& written)
{
    AssertLockHeld(cs_KeyStore);
    for (const uint256& id : written.held) {
        mapPQKeys.erase(id);
        mapCryptedPQKeys.erase(id);
    }
}

void LegacyScriptPubKeyMan::KeepPQKeys(const PQKeysWritten& written)
{
    AssertLockHeld(cs_KeyStore);
    for (const auto& [id, metadata] : written.added) {
        mapPQKeyMetadata[id] = metadata;
        UpdateTimeFirstKey(metadata.nCreateTime);
    }
}

// Stores a run of keys and the moved counter as one unit: when any write fails, memory keeps the
// old counter and drops the new keys. stored lists only the keys that were new, so on success it
// may be shorter than keys, or empty.
bool LegacyScriptPubKeyMan::StorePQKeys(const PQTypeInfo& info, uint32_t first, const std::vector<PQDerivedKey>& keys,
                                        std::vector<uint256>& stored, std::string& error)
{
    LOCK(cs_KeyStore);
    stored.clear();
    if (keys.empty()) return true;
    // Past the last key, also when it was held already (its chain record lost).
    PQHDChain next = m_pq_hd_chain;
    IndexOf(next, info) = first + static_cast<uint32_t>(keys.size());
    // Inside the transaction already open on the database (a top-up during
    // wallet creation, a key-pool refill) the writes belong to it: its owner
    // commits, or aborts when told of a failure by the false result.
    WalletBatch batch(m_storage.GetDatabase());
    const bool begun = batch.TxnBegin();
    PQKeysWritten written;
    bool ok = WritePQKeys(batch, info, m_hd_chain.seed_id, first, keys, written, error);
    if (ok && (!batch.WritePQHDChain(next) || (begun && !batch.TxnCommit()))) {
        error = _("Error: Failed to commit post-quantum key data").translated;
        ok = false;
    }
    if (!ok) {
        if (begun) batch.TxnAbort();
        ForgetPQKeys(written);
        return false;
    }
    // Only now does memory follow the database; a counter moved earlier would skip indexes whose
    // keys were then rolled back.
    m_pq_hd_chain = next;
    KeepPQKeys(written);
    for (const auto& [id, metadata] : written.added) stored.push_back(id);
    return true;
}

bool LegacyScriptPubKeyMan::DeriveNextPQKey(const PQTypeInfo& info, const CKey& seed, uint32_t& index, uint256& id,
                                            std::string& error)
{
    LOCK(cs_KeyStore);
    // Goes round again only when the key was held already: StorePQKeys has then moved the counter
    // past it without storing a key, so each turn tries a higher index until there is a new key or
    // the range ends.
    while (true) {
        index = IndexOf(m_pq_hd_chain, info);
        if (index == PQ_INDEX_EXHAUSTED) {
            error = _("Error: Post-quantum address derivation counter exhausted").translated;
            return false;
        }
        std::vector<PQDerivedKey> keys(1);
        if (!DerivePQKey(seed, info.type, index, keys[0])) {
            error = DeriveFailure(info).translated;
            return false;
        }
        std::vector<uint256> stored;
        if (!StorePQKeys(info, index, keys, stored, error)) return false;
        if (stored.empty()) continue;
        id = stored[0];
        return true;
    }
}

// Collects the keys that are ready to hand out. The map orders them by index, so
// GetNewPQDestination finds the next one at begin(). Indexes may have gaps, as metadata whose key
// is not held is left out.
std::map<uint32_t, uint256> LegacyScriptPubKeyMan::PQWindowKeys(const PQTypeInfo& info) const
{
    LOCK(cs_KeyStore);
    std::map<uint32_t, uint256> window;
    const uint32_t from = HandOutOf(m_pq_hand_out, info);
    for (const auto& [id, metadata] : mapPQKeyMetadata) {
        if (metadata.hd_seed_id != m_hd_chain.seed_id) continue;
        const PQTypeInfo* path_info = nullptr;
        uint32_t index = 0;
        if (ParsePQKeyPath(metadata.hdKeypath, path_info, index) != PQKeyPathMatch::PATH) continue;
        if (path_info != &info || index < from || !HavePQKey(id)) continue;
        window.emplace(index, id);
    }
    return window;
}

// Derives everything first, in parallel, then stores one type at a time. added gets its full
// length before anything can fail, because callers index it whatever the result. After a failure,
// the keys stored up to then stay.
bool LegacyScriptPubKeyMan::TopUpPQTypes(const std::vector<const PQTypeInfo*>& infos, const CKey& seed,
                                         unsigned int window_size, std::vector<unsigned int>& added, std::string& error)
{
    LOCK(cs_KeyStore);
    added.assign(infos.size(), 0);
    std::vector<PQKeyRun> runs;
    for (const PQTypeInfo* info : infos) {
        // Hand-out index 3 with a window of 100 gives target 103; a counter at 53 then leaves 50
        // keys to derive, indexes 53 to 102. The 64-bit sum cannot wrap, and the cap keeps the
        // highest index underived.
        const uint64_t target = std::min<uint64_t>(uint64_t{HandOutOf(m_pq_hand_out, *info)} + window_size, PQ_INDEX_EXHAUSTED);
        const uint32_t from = IndexOf(m_pq_hd_chain, *info);
        PQKeyRun& run = runs.emplace_back();
        run.info = info;
        run.from = from;
        if (from < target) run.keys.resize(static_cast<size_t>(target - from));
    }
    DerivePQRuns(seed, runs);
    // Stored in order, one type after the other, as one derivation after the
    // other would.
    for (size_t r = 0; r < runs.size(); ++r) {
        PQKeyRun& run = runs[r];
        const bool all = run.derived == run.keys.size();
        // Keys before the first failure are stored all the same, so the next top-up goes on after
        // them; the failure is reported afterwards.
        run.keys.resize(run.derived);
        std::vector<uint256> stored;
        if (!StorePQKeys(*run.info, run.from, run.keys, stored, error)) return false;
        added[r] = static_cast<unsigned int>(stored.size());
        if (!all) {
            error = DeriveFailure(*run.info).translated;
            return false;
        }
        // A window never ends on a key that was held already (its chain record
        // lost): derivation goes on to the next new key, as one key after the
        // other does.
        if (!run.keys.empty() && (stored.empty() || stored.back() != run.keys.back().id)) {
            uint32_t index;
            uint256 id;
            if (!DeriveNextPQKey(*run.info, seed, index, id, error)) return false;
            ++added[r];
        }
    }
    return true;
}

bool LegacyScriptPubKeyMan::TopUpPQType(const PQTypeInfo& info, const CKey& seed, unsigned int window_size,
                                        unsigned int& added, std::string& error)
{
    std::vector<unsigned int> counts;
    const bool ok = TopUpPQTypes({&info}, seed, window_size, counts, error);
    added += counts.at(0);
    return ok;
}

// Tells whether a counter is below its target, with the same arithmetic as TopUpPQTypes but
// without reading the seed's key, so it also answers in a locked wallet.
bool LegacyScriptPubKeyMan::ActivePQLookAheadShort() const
{
    AssertLockHeld(cs_KeyStore);
    // No seed, or a chain of another seed: nothing is derived ahead, nor asked for.
    if (m_hd_chain.seed_id.IsNull() || m_pq_hd_chain.seed_id != m_hd_chain.seed_id) return false;
    const unsigned int window = PQWindowSize(0);
    for (const PQTypeInfo* info : {&MLDSA_INFO(), &SLHDSA_INFO()}) {
        const uint64_t target = std::min<uint64_t>(uint64_t{HandOutOf(m_pq_hand_out, *info)} + window, PQ_INDEX_EXHAUSTED);
        const uint32_t next = info->type == OutputType::MLDSA ? m_pq_hd_chain.mldsa_index : m_pq_hd_chain.slhdsa_index;
        if (next < target) return true;
    }
    return false;
}

bool LegacyScriptPubKeyMan::TopUpPQKeys(unsigned int size)
{
    LOCK(cs_KeyStore);
    // Nothing to derive from: no seed yet, no private keys, or a chain of another
    // seed (refused when an address is asked for).
    if (m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS) || m_hd_chain.seed_id.IsNull() ||
        m_pq_hd_chain.seed_id != m_hd_chain.seed_id) {
        return true;
    }
    const unsigned int window_size = PQWindowSize(size);
    CKey seed;
    std::string error;
    // A locked wallet gives false even when the window is full, because this check comes before
    // the shortfall is worked out.
    if (!CanDerivePQKeys(seed, error)) return false;
    std::vector<unsigned int> added;
    const bool ok = TopUpPQTypes({&MLDSA_INFO(), &SLHDSA_INFO()}, seed, window_size, added, error);
    // Logged after a failure as well, since some keys may have been stored before it.
    if (added[0] + added[1] > 0) {
        WalletLogPrintf("post-quantum look-ahead added %d mldsa and %d slhdsa keys, next indexes %u and %u\n",
                        added[0], added[1], m_pq_hd_chain.mldsa_index, m_pq_hd_chain.slhdsa_index);
    }
    if (!ok) WalletLogPrintf("post-quantum look-ahead top-up failed: %s\n", error);
    return ok;
}

// Hands out the lowest ready key at or above the hand-out index, or derives one when the window is
// empty, then refills the window. type must be post-quantum, as its table entry is dereferenced at
// once. The wallet must be unlocked even when a key is ready.
bool LegacyScriptPubKeyMan::GetNewPQDestination(OutputType type, CTxDestination& dest, std::string& error)
{
    const PQTypeInfo& info = *GetPQTypeInfo(type);
    CKey seed;
    if (!CanDerivePQKeys(seed, error)) return false;
    LOCK(cs_KeyStore);
    uint32_t& hand_out = HandOutOf(m_pq_hand_out, info);
    const std::map<uint32_t, uint256> window = PQWindowKeys(info);
    uint32_t index;
    uint256 id;
    if (!window.empty()) {
        std::tie(index, id) = *window.begin();
    } else if (!DeriveNextPQKey(info, seed, index, id, error)) {
        return false;
    }
    // Raised before the top-up, whose target counts from it: handing out index 3 makes it 4, and
    // the window then reaches one key further.
    hand_out = std::max(hand_out, index + 1);
    ++m_pq_hand_out_raises;
    std::string top_up_error;
    unsigned int added = 0;
    // The key to hand out is stored by now, so a failed refill is logged, not returned, and its
    // message is kept apart from error.
    if (!TopUpPQType(info, seed, PQWindowSize(0), added, top_up_error)) {
        WalletLogPrintf("post-quantum look-ahead top-up failed: %s\n", top_up_error);
    }
    dest = PQDestination(info, id);
    error.clear();
    return true;
}

// --- Hand-out state ------------------------------------------------------------

bool LegacyScriptPubKeyMan::PQScriptPosition(const CScript& script, CKeyID& seed_id, const PQTypeInfo*& info,
                                             uint32_t& index) const
{
    uint256 program;
    if (MatchPQProgram(script, info, program) != PQProgramMatch::PQ) return false;
    LOCK(cs_KeyStore);
    const auto it = mapPQKeyMetadata.find(program);
    if (it == mapPQKeyMetadata.end() || it->second.hd_seed_id.IsNull() || !HavePQKey(program)) return false;
    const PQTypeInfo* path_info = nullptr;
    // The type in the path has to agree with the type of the script, because an index only has
    // meaning within one type.
    if (ParsePQKeyPath(it->second.hdKeypath, path_info, index) != PQKeyPathMatch::PATH || path_info != info) return false;
    seed_id = it->second.hd_seed_id;
    return true;
}

// Moves the hand-out index past the key of script and tells whether it moved. With the index at 3,
// a script of key 7 makes it 8, and keys 3 to 6 are then no longer offered. Keys of another seed
// change nothing here.
bool LegacyScriptPubKeyMan::RaisePQHandOut(const CScript& script)
{
    CKeyID seed_id;
    const PQTypeInfo* info = nullptr;
    uint32_t index = 0;
    LOCK(cs_KeyStore);
    if (!PQScriptPosition(script, seed_id, info, index) || seed_id != m_hd_chain.seed_id) return false;
    uint32_t& hand_out = HandOutOf(m_pq_hand_out, *info);
    if (index < hand_out) return false;
    hand_out = index + 1;
    ++m_pq_hand_out_raises;
    return true;
}

// Tries the active seed first. Unlike MarkUnusedPQAddress, it asks for no top-up after a raise.
void LegacyScriptPubKeyMan::LoadPQIssued(const CScript& script)
{
    if (!RaisePQHandOut(script)) RaiseReplacedPQHandOut(script);
}

void LegacyScriptPubKeyMan::MarkUnusedPQAddress(const CScript& script)
{
    // A true result ends the work here: the replaced seeds get their own top-up, and the active
    // seed's hand-out index is left alone.
    if (RaiseReplacedPQHandOut(script)) {
        if (!TopUpReplacedPQSeeds()) {
            WalletLogPrintf("%s: Topping up the replaced seeds' post-quantum look-ahead failed\n", "MarkUnusedAddresses");
        }
        return;
    }
    // Also false for a key below the hand-out index, so seeing an old address again costs no
    // top-up.
    if (!RaisePQHandOut(script)) return;
    if (!TopUpPQKeys()) WalletLogPrintf("%s: Topping up post-quantum look-ahead failed\n", "MarkUnusedAddresses");
}

} // namespace wallet
