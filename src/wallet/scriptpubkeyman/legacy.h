#ifndef ZELNO_WALLET_SCRIPTPUBKEYMAN_LEGACY_H
#define ZELNO_WALLET_SCRIPTPUBKEYMAN_LEGACY_H

// The key manager of non-descriptor wallets, also the holder of the post-quantum
// keys of descriptor wallets (through the post-quantum manager derived from it).
//
// Key store (legacy_keystore.cpp): plain and encrypted secp256k1 keys, redeem and
// watch-only scripts, metadata and origins, encryption and the decryption check.
// Whether a key is plain or encrypted is the wallet's state, not the maps': an
// encrypted wallet's manager answers from the encrypted maps and holds no plain
// key. HD chain and key pool (legacy_hdchain.cpp): the seed, m/0'/0'/k' and
// m/0'/1'/k' derivation, the pre-generated pool with reservation, gap handling
// and upgrades. Ownership (legacy_ismine.cpp), signing and PSBT (legacy_signing.cpp),
// imports (legacy_imports.cpp) and post-quantum keys (pq_keys.cpp).
//
// Every map is guarded by the recursive cs_KeyStore; the wallet lock is always
// taken before it. Storage failures are false results; a record write that fails
// leaves the in-memory change it followed.

#include <key.h>
#include <pubkey.h>
#include <script/keyorigin.h>
#include <script/script.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <support/allocators/secure.h>
#include <uint256.h>
#include <util/hasher.h>
#include <wallet/scriptpubkeyman.h>
#include <wallet/scriptpubkeyman/pq_types.h>
#include <wallet/walletdb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace wallet {

/** The flags a freshly made post-quantum witness is checked with: the standard
 *  signing flags without the one that discourages upgradable witness programs,
 *  with the post-quantum flag. */
static constexpr unsigned int POST_QUANTUM_VERIFY_FLAGS = 0x3FEFDF;

/** True, with pubkey set, when script is pay-to-pubkey with a fully valid key. */
bool ExtractPubKey(const CScript& script, CPubKey& pubkey);

/** The ids of the keys that script involves, by the descriptor inferred for it
 *  from provider; empty when it involves none. */
std::vector<CKeyID> GetAffectedKeys(const CScript& script, const SigningProvider& provider);

struct PQTypeInfo;
struct PQDerivedKey;

/** Post-quantum keys of each type derived ahead of the hand-out index, for a
 *  top-up of size (0: -keypool): at least 1, at most 100. */
unsigned int PQWindowSize(unsigned int size);

class LegacyScriptPubKeyMan : public ScriptPubKeyMan, public FillableSigningProvider
{
public:
    using PQKeyData = wallet::PQKeyData;
    using CryptedPQKeyData = wallet::CryptedPQKeyData;
    using CryptedKeyMap = std::map<CKeyID, std::pair<CPubKey, std::vector<unsigned char>>>;
    using WatchOnlySet = std::set<CScript>;
    using WatchKeyMap = std::map<CKeyID, CPubKey>;
    using PQKeyMap = std::map<uint256, PQKeyData>;
    using CryptedPQKeyMap = std::map<uint256, CryptedPQKeyData>;

    /** Hashes the 20 id bytes with a salted SipHash. */
    struct KeyIDHasher {
        SaltedSipHasher hasher;
        size_t operator()(const CKeyID& id) const { return hasher(Span<const unsigned char>(id.begin(), id.size())); }
    };

    explicit LegacyScriptPubKeyMan(WalletStorage& storage) : ScriptPubKeyMan(storage) {}
    ~LegacyScriptPubKeyMan() override = default;

    // --- Operations of every key manager ---------------------------------------

    /** "legacy", "p2sh-segwit", "bech32" from the key pool; "mldsa", "slhdsa" by
     *  post-quantum derivation. */
    bool GetNewDestination(OutputType type, CTxDestination& dest, std::string& error) override;
    isminetype IsMine(const CScript& script) const override;

