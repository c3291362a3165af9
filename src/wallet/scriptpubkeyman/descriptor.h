#ifndef ZELNO_WALLET_SCRIPTPUBKEYMAN_DESCRIPTOR_H
#define ZELNO_WALLET_SCRIPTPUBKEYMAN_DESCRIPTOR_H

// The key manager of one output descriptor of a descriptor wallet. It knows the
// scripts of every index of its range [range_start, range_end) (derived from the
// cached extended public keys, so no private key is needed once they are cached),
// hands out the next index as an address, recognises its scripts, moves past an
// index seen used, holds the descriptor's private keys plain or encrypted under
// the wallet's master key, and signs what it derived.
//
// Locking: callers hold the wallet's lock; every operation takes m_desc_lock
// (recursive) after it, and calls back into the wallet's storage while holding
// it. Failures of the database throw std::runtime_error "<operation>: <reason>";
// refusals are false with a user-facing text where the operation has one.

#include <script/descriptor.h>
#include <script/signingprovider.h>
#include <sync.h>
#include <util/hasher.h>
#include <wallet/scriptpubkeyman.h>
#include <wallet/walletdb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <set>
#include <vector>

namespace wallet {

class DescriptorScriptPubKeyMan : public ScriptPubKeyMan
{
public:
    /** A stored or imported descriptor; its indexes are filled later by SetCache
     *  or TopUp. */
    DescriptorScriptPubKeyMan(WalletStorage& storage, const WalletDescriptor& descriptor);
    /** No descriptor yet: SetupDescriptorGeneration (or the external signer's
     *  SetupDescriptor) gives it one. */
    explicit DescriptorScriptPubKeyMan(WalletStorage& storage);

    mutable RecursiveMutex m_desc_lock;

    // Addresses and ownership.
    /** The address at next_index, after topping up: "No addresses available"
     *  when none can be handed out, "Error: Keypool ran out, please call
     *  keypoolrefill first" when next_index is not inside the range (the range
     *  could not grow) or cannot be derived. next_index moves past it only
     *  while the file keeps the move: it steps back when the record's write or
     *  the transaction it belongs to fails. Throws for a type other than the
     *  descriptor's. */
    bool GetNewDestination(const OutputType type, CTxDestination& dest, std::string& error) override;
    /** Spendable for every script of the range, whether or not keys are held. */
    isminetype IsMine(const CScript& script) const override;
    /** GetNewDestination; index becomes next_index - 1 either way. */
    bool GetReservedDestination(const OutputType type, bool internal, CTxDestination& address, int64_t& index,
                                CKeyPool& keypool, std::string& error) override;
    /** In memory: a position given back by an earlier such reservation, else
     *  next_index (moved on), when it is inside the range and filled already. */
    bool ReserveWithoutWrite(OutputType type, bool internal, CTxDestination& address, int64_t& index,
                             CKeyPool& keypool) override;
    /** For a position reserved without a write: the record, with next_index past
     *  it, is written (false when that failed); others were written already. */
    bool KeepDestination(int64_t index, const OutputType& type) override;
    /** A position reserved without a write goes back, to be reserved next
     *  (next_index steps back over the last ones); for another, next_index steps
     *  back when index is the last one handed out, and the record is rewritten.
     *  Either way it signals. */
    void ReturnDestination(int64_t index, bool internal, const CTxDestination& addr) override;
    /** Extends the range to next_index + size (0: -keypool, default 1000, at
     *  least 1; but to no more than WalletDescriptor::MAX_RANGE_SIZE positions
     *  and no end past 2^31 - 1) and fills the indexes of its positions not yet
     *  filled, from range_start on, from the cache where it serves and by
     *  full derivation otherwise, across the processors (applied in position
     *  order, as one after the other would), in one database transaction (begun
     *  when none is open). Every position's derived key is stored with the
     *  cache, and so are the keys a load had to derive. False when a position cannot be derived (say a locked wallet
     *  without cached hardened keys): the positions done stay, the range does
     *  not grow; so too after a failed cache write, and when a shutdown is
     *  asked for during a top-up of more than 1,000 positions (after its
     *  first). When the transaction it writes in fails to commit (as one with
     *  a failed write does), nothing of it is stored and memory forgets the
     *  positions it filled and the range it grew (OnRollback): it answers
     *  false, and the database takes no more writes until the wallet is
     *  loaded again, as after a failed WalletTxn commit. More than 1,000
     *  positions log their progress at each tenth. When there is nothing to
     *  derive it opens a transaction only to rewrite a changed record or to
     *  store keys a load derived. */
    bool TopUp(unsigned int size = 0) override;
    /** The positions of the range TopUp(size) leaves, from range_start. */
    uint64_t KeysAfterTopUp(unsigned int size) const override;
    /** Moves next_index past a used script of the range and then tops up; a
     *  script below next_index (with the record on file) changes nothing. */
    void MarkUnusedAddresses(const CScript& script) override;
    bool IsHDEnabled() const override;
    bool CanGetAddresses(bool internal = false) const override;
    bool HavePrivateKeys() const override;
    int64_t GetOldestKeyPoolTime() const override;
    unsigned int GetKeyPoolSize() const override;
    int64_t GetTimeFirstKey() const override;
    std::vector<CScript> GetScriptPubKeys() const;
    /** SHA-256 of the descriptor's public text with checksum. */
    uint256 GetID() const override;

