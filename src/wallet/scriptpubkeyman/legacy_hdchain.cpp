// The legacy manager's HD chain and key pool: the seed, m/0'/0'/k' and m/0'/1'/k'
// derivation, pool top-up, reservation, gap handling and the wallet upgrades.

#include <wallet/scriptpubkeyman/legacy.h>

#include <extkey.h>
#include <hdkeypath.h>
#include <outputtype.h>
#include <script/descriptor.h>
#include <script/sign.h>
#include <shutdown.h>
#include <util/strencodings.h>
#include <util/args.h>
#include <util/time.h>
#include <util/translation.h>
#include <wallet/wallet/write_failure.h>

#include <algorithm>
#include <cassert>
#include <limits>
#include <stdexcept>

namespace wallet {

namespace {
// Keys flow from a seed through counters into numbered pool records, and from there to callers as
// addresses. SetHDSeed installs a chain, TopUp derives keys through GenerateNewKey and files them
// under rising indexes, and a reservation takes the lowest index out of its set until
// KeepDestination erases the record or ReturnDestination puts it back. A script that pays a pooled
// key retires the entries before it and triggers another top-up. The pools, the index maps and the
// chains are shared state under cs_KeyStore, and the file is generally written before the matching
// member changes.
constexpr uint32_t HARDENED = 0x80000000;

/** A top-up this large reports its progress. */
constexpr unsigned int TOPUP_PROGRESS_MIN = 1000;

/** The configured pool size, at least 1. */
unsigned int ConfiguredKeypoolSize()
{
    // Zero and negative settings become 1: with -keypool=-5 the result is max(-5, 1) = 1, so the
    // cast to unsigned cannot wrap.
    return (unsigned int)std::max<int64_t>(gArgs.GetArg("-keypool", DEFAULT_KEYPOOL_SIZE), 1);
}

/** Runs fn in one transaction: one begun here when none is open on the database,
 *  else the open one, whose owner decides. What fn wrote before an exception is
 *  committed (a failed top-up keeps its earlier keys), then the exception goes on.
 *  False when the commit fails. */
template <typename Fn>
bool InOneTransaction(WalletBatch& batch, Fn&& fn)
{
    // False here means the writes join a transaction begun elsewhere; this function then neither
    // commits nor aborts, and its true result says nothing yet about the outer commit.
    const bool begun = batch.TxnBegin();
    try {
        fn();
    } catch (...) {
        // The commit comes before the rethrow, so keys already made by fn stay in the file
        // although the caller sees the exception.
        if (begun && !batch.TxnCommit()) batch.TxnAbort();
        throw;
    }
    if (begun && !batch.TxnCommit()) {
        batch.TxnAbort();
        return false;
    }
    return true;
}

// Reads the creation time of the entry with the lowest index. Indexes are handed out in rising
// order, so the first element of the ordered set is the oldest key.
int64_t GetOldestKeyTimeInPool(const std::set<int64_t>& pool, WalletBatch& batch)
{
    // An empty pool reports the current time, as if its oldest key had been made just now.
    if (pool.empty()) return GetTime();
    CKeyPool keypool;
    const int64_t index = *pool.begin();
    if (!batch.ReadPool(index, keypool)) throw std::runtime_error(std::string("GetOldestKeyTimeInPool") + ": read oldest key in keypool failed");
    assert(keypool.vchPubKey.IsValid());
    return keypool.nTime;
}
} // namespace

// Finds the keys a script involves by inferring a descriptor from it and expanding that. What the
// provider knows matters: a script hash whose inner script is unknown to it yields no keys.
std::vector<CKeyID> GetAffectedKeys(const CScript& script, const SigningProvider& provider)
{
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    const std::unique_ptr<Descriptor> desc = InferDescriptor(script, provider);
    if (!desc) return {};
    // Position 0 is enough, since a descriptor inferred from a concrete script has no range to
    // step through.
    desc->Expand(0, DUMMY_SIGNING_PROVIDER, scripts, out);
    std::vector<CKeyID> ids;
    for (const auto& [id, pubkey] : out.pubkeys) ids.push_back(id);
    return ids;
}

// A fixed value, not derived from keys or seed, so it stays the same when the seed is replaced.
uint256 LegacyScriptPubKeyMan::GetID() const { return uint256::ONE; }

// --- Seeds and chains ------------------------------------------------------------

CPubKey LegacyScriptPubKeyMan::GenerateNewSeed()
{
    assert(!m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS));
    CKey key;
    key.MakeNewKey(true);
    return DeriveNewSeed(key);
}

// Stores an existing key as an ordinary wallet key whose metadata marks it as a seed. It does not
// make the seed active; SetHDSeed does that with the returned public key.
CPubKey LegacyScriptPubKeyMan::DeriveNewSeed(const CKey& key)
{
    const int64_t now = GetTime();
    CKeyMetadata metadata(now);
    const CPubKey seed = key.GetPubKey();
    assert(key.VerifyPubKey(seed));
    // The path "s" tells a seed from a derived key; UpgradeKeyMetadata skips entries that carry
    // it.
    metadata.hdKeypath = "s";
    metadata.has_key_origin = false;
    // A seed names itself as its own seed.
    metadata.hd_seed_id = seed.GetID();
    {
        LOCK(cs_KeyStore);
        mapKeyMetadata[seed.GetID()] = metadata;
        if (!AddKeyPubKey(key, seed)) throw std::runtime_error(std::string("DeriveNewSeed") + ": AddKeyPubKey failed");
    }
    return seed;
}