    bool CheckDecryptionKey(const SecureBytes& master_key, bool accept_no_keys = false) override;
    bool Encrypt(const SecureBytes& master_key, WalletBatch* batch) override;
    std::function<void()> KeysRestorer() override;
    /** cs_KeyStore held. Inside a WalletTxn scope, has what the manager holds
     *  now put back when the scope's transaction is not committed (OnRollback);
     *  false outside one. For a change to a legacy wallet's keys, scripts,
     *  pools or chains: a copy of what it holds, made once per transaction, so
     *  a wallet of this kind pays its size per transaction that changes it. */
    bool PutBackOnRollback();

    bool GetReservedDestination(OutputType type, bool internal, CTxDestination& address, int64_t& index,
                                CKeyPool& keypool, std::string& error) override;
    /** A reservation from the pool, which writes nothing, for a type the pool
     *  hands out; false when the pool is empty. */
    bool ReserveWithoutWrite(OutputType type, bool internal, CTxDestination& address, int64_t& index,
                             CKeyPool& keypool) override;
    /** The reserved entry is used for good: its record goes (false when it could
     *  not be erased). Takes no lock; an index that is not reserved throws
     *  std::out_of_range. */
    bool KeepDestination(int64_t index, const OutputType& type) override;
    /** The reservation is abandoned: the entry goes back to its pool. */
    void ReturnDestination(int64_t index, bool internal, const CTxDestination& addr) override;

    /** Fills both pools to size (0: -keypool) in one transaction. */
    bool TopUp(unsigned int size = 0) override;
    /** The pools' keys after TopUp(size); the post-quantum look-ahead, bounded
     *  on its own, is not counted. */
    uint64_t KeysAfterTopUp(unsigned int size) const override;
    void MarkUnusedAddresses(const CScript& script) override;
    bool SetupGeneration(bool force = false) override;
    bool IsHDEnabled() const override;
    bool CanGetAddresses(bool internal = false) const override;
    bool Upgrade(int prev_version, int new_version, bilingual_str& error) override;
    bool HavePrivateKeys() const override;
    void RewriteDB() override;

    int64_t GetOldestKeyPoolTime() const override;
    unsigned int GetKeyPoolSize() const override;
    int64_t GetTimeFirstKey() const override;

    std::unique_ptr<CKeyMetadata> GetMetadata(const CTxDestination& dest) const override;
    /** A LegacySigningProvider over this manager, whatever the script. */
    std::unique_ptr<SigningProvider> GetSolvingProvider(const CScript& script) const override;
    bool CanProvide(const CScript& script, SignatureData& sigdata) override;