    // Keys and encryption.
    /** False while plain keys are held or when the first encrypted key does not
     *  decrypt; true with no keys. Throws when a later key fails after one
     *  decrypted. After one full pass, only the first key is tried. */
    bool CheckDecryptionKey(const SecureBytes& master_key, bool accept_no_keys = false) override;
    /** Encrypts every plain key and writes it through batch (one of its own when
     *  null), erasing its plain record. False, with the plain keys still held
     *  and no encrypted key kept, when keys are already encrypted or an
     *  encryption or write fails; the caller then aborts its transaction. */
    bool Encrypt(const SecureBytes& master_key, WalletBatch* batch) override;
    std::function<void()> KeysRestorer() override;
    /** The loader's: a plain key. */
    bool AddKey(const CKeyID& key_id, const CKey& key);
    /** The loader's: an encrypted key; false while plain keys are held. */
    bool AddCryptedKey(const CKeyID& key_id, const CPubKey& pubkey, const std::vector<unsigned char>& crypted_key);
    /** Stores key (encrypted in an encrypted wallet) unless held already. False
     *  in a locked encrypted wallet or when encryption or the write fails. */
    bool AddDescriptorKeyWithDB(WalletBatch& batch, const CKey& key, const CPubKey& pubkey);
    /** AddDescriptorKeyWithDB through a batch of its own; throws on false. */
    void AddDescriptorKey(const CKey& key, const CPubKey& pubkey);

    // The descriptor record.
    /** A new wallet's default descriptor of type and chain under master_key,
     *  stored with the master private key and topped up. False for bech32m and
     *  when a descriptor is set already. */
    bool SetupDescriptorGeneration(const CExtKey& master_key, OutputType addr_type, bool internal);
    WalletDescriptor GetWalletDescriptor() const;
    bool HasWalletDescriptor(const WalletDescriptor& desc) const;
    /** The same descriptor over a range covering the current one. */
    bool CanUpdateToWalletDescriptor(const WalletDescriptor& descriptor, std::string& error);
    /** Replaces the descriptor record and forgets the indexes (keys stay); throws
     *  when CanUpdateToWalletDescriptor refuses. */
    void UpdateWalletDescriptor(WalletDescriptor& descriptor);
    /** The loader's: installs the stored cache (moved in where the caller can
     *  give it up) and expands every index of the range from it, across at most
     *  max_threads processors (0: all it may use); a position without its derived key
     *  (a file of an earlier version) derives it from the parent key, and the
     *  next top-up stores it. Writes nothing. Throws "Error: Unable to expand wallet descriptor from
     *  cache" when it cannot (also for a cached key without a usable public
     *  key, as a damaged record has) and "Error: Already loaded script at index
     *  %d as being at index %d" when a script comes twice. */
    void SetCache(DescriptorCache cache, size_t max_threads = 0);
    /** Adds the last-hardened keys to a cache written before they were kept. */
    void UpgradeDescriptorCache();
    void WriteDescriptor();
    /** The public text normalised from its last hardened steps, with checksum. */
    bool GetDescriptorString(std::string& out) const;