// Makes the given seed the active one, with fresh chains whose counters start over. The file is
// written first and the members change last, so a failure that throws leaves the old chains in
// memory.
void LegacyScriptPubKeyMan::SetHDSeed(const CPubKey& seed)
{
    LOCK(cs_KeyStore);
    CHDChain chain;
    chain.nVersion = m_storage.CanSupportFeature(FEATURE_HD_SPLIT) ? CHDChain::VERSION_HD_CHAIN_SPLIT : CHDChain::VERSION_HD_BASE;
    chain.seed_id = seed.GetID();
    PQHDChain pq_chain;
    pq_chain.seed_id = seed.GetID();

    // The two chains and the flag reach the file together: a chain naming one seed
    // beside a post-quantum chain naming another is a file that no longer loads.
    WalletBatch batch(m_storage.GetDatabase());
    // When a transaction is already open, as during a larger operation, the writes join it, and
    // neither the commit nor the abort below happens here.
    const bool begun = batch.TxnBegin();
    const auto fail = [&](const char* function, const char* reason) {
        if (begun) batch.TxnAbort();
        throw std::runtime_error(std::string(function) + reason);
    };
    if (!batch.WriteHDChain(chain)) fail("AddHDChain", ": writing chain failed");
    if (!batch.WritePQHDChain(pq_chain)) fail("SetHDSeed", ": writing post-quantum HD chain failed");
    try {
        // GenerateNewKey asserts that the blank flag is clear, so the flag has to go before the
        // first top-up from this seed.
        m_storage.UnsetBlankWalletFlag(batch);
    } catch (...) {
        if (begun) batch.TxnAbort();
        throw;
    }
    if (begun && !batch.TxnCommit()) fail("SetHDSeed", ": committing the chains failed");

    if (!m_hd_chain.seed_id.IsNull()) {
        // The replaced chain is kept with its counters, because payments to its keys can still
        // arrive and TopUpInactiveHDChain continues from those counters.
        AddInactiveHDChain(m_hd_chain);
        // The old seed's keys handed out count as used: its look-ahead follows them.
        PQHandOut& used = m_replaced_pq_hand_out[m_hd_chain.seed_id];
        // The larger value wins, since a seed can be replaced more than once: with 5 recorded
        // earlier and 2 handed out this time, 5 stays.
        used.mldsa = std::max(used.mldsa, m_pq_hand_out.mldsa);
        used.slhdsa = std::max(used.slhdsa, m_pq_hand_out.slhdsa);
    }
    m_hd_chain = chain;
    m_pq_hd_chain = pq_chain;
    // Nothing has been handed out from the new seed yet. This must follow the merge above, which
    // still needs the old seed's numbers.
    m_pq_hand_out = PQHandOut{};
    NotifyCanGetAddressesChanged();
}

// Writes the chain before touching memory, so a failed write throws with the active chain
// unchanged. A previous chain with a seed moves to the inactive ones.
void LegacyScriptPubKeyMan::AddHDChain(const CHDChain& chain)
{
    LOCK(cs_KeyStore);
    if (!WalletBatch(m_storage.GetDatabase()).WriteHDChain(chain)) {
        throw std::runtime_error(std::string("AddHDChain") + ": writing chain failed");
    }
    if (!m_hd_chain.seed_id.IsNull()) AddInactiveHDChain(m_hd_chain);
    m_hd_chain = chain;
}

// Takes over a chain without writing it and without retiring the current one, unlike AddHDChain.
void LegacyScriptPubKeyMan::LoadHDChain(const CHDChain& chain)
{
    LOCK(cs_KeyStore);
    m_hd_chain = chain;
}

// Files a chain under its seed ID, replacing an entry already there. The lock is taken again
// although SetHDSeed and AddHDChain hold it, so cs_KeyStore has to be recursive.
void LegacyScriptPubKeyMan::AddInactiveHDChain(const CHDChain& chain)
{
    LOCK(cs_KeyStore);
    assert(!chain.seed_id.IsNull());
    m_inactive_hd_chains[chain.seed_id] = chain;
}

// Returns a copy, so counters that advance later in the stored chain do not show in it.
std::optional<CHDChain> LegacyScriptPubKeyMan::GetInactiveHDChain(const CKeyID& seed_id) const
{
    LOCK(cs_KeyStore);
    const auto it = m_inactive_hd_chains.find(seed_id);
    if (it == m_inactive_hd_chains.end()) return std::nullopt;
    return it->second;
}

// A null seed ID is the mark of a wallet without an HD chain; GenerateNewKey then makes random
// keys.
bool LegacyScriptPubKeyMan::IsHDEnabled() const
{
    LOCK(cs_KeyStore);
    return !m_hd_chain.seed_id.IsNull();
}

// --- Derivation ------------------------------------------------------------------