    bool SignTransaction(CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins, int sighash,
                         std::map<int, std::string>& input_errors) const override;
    SigningResult SignMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) const override;
    TransactionError FillPSBT(PartiallySignedTransaction& psbt, const PrecomputedTransactionData& txdata,
                              int sighash_type = 1, bool sign = true, bool zlp32derivs = false,
                              int* n_signed = nullptr) const override;

    /** The constant one. */
    uint256 GetID() const override;

    // --- Key store ---------------------------------------------------------------

    /** Opens a batch and runs AddKeyPubKeyWithDB. */
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override;
    /** Stores key (encrypted when the wallet is) and writes it through batch; the
     *  key stops being watch-only. Caller holds cs_KeyStore. */
    bool AddKeyPubKeyWithDB(WalletBatch& batch, const CKey& key, const CPubKey& pubkey);
    /** Stores key plain, or encrypted in an unlocked encrypted wallet (writing the
     *  "ckey"); false in a locked one. Writes no plain record. */
    bool AddKeyPubKeyInner(const CKey& key, const CPubKey& pubkey);
    /** At load: AddKeyPubKeyInner. */
    bool LoadKey(const CKey& key, const CPubKey& pubkey);
    /** Stores and writes an encrypted key (through m_encryption_batch when set). */
    bool AddCryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& crypted_secret);
    /** Stores an encrypted key in memory. Refuses (false) while plain keys are
     *  held: a file with both kinds is not a wallet this manager can serve. */
    bool AddCryptedKeyInner(const CPubKey& pubkey, const std::vector<unsigned char>& crypted_secret);
    /** At load; checksum_valid false makes the next unlock check every key. */
    bool LoadCryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& crypted_secret, bool checksum_valid);

    bool GetKey(const CKeyID& id, CKey& key) const override;
    /** The key's public key, else a watch-only one. */
    bool GetPubKey(const CKeyID& id, CPubKey& pubkey) const override;
    bool HaveKey(const CKeyID& id) const override;
    std::set<CKeyID> GetKeys() const override;

    /** Opens a batch and runs AddCScriptWithDB. */
    bool AddCScript(const CScript& redeem_script) override;
    bool AddCScriptWithDB(WalletBatch& batch, const CScript& redeem_script);
    /** At load; a script above 520 bytes is skipped with a warning (true). */
    bool LoadCScript(const CScript& redeem_script);

    /** Caller holds the wallet lock. */
    bool AddWatchOnly(const CScript& script);
    bool AddWatchOnly(const CScript& script, int64_t create_time);
    bool AddWatchOnlyWithDB(WalletBatch& batch, const CScript& script);
    bool AddWatchOnlyWithDB(WalletBatch& batch, const CScript& script, int64_t create_time);
    bool AddWatchOnlyInMem(const CScript& script);
    /** At load: AddWatchOnlyInMem. */
    bool LoadWatchOnly(const CScript& script);
    /** Removes it in memory (even when the record erase fails); the erase's result. */
    bool RemoveWatchOnly(const CScript& script);
    bool HaveWatchOnly() const;
    bool HaveWatchOnly(const CScript& script) const;
    bool GetWatchPubKey(const CKeyID& id, CPubKey& pubkey) const;

    void LoadKeyMetadata(const CKeyID& id, const CKeyMetadata& metadata);
    void LoadScriptMetadata(const CScriptID& script_id, const CKeyMetadata& metadata);
    /** Lowers nTimeFirstKey; a time below 2 makes it 1 for good. Caller holds
     *  cs_KeyStore or the wallet lock. */
    void UpdateTimeFirstKey(int64_t time);
    /** Always true; a key without origin metadata is its own master. */
    bool GetKeyOrigin(const CKeyID& id, KeyOriginInfo& info) const override;
    bool AddKeyOriginWithDB(WalletBatch& batch, const CPubKey& pubkey, const KeyOriginInfo& info);

    // --- HD chain and key pool ---------------------------------------------------

    /** A new random compressed seed key, stored with path "s". */
    CPubKey GenerateNewSeed();
    /** Stores key as a seed (path "s"); throws "DeriveNewSeed: AddKeyPubKey failed". */
    CPubKey DeriveNewSeed(const CKey& key);
    /** Makes seed active with a fresh HD chain and post-quantum chain, written in
     *  one transaction with the blank flag (begun here unless one is open); memory
     *  changes after the commit. Throws "AddHDChain: writing chain failed" or
     *  "SetHDSeed: writing post-quantum HD chain failed", leaving the active chains
     *  as they were. */
    void SetHDSeed(const CPubKey& seed);
    /** Writes chain and makes it active (the previous one becomes inactive);
     *  throws "AddHDChain: writing chain failed" with nothing changed. */
    void AddHDChain(const CHDChain& chain);
    void LoadHDChain(const CHDChain& chain);
    const CHDChain& GetHDChain() const { return m_hd_chain; }
    void AddInactiveHDChain(const CHDChain& chain);

    /** Drops every pool entry and tops up; false with private keys disabled. */
    bool NewKeyPool();
    void LoadKeyPool(int64_t index, const CKeyPool& keypool);
    /** A new pool entry for pubkey; throws "AddKeypoolPubkeyWithDB: writing
     *  imported pubkey failed". */
    void AddKeypoolPubkeyWithDB(const CPubKey& pubkey, bool internal, WalletBatch& batch);
    size_t KeypoolCountExternalKeys() const;
    /** Seeded, or old enough to make random keys. */
    bool CanGenerateKeys() const;
    /** Gives key origins to HD key metadata; nothing while locked. */
    void UpgradeKeyMetadata();
    /** Moves the external pool to the pre-split pool. Caller holds cs_KeyStore. */
    void MarkPreSplitKeys();
    /** Adds the P2WPKH script of a compressed key for "p2sh-segwit" and "bech32". */
    void LearnRelatedScripts(const CPubKey& key, OutputType type);
    void LearnAllRelatedScripts(const CPubKey& key);

    // --- Post-quantum keys -------------------------------------------------------

    bool AddPQKey(WalletBatch& batch, OutputType type, const std::vector<unsigned char>& pubkey,
                  const SecureBytes& secret, uint256& id);
    bool AddPQKeyInner(const uint256& id, OutputType type, const std::vector<unsigned char>& pubkey,
                       const SecureBytes& secret);
    bool AddCryptedPQKeyInner(const uint256& id, OutputType type, const std::vector<unsigned char>& pubkey,
                              const std::vector<unsigned char>& crypted_secret);
    /** Tells the wallet that the program of key id (of type) is owned now. */
    void NotePQKeyOwned(const uint256& id, OutputType type);
    bool LoadPQKey(const uint256& id, OutputType type, const std::vector<unsigned char>& pubkey,
                   const SecureBytes& secret);
    bool LoadCryptedPQKey(const uint256& id, OutputType type, const std::vector<unsigned char>& pubkey,
                          const std::vector<unsigned char>& crypted_secret);
    void LoadPQKeyMetadata(const uint256& id, const CKeyMetadata& metadata);
    void LoadPQHDChain(const PQHDChain& chain);
    const PQHDChain& GetPQHDChain() const { return m_pq_hd_chain; }
    /** Repairs the post-quantum chain from the stored metadata at the end of load. */
    bool ReconcilePQHDChain(WalletBatch& batch, std::string& error);
    bool HavePQKey(const uint256& id) const;
    /** The key of id, decrypted under the master key in an encrypted wallet. */
    bool GetPQKey(const uint256& id, OutputType& type, std::vector<unsigned char>& pubkey, SecureBytes& secret) const;
    /** Keeps the post-quantum look-ahead keys derived ahead (size 0: -keypool);
     *  true when there is nothing to do. */
    bool TopUpPQKeys(unsigned int size = 0);
    /** At load: a post-quantum destination known to have been handed out. */
    void LoadPQIssued(const CScript& script);
    /** Derives the look-ahead keys of every replaced seed whose secret is held:
     *  of each type, up to W past the highest index seen used (a copy of the
     *  wallet may have handed them out), in one transaction (or inside the open
     *  one); nothing is handed out from them. True when there is nothing to do;
     *  false when locked or a write fails, with memory as before. The number of
     *  keys added goes to added_count. */
    bool TopUpReplacedPQSeeds(unsigned int* added_count = nullptr);
    /** Whether a post-quantum look-ahead (the active seed's, or a replaced seed's
     *  whose secret is held) holds fewer keys past its hand-out index than the
     *  window: keys a copy of the wallet may have handed out are then not
     *  watched until a top-up, which a locked wallet cannot make. */
    bool PQLookAheadShort() const;
    /** Grows each time a post-quantum hand-out or used index moves: only that
     *  can use a look-ahead up. */
    uint64_t PQHandOutRaises() const
    {
        LOCK(cs_KeyStore);
        return m_pq_hand_out_raises;
    }

    // --- Ownership, signing and imports (caller holds cs_KeyStore) --------------

    bool ImportScripts(const std::set<CScript>& scripts, int64_t timestamp);
    bool ImportPrivKeys(const std::map<CKeyID, CKey>& privkey_map, int64_t timestamp);
    bool ImportPubKeys(const std::vector<CKeyID>& ordered_pubkeys, const std::map<CKeyID, CPubKey>& pubkey_map,
                       const std::map<CKeyID, std::pair<CPubKey, KeyOriginInfo>>& key_origins, bool add_keypool,
                       bool internal, int64_t timestamp);
    bool ImportScriptPubKeys(const std::set<CScript>& script_pub_keys, bool have_solving_data, int64_t timestamp);

    // --- For tests and the wallet's inspection ----------------------------------

    const std::map<CKeyID, CKeyMetadata>& KeyMetadata() const { return mapKeyMetadata; }
    const std::map<CScriptID, CKeyMetadata>& ScriptMetadata() const { return mapScriptMetadata; }
    /** The keys of the pool entries, whatever their chain. */
    const std::map<CKeyID, int64_t>& KeyPoolKeys() const { return m_pool_key_to_index; }
    const std::set<int64_t>& ExternalKeyPool() const { return setExternalKeyPool; }
    const std::set<int64_t>& InternalKeyPool() const { return setInternalKeyPool; }
    const std::set<int64_t>& PreSplitKeyPool() const { return set_pre_split_keypool; }
    std::optional<CHDChain> GetInactiveHDChain(const CKeyID& seed_id) const;
    PQHandOut GetPQHandOut() const
    {
        LOCK(cs_KeyStore);
        return m_pq_hand_out;
    }
    PQHandOut GetReplacedPQHandOut(const CKeyID& seed_id) const
    {
        LOCK(cs_KeyStore);
        const auto it = m_replaced_pq_hand_out.find(seed_id);
        return it == m_replaced_pq_hand_out.end() ? PQHandOut{} : it->second;
    }

