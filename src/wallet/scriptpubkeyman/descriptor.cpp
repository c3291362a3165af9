// DescriptorScriptPubKeyMan: the range, its indexes and cache, address hand-out
// and return, and the descriptor record.

#include <wallet/scriptpubkeyman/descriptor.h>

#include <crypto/sha256.h>
#include <shutdown.h>
#include <util/args.h>
#include <util/parallel.h>
#include <util/strprintf.h>
#include <util/time.h>
#include <wallet/scriptpubkeyman/default_descriptors.h>
#include <wallet/wallet/write_failure.h>
#include <wallet/walletdb/txn.h>

#include <algorithm>
#include <cassert>
#include <limits>
#include <optional>
#include <stdexcept>

namespace wallet {

namespace {
/** Above this many positions a top-up reports its progress at each tenth. */
constexpr int64_t TOPUP_PROGRESS_MIN = 1000;

/** Whether every key of a stored cache is one derivation can start from; a
 *  damaged record must not reach it. */
bool CacheKeysUsable(const DescriptorCache& cache)
{
    const auto usable = [](const CExtPubKey& xpub) { return xpub.pubkey.IsValid() && xpub.pubkey.IsCompressed(); };
    for (const auto& [pos, xpub] : cache.GetCachedParentExtPubKeys()) {
        if (!usable(xpub)) return false;
    }
    for (const auto& [pos, derived] : cache.GetCachedDerivedExtPubKeys()) {
        for (const auto& [index, xpub] : derived) {
            if (!usable(xpub)) return false;
        }
    }
    for (const auto& [pos, xpub] : cache.GetCachedLastHardenedExtPubKeys()) {
        if (!usable(xpub)) return false;
    }
    return true;
}

/** Positions expanded at once, across the processors, before their results are
 *  taken in order: bounds the memory a large range holds between the two. */
constexpr int64_t EXPANSION_CHUNK = 4096;
/** Fewer positions than this per extra thread are not worth starting one. */
constexpr size_t POSITIONS_PER_THREAD = 32;

/** One position's expansion, made apart from the manager's state. */
struct Expansion {
    bool ok{false};
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    /** The extended keys the expansion computed (the position's derived key among them). */
    DescriptorCache cache;
};

/** The expansions of [begin, end), computed a chunk at a time across the
 *  processors (each from cache and, where given and the cache cannot serve, in
 *  full from provider's keys), handed to take in increasing position order;
 *  stops at the first take that returns false and returns false then. take may
 *  change cache between chunks, never the descriptor. With scripts_only (and no
 *  provider) each carries only what ownership needs (ExpandScriptsFromCache). */
template <typename Take>
bool ExpandInOrder(const Descriptor& desc, int64_t begin, int64_t end, const DescriptorCache& cache,
                   const SigningProvider* provider, Take&& take, bool scripts_only = false, size_t max_threads = 0)
{
    assert(!scripts_only || !provider);
    for (int64_t chunk_begin = begin; chunk_begin < end;) {
        const int64_t size = std::min(EXPANSION_CHUNK, end - chunk_begin);
        std::vector<Expansion> done(static_cast<size_t>(size));
        util::ParallelFor(
            done.size(),
            [&](size_t k) {
                Expansion& e = done[k];
                const int pos = static_cast<int>(chunk_begin + static_cast<int64_t>(k));
                e.ok = scripts_only ? desc.ExpandScriptsFromCache(pos, cache, e.scripts, e.out, &e.cache)
                                    : desc.ExpandFromCache(pos, cache, e.scripts, e.out, &e.cache);
                if (!e.ok && provider) {
                    e.cache = DescriptorCache{};
                    e.ok = desc.Expand(pos, *provider, e.scripts, e.out, &e.cache);
                }
            },
            max_threads, POSITIONS_PER_THREAD);
        for (size_t k = 0; k < done.size(); ++k) {
            if (!take(static_cast<int32_t>(chunk_begin + static_cast<int64_t>(k)), done[k])) return false;
        }
        chunk_begin += size;
    }
    return true;
}
} // namespace

DescriptorScriptPubKeyMan::DescriptorScriptPubKeyMan(WalletStorage& storage, const WalletDescriptor& descriptor)
    : ScriptPubKeyMan(storage), m_wallet_descriptor(descriptor)
{
}

DescriptorScriptPubKeyMan::DescriptorScriptPubKeyMan(WalletStorage& storage) : ScriptPubKeyMan(storage) {}

bool DescriptorScriptPubKeyMan::GetNewDestination(const OutputType type, CTxDestination& dest, std::string& error)
{
    if (!CanGetAddresses()) {
        error = "No addresses available";
        return false;
    }
    LOCK(m_desc_lock);
    assert(m_wallet_descriptor.descriptor->IsSingleType());
    const std::optional<OutputType> desc_addr_type = m_wallet_descriptor.descriptor->GetOutputType();
    assert(desc_addr_type);
    if (type != *desc_addr_type) throw std::runtime_error(std::string(__func__) + ": Types are inconsistent");

    TopUp();
    // Only a position of the range is handed out: one past it is not watched, and
    // the index after the last one of the 32-bit range does not exist.
    if (m_wallet_descriptor.next_index >= m_wallet_descriptor.range_end) {
        error = "Error: Keypool ran out, please call keypoolrefill first";
        return false;
    }
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    if (!m_wallet_descriptor.descriptor->ExpandFromCache(m_wallet_descriptor.next_index, m_wallet_descriptor.cache,
                                                         scripts, out)) {
        error = "Error: Keypool ran out, please call keypoolrefill first";
        return false;
    }
    const std::optional<OutputType> out_type = m_wallet_descriptor.descriptor->GetOutputType();
    if (!out_type || *out_type != type) {
        throw std::runtime_error(std::string(__func__) +
                                 ": Types are inconsistent. Stored type does not match type of newly generated address");
    }
    ExtractDestination(scripts[0], dest);
    // Not handed out unless the file keeps it: memory gives the position again,
    // as a load of the file would.
    const int32_t index = m_wallet_descriptor.next_index++;
    OnRollback(m_storage.GetDatabase(), [this, index] {
        LOCK(m_desc_lock);
        m_wallet_descriptor.next_index = index;
    });
    if (!WalletBatch(m_storage.GetDatabase()).WriteDescriptor(GetID(), m_wallet_descriptor)) {
        m_wallet_descriptor.next_index = index;
        error = "Error: The new address could not be stored in the wallet file" +
                WriteFailureDetail(m_storage.GetDatabase());
        return false;
    }
    return true;
}

isminetype DescriptorScriptPubKeyMan::IsMine(const CScript& script) const
{
    LOCK(m_desc_lock);
    return m_script_indexes.count(script) ? ISMINE_SPENDABLE : ISMINE_NO;
}

bool DescriptorScriptPubKeyMan::GetReservedDestination(const OutputType type, bool /*internal*/, CTxDestination& address,
                                                       int64_t& index, CKeyPool& /*keypool*/, std::string& error)
{
    LOCK(m_desc_lock);
    const bool result = GetNewDestination(type, address, error);
    index = m_wallet_descriptor.next_index - 1;
    return result;
}

bool DescriptorScriptPubKeyMan::ReserveWithoutWrite(OutputType type, bool, CTxDestination& address, int64_t& index,
                                                    CKeyPool&)
{
    if (!CanGetAddresses()) return false;
    LOCK(m_desc_lock);
    WalletDescriptor& desc = m_wallet_descriptor;
    if (desc.descriptor->GetOutputType() != type) return false;
    const bool again = !m_returned.empty();
    const int32_t pos = again ? *m_returned.begin() : desc.next_index;
    // Past the filled positions the reservation would top up first, which writes.
    if (pos >= desc.range_end || pos > m_max_cached_index) return false;
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    if (!desc.descriptor->ExpandFromCache(pos, desc.cache, scripts, out) || scripts.empty() ||
        !ExtractDestination(scripts[0], address)) {
        return false;
    }
    if (again) {
        m_returned.erase(m_returned.begin());
    } else {
        ++desc.next_index;
    }
    m_reserved.insert(pos);
    index = pos;
    NotifyCanGetAddressesChanged();
    return true;
}

bool DescriptorScriptPubKeyMan::KeepDestination(int64_t index, const OutputType&)
{
    LOCK(m_desc_lock);
    if (m_reserved.erase(static_cast<int32_t>(index)) == 0) return true;
    if (!WalletBatch(m_storage.GetDatabase()).WriteDescriptor(GetID(), m_wallet_descriptor)) {
        // As GetNewDestination: used in memory, the record goes with the next write.
        m_record_unwritten = true;
        return false;
    }
    return true;
}

void DescriptorScriptPubKeyMan::ReturnDestination(int64_t index, bool /*internal*/, const CTxDestination& /*addr*/)
{
    LOCK(m_desc_lock);
    if (m_reserved.erase(static_cast<int32_t>(index)) > 0) {
        // Nothing was written for it: memory alone takes it back.
        if (index == m_wallet_descriptor.next_index - 1) {
            --m_wallet_descriptor.next_index;
            while (!m_returned.empty() && *m_returned.rbegin() == m_wallet_descriptor.next_index - 1) {
                m_returned.erase(std::prev(m_returned.end()));
                --m_wallet_descriptor.next_index;
            }
        } else {
            m_returned.insert(static_cast<int32_t>(index));
        }
        NotifyCanGetAddressesChanged();
        return;
    }
    if (m_wallet_descriptor.next_index - 1 == index) m_wallet_descriptor.next_index--;
    WalletBatch(m_storage.GetDatabase()).WriteDescriptor(GetID(), m_wallet_descriptor);
    NotifyCanGetAddressesChanged();
}

int32_t DescriptorScriptPubKeyMan::RangeEndFor(unsigned int target_size) const
{
    AssertLockHeld(m_desc_lock);
    // Computed wide: a stored next_index near the top must not wrap. The range
    // grows to at most MAX_RANGE_SIZE positions and never past 2^31 - 1.
    const int64_t wanted = int64_t{m_wallet_descriptor.next_index} + target_size;
    const int64_t limit = std::min<int64_t>(int64_t{m_wallet_descriptor.range_start} + WalletDescriptor::MAX_RANGE_SIZE,
                                            std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(std::max<int64_t>(std::min(wanted, limit), m_wallet_descriptor.range_end));
}

uint64_t DescriptorScriptPubKeyMan::KeysAfterTopUp(unsigned int size) const
{
    LOCK(m_desc_lock);
    if (!m_wallet_descriptor.descriptor) return 0;
    if (!m_wallet_descriptor.descriptor->IsRange()) return 1;
    const int64_t end = size > 0 ? RangeEndFor(size) : m_wallet_descriptor.range_end;
    return static_cast<uint64_t>(std::max<int64_t>(end - m_wallet_descriptor.range_start, 0));
}

bool DescriptorScriptPubKeyMan::TopUp(unsigned int size)
{
    LOCK(m_desc_lock);
    unsigned int target_size;
    if (size > 0) {
        target_size = size;
    } else {
        target_size = static_cast<unsigned int>(std::max<int64_t>(gArgs.GetArg("-keypool", DEFAULT_KEYPOOL_SIZE), 1));
    }

    const int32_t range_start_before = m_wallet_descriptor.range_start;
    const int32_t range_end_before = m_wallet_descriptor.range_end;
    int32_t new_range_end;
    if (m_wallet_descriptor.descriptor->IsRange()) {
        new_range_end = RangeEndFor(target_size);
    } else {
        m_wallet_descriptor.range_start = 0;
        m_wallet_descriptor.range_end = 1;
        new_range_end = 1;
    }
    // A stored range that ends below the positions filled already (a damaged
    // record) is taken to end after them.
    new_range_end = static_cast<int32_t>(std::max<int64_t>(new_range_end, int64_t{m_max_cached_index} + 1));
    // Positions below the range are not the descriptor's: filling starts at its
    // first one, so that a range near the top derives only its own positions.
    const int64_t first = std::max<int64_t>(int64_t{m_max_cached_index} + 1, m_wallet_descriptor.range_start);
    m_max_cached_index = static_cast<int32_t>(std::min<int64_t>(first, new_range_end) - 1);

    const uint256 id = GetID();
    const int64_t count = new_range_end - first;
    // Nothing to derive: the record is rewritten only when it changed, and no
    // transaction is opened (each commit is a synced write, paid per unlock and
    // per owned output of a rescan).
    if (count <= 0) {
        const bool changed = m_record_unwritten || m_wallet_descriptor.range_start != range_start_before ||
                             new_range_end != range_end_before;
        m_wallet_descriptor.range_end = new_range_end;
        bool committed = true;
        if (changed || !m_cache_unwritten.empty()) {
            // Several records go in one commit; the record alone needs none.
            std::optional<WalletTxn> txn;
            if (!m_cache_unwritten.empty()) txn.emplace(m_storage.GetDatabase());
            WalletBatch batch(m_storage.GetDatabase());
            const bool cached = WriteUnwrittenCache(batch, id);
            const bool written = !changed || batch.WriteDescriptor(id, m_wallet_descriptor);
            committed = !txn || txn->Commit();
            if (committed && written && changed) m_record_unwritten = false;
            if (!cached) {
                WalletLogPrintf("descriptor top-up: the derived keys could not be written\n");
                return false;
            }
        }
        assert(m_wallet_descriptor.range_end - 1 == m_max_cached_index);
        NotifyCanGetAddressesChanged();
        return committed;
    }

    FlatSigningProvider provider;
    provider.keys = GetKeys();
    // Committed at the end of the scope, a throw's too. A failed commit rolls
    // back every position written here, and memory forgets them (the wallet then
    // takes no more writes until it is loaded again).
    WalletTxn txn(m_storage.GetDatabase());
    OnRollback(m_storage.GetDatabase(), [this, range_start_before, range_end_before, filled_before = int32_t(first - 1),
                                         unwritten_before = m_record_unwritten] {
        LOCK(m_desc_lock);
        ForgetPositionsAfter(filled_before);
        m_wallet_descriptor.range_start = range_start_before;
        m_wallet_descriptor.range_end = range_end_before;
        m_record_unwritten = unwritten_before;
    });
    WalletBatch batch(m_storage.GetDatabase());
    int64_t next_report = 1;
    const auto take = [&](int32_t pos, Expansion& e) {
        if (!e.ok) return false;
        // A long top-up (a large keypoolrefill) gives way to a shutdown; what it
        // derived so far is kept, as a failed derivation's is.
        if (count > TOPUP_PROGRESS_MIN && pos > first && ShutdownRequested()) {
            WalletLogPrintf("descriptor top-up: stopped by the shutdown after %d of %d positions\n", pos - first, count);
            return false;
        }
        for (const CScript& script : e.scripts) {
            m_script_indexes[script] = pos;
            m_storage.NoteOwnershipChanged(&script);
        }
        for (const auto& [key_id, pubkey] : e.out.pubkeys) m_pubkey_indexes.emplace(pubkey, pos);
        m_solving_data[pos] = std::move(e.out);
        // The derived keys are stored too, so that a load finds every position's
        // key instead of deriving it again from the parent key.
        const DescriptorCache new_items = m_wallet_descriptor.cache.MergeAndDiff(e.cache);
        if (!batch.WriteDescriptorCacheItems(id, new_items)) {
            WalletLogPrintf("descriptor top-up: the derived keys could not be written\n");
            return false;
        }
        m_max_cached_index = pos;
        if (count > TOPUP_PROGRESS_MIN && (pos - first + 1) * 10 >= next_report * count) {
            WalletLogPrintf("descriptor top-up: %d%% (%d of %d positions)\n", next_report * 10, pos - first + 1, count);
            ++next_report;
        }
        return true;
    };
    if (!WriteUnwrittenCache(batch, id)) {
        WalletLogPrintf("descriptor top-up: the derived keys could not be written\n");
        txn.Commit();
        return false;
    }
    // The first position alone: a fresh descriptor's fills the parent keys
    // that every later position derives from.
    const Descriptor& desc = *m_wallet_descriptor.descriptor;
    if (!ExpandInOrder(desc, first, first + 1, m_wallet_descriptor.cache, &provider, take) ||
        !ExpandInOrder(desc, first + 1, new_range_end, m_wallet_descriptor.cache, &provider, take)) {
        txn.Commit();
        return false;
    }
    m_wallet_descriptor.range_end = new_range_end;
    const bool written = batch.WriteDescriptor(id, m_wallet_descriptor);
    const bool committed = txn.Commit();
    if (committed && written) m_record_unwritten = false;

    assert(!committed || m_wallet_descriptor.range_end - 1 == m_max_cached_index);
    NotifyCanGetAddressesChanged();
    return committed;
}

void DescriptorScriptPubKeyMan::ForgetPositionsAfter(int32_t last)
{
    LOCK(m_desc_lock);
    std::vector<CScript> forgotten;
    for (auto it = m_script_indexes.begin(); it != m_script_indexes.end();) {
        if (it->second <= last) {
            ++it;
            continue;
        }
        forgotten.push_back(it->first);
        it = m_script_indexes.erase(it);
    }
    std::erase_if(m_pubkey_indexes, [last](const auto& entry) { return entry.second > last; });
    m_solving_data.erase(m_solving_data.upper_bound(last), m_solving_data.end());
    m_max_cached_index = std::min(m_max_cached_index, last);
    for (const CScript& script : forgotten) m_storage.NoteOwnershipChanged(&script);
    NotifyCanGetAddressesChanged();
}

void DescriptorScriptPubKeyMan::MarkUnusedAddresses(const CScript& script)
{
    LOCK(m_desc_lock);
    if (IsMine(script) == ISMINE_NO) return;
    const int32_t index = m_script_indexes[script];
    // A position given back is used after all: never reserved again.
    m_returned.erase(index);
    if (index >= m_wallet_descriptor.next_index) {
        WalletLogPrintf("%s: Detected a used keypool item at index %d, mark all keypool items up to this item as used\n",
                        __func__, index);
        m_wallet_descriptor.next_index = index + 1;
        // The top-up may derive nothing; the moved index must still reach the file.
        m_record_unwritten = true;
    }
    // Only a moved index needs more look-ahead (the next hand-out tops up
    // first): a script handed out here already, such as a payment's change seen
    // in the mempool, writes nothing.
    if (!m_record_unwritten) return;
    if (!TopUp()) WalletLogPrintf("%s: Topping up keypool failed (locked wallet)\n", __func__);
}

bool DescriptorScriptPubKeyMan::IsHDEnabled() const
{
    LOCK(m_desc_lock);
    return m_wallet_descriptor.descriptor->IsRange();
}

bool DescriptorScriptPubKeyMan::CanGetAddresses(bool /*internal*/) const
{
    LOCK(m_desc_lock);
    return m_wallet_descriptor.descriptor->IsSingleType() && m_wallet_descriptor.descriptor->IsRange() &&
           (HavePrivateKeys() || m_wallet_descriptor.next_index < m_wallet_descriptor.range_end);
}

bool DescriptorScriptPubKeyMan::HavePrivateKeys() const
{
    LOCK(m_desc_lock);
    return !m_plain_keys.empty() || !m_encrypted_keys.empty();
}

int64_t DescriptorScriptPubKeyMan::GetOldestKeyPoolTime() const { return 0; }

unsigned int DescriptorScriptPubKeyMan::GetKeyPoolSize() const
{
    LOCK(m_desc_lock);
    return m_wallet_descriptor.range_end - m_wallet_descriptor.next_index;
}

int64_t DescriptorScriptPubKeyMan::GetTimeFirstKey() const
{
    LOCK(m_desc_lock);
    return m_wallet_descriptor.creation_time;
}

std::vector<CScript> DescriptorScriptPubKeyMan::GetScriptPubKeys() const
{
    LOCK(m_desc_lock);
    std::vector<CScript> scripts;
    scripts.reserve(m_script_indexes.size());
    for (const auto& [script, index] : m_script_indexes) scripts.push_back(script);
    // In the scripts' order, as always, whatever the hash map's.
    std::sort(scripts.begin(), scripts.end());
    return scripts;
}

uint256 DescriptorScriptPubKeyMan::GetID() const
{
    LOCK(m_desc_lock);
    const std::string text = m_wallet_descriptor.descriptor->ToString();
    uint256 id;
    CSHA256().Write(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Finalize(id.begin());
    return id;
}

bool DescriptorScriptPubKeyMan::SetupDescriptorGeneration(const CExtKey& master_key, OutputType addr_type, bool internal)
{
    if (addr_type == OutputType::BECH32M) return false;
    LOCK(m_desc_lock);
    assert(m_storage.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS));
    if (m_wallet_descriptor.descriptor) return false;

    const int64_t creation_time = GetTime();
    const std::string desc_str = DefaultDescriptorText(master_key.Neuter(), addr_type, internal);
    assert(!desc_str.empty());
    FlatSigningProvider keys;
    std::string error;
    std::shared_ptr<Descriptor> desc = Parse(desc_str, keys, error, false);
    assert(desc);
    m_wallet_descriptor = WalletDescriptor(std::move(desc), creation_time, 0, 0, 0);

    WalletBatch batch(m_storage.GetDatabase());
    if (!AddDescriptorKeyWithDB(batch, master_key.key, master_key.key.GetPubKey())) {
        throw std::runtime_error(std::string(__func__) + ": writing descriptor master private key failed");
    }
    if (!batch.WriteDescriptor(GetID(), m_wallet_descriptor)) {
        throw std::runtime_error(std::string(__func__) + ": writing descriptor failed");
    }
    TopUp();
    m_storage.UnsetBlankWalletFlag(batch);
    return true;
}

WalletDescriptor DescriptorScriptPubKeyMan::GetWalletDescriptor() const
{
    // Under the lock: a copy taken while a top-up extends the cache would race.
    LOCK(m_desc_lock);
    return m_wallet_descriptor;
}

bool DescriptorScriptPubKeyMan::HasWalletDescriptor(const WalletDescriptor& desc) const
{
    LOCK(m_desc_lock);
    return m_wallet_descriptor.descriptor != nullptr && desc.descriptor != nullptr &&
           m_wallet_descriptor.descriptor->ToString() == desc.descriptor->ToString();
}

bool DescriptorScriptPubKeyMan::CanUpdateToWalletDescriptor(const WalletDescriptor& descriptor, std::string& error)
{
    LOCK(m_desc_lock);
    if (!HasWalletDescriptor(descriptor)) {
        error = "can only update matching descriptor";
        return false;
    }
    if (descriptor.range_start > m_wallet_descriptor.range_start ||
        descriptor.range_end < m_wallet_descriptor.range_end) {
        error = strprintf("new range must include current range = [%d,%d]", m_wallet_descriptor.range_start,
                          m_wallet_descriptor.range_end - 1);
        return false;
    }
    return true;
}

void DescriptorScriptPubKeyMan::UpdateWalletDescriptor(WalletDescriptor& descriptor)
{
    LOCK(m_desc_lock);
    std::string error;
    if (!CanUpdateToWalletDescriptor(descriptor, error)) {
        throw std::runtime_error(std::string(__func__) + ": " + error);
    }
    m_pubkey_indexes.clear();
    m_script_indexes.clear();
    m_solving_data.clear();
    m_max_cached_index = -1;
    m_wallet_descriptor = descriptor;
    // Its scripts are gone until the top-up that follows finds them again.
    m_storage.NoteOwnershipChanged(nullptr);
}

void DescriptorScriptPubKeyMan::SetCache(DescriptorCache cache, size_t max_threads)
{
    LOCK(m_desc_lock);
    if (!CacheKeysUsable(cache)) throw std::runtime_error("Error: Unable to expand wallet descriptor from cache");
    m_wallet_descriptor.cache = std::move(cache);
    // Sized once for the whole range; a top-up's few positions leave the growth
    // to the maps (a reserve per top-up would rehash them every time).
    const size_t positions = static_cast<size_t>(
        std::max<int64_t>(int64_t{m_wallet_descriptor.range_end} - m_wallet_descriptor.range_start, 0));
    m_script_indexes.reserve(m_script_indexes.size() + positions);
    m_pubkey_indexes.reserve(m_pubkey_indexes.size() + positions);
    const auto take = [&](int32_t pos, Expansion& e) {
        if (!e.ok) throw std::runtime_error("Error: Unable to expand wallet descriptor from cache");
        for (const CScript& script : e.scripts) {
            const auto [it, added] = m_script_indexes.emplace(script, pos);
            if (!added) {
                throw std::runtime_error(
                    strprintf("Error: Already loaded script at index %d as being at index %d", pos, it->second));
            }
        }
        for (const auto& [key_id, pubkey] : e.out.pubkeys) m_pubkey_indexes.emplace(pubkey, pos);
        m_max_cached_index = pos;
        // A file of an earlier version holds no derived keys: those derived here
        // are kept, and stored by the next top-up.
        if (!e.cache.empty()) m_cache_unwritten.MergeAndDiff(m_wallet_descriptor.cache.MergeAndDiff(e.cache));
        return true;
    };
    // Only what ownership needs: a position's solving data is made when signing
    // or solving first asks for it.
    ExpandInOrder(*m_wallet_descriptor.descriptor, m_wallet_descriptor.range_start, m_wallet_descriptor.range_end,
                  m_wallet_descriptor.cache, /*provider=*/nullptr, take, /*scripts_only=*/true, max_threads);
    m_storage.NoteOwnershipChanged(nullptr);
}

bool DescriptorScriptPubKeyMan::WriteUnwrittenCache(WalletBatch& batch, const uint256& id)
{
    AssertLockHeld(m_desc_lock);
    if (m_cache_unwritten.empty()) return true;
    if (!batch.WriteDescriptorCacheItems(id, m_cache_unwritten)) return false;
    m_cache_unwritten = DescriptorCache{};
    return true;
}

void DescriptorScriptPubKeyMan::UpgradeDescriptorCache()
{
    LOCK(m_desc_lock);
    if (m_storage.IsLocked() || m_storage.IsWalletFlagSet(WALLET_FLAG_LAST_HARDENED_XPUB_CACHED)) return;
    if (!m_wallet_descriptor.cache.GetCachedLastHardenedExtPubKeys().empty()) return;

    FlatSigningProvider provider;
    provider.keys = GetKeys();
    FlatSigningProvider out_keys;
    std::vector<CScript> scripts;
    DescriptorCache temp_cache;
    if (!m_wallet_descriptor.descriptor->Expand(0, provider, scripts, out_keys, &temp_cache)) {
        throw std::runtime_error("Unable to expand descriptor");
    }
    const DescriptorCache diff = m_wallet_descriptor.cache.MergeAndDiff(temp_cache);
    if (!WalletBatch(m_storage.GetDatabase()).WriteDescriptorCacheItems(GetID(), diff)) {
        throw std::runtime_error(std::string(__func__) + ": writing cache items failed");
    }
}

void DescriptorScriptPubKeyMan::WriteDescriptor()
{
    LOCK(m_desc_lock);
    if (!WalletBatch(m_storage.GetDatabase()).WriteDescriptor(GetID(), m_wallet_descriptor)) {
        throw std::runtime_error(std::string(__func__) + ": writing descriptor failed");
    }
}

bool DescriptorScriptPubKeyMan::GetDescriptorString(std::string& out) const
{
    LOCK(m_desc_lock);
    FlatSigningProvider provider;
    provider.keys = GetKeys();
    return m_wallet_descriptor.descriptor->ToNormalizedString(provider, out, &m_wallet_descriptor.cache);
}

} // namespace wallet