void LegacyScriptPubKeyMan::DeriveNewChildKey(WalletBatch& batch, CKeyMetadata& metadata, CKey& secret, CHDChain& chain, bool internal)
{
    CKey seed_key;
    // The seed is looked up like any other private key, so this throws when the key store cannot
    // supply it, as for a seed that is not held.
    if (!GetKey(chain.seed_id, seed_key)) throw std::runtime_error(std::string("DeriveNewChildKey") + ": seed not found");

    CExtKey master, account, chain_key, child;
    master.SetSeed(seed_key.begin(), seed_key.size());
    master.Derive(account, HARDENED);
    // The internal chain exists only with the split feature; GenerateNewKey masks the flag
    // accordingly before calling.
    assert(!internal || m_storage.CanSupportFeature(FEATURE_HD_SPLIT));
    account.Derive(chain_key, HARDENED | (internal ? 1 : 0));

    // Indexes of keys already held (a restored backup, an imported key) are spent.
    do {
        // A reference into the caller's chain, so the counter moves on there even for indexes that
        // are skipped.
        uint32_t& counter = internal ? chain.nInternalChainCounter : chain.nExternalChainCounter;
        const uint32_t k = counter;
        // Setting the top bit selects hardened derivation. With an internal counter of 5, the
        // child index is 0x80000005, the path text is "m/0'/1'/5'" and the counter becomes 6.
        chain_key.Derive(child, k | HARDENED);
        metadata.hdKeypath = (internal ? "m/0'/1'/" : "m/0'/0'/") + ToString(k) + "'";
        metadata.key_origin.path = {HARDENED, HARDENED | (internal ? 1u : 0u), k | HARDENED};
        // The step comes before the loop test; otherwise a key already held would be derived again
        // without end. If key 5 is held, the next pass tries 6 and leaves the counter at 7.
        ++counter;
    } while (HaveKey(child.key.GetPubKey().GetID()));

    secret = child.key;
    metadata.hd_seed_id = chain.seed_id;
    const CKeyID master_id = master.key.GetPubKey().GetID();
    // A key origin fingerprint is the first four bytes of the master key's ID, not of the seed's
    // own ID.
    std::copy(master_id.begin(), master_id.begin() + 4, metadata.key_origin.fingerprint);
    metadata.has_key_origin = true;

    // The advanced counter is written only for the active chain, so that a restart does not begin
    // at spent indexes. For an inactive chain it moves in memory alone.
    if (chain.seed_id == m_hd_chain.seed_id && !batch.WriteHDChain(chain)) {
        throw std::runtime_error(std::string("DeriveNewChildKey") + ": writing HD chain model failed");
    }
}

// Makes one key, derived when HD is enabled and random otherwise, and stores it with its metadata.
// It does not enter the key in a pool; TopUpChain does so afterwards. The caller holds
// cs_KeyStore, and the wallet must be neither blank nor without private keys.
CPubKey LegacyScriptPubKeyMan::GenerateNewKey(WalletBatch& batch, CHDChain& chain, bool internal)
{
    assert(!m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS));
    assert(!m_storage.IsWalletFlagSet(WALLET_FLAG_BLANK_WALLET));
    AssertLockHeld(cs_KeyStore);
    const bool compressed = m_storage.CanSupportFeature(FEATURE_COMPRPUBKEY);

    CKey secret;
    const int64_t now = GetTime();
    CKeyMetadata metadata(now);
    if (IsHDEnabled()) {
        // Without the split feature an internal request draws from the external chain, which also
        // keeps the assertion in DeriveNewChildKey true.
        DeriveNewChildKey(batch, metadata, secret, chain, internal && m_storage.CanSupportFeature(FEATURE_HD_SPLIT));
    } else {
        secret.MakeNewKey(compressed);
    }
    if (compressed) m_storage.SetMinVersion(FEATURE_COMPRPUBKEY);

    const CPubKey pubkey = secret.GetPubKey();
    assert(secret.VerifyPubKey(pubkey));
    // Recorded before the key is added, so the metadata is already in place when
    // AddKeyPubKeyWithDB runs.
    mapKeyMetadata[pubkey.GetID()] = metadata;
    UpdateTimeFirstKey(now);
    if (!AddKeyPubKeyWithDB(batch, secret, pubkey)) throw std::runtime_error(std::string("GenerateNewKey") + ": AddKey failed");
    return pubkey;
}

// --- Key pool --------------------------------------------------------------------

void LegacyScriptPubKeyMan::TopUpChain(WalletBatch& batch, unsigned int missing_external, unsigned int missing_internal)
{
    const unsigned int total = missing_external + missing_internal;
    // The limit itself does not count: 1000 keys are made silently, 1001 with progress. The same
    // flag decides whether a shutdown request is heeded.
    const bool report = total > TOPUP_PROGRESS_MIN;
    unsigned int next_tenth = 1;
    // Counts down in a signed type, so a total of 0 runs no pass and the loop can end below 0.
    for (int64_t i = int64_t{total} - 1; i >= 0; --i) {
        // External keys come first: with 2 external and 3 internal missing, i = 4 and 3 make
        // external keys and i = 2, 1 and 0 internal ones. TopUp relies on this order for its log
        // line.
        const bool internal = i < missing_internal;
        const CPubKey pubkey = GenerateNewKey(batch, m_hd_chain, internal);
        AddKeypoolPubkeyWithDB(pubkey, internal, batch);

        const unsigned int done = total - i;
        // Compares in whole numbers: for 2000 keys the first report comes at done = 200, as 200 *
        // 10 reaches 1 * 2000. Above 1000 keys, one key cannot cross two tenths, so a plain if
        // suffices.
        if (report && done * 10 >= next_tenth * total) {
            WalletLogPrintf("keypool top-up: %d%% (%u of %u keys)\n", next_tenth * 10, done, total);
            ++next_tenth;
        }
        // A normal return, so the keys made so far are committed and the rest is left for a later
        // top-up.
        if (report && i > 0 && ShutdownRequested()) return;
    }
}