protected:
    // Key pool internals (legacy_hdchain.cpp).
    void DeriveNewChildKey(WalletBatch& batch, CKeyMetadata& metadata, CKey& secret, CHDChain& chain, bool internal);
    CPubKey GenerateNewKey(WalletBatch& batch, CHDChain& chain, bool internal);
    bool ReserveKeyFromKeyPool(int64_t& index, CKeyPool& keypool, bool requested_internal);
    /** Whether a reservation asked for internal gets an internal key (only with
     *  split chains, or without private keys). Under cs_KeyStore. */
    bool ReturnsInternal(bool requested_internal) const;
    /** The pool a reservation takes from: the pre-split one while it has keys.
     *  Under cs_KeyStore. */
    std::set<int64_t> LegacyScriptPubKeyMan::*ReservationPool(bool returning_internal) const;
    /** A pool key, or a new key when the pool is empty; either way with the
     *  scripts of type learned (once). False with stored false when the pool
     *  key's use could not be stored. */
    bool GetKeyFromPool(CPubKey& pubkey, OutputType type, bool internal, bool* stored = nullptr);
    void MarkReserveKeysAsUsed(int64_t keypool_id);
    bool TopUpInactiveHDChain(const CKeyID& seed_id, int64_t index, bool internal);
    /** Runs the top-up loop through batch: missing external then internal keys. */
    void TopUpChain(WalletBatch& batch, unsigned int missing_external, unsigned int missing_internal);
    /** Whether plain keys sit beside encrypted ones (a crafted file). */
    bool HoldsPlainBesideEncrypted() const;

    // Post-quantum internals (pq_keys.cpp).
    bool GetNewPQDestination(OutputType type, CTxDestination& dest, std::string& error);
    /** A used post-quantum script moves the look-ahead window past its key. */
    void MarkUnusedPQAddress(const CScript& script);
    /** Checks the wallet and its chains allow a derivation; the seed key on success. */
    bool CanDerivePQKeys(CKey& seed, std::string& error) const;
    /** Derives the key at the type's stored index and stores it (StorePQKeys);
     *  ids already held are passed over. */
    bool DeriveNextPQKey(const PQTypeInfo& info, const CKey& seed, uint32_t& index, uint256& id, std::string& error);
    /** What WritePQKeys put into memory (every key, also one whose write then
     *  failed) and the metadata of the keys it wrote, for the caller to take out
     *  (ForgetPQKeys) when its transaction fails, or keep (KeepPQKeys). */
    struct PQKeysWritten {
        std::vector<uint256> held;
        std::vector<std::pair<uint256, CKeyMetadata>> added;
    };
    /** Writes through batch the keys of a type of seed_id, derived at indexes
     *  first, first + 1, ..., that are not held yet, with their metadata; the
     *  caller owns the transaction. False with error set when a write failed.
     *  cs_KeyStore held. */
    bool WritePQKeys(WalletBatch& batch, const PQTypeInfo& info, const CKeyID& seed_id, uint32_t first,
                     const std::vector<PQDerivedKey>& keys, PQKeysWritten& written, std::string& error);
    void ForgetPQKeys(const PQKeysWritten& written);
    void KeepPQKeys(const PQKeysWritten& written);
    /** Writes keys of a type of the active seed, derived at indexes first, first
     *  + 1, ..., with their metadata and the chain advanced past the last, in one
     *  transaction (inside the one open on the database, if any); keys already
     *  held only move the index. stored gets the ids written, in index order.
     *  Memory changes only after the writes; on false none of them is kept. */
    bool StorePQKeys(const PQTypeInfo& info, uint32_t first, const std::vector<PQDerivedKey>& keys,
                     std::vector<uint256>& stored, std::string& error);
    /** The active seed's held keys of a type from the hand-out index on, by index. */
    std::map<uint32_t, uint256> PQWindowKeys(const PQTypeInfo& info) const;
    /** Derives keys of a type until the window from the hand-out index is full. */
    bool TopUpPQType(const PQTypeInfo& info, const CKey& seed, unsigned int window_size, unsigned int& added,
                     std::string& error);
    /** TopUpPQType for each of infos, every key derived across the processors
     *  before any is stored; stored type by type, in order, stopping at the
     *  first failure. added gets the keys stored per type. */
    bool TopUpPQTypes(const std::vector<const PQTypeInfo*>& infos, const CKey& seed, unsigned int window_size,
                      std::vector<unsigned int>& added, std::string& error);
    /** Moves the hand-out index past the key of a post-quantum script of the
     *  active seed; true when it moved. */
    bool RaisePQHandOut(const CScript& script);
    /** The seed, type and index of the held derived key a post-quantum script
     *  pays; false for any other script. */
    bool PQScriptPosition(const CScript& script, CKeyID& seed_id, const PQTypeInfo*& info, uint32_t& index) const;
    /** Moves the used index of a replaced seed past the key of a post-quantum
     *  script of it; true when it moved. */
    bool RaiseReplacedPQHandOut(const CScript& script);
    /** Indexes [from, to) of one type of a replaced seed still to derive. */
    struct ReplacedSeedGap {
        CKeyID seed_id;
        OutputType type;
        uint32_t from;
        uint32_t to;
    };
    /** Of every replaced seed whose secret is held and each type, the keys up to
     *  the window past the highest index seen used that are not held yet.
     *  cs_KeyStore held. */
    std::vector<ReplacedSeedGap> ReplacedPQSeedGaps() const;
    /** Whether the active seed's look-ahead of a type ends before the window
     *  past its hand-out index. cs_KeyStore held. */
    bool ActivePQLookAheadShort() const;

    /** What the manager holds in memory, for putting it back when the file
     *  does not keep a change (a failed commit). */
    struct Held {
        KeyMap keys;
        ScriptMap scripts;
        CryptedKeyMap crypted_keys;
        PQKeyMap pq_keys;
        CryptedPQKeyMap crypted_pq_keys;
        WatchOnlySet watch_only;
        WatchKeyMap watch_pub_keys;
        int64_t time_first_key;
        CHDChain hd_chain;
        PQHDChain pq_hd_chain;
        std::unordered_map<CKeyID, CHDChain, KeyIDHasher> inactive_hd_chains;
        std::set<int64_t> internal_pool;
        std::set<int64_t> external_pool;
        std::set<int64_t> pre_split_pool;
        int64_t max_keypool_index;
        std::map<CKeyID, int64_t> pool_key_to_index;
        std::map<int64_t, CKeyID> index_to_reserved_key;
        std::map<CKeyID, CKeyMetadata> key_metadata;
        std::map<uint256, CKeyMetadata> pq_key_metadata;
        std::map<CScriptID, CKeyMetadata> script_metadata;
        PQHandOut pq_hand_out;
        std::map<CKeyID, PQHandOut> replaced_pq_hand_out;
        uint64_t pq_hand_out_raises;
    };
    /** cs_KeyStore held. */
    Held TakeHeld() const;
    /** The WalletTxn scope whose rollback puts back a copy (PutBackOnRollback). */
    uint64_t m_held_for_scope{0};
    /** cs_KeyStore held: memory becomes held, and listeners are told. */
    void PutBack(Held held);

    // Key store.
    bool fDecryptionVerified{true};
    WalletBatch* m_encryption_batch{nullptr};
    CryptedKeyMap mapCryptedKeys;
    PQKeyMap mapPQKeys;
    CryptedPQKeyMap mapCryptedPQKeys;
    WatchOnlySet setWatchOnly;
    WatchKeyMap mapWatchPubKeys;
    int64_t nTimeFirstKey{0};

    // HD chains and key pool.
    CHDChain m_hd_chain;
    PQHDChain m_pq_hd_chain;
    std::unordered_map<CKeyID, CHDChain, KeyIDHasher> m_inactive_hd_chains;
    std::set<int64_t> setInternalKeyPool;
    std::set<int64_t> setExternalKeyPool;
    std::set<int64_t> set_pre_split_keypool;
    int64_t m_max_keypool_index{0};
    std::map<CKeyID, int64_t> m_pool_key_to_index;
    std::map<int64_t, CKeyID> m_index_to_reserved_key;

    // Metadata.
    std::map<CKeyID, CKeyMetadata> mapKeyMetadata;
    std::map<uint256, CKeyMetadata> mapPQKeyMetadata;
    std::map<CScriptID, CKeyMetadata> mapScriptMetadata;

    // Post-quantum hand-out state: the lowest index of each type not yet handed out.
    PQHandOut m_pq_hand_out;
    // Per replaced seed, the lowest index of each type not yet seen used.
    std::map<CKeyID, PQHandOut> m_replaced_pq_hand_out;
    /** How often a hand-out or used index of any seed has moved. */
    uint64_t m_pq_hand_out_raises{0};

    friend class LegacySigningProvider;
};

/** A read-only view of a legacy manager for solving: scripts, public keys (watch
 *  keys included) and origins, never a private key. */
class LegacySigningProvider : public SigningProvider
{
public:
    explicit LegacySigningProvider(const LegacyScriptPubKeyMan& spk_man) : m_spk_man(spk_man) {}

    bool GetCScript(const CScriptID& id, CScript& script) const override { return m_spk_man.GetCScript(id, script); }
    bool HaveCScript(const CScriptID& id) const override { return m_spk_man.HaveCScript(id); }
    bool GetPubKey(const CKeyID& id, CPubKey& pubkey) const override { return m_spk_man.GetPubKey(id, pubkey); }
    bool GetKey(const CKeyID&, CKey&) const override { return false; }
    bool HaveKey(const CKeyID&) const override { return false; }
    bool GetKeyOrigin(const CKeyID& id, KeyOriginInfo& info) const override { return m_spk_man.GetKeyOrigin(id, info); }

private:
    const LegacyScriptPubKeyMan& m_spk_man;
};

} // namespace wallet

#endif // ZELNO_WALLET_SCRIPTPUBKEYMAN_LEGACY_H