    // Signing.
    std::unique_ptr<FlatSigningProvider> GetSigningProvider(const CScript& script, bool include_private = false) const;
    std::unique_ptr<FlatSigningProvider> GetSigningProvider(const CPubKey& pubkey) const;
    std::unique_ptr<SigningProvider> GetSolvingProvider(const CScript& script) const override;
    bool CanProvide(const CScript& script, SignatureData& sigdata) override;
    bool SignTransaction(CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins, int sighash,
                         std::map<int, std::string>& input_errors) const override;
    SigningResult SignMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) const override;
    TransactionError FillPSBT(PartiallySignedTransaction& psbt, const PrecomputedTransactionData& txdata,
                              int sighash_type = 1 /* SIGHASH_ALL */, bool sign = true, bool zlp32derivs = false,
                              int* n_signed = nullptr) const override;
    std::unique_ptr<CKeyMetadata> GetMetadata(const CTxDestination& dest) const override;

protected:
    WalletDescriptor m_wallet_descriptor;

    /** What adding the private keys of one index to its provider takes. */
    struct PrivateExpansion {
        std::shared_ptr<Descriptor> descriptor;
        FlatSigningProvider keys;
        int32_t index{0};
    };
    /** The provider of index (lock held): its public data as kept (made from the
     *  cache and kept when not yet); with expand, and private keys held, what
     *  ExpandPrivately adds to it. Null when the public data cannot be made. */
    std::unique_ptr<FlatSigningProvider> GetSigningProvider(int32_t index, PrivateExpansion* expand) const;
    /** Adds expand's private keys to provider, without the lock: the derivation
     *  is the costly part, and others' IsMine waits for the lock. */
    static std::unique_ptr<FlatSigningProvider> ExpandPrivately(std::unique_ptr<FlatSigningProvider> provider,
                                                                const PrivateExpansion& expand);

private:
    using KeyMap = std::map<CKeyID, CKey>;
    using CryptedKeyMap = std::map<CKeyID, std::pair<CPubKey, std::vector<unsigned char>>>;

    /** The private keys usable now (lock held): decrypted in an unlocked
     *  encrypted wallet, the plain ones otherwise. */
    KeyMap GetKeys() const;

    // Hash maps, reserved to the range at load (salted: scripts come from
    // anybody's transactions).
    std::unordered_map<CScript, int32_t, SaltedSipHasher> m_script_indexes;
    std::unordered_map<CPubKey, int32_t, SaltedSipHasher> m_pubkey_indexes;
    /** The public keys, scripts and origins of filled positions, kept from a
     *  top-up's expansion or made from the cache when first asked for (a load
     *  expands only what ownership needs), so that answering again for a script
     *  needs no expansion. */
    mutable std::map<int32_t, FlatSigningProvider> m_solving_data;
    /** The last position whose indexes are filled; those filled are
     *  [range_start, m_max_cached_index]. */
    int32_t m_max_cached_index{-1};
    KeyMap m_plain_keys;
    CryptedKeyMap m_encrypted_keys;
    bool m_decryption_checked{false};
    /** Where TopUp ends a ranged descriptor's range for target_size positions
     *  past next_index (lock held). */
    int32_t RangeEndFor(unsigned int target_size) const;
    /** Forgets the filled positions after last (a top-up the file did not keep):
     *  their scripts are no longer the wallet's, and m_max_cached_index is at most last. */
    void ForgetPositionsAfter(int32_t last);
    /** Writes the derived keys SetCache had to make, through batch (lock held). */
    bool WriteUnwrittenCache(WalletBatch& batch, const uint256& id);
    /** Cache entries SetCache derived that the file does not hold yet. */
    DescriptorCache m_cache_unwritten;
    /** next_index moved past a used script and the record on file does not
     *  have it yet: the next top-up writes it even when it derives nothing. */
    bool m_record_unwritten{false};
    /** Positions reserved without a write, not yet kept or given back. m_desc_lock. */
    std::set<int32_t> m_reserved;
    /** Positions below next_index given back by such reservations, to be
     *  reserved again first. m_desc_lock. */
    std::set<int32_t> m_returned;
};

} // namespace wallet

#endif // ZELNO_WALLET_SCRIPTPUBKEYMAN_DESCRIPTOR_H