// Fills each chain in use up to the target, where a size of 0 means the configured size, then lets
// TopUpPQKeys decide the result. False also comes from a wallet that is locked or cannot generate
// keys, and from a failed commit.
bool LegacyScriptPubKeyMan::TopUp(unsigned int size)
{
    if (!CanGenerateKeys()) return false;
    {
        LOCK(cs_KeyStore);
        if (m_storage.IsLocked()) return false;

        const unsigned int target = size > 0 ? size : ConfiguredKeypoolSize();
        const int64_t t = std::max<int64_t>(target, 1);
        // The subtraction is signed, so a pool above the target gives 0 instead of wrapping: 100
        // wanted and 120 present is max(-20, 0). Pre-split keys are not counted, so the external
        // pool is filled in addition to them.
        const unsigned int missing_external = std::max<int64_t>(t - (int64_t)setExternalKeyPool.size(), 0);
        const unsigned int missing_internal = IsHDEnabled() && m_storage.CanSupportFeature(FEATURE_HD_SPLIT)
                                                  ? std::max<int64_t>(t - (int64_t)setInternalKeyPool.size(), 0)
                                                  : 0;

        if (missing_external + missing_internal > 0) {
            // Keys the file does not keep are not held either.
            std::optional<Held> held;
            // Must come before TopUpChain changes anything. When PutBackOnRollback returns false,
            // this call keeps the earlier state itself and restores it if its commit fails.
            if (!PutBackOnRollback()) held.emplace(TakeHeld());
            WalletBatch batch(m_storage.GetDatabase());
            const size_t before = GetKeyPoolSize();
            const bool committed = InOneTransaction(batch, [&] { TopUpChain(batch, missing_external, missing_internal); });
            // Measured rather than assumed, because a shutdown request can end the top-up early.
            // With 1000 missing in each chain and a stop after 1200 keys, 200 of them are
            // internal.
            const size_t added = GetKeyPoolSize() - before;
            if (added > 0) {
                // External keys are made first, so internal ones are the last added.
                const size_t internal_added = added > missing_external ? added - missing_external : 0;
                WalletLogPrintf("keypool added %d keys (%d internal), size=%u (%u internal)\n", added, internal_added,
                                GetKeyPoolSize(), setInternalKeyPool.size());
            }
            if (!committed) {
                WalletLogPrintf("keypool top-up: committing the new keys failed\n");
                if (held) PutBack(std::move(*held));
                return false;
            }
        }
    }
    NotifyCanGetAddressesChanged();
    return TopUpPQKeys(size);
}

// Predicts the pool size after a top-up to the given size, without making keys. With 50 external,
// 120 internal and 5 pre-split keys in a split wallet, size 100 gives 100 + 120 + 5 = 225. A size
// of 0 returns the present count, not the configured size.
uint64_t LegacyScriptPubKeyMan::KeysAfterTopUp(unsigned int size) const
{
    LOCK(cs_KeyStore);
    const uint64_t now = GetKeyPoolSize();
    if (size == 0 || !CanGenerateKeys()) return now;
    // As TopUp counts what is missing from each chain.
    const uint64_t external = std::max<uint64_t>(setExternalKeyPool.size(), size);
    const uint64_t internal = IsHDEnabled() && m_storage.CanSupportFeature(FEATURE_HD_SPLIT)
                                  ? std::max<uint64_t>(setInternalKeyPool.size(), size)
                                  : setInternalKeyPool.size();
    return external + internal + set_pre_split_keypool.size();
}

void LegacyScriptPubKeyMan::AddKeypoolPubkeyWithDB(const CPubKey& pubkey, bool internal, WalletBatch& batch)
{
    LOCK(cs_KeyStore);
    assert(m_max_keypool_index < std::numeric_limits<int64_t>::max());
    // The pools share one numbering, so an index identifies an entry across them. It is raised
    // before the write, and a failed write leaves a gap rather than an index used twice.
    const int64_t index = ++m_max_keypool_index;
    if (!batch.WritePool(index, CKeyPool(pubkey, internal))) {
        throw std::runtime_error(std::string("AddKeypoolPubkeyWithDB") + ": writing imported pubkey failed");
    }
    (internal ? setInternalKeyPool : setExternalKeyPool).insert(index);
    m_pool_key_to_index[pubkey.GetID()] = index;
}

void LegacyScriptPubKeyMan::LoadKeyPool(int64_t index, const CKeyPool& keypool)
{
    LOCK(cs_KeyStore);
    // Tested before fInternal: a pre-split entry belongs to neither of the split pools, whatever
    // its other flag says.
    if (keypool.m_pre_split) {
        set_pre_split_keypool.insert(index);
    } else if (keypool.fInternal) {
        setInternalKeyPool.insert(index);
    } else {
        setExternalKeyPool.insert(index);
    }
    // Records may arrive in any order; keeping the maximum makes the next new entry land above the
    // loaded ones.
    m_max_keypool_index = std::max(m_max_keypool_index, index);
    const CKeyID id = keypool.vchPubKey.GetID();
    m_pool_key_to_index[id] = index;
    // Metadata loaded later for the same key replaces this.
    if (mapKeyMetadata.count(id) == 0) mapKeyMetadata[id] = CKeyMetadata(keypool.nTime);
}

// Discards the pool and fills it again to the configured size. The discarded keys stay in the key
// store, so payments to them are still recognised.
bool LegacyScriptPubKeyMan::NewKeyPool()
{
    if (m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) return false;
    bool topped_up = false;
    {
        LOCK(cs_KeyStore);
        WalletBatch batch(m_storage.GetDatabase());
        // Erasing and refilling share one transaction, so a failed commit does not leave the file
        // with the old records gone and no new ones.
        const bool committed = InOneTransaction(batch, [&] {
            for (const auto* pool : {&setInternalKeyPool, &setExternalKeyPool, &set_pre_split_keypool}) {
                for (const int64_t index : *pool) batch.ErasePool(index);
            }
            setInternalKeyPool.clear();
            setExternalKeyPool.clear();
            set_pre_split_keypool.clear();
            m_pool_key_to_index.clear();
            // Joins the transaction opened here. The highest index was not reset, so new entries
            // do not collide with indexes that are still reserved.
            topped_up = TopUp();
        });
        if (!committed) return false;
    }
    if (topped_up) WalletLogPrintf("LegacyScriptPubKeyMan::NewKeyPool rewrote keypool\n");
    return topped_up;
}

// Empties sets and the key index in memory; it erases no record and makes no key.
void LegacyScriptPubKeyMan::RewriteDB()
{
    LOCK(cs_KeyStore);
    setInternalKeyPool.clear();
    setExternalKeyPool.clear();
    m_pool_key_to_index.clear();
}

// --- Reservation -----------------------------------------------------------------

bool LegacyScriptPubKeyMan::ReturnsInternal(bool requested_internal) const
{
    AssertLockHeld(cs_KeyStore);
    // A wallet without private keys may hold internal entries without having an HD chain, so the
    // internal request is honoured there too.
    return requested_internal && ((IsHDEnabled() && m_storage.CanSupportFeature(FEATURE_HD_SPLIT)) ||
                                  m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS));
}

// Names the set a reservation draws from. Pre-split keys go first for internal and external
// requests alike, until they are used up. The member pointer lets a const method choose a set that
// a non-const caller then changes.
std::set<int64_t> LegacyScriptPubKeyMan::*LegacyScriptPubKeyMan::ReservationPool(bool returning_internal) const
{
    AssertLockHeld(cs_KeyStore);
    if (!set_pre_split_keypool.empty()) return &LegacyScriptPubKeyMan::set_pre_split_keypool;
    return returning_internal ? &LegacyScriptPubKeyMan::setInternalKeyPool : &LegacyScriptPubKeyMan::setExternalKeyPool;
}

// Takes the oldest entry out of its set and notes it as reserved. The record stays in the file
// until KeepDestination erases it, so a restart in between offers the key again. Without a key the
// result is false, index is -1 and the public key is invalid.
bool LegacyScriptPubKeyMan::ReserveKeyFromKeyPool(int64_t& index, CKeyPool& keypool, bool requested_internal)
{
    index = -1;
    keypool.vchPubKey = CPubKey();
    {
        LOCK(cs_KeyStore);
        const bool returning_internal = ReturnsInternal(requested_internal);
        // Read before the entry is removed: taking the last pre-split key empties that set, and a
        // later test would wrongly apply the split check to it.
        const bool use_split = set_pre_split_keypool.empty();
        std::set<int64_t>& pool = this->*ReservationPool(returning_internal);
        if (pool.empty()) return false;

        WalletBatch batch(m_storage.GetDatabase());
        const auto it = pool.begin();
        index = *it;
        pool.erase(it);
        const auto fail = [](const char* reason) { throw std::runtime_error(std::string("ReserveKeyFromKeyPool") + reason); };
        if (!batch.ReadPool(index, keypool)) fail(": read failed");
        CPubKey known;
        if (!GetPubKey(keypool.vchPubKey.GetID(), known)) fail(": unknown key in key pool");
        // Pre-split entries are exempt, since they serve internal requests although their records
        // are not marked internal.
        if (use_split && keypool.fInternal != returning_internal) fail(": keypool entry misclassified");
        if (!keypool.vchPubKey.IsValid()) fail(": keypool entry invalid");

        assert(m_index_to_reserved_key.count(index) == 0);
        m_index_to_reserved_key[index] = keypool.vchPubKey.GetID();
        m_pool_key_to_index.erase(keypool.vchPubKey.GetID());
        WalletLogPrintf("keypool reserve %d\n", index);
    }
    NotifyCanGetAddressesChanged();
    return true;
}

// Completes a reservation: the key is spent and its scripts are learned. The index must be
// reserved, or at() throws. False means the record could not be erased, and GetKeyFromPool then
// withholds the key.
bool LegacyScriptPubKeyMan::KeepDestination(int64_t index, const OutputType& type)
{
    assert(type != OutputType::BECH32M);
    // The pool record gone is what keeps a restart from offering the key again.
    const bool erased = WalletBatch(m_storage.GetDatabase()).ErasePool(index);
    const CKeyID& id = m_index_to_reserved_key.at(index);
    CPubKey pubkey;
    const bool known = GetPubKey(id, pubkey);
    assert(known);
    LearnRelatedScripts(pubkey, type);
    // Comes last because id refers into this map and would dangle after the erase.
    m_index_to_reserved_key.erase(index);
    WalletLogPrintf("keypool keep %d\n", index);
    return erased;
}

// Undoes a reservation in memory; nothing is written, as the record was not erased. The index is
// kept, so the key regains its place in the order.
void LegacyScriptPubKeyMan::ReturnDestination(int64_t index, bool internal, const CTxDestination& addr)
{
    {
        LOCK(cs_KeyStore);
        if (internal) {
            setInternalKeyPool.insert(index);
        } else if (!set_pre_split_keypool.empty()) {
            set_pre_split_keypool.insert(index);
        } else {
            // A pre-split key that was the last of its set also lands here. Its record is not
            // marked internal, so the check in ReserveKeyFromKeyPool still accepts it.
            setExternalKeyPool.insert(index);
        }
        const CKeyID id = m_index_to_reserved_key.at(index);
        m_pool_key_to_index[id] = index;
        m_index_to_reserved_key.erase(index);
        NotifyCanGetAddressesChanged();
    }
    WalletLogPrintf("keypool return %d\n", index);
}

// Takes a key from the pool and keeps it at once, or generates one directly when the pool is
// empty. The optional stored flag turns false only when the pool record could not be erased, which
// lets the caller tell that from having no key.
bool LegacyScriptPubKeyMan::GetKeyFromPool(CPubKey& pubkey, OutputType type, bool internal, bool* stored)
{
    assert(type != OutputType::BECH32M);
    if (stored) *stored = true;
    if (!CanGetAddresses(internal)) return false;
    LOCK(cs_KeyStore);
    int64_t index;
    CKeyPool keypool;
    if (ReserveKeyFromKeyPool(index, keypool, internal)) {
        if (!KeepDestination(index, type)) {
            if (stored) *stored = false;
            return false;
        }
        pubkey = keypool.vchPubKey;
        return true;
    }
    if (m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) return false;
    if (m_storage.IsLocked()) return false;
    WalletBatch batch(m_storage.GetDatabase());
    // This key bypasses the pool, so it has no index or record that would need keeping.
    pubkey = GenerateNewKey(batch, m_hd_chain, internal);
    // A key from the pool learned its scripts when it was kept.
    LearnRelatedScripts(pubkey, type);
    return true;
}

// Reserves a key and builds its address without finishing the reservation: the caller later passes
// index to KeepDestination or ReturnDestination. The related scripts are learned only on keeping.
bool LegacyScriptPubKeyMan::GetReservedDestination(OutputType type, bool internal, CTxDestination& address, int64_t& index,
                                                   CKeyPool& keypool, std::string& error)
{
    if (type == OutputType::MLDSA || type == OutputType::SLHDSA) {
        error = _("Error: Post-quantum addresses are not available from the legacy keypool").translated;
        return false;
    }
    if (std::find(LEGACY_OUTPUT_TYPES.begin(), LEGACY_OUTPUT_TYPES.end(), type) == LEGACY_OUTPUT_TYPES.end()) {
        error = _("Error: Legacy wallets only support the \"legacy\", \"p2sh-segwit\", and \"bech32\" address types").translated;
        return false;
    }
    LOCK(cs_KeyStore);
    if (!CanGetAddresses(internal) || !ReserveKeyFromKeyPool(index, keypool, internal)) {
        error = _("Error: Keypool ran out, please call keypoolrefill first").translated;
        return false;
    }
    address = GetDestinationForKey(keypool.vchPubKey, type);
    return true;
}

// The same reservation as GetReservedDestination, without an error text. It reads the pool record
// but changes only memory, so the key is back in the pool after a restart unless it is kept.
bool LegacyScriptPubKeyMan::ReserveWithoutWrite(OutputType type, bool internal, CTxDestination& address,
                                                int64_t& index, CKeyPool& keypool)
{
    if (std::find(LEGACY_OUTPUT_TYPES.begin(), LEGACY_OUTPUT_TYPES.end(), type) == LEGACY_OUTPUT_TYPES.end()) {
        return false;
    }
    LOCK(cs_KeyStore);
    if (!CanGetAddresses(internal) || !ReserveKeyFromKeyPool(index, keypool, internal)) return false;
    address = GetDestinationForKey(keypool.vchPubKey, type);
    return true;
}

// Hands out an external address that is spent at once, in contrast to the reserving methods.
// Post-quantum types take their own route, since the key pool holds no such keys.
bool LegacyScriptPubKeyMan::GetNewDestination(OutputType type, CTxDestination& dest, std::string& error)
{
    if (type == OutputType::MLDSA || type == OutputType::SLHDSA) return GetNewPQDestination(type, dest, error);
    if (std::find(LEGACY_OUTPUT_TYPES.begin(), LEGACY_OUTPUT_TYPES.end(), type) == LEGACY_OUTPUT_TYPES.end()) {
        error = _("Error: Legacy wallets only support the \"legacy\", \"p2sh-segwit\", \"bech32\", \"mldsa\", and \"slhdsa\" address types").translated;
        return false;
    }
    LOCK(cs_KeyStore);
    error.clear();
    CPubKey pubkey;
    bool stored = true;
    if (!GetKeyFromPool(pubkey, type, false, &stored)) {
        // The flag separates the two causes: an empty pool is cured by a refill, a failed write is
        // not.
        error = stored ? _("Error: Keypool ran out, please call keypoolrefill first").translated
                       : _("Error: The new address could not be stored in the wallet file").translated +
                             WriteFailureDetail(m_storage.GetDatabase());
        return false;
    }
    dest = GetDestinationForKey(pubkey, type);
    return true;
}

// --- Used keys and gaps ----------------------------------------------------------

void LegacyScriptPubKeyMan::MarkUnusedAddresses(const CScript& script)
{
    LOCK(cs_KeyStore);
    for (const CKeyID& id : GetAffectedKeys(script, *this)) {
        // Looked up afresh for each key, because retiring entries for an earlier key may have
        // removed this one from the map.
        const auto pool_it = m_pool_key_to_index.find(id);
        if (pool_it != m_pool_key_to_index.end()) {
            WalletLogPrintf("%s: Detected a used keypool key, mark all keypool keys up to this key as used\n", "MarkUnusedAddresses");
            MarkReserveKeysAsUsed(pool_it->second);
            // Restores the look-ahead, so that keys after the used one are known before payments
            // to them are seen.
            if (!TopUp()) WalletLogPrintf("%s: Topping up keypool failed (locked wallet)\n", "MarkUnusedAddresses");
        }

        const auto meta_it = mapKeyMetadata.find(id);
        if (meta_it == mapKeyMetadata.end()) continue;
        // A copy, since the top-up below adds entries to the map it came from.
        const CKeyMetadata metadata = meta_it->second;
        // Keys of the active seed were dealt with through the pool above; keys without a seed have
        // no chain to extend.
        if (metadata.hd_seed_id.IsNull() || metadata.hd_seed_id == m_hd_chain.seed_id) continue;
        const std::vector<uint32_t>& path = metadata.key_origin.path;
        if (path.size() > 2) {
            // The path elements are stored hardened: {0x80000000, 0x80000001, 0x80000007} gives
            // index 7 on the internal chain.
            if (!TopUpInactiveHDChain(metadata.hd_seed_id, path[2] & ~HARDENED, (path[1] & ~HARDENED) != 0)) {
                WalletLogPrintf("%s: Adding inactive seed keys failed\n", "MarkUnusedAddresses");
            }
        } else {
            WalletLogPrintf("%s: Adding inactive seed keys failed, insufficient path size: %d, has_key_origin: %s\n",
                            "MarkUnusedAddresses", path.size(), metadata.has_key_origin ? "true" : "false");
        }
    }
    MarkUnusedPQAddress(script);
}

// Retires a pool's entries up to and including the given one, on the view that earlier keys were
// handed out too. With indexes 3, 4, 7 and 9 and an ID of 7, just 9 remains.
void LegacyScriptPubKeyMan::MarkReserveKeysAsUsed(int64_t keypool_id)
{
    AssertLockHeld(cs_KeyStore);
    const bool internal = setInternalKeyPool.count(keypool_id) > 0;
    if (!internal) assert(setExternalKeyPool.count(keypool_id) > 0 || set_pre_split_keypool.count(keypool_id) > 0);
    // While pre-split keys remain, an ID that is not internal retires entries of that pool, which
    // is also the one reservations draw from.
    std::set<int64_t>& pool = internal ? setInternalKeyPool : !set_pre_split_keypool.empty() ? set_pre_split_keypool : setExternalKeyPool;

    WalletBatch batch(m_storage.GetDatabase());
    for (auto it = pool.begin(); it != pool.end() && *it <= keypool_id;) {
        const int64_t index = *it;
        CKeyPool keypool;
        if (batch.ReadPool(index, keypool)) m_pool_key_to_index.erase(keypool.vchPubKey.GetID());
        // The type under which the key was handed out is unknown here, so the segwit script is
        // learned as a precaution. If the read failed, the key is invalid and nothing is learned.
        LearnAllRelatedScripts(keypool.vchPubKey);
        batch.ErasePool(index);
        WalletLogPrintf("keypool index %d removed\n", index);
        it = pool.erase(it);
    }
}

// Keeps a replaced seed's look-ahead at the configured size past a used index. The keys go to the
// key store and not to a pool, so they are recognised but not handed out.
bool LegacyScriptPubKeyMan::TopUpInactiveHDChain(const CKeyID& seed_id, int64_t index, bool internal)
{
    LOCK(cs_KeyStore);
    if (m_storage.IsLocked()) return false;
    const auto it = m_inactive_hd_chains.find(seed_id);
    if (it == m_inactive_hd_chains.end()) return false;
    // A reference, so the counters advanced by GenerateNewKey remain in the stored chain.
    CHDChain& chain = it->second;

    const int64_t target = ConfiguredKeypoolSize();
    const int64_t counter = internal ? chain.nInternalChainCounter : chain.nExternalChainCounter;
    // The bracket is the number of keys already made past the used one. With a target of 1000, a
    // counter of 1000 and index 7, that is 992, so 8 keys are added and the counter reaches 1008.
    const int64_t missing = target - (counter - (index + 1));
    if (missing > 0) {
        WalletBatch batch(m_storage.GetDatabase());
        InOneTransaction(batch, [&] {
            for (int64_t i = 0; i < missing; ++i) GenerateNewKey(batch, chain, internal);
        });
        WalletLogPrintf(internal ? "inactive seed with id %s added %d internal keys\n" : "inactive seed with id %s added %d keys\n",
                        HexStr(Span<const unsigned char>(seed_id.begin(), seed_id.size())), missing);
    }
    return true;
}

// --- Upgrades and metadata -------------------------------------------------------

void LegacyScriptPubKeyMan::MarkPreSplitKeys()
{
    AssertLockHeld(cs_KeyStore);
    WalletBatch batch(m_storage.GetDatabase());
    // Moves the whole external pool. Each record is rewritten with its flag before the index
    // changes sets, so that LoadKeyPool sorts it the same way after a restart.
    for (auto it = setExternalKeyPool.begin(); it != setExternalKeyPool.end();) {
        const int64_t index = *it;
        CKeyPool keypool;
        if (!batch.ReadPool(index, keypool)) throw std::runtime_error(std::string("MarkPreSplitKeys") + ": read keypool entry failed");
        keypool.m_pre_split = true;
        if (!batch.WritePool(index, keypool)) throw std::runtime_error(std::string("MarkPreSplitKeys") + ": writing modified keypool entry failed");
        set_pre_split_keypool.insert(index);
        it = setExternalKeyPool.erase(it);
    }
}

// Applies the HD and the chain split upgrades, which can both run in one call. The seed comes
// first, so that the split step finds a chain whose version it can raise.
bool LegacyScriptPubKeyMan::Upgrade(int prev_version, int new_version, bilingual_str& error)
{
    LOCK(cs_KeyStore);
    // The seed, the chain and the pools as they were, when the upgrade's commit fails.
    PutBackOnRollback();
    bool hd_upgrade = false;
    if (IsFeatureSupported(new_version, FEATURE_HD) && !IsHDEnabled()) {
        WalletLogPrintf("Upgrading wallet to HD\n");
        m_storage.SetMinVersion(FEATURE_HD);
        SetHDSeed(GenerateNewSeed());
        hd_upgrade = true;
    }
    if (!IsFeatureSupported(prev_version, FEATURE_HD_SPLIT) && IsFeatureSupported(new_version, FEATURE_HD_SPLIT)) {
        WalletLogPrintf("Upgrading wallet to use HD chain split\n");
        m_storage.SetMinVersion(FEATURE_PRE_SPLIT_KEYPOOL);
        // A chain already at the split version is left alone; an older one is written first and
        // replaced in memory afterwards.
        if (m_hd_chain.nVersion < CHDChain::VERSION_HD_CHAIN_SPLIT) {
            CHDChain chain = m_hd_chain;
            chain.nVersion = CHDChain::VERSION_HD_CHAIN_SPLIT;
            if (!WalletBatch(m_storage.GetDatabase()).WriteHDChain(chain)) {
                throw std::runtime_error(std::string("Upgrade") + ": writing chain failed");
            }
            m_hd_chain = chain;
        }
        // Has to run before the top-up below, or the new external keys would be marked as
        // pre-split as well.
        MarkPreSplitKeys();
    }
    // A wallet that already had a seed is not refilled here.
    if (hd_upgrade && !TopUp()) {
        error = _("Unable to generate keys");
        return false;
    }
    return true;
}

void LegacyScriptPubKeyMan::LearnRelatedScripts(const CPubKey& key, OutputType type)
{
    assert(type != OutputType::BECH32M);
    // Witness programs require compressed keys, and a legacy address needs no extra script.
    if (!key.IsCompressed() || (type != OutputType::P2SH_SEGWIT && type != OutputType::BECH32)) return;
    const CScript witprog = GetScriptForDestination(WitnessV0KeyHash(key.GetID()));
    assert(IsSolvable(*this, witprog));
    // The stored witness program serves both types: it is the redeem script of the P2SH form and
    // the output script of the native one.
    AddCScript(witprog);
}

// P2SH_SEGWIT covers BECH32 too, because both lead to the same stored script.
void LegacyScriptPubKeyMan::LearnAllRelatedScripts(const CPubKey& key) { LearnRelatedScripts(key, OutputType::P2SH_SEGWIT); }

// Fills in the key origin for derived keys whose metadata holds just a path text. It needs the
// seeds' private keys, hence the early return when locked. Entries already converted are skipped,
// so running it again is harmless.
void LegacyScriptPubKeyMan::UpgradeKeyMetadata()
{
    LOCK(cs_KeyStore);
    if (m_storage.IsLocked() || m_storage.IsWalletFlagSet(WALLET_FLAG_KEY_ORIGIN_METADATA)) return;
    WalletBatch batch(m_storage.GetDatabase());
    for (auto& [id, metadata] : mapKeyMetadata) {
        if (metadata.hd_seed_id.IsNull() || metadata.has_key_origin || metadata.hdKeypath == "s") continue;
        CKey seed_key;
        // Every seed of this system is a stored key; an entry whose seed is not
        // held keeps its metadata as it is.
        if (!GetKey(metadata.hd_seed_id, seed_key)) continue;
        CExtKey master;
        master.SetSeed(seed_key.begin(), seed_key.size());
        const CKeyID master_id = master.key.GetPubKey().GetID();
        std::copy(master_id.begin(), master_id.begin() + 4, metadata.key_origin.fingerprint);
        // Turns text such as "m/0'/0'/5'" into {0x80000000, 0x80000000, 0x80000005}, the form
        // MarkUnusedAddresses reads. Text that does not parse throws.
        if (!ParseHDKeypath(metadata.hdKeypath, metadata.key_origin.path)) throw std::runtime_error("Invalid stored hdKeypath");
        metadata.has_key_origin = true;
        if (metadata.nVersion < CKeyMetadata::VERSION_WITH_KEY_ORIGIN) metadata.nVersion = CKeyMetadata::VERSION_WITH_KEY_ORIGIN;
        CPubKey pubkey;
        if (GetPubKey(id, pubkey)) batch.WriteKeyMetadata(metadata, pubkey, true);
    }
}

// --- Counts, times and availability ----------------------------------------------

int64_t LegacyScriptPubKeyMan::GetOldestKeyPoolTime() const
{
    LOCK(cs_KeyStore);
    WalletBatch batch(m_storage.GetDatabase());
    // The result is the latest of the pools' oldest times: 100 for external and 250 for internal
    // gives 250. An empty pool counts as now and therefore prevails.
    int64_t oldest = GetOldestKeyTimeInPool(setExternalKeyPool, batch);
    if (IsHDEnabled() && m_storage.CanSupportFeature(FEATURE_HD_SPLIT)) {
        oldest = std::max(GetOldestKeyTimeInPool(setInternalKeyPool, batch), oldest);
        if (!set_pre_split_keypool.empty()) oldest = std::max(GetOldestKeyTimeInPool(set_pre_split_keypool, batch), oldest);
    }
    return oldest;
}

// Pre-split keys count as external, since external requests are served from them.
size_t LegacyScriptPubKeyMan::KeypoolCountExternalKeys() const
{
    LOCK(cs_KeyStore);
    return setExternalKeyPool.size() + set_pre_split_keypool.size();
}

unsigned int LegacyScriptPubKeyMan::GetKeyPoolSize() const
{
    LOCK(cs_KeyStore);
    return setInternalKeyPool.size() + setExternalKeyPool.size() + set_pre_split_keypool.size();
}

// True with an active seed, or for a wallet from before HD, which makes random keys. A wallet that
// supports HD but has no seed cannot generate.
bool LegacyScriptPubKeyMan::CanGenerateKeys() const
{
    LOCK(cs_KeyStore);
    return IsHDEnabled() || !m_storage.CanSupportFeature(FEATURE_HD);
}

// Tells whether a request can succeed, from the pool or by generating. It ignores the lock state,
// so GetKeyFromPool checks that itself before it generates.
bool LegacyScriptPubKeyMan::CanGetAddresses(bool internal) const
{
    LOCK(cs_KeyStore);
    const bool has_keys = internal && m_storage.CanSupportFeature(FEATURE_HD_SPLIT) ? !setInternalKeyPool.empty()
                                                                                     : KeypoolCountExternalKeys() > 0;
    return has_keys || CanGenerateKeys();
}

// Gives the wallet a new seed and a pool derived from it. A wallet that can already generate keys
// is left alone unless force is set; the old seed then becomes inactive.
bool LegacyScriptPubKeyMan::SetupGeneration(bool force)
{
    if ((CanGenerateKeys() && !force) || m_storage.IsLocked()) return false;
    // The seed must be in place before NewKeyPool runs, because the refill derives from the active
    // chain.
    SetHDSeed(GenerateNewSeed());
    return NewKeyPool();
}

} // namespace wallet
